/*
 * Checks how the device list is built from a simulated station: which disks and adapters each set
 * of probe flags brings in, in which order, and with which names, flags and locations. Two tests
 * cover the text parsers alone. The rest populate the station, run an enumeration and compare the
 * list, and several also read the station's log of opens and requests to prove what was not
 * touched. Waits run on the fixture's clock, so retry delays can be compared exactly.
 */
#include "hardware/aspi_lib.h"
#include "station_fixture.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

using hwtest::StationTest;

// The word is bus << 16 | device << 3 | function. Device 2, function 1 gives 2 * 8 + 1 = 0x11. The
// bus keeps its low 8 bits, so 300 (0x12C) becomes 0x2C. Missing parts count as 0, and text of
// another form gives 0 even when it contains digits.
TEST(PciLocationText, ParsedIntoTheLocationWord) {
    struct Case {
        const char* text;
        uint32_t word;
    } cases[] = {
        {"PCI bus 3, device 0, function 0", 0x00030000},
        {"PCI bus 4, device 2, function 1", 0x00040011},
        {"PCI bus 300, device 31, function 7", 0x002C00FF},
        {"PCI bus 2, device 1, function 9", 0x00020008},  // a function digit above 7 gives 0
        {"PCI bus 2, device 1, function 12", 0x00020009},  // the first digit of the third run
        {"PCI bus 5", 0x00050000},
        {"Port_#0002.Hub_#0003", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(AspiLib::ParsePciLocation(c.text), c.word) << c.text;
}

TEST(UsbSerialFromInstanceId, TextBetweenLastBackslashAndLastAmpersand) {
    struct Case {
        const char* id;
        std::string serial;
    } cases[] = {
        {"USBSTOR\\DISK&VEN_ZEL&PROD_X&REV_1.00\\ABC123&0", "ABC123"},
        {"USBSTOR\\DISK&VEN_ZEL&PROD_X&REV_1.00\\7&1A2B&0&2&0", "7&1A2B&0&2"},
        {"USBSTOR\\DISK&VEN_ZEL&PROD_X\\NOAMPERSAND", "NOAMPERSAND"},
        {"USBSTOR\\DISK&VEN_ZEL\\0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ&0", "0123456789ABCDEFGHIJKLMNOPQRST"},
    };
    for (const auto& c : cases) {
        // The field holds exactly 30 bytes and a longer serial fills it without a terminating
        // zero, which is why the length comes from strnlen. The 36-character case keeps 0-9 and
        // A-T.
        char serial[30];
        AspiLib::ExtractUsbSerial(c.id, serial);
        EXPECT_EQ(std::string(serial, strnlen(serial, 30)), c.serial) << c.id;
    }
}

// The station of the scenario tests:
//   disk 0  SATA system disk, c:, adapter 0
//   disk 1  NVMe on the maker's miniport, adapter 2, PCI bus 3
//   disk 2  NVMe on the maker's miniport, e: and f:, adapter 3, PCI bus 4 device 1
//   disk 3  NVMe on the inbox driver, adapter 4, PCI bus 5
//   adapter 6  NVMe on the miniport without a namespace (no disk)
//   HCD0 port 1: 4-port tester hub (VIA) with bridge tester ports 1-4 = disks 4-7
//   HCD0 port 2: the maker's PCIe tester control device, disk 8
//   HCD0 port 3: Genesys bridge with a SATA drive, disk 9, g:
class EnumerationTest : public StationTest {
protected:
    void SetUp() override {
        build.SataDisk(0, 0, "c", "SYSDISK0001", "Station System Disk");
        build.MiniportNvme(1, 2, 0x00030000, "MINI0001");
        build.MiniportNvme(2, 3, 0x00040009, "MINI0002", "ef");
        build.InboxNvme(3, 4, 0x00050000, "INBOX0003");
        build.MiniportAdapter(6, "NONS0006");
        auto root = build.UsbController(0, 4);
        auto hub = build.Hub(root, 1, 0x2109, 0x2817, 4);
        for (int p = 1; p <= 4; ++p) {
            sim::UsbDiskSpec spec;
            // Ports 1 to 4 become disks 4 to 7. The serials end in the port number too, so a
            // mix-up between ports shows in the comparison.
            spec.diskNumber = 3 + p;
            spec.usbSerial = "BRT000" + std::to_string(p);
            spec.driveSerial = "QVUSB000" + std::to_string(p);
            sim::BridgeTesterConfig config;
            config.portNumber = uint32_t(p);
            // The handle is kept because tests read the firmware's command log through it.
            testers[p - 1] = build.BridgeTester(hub, uint32_t(p), spec, config);
        }
        build.TesterControlBoard(root, 2, 8);
        sim::UsbDiskSpec genesys;
        genesys.diskNumber = 9;
        genesys.letters = "g";
        genesys.usbSerial = "GL3224000001";
        genesys.driveSerial = "GENSATA0009";
        genesys.model = "SATA SSD Behind Genesys";
        // The last argument is the bridge's revision letter; P is high enough for the Genesys
        // probe, unlike the M used in a later test.
        build.SatBridge(root, 3, genesys, 'P');
    }

    struct Listed {
        std::string name;
        uint32_t flags;
    };
    std::vector<Listed> Scan(uint32_t probeFlags, uint32_t timeout) {
        // Devices from an earlier scan are closed before the new one. Closing does not empty the
        // list: NothingChangesWithoutADiskSet relies on the entries still being there.
        list.CloseAllStorageDevices();
        list.EnumerateDevices(probeFlags, timeout);
        std::vector<Listed> out;
        for (int i = 0; i < list.GetStorageDeviceCount(); ++i)
            out.push_back({list.GetStorageDevice(i)->GetDisplayName(), list.GetStorageDevice(i)->GetFlags()});
        return out;
    }
    StorageDevice& At(int i) { return *list.GetStorageDevice(i); }

    // Must stay above list, which binds to the object it holds; members are initialised in the
    // order of their declaration.
    std::unique_ptr<AspiLib> owned = std::make_unique<AspiLib>();
    AspiLib& list = *owned;
    sim::BridgeTesterPort testers[4];
};

TEST_F(EnumerationTest, MainWindowScanWithTheMakersMiniport) {
    // The system disk, the inbox drive, the control device and the Genesys drive are absent from
    // the expected list because neither of these two probes accepts them.
    const auto listed = Scan(probe::kMiniport | probe::kBridgeTester, 10);
    // Drive letters come first, then physical drives, then adapters. In the low bits 2 marks a
    // letter, 1 a physical drive, 4 is added for USB and 8 marks an adapter; the higher bits name
    // the probe that matched. So 0x15 is 1 + 4 + 0x10 for the bridge tester.
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"e:", 0x40000002},
        {"PHYSICALDRIVE1", 0x40000001},
        {"PHYSICALDRIVE4", 0x00000015},
        {"PHYSICALDRIVE5", 0x00000015},
        {"PHYSICALDRIVE6", 0x00000015},
        {"PHYSICALDRIVE7", 0x00000015},
        {"SCSI 6:", 0x40000008},
    };
    // Fatal on purpose: the code below indexes the list by position and would reach past a shorter
    // one.
    ASSERT_EQ(listed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(listed[i].name, expected[i].first) << i;
        EXPECT_EQ(listed[i].flags, expected[i].second) << listed[i].name;
    }

    // e: stands for disk 2 (f: is the same disk and was dropped); its parent is PCI bus 4, device 1, function 1.
    EXPECT_EQ(At(0).GetStorageDeviceNumber(), 2);
    EXPECT_EQ(At(0).GetLocationWord(), 0x00040009u);
    EXPECT_EQ(At(0).GetScsiPort(), 3u);
    EXPECT_EQ(std::string(At(0).GetSerialText()).substr(0, 8), "MINI0002");
    EXPECT_EQ(At(0).GetLbaCount(), 500118192u);
    EXPECT_EQ(At(1).GetLocationWord(), 0x00030000u);
    EXPECT_EQ(std::string(At(1).GetPath()), "\\\\.\\PHYSICALDRIVE1");

    // The bridge tester ports: USB location from the device tree and the tester hub from the USB walk.
    for (int p = 1; p <= 4; ++p) {
        // Entries 0 and 1 are e: and PHYSICALDRIVE1, so port p sits at index 1 + p.
        StorageDevice& d = At(1 + p);
        EXPECT_EQ(d.GetStorageDeviceNumber(), 3 + p);
        EXPECT_EQ(d.GetLocationWord(), 0u);  // a USB parent has no PCI location
        EXPECT_EQ(d.GetScsiPort(), 255u);
        EXPECT_EQ(std::string(d.GetSerialText()).substr(0, 9), "QVUSB000" + std::to_string(p));
        UsbLocationRecord r;
        d.GetLocationRecord(&r);
        EXPECT_EQ(std::string(r.usbSerial, strnlen(r.usbSerial, 30)), "BRT000" + std::to_string(p));
        EXPECT_STREQ(r.vid, "1E4E");
        EXPECT_STREQ(r.pid, "0301");
        EXPECT_EQ(r.portNumber, uint32_t(p));
        EXPECT_EQ(r.hubPortCount, 4u);
        EXPECT_EQ(r.testerHubIndex, 1u);
        EXPECT_EQ(r.testerHubFlag, 1);
        EXPECT_EQ(r.hubNumber, 2u);
        EXPECT_EQ(d.GetCommandTimeout(), StorageDevice::kDefaultCommandTimeout);  // back after the probe
    }

    // The adapter without a disk: its SCSI address has target = list index, and no capacity.
    StorageDevice& adapter = At(6);
    EXPECT_EQ(adapter.GetStorageDeviceNumber(), 6);
    EXPECT_EQ(adapter.GetPackedScsiAddress(), 0x060600u);
    EXPECT_EQ(adapter.GetLbaCount(), 0u);

    // Disk 2 was listed through e: and is not probed again as a physical drive.
    EXPECT_EQ(station.Opens("\\\\.\\PHYSICALDRIVE2"), 0);
    for (int i = 0; i < list.GetStorageDeviceCount(); ++i) EXPECT_FALSE(At(i).IsOpen());
    EXPECT_TRUE(Balanced());
}

