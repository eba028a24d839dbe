// Whole production runs started the program's own ways (the window's Start
// and the automatic "/s" start) on the sample station's four drives and on a
// 12-drive PCIe tester, with the real flows and the stand-in library. Every
// produced drive is read back: what Identify Controller reports, the MP
// information it holds against the exported template, and its report line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "common/station_folder.h"
#include "config/config_list.h"
#include "info/info_rows.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/id_table_page.h"
#include "mainwindow/run_panel.h"
#include "production/run_controller.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/messages.h"
#include "production/port_context.h"
#include "production/port_map.h"
#include "production/port_worker.h"
#include "production/report_file.h"
#include "sim/drive_firmware.h"
#include "sim/faults.h"
#include "sim/library_standins.h"
#include "sim/station.h"
#include "sim/station_file.h"
#include "window_test_fixture.h"

namespace {

// What the sample configuration programs.
constexpr char kModel[] = "ZEL QV5520RN NVMe SSD";
constexpr char kRevision[] = "QV5520A1";

// Places of the MP information (8192 bytes) that belong to one port or drive;
// every other byte is the exported template's.
struct Range {
    uint32_t offset, length;
};
constexpr Range kPortFields[] = {
    {0x0008, 8},    // option table: firmware revision
    {0x1011, 1},    // chip version (the drive's pretest)
    {0x1350, 40},   // info data (the drive's pretest)
    {0x010C, 20},   // option table: serial number
    {0x1200, 20},   // serial number
    {0x1214, 4},    // content-flag word
    {0x1800, 256},  // NVMe qualified name (it holds the serial number)
};
constexpr uint32_t kMpInfoSerial = 0x1200;
constexpr uint32_t kMpInfoModel = 0x1220;

bool PortField(uint32_t at) {
    for (const Range& r : kPortFields)
        if (at >= r.offset && at < r.offset + r.length) return true;
    return false;
}

std::string Trimmed(const void* p, size_t n) {
    std::string s(static_cast<const char*>(p), strnlen(static_cast<const char*>(p), n));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The serial number `delta` after (or before) a serial: its trailing digits
// counted on in the same width.
std::string SerialPlus(const std::string& serial, long long delta) {
    size_t digits = serial.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(serial[digits - 1]))) --digits;
    const std::string number = serial.substr(digits);
    const long long n = number.empty() ? 0 : std::stoll(number) + delta;
    std::string text = std::to_string(n);
    if (text.size() < number.size()) text.insert(0, number.size() - text.size(), '0');
    return serial.substr(0, digits) + text;
}

// A 12-slot tester with a drive in each slot, or a four-slot board (QV871) whose
// slots' power the testers' power sequences switch, with four drives.
QByteArray TwelveDriveStationText(int drives = 12) {
    QByteArray t = drives == 12 ? "[Station]\nkind = pcie-tester\nswitch = 8618\nsystem-disk = yes\n"
                                : "[Station]\nkind = pcie-tester\nboards = QV871\nsystem-disk = yes\n";
    for (int i = 1; i <= drives; ++i)
        t += QStringLiteral("\n[Drive %1]\nserial = QV5520OLD%2\nmodel = QV5520 NVMe SSD\nfirmware = R0520A01\n"
                            "capacity = 256GB\nflash-id = 2C C3 08 32 E6 30 00 00\nmode = ISP\n")
                 .arg(i)
                 .arg(i, 4, 10, QLatin1Char('0'))
                 .toLatin1();
    return t;
}

enum class StartBy { Window, CommandLine };

class ProductionRunTest : public testutil::SampleWindowTest {
protected:
    void SetUp() override {
        SampleWindowTest::SetUp();
    }
    void TearDown() override {
        SampleWindowTest::TearDown();
        AutoStartFlag = 0;
        NoCloseFlag = 0;
    }

