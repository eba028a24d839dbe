/*
 * Puts device-tree questions and events to the station devices that implement TreeParticipant and
 * takes the first definite answer on whether a drive is listed.
 */
#include "sim/tree_events.h"

#include "sim/nvme_drive.h"
#include "sim/station.h"

namespace sim {

bool DriveListed(Station& station, const NvmeDrive& drive) {
    for (const auto& d : station.Devices())
        if (auto p = std::dynamic_pointer_cast<TreeParticipant>(d))
            if (auto listed = p->Lists(drive)) return *listed;
    return drive.Present();
}

void RescanDeviceTree(Station& station) {
    for (const auto& d : station.Devices())
        if (auto p = std::dynamic_pointer_cast<TreeParticipant>(d)) p->Rescanned();
}

bool HardwareUpdate(Station& station, const std::string& hardwareId) {
    bool known = false;
    // The call stands left of the or, so participants after a match are still told.
    for (const auto& d : station.Devices())
        if (auto p = std::dynamic_pointer_cast<TreeParticipant>(d)) known = p->HardwareUpdate(hardwareId) || known;
    return known;
}

}  // namespace sim
