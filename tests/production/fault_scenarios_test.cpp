// Faults injected into whole production runs: a 12-drive PCIe tester made from
// the sample station's files, the real flows, the stand-in libraries and the
// run controller (as the benchmark sets them up), in virtual time. Each
// scenario reads the drives back: a passing port's drive runs its new ISP
// firmware with the configuration's model name, its own consecutive serial
// number and revision; a failed port's drive is the one the fault hit.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "bench/common/headless_run.h"
#include "common/temp_dir.h"
#include "config/config_list.h"
#include "config/flash_database.h"
#include "config/pretest_settings.h"
#include "config/station_files.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/file_helpers.h"
#include "hardware/pretest_library.h"
#include "hardware/program_folder.h"
#include "hardware/tester_boards.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/messages.h"
#include "production/firmware_images.h"
#include "production/gui_synchronizer.h"
#include "production/linux_tool_export.h"
#include "production/port_card_parameters.h"
#include "production/port_context.h"
#include "production/port_map.h"
#include "production/port_worker.h"
#include "production/report_file.h"
#include "production/result_codes.h"
#include "production/run_controller.h"
#include "production/tester_power.h"
#include "sim/library_standins.h"
#include "sim/station.h"
#include "sim/station_file.h"
#include "tools/sample_station.h"

namespace {

template <size_t N>
QString Field(const char (&text)[N]) {
    return QString::fromLatin1(text, int(strnlen(text, N))).trimmed();
}

struct ReportRow {
    int port = -1;
    QString serial;
    QString result;
};

class FaultScenarios : public ::testing::Test {
protected:
    // The program folder sits a few folders down the scratch folder, so that a
    // path that climbs out of it still lands where the test can see it.
    static constexpr const char* kDepth = "a/b/c/d/e/f/";

    void SetUp() override {
        ASSERT_FALSE(qgetenv("MP_BINARY_DIR").isEmpty()) << "MP_BINARY_DIR is not set";
        root_ = scratch_.Path() + QLatin1String(kDepth) + QStringLiteral("prog/");
        ASSERT_TRUE(QDir().mkpath(root_));
        ResetPretestLibraryBinding();
        sim::LibraryStandins::Instance().Reset();
        QString error;
        ASSERT_TRUE(headless::WriteProgramFolder(root_, QString::fromLocal8Bit(qgetenv("MP_BINARY_DIR")), &error))
            << error.toStdString();
    }
    void TearDown() override {
        if (run_) run_->AbandonWorkers();
        headless_.reset();
        run_ = nullptr;
        FreePretestLibraries();
        TesterUninit();
        sim::LibraryStandins::Instance().Reset();
        ResetPretestLibraryBinding();
        plat::SetExecutablePathOverride(QString());
        ProgramFolderPath.clear();
        TestProcedure.clear();
        SystemIni.clear();
    }

    // The station: twelve drives in the slots of a PLX 8618 tester, each with
    // its own serial number (drive n: serials[n - 1] when given).
    void MakeStation(const std::vector<std::string>& serials = {}) {
        QByteArray t = "[Station]\nkind = pcie-tester\nswitch = 8618\nsystem-disk = yes\n";
        for (int i = 1; i <= kPortCount; ++i) {
            const std::string serial =
                size_t(i) <= serials.size() ? serials[size_t(i - 1)] : "QV5520FAULT" + std::to_string(1000 + i);
            t += QStringLiteral("\n[Drive %1]\nserial = %2\nmodel = QV5520 NVMe SSD\nfirmware = R0520A01\n"
                                "capacity = 256GB\nflash-id = 2C C3 08 32 E6 30 00 00\nmode = ISP\n")
                     .arg(i)
                     .arg(QString::fromStdString(serial))
                     .toLatin1();
        }
        QFile station(root_ + QStringLiteral("Station.txt"));
        ASSERT_TRUE(station.open(QIODevice::WriteOnly | QIODevice::Truncate));
        station.write(t);
        station.close();
        std::string why;
        ASSERT_TRUE(sim::BuildStationFromFile((root_ + QStringLiteral("Station.txt")).toStdString(), station_, &why))
            << why;
    }

