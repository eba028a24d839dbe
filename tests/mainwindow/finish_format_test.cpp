// The run's finish with "Format" and "NTFS" ticked on a station whose disks
// change their numbers during the run: the operator presses Start on the
// sample station's window, the tester drives on the inbox driver are produced
// and the finish formats them. Only the ports' own drives get a volume: never
// the system disk, never a data disk that took a tester drive's number.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QRadioButton>
#include <QTimer>
#include <memory>

#include "common/sim_station.h"
#include "common/station_folder.h"
#include "config/config_list.h"
#include "mainwindow/main_form.h"
#include "mainwindow/run_panel.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/messages.h"
#include "production/port_map.h"
#include "sim/disk_partitioner.h"
#include "sim/station.h"
#include "window_test_fixture.h"

namespace {

class FinishFormatTest : public testutil::SampleWindowTest {
protected:
    void SetUp() override {
        SampleWindowTest::SetUp();
        if (HasFatalFailure()) return;
        sim::ClearPartitionRuns();
        // The system disk 0 (C:, an NVMe disk that answers like any other) and
        // two tester drives on the inbox driver, disks 1 and 2.
        sim::DriveConfig system = testutil::InboxDriveConfig(0, 1, "c");
        system.serial = "SYSTEMDISK0000000001";
        system.model = "Station System Disk";
        system.locationWord = uint32_t(1) << 16;
        systemDisk_ = &station_.AddDrive(system);
        for (int i = 0; i < 2; ++i) {
            sim::DriveConfig c = testutil::InboxDriveConfig(i + 1, i + 2);
            c.serial = "TESTERDRIVE" + std::to_string(i);
            c.locationWord = uint32_t(i + 3) << 16;
            tester_[i] = &station_.AddDrive(c);
        }
        plat::IniFile ini(folder_.File("System.ini"));
        ASSERT_TRUE(ini.WriteInteger("FUNCTION", "UseInboxDriver", 1));
        ASSERT_TRUE(ini.WriteInteger("OPTION", "ShowUseInboxDriver", 1));
        ASSERT_TRUE(ini.WriteInteger("OPTION", "FormatEnable", 1));
    }
    void TearDown() override {
        SampleWindowTest::TearDown();
        sim::ClearPartitionRuns();
    }

    // "Format" with NTFS, as the operator ticks them.
    void TickFormatNtfs() {
        auto* format = form_->Ctl<QAbstractButton>("CB_Format");
        ASSERT_NE(format, nullptr);
        ASSERT_FALSE(format->isHidden());
        if (!format->isChecked()) format->click();
        auto* ntfs = form_->Ctl<QRadioButton>("RB_NTFS");
        ASSERT_NE(ntfs, nullptr);
        ntfs->click();
        ASSERT_TRUE(format->isChecked());
        ASSERT_TRUE(ntfs->isChecked());
    }
    // Every script the partitioning tool ran selected one of these drives' disks.
    void ExpectOnlyScriptsOn(std::initializer_list<const sim::NvmeDrive*> drives) {
        for (const auto& run : sim::PartitionRuns()) {
            bool own = false;
            for (const sim::NvmeDrive* d : drives) own = own || (run.ok && sim::VolumeOf(d).has_value());
            EXPECT_TRUE(own) << run.script;
        }
    }

    sim::NvmeDrive* systemDisk_ = nullptr;
    sim::NvmeDrive* tester_[2] = {};
};

// During the run the system disk becomes disk 1 and tester drive A disk 0
// (A dropped off at its reset and came back first).
TEST_F(FinishFormatTest, RenumberedSystemDiskIsNeverFormattedAndEachPortGetsItsOwnDrive) {
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0x3u);
    TickFormatNtfs();
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(form_->Run->Controller().Running());
    station_.SetDiskNumbers({{tester_[0], 0}, {systemDisk_, 1}});
    ASSERT_TRUE(WaitForTheFinish());

    EXPECT_FALSE(sim::VolumeOf(systemDisk_).has_value()) << "the system disk was formatted";
    for (int i = 0; i < 2; ++i) {
        const auto volume = sim::VolumeOf(tester_[i]);
        ASSERT_TRUE(volume.has_value()) << "tester drive " << i << ": " << Label(QStringLiteral("LB_DeviceStatus%1").arg(i + 1)).toStdString();
        EXPECT_EQ(volume->fileSystem, "ntfs");
    }
    ExpectOnlyScriptsOn({tester_[0], tester_[1]});
}

// Tester drive B drops off during the run and a data NVMe disk (of the same
// controller family, not in the tester) appears as disk 2, B's number.
TEST_F(FinishFormatTest, ADataDiskThatTookADroppedDrivesNumberIsNeverFormatted) {
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0x3u);
    TickFormatNtfs();
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(form_->Run->Controller().Running());
    tester_[1]->SetPresent(false);
    station_.SetDiskNumbers({{tester_[1], -1}});
    sim::DriveConfig data = testutil::InboxDriveConfig(2, 9);
    data.serial = "DATADISK000000000001";
    data.model = "Data NVMe Disk";
    data.locationWord = uint32_t(12) << 16;
    sim::NvmeDrive& dataDisk = station_.AddDrive(data);
    ASSERT_TRUE(WaitForTheFinish());

    EXPECT_FALSE(sim::VolumeOf(&dataDisk).has_value()) << "the data disk was formatted";
    EXPECT_FALSE(sim::VolumeOf(systemDisk_).has_value());
    EXPECT_FALSE(sim::VolumeOf(tester_[1]).has_value());
    const auto volume = sim::VolumeOf(tester_[0]);
    ASSERT_TRUE(volume.has_value()) << Label(QStringLiteral("LB_DeviceStatus1")).toStdString();
    EXPECT_EQ(volume->fileSystem, "ntfs");
    EXPECT_TRUE(Label(QStringLiteral("LB_DeviceStatus2")).contains(QStringLiteral("Not formatted")))
        << Label(QStringLiteral("LB_DeviceStatus2")).toStdString();
    const QByteArray grabs = qgetenv("MP_GRAB_DIR");  // to look at the panels
    if (!grabs.isEmpty()) form_->grab().save(QString::fromLocal8Bit(grabs) + QStringLiteral("/finish_format.png"));
    ExpectOnlyScriptsOn({tester_[0]});
}

}  // namespace
