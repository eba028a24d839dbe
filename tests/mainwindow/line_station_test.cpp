// The unattended station as an integrator and a test engineer meet it: the
// built program started as a process in a sample station folder, offscreen and
// without a screenshot, exactly as docs/integrator.md's line-host section
// tells. A line host on a pseudo-terminal drives lots; a refused station
// description and a start that would wait for an operator say so on standard
// error.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "common/temp_dir.h"
#include "platform/ini_file.h"
#include "tools/sample_station.h"

namespace {

QString Built(const QString& rel) { return QString::fromLocal8Bit(qgetenv("MP_BINARY_DIR")) + QLatin1Char('/') + rel; }

class StationProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qgetenv("MP_BINARY_DIR").isEmpty()) << "MP_BINARY_DIR is not set";
        ASSERT_TRUE(QFileInfo::exists(Built(QStringLiteral("mp5520rn")))) << "build the program first";
        QString error;
        ASSERT_TRUE(sample::WriteSampleStation(dir.Path(), &error)) << error.toStdString();
        QDir().mkpath(dir.File(QStringLiteral("SieveTestDll")));
        for (const char* f : {"mp5520rn", "SieveTestDll/Sieve.dll", "QV5518RNDLL.dll"})
            ASSERT_TRUE(QFile::copy(Built(QLatin1String(f)), dir.File(QLatin1String(f)))) << f;
        QFile(dir.File(QStringLiteral("mp5520rn"))).setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }

    void SetIni(const char* file, const char* section, const char* key, const QString& value) {
        ASSERT_TRUE(plat::IniFile(dir.File(QLatin1String(file)))
                        .WriteString(QLatin1String(section), QLatin1String(key), value));
    }

    void Start(const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* v : {"MP_SCREENSHOT", "MP_SCREENSHOT_PAGE", "MP_SCREENSHOT_CLICK", "MP_STATION_FILE",
                              "MP_DEBUG_OUTPUT"})
            env.remove(QLatin1String(v));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.Path());
        program.start(dir.File(QStringLiteral("mp5520rn")), arguments);
        ASSERT_TRUE(program.waitForStarted());
    }
    // The exit code once the program ended by itself (-1 when it had to be killed).
    int Finish(int ms) {
        if (program.state() != QProcess::NotRunning && !program.waitForFinished(ms)) {
            program.kill();
            program.waitForFinished();
            ADD_FAILURE() << "the program did not end; standard error: " << Errors().toStdString();
            return -1;
        }
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }
    QString Errors() {
        errors += QString::fromLocal8Bit(program.readAllStandardError());
        return errors;
    }
    bool ErrorsSay(const QString& text, int ms) {
        return QTest::qWaitFor([&] { return Errors().contains(text); }, ms);
    }

    // The data lines of today's report file.
    QStringList ReportLines() {
        const QString name = QStringLiteral("Log File/%1_000.txt").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        QStringList lines = QString::fromLatin1(dir.Read(name)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        if (!lines.isEmpty()) lines.removeFirst();  // the header
        return lines;
    }
    static QString ResultColumn(const QString& line) { return line.section(QLatin1Char('\t'), -1).trimmed(); }
    static QString SerialColumn(const QString& line) { return line.section(QLatin1Char('\t'), 4, 4).trimmed(); }
    static int PortColumn(const QString& line) { return line.section(QLatin1Char('\t'), 1, 1).trimmed().toInt(); }

    // The line host's end of a pseudo-terminal, linked as the program folder's COM1.
    void LinkLineHost() {
        char name[256] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        QDir().mkpath(dir.File(QStringLiteral("dosdevices")));
        ASSERT_TRUE(QFile::link(QString::fromLatin1(name), dir.File(QStringLiteral("dosdevices/com1"))));
    }
    void HostSends(const QByteArray& b) { ASSERT_EQ(write(master, b.constData(), size_t(b.size())), b.size()); }
    QByteArray HostReads(int n, int ms) {
        QByteArray got;
        (void)QTest::qWaitFor(
            [&] {
                char buf[256];
                for (ssize_t r; (r = read(master, buf, sizeof buf)) > 0;) got.append(buf, int(r));
                return got.size() >= n;
            },
            ms);
        return got;
    }

    testutil::TempDir dir;
    QProcess program;
    QString errors;
    int master = -1, slave = -1;
};

