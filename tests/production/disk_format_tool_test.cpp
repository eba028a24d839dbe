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
#include "production/run_state.h"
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
    const uint32_t saved = DriveLetterMask;
    DriveLetterMask = 0x3C;
    EXPECT_EQ(TakeFreeDriveLetter(), 'g');
    EXPECT_EQ(TakeFreeDriveLetter(), 'h');
    EXPECT_EQ(DriveLetterMask, 0xFCu);
    DriveLetterMask = 0x3FFFFFC;
    EXPECT_EQ(TakeFreeDriveLetter(), 0);
    EXPECT_EQ(DriveLetterMask, 0x3FFFFFCu);
    DriveLetterMask = saved;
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
    ASSERT_TRUE(NoteDiskIdentity(entry, &noted));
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
    EXPECT_EQ(runs[0].script, "Select disk 1\r\nClean\r\nconvert mbr\r\ncreate partition primary\r\n"
                              "format quick fs=fat32\r\nassign letter=g\r\n");
    EXPECT_TRUE(OtherDriveUntouched());
}

TEST_F(DiskFormatToolTest, AnUnknownFileSystemWritesNothing) {
    DiskIdentity noted;
    ASSERT_TRUE(NoteDiskIdentity(entry, &noted));
    EXPECT_FALSE(FormatDiskByDiskpart(1, 3, 'g', 11, noted));
    EXPECT_FALSE(FormatDiskByDiskpart(1, -1, 'g', 11, noted));
    EXPECT_TRUE(sim::PartitionRuns().empty());
}

TEST_F(DiskFormatToolTest, ARenumberedDriveIsFoundAgainAndAStaleNumberRefused) {
    DiskIdentity noted;
    ASSERT_TRUE(NoteDiskIdentity(entry, &noted));
    std::swap(drives[0]->Config().diskNumber, drives[1]->Config().diskNumber);
    EXPECT_TRUE(FormatDiskByDiskpart(1, 1, 'h', 0, noted));
    ASSERT_EQ(sim::PartitionRuns().size(), 1u);
    EXPECT_EQ(sim::PartitionRuns()[0].disk, 2);
    EXPECT_TRUE(sim::VolumeOf(drives[0]).has_value());
    EXPECT_TRUE(OtherDriveUntouched());

    // A port map whose disk number names the other drive: that disk reports
    // another serial number than the port's controller, and nothing is run.
    sim::ClearPartitionRuns();
    PortMapEntry stale = entry;
    stale.DriveNumber = 1;  // now the other drive's number
    DiskIdentity wrong;
    ASSERT_TRUE(NoteDiskIdentity(stale, &wrong));
    QString why;
    EXPECT_FALSE(FormatDiskByDiskpart(1, 2, 'h', 0, wrong, &why));
    EXPECT_TRUE(why.contains(QLatin1String("another serial number"))) << why.toStdString();
    EXPECT_TRUE(sim::PartitionRuns().empty());
    EXPECT_TRUE(OtherDriveUntouched());
}

}  // namespace
