// Serial numbers of whole runs on the sample station's four drives (the
// window's Start, the real flows): what each drive reports in Identify
// Controller, the begin SERIALBEGIN of Config/Default.ini, the report lines
// and the automatic run's exit code, at the end of a range and with the
// configuration's folder full before and during a run (a small tmpfs mounted
// over "Config"). No number is given twice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <cstring>
#include <set>
#include <string>
#include <sys/mount.h>

#include "mainwindow/main_form.h"
#include "mainwindow/run_panel.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "production/run_controller.h"
#include "sim/station.h"
#include "window_test_fixture.h"

namespace {

class SerialReservationTest : public testutil::SampleWindowTest {
protected:
    void SetUp() override {
        SampleWindowTest::SetUp();
        sim::BuildDefaultStation(station_);
    }
    void TearDown() override {
        SampleWindowTest::TearDown();
        if (mounted_) ::umount2(config_.toLocal8Bit().constData(), MNT_DETACH);
    }

    // Config on a 64 KiB tmpfs holding only Default.ini; false when this
    // process may not mount one.
    bool ConfigOnSmallDisk() {
        config_ = QDir(folder_.File(QStringLiteral("Config"))).absolutePath();
        const QByteArray ini = folder_.Read(QStringLiteral("Config/Default.ini"));
        mounted_ = ::mount("tmpfs", config_.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") == 0;
        if (mounted_) folder_.Bytes(QStringLiteral("Config/Default.ini"), ini);
        return mounted_;
    }
    void FillConfigDisk() {
        QFile filler(config_ + QStringLiteral("/filler.bin"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) {
        }
    }
    void FreeConfigDisk() { QFile::remove(config_ + QStringLiteral("/filler.bin")); }

    void SetBegin(const QByteArray& begin) {
        QByteArray ini = folder_.Read(QStringLiteral("Config/Default.ini"));
        const int at = ini.indexOf("SERIALBEGIN=");
        ASSERT_GE(at, 0);
        ini.replace(at, ini.indexOf('\r', at) - at, "SERIALBEGIN=" + begin);
        folder_.Bytes(QStringLiteral("Config/Default.ini"), ini);
    }
    QByteArray SavedBegin() const {
        const QByteArray ini = folder_.Read(QStringLiteral("Config/Default.ini"));
        const int at = ini.indexOf("SERIALBEGIN=");
        return at < 0 ? QByteArray() : ini.mid(at + 12, ini.indexOf('\r', at) - at - 12);
    }

    RunController& Run() { return form_->Run->Controller(); }
    bool WaitForRuns(int runs) {
        QElapsedTimer guard;  // a bound for a run that never ends, not a measure
        guard.start();
        while ((Run().FinishedRuns() < runs || Run().Running()) && guard.elapsed() < 240000) {
            QApplication::processEvents();
            plat::clock().Sleep(20);
        }
        return Run().FinishedRuns() >= runs && !Run().Running();
    }
    // The serial numbers of the run's range that the drives hold.
    static std::vector<std::string> Given(const std::vector<std::string>& serials) {
        std::vector<std::string> out;
        for (const std::string& s : serials)
            if (s.rfind("ZEL", 0) == 0) out.push_back(s);
        return out;
    }
    bool Said(const QString& part) const {
        for (const auto& m : sink_.Messages())
            if (m.text.contains(part)) return true;
        return false;
    }
    QString PageBegin() const { return form_->Ctl<QLineEdit>("EDT_SNStart")->text(); }

    QString config_;
    bool mounted_ = false;
};

// Begin ...98 of a range whose 17 counter digits end at ...99: the first port gets
// ...98; ...99 has no successor the configuration could keep, so it is not
// given, and the other ports are refused with code EC and a report line each
// instead of wrapping to ...00. The next run refuses every port.
TEST_F(SerialReservationTest, AtTheEndOfTheRangeThePortsWithoutANumberAreRefused) {
    SetBegin("ZEL99999999999999998");
    Start();
    const std::vector<std::string> before = DriveSerials();
    ASSERT_EQ(before.size(), 4u);
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForRuns(1));
    const std::vector<std::string> first = DriveSerials();
    EXPECT_EQ(Given(first), std::vector<std::string>{"ZEL99999999999999998"});
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(first[i], before[i]) << i;
    EXPECT_EQ(Run().LastRunPassed(), 1);
    EXPECT_EQ(Run().LastRunFailed(), 3);
    EXPECT_EQ(form_->Run->AutomaticRunExitCode(), 2);
    QList<QByteArray> lines = ReportLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith("Pass")) << lines[0].toStdString();
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(lines[i].contains("\tEC00(0000)")) << lines[i].toStdString();
    EXPECT_EQ(SavedBegin(), QByteArray("ZEL99999999999999999"));
    EXPECT_EQ(PageBegin(), QStringLiteral("ZEL99999999999999999"));