// What docs/integrator.md's line-host section sets up and runs, two lots on a
// station without a screen: its host script (scripts/line-host.py) sends
// START_TEST and CLOSE_AP for each lot, and the program is started once per lot
// (its close powers the testers back on for the next start).
TEST_F(StationProcessTest, ALineHostRunsTwoLotsOverAPseudoTerminal) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "the line host script (scripts/line-host.py) needs python3";
    SetIni("System.ini", "OPTION", "QORMPMode", QStringLiteral("1"));
    SetIni("System.ini", "RS232", "EnableUART", QStringLiteral("1"));
    QProcess host;
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.setStandardOutputFile(dir.File(QStringLiteral("host.txt")));
    host.start(python, {qEnvironmentVariable("MP_SOURCE_DIR") + QStringLiteral("/scripts/line-host.py"), dir.Path()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(dir.File(QStringLiteral("dosdevices/com1"))).isSymLink(); },
                                30000));
    QString said;
    for (int lot = 0; lot < 2; ++lot) {
        SCOPED_TRACE(lot);
        errors.clear();
        Start({});
        // the host's CLOSE_AP ends it; a host that gave up ends the wait
        QElapsedTimer waited;
        waited.start();
        while (program.state() != QProcess::NotRunning && host.state() != QProcess::NotRunning &&
               waited.elapsed() < 600000) {
            program.waitForFinished(200);
            host.waitForFinished(0);
        }
        said = QString::fromLocal8Bit(dir.Read(QStringLiteral("host.txt")));
        EXPECT_EQ(Finish(60000), 0) << Errors().toStdString() << said.toStdString();
    }
    EXPECT_TRUE(host.state() == QProcess::NotRunning || host.waitForFinished(60000));
    said = QString::fromLocal8Bit(dir.Read(QStringLiteral("host.txt")));
    EXPECT_EQ(host.exitCode(), 0) << said.toStdString();
    // "00 " and one code per port character: every drive passed
    EXPECT_EQ(said.count(QStringLiteral("START_TEST 1111 -> '00 00 00 00 00 '")), 2) << said.toStdString();
    // eight drives passed, eight serial numbers counting on from lot to lot
    const QStringList lines = ReportLines();
    ASSERT_EQ(lines.size(), 8);
    QStringList serials, expected;
    for (const QString& line : lines) {
        EXPECT_EQ(ResultColumn(line), QStringLiteral("Pass")) << line.toStdString();
        serials << SerialColumn(line);
    }
    for (int i = 1; i <= 8; ++i) expected << QStringLiteral("ZEL%1").arg(i, 17, 10, QLatin1Char('0'));
    EXPECT_EQ(serials, expected);
}

// A port character other than "1", line ends included, leaves its port out
// and gets FF; the result line has no line end.
TEST_F(StationProcessTest, LineEndsAfterTheCommandCountAsPorts) {
    LinkLineHost();
    SetIni("System.ini", "OPTION", "QORMPMode", QStringLiteral("1"));
    SetIni("System.ini", "RS232", "EnableUART", QStringLiteral("1"));
    Start({});
    QByteArray answer;
    for (int i = 0; i < 60 && answer.isEmpty(); ++i) {
        HostSends("SCAN");
        answer = HostReads(10, 1000);
    }
    ASSERT_EQ(answer, QByteArray("SCAN_READY")) << Errors().toStdString();
    QTest::qWait(600);
    HostSends("START_TEST 11\r\n");
    // A slow start can answer one of the SCANs above late, in front of the result.
    QByteArray result = HostReads(15, 240000);
    while (result.startsWith("SCAN_READY")) {
        result.remove(0, 10);
        if (result.size() < 15) result += HostReads(15 - int(result.size()), 240000);
    }
    EXPECT_EQ(result, QByteArray("00 00 00 FF FF ")) << Errors().toStdString();
    EXPECT_EQ(HostReads(1, 1000), QByteArray());  // nothing after the line
    const QStringList lines = ReportLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(PortColumn(lines[0]), 0);
    EXPECT_EQ(PortColumn(lines[1]), 1);
    QTest::qWait(600);
    HostSends("CLOSE_AP");
    EXPECT_EQ(Finish(60000), 0);
}

