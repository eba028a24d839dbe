// The one place that picks the system's hardware: the simulated station.
#include "platform/clock.h"
#include "platform/device_io.h"
#include "platform/device_tree.h"
#include "sim/device_tree.h"
#include "sim/station.h"

namespace plat {
namespace {

void SleepOnSystemClock(uint32_t ms) { clock().Sleep(ms); }

// Forwards to whichever station is current, so that tests can swap stations.
class CurrentStationBackend final : public DeviceIoBackend {
public:
    CurrentStationBackend() { sim::SetSleepHook(&SleepOnSystemClock); }
    uint32_t OpenDevice(const std::string& path, uint32_t access, DeviceHandle* handle) override {
        return sim::CurrentStation().OpenDevice(path, access, handle);
    }
    uint32_t IoControl(DeviceHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                       uint32_t outLength, uint32_t* bytesReturned) override {
        return sim::CurrentStation().IoControl(handle, code, in, inLength, out, outLength, bytesReturned);
    }
    uint32_t CloseDevice(DeviceHandle handle) override { return sim::CurrentStation().CloseDevice(handle); }
};

}  // namespace

DeviceIoBackend& DefaultDeviceIoBackend() {
    static CurrentStationBackend backend;
    return backend;
}

// The device tree of the current station.
DeviceTreeBackend& DefaultDeviceTreeBackend() { return sim::StationDeviceTree(); }

}  // namespace plat