    // The sample station's four drives on the miniport, a 12-drive tester, or
    // (tester) four drives on a four-slot board.
    void MakeStation(int drives, bool tester = false) {
        if (drives == 12 || tester) {
            QFile f(folder_.File("Station.txt"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(TwelveDriveStationText(drives));
            f.close();
            std::string why;
            ASSERT_TRUE(sim::BuildStationFromFile(folder_.File("Station.txt").toStdString(), station_, &why)) << why;
        } else {
            sim::BuildDefaultStation(station_);
        }
    }
    // The production drives of the station (the system disk left out).
    std::vector<sim::NvmeDrive*> Drives() const {
        std::vector<sim::NvmeDrive*> out;
        for (const auto& d : station_.Drives())
            if (d->Config().stack != sim::DriveStack::Sata) out.push_back(d.get());
        return out;
    }
    RunController& Run() { return form_->Run->Controller(); }
    // Lets the window's timers and the workers run until `runs` runs have finished.
    bool WaitForTheFinish(int runs = 1) {
        QElapsedTimer guard;  // a bound for a run that never ends, not a measure
        guard.start();
        while ((Run().FinishedRuns() < runs || Run().Running()) && guard.elapsed() < 240000) {
            QApplication::processEvents();
            plat::clock().Sleep(20);
        }
        for (int i = 0; i < 5; ++i) QApplication::processEvents();  // the automatic run's close
        return Run().FinishedRuns() >= runs && !Run().Running();
    }
    QString Text(form::ControlName name) const {
        QWidget* w = form_->Ctl(name);
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        return QString();
    }
    bool Shown(form::ControlName name) const { return form_->Ctl(name) && !form_->Ctl(name)->isHidden(); }

    // Every produced drive reports the configuration's model name and firmware
    // revision, the serial numbers are consecutive and end just before the
    // start serial the run left for the next one, and each drive holds the
    // exported MP-information template with its port's fields.
    void ExpectProducedDrives(int count) {
        const std::vector<sim::NvmeDrive*> drives = Drives();
        ASSERT_EQ(int(drives.size()), count);
        const std::string next = Text("EDT_SNStart").toStdString();
        ASSERT_FALSE(next.empty());
        std::set<std::string> expected;
        for (int k = count; k >= 1; --k) expected.insert(SerialPlus(next, -k));
        QFile file(folder_.File("File For Linux Tool/MPInfo5520RN.bin"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray templ = file.readAll();
        ASSERT_EQ(templ.size(), 8192);
        EXPECT_EQ(Trimmed(templ.constData() + kMpInfoModel, 40), kModel) << "the exported template is not filled";
        std::set<std::string> seen;
        for (sim::NvmeDrive* d : drives) {
            const nvme_id_ctrl& id = d->Controller().IdCtrl();
            const std::string serial = Trimmed(id.sn, sizeof id.sn);
            SCOPED_TRACE(serial);
            EXPECT_EQ(Trimmed(id.mn, sizeof id.mn), kModel);
            EXPECT_EQ(Trimmed(id.fr, sizeof id.fr), kRevision);
            EXPECT_TRUE(expected.count(serial)) << "not one of this run's serial numbers";
            seen.insert(serial);
            const std::vector<uint8_t> mp = d->Firmware().MpInfo();
            ASSERT_EQ(mp.size(), 8192u);
            int differing = 0;
            for (uint32_t at = 0; at < 8192; ++at) {
                if (PortField(at) || mp[at] == uint8_t(templ[int(at)])) continue;
                if (++differing <= 5) ADD_FAILURE() << "MP information differs from the template at 0x" << std::hex << at;
            }
            EXPECT_EQ(differing, 0);
            EXPECT_EQ(Trimmed(mp.data() + kMpInfoSerial, 20), serial);
        }
        EXPECT_EQ(seen, expected) << "each drive has a serial number of its own";
        // One line per port, each ending in "Pass".
        const QList<QByteArray> lines = ReportLines();
        EXPECT_EQ(lines.size(), count);
        for (const QByteArray& l : lines) EXPECT_TRUE(l.endsWith("Pass")) << l.toStdString();
    }

};

struct ReadBackRow {
    const char* name;
    int drives;
    StartBy start;
};

class ProductionReadBackTest : public ProductionRunTest, public ::testing::WithParamInterface<ReadBackRow> {};

TEST_P(ProductionReadBackTest, EveryProducedDriveReadsBackAsConfigured) {
    const ReadBackRow& row = GetParam();
    MakeStation(row.drives);
    if (row.start == StartBy::CommandLine) {
        Start({QStringLiteral("/s"), QStringLiteral("Default.ini")});  // the run starts at the show
    } else {
        Start();
        ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), (1u << row.drives) - 1);
        Click("BTN_MultiDeviceStart2");
    }
    ASSERT_TRUE(WaitForTheFinish());
    EXPECT_EQ(Run().LastRunPassed(), row.drives);
    ExpectProducedDrives(row.drives);
    for (const auto& m : sink_.Messages()) ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
    if (row.start == StartBy::Window) {
        // The run start exported the template "Gen Linux Bin" exports from the
        // same window (its texts: revision, PCI and NVMe identifiers, MSID, versions).
        const QString rel = QStringLiteral("File For Linux Tool/MPInfo5520RN.bin");
        const QByteArray ofTheRun = folder_.Read(rel);
        sink_.Clear();
        Click("Button_GenLinuxFile");
        ASSERT_EQ(sink_.Messages().size(), 1u);
        EXPECT_EQ(sink_.Messages().back().text, QStringLiteral("Gen Linux Bin Success!"));
        const QByteArray ofTheButton = folder_.Read(rel);
        ASSERT_EQ(ofTheButton.size(), ofTheRun.size());
        int differing = 0;  // the serial fields hold the next start serial now
        for (int at = 0; at < ofTheRun.size(); ++at)
            if (!PortField(uint32_t(at)) && ofTheButton[at] != ofTheRun[at] && ++differing <= 5)
                ADD_FAILURE() << "the run's template differs from the button's at 0x" << std::hex << at;
        EXPECT_EQ(differing, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Stations, ProductionReadBackTest,
                         ::testing::Values(ReadBackRow{"SampleWindow", 4, StartBy::Window},
                                           ReadBackRow{"SampleAutomatic", 4, StartBy::CommandLine},
                                           ReadBackRow{"TwelveWindow", 12, StartBy::Window},
                                           ReadBackRow{"TwelveAutomatic", 12, StartBy::CommandLine}),
                         [](const auto& info) { return std::string(info.param.name); });

// "No Reset CPU": the flow leaves each programmed drive in its loader and the
// finish power-cycles the tester. A drive that then boots the ISP firmware it
// was given passes and reads back as programmed; a drive whose ISP firmware
// does not start fails in the tally, its report line, its result record and
// the automatic run's exit code.
struct BringUpRow {
    const char* name;
    int faulty;  // the drive whose ISP firmware does not start, or -1
};

class ProductionBringUpTest : public ProductionRunTest, public ::testing::WithParamInterface<BringUpRow> {};

TEST_P(ProductionBringUpTest, TheNoResetBringUpPassesOnlyDrivesThatBootTheirIsp) {
    const BringUpRow& row = GetParam();
    MakeStation(4, true);
    QByteArray ini = folder_.Read(QStringLiteral("System.ini"));
    ASSERT_TRUE(ini.contains("MpNoResetCPU=0"));
    folder_.Bytes(QStringLiteral("System.ini"), ini.replace("MpNoResetCPU=0", "MpNoResetCPU=1"));
    std::vector<sim::NvmeDrive*> drives;  // the slots' drives (not the board's own device)
    for (sim::NvmeDrive* d : Drives())
        if (d->Config().serial.rfind("QV5520OLD", 0) == 0) drives.push_back(d);
    ASSERT_EQ(drives.size(), 4u);
    if (row.faulty >= 0) drives[size_t(row.faulty)]->Firmware().SetIspBootFails(true);
    Start({QStringLiteral("/s"), QStringLiteral("Default.ini")});
    ASSERT_TRUE(WaitForTheFinish());
    const int failing = row.faulty >= 0 ? 1 : 0;
    EXPECT_EQ(Run().LastRunPassed(), 4 - failing);
    EXPECT_EQ(Run().LastRunFailed(), failing);
    EXPECT_EQ(form_->Run->AutomaticRunExitCode(), failing ? 2 : 0);
    const QList<QByteArray> lines = ReportLines();
    ASSERT_EQ(lines.size(), 4);
    int failedLines = 0;
    for (const QByteArray& l : lines) {
        if (l.endsWith("Pass")) continue;
        ++failedLines;
        EXPECT_TRUE(l.contains("\t611E(")) << l.toStdString();  // the ISP-mode check: not in ISP mode
    }
    EXPECT_EQ(failedLines, failing);
    int failedRecords = 0;
    for (int n = 0; n < 4; ++n) {
        const PortResultRecord& r = Run().ResultRecord(n);
        if (r.State != reportstatus::kFail) continue;
        ++failedRecords;
        EXPECT_EQ(r.StepCode, 0x61) << n;
        EXPECT_EQ(r.ErrorCode, 0x1E) << n;
    }
    EXPECT_EQ(failedRecords, failing);
    for (size_t i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE(i);
        const bool fails = int(i) == row.faulty;
        EXPECT_EQ(drives[i]->Firmware().Mode(), fails ? sim::RunMode::Rom : sim::RunMode::Isp);
        if (fails) continue;
        const nvme_id_ctrl& id = drives[i]->Controller().IdCtrl();
        EXPECT_EQ(Trimmed(id.mn, sizeof id.mn), kModel);
        EXPECT_EQ(Trimmed(id.fr, sizeof id.fr), kRevision);
    }
}

INSTANTIATE_TEST_SUITE_P(Stations, ProductionBringUpTest,
                         ::testing::Values(BringUpRow{"EveryIspBoots", -1}, BringUpRow{"OneIspDoesNotBoot", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three of twelve drives stop answering in the closing Identify (the port's
// device information after its flow): the fail time-out cancels them, and
// exactly those three fail, with the time-out codes; the nine others pass.
TEST_F(ProductionRunTest, DrivesHungInTheClosingIdentifyFailWithTheTimeOutCodes) {
    MakeStation(12);
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFFFu);
    const std::vector<sim::NvmeDrive*> drives = Drives();
    ASSERT_EQ(drives.size(), 12u);
    // The flow's only Identify through the port's own controller object is the
    // closing Identify Namespace (the library's commands do not pass there).
    std::set<std::string> hung;
    for (int i : {2, 5, 9}) {
        drives[size_t(i)]->Faults().Add(sim::FaultRule::HangUntilCancelled(0x06));
        hung.insert(drives[size_t(i)]->Config().serial);
    }
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish());
    EXPECT_EQ(Run().LastRunPassed(), 9);
    EXPECT_EQ(Run().LastRunFailed(), 3);
    int failed = 0;
    for (int n = 0; n < 12; ++n) {
        const PortResultRecord& r = Run().ResultRecord(n);
        if (r.State != reportstatus::kFail) continue;
        ++failed;
        EXPECT_EQ(r.StepCode, 0xF0) << n;
        EXPECT_EQ(r.ErrorCode, 0x90) << n;
    }
    EXPECT_EQ(failed, 3);
    const QList<QByteArray> lines = ReportLines();
    EXPECT_EQ(lines.size(), 12);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.endsWith("Pass"); }), 9);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.contains("\tF090("); }), 3);
}