TEST_F(StationProcessTest, ARefusedStationDescriptionEndsAnAutomaticRunWithOne) {
    struct Case {
        const char* name;
        QByteArray text;
        const char* reason;
    };
    const Case cases[] = {
        {"unknown key", "[Station]\nkind = miniport\n[Drive 1]\ncolour = red\n", "line 4: unknown key \"colour\""},
        {"line too long", "[Station]\n# " + QByteArray(1100, 'x') + "\n", "line 2: line too long"},
        {"unknown fault", "[Drive 1]\nfault = explode identify\n", "line 2: unknown fault \"explode\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        dir.Write(QStringLiteral("Station.txt"), c.text);
        Start({QStringLiteral("/s"), QStringLiteral("Default.ini")});
        EXPECT_EQ(Finish(120000), 1);
        EXPECT_TRUE(Errors().contains(QLatin1String(c.reason))) << Errors().toStdString();
        EXPECT_TRUE(Errors().contains(QLatin1String("The automatic run is not started"))) << Errors().toStdString();
        EXPECT_TRUE(ReportLines().isEmpty());
    }
}

// A configuration whose serial numbers are longer than its length (20
// characters, no SNINDEX: length 10) is not run with serial numbers cut to 10.
TEST_F(StationProcessTest, AStartSerialLongerThanTheLengthIsRefusedNotCut) {
    QByteArray config = dir.Read(QStringLiteral("Config/Default.ini"));
    config.replace("SNINDEX=16\r\n", "");
    dir.Write(QStringLiteral("Config/Default.ini"), config);
    Start({QStringLiteral("/s"), QStringLiteral("Default.ini")});
    EXPECT_EQ(Finish(120000), 2);
    EXPECT_TRUE(Errors().contains(QLatin1String("SN Length Error!\r\nBegin SN \"ZEL00000000000000001\" has 20 "
                                                "characters, the SN length is 10")))
        << Errors().toStdString();
    EXPECT_TRUE(ReportLines().isEmpty());
    EXPECT_TRUE(dir.Read(QStringLiteral("Config/Default.ini")).contains("SERIALBEGIN=ZEL00000000000000001"));
}

// A 12-drive tester described in Station.txt on which three drives never
// answer the closing Identify of their port (the 4th Identify each drive sees:
// the start-up scan sends three): the short fail time-out cancels exactly those
// ports with the time-out codes, the nine others pass, and the automatic run
// ends with exit code 2.
TEST_F(StationProcessTest, ThreeDrivesHungInTheClosingIdentifyFailByTheTimeOut) {
    QByteArray station = "[Station]\nkind = pcie-tester\nswitch = 8618\nsystem-disk = yes\n";
    const QList<int> hung = {2, 5, 9};  // report ports (from 0): drives 3, 6 and 10
    for (int i = 1; i <= 12; ++i) {
        station += QStringLiteral("\n[Drive %1]\nserial = QV5520HUNG%2\nmodel = QV5520 NVMe SSD\nfirmware = R0520A01\n"
                                  "capacity = 256GB\nflash-id = 2C C3 08 32 E6 30 00 00\nmode = ISP\n")
                       .arg(i)
                       .arg(i, 4, 10, QLatin1Char('0'))
                       .toLatin1();
        if (hung.contains(i - 1)) station += "fault = hang identify nth 4\n";
    }
    dir.Write(QStringLiteral("Station.txt"), station);
    SetIni("Config/Default.ini", "TESTPROCEDURE", "FailTimeOut", QStringLiteral("30"));
    Start({QStringLiteral("/s"), QStringLiteral("Default.ini")});
    EXPECT_EQ(Finish(240000), 2) << Errors().toStdString();
    const QStringList lines = ReportLines();
    ASSERT_EQ(lines.size(), 12) << lines.join(QLatin1Char('\n')).toStdString();
    QList<int> failed;
    for (const QString& line : lines) {
        const int port = PortColumn(line);
        if (ResultColumn(line) == QLatin1String("Pass")) continue;
        failed << port;
        EXPECT_TRUE(ResultColumn(line).startsWith(QLatin1String("F090("))) << line.toStdString();
    }
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, hung);
    EXPECT_FALSE(Errors().contains(QLatin1String("ERROR: AddressSanitizer"))) << Errors().toStdString();
}

