#pragma once
// A station built in code for one test, current together with a virtual clock.
#include "hardware/storage_device.h"
#include "platform/clock.h"
#include "sim/station.h"
#include "sim/station_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace hwtest {

class StationTest : public ::testing::Test {
protected:
    sim::Station station;
    plat::VirtualClock clock;
    sim::StationBuilder build{station};

    // A device as the enumeration lists it: path kept, closed, flags set.
    static void ListPhysicalDrive(StorageDevice& d, int disk, uint32_t flags) {
        d.OpenPhysicalDrive(disk);
        d.CloseAfterCommand();
        d.SetFlags(flags | devflag::kPhysicalDrive);
    }
    // The SCSI CDBs sent to a path, in order.
    std::vector<std::vector<uint8_t>> Cdbs(const std::string& path) const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : station.RequestsTo(path))
            if (!r.cdb.empty()) out.push_back(r.cdb);
        return out;
    }
    bool Balanced() const { return station.OpenHandleCount() == 0 && station.TotalOpens() == station.TotalCloses(); }

private:
    sim::ScopedStation stationScope_{&station};
    plat::ScopedClock clockScope_{&clock};
};

}  // namespace hwtest