// Two of four drives refuse the closing Identify (an NVMe error status, no
// hang): their ports fail at once with the Identify codes instead of "Pass";
// the two others pass.
TEST_F(ProductionRunTest, DrivesThatRefuseTheClosingIdentifyFail) {
    MakeStation(4);
    Start();
    const std::vector<sim::NvmeDrive*> drives = Drives();
    ASSERT_EQ(drives.size(), 4u);
    for (int i : {1, 3}) drives[size_t(i)]->Faults().Add(sim::FaultRule::NvmeStatus(0x06, 0, 0x02));
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish());
    EXPECT_EQ(Run().LastRunPassed(), 2);
    EXPECT_EQ(Run().LastRunFailed(), 2);
    int failed = 0;
    for (int n = 0; n < 4; ++n) {
        const PortResultRecord& r = Run().ResultRecord(n);
        if (r.State != reportstatus::kFail) continue;
        ++failed;
        EXPECT_EQ(r.ErrorCode, 0x24) << n;  // Identify
    }
    EXPECT_EQ(failed, 2);
    const QList<QByteArray> lines = ReportLines();
    EXPECT_EQ(lines.size(), 4);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.endsWith("Pass"); }), 2);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.contains("24(1C"); }), 2);
}

// Two of four drives answer the closing Identify with too little data (none,
// or less than the capacity field): their ports fail with the Identify codes
// instead of passing with a capacity of 0 GB.
TEST_F(ProductionRunTest, AShortAnswerToTheClosingIdentifyFails) {
    MakeStation(4);
    Start();
    const std::vector<sim::NvmeDrive*> drives = Drives();
    ASSERT_EQ(drives.size(), 4u);
    drives[0]->Faults().Add(sim::FaultRule::Short(0x06, 0));
    drives[2]->Faults().Add(sim::FaultRule::Short(0x06, 8));
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish());
    EXPECT_EQ(Run().LastRunPassed(), 2);
    EXPECT_EQ(Run().LastRunFailed(), 2);
    for (int n = 0; n < 4; ++n) {
        const PortResultRecord& r = Run().ResultRecord(n);
        if (r.State == reportstatus::kFail) {
            EXPECT_EQ(r.ErrorCode, 0x24) << n;
        }
    }
    const QList<QByteArray> lines = ReportLines();
    EXPECT_EQ(lines.size(), 4);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.contains("24(1C"); }), 2);
}

