#pragma once
// Parts of the station that change what the platform's device tree lists: a
// tester that switches its slots' power decides when a slot's drive leaves the
// tree (at the next re-enumeration after power-off) and when it comes back
// (after power-on, a re-enumeration and the drive's start-up time). Such a part
// is a station device that also implements TreeParticipant.
#include <optional>
#include <string>

namespace sim {

class NvmeDrive;
class Station;

class TreeParticipant {
public:
    virtual ~TreeParticipant() = default;
    // Whether the tree lists the drive now; nullopt when the drive is not this part's.
    virtual std::optional<bool> Lists(const NvmeDrive& drive) {
        (void)drive;
        return std::nullopt;
    }
    // The platform re-enumerated the device tree.
    virtual void Rescanned() {}
    // The device-toggle program asked to update the properties of the devices of a
    // hardware identifier ("10B58748"); true when this part knows the identifier.
    virtual bool HardwareUpdate(const std::string& hardwareId) {
        (void)hardwareId;
        return false;
    }
};

// The participants' answer for the drive, else whether the drive is present.
bool DriveListed(Station& station, const NvmeDrive& drive);
// Tells every participant of the station that the tree was re-enumerated.
void RescanDeviceTree(Station& station);
// Hands a hardware update to the participants; true when one knew the identifier.
bool HardwareUpdate(Station& station, const std::string& hardwareId);

}  // namespace sim
