#include "info/port_controllers.h"

#include "production/port_map.h"

namespace info {

QV5520RN* PortController(int port) {
    if (port < 0 || port >= kPortCount) return nullptr;
    QV5520RN* device = PortMap[port].Device;
    return device && device->IsDeviceAttached() ? device : nullptr;
}

int AttachStationDrivesIfNone() {
    const int found = CountPortsWithDevice();
    return found ? found : BuildPortMap();
}

}  // namespace info
