#pragma once
// The controller object of a port for the information views: the port table's object
// when a drive is attached to it, else none.
#include "hardware/nvme_controllers.h"

namespace info {

// PortDevices[port] when port is 0..11 and its object is attached; else nullptr.
QV5520RN* PortController(int port);

// Until the port map exists: when no port object is attached, lists the station's drives
// (miniport and inbox driver) and attaches the port objects in list order. Returns the
// number of attached ports.
int AttachStationDrivesIfNone();

}  // namespace info
