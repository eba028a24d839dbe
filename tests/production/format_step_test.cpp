// The format step: the script it writes, the drive letters it takes, and on a
// station of USB bridge testers the power cycle after which the drive is found
// again by its USB port and serial number, so that the partitioning tool's
// stand-in formats that drive and never the disk that took its old number.
#include <gtest/gtest.h>

#include <vector>

#include "production/flow_rig.h"
#include "production/format_step.h"
#include "sim/device_tree.h"
#include "sim/disk_partitioner.h"
#include "sim/station_builder.h"

namespace {

TEST(FormatScript, LinesByChoice) {
    EXPECT_EQ(FormatScriptText(3, 2, QString(), 'g'),
              QByteArray("Select disk 3\r\nClean\r\nconvert mbr\r\ncreate partition primary\r\n"
                         "format quick fs=exfat\r\nassign letter=g\r\n"));
    EXPECT_EQ(FormatScriptText(11, 0, QStringLiteral("PROD_01"), 'h'),
              QByteArray("Select disk 11\r\nClean\r\nconvert mbr\r\ncreate partition primary\r\n"
                         "format quick fs=fat32 label=PROD_01\r\nassign letter=h\r\n"));
    // No free letter: the volume gets none.
    EXPECT_EQ(FormatScriptText(4, 1, QString(), 0),
              QByteArray("Select disk 4\r\nClean\r\nconvert mbr\r\ncreate partition primary\r\n"
                         "format quick fs=ntfs\r\n"));
    EXPECT_TRUE(FormatScriptText(4, 3, QString(), 'g').isEmpty());
}

TEST(FormatScript, LabelRule) {
    const struct {
        const char* label;
        bool allowed;
    } rows[] = {
        {"", true},          {"DATA", true},           {"a-b_C9", true},      {"ABCDEFGHIJK", true},
        {"ABCDEFGHIJKL", false}, {"two words", false}, {"x\r\nclean", false}, {"a=b", false},
        {"disk\"1", false},  {"ü", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(FormatLabelAllowed(QString::fromUtf8(r.label)), r.allowed) << r.label;
        EXPECT_EQ(FormatScriptText(1, 2, QString::fromUtf8(r.label), 'c').isEmpty(), !r.allowed) << r.label;
    }
}

class FormatLetterTest : public ::testing::Test {
protected:
    testutil::PortRig rig;
};

TEST_F(FormatLetterTest, LettersFollowTheMaskAndTheFileSystemTheButtons) {
    rig.runTemplate.masks = std::make_shared<RunMasks>();
    rig.runTemplate.masks->DriveLetterMask = 0x3C;  // C: to F: (one run: its workers share the mask)
    InitZelDiskThread& t = rig.Worker();
    AllocDriveLetter(t);
    EXPECT_EQ(t.DriveLetter, 'g');
    EXPECT_EQ(t.FileSystemChoice, 2u);  // neither radio button: exFAT
    rig.runTemplate.format.ntfsChecked = true;
    InitZelDiskThread& u = rig.Worker();
    AllocDriveLetter(u);
    EXPECT_EQ(u.DriveLetter, 'h');
    EXPECT_EQ(u.FileSystemChoice, 1u);
    rig.runTemplate.format.fat32Checked = true;
    rig.runTemplate.masks->DriveLetterMask = 0x03FFFFFC;  // every letter taken
    InitZelDiskThread& v = rig.Worker();
    AllocDriveLetter(v);
    EXPECT_EQ(v.DriveLetter, 0);
    EXPECT_EQ(v.FileSystemChoice, 2u);
}

// Two bridge tester ports on one hub; the port's drive is disk 3.
class FormatStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.runTemplate.masks = std::make_shared<RunMasks>();
        rig.runTemplate.masks->DriveLetterMask = 0x0C;  // C: and D:
        sim::ClearPartitionRuns();
        sim::StationBuilder build(rig.sim.station);
        auto hub = build.Hub(build.UsbController(0, 4), 1, 0x2109, 0x2817, 4);
        sim::UsbDiskSpec a;
        a.diskNumber = 3;
        a.driveSerial = "DRIVEA0001";
        a.blockCount = 1 << 20;
        sim::UsbDiskSpec b = a;
        b.diskNumber = 4;
        b.driveSerial = "DRIVEB0002";
        portA = build.BridgeTester(hub, 1, a, {});
        portB = build.BridgeTester(hub, 2, b, {});
        testutil::SimStation::ListPhysicalDrive(device, 3, devflag::kUsbBridgeTester, 255);
        device.SetLbaCount(a.blockCount);
        device.SetStorageDeviceNumber(3);
        ASSERT_TRUE(controller.Attach(&device));
        rig.entry.Device = &controller;
        rig.entry.DriveNumber = 3;
        rig.snapshot.systemIni.FormatPowerOnDelay = 8000;
        rig.runTemplate.format.label = QStringLiteral("QVDRIVE");

        // Data on the other drive that no format may touch.
        std::vector<uint8_t> sector(512, 0xB7);
        portB.disk.drive->Controller().Namespace(1)->Write(0, 1, sector.data());
    }
    void TearDown() override {
        sim::ClearPartitionRuns();
    }
    // After the power cycle the drives swap disk numbers.
    void SwapDiskNumbersAtPowerOn() {
        sim::NvmeDrive* a = portA.disk.drive;
        sim::NvmeDrive* b = portB.disk.drive;
        portA.firmware->SetPowerHook([a, b](bool on) {
            if (!on) return;
            std::swap(a->Config().diskNumber, b->Config().diskNumber);
        });
    }
    bool OtherDriveUntouched() {
        std::vector<uint8_t> sector(512, 0);
        portB.disk.drive->Controller().Namespace(1)->Read(0, 1, sector.data());
        return sector[0] == 0xB7 && !sim::VolumeOf(portB.disk.drive).has_value();
    }

