#include "info/port_controllers.h"

#include "hardware/aspi_lib.h"

#include <algorithm>

namespace info {

QV5520RN* PortController(int port) {
    if (port < 0 || port >= kPortDeviceCount) return nullptr;
    QV5520RN& device = PortDevices[port];
    return device.IsDeviceAttached() ? &device : nullptr;
}

int AttachStationDrivesIfNone() {
    int attached = 0;
    for (const QV5520RN& d : PortDevices) attached += d.IsDeviceAttached();
    if (attached) return attached;
    constexpr uint32_t kProbeTimeoutSeconds = 10;
    DeviceEnumerator.CloseAllStorageDevices();
    DeviceEnumerator.EnumerateDevices(probe::kMiniport | probe::kInbox, kProbeTimeoutSeconds);
    const int count = std::min(DeviceEnumerator.GetStorageDeviceCount(), AspiLib::kSlotCount);
    for (int i = 0; i < count && attached < kPortDeviceCount; ++i)
        if (PortDevices[attached].Attach(DeviceEnumerator.GetStorageDevice(i))) ++attached;
    return attached;
}

}  // namespace info
