#pragma once
// A device of the simulated station: anything the system opens by path (a
// drive, a drive letter, a SCSI adapter, a driver's control device, a USB host
// controller). The station routes opens, control requests and closes to it.
#include "platform/device_io_backend.h"
#include "sim/nvme_controller.h"

#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace sim {

// What the station records of every control request; devices add what they decode.
struct RequestRecord {
    std::string path;           // the path the handle was opened with
    uint32_t code = 0;          // control code
    uint32_t inLength = 0;
    uint32_t outLength = 0;
    uint32_t result = 0;        // platform error number, 0 success
    std::vector<uint8_t> input; // the input bytes of a pointer-free request (first 8 KB)
    // SCSI pass-through
    std::vector<uint8_t> cdb;
    bool dataIn = false;
    uint32_t dataLength = 0;
    uint32_t timeout = 0;
    // NVMe command (any face)
    bool hasNvme = false;
    bool admin = true;
    NvmeCommand nvme;
    // Miniport requests
    uint32_t controlCode = 0;
    uint32_t direction = 0;
};

struct IoRequest {
    plat::DeviceHandle handle = plat::kInvalidDeviceHandle;
    int face = 0;
    uint32_t code = 0;
    const uint8_t* in = nullptr;  // a private copy of the caller's input
    uint32_t inLength = 0;
    uint8_t* out = nullptr;       // the caller's output buffer
    uint32_t outLength = 0;
    uint32_t returned = 0;
    RequestRecord* record = nullptr;
    // The device's lock, held while the device runs the request; a device lets
    // go of it while it waits (see SleepMs).
    std::unique_lock<std::recursive_mutex>* deviceLock = nullptr;
};

class Device {
public:
    virtual ~Device() = default;
    // True when the (lower-case) path names this device; face tells the device which of its
    // faces was opened.
    virtual bool Resolve(const std::string& key, int* face) const = 0;
    // 0 or a platform error number to refuse the open.
    virtual uint32_t Open(int face, plat::DeviceHandle handle) { (void)face; (void)handle; return 0; }
    virtual uint32_t IoControl(IoRequest& request) = 0;
    virtual void Close(int face, plat::DeviceHandle handle) { (void)face; (void)handle; }
    // Status of the handle's last request that answered 997 (see plat::DeviceIoBackend).
    virtual uint32_t PendingStatus(int face, plat::DeviceHandle handle) {
        (void)face;
        (void)handle;
        return 0;
    }
};

// Waits as the system's clock says (installed by the system; a real sleep
// otherwise). The wait ends early when abort is set, and, through the system's
// hook, when the calling thread's stop token is set: false then. A device never
// waits while holding its lock, so that power-off, re-enumeration and
// cancellation reach a request that is waiting.
void SetSleepHook(bool (*hook)(uint32_t ms, std::stop_token abort));
bool SleepMs(uint32_t ms, std::stop_token abort = {});

}  // namespace sim
