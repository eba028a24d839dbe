// The one place that picks the system's hardware: the simulated station.
#include "platform/carried_images.h"
#include "platform/clock.h"
#include "platform/device_io.h"
#include "platform/device_tree.h"
#include "platform/service_control.h"
#include "platform/system_programs.h"
#include "sim/disk_partitioner.h"
#include "sim/control_server.h"
#include "sim/device_tree.h"
#include "sim/service_manager.h"
#include "sim/sim_time.h"
#include "sim/station.h"
#include "sim/station_file.h"

namespace plat {
namespace {

// A device's wait ends when the device aborts it or the calling thread is cancelled.
bool SleepOnSystemClock(uint32_t ms, std::stop_token abort) {
    if (!abort.stop_possible()) return clock().Sleep(ms);
    const EitherStop stop(ThreadStopToken(), std::move(abort));
    return clock().Sleep(ms, stop.Token());
}
uint32_t TickOnSystemClock() { return clock().TickCount(); }

// The station waits and times its changes on the system's clock.
void HookStationTime() {
    static const bool hooked = [] {
        sim::SetSleepHook(&SleepOnSystemClock);
        sim::SetTickHook(&TickOnSystemClock);
        return true;
    }();
    (void)hooked;
}

// Hooked as soon as the program (or a test) starts, before any station is built.
const bool g_stationTimeHooked = (HookStationTime(), true);

// Forwards to whichever station is current, so that tests can swap stations.
class CurrentStationBackend final : public DeviceIoBackend {
public:
    CurrentStationBackend() { HookStationTime(); }
    uint32_t OpenDevice(const std::string& path, uint32_t access, DeviceHandle* handle) override {
        return sim::CurrentStation().OpenDevice(path, access, handle);
    }
    uint32_t IoControl(DeviceHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                       uint32_t outLength, uint32_t* bytesReturned) override {
        return sim::CurrentStation().IoControl(handle, code, in, inLength, out, outLength, bytesReturned);
    }
    uint32_t CloseDevice(DeviceHandle handle) override { return sim::CurrentStation().CloseDevice(handle); }
    uint32_t PendingStatus(DeviceHandle handle) override { return sim::CurrentStation().PendingStatus(handle); }
};

}  // namespace

DeviceIoBackend& DefaultDeviceIoBackend() {
    static CurrentStationBackend backend;
    return backend;
}

// The station is made on first use; a refused description leaves the default station.
QString DefaultHardwareRefusal() {
    sim::DefaultStation();
    return QString::fromStdString(sim::StationDescriptionRefusal());
}

// The device tree of the current station.
DeviceTreeBackend& DefaultDeviceTreeBackend() {
    HookStationTime();
    return sim::StationDeviceTree();
}

// The service control manager of the current station.
ServiceControlBackend& DefaultServiceControlBackend() {
    HookStationTime();
    return sim::StationServiceControl();
}

// The device-toggle program is the station's stand-in, which acts through the
// station's control socket: the socket is made ready before the program is handed out.
QByteArray DefaultDevToggleImage(bool is64) {
    (void)is64;  // one stand-in serves both forms
    HookStationTime();
    sim::ControlServer::Instance();
    return sim::DevToggleStandInBytes();
}

// The disk partitioning tool is the station's stand-in, which acts on the
// station's disks through its control socket (made ready before the path is given).
QString DefaultSystemProgramPath(const QString& fileName) {
    if (fileName.compare(QStringLiteral("diskpart.exe"), Qt::CaseInsensitive) != 0) return QString();
    HookStationTime();
    sim::ControlServer::Instance();
    return QString::fromStdString(sim::DiskPartStandInPath());
}

// The companion diagnostics tool is the station's stand-in, which reports the
// drive it was set up for to the station through its control socket.
QString DefaultToolStandInPath(const QString& fileName) {
    if (fileName.compare(QStringLiteral("HandyRigs_5520.exe"), Qt::CaseInsensitive) != 0) return QString();
    HookStationTime();
    sim::ControlServer::Instance();
    return QString::fromStdString(sim::HandyRigStandInPath());
}

}  // namespace plat