    // The program's start-up and the run controller as the window wires it.
    void StartProgram(const char* failTimeOut) {
        QString why;
        ASSERT_TRUE(headless::StartProgram(ports_, failTimeOut, (1u << kPortCount) - 1, &configName_, &why))
            << why.toStdString();
        ASSERT_EQ(ports_.CountPortsWithDevice(), kPortCount);
        headless_ = std::make_unique<headless::HeadlessRun>(configName_, ports_);
        run_ = &headless_->run;
    }

    // Polls as the window's 100 ms timer does until the run has finished;
    // beforeEachPoll runs on the GUI thread between polls. The GUI thread
    // handles the workers' synchronise calls every 5 ms in between (virtual
    // time moves on while a worker waits for one).
    void RunToTheFinish(const std::function<void()>& beforeEachPoll = {}) {
        for (int i = 0; i < 20000 && run_->Polling(); ++i) {
            for (int step = 0; step < 20; ++step) {
                QCoreApplication::processEvents();
                plat::clock().Sleep(5);
            }
            if (beforeEachPoll) beforeEachPoll();
            run_->TM_WaitInitializeCardFinishTimer();
        }
        ASSERT_FALSE(run_->Polling()) << "the run did not finish";
    }

    // The station's drive a port reaches (the port map's disk number).
    std::shared_ptr<sim::NvmeDrive> DriveOfPort(int port) {
        for (const auto& d : station_.Drives())
            if (d->Config().diskNumber == int(ports_.PortMap[port].DriveNumber)) return d;
        return nullptr;
    }
    // The stand-in library's device index of a drive: present drives other
    // than plain disks, in station order (as the library scans them).
    int LibraryIndexOf(const std::shared_ptr<sim::NvmeDrive>& drive) {
        int index = 0;
        for (const auto& d : station_.Drives()) {
            if (!d->Present() || d->Config().stack == sim::DriveStack::Sata) continue;
            if (d == drive) return index;
            ++index;
        }
        return -1;
    }

    std::vector<ReportRow> ReportRows() const {
        std::vector<ReportRow> rows;
        const QString& path = run_->Report().ReportFilePath;
        QFile f(path.isEmpty() ? QString() : plat::NativePath(path));
        if (!f.open(QIODevice::ReadOnly)) return rows;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {  // the header first
            if (lines[i].trimmed().isEmpty()) continue;
            const QList<QByteArray> fields = lines[i].split('\t');
            ReportRow r;
            r.port = fields.value(1).trimmed().toInt();
            r.serial = QString::fromLatin1(fields.value(4).trimmed());
            r.result = QString::fromLatin1(fields.value(fields.size() - 1).trimmed());
            rows.push_back(r);
        }
        return rows;
    }

    // A passing port's drive: the ISP firmware runs, and Identify Controller
    // shows the configuration's model name and revision and the report line's
    // serial number.
    void ExpectProducedDrive(int port, const QString& reportSerial) {
        SCOPED_TRACE(port);
        const auto drive = DriveOfPort(port);
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->Firmware().Mode(), sim::RunMode::Isp);
        EXPECT_TRUE(drive->Firmware().IspPresent());
        EXPECT_EQ(QString::fromStdString(drive->Controller().Model()).trimmed(), Field(TestProcedure.ModelName));
        EXPECT_EQ(QString::fromStdString(drive->Controller().Serial()).trimmed(), reportSerial);
        EXPECT_EQ(QString::fromStdString(drive->Controller().Firmware()).trimmed(), Field(TestProcedure.FWRevision));
    }

    // Every port has exactly one line of the last run; passing ports' serial
    // numbers are distinct and their drives read back.
    std::map<int, ReportRow> LastRunRows(size_t previousLines) {
        const std::vector<ReportRow> rows = ReportRows();
        std::map<int, ReportRow> byPort;
        for (size_t i = previousLines; i < rows.size(); ++i) {
            EXPECT_EQ(byPort.count(rows[i].port), 0u) << "two lines for port " << rows[i].port;
            byPort[rows[i].port] = rows[i];
        }
        return byPort;
    }