// A flash part whose name asks the pretest for a change of flash ID
// ("20RN_S2"): after the change the pretest reads the drive's flash ID again.
// Drive 2 answers that one re-read (the NTH flash-ID read it sees since the
// program started) with less data than asked, as Station.txt describes it;
// with the ID's bytes in the part that came or not, its port fails with "Read
// FlashID Fail" (30) and nothing after the pretest is programmed: the drive
// keeps its serial number and holds no MP information. The other three pass.
struct ShortFlashIdRow {
    const char* name;
    int bytes;
};
void PrintTo(const ShortFlashIdRow& row, std::ostream* os) { *os << row.name; }

class ShortFlashIdReReadTest : public ProductionRunTest, public ::testing::WithParamInterface<ShortFlashIdRow> {};

TEST_P(ShortFlashIdReReadTest, FailsItsPortWithTheStepsCodeAndProgramsNothingAfterIt) {
    constexpr int kReReadNth = 5;
    const QByteArray part = "B17A_TLC_512Gb_8CE", changing = "B17A_TLC_512Gb_8CE_20RN_S2";
    for (const char* rel : {"FlashDB/Flash.Set", "Config/Default.ini"}) {
        QByteArray text = folder_.Read(QLatin1String(rel));
        ASSERT_TRUE(text.contains(part)) << rel;
        folder_.Bytes(QLatin1String(rel), text.replace(part, changing));
    }
    QByteArray station = folder_.Read(QStringLiteral("Station.txt"));
    const int drive2 = station.indexOf("\n[Drive 2]\n");  // the section, not the commented example
    ASSERT_GE(drive2, 0);
    station.insert(drive2 + 11, QStringLiteral("fault = short read-flash-id nth %1 bytes %2\n")
                                    .arg(kReReadNth)
                                    .arg(GetParam().bytes)
                                    .toLatin1());
    folder_.Bytes(QStringLiteral("Station.txt"), station);
    std::string why;
    ASSERT_TRUE(sim::BuildStationFromFile(folder_.File("Station.txt").toStdString(), station_, &why)) << why;
    const std::vector<sim::NvmeDrive*> drives = Drives();
    ASSERT_EQ(drives.size(), 4u);
    const nvme_id_ctrl before = drives[1]->Controller().IdCtrl();
    const std::vector<uint8_t> mpInfoBefore = drives[1]->Firmware().MpInfo();
    Start();
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish());

    EXPECT_EQ(Run().LastRunPassed(), 3);
    EXPECT_EQ(Run().LastRunFailed(), 1);
    const PortResultRecord& failed = Run().ResultRecord(1);
    EXPECT_EQ(failed.State, reportstatus::kFail);
    EXPECT_EQ(failed.StepCode, 0x30);
    EXPECT_EQ(failed.ErrorCode, 0x30);
    const QList<QByteArray> lines = ReportLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].contains("\t3030(")) << lines[1].toStdString();
    for (int n : {0, 2, 3}) EXPECT_TRUE(lines[n].endsWith("Pass")) << lines[n].toStdString();
    // Drive 2 has neither a serial number, firmware nor MP information of this run.
    const nvme_id_ctrl& id = drives[1]->Controller().IdCtrl();
    EXPECT_EQ(Trimmed(id.sn, sizeof id.sn), Trimmed(before.sn, sizeof before.sn));
    EXPECT_NE(Trimmed(id.fr, sizeof id.fr), kRevision);
    EXPECT_TRUE(drives[1]->Firmware().MpInfo() == mpInfoBefore);
    for (int n : {0, 2, 3}) EXPECT_EQ(Trimmed(drives[size_t(n)]->Controller().IdCtrl().sn, 20).rfind("ZEL", 0), 0u) << n;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShortFlashIdReReadTest,
    ::testing::Values(ShortFlashIdRow{"TheIdCameButNotTheRest", 512}, ShortFlashIdRow{"NotEvenTheId", 32}),
    [](const ::testing::TestParamInfo<ShortFlashIdRow>& info) { return std::string(info.param.name); });