TEST_F(EnumerationTest, ProbeTimeOutCoversEveryProbeCommand) {
    Scan(probe::kMiniport | probe::kBridgeTester, 10);
    int scsi = 0;
    for (const auto& r : station.Requests()) {
        // Requests without a command block are passed over, so only those that carry one are held
        // to the 10 seconds.
        if (r.cdb.empty()) continue;
        ++scsi;
        EXPECT_EQ(r.timeout, 10u) << r.path;
    }
    // Without this the loop would also pass on a log that holds no SCSI command.
    EXPECT_GT(scsi, 0);
    // The bridge tester's command block carries the probe time-out too.
    EXPECT_EQ(testers[0].firmware->NvmeLog().front().timeoutSeconds, 10u);
}

TEST_F(EnumerationTest, InboxDriverScanListsOnlyTheInboxDrive) {
    const auto listed = Scan(probe::kInbox, 15);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "PHYSICALDRIVE3");
    // A physical drive (1) with 0x20000000, where drives on the maker's miniport carry 0x40000000.
    EXPECT_EQ(listed[0].flags, 0x20000001u);
    EXPECT_EQ(At(0).GetLocationWord(), 0x00050000u);
    EXPECT_EQ(std::string(At(0).GetSerialText()).substr(0, 9), "INBOX0003");
}