    testutil::TempDir scratch_;
    QString root_;
    QString configName_;
    plat::VirtualClock clock_;
    plat::ScopedClock clockScope_{&clock_};
    sim::Station station_;
    sim::ScopedStation stationScope_{&station_};
    plat::MessageSink sink_;
    StationPorts ports_;  // the station's ports, mapped by the start-up
    std::unique_ptr<headless::HeadlessRun> headless_;
    RunController* run_ = nullptr;
};

// Three drives hang in the ISP download: the run ends by the fail time-out
// with exactly those ports failed with the time-out codes and a report line
// for every port; the next run takes all twelve.
TEST_F(FaultScenarios, ThreeDrivesHangingInTheDownloadFailOnlyTheirPortsAndTheNextRunTakesAll) {
    MakeStation();
    // A long fail time-out: virtual time also moves while the GUI thread waits
    // for a worker on a busy machine, and the good drives must finish first.
    StartProgram("600");
    const std::set<int> hung = {2, 6, 9};
    std::set<std::shared_ptr<sim::NvmeDrive>> hungDrives;
    for (int port : hung) {
        const auto drive = DriveOfPort(port);
        ASSERT_NE(drive, nullptr) << port;
        hungDrives.insert(drive);
        const int index = LibraryIndexOf(drive);
        ASSERT_GE(index, 0);
        sim::LibraryStandins::Instance().AddFault(sim::LibraryFault::Hang("_ZelPtestDownloadIsp").OnDevice(index));
    }

    run_->BTN_MultiDeviceStart2Click();
    ASSERT_TRUE(run_->Polling());
    RunToTheFinish();
    EXPECT_EQ(run_->CurrentRun().ForceStopFlag, 1);
    EXPECT_GE(run_->CurrentRun().RunElapsedSeconds, 600);
    EXPECT_EQ(run_->LastRunPassed(), 9);
    EXPECT_EQ(run_->LastRunFailed(), 3);

    std::map<int, ReportRow> rows = LastRunRows(0);
    ASSERT_EQ(rows.size(), size_t(kPortCount));
    std::set<QString> serials;
    for (int port = 0; port < kPortCount; ++port) {
        SCOPED_TRACE(port);
        const ReportRow& row = rows[port];
        if (hung.count(port)) {
            EXPECT_EQ(run_->ResultRecord(port).State, reportstatus::kFail);
            EXPECT_EQ(run_->ResultRecord(port).StepCode, stepcode::kTimeOut);
            EXPECT_TRUE(row.result.startsWith(QStringLiteral("%1").arg(stepcode::kTimeOut, 2, 16, QLatin1Char('0')).toUpper()))
                << row.result.toStdString();
            // The hung drive never got its firmware.
            EXPECT_NE(DriveOfPort(port)->Firmware().Mode(), sim::RunMode::Isp);
        } else {
            EXPECT_EQ(row.result, QStringLiteral("Pass"));
            EXPECT_EQ(run_->ResultRecord(port).State, reportstatus::kPass);
            EXPECT_TRUE(serials.insert(row.serial).second) << "serial used twice: " << row.serial.toStdString();
            ExpectProducedDrive(port, row.serial);
        }
    }

    // The faults are gone (the drives answer again): Restart takes all twelve.
    sim::LibraryStandins::Instance().ClearFaults();
    const size_t before = ReportRows().size();
    run_->BTN_RestartClick();
    ASSERT_TRUE(run_->Polling());
    RunToTheFinish();
    EXPECT_EQ(run_->LastRunPassed(), kPortCount);
    rows = LastRunRows(before);
    ASSERT_EQ(rows.size(), size_t(kPortCount));
    for (int port = 0; port < kPortCount; ++port) {
        EXPECT_EQ(rows[port].result, QStringLiteral("Pass")) << port;
        ExpectProducedDrive(port, rows[port].serial);
    }
}

