#pragma once
// The station's local control socket, through which the stand-in programs the
// system starts (the device-toggle program) act on the running station. It
// runs on its own thread, so a system thread that waits for such a program
// does not hold it up. Started on first use; the socket name goes into the
// environment variable kControlSocketVariable, which the started programs
// inherit.
//
// Requests are single lines; the answer is "OK" or "ERR" and a line end:
//   restart                 the drives' devices are restarted (a re-enumeration)
//   rescan                  the device tree is re-enumerated
//   chgproperty <hwid>      the devices of the hardware identifier are updated
//   diskpart <base64>       a partitioning script is run (sim/disk_partitioner.h)
//   handyrig <device>       the companion tool opened the device ("PhysicalDriveN" or
//                           "ScsiN:"); OK when the station has that drive
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

inline constexpr const char* kControlSocketVariable = "MP_SIM_CONTROL_SOCKET";

class ControlServer {
public:
    // The running server (started on first call).
    static ControlServer& Instance();

    QString SocketName() const;
    // The requests handled so far, as received.
    std::vector<std::string> Requests() const;
    int RequestCount() const;
    // Waits (in real time) until at least `count` requests were handled; false on time-out.
    bool WaitForRequests(int count, int timeoutMs) const;
    // Runs one request line on the current station; true when it was understood.
    static bool Execute(const std::string& line);

    struct Impl;

private:
    ControlServer();
    Impl* impl_;
};

// A stand-in program the project builds: the absolute path of the executable
// found at $overrideVariable, beside the running executable or in MP_BINARY_DIR,
// in this order. Empty when none is found.
std::string StandInProgramPath(const char* name, const char* overrideVariable);

// The device-toggle stand-in's bytes: the project's built program "mp_devtoggle",
// found beside the running executable, in MP_BINARY_DIR, or at MP_DEVTOGGLE_PROGRAM.
// Empty when it cannot be found.
QByteArray DevToggleStandInBytes();

// The companion tool's stand-in: the project's built "mp_handyrig", found beside
// the running executable, in MP_BINARY_DIR, or at MP_HANDYRIG_PROGRAM. Empty
// when it cannot be found.
std::string HandyRigStandInPath();

}  // namespace sim