    Click("BTN_Restart");
    ASSERT_TRUE(WaitForRuns(2));
    EXPECT_EQ(DriveSerials(), first);
    EXPECT_EQ(Run().LastRunFailed(), 4);
    lines = ReportLines();
    ASSERT_EQ(lines.size(), 8);
    for (int i = 4; i < 8; ++i) EXPECT_TRUE(lines[i].contains("\tEC00(0000)")) << lines[i].toStdString();
    EXPECT_EQ(SavedBegin(), QByteArray("ZEL99999999999999999"));
}

// The configuration cannot be written at the start: the run does not start,
// says why, and no drive is given a number.
TEST_F(SerialReservationTest, ARunWhoseNumbersCannotBeSavedDoesNotStart) {
    if (!ConfigOnSmallDisk()) GTEST_SKIP() << "this process may not mount a tmpfs";
    FillConfigDisk();
    const QByteArray saved = folder_.Read(QStringLiteral("Config/Default.ini"));
    Start();
    const std::vector<std::string> before = DriveSerials();
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForRuns(0));
    EXPECT_EQ(Run().FinishedRuns(), 0);
    EXPECT_EQ(DriveSerials(), before);
    EXPECT_TRUE(ReportLines().isEmpty());
    EXPECT_EQ(folder_.Read(QStringLiteral("Config/Default.ini")), saved);
    EXPECT_TRUE(Said(QStringLiteral("The serial numbers of this run cannot be reserved: Unable to write to ")));
    EXPECT_EQ(form_->Run->AutomaticRunExitCode(), 2);
    EXPECT_EQ(PageBegin(), QStringLiteral("ZEL00000000000000001"));
}

// The disk fills while the run goes: the finish cannot save the configuration
// and says so (an automatic run ends with 2), but the numbers were reserved
// at the start, so the next run gives the next ones.
TEST_F(SerialReservationTest, AFullDiskDuringTheRunGivesNoNumberTwice) {
    if (!ConfigOnSmallDisk()) GTEST_SKIP() << "this process may not mount a tmpfs";
    Start();
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(Run().Running());
    FillConfigDisk();
    ASSERT_TRUE(WaitForRuns(1));
    EXPECT_EQ(Run().LastRunPassed(), 4);
    const std::vector<std::string> first = Given(DriveSerials());
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(SavedBegin(), QByteArray("ZEL00000000000000005"));
    EXPECT_TRUE(Said(QStringLiteral("Unable to write to ")));
    EXPECT_TRUE(Run().LastFinishSaveFailed());
    EXPECT_EQ(form_->Run->AutomaticRunExitCode(), 2);

    FreeConfigDisk();
    Click("BTN_Restart");
    ASSERT_TRUE(WaitForRuns(2));
    EXPECT_EQ(Run().LastRunPassed(), 4);
    EXPECT_EQ(form_->Run->AutomaticRunExitCode(), 0);
    std::set<std::string> all(first.begin(), first.end());
    for (const std::string& s : Given(DriveSerials())) EXPECT_TRUE(all.insert(s).second) << s << " given twice";
    EXPECT_EQ(all.size(), 8u);
    EXPECT_EQ(SavedBegin(), QByteArray("ZEL00000000000000009"));
}

}  // namespace