// Drives that hang in their first vendor commands (the flash-ID read, the
// MPISP download) end by the fail time-out, and each such port says it timed
// out, not what its step made of the cancelled command. A port cut off by a
// Stop (as the window's close ends a run) says so too.
TEST_F(FaultScenarios, HungDrivesReportTheTimeOutWhateverTheirStepMadeOfTheCancel) {
    MakeStation();
    StartProgram("30");
    const std::map<int, int> hungOn = {{1, 0xC2}, {4, 0xC1}, {7, 0xC0}};  // vendor data-in, data-out, no data
    for (const auto& [port, opcode] : hungOn)
        DriveOfPort(port)->Faults().Add(sim::FaultRule::HangUntilCancelled(opcode));

    run_->BTN_MultiDeviceStart2Click();
    ASSERT_TRUE(run_->Polling());
    RunToTheFinish();
    EXPECT_EQ(run_->CurrentRun().ForceStopFlag, 1);
    std::map<int, ReportRow> rows = LastRunRows(0);
    ASSERT_EQ(rows.size(), size_t(kPortCount));
    for (const auto& [port, opcode] : hungOn) {
        EXPECT_EQ(rows[port].result, QStringLiteral("F090(0000)")) << port;
        EXPECT_EQ(run_->ResultRecord(port).StepCode, stepcode::kTimeOut) << port;
    }
    EXPECT_EQ(run_->LastRunPassed(), kPortCount - int(hungOn.size()));

    // Cut off: the run is ended while one drive hangs with no fail time-out.
    std::snprintf(TestProcedure.FailTimeOut, sizeof TestProcedure.FailTimeOut, "0");
    const size_t before = ReportRows().size();
    DriveOfPort(9)->Faults().Add(sim::FaultRule::HangUntilCancelled(0xC2));
    run_->BTN_RestartClick();
    ASSERT_TRUE(run_->Polling());
    ASSERT_FALSE(run_->FailTimeOutArmed());
    RunToTheFinish([&] {
        if (run_->RunningPorts() == (1u << 9)) run_->StopRunningRun();
    });
    rows = LastRunRows(before);
    ASSERT_EQ(rows.size(), size_t(kPortCount));
    EXPECT_EQ(rows[9].result, QStringLiteral("F090(0000)"));
    EXPECT_EQ(run_->LastRunPassed(), kPortCount - 1);
}

// A model name as long as its field (40 characters) is loaded, flashed and
// saved whole.
TEST_F(FaultScenarios, AModelNameAsLongAsItsFieldReachesTheDrivesAndTheSavedFileWhole) {
    MakeStation();
    const QString model = QStringLiteral("QV5520 NVMe SSD Forty Characters Long 40");
    ASSERT_EQ(model.size(), 40);
    const QString config = root_ + QStringLiteral("Config/Default.ini");
    ASSERT_TRUE(plat::IniFile(config).WriteString(QStringLiteral("TESTPROCEDURE"), QStringLiteral("ModelName"), model));
    StartProgram("300");
    ASSERT_EQ(configName_, QStringLiteral("Default"));
    EXPECT_EQ(Field(TestProcedure.ModelName), model);

    run_->BTN_MultiDeviceStart2Click();
    RunToTheFinish();
    EXPECT_EQ(run_->LastRunPassed(), kPortCount);
    for (int port = 0; port < kPortCount; ++port)
        EXPECT_EQ(QString::fromStdString(DriveOfPort(port)->Controller().Model()).trimmed(), model) << port;
    EXPECT_EQ(plat::IniFile(config).ReadString(QStringLiteral("TESTPROCEDURE"), QStringLiteral("ModelName"), {}), model);
}