// A line host on a pseudo-terminal (COM1) runs a lot, then asks for the next
// one while the finish has left the testers off: the start is refused without
// running a flow or using a serial number, and the host still gets its result line,
// "EF" for every port it asked for.
TEST_F(ProductionRunTest, ALineHostStartWhileTheTestersAreOffIsAnsweredAndRefused) {
    MakeStation(4);
    for (const auto& [from, to] : {std::pair<QByteArray, QByteArray>{"QORMPMode=0", "QORMPMode=1"},
                                   std::pair<QByteArray, QByteArray>{"EnableUART=0", "EnableUART=1"}}) {
        QByteArray ini = folder_.Read(QStringLiteral("System.ini"));
        ASSERT_TRUE(ini.contains(from)) << from.constData();
        folder_.Bytes(QStringLiteral("System.ini"), ini.replace(from, to));
    }
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    ASSERT_TRUE(QDir().mkpath(folder_.File(QStringLiteral("dosdevices"))));
    ASSERT_TRUE(QFile::link(QString::fromLatin1(name), folder_.File(QStringLiteral("dosdevices/com1"))));
    auto send = [&](const QByteArray& b) { ASSERT_EQ(write(master, b.constData(), size_t(b.size())), b.size()); };
    auto answer = [&](int bytes) {
        QByteArray got;
        char buf[256];
        (void)QTest::qWaitFor(
            [&] {
                for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) got.append(buf, int(n));
                return got.size() >= bytes;
            },
            120000);
        return got;
    };
    Start();
    send("START_TEST 1111");
    EXPECT_EQ(answer(15), QByteArray("00 00 00 00 00 "));
    ASSERT_TRUE(WaitForTheFinish());
    ASSERT_EQ(Run().LastRunPassed(), 4);
    const QString nextSerial = Text("EDT_SNStart");
    sink_.Clear();

    QTest::qWait(600);  // a message of its own
    send("START_TEST 1111");
    EXPECT_EQ(answer(15), QByteArray("00 EF EF EF EF "));
    EXPECT_EQ(Run().FinishedRuns(), 1);
    EXPECT_FALSE(Run().Running());
    EXPECT_EQ(Text("EDT_SNStart"), nextSerial);
    EXPECT_EQ(ReportLines().size(), 4);
    ASSERT_EQ(sink_.Messages().size(), 1u);
    EXPECT_EQ(sink_.Messages().back().text, QLatin1String(RunController::kTestersOffText));
    close(slave);
    close(master);
}