TEST_F(EnumerationTest, TesterDiscoveryFindsTheControlDevice) {
    const auto listed = Scan(probe::kTesterControl, 10);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "PHYSICALDRIVE8");
    EXPECT_EQ(listed[0].flags, 0x02000005u);
    UsbLocationRecord r;
    At(0).GetLocationRecord(&r);
    EXPECT_EQ(r.portNumber, 2u);
    EXPECT_EQ(r.testerHubFlag, 0);  // on the root hub
}

TEST_F(EnumerationTest, AtaAndGenesysProbes) {
    const auto listed = Scan(probe::kAtaBus | probe::kAtaCheck | probe::kGenesys, 0);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "c:");
    EXPECT_EQ(listed[0].flags, 0x80000002u);
    EXPECT_EQ(std::string(At(0).GetSerialText()), "SYSDISK0001         ");
    EXPECT_EQ(listed[1].name, "g:");
    // This is 0x80000000, which c: has as well, plus 0x11000000 from the Genesys side, plus 6 for
    // a USB disk reached by its letter.
    EXPECT_EQ(listed[1].flags, 0x91000006u);
    EXPECT_EQ(std::string(At(1).GetModelText()).substr(0, 23), "SATA SSD Behind Genesys");
    EXPECT_EQ(At(1).GetStorageDeviceNumber(), 9);
    EXPECT_TRUE(Balanced());
}

