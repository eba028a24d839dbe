// The window's disk format: the free letters, and the format of a port's drive
// that is found again by its place and serial number, so that a stale disk
// number never makes the partitioning tool's stand-in touch another drive.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/sim_station.h"
#include "hardware/nvme_controllers.h"
#include "production/disk_format_tool.h"
#include "production/port_map_entry.h"
#include "sim/device_tree.h"
#include "sim/disk_partitioner.h"

namespace {

TEST(DriveLetters, FirstFreeFromC) {
    const struct {
        uint32_t mask;
        char letter;
    } rows[] = {{0, 'c'}, {0x3, 'c'}, {0x3C, 'g'}, {0x3FFFFFC, 0}, {0x3FFFFFF, 0}, {0x2FFFFFC, 'y'}};
    for (const auto& r : rows) EXPECT_EQ(FreeLetterIn(r.mask), r.letter) << std::hex << r.mask;
}

TEST(DriveLetters, SystemLettersAndTheRunsReservation) {
    testutil::SimStation sim;
    sim.station.AddDrive(testutil::InboxDriveConfig(0, 0, "cd"));
    sim.station.AddDrive(testutil::InboxDriveConfig(1, 1, "ef"));
    EXPECT_EQ(FirstFreeDriveLetter(), 'g');
    EXPECT_EQ(FirstFreeDriveLetter(), 'g');  // nothing reserved
    std::atomic<uint32_t> letters{0x3C};
    EXPECT_EQ(TakeFreeDriveLetter(letters), 'g');
    EXPECT_EQ(TakeFreeDriveLetter(letters), 'h');
    EXPECT_EQ(letters.load(), 0xFCu);
    letters = 0x3FFFFFC;
    EXPECT_EQ(TakeFreeDriveLetter(letters), 0);
    EXPECT_EQ(letters.load(), 0x3FFFFFCu);
}

// Two PCIe drives (disks 1 and 2, each on a bus of its own); port 0 holds the first.
class DiskFormatToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("MP_BINARY_DIR").isEmpty()) GTEST_SKIP() << "MP_BINARY_DIR not set";
        sim::ClearPartitionRuns();
        for (int i = 0; i < 2; ++i) {
            sim::DriveConfig c = testutil::MiniportDriveConfig(i + 1, i + 2);
            c.serial = i == 0 ? "PORTDRIVE0" : "OTHERDRIVE";
            c.locationWord = uint32_t(i + 3) << 16 | 8;
            drives[i] = &sim.station.AddDrive(c);
        }
        testutil::SimStation::ListPhysicalDrive(device, 1, devflag::kNvmeMiniport, 2);
        device.SetStorageDeviceNumber(1);
        ASSERT_TRUE(controller.Attach(&device));
        entry.Device = &controller;
        entry.DriveNumber = 1;
        std::vector<uint8_t> sector(512, 0xB7);
        drives[1]->Controller().Namespace(1)->Write(0, 1, sector.data());
    }
    void TearDown() override { sim::ClearPartitionRuns(); }
    bool OtherDriveUntouched() {
        std::vector<uint8_t> sector(512, 0);
        drives[1]->Controller().Namespace(1)->Read(0, 1, sector.data());
        return sector[0] == 0xB7 && !sim::VolumeOf(drives[1]).has_value();
    }

    testutil::SimStation sim;
    sim::NvmeDrive* drives[2] = {};
    StorageDevice device;
    QV5520RN controller;
    PortMapEntry entry;
};

TEST_F(DiskFormatToolTest, ThePortsDriveIsFormattedWithTheChosenSystemAndLetter) {
    DiskIdentity noted;
    ASSERT_TRUE(NoteDriveBySerial({"PORTDRIVE0"}, devflag::kNvmeMiniport, &noted));
    const struct {
        int choice;
        const char* fs;
    } rows[] = {{0, "fat32"}, {1, "ntfs"}, {2, "exfat"}};
    for (const auto& r : rows) {
        QString why;
        EXPECT_TRUE(FormatDiskByDiskpart(1, r.choice, 'g', 0, noted, &why)) << r.fs << " " << why.toStdString();
        const auto volume = sim::VolumeOf(drives[0]);
        ASSERT_TRUE(volume.has_value());
        EXPECT_EQ(volume->fileSystem, r.fs);
        EXPECT_EQ(volume->letter, 'g');
        EXPECT_TRUE(volume->label.empty());
    }
    const auto runs = sim::PartitionRuns();
    ASSERT_EQ(runs.size(), 3u);
    // Named by its place (bus 3, device 1), not by a number that can move.
    EXPECT_EQ(runs[0].script, "Select disk=PCIROOT(0)#PCI(0300)#PCI(0100)#NVME(P00T00L00)\r\nClean\r\nconvert mbr\r\n"
                              "create partition primary\r\nformat quick fs=fat32\r\nassign letter=g\r\n");
    EXPECT_TRUE(OtherDriveUntouched());
}

