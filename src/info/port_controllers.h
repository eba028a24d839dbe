#pragma once
// The controller object of a port for the information views: the station's
// port map's object when a drive is attached to it, else none.
#include "hardware/nvme_controllers.h"

class StationPorts;

namespace info {

// The port map's controller of port 0..11 when a drive is attached there; else nullptr.
QV5520RN* PortController(const StationPorts& station, int port);

// Builds the port map when no port has a drive yet (the ID-table page may be the
// first to look). Returns the number of ports with a drive.
int AttachStationDrivesIfNone(StationPorts& station);

}  // namespace info