// Stop pressed while the run goes: the run ends first (its ports cut off, a
// report line each, no worker left), then Stop brings the window back.
TEST_F(ProductionRunTest, StopDuringARunEndsTheRunFirst) {
    MakeStation(4);
    Start();
    // One drive holds the run open: its ISP download never answers.
    sim::LibraryStandins::Instance().AddFault(sim::LibraryFault::Hang("_ZelPtestDownloadIsp"));
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(Run().Running());
    Click("BTN_Stop");
    EXPECT_FALSE(Run().Running());
    EXPECT_EQ(Run().FinishedRuns(), 1);
    for (int n = 0; n < kPortCount; ++n) EXPECT_EQ(Run().Worker(n), nullptr) << n;
    EXPECT_EQ(ReportLines().size(), 4);
    EXPECT_TRUE(Shown("BTN_MultiDeviceStart2"));
    EXPECT_FALSE(Shown("BTN_Stop"));
    EXPECT_FALSE(Shown("BTN_Restart"));
    // A start now runs normally.
    sim::LibraryStandins::Instance().ClearFaults();
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish(2));
    EXPECT_EQ(Run().LastRunPassed(), 4);
}

// A run started while the ID Table page is in front (the operator looks at a
// drive): after it, the page's views read the drives as the run left them,
// with no message, and the port list still holds every port.
TEST_F(ProductionRunTest, IdTableViewsReadTheProducedDrivesAfterARunStartedOnThatPage) {
    MakeStation(4);
    Start();
    form_->SetActivePage("TS_IDTable");
    form_->IdTable->SpeedButton_IdentifyControllerClick();
    ExpectNoMessages();
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish());
    ASSERT_EQ(Run().LastRunPassed(), 4);
    ASSERT_EQ(form_->ActivePageName(), QStringLiteral("TS_IDTable"));
    EXPECT_EQ(form_->Ctl<QComboBox>("ComboBox_DiskIndex")->count(), 4);
    std::set<std::string> produced;
    for (sim::NvmeDrive* d : Drives()) produced.insert(Trimmed(d->Controller().IdCtrl().sn, 20));
    form_->IdTable->SpeedButton_IdentifyControllerClick();
    form_->IdTable->SpeedButton_GetEraseCntClick();
    ExpectNoMessages();
    form_->IdTable->SpeedButton_IdentifyControllerClick();
    std::string shown;
    for (const InfoRow& r : form_->IdTable->ListRows())
        if (r.item == "Byte 23-4 Serial Number(SN)") shown = Trimmed(r.description.data(), r.description.size());
    EXPECT_TRUE(produced.count(shown)) << shown;
}