TEST_F(EnumerationTest, GenesysRevisionBelowNGetsNoGenesysBits) {
    auto root2 = build.UsbController(1, 1);
    sim::UsbDiskSpec spec;
    spec.diskNumber = 10;
    spec.usbSerial = "GLOLD";
    build.SatBridge(root2, 1, spec, 'M');
    const auto listed = Scan(probe::kGenesys, 0);
    // Only the fixture's g: with revision P remains; the added disk 10 with revision M is dropped,
    // since no other probe was asked for.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "g:");
}

TEST_F(EnumerationTest, PlainInquiryKeepsUsbDevicesOnlyWithItsFlag) {
    // Without 0x0001 a USB device that answers INQUIRY but no other probe is dropped.
    auto without = Scan(probe::kGenesys, 0);
    for (const auto& l : without) EXPECT_NE(l.name, "PHYSICALDRIVE4");
    auto with = Scan(probe::kInquiry, 0);
    bool found = false;
    for (const auto& l : with)
        if (l.name == "PHYSICALDRIVE4") {
            found = true;
            EXPECT_EQ(l.flags, 0x00000005u);
        }
    // The flags are checked only when the name turns up, so this makes a missing entry fail.
    EXPECT_TRUE(found);
}

TEST_F(EnumerationTest, OneSlotTesterTagIsNeverProbedAsABridgeTester) {
    auto root2 = build.UsbController(1, 1);
    sim::UsbDiskSpec spec;
    spec.diskNumber = 10;
    spec.usbSerial = "ONESLOT";
    spec.inquiryVendor = "ZEL";
    spec.inquiryProduct = "QV871";
    auto board = build.BridgeTester(root2, 1, spec, sim::BridgeTesterConfig{});
    Scan(probe::kMiniport | probe::kBridgeTester, 10);
    for (int i = 0; i < list.GetStorageDeviceCount(); ++i) EXPECT_NE(At(i).GetStorageDeviceNumber(), 10);
    // Absence from the list is not enough: the empty log shows that the board received no GPIO
    // command during the scan either.
    EXPECT_TRUE(board.firmware->GpioLog().empty());
}

TEST_F(EnumerationTest, ResumeAndRetryOfAStoppedMiniportRunsInVirtualTime) {
    // Both drives behind the maker's miniport refuse until resumed. Disk 2 therefore fails through
    // e: and f:, and appears under its physical name with flag 1 instead of 2.
    station.DriveByDisk(1)->Config().miniportStopped = true;
    station.DriveByDisk(2)->Config().miniportStopped = true;
    const uint64_t start = clock.ElapsedMs();
    const auto listed = Scan(probe::kMiniport, 10);
    // e: and f: get no second try; each physical drive sends the resume code and asks again 1000 ms later.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].name, "PHYSICALDRIVE1");
    EXPECT_EQ(listed[1].name, "PHYSICALDRIVE2");
    EXPECT_EQ(listed[1].flags, 0x40000001u);
    EXPECT_EQ(listed[2].name, "SCSI 6:");
    // Two physical drives wait 1000 ms each. A retry for e: or f: as well would raise the sum.
    EXPECT_EQ(clock.ElapsedMs() - start, 2000u);
    auto resumes = [&](const std::string& path) {
        int n = 0;
        for (const auto& r : station.RequestsTo(path)) n += r.controlCode == AspiLib::kMiniportResumeCode;
        return n;
    };
    // The code goes to the adapter path, not the disk path: disk 1 hangs on adapter 2 and disk 2
    // on adapter 3.
    EXPECT_EQ(resumes("\\\\.\\Scsi2:"), 1);
    EXPECT_EQ(resumes("\\\\.\\Scsi3:"), 1);
}