TEST_F(DiskFormatToolTest, AnUnknownFileSystemWritesNothing) {
    DiskIdentity noted;
    ASSERT_TRUE(NoteDriveBySerial({"PORTDRIVE0"}, devflag::kNvmeMiniport, &noted));
    EXPECT_FALSE(FormatDiskByDiskpart(1, 3, 'g', 11, noted));
    EXPECT_FALSE(FormatDiskByDiskpart(1, -1, 'g', 11, noted));
    EXPECT_TRUE(sim::PartitionRuns().empty());
}

TEST_F(DiskFormatToolTest, ARenumberedDriveIsFoundAgainByItsPlaceAndSerial) {
    DiskIdentity noted;
    ASSERT_TRUE(NoteDriveBySerial({"PORTDRIVE0"}, devflag::kNvmeMiniport, &noted));
    sim.station.SetDiskNumbers({{drives[0], 2}, {drives[1], 1}});
    EXPECT_TRUE(FormatDiskByDiskpart(1, 1, 'h', 0, noted));
    ASSERT_EQ(sim::PartitionRuns().size(), 1u);
    EXPECT_EQ(sim::PartitionRuns()[0].disk, 2);
    EXPECT_TRUE(sim::VolumeOf(drives[0]).has_value());
    EXPECT_TRUE(OtherDriveUntouched());
}

// Nothing is formatted without proof: no identity, a serial number no disk or
// two disks report, another drive at the noted place.
TEST_F(DiskFormatToolTest, AnUnprovenIdentityFormatsNothing) {
    QString why;
    EXPECT_FALSE(FormatDiskByDiskpart(1, 1, 'h', 0, DiskIdentity{}, &why));
    DiskIdentity noted;
    EXPECT_FALSE(NoteDriveBySerial({"NOSUCHDRIVE"}, devflag::kNvmeMiniport, &noted, &why));
    EXPECT_FALSE(noted.valid);
    EXPECT_FALSE(NoteDriveBySerial({"PORTDRIVE0", "OTHERDRIVE"}, devflag::kNvmeMiniport, &noted, &why));
    EXPECT_TRUE(why.contains(QLatin1String("more than one"))) << why.toStdString();
    EXPECT_FALSE(NoteDriveBySerial({""}, devflag::kNvmeMiniport, &noted));

    // The drive at the noted place was swapped for another one.
    ASSERT_TRUE(NoteDriveBySerial({"PORTDRIVE0"}, devflag::kNvmeMiniport, &noted));
    drives[0]->Controller().SetIdentity("SWAPPEDIN01", "QV5520 NVMe SSD", "R0520A01");
    EXPECT_FALSE(FormatDiskByDiskpart(1, 2, 'h', 0, noted, &why));
    EXPECT_TRUE(why.contains(QLatin1String("another serial number"))) << why.toStdString();
    EXPECT_TRUE(sim::PartitionRuns().empty());
    EXPECT_TRUE(OtherDriveUntouched());
}

// The system disk (the disk of C:) is never a port's drive, whatever it reports
// and whatever its number.
TEST_F(DiskFormatToolTest, TheSystemDiskIsRefused) {
    sim::DriveConfig c = testutil::MiniportDriveConfig(0, 9);
    c.letters = "c";
    c.serial = "PORTDRIVE0";  // even with the port's serial number
    c.locationWord = uint32_t(9) << 16;
    sim::NvmeDrive& system = sim.station.AddDrive(c);
    DiskIdentity noted;
    ASSERT_TRUE(NoteDriveBySerial({"PORTDRIVE0"}, devflag::kNvmeMiniport, &noted));
    EXPECT_EQ(noted.parentLocation, sim::PciLocationText(drives[0]->Config().locationWord));

    DiskIdentity systemPlace = noted;
    const sim::DiskNodeInfo info = sim::DefaultDiskNodeInfo(c);
    systemPlace.parentLocation = info.parentLocation;
    systemPlace.parentInstance = info.parentInstanceId;
    systemPlace.locationPath = sim::DiskLocationPath(c, info);
    QString why;
    EXPECT_LT(FindDiskByIdentity(systemPlace, &why), 0);
    EXPECT_TRUE(why.contains(QLatin1String("system disk"))) << why.toStdString();
    EXPECT_FALSE(FormatDiskByDiskpart(0, 1, 'h', 0, systemPlace));
    EXPECT_TRUE(sim::PartitionRuns().empty());
    EXPECT_FALSE(sim::VolumeOf(&system).has_value());
}

}  // namespace
