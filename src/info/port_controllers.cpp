/*
 * Looks up a port's attached drive in the station's port map and builds that map only when it
 * counts no port with a device.
 */
#include "info/port_controllers.h"

#include "production/port_map.h"

namespace info {

QV5520RN* PortController(const StationPorts& station, int port) {
    if (port < 0 || port >= kPortCount) return nullptr;
    QV5520RN* device = station.PortMap[port].Device;
    return device && device->IsDeviceAttached() ? device : nullptr;
}

int AttachStationDrivesIfNone(StationPorts& station) {
    const int found = station.CountPortsWithDevice();
    return found ? found : station.BuildPortMap();
}

}  // namespace info