TEST_F(EnumerationTest, FailedResumeCodeGivesNoSecondTry) {
    auto& drive = *station.DriveByDisk(1);
    drive.Config().miniportStopped = true;
    // The drive now rejects this control code, so the resume fails and the scan must give up at
    // once.
    drive.SetControlHandler(0xE0001C14, [](uint8_t*, uint32_t) { return plat::err::kInvalidFunction; });
    const uint64_t start = clock.ElapsedMs();
    const auto listed = Scan(probe::kMiniport, 10);
    for (const auto& l : listed) EXPECT_NE(l.name, "PHYSICALDRIVE1");
    // No virtual time has passed, which proves that the 1000 ms wait was left out along with the
    // second try.
    EXPECT_EQ(clock.ElapsedMs(), start);
}

TEST_F(EnumerationTest, NothingChangesWithoutADiskSet) {
    class NoDisks : public plat::DeviceTreeBackend {
    public:
        // Reporting failure here is what stops the enumeration early, before the existing list is
        // replaced.
        bool PresentInterfaces(plat::DeviceInterfaceClass, std::vector<plat::DeviceInterfaceEntry>*) override {
            return false;
        }
        bool PresentDevices(const std::string&, std::vector<plat::DevNode>*) override { return false; }
        bool InstanceId(plat::DevNode, std::string*) override { return false; }
        bool Parent(plat::DevNode, plat::DevNode*) override { return false; }
        bool TextProperty(plat::DevNode, plat::DeviceProperty, std::string*) override { return false; }
        bool NumberProperty(plat::DevNode, plat::DeviceProperty, uint32_t*) override { return false; }
        uint32_t LogicalDriveMask() override { return 0; }
        bool Reenumerate() override { return false; }
    } none;
    Scan(probe::kMiniport | probe::kBridgeTester, 10);
    const int before = list.GetStorageDeviceCount();
    // Declared after none, so the override ends before the backend it points to is destroyed.
    plat::ScopedDeviceTreeBackend scope(&none);
    list.CloseAllStorageDevices();
    list.EnumerateDevices(probe::kMiniport, 10);
    EXPECT_EQ(list.GetStorageDeviceCount(), before);
}

TEST_F(StationTest, DiskNumbersFrom32AreSkippedAndTheListStopsAt32) {
    for (int disk = 0; disk < 34; ++disk) build.MiniportNvme(disk, disk, uint32_t(disk) << 16, "M" + std::to_string(disk));
    // Letters are listed before physical drives, so disk 40 would take index 0 through h: if its
    // number were accepted. The loop below would then find every entry shifted by one.
    build.MiniportNvme(40, 40, 0x00280000, "M40", "h");
    AspiLib list;
    list.EnumerateDevices(probe::kMiniport, 10);
    // Disks 0 to 31 fill the list exactly; 32, 33 and 40 are left out.
    ASSERT_EQ(list.GetStorageDeviceCount(), 32);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(list.GetStorageDevice(i)->GetStorageDeviceNumber(), i);
        EXPECT_EQ(list.GetStorageDevice(i)->GetLocationWord(), uint32_t(i) << 16);
    }
    EXPECT_EQ(station.Opens("\\\\.\\PHYSICALDRIVE32"), 0);
    EXPECT_TRUE(Balanced());
}

}  // namespace