    testutil::PortRig rig;
    sim::BridgeTesterPort portA, portB;
    StorageDevice device;
    QV5520RN controller;
};

TEST_F(FormatStepTest, TheDriveRenumberedByThePowerCycleIsFormattedNeverTheOther) {
    SwapDiskNumbersAtPowerOn();
    InitZelDiskThread& t = rig.Worker();
    AllocDriveLetter(t);
    EXPECT_EQ(t.DriveLetter, 'e');
    ASSERT_EQ(portA.disk.drive->Config().diskNumber, 4);
    // The power cycle went through the port's tester.
    const auto gpio = portA.firmware->GpioLog();
    ASSERT_GE(gpio.size(), 2u);

    EXPECT_TRUE(FormatTargetDisk(t, rig.entry.DriveNumber, t.FileSystemChoice, 0, t.DriveLetter));
    const auto runs = sim::PartitionRuns();
    ASSERT_EQ(runs.size(), 1u);
    // The script names the disk by the location path of its USB port, not by its number.
    const std::string path = sim::DiskLocationPath(portA.disk.drive->Config(), portA.disk.diskNode->Info());
    EXPECT_EQ(path.rfind("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(PORT_", 0), 0u) << path;
    EXPECT_EQ(runs[0].script, "Select disk=" + path + "\r\nClean\r\nconvert mbr\r\ncreate partition primary\r\n"
                              "format quick fs=exfat label=QVDRIVE\r\nassign letter=e\r\n");
    EXPECT_TRUE(runs[0].ok) << runs[0].error;
    EXPECT_EQ(runs[0].disk, 4);
    const auto volume = sim::VolumeOf(portA.disk.drive);
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->fileSystem, "exfat");
    EXPECT_EQ(volume->label, "QVDRIVE");
    EXPECT_EQ(volume->letter, 'e');
    EXPECT_TRUE(OtherDriveUntouched());
}

TEST_F(FormatStepTest, ADriveThatAnswersWithAnotherSerialNumberIsNotFormatted) {
    sim::NvmeDrive* a = portA.disk.drive;
    portA.firmware->SetPowerHook([a](bool on) {
        if (on) a->Controller().SetIdentity("FOREIGN001", a->Controller().Model(), a->Controller().Firmware());
    });
    InitZelDiskThread& t = rig.Worker();
    AllocDriveLetter(t);
    EXPECT_FALSE(FormatTargetDisk(t, rig.entry.DriveNumber, t.FileSystemChoice, 0, t.DriveLetter));
    EXPECT_TRUE(sim::PartitionRuns().empty());
    EXPECT_FALSE(sim::VolumeOf(a).has_value());
    EXPECT_TRUE(OtherDriveUntouched());
}

TEST_F(FormatStepTest, WithoutTheNoteOfThePowerCycleOrWithABadLabelNothingIsFormatted) {
    InitZelDiskThread& t = rig.Worker();
    EXPECT_FALSE(FormatTargetDisk(t, 3, 2, 0, 'e'));  // AllocDriveLetter did not run
    rig.runTemplate.format.label = QStringLiteral("a\r\nselect disk 4");
    InitZelDiskThread& u = rig.Worker();
    AllocDriveLetter(u);
    EXPECT_FALSE(FormatTargetDisk(u, 3, u.FileSystemChoice, 0, u.DriveLetter));
    EXPECT_TRUE(sim::PartitionRuns().empty());
    EXPECT_TRUE(OtherDriveUntouched());
}

}  // namespace