// A drive that loses power in the middle of its ISP download fails its own
// port; the other eleven are produced. There is no fail time-out: the power
// loss alone ends the download, or the run never finishes.
TEST_F(FaultScenarios, ADrivePoweredOffMidDownloadFailsItsPortOnly) {
    MakeStation();
    StartProgram("0");
    const int victim = 4;
    const auto drive = DriveOfPort(victim);
    ASSERT_NE(drive, nullptr);
    // The download of that drive goes on until the drive goes away.
    sim::LibraryStandins::Instance().AddFault(
        sim::LibraryFault::Hang("_ZelPtestDownloadIsp").OnDevice(LibraryIndexOf(drive)));

    run_->BTN_MultiDeviceStart2Click();
    ASSERT_TRUE(run_->Polling());
    bool poweredOff = false;
    RunToTheFinish([&] {
        // Every port has begun its download: the victim's is in progress.
        if (!poweredOff && sim::LibraryStandins::Instance().CallCount("_ZelPtestDownloadIsp") >= kPortCount) {
            drive->SetPresent(false);
            poweredOff = true;
        }
    });
    ASSERT_TRUE(poweredOff);
    EXPECT_EQ(run_->CurrentRun().ForceStopFlag, 0);
    EXPECT_EQ(run_->LastRunPassed(), kPortCount - 1);
    EXPECT_EQ(run_->LastRunFailed(), 1);

    const std::map<int, ReportRow> rows = LastRunRows(0);
    ASSERT_EQ(rows.size(), size_t(kPortCount));
    for (const auto& [port, row] : rows) {
        if (port == victim) {
            EXPECT_NE(row.result, QStringLiteral("Pass"));
            EXPECT_EQ(run_->ResultRecord(port).State, reportstatus::kFail);
        } else {
            EXPECT_EQ(row.result, QStringLiteral("Pass")) << port;
            ExpectProducedDrive(port, row.serial);
        }
    }
}

// Drives that report serial numbers made to climb out of the program folder:
// the run writes nothing outside it.
TEST_F(FaultScenarios, HostileSerialNumbersNeverEscapeTheProgramFolder) {
    const std::vector<std::string> hostile = {
        "../../../../../../x1", "..\\..\\..\\..\\..\\x2", "/tmp/mp-escape-x3", "C:\\mp-escape-x4",
        "..",                   ".",                      "a/../../../../b5",  "\\\\srv\\share\\x6",
        "%s%s%n%x7",            "~/mp-escape-x8",         "../x9/",            "...."};
    MakeStation(hostile);
    StartProgram("300");
    SystemIni.SaveLogFile = 1;
    SystemIni.SaveSNIni = 1;  // a marker file named after each port's serial number

    run_->BTN_MultiDeviceStart2Click();
    RunToTheFinish();
    EXPECT_EQ(run_->LastRunPassed(), kPortCount) << "the drives' own serial numbers play no part in the production";
    const std::vector<ReportRow> first = ReportRows();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(QFileInfo::exists(root_ + first.front().serial + QStringLiteral("_PASS.ini")));
    // The serial numbers to program climb out as well (the start may refuse them).
    headless_->window.page.snStart = QStringLiteral("../../../../../../x0001");
    run_->BTN_RestartClick();
    if (run_->Polling()) RunToTheFinish();
    headless_->window.page.snStart = QStringLiteral("..\\..\\..\\..\\..\\0001");
    run_->BTN_RestartClick();
    if (run_->Polling()) RunToTheFinish();

    // Everything in the scratch folder lies below the program folder.
    const QString scratch = QDir(scratch_.Path()).canonicalPath() + QLatin1Char('/');
    const QString program = QDir(root_).canonicalPath() + QLatin1Char('/');
    QDirIterator it(scratch, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QFileInfo(it.next()).absoluteFilePath() + QLatin1Char('/');
        if (program.startsWith(path)) continue;  // a folder on the way down to the program folder
        EXPECT_TRUE(path.startsWith(program)) << "written outside the program folder: " << path.toStdString();
    }
    for (const char* outside : {"/tmp/mp-escape-x3", "/x1", "/tmp/x1"})
        EXPECT_FALSE(QFileInfo::exists(QLatin1String(outside))) << outside;
    EXPECT_GT(ReportRows().size(), 0u);
}

}  // namespace