// The eFuse key is burnt only after it was downloaded in the same run: a
// configuration that asks for the programming without the download burns
// nothing, and its drives pass; with both, every drive holds and burnt the key.
struct EfuseRow {
    const char* name;
    int download, program;
};

class EfuseRunTest : public ProductionRunTest, public ::testing::WithParamInterface<EfuseRow> {};

TEST_P(EfuseRunTest, EfuseIsProgrammedOnlyAfterItsKeyDownload) {
    const EfuseRow& row = GetParam();
    MakeStation(4);
    ASSERT_TRUE(plat::IniFile(folder_.File("System.ini")).WriteString("OPTION", "ShowEfuseSecurity", "1"));
    plat::IniFile config(folder_.File("Config/Default.ini"));
    ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "DownloadEfuseKey", QString::number(row.download)));
    ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "ProgramEfuseKey", QString::number(row.program)));
    QByteArray key(1024, '\0');  // the station's manufacturing key
    for (int i = 0; i < key.size(); ++i) key[i] = char(i * 7 + 3);
    folder_.Bytes(QStringLiteral("Firmware/ManufacturingFwKey.bin"), key);
    Start();
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(Run().Running() || Run().FinishedRuns() > 0) << "the start was refused";
    ASSERT_TRUE(WaitForTheFinish());
    EXPECT_EQ(Run().LastRunPassed(), 4);
    for (sim::NvmeDrive* d : Drives()) {
        EXPECT_EQ(d->Firmware().EfuseProgrammed(), row.download && row.program);
        const std::vector<uint8_t> held = d->Firmware().EfuseKey();
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(held.data()), qsizetype(held.size())),
                  row.download ? key : QByteArray());
    }
}

