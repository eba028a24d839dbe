#pragma once
// A station with a PCIe tester: a SATA system disk, the tester's control boards
// as USB devices (disks 20 onward) and QV5520 drives on the maker's miniport in
// the slots (slot s: disk 1 + s, adapter 2 + s, PCI bus 3 + s). The program
// folder is a scratch folder; the tester module's globals start and end empty.
#include "hardware/aspi_lib.h"
#include "hardware/bridge_driver.h"
#include "hardware/tester_boards.h"
#include "platform/files.h"
#include "sim/pcie_tester.h"
#include "sim/service_manager.h"
#include "station_fixture.h"
#include "common/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace hwtest {

inline uint32_t SlotDriveLocation(int slot) { return uint32_t(3 + slot) << 16 | (slot & 1) << 3; }

class TesterStationTest : public StationTest {
protected:
    void SetUp() override {
        plat::SetExecutablePathOverride(folder.File("mp5520rn"));
        ResetTesterGlobals();
        build.SataDisk(0, 0, "c", "SYSDISK0001", "Station System Disk");
        root = build.UsbController(0, 4);
    }
    void TearDown() override {
        ResetTesterGlobals();
        plat::SetExecutablePathOverride(QString());
    }
    static void ResetTesterGlobals() {
        TesterDriveList.CloseAllStorageDevices();
        ClearActiveTesterBoards();
        CloseBridgeDevice();
        BridgeInfo.Clear();
    }

    // The tester with boards of the given models and a drive in each listed slot.
    std::shared_ptr<sim::PcieTester> AddTester(const sim::PcieTesterSpec& spec, const std::vector<std::string>& models,
                                               const std::vector<int>& slotsWithDrives) {
        tester = sim::BuildPcieTester(build, root, spec, models, 20);
        for (int s : slotsWithDrives) {
            sim::NvmeDrive& d = build.MiniportNvme(1 + s, 2 + s, SlotDriveLocation(s), "SLOT" + std::to_string(s));
            tester->InsertDrive(s, SharedDrive(d));
        }
        return tester;
    }
    std::shared_ptr<sim::NvmeDrive> SharedDrive(const sim::NvmeDrive& d) {
        for (const auto& p : station.Drives())
            if (p.get() == &d) return p;
        return nullptr;
    }
    std::shared_ptr<sim::ServiceManager> Services() { return sim::ServicesOf(sim::CurrentStation()); }
    int ActiveCount() const {
        int n = 0;
        while (n < 3 && ActiveTesterBoards[n]) ++n;
        return n;
    }

    testutil::TempDir folder;
    std::shared_ptr<sim::UsbNode> root;
    std::shared_ptr<sim::PcieTester> tester;
};

}  // namespace hwtest
