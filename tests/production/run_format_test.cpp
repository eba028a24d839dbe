// The run's finish with "Format" ticked: each port's drive is found again after
// the testers' power cycle and formatted by the partitioning tool's stand-in
// with a letter of its own; a failed port keeps its failure text.
#include "production/run_fixture.h"

#include <memory>

#include "common/sim_station.h"
#include "hardware/nvme_controllers.h"
#include "sim/disk_partitioner.h"

namespace {

using namespace runtest;

// Port 1 fails its flow.
bool SecondPortFails(InitZelDiskThread& t) {
    if (t.Port() != 1) return PassingFlow(t);
    t.Context->StepCode = 0x30;
    t.Context->ErrorCode = 0x06;
    t.Context->Report.Result = reportstatus::kFail;
    t.ReportPortResult();
    return false;
}

class RunFormatTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        if (qgetenv("MP_BINARY_DIR").isEmpty()) GTEST_SKIP() << "MP_BINARY_DIR not set";
        sim::ClearPartitionRuns();
        for (int i = 0; i < 2; ++i) {
            sim::DriveConfig c = testutil::MiniportDriveConfig(i + 1, i + 2);
            c.serial = "FINISH" + std::to_string(i);
            c.locationWord = uint32_t(i + 3) << 16 | 8;
            drives[i] = &station.AddDrive(c);
            testutil::SimStation::ListPhysicalDrive(devices[i], i + 1, devflag::kNvmeMiniport, i + 2);
            devices[i].SetStorageDeviceNumber(i + 1);
            ASSERT_TRUE(controllers[i].Attach(&devices[i]));
            ports.entries[i].Device = &controllers[i];
            ports.entries[i].DriveNumber = uint32_t(i + 1);
        }
        ports.ready = ports.selected = 0x3;
    }
    void TearDown() override {
        sim::ClearPartitionRuns();
        RunTest::TearDown();
    }
    sim::Station station;
    sim::ScopedStation stationScope{&station};
    sim::NvmeDrive* drives[2] = {};
    StorageDevice devices[2];
    QV5520RN controllers[2];
};

TEST_F(RunFormatTest, EveryDriveGetsItsVolumeAndAFailedPortKeepsItsText) {
    flows = FlowsAll(SecondPortFails);
    window.format.checked = true;
    window.fileSystem = FormatFileSystem::Ntfs;
    controller.BTN_MultiDeviceStart2Click();
    PollUntilFinished();
    const char letters[2] = {'c', 'd'};
    for (int i = 0; i < 2; ++i) {
        const auto volume = sim::VolumeOf(drives[i]);
        ASSERT_TRUE(volume.has_value()) << i;
        EXPECT_EQ(volume->fileSystem, "ntfs");
        EXPECT_EQ(volume->letter, letters[i]);
    }
    EXPECT_TRUE(window.ports[0].status.startsWith(QLatin1String("Pass!")));
    PortResultCodes codes;
    codes.StepCode = 0x30;
    codes.ErrorCode = 0x06;
    EXPECT_EQ(window.ports[1].status, FailureText(codes));
    EXPECT_EQ(window.ports[1].statusColour, colour::kRed);
}

// Between the finish's last look at the disks and the tool's run the disks
// are renumbered (the two drives swap numbers), or the port's drive leaves:
// the format still reaches only the port's own drive, and a drive that was
// not formatted says so on its port.
TEST_F(RunFormatTest, ARenumberingJustBeforeTheToolRunsCannotMoveTheFormat) {
    window.format.checked = true;
    window.fileSystem = FormatFileSystem::Ntfs;
    sim::SetBeforeNextPartitionScript([this](sim::Station& s) { s.SetDiskNumbers({{drives[0], 2}, {drives[1], 1}}); });
    controller.BTN_MultiDeviceStart2Click();
    PollUntilFinished();
    const char letters[2] = {'c', 'd'};
    for (int i = 0; i < 2; ++i) {
        const auto volume = sim::VolumeOf(drives[i]);
        ASSERT_TRUE(volume.has_value()) << i;
        EXPECT_EQ(volume->letter, letters[i]) << i;
        EXPECT_TRUE(window.ports[i].status.startsWith(QLatin1String("Pass!"))) << i;
        EXPECT_FALSE(window.ports[i].status.contains(QLatin1String("Not formatted"))) << i;
    }

    sim::ClearPartitionRuns();
    sim::SetBeforeNextPartitionScript([this](sim::Station&) { drives[0]->SetPresent(false); });
    controller.BTN_RestartClick();
    PollUntilFinished();
    EXPECT_FALSE(sim::VolumeOf(drives[0]).has_value());
    EXPECT_TRUE(window.ports[0].status.contains(QLatin1String("Not formatted: diskpart.exe failed")))
        << window.ports[0].status.toStdString();
    ASSERT_TRUE(sim::VolumeOf(drives[1]).has_value());
    drives[0]->SetPresent(true);
}

}  // namespace
