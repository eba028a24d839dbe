#pragma once
// A station built in code for one test, made current together with a virtual clock.
#include "hardware/storage_device.h"
#include "platform/clock.h"
#include "sim/station.h"

#include <string>

namespace testutil {

inline sim::DriveConfig MiniportDriveConfig(int disk, int scsiPort) {
    sim::DriveConfig c;
    c.diskNumber = disk;
    c.scsiPort = scsiPort;
    c.stack = sim::DriveStack::Miniport;
    c.busType = 17;
    c.serial = "MINI" + std::to_string(disk);
    return c;
}

inline sim::DriveConfig InboxDriveConfig(int disk, int scsiPort, const std::string& letters = "") {
    sim::DriveConfig c;
    c.diskNumber = disk;
    c.scsiPort = scsiPort;
    c.letters = letters;
    c.stack = sim::DriveStack::InboxNvme;
    c.busType = 17;
    c.serial = "INBOX" + std::to_string(disk);
    return c;
}

class SimStation {
public:
    SimStation() : stationScope_(&station), clockScope_(&clock) {}
    sim::Station station;
    plat::VirtualClock clock;

    // A device as the enumeration lists it: path kept, closed, flags and SCSI address set.
    static void ListPhysicalDrive(StorageDevice& d, int disk, uint32_t flags, int scsiPort) {
        d.OpenPhysicalDrive(disk);
        d.CloseAfterCommand();
        d.SetFlags(flags | devflag::kPhysicalDrive);
        d.SetScsiAddress(uint32_t(scsiPort), 0, 0);
    }
    static void ListDriveLetter(StorageDevice& d, char letter, uint32_t flags, int scsiPort) {
        d.OpenDriveLetter(letter);
        d.CloseAfterCommand();
        d.SetFlags(flags | devflag::kDriveLetter);
        d.SetScsiAddress(uint32_t(scsiPort), 0, 0);
    }
    // Every handle closed and every open paired with a close.
    bool Balanced() const { return station.OpenHandleCount() == 0 && station.TotalOpens() == station.TotalCloses(); }

private:
    sim::ScopedStation stationScope_;
    plat::ScopedClock clockScope_;
};

}  // namespace testutil