INSTANTIATE_TEST_SUITE_P(Boxes, EfuseRunTest,
                         ::testing::Values(EfuseRow{"ProgramWithoutDownload", 0, 1}, EfuseRow{"DownloadAndProgram", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The drive's Identify Controller names another model than it was given; the
// drive's own handler is returned, to put back.
sim::NvmeController::Handler AnswerWithAnotherModelName(sim::NvmeController& odd) {
    const sim::NvmeController::Handler identify = odd.AdminHandler(0x06);
    odd.SetAdminHandler(0x06, [identify](const sim::NvmeCommand& cmd, uint8_t* data, uint32_t length) {
        const sim::NvmeResult r = identify(cmd, data, length);
        if ((cmd.dw[10] & 0xFF) == 1 && data && length >= 64) std::memcpy(data + 24, "OTHER MODEL NAME      ", 22);
        return r;
    });
    return identify;
}

// A run that programs the burn-in firmware checks the drives with the burn-in
// QC (the loop bytes of the option table), not with the production settings:
// a drive whose Identify names another model still passes.
TEST_F(ProductionRunTest, BurnInRunWithQcChecksTheBurnInSettings) {
    MakeStation(4);
    plat::IniFile config(folder_.File("Config/Default.ini"));
    ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "ProgramRDT", "1"));
    ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "DoQC", "1"));
    AnswerWithAnotherModelName(Drives()[0]->Controller());
    Start();
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish());
    EXPECT_EQ(Run().LastRunPassed(), 4);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(Run().ResultRecord(n).State, reportstatus::kPass) << n;
    for (const QByteArray& l : ReportLines()) EXPECT_TRUE(l.endsWith("Pass")) << l.toStdString();
}

// A QC failure on one port, then the next run through the serial-number
// change flow on the same ports: every port passes and its report line and
// result record say so.
TEST_F(ProductionRunTest, AfterAQcFailureTheNextRunPassesEveryPortAndRecordsPass) {
    MakeStation(4);
    // The configuration checks the drives after programming.
    QFile config(folder_.File("Config/Default.ini"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    QByteArray text = config.readAll();
    config.close();
    text.replace("[TESTPROCEDURE]\r\n", "[TESTPROCEDURE]\r\nDoQC=1\r\n");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(text);
    config.close();
    // One drive reports another model name than it was given.
    sim::NvmeController& odd = Drives()[0]->Controller();
    const sim::NvmeController::Handler identify = AnswerWithAnotherModelName(odd);
    Start();
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish());
    int qcFailed = 0;
    for (int n = 0; n < 4; ++n)
        if (Run().ResultRecord(n).State == reportstatus::kFail && Run().ResultRecord(n).StepCode == 0x62) ++qcFailed;
    // Only the odd drive: the others pass QC with the sample's own spare ratio
    // and flash clock.
    EXPECT_EQ(qcFailed, 1);
    EXPECT_EQ(Run().LastRunPassed(), 3);
    odd.SetAdminHandler(0x06, identify);

    // The station turns to the serial-number change; Restart reads it.
    QFile set(folder_.File("Setting.set"));
    ASSERT_TRUE(set.open(QIODevice::WriteOnly | QIODevice::Truncate));
    set.write("[SNINDICATOR]\r\nENSNINDICATOR=1\r\n"
              "PHYSICALDRIVE1_SN=NEWSERIAL0001\r\nPHYSICALDRIVE2_SN=NEWSERIAL0002\r\n"
              "PHYSICALDRIVE3_SN=NEWSERIAL0003\r\nPHYSICALDRIVE4_SN=NEWSERIAL0004\r\n");
    set.close();
    const int linesBefore = int(ReportLines().size());
    Click("BTN_Restart");
    ASSERT_TRUE(WaitForTheFinish(2));
    EXPECT_EQ(Run().LastRunPassed(), 4);
    EXPECT_EQ(Run().LastRunFailed(), 0);
    const QList<QByteArray> lines = ReportLines();
    ASSERT_EQ(lines.size(), linesBefore + 4);
    for (int i = linesBefore; i < lines.size(); ++i) EXPECT_TRUE(lines[i].endsWith("Pass")) << lines[i].toStdString();
    for (int n = 0; n < 4; ++n) EXPECT_EQ(Run().ResultRecord(n).State, reportstatus::kPass) << n;
}

}  // namespace
