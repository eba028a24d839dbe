// How each controller class binds itself to a drive.
#include "common/sim_station.h"
#include "hardware/nvme_controllers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using testutil::SimStation;

namespace {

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
    ASSERT_TRUE(controller.Attach(&oldDev));
}

std::string Serial(const NVMeSsdHba& c) {
    char s[32] = {};
    c.CopySerialNumber(s, sizeof s);
    std::string text(s, strnlen(s, sizeof s));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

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
        if (row.flags & devflag::kInboxNvme) config.stack = sim::DriveStack::InboxNvme;
        auto& drive = s.station.AddDrive(config);
        StorageDevice dev;
        SimStation::ListPhysicalDrive(dev, 1, row.flags, 2);
        if (row.flashIdFails) drive.Firmware().AddFault(sim::VendorFault::Status(0xC2, 0x40, 0, 0x06));

        QV5520RN controller;
        StorageDevice oldDev;
        AttachToOldDrive(s, controller, oldDev);
        EXPECT_EQ(controller.Attach(&dev), row.attached);
        EXPECT_EQ(controller.IsDeviceAttached(), row.attached);
        EXPECT_EQ(controller.GetStorageDevice() == &dev, row.linked);
        EXPECT_EQ(Serial(controller), row.serial);
        EXPECT_TRUE(s.Balanced());
    }
}

TEST(ControllerAttach, BridgeTesterWithoutFlashIdAttachesWithEmptyTexts) {
    SimStation s;
    auto& drive = s.station.AddDrive(TaggedDrive("QV5520"));
    drive.Firmware().AddFault(sim::VendorFault::Status(0xC2, 0x40, 0, 0x06).Always());
    StorageDevice dev;
    SimStation::ListPhysicalDrive(dev, 1, devflag::kUsbBridgeTester, 2);
    QV5520RN controller;
    StorageDevice oldDev;
    AttachToOldDrive(s, controller, oldDev);
    EXPECT_TRUE(controller.Attach(&dev));
    EXPECT_EQ(Serial(controller), "");
    char model[64] = "x", name[50] = {};
    controller.CopyModelNumber(model, sizeof model);
    EXPECT_STREQ(model, "");
    controller.GetAttachedDeviceName(name, sizeof name);
    EXPECT_STREQ(name, "PHYSICALDRIVE1");
    EXPECT_TRUE(s.Balanced());
}

TEST(ControllerAttach, FailedIdentifyKeepsTheFormerTexts) {
    SimStation s;
    auto& drive = s.station.AddDrive(TaggedDrive("QV5520", "FIRST0001"));
    StorageDevice dev;
    SimStation::ListPhysicalDrive(dev, 1, devflag::kNvmeMiniport, 2);
    QV5520RN controller;
    ASSERT_TRUE(controller.Attach(&dev));
    drive.Controller().SetIdentity("SECOND0002", "M", "F");
    drive.Faults().Add(sim::FaultRule::NvmeStatus(0x06, 0, 0x06));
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
    EXPECT_EQ(s.station.RequestCount(), 0u);

    // A device that the caller holds open is used as it is and stays open.
    ASSERT_TRUE(dev.OpenScsiPortHandle());
    EXPECT_TRUE(controller.Attach(&dev));
    EXPECT_TRUE(dev.IsOpen());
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
    s.station.ResetCounters();

    QV5518 family;
    EXPECT_EQ(std::string(family.GetChipTag()), "QV5518");
    EXPECT_FALSE(family.Attach(&plain));
    EXPECT_EQ(family.GetStorageDevice(), nullptr);  // refused at once, nothing changed
    EXPECT_EQ(s.station.TotalOpens(), 0);
    EXPECT_TRUE(family.Attach(&dev));

    QV5518RN sibling;
    EXPECT_TRUE(sibling.Attach(&dev));
    QV5520RN port;
    EXPECT_EQ(std::string(port.GetChipTag(), port.GetChipTagLength()), "QV5520");
    EXPECT_FALSE(port.Attach(&dev));

    // QV5518 refuses a drive with another tag but keeps it linked.
    SimStation s2;
    s2.station.AddDrive(TaggedDrive("QV5520"));
    StorageDevice dev2;
    SimStation::ListPhysicalDrive(dev2, 1, devflag::kNvmeMiniport, 2);
    EXPECT_FALSE(family.Attach(&dev2));
    EXPECT_EQ(family.GetStorageDevice(), &dev2);
}

TEST(ControllerAttach, ByChipId) {
    const QV5520RN probe;
    const uint32_t* ids = probe.GetAcceptedChipIds();
    EXPECT_EQ(ids[0], 0x55187A5Du);
    EXPECT_EQ(ids[10], 0u);
    for (int i = 0; i < 10; ++i) EXPECT_NE(ids[i], 0u) << i;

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