// A drive with too many bad blocks, described in Station.txt: its port fails in
// the pretest's capacity step, the report line shows the codes and the original
// bad-block count the pretest found (not 0), and the port's trace ends with the
// failing step and the same codes.
TEST_F(StationProcessTest, ADriveWithTooManyBadBlocksReportsItsCodesAndOriginalCount) {
    QByteArray bad;
    for (int b = 0; b < 200; ++b) bad += (b ? "," : "") + QByteArray::number(100 + b * 8);  // CH0 CE1
    dir.Write(QStringLiteral("Station.txt"), "[Station]\nkind = miniport\nsystem-disk = yes\n\n[Drive 1]\n"
                                             "serial = QV5520SIM000001\n\n[Drive 2]\nserial = QV5520SIM000002\n"
                                             "bad-blocks = " + bad + "\n");
    Start({QStringLiteral("/s"), QStringLiteral("Default.ini")});
    EXPECT_EQ(Finish(180000), 2) << Errors().toStdString();
    const QStringList lines = ReportLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ResultColumn(lines[0]), QStringLiteral("Pass"));
    EXPECT_EQ(PortColumn(lines[1]), 1);
    EXPECT_EQ(ResultColumn(lines[1]), QStringLiteral("3015(1501)")) << lines[1].toStdString();
    EXPECT_EQ(lines[1].section(QLatin1Char('\t'), 5, 5).trimmed(), QStringLiteral("00200")) << lines[1].toStdString();
    const QString trace = QStringLiteral("Log File/Trace/%1_Port1_Trace.txt")
                              .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    const QList<QByteArray> traced = dir.Read(trace).trimmed().split('\n');
    EXPECT_TRUE(traced.last().trimmed().endsWith("(report code 3015(1501))")) << traced.last().toStdString();
    EXPECT_TRUE(traced.last().startsWith("Fail: step 30, error 15, sub 15")) << traced.last().toStdString();
}

// The finish of an automatic run cannot write System.ini: it is made
// read-only once the port's worker has opened its trace (drive 1 answers the
// closing Identify of its port slowly, so that comes well before the finish).
// Every drive is produced and reported and the configuration keeps the next
// begin, but the program ends with exit code 2 and says why on standard error.
TEST_F(StationProcessTest, ASystemIniThatCannotBeSavedAtTheFinishEndsTheAutomaticRunWithTwo) {
    QByteArray station = dir.Read(QStringLiteral("Station.txt"));
    const int drive1 = station.indexOf("\n[Drive 1]\n");  // the section, not the commented example
    ASSERT_GE(drive1, 0);
    station.insert(drive1 + 11, "fault = slow identify nth 4 ms 3000\n");
    dir.Write(QStringLiteral("Station.txt"), station);
    Start({QStringLiteral("/s"), QStringLiteral("Default.ini")});
    const QString trace = QStringLiteral("Log File/Trace/%1_Port0_Trace.txt")
                              .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(dir.File(trace)); }, 120000)) << Errors().toStdString();
    ASSERT_EQ(program.state(), QProcess::Running);
    ASSERT_TRUE(QFile(dir.File(QStringLiteral("System.ini")))
                    .setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    EXPECT_EQ(Finish(180000), 2) << Errors().toStdString();
    EXPECT_TRUE(Errors().contains(QRegularExpression(QStringLiteral("Unable to write to [^\\n]*/System\\.ini"))))
        << Errors().toStdString();
    const QStringList lines = ReportLines();
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ResultColumn(lines[i]), QStringLiteral("Pass")) << lines[i].toStdString();
        EXPECT_EQ(SerialColumn(lines[i]), QStringLiteral("ZEL%1").arg(i + 1, 17, 10, QLatin1Char('0')));
    }
    EXPECT_TRUE(dir.Read(QStringLiteral("Config/Default.ini")).contains("SERIALBEGIN=ZEL00000000000000005"));
}

