// How each controller class binds itself to a drive.
#include "common/sim_station.h"
#include "hardware/aspi_lib.h"
#include "hardware/controller_rig.h"
#include "hardware/nvme_controllers.h"
#include "hardware/station_fixture.h"
#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using testutil::SimStation;

namespace {

// The SCSI port is the disk number plus one. ListPhysicalDrive calls must pass the same pair, for
// example disk 1 with port 2 and disk 3 with port 4.
sim::DriveConfig TaggedDrive(const std::string& tag, const std::string& serial = "TAGGED0001", int disk = 1) {
    sim::DriveConfig c = testutil::MiniportDriveConfig(disk, disk + 1);
    c.firmwareState.chipTag = tag;
    c.serial = serial;
    return c;
}

// Attaches the controller to another drive (disk 3) first, so that it holds its texts.
void AttachToOldDrive(SimStation& s, QV5520RN& controller, StorageDevice& oldDev) {
    s.station.AddDrive(TaggedDrive("QV5520", "OLD-TEXT", 3));
    SimStation::ListPhysicalDrive(oldDev, 3, devflag::kNvmeMiniport, 4);
    // A failed ASSERT leaves this helper alone; the calling test runs on.
    ASSERT_TRUE(controller.Attach(&oldDev));
}

// Returns the serial without its padding. strnlen bounds the text by the buffer, so a copy that
// fills all 32 bytes without a terminator is still read within it.
std::string Serial(const NVMeSsdHba& c) {
    char s[32] = {};
    c.CopySerialNumber(s, sizeof s);
    std::string text(s, strnlen(s, sizeof s));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

// The controller holds another drive's texts before each attach, so a refused attach can be told
// from one that overwrote them: the QV5518 row ends unattached, yet its serial is still OLD-TEXT.
TEST(ControllerAttach, TagTable) {
    struct Row {
        const char* name;
        std::string tag;
        uint32_t flags;
        bool flashIdFails;
        bool attached;
        std::string serial;  // the texts after the attach
        bool linked;
    };
    const Row rows[] = {
        {"QV5520 on the miniport", "QV5520", devflag::kNvmeMiniport, false, true, "TAGGED0001", true},
        {"QV5520 on the inbox driver", "QV5520", devflag::kInboxNvme, false, true, "TAGGED0001", true},
        {"QV5518 refused", "QV5518", devflag::kNvmeMiniport, false, false, "OLD-TEXT", false},
        {"flash ID fails", "QV5520", devflag::kNvmeMiniport, true, false, "OLD-TEXT", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SimStation s;
        sim::DriveConfig config = TaggedDrive(row.tag);
        // The simulated stack has to match the flags the device is listed with, or the row would
        // test a driver the drive does not sit behind.
        if (row.flags & devflag::kInboxNvme) config.stack = sim::DriveStack::InboxNvme;
        auto& drive = s.station.AddDrive(config);
        StorageDevice dev;
        SimStation::ListPhysicalDrive(dev, 1, row.flags, 2);
        // The fault goes on the new drive alone, so the preparing attach to disk 3 still succeeds.
        if (row.flashIdFails) drive.Firmware().AddFault(sim::VendorFault::Status(0xC2, 0x40, 0, 0x06));

        QV5520RN controller;
        StorageDevice oldDev;
        AttachToOldDrive(s, controller, oldDev);
        EXPECT_EQ(controller.Attach(&dev), row.attached);
        EXPECT_EQ(controller.IsDeviceAttached(), row.attached);
        // Refused rows only require that the new device is not linked; which pointer remains is
        // left open here.
        EXPECT_EQ(controller.GetStorageDevice() == &dev, row.linked);
        EXPECT_EQ(Serial(controller), row.serial);
        EXPECT_TRUE(s.Balanced());
    }
}

TEST(ControllerAttach, BridgeTesterWithoutFlashIdAttachesWithEmptyTexts) {
    testutil::ControllerRig rig(testutil::Face::Bridge);
    ASSERT_TRUE(rig.attached);  // the drive behind the bridge answers: attached by its tag
    char serial[32] = {};
    rig.controller.CopySerialNumber(serial, sizeof serial);
    EXPECT_EQ(std::string(serial, 4), "MINI");

    // Slot power off: the flash-ID read fails, the port attaches anyway with empty texts.
    rig.bridge.firmware->SetSlotPowered(false);
    // This is a second attach to the same device. A failed flash-ID read refuses a miniport drive
    // in TagTable, but here the attach succeeds and the earlier serial is replaced by an empty
    // one.
    EXPECT_TRUE(rig.controller.Attach(&rig.device));
    EXPECT_EQ(Serial(rig.controller), "");
    // The "x" shows that the copy really writes an empty string and does not merely leave the
    // buffer alone.
    char model[64] = "x", name[50] = {};
    rig.controller.CopyModelNumber(model, sizeof model);
    EXPECT_STREQ(model, "");
    rig.controller.GetAttachedDeviceName(name, sizeof name);
    EXPECT_STREQ(name, "PHYSICALDRIVE1");
    EXPECT_TRUE(rig.sim.Balanced());
}

// From the top byte down the word holds the board byte, hub number 2, hub port count 4 and port
// number 3. With the tester hub flag, 0x2A appears with bit 7 set as 0xAA; without the flag the
// top byte is 0xFF.
TEST(ControllerAttach, UsbPortLocationWord) {
    struct Row {
        uint8_t testerHub;
        uint32_t boardWord;
        uint32_t word;
    };
    for (const Row r : {Row{1, 0x2A, 0xAA020403}, Row{1, 0xFF, 0xFF020403}, Row{0, 0x2A, 0xFF020403}}) {
        SCOPED_TRACE(r.word);
        sim::BridgeTesterConfig board;
        board.boardWord = r.boardWord;
        testutil::ControllerRig rig(testutil::Face::Bridge, testutil::MiniportDriveConfig(1, 2), board);
        ASSERT_TRUE(rig.attached);
        UsbLocationRecord record{};
        record.portNumber = 3;
        record.hubPortCount = 4;
        record.hubNumber = 2;
        record.testerHubFlag = r.testerHub;
        // The record is set after the attach, so the word must be built from the device's current
        // record when it is asked for.
        rig.device.SetLocationRecord(record);
        uint32_t word = 0;
        EXPECT_TRUE(rig.controller.ReadUsbPortLocation(&word));
        EXPECT_EQ(word, r.word);
        EXPECT_EQ(rig.controller.ReadPortLocation(), r.word);
        uint8_t reply[4] = {};
        // The driver control code is a third way to the same word; it returns 0 on success and
        // stores the word in little-endian order.
        EXPECT_EQ(rig.controller.SendDriverControlCode(reply, 4, miniportcode::kLocation), 0);
        EXPECT_EQ(plat::LoadLe32(reply), r.word);
    }
}

TEST(ControllerAttach, FailedIdentifyKeepsTheFormerTexts) {
    SimStation s;
    auto& drive = s.station.AddDrive(TaggedDrive("QV5520", "FIRST0001"));
    StorageDevice dev;
    SimStation::ListPhysicalDrive(dev, 1, devflag::kNvmeMiniport, 2);
    QV5520RN controller;
    ASSERT_TRUE(controller.Attach(&dev));
    // The drive now reports a different serial, so the old one can only come from the texts kept
    // in the controller, not from a fresh read.
    drive.Controller().SetIdentity("SECOND0002", "M", "F");
    drive.Faults().Add(sim::FaultRule::NvmeStatus(0x06, 0, 0x06));
    // Unlike a failed flash-ID read on the miniport, a failed Identify does not refuse the drive.
    EXPECT_TRUE(controller.Attach(&dev));
    EXPECT_EQ(Serial(controller), "FIRST0001");
    controller.DetachDevice();
    EXPECT_FALSE(controller.IsDeviceAttached());
    EXPECT_EQ(controller.GetStorageDevice(), nullptr);
    EXPECT_EQ(Serial(controller), "FIRST0001");  // the texts survive the detach
}

TEST(ControllerAttach, OpenFailureAndHeldDevice) {
    SimStation s;
    auto& drive = s.station.AddDrive(TaggedDrive("QV5520"));
    StorageDevice dev;
    SimStation::ListPhysicalDrive(dev, 1, devflag::kNvmeMiniport, 2);
    QV5520RN controller;
    drive.Faults().Add(sim::FaultRule::FailOpen());
    EXPECT_FALSE(controller.Attach(&dev));
    EXPECT_EQ(controller.GetStorageDevice(), nullptr);
    // The attach stops at the failed open, before a request goes out.
    EXPECT_EQ(s.station.RequestCount(), 0u);

    // A device that the caller holds open is used as it is and stays open.
    ASSERT_TRUE(dev.OpenScsiPortHandle());
    EXPECT_TRUE(controller.Attach(&dev));
    EXPECT_TRUE(dev.IsOpen());
    // The attach leaves a handle it did not open alone, so closing it falls to the test.
    dev.CloseAfterCommand();
    EXPECT_TRUE(s.Balanced());
}

TEST(ControllerAttach, SiblingClasses) {
    SimStation s;
    s.station.AddDrive(TaggedDrive("QV5518"));
    StorageDevice dev;
    SimStation::ListPhysicalDrive(dev, 1, devflag::kNvmeMiniport, 2);
    StorageDevice plain;
    plain.SetFlags(devflag::kPhysicalDrive);  // a SCSI disk without an NVMe path
    // Clears the count, so that the zero opens checked below belong to the refused attach alone.
    s.station.ResetCounters();

    QV5518 family;
    EXPECT_EQ(std::string(family.GetChipTag()), "QV5518");
    EXPECT_FALSE(family.Attach(&plain));
    EXPECT_EQ(family.GetStorageDevice(), nullptr);  // refused at once, nothing changed
    EXPECT_EQ(s.station.TotalOpens(), 0);
    EXPECT_TRUE(family.Attach(&dev));

    QV5518RN sibling;
    // The first controller is still attached to this device: an attach does not claim the drive
    // for one object.
    EXPECT_TRUE(sibling.Attach(&dev));
    QV5520RN port;
    // The tag is read by its length here, so the comparison does not depend on a terminator.
    EXPECT_EQ(std::string(port.GetChipTag(), port.GetChipTagLength()), "QV5520");
    EXPECT_FALSE(port.Attach(&dev));

    // QV5518 refuses a drive with another tag but keeps it linked.
    SimStation s2;
    s2.station.AddDrive(TaggedDrive("QV5520"));
    StorageDevice dev2;
    SimStation::ListPhysicalDrive(dev2, 1, devflag::kNvmeMiniport, 2);
    EXPECT_FALSE(family.Attach(&dev2));
    // This differs from QV5520RN, whose refused attach in TagTable leaves the new device unlinked.
    // After a false result the caller cannot assume the same link state for both classes.
    EXPECT_EQ(family.GetStorageDevice(), &dev2);
}

TEST(ControllerAttach, ByChipId) {
    const QV5520RN probe;
    // The list ends with a zero entry: ten identifiers, then 0 at index 10. It can be read from an
    // object that was never attached.
    const uint32_t* ids = probe.GetAcceptedChipIds();
    EXPECT_EQ(ids[0], 0x55187A5Du);
    EXPECT_EQ(ids[10], 0u);
    for (int i = 0; i < 10; ++i) EXPECT_NE(ids[i], 0u) << i;

    // The tag is QV5520 in every row, so the chip identifier and flags decide. The miniport rows
    // cost one request each. The inbox driver is refused and the bridge tester accepted without a
    // request, which is why its chip ID of 0 does not matter.
    struct Row {
        const char* name;
        uint32_t chipId;
        uint32_t flags;
        bool attached;
        size_t requests;
    };
    const Row rows[] = {
        {"family controller", 0x55187A5D, devflag::kNvmeMiniport, true, 1},
        {"OEM identifier", 0x55187B09, devflag::kNvmeMiniport, true, 1},
        {"unknown identifier", 0x55207A5D, devflag::kNvmeMiniport, false, 1},
        {"inbox driver", 0x55187A5D, devflag::kInboxNvme, false, 0},
        {"bridge tester", 0, devflag::kUsbBridgeTester, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SimStation s;
        sim::DriveConfig config = TaggedDrive("QV5520");
        config.chipId = row.chipId;
        if (row.flags & devflag::kInboxNvme) config.stack = sim::DriveStack::InboxNvme;
        s.station.AddDrive(config);
        StorageDevice dev;
        SimStation::ListPhysicalDrive(dev, 1, row.flags, 2);
        QV5520RN controller;
        EXPECT_EQ(controller.AttachByChipId(&dev), row.attached);
        EXPECT_EQ(s.station.RequestCount(), row.requests);
        EXPECT_TRUE(s.Balanced());
    }
}

// Port discovery: the twelve port objects take the drives of an enumeration in list order.
//   disk 0  SATA system disk (not listed)
//   disks 1-7  QV5520 drives on the maker's miniport, PCI buses 1-7
//   disk 8  a QV5518 drive on the miniport (refused)
//   disks 9-12  bridge tester ports 1-4 on a tester hub
//   adapter 20  a QV5520 drive without namespace
class PortDiscoveryTest : public hwtest::StationTest {};

TEST_F(PortDiscoveryTest, TwelvePortDevicesAttachFromTheEnumeration) {
    build.SataDisk(0, 0, "c", "SYSDISK0001", "Station System Disk");
    // The bus number sits in bits 16 and up of the address given here and in bits 8 and up of the
    // port location read back: disk 3 has 0x30000 here and 0x300 there.
    for (int d = 1; d <= 7; ++d) build.MiniportNvme(d, d + 1, uint32_t(d) << 16, "PORTDRIVE" + std::to_string(d));
    build.MiniportNvme(8, 9, 0x00080000, "SIBLING08").Firmware().SetChipTag("QV5518");
    auto hub = build.Hub(build.UsbController(0, 4), 1, 0x2109, 0x2817, 4);
    for (int p = 1; p <= 4; ++p) {
        sim::UsbDiskSpec spec;
        spec.diskNumber = 8 + p;
        spec.usbSerial = "BRT000" + std::to_string(p);
        spec.driveSerial = "BRIDGED" + std::to_string(p);
        sim::BridgeTesterConfig config;
        config.portNumber = uint32_t(p);
        build.BridgeTester(hub, uint32_t(p), spec, config);
    }
    build.MiniportAdapter(20, "ADAPTER20");

    // The ports and the enumerator are shared objects, so whatever an earlier test left is dropped
    // first, ports before the devices they point to.
    for (auto& port : PortDevices) port.DetachDevice();
    DeviceEnumerator.CloseAllStorageDevices();
    DeviceEnumerator.EnumerateDevices(probe::kMiniport | probe::kBridgeTester, 10);
    // 7 miniport drives, the QV5518 drive, 4 bridge ports and the adapter make 13; the SATA disk
    // is not listed.
    ASSERT_EQ(DeviceEnumerator.GetStorageDeviceCount(), 13);
    int next = 0;
    // The port index moves on only after a successful attach, so a refused drive uses up no port:
    // port 7 is refused disk 8, then takes disk 9. The loop also ends once all ports are filled.
    for (int i = 0; i < DeviceEnumerator.GetStorageDeviceCount() && next < kPortDeviceCount; ++i)
        if (PortDevices[next].Attach(DeviceEnumerator.GetStorageDevice(i))) ++next;
    ASSERT_EQ(next, kPortDeviceCount);

    // PHYSICALDRIVE8 is absent because its drive was refused. The adapter without a namespace has
    // no disk number and goes by its SCSI address.
    const char* names[kPortDeviceCount] = {"PHYSICALDRIVE1", "PHYSICALDRIVE2", "PHYSICALDRIVE3", "PHYSICALDRIVE4",
                                           "PHYSICALDRIVE5", "PHYSICALDRIVE6", "PHYSICALDRIVE7", "PHYSICALDRIVE9",
                                           "PHYSICALDRIVE10", "PHYSICALDRIVE11", "PHYSICALDRIVE12", "SCSI 20:"};
    for (int p = 0; p < kPortDeviceCount; ++p) {
        SCOPED_TRACE(p);
        QV5520RN& port = PortDevices[p];
        EXPECT_TRUE(port.IsDeviceAttached());
        char name[50];
        port.GetAttachedDeviceName(name, sizeof name);
        EXPECT_STREQ(name, names[p]);
        const std::string serial = Serial(port);
        if (p < 7) {
            EXPECT_EQ(serial, "PORTDRIVE" + std::to_string(p + 1));
            EXPECT_EQ(port.ReadPortLocation(), uint32_t(p + 1) << 8);
        } else if (p < 11) {
            // Ports 7 to 10 hold the bridge drives numbered 1 to 4, hence p - 6.
            EXPECT_EQ(serial, "BRIDGED" + std::to_string(p - 6));
            EXPECT_EQ(port.GetStorageDeviceFlags() & devflag::kUsbBridgeTester, devflag::kUsbBridgeTester);
        } else {
            EXPECT_EQ(serial, "ADAPTER20");
        }
    }
    EXPECT_TRUE(Balanced());
    // The ports let go of their devices before the list that owns them is closed.
    for (auto& port : PortDevices) port.DetachDevice();
    DeviceEnumerator.CloseAllStorageDevices();
}