// Without a screen and without "/s" nothing would ever happen: standard error
// says so at once, names the arguments it does not know and a serial port that
// does not open.
TEST_F(StationProcessTest, WithoutAScreenAStartThatWaitsSaysSo) {
    SetIni("System.ini", "OPTION", "QORMPMode", QStringLiteral("1"));
    SetIni("System.ini", "RS232", "EnableUART", QStringLiteral("1"));
    SetIni("System.ini", "RS232", "ComportIndex", QStringLiteral("24"));  // COM25: no such port here
    Start({QStringLiteral("-s"), QStringLiteral("Default.ini")});
    EXPECT_TRUE(ErrorsSay(QStringLiteral("the window waits for an operator"), 60000)) << Errors().toStdString();
    EXPECT_TRUE(Errors().contains(QLatin1String("/s <name>.ini")));
    EXPECT_TRUE(Errors().contains(QLatin1String("Command line: \"-s\" is not known and is ignored")));
    EXPECT_TRUE(Errors().contains(QLatin1String("Command line: \"Default.ini\" is not known and is ignored")));
    EXPECT_TRUE(ErrorsSay(QStringLiteral("[RS232]Connect Fail: /dev/ttyS24"), 10000)) << Errors().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);  // it waits, as the line host would need it to
}

// A line host that talks while a run goes, closes in the middle of one, sends
// a burst, or starts a lot the station refuses, on a 4-drive tester whose
// drives hang in the port's closing Identify until the fail time-out cuts
// them (so the run surely goes while the host talks). Each row: what the host
// sends (at once, or once the run's workers are at work) and the exact answer
// (or its pattern), then the report lines, the exit code and the program's end.
TEST_F(StationProcessTest, ALineHostTalkingDuringARunOrRefusedGetsOneAnswerPerCommand) {
    enum When { AtOnce, RunGoing };
    struct Step {
        When when;
        QByteArray send;
        QByteArray answer;  // exact bytes; a pattern when it starts with '^'
        int ms;
    };
    struct Row {
        const char* name;
        const char* ini[3];  // file, section, key=value (empty: none)
        bool hung;           // the drives hang in the port's closing Identify
        bool noSerialIndex;  // the configuration's serial length refuses the start
        QList<Step> steps;
        int reportLines;
        bool closes;  // the last step is a CLOSE_AP that ends the program
    };
    const QByteArray cut = "^00 ((?!00|FF)[0-9A-F]{2} ){4}$";  // every port cut, none passed
    const Row rows[] = {
        {"SCAN, another START_TEST and other text during a run change nothing of it",
         {},
         true,
         false,
         {{AtOnce, "START_TEST 1111", "", 0},
          {RunGoing, "SCAN", "SCAN_READY", 10000},
          {RunGoing, "hello", "", 0},
          {RunGoing, "START_TEST 11", "00 EE EE ", 10000},
          {RunGoing, "", "00 F0 F0 F0 F0 ", 180000},
          {AtOnce, "CLOSE_AP", "", 0}},
         4,
         true},
        {"CLOSE_AP during a run, then a START_TEST: one result line, nothing started",
         {},
         true,
         false,
         {{AtOnce, "START_TEST 1111", "", 0},
          {RunGoing, "CLOSE_AP", "", 0},
          {AtOnce, "START_TEST 1111", cut, 60000}},
         4,
         true},
        {"CLOSE_AP during a run with the finish prompt on: no prompt, the program ends",
         {"System.ini", "OPTION", "ShowChangeDeviceDialog=1"},
         true,
         false,
         {{AtOnce, "START_TEST 1111", "", 0}, {RunGoing, "CLOSE_AP", cut, 60000}},
         4,
         true},
        {"a burst, then SCAN",
         {},
         false,
         false,
         {{AtOnce, QByteArray(3000, 'x'), "", 0}, {AtOnce, "SCAN", "SCAN_READY", 10000}, {AtOnce, "CLOSE_AP", "", 0}},
         0,
         true},
        {"a START_TEST refused by the serial-number setting",
         {},
         false,
         true,
         {{AtOnce, "START_TEST 1101", "00 E4 E4 FF E4 ", 60000}, {AtOnce, "CLOSE_AP", "", 0}},
         0,
         true},
    };
    // (a SCAN rescans: with hung drives the host learns that the station is
    // up from its start-up message, not from a SCAN)
    QByteArray station[2];
    for (int hung = 0; hung < 2; ++hung) {
        station[hung] = "[Station]\nkind = pcie-tester\nswitch = 8618\nsystem-disk = yes\n";
        for (int i = 1; i <= 4; ++i)
            station[hung] += QStringLiteral("\n[Drive %1]\nserial = QV5520LINE%2\nflash-id = 2C C3 08 32 E6 30 00 00\n"
                                            "mode = ISP\n%3")
                                 .arg(i)
                                 .arg(i, 4, 10, QLatin1Char('0'))
                                 .arg(hung ? QStringLiteral("fault = hang identify nth 4\n") : QString())
                                 .toLatin1();
    }
    const QByteArray config = dir.Read(QStringLiteral("Config/Default.ini"));
    const QByteArray system = dir.Read(QStringLiteral("System.ini"));
    LinkLineHost();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        errors.clear();
        dir.Write(QStringLiteral("Station.txt"), station[row.hung ? 1 : 0]);
        dir.Write(QStringLiteral("System.ini"), system);
        QByteArray c = config;
        if (row.noSerialIndex) c.replace("SNINDEX=16\r\n", "");
        dir.Write(QStringLiteral("Config/Default.ini"), c);
        QDir(dir.File(QStringLiteral("Log File"))).removeRecursively();
        SetIni("System.ini", "OPTION", "QORMPMode", QStringLiteral("1"));
        SetIni("System.ini", "RS232", "EnableUART", QStringLiteral("1"));
        SetIni("Config/Default.ini", "TESTPROCEDURE", "FailTimeOut", QStringLiteral("30"));
        if (row.ini[0]) {
            const QString kv = QLatin1String(row.ini[2]);
            SetIni(row.ini[0], row.ini[1], kv.section(QLatin1Char('='), 0, 0).toLatin1().constData(),
                   kv.section(QLatin1Char('='), 1));
        }
        tcflush(slave, TCIOFLUSH);  // what the last program left unread
        (void)HostReads(1 << 16, 100);
        Start({});
        ASSERT_TRUE(ErrorsSay(QStringLiteral("the window waits for an operator"), 60000)) << Errors().toStdString();
        QTest::qWait(1500);
        const QString trace = QStringLiteral("Log File/Trace/%1_Port0_Trace.txt")
                                  .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        for (const Step& step : row.steps) {
            if (step.when == RunGoing) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(dir.File(trace)); }, 120000))
                    << Errors().toStdString();
            }
            QTest::qWait(700);
            if (!step.send.isEmpty()) HostSends(step.send);
            if (step.answer.isEmpty()) continue;
            const bool pattern = step.answer.startsWith('^');
            const int size = pattern ? 15 : int(step.answer.size());
            const QByteArray got = HostReads(size, step.ms);
            if (pattern)
                EXPECT_TRUE(QRegularExpression(QString::fromLatin1(step.answer)).match(QString::fromLatin1(got)).hasMatch())
                    << step.send.left(40).toStdString() << " -> " << got.toStdString();
            else
                EXPECT_EQ(got, step.answer) << step.send.left(40).toStdString() << "\n" << Errors().toStdString();
        }
        EXPECT_EQ(Finish(90000), 0);
        EXPECT_EQ(HostReads(1, 500), QByteArray());  // nothing more than the answers above
        const QStringList lines = ReportLines();
        EXPECT_EQ(lines.size(), row.reportLines) << lines.join(QLatin1Char('\n')).toStdString();
    }
}

}  // namespace
