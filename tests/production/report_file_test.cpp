// The day's report file: header once, one line per port and run in the
// printed column formats, numbering that continues after a restart and starts
// again on a new day, whole lines under concurrent appends, and a file that
// cannot be written is reported and its lines kept until it can be.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common/station_folder.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "production/port_context.h"
#include "production/report_file.h"

namespace {

// The header as printed, without optional columns.
const QByteArray kHeader =
    "  No.    \tPort.        \tStartTime              \tEndTime            \tSerialNumber     "
    "\tOriginal Bad     \tPretest Bad      \tSLC tProg    \tTLC tProg   \tTLC tProg2  \tPretest     \tDL_ISP   "
    "\tCheckISP   \tCopyCompare   \tClearCC   \tQcCheck   \tResult  \r\n";

// The attribute makes the compiler check the arguments against the format string, which is
// parameter 1, with the values starting at parameter 2. It needs a declaration of its own, because
// GCC does not take it on a function definition in this position.
QByteArray F(const char* format, ...) __attribute__((format(printf, 1, 2)));
QByteArray F(const char* format, ...) {
    // Each call formats a single field or a few digits, so 512 bytes leave ample room. A longer
    // result would be cut by vsnprintf but still terminated, and the returned QByteArray copies
    // the text before the buffer goes out of scope.
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return QByteArray(buf);
}

// Expected values of one line. Spec() fills this by position, so the order of the members must
// match its initializer. The six statuses stand in header order: Pretest, DL_ISP, CheckISP,
// CopyCompare, ClearCC, QcCheck.
struct LineSpec {
    int number, port;
    QDateTime start, end;
    QByteArray serial;
    int originalBad, pretestBad;
    const char* statuses[6];
    QByteArray result;  // "Pass" or the code text
};

// One data line, assembled from the printed field formats.
QByteArray Expected(const LineSpec& s) {
    QByteArray l = F("%06d  ", s.number) + F("\t%06d  ", s.port);
    for (const QDateTime& t : {s.start, s.end})
        l += F("\t%04d/%02d/%02d ", t.date().year(), t.date().month(), t.date().day()) +
             F("%02d:%02d:%02d   ", t.time().hour(), t.time().minute(), t.time().second());
    // The serial number is padded to 20 characters and never cut: "SN3" gets 17 spaces, a 20
    // character serial gets none. The min keeps the count from going below zero for a longer one.
    l += "\t" + s.serial + QByteArray(20 - std::min<int>(20, s.serial.size()), ' ');
    l += F("\t    %05d        ", s.originalBad) + F("\t    %05d         ", s.pretestBad);
    // Port() sets no tProg values, so the three tProg columns are expected as dashes in every line
    // built here.
    l += "\t  ----    \t     ----   \t     ----     ";
    l += F("\t  %s      ", s.statuses[0]) + F("\t  %s   ", s.statuses[1]) + F("\t  %s      ", s.statuses[2]) +
         F("\t  %s       ", s.statuses[3]) + F("\t  %s   ", s.statuses[4]) + F("\t  %s      ", s.statuses[5]);
    l += "\t" + s.result + "\r\n";
    return l;
}

// The members are built in the order they are declared and destroyed in reverse. The clock scope
// holds a pointer to clock_, so it has to come after it. GoogleTest makes a new fixture for each
// test, so no numbers, messages or files carry over through these members.
class ReportFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed date is what makes the file name 20260304_000.txt predictable in the tests
        // below.
        clock_.SetLocalTime(QDateTime(QDate(2026, 3, 4), QTime(9, 10, 11)));
        folder_.Folder(QStringLiteral("Log File"));
    }

    // A port's record as a run leaves it.
    std::unique_ptr<PortContext> Port(int port, const char* serial, bool pass) {
        auto ctx = std::make_unique<PortContext>();
        ClearPortContext(*ctx);
        ctx->PortIndex = uint32_t(port);
        std::strcpy(ctx->SerialNumber, serial);
        std::strcpy(ctx->ModelName, "QV5520 SSD");
        InitPortReportRecord(*ctx);
        // The 65 seconds change both the minute and the second, so an end time printed from the
        // wrong field shows up. Every call moves the shared clock on, which tests that depend on
        // the time of day must count in.
        clock_.Advance(65 * 1000);
        ctx->Report.EndTime = LocalSystemTime();
        ctx->Report.OriginalBad = 12;
        ctx->Report.PretestBad = 34;
        ctx->Report.Pretest = 1;
        ctx->Report.DL_ISP = pass ? 1 : 2;
        ctx->Report.Result = pass ? 1 : 2;
        if (!pass) {
            // The four bytes print in hex as step and error, then sub code and library code in
            // brackets: 0x40, 0x16, 0x03 and 0x07 give "4016(0307)".
            ctx->StepCode = 0x40;
            ctx->ErrorCode = 0x16;
            ctx->SubCode = 0x03;
            ctx->LibraryReturnCode = 0x07;
        }
        return ctx;
    }

    // The times are taken from the record because they depend on how often the clock was advanced.
    // The counts, statuses and result are repeated here as literals, so they must be changed
    // together with Port().
    LineSpec Spec(int number, const PortContext& ctx, bool pass) {
        auto time = [](const PortSystemTime& t) {
            return QDateTime(QDate(t.Year, t.Month, t.Day), QTime(t.Hour, t.Minute, t.Second));
        };
        return LineSpec{number, int(ctx.PortIndex), time(ctx.Report.StartTime), time(ctx.Report.EndTime),
                        QByteArray(ctx.SerialNumber), 12, 34,
                        {"Pass", pass ? "Pass" : "Fail", "----", "----", "----", "----"},
                        pass ? QByteArray("Pass") : QByteArray("4016(0307)")};
    }

    testutil::StationFolder folder_;
    plat::VirtualClock clock_;
    plat::ScopedClock clockScope_{&clock_};
    plat::MessageSink sink_;
    ReportColumns columns_;
    ReportFile report_;
};

TEST_F(ReportFileTest, TwoRunsWithARestartGiveOneHeaderAndContinuingNumbers) {
    report_.MakeDailyLogFileName(columns_);
    EXPECT_TRUE(report_.ReportFilePath.endsWith(QStringLiteral("Log File\\20260304_000.txt")));
    EXPECT_EQ(report_.ReportLineNumber, 0u);

    QByteArray expected = kHeader;
    auto a = Port(0, "SN0000000001", true);    // 12 characters: 8 spaces follow
    auto b = Port(3, "ABCDEFGHIJKLMNOPQRST", true);  // 20 characters: none
    ASSERT_TRUE(report_.WriteReportLine(*a, columns_));
    ASSERT_TRUE(report_.WriteReportLine(*b, columns_));
    expected += Expected(Spec(1, *a, true)) + Expected(Spec(2, *b, true));

    // The program restarts on the same day.
    report_.ReportFilePath.clear();
    report_.ReportLineNumber = 0;
    report_.ReportDay = QDate();
    // The path, the number and the day have been reset, so the count of 2 has to come back from
    // the lines already in the file.
    report_.MakeDailyLogFileName(columns_);
    EXPECT_EQ(report_.ReportLineNumber, 2u);

    auto c = Port(1, "SN3", false);
    ASSERT_TRUE(report_.WriteReportLine(*c, columns_));
    EXPECT_EQ(c->Report.Number, 3u);
    expected += Expected(Spec(3, *c, false));

    const QByteArray file = folder_.Read(QStringLiteral("Log File/20260304_000.txt"));
    // Comparing the whole file also proves that the restart added no second header and left the
    // first two lines untouched.
    EXPECT_EQ(file, expected);
    EXPECT_TRUE(file.endsWith("\t4016(0307)\r\n"));
    EXPECT_EQ(sink_.Count(), 0u);
}

TEST_F(ReportFileTest, NumberingContinuesAfterLinesOneToSeven) {
    QByteArray text = kHeader;
    // The seeded lines have a valid number and port but no further columns, so finding the last
    // number must not depend on a complete line.
    for (int n = 1; n <= 7; ++n) text += F("%06d  \t000000  rest of line\r\n", n);
    folder_.Bytes(QStringLiteral("Log File/20260304_000.txt"), text);
    report_.MakeDailyLogFileName(columns_);
    auto ctx = Port(0, "X", true);
    ASSERT_TRUE(report_.WriteReportLine(*ctx, columns_));
    EXPECT_EQ(ctx->Report.Number, 8u);
    EXPECT_TRUE(folder_.Read(QStringLiteral("Log File/20260304_000.txt")).contains("\r\n000008  \t000000  "));
}

TEST_F(ReportFileTest, MidnightStartsTheNextDaysFileFromOne) {
    // Port() adds 65 seconds, so the first line is written at 23:58:05 on the 4th. Five more
    // minutes lead to 00:03:05 on the 5th. MakeDailyLogFileName is not called here:
    // WriteReportLine has to notice the new day itself.
    clock_.SetLocalTime(QDateTime(QDate(2026, 3, 4), QTime(23, 57, 0)));
    auto first = Port(0, "A", true);
    ASSERT_TRUE(report_.WriteReportLine(*first, columns_));
    EXPECT_EQ(first->Report.Number, 1u);
    clock_.Advance(5 * 60 * 1000);
    auto second = Port(0, "B", true);
    ASSERT_TRUE(report_.WriteReportLine(*second, columns_));
    EXPECT_EQ(second->Report.Number, 1u);
    EXPECT_TRUE(report_.ReportFilePath.endsWith(QStringLiteral("20260305_000.txt")));
    EXPECT_TRUE(folder_.Read(QStringLiteral("Log File/20260305_000.txt")).startsWith(kHeader));
}

TEST_F(ReportFileTest, OptionalColumns) {
    ReportColumns all;
    all.enablePpid = all.showGuid = all.showSupportPsid = all.psidSet = true;
    const QByteArray header = ReportHeader(all);
    EXPECT_TRUE(header.contains(
        "\tSerialNumber     \t            PPID                 \t            GUID                 "
        "\t      MSID                   \tPSID                  \tOriginal Bad     "));
    auto ctx = Port(0, "SN", true);
    // The expected line shows the limits: the PPID is cut from 37 to 32 characters and the MSID
    // from 20 to 16, the 16 GUID bytes become 32 upper case hex digits, and the short PSID is
    // printed without padding.
    std::strcpy(ctx->Ppid, "PPID-0123456789-0123456789-0123456789");  // longer than 32
    for (int i = 0; i < 16; ++i) ctx->Guid[i] = uint8_t(0xA0 + i);
    std::strcpy(ctx->Msid, "MSID0123456789ABCDEF");
    std::strcpy(ctx->Psid, "PSID");
    const QByteArray line = ReportLine(*ctx, all);
    EXPECT_TRUE(line.contains("\t PPID-0123456789-0123456789-01234 \tA0A1A2A3A4A5A6A7A8A9AAABACADAEAF"
                              "\t MSID0123456789AB \t PSID \t    00012"))
        << line.constData();
}

TEST_F(ReportFileTest, ConcurrentLinesStayWhole) {
    const QString path = folder_.File(QStringLiteral("Log File/lines.txt"));
    std::vector<std::unique_ptr<PortContext>> ports;
    // The records are made before any thread starts, because Port() moves the shared clock. Each
    // thread then works with its own record, and what the threads share is the file.
    for (int p = 0; p < kPortCount; ++p) ports.push_back(Port(p, "SERIAL", p % 2 == 0));
    std::vector<std::thread> threads;
    for (int p = 0; p < kPortCount; ++p)
        threads.emplace_back([&, p] {
            for (int k = 0; k < 20; ++k) AppendReportLine(path, *ports[p], columns_);
        });
    for (auto& t : threads) t.join();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // The literal 12 stands for kPortCount, so both must change together. The text ends in a
    // newline, so the split yields one empty last element: 1 + 240 + 1 = 242.
    ASSERT_EQ(lines.size(), 1 + 12 * 20 + 1);  // header, lines, the empty rest
    EXPECT_EQ(lines[0] + '\n', kHeader);
    for (int i = 1; i <= 12 * 20; ++i) {
        const int port = lines[i].mid(10, 6).toInt();
        ASSERT_TRUE(port >= 0 && port < kPortCount) << lines[i].constData();
        // ReportLine ends its text with a bare "\n" while the file holds "\r\n". The file was
        // opened without text mode, so the "\r" is still there and the split took away just the
        // "\n".
        EXPECT_EQ(lines[i] + '\n', ReportLine(*ports[port], columns_).replace("\n", "\r\n"));
    }
}

TEST_F(ReportFileTest, AnUnwritableFolderIsReportedOnce) {
    QDir(folder_.File(QStringLiteral("Log File"))).removeRecursively();
    // A plain file now has the folder's name, so no file can be opened below that path, whatever
    // rights the user running the test has.
    folder_.Bytes(QStringLiteral("Log File"), "not a folder");
    auto ctx = Port(0, "SN", true);
    EXPECT_FALSE(report_.WriteReportLine(*ctx, columns_));
    EXPECT_FALSE(report_.WriteReportLine(*ctx, columns_));
    ASSERT_EQ(sink_.Count(), 1u);
    EXPECT_TRUE(sink_.Last().text.startsWith(QStringLiteral("Unable to write to ") + report_.ReportFilePath + "\n"))
        << sink_.Last().text.toStdString();
}

// Lines that cannot be written are kept with their numbers: in the fallback
// file the warning names, and in the report file, in order, once it can be
// written again; then the fallback file goes.
TEST_F(ReportFileTest, LinesThatCannotBeWrittenAreKeptAndWrittenLaterInOrder) {
    QDir(folder_.File(QStringLiteral("Log File"))).removeRecursively();
    folder_.Bytes(QStringLiteral("Log File"), "not a folder");
    std::vector<std::unique_ptr<PortContext>> ports;
    for (int p = 0; p < 3; ++p) ports.push_back(Port(p, "KEPT", true));
    // A line that fails still uses up its number: these three take 1 to 3, and the line written
    // after the repair gets 4.
    for (auto& c : ports) EXPECT_FALSE(report_.WriteReportLine(*c, columns_));
    EXPECT_EQ(report_.PendingReportLines(), 3u);
    ASSERT_EQ(sink_.Count(), 1u);
    const QString fallback = folder_.File(QStringLiteral("ReportLinesNotWritten.txt"));
    EXPECT_TRUE(sink_.Last().text.contains(fallback)) << sink_.Last().text.toStdString();
    const QByteArray kept = folder_.Read(QStringLiteral("ReportLinesNotWritten.txt"));
    for (auto& c : ports) EXPECT_TRUE(kept.contains(ReportLine(*c, columns_).replace("\n", "\r\n")));

    QFile::remove(folder_.File(QStringLiteral("Log File")));
    folder_.Folder(QStringLiteral("Log File"));
    auto next = Port(3, "AFTER", false);
    // This one call has to write the three kept lines first and then its own, or the order checked
    // below would be wrong.
    ASSERT_TRUE(report_.WriteReportLine(*next, columns_));
    EXPECT_EQ(report_.PendingReportLines(), 0u);
    EXPECT_FALSE(QFile::exists(fallback));
    const QList<QByteArray> lines = folder_.Read(QStringLiteral("Log File/20260304_000.txt")).split('\n');
    ASSERT_EQ(lines.size(), 1 + 4 + 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[1 + i] + '\n', ReportLine(*ports[size_t(i)], columns_).replace("\n", "\r\n"));
    EXPECT_EQ(lines[4] + '\n', ReportLine(*next, columns_).replace("\n", "\r\n"));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[1 + i].left(6).toInt(), i + 1);
}

// Lines an earlier run of the program kept (its report folder was gone) are
// written at the next start: the folder is made again, the lines go into their
// day's file with their numbers, the next line continues the numbering, and the
// fallback file goes. While the program folder cannot take the fallback file,
// the lines are kept in memory only, never in another folder.
TEST_F(ReportFileTest, KeptLinesOfAnEarlierRunAreWrittenAtTheNextStart) {
    const QString temp = QDir::tempPath() + QStringLiteral("/ReportLinesNotWritten.txt");
    // If no such file exists in the temp folder, both time stamps are invalid and compare equal,
    // so the check holds in that case too.
    const QDateTime tempBefore = QFileInfo(temp).lastModified();
    QDir(folder_.File(QStringLiteral("Log File"))).removeRecursively();
    folder_.Bytes(QStringLiteral("Log File"), "not a folder");
    folder_.Folder(QStringLiteral("ReportLinesNotWritten.txt"));  // the fallback file cannot be made
    std::vector<std::unique_ptr<PortContext>> ports;
    {
        ReportFile earlier;
        for (int p = 0; p < 2; ++p) ports.push_back(Port(p, "KEPT", true));
        for (auto& c : ports) EXPECT_FALSE(earlier.WriteReportLine(*c, columns_));
        EXPECT_EQ(QFileInfo(temp).lastModified(), tempBefore) << "kept outside the program folder";
        QDir(folder_.File(QStringLiteral("ReportLinesNotWritten.txt"))).removeRecursively();
        ports.push_back(Port(2, "KEPT", false));
        // The fallback file can be made again from here on. It has to receive the first two lines
        // as well, which were held in memory until now, because the object is destroyed at the end
        // of this block and the file is then the one place they survive.
        EXPECT_FALSE(earlier.WriteReportLine(*ports.back(), columns_));
        ASSERT_TRUE(QFile::exists(folder_.File(QStringLiteral("ReportLinesNotWritten.txt"))));
    }
    QFile::remove(folder_.File(QStringLiteral("Log File")));  // the folder is gone, not made again by hand

    ASSERT_TRUE(report_.WriteKeptLines(columns_));
    EXPECT_FALSE(QFile::exists(folder_.File(QStringLiteral("ReportLinesNotWritten.txt"))));
    auto next = Port(3, "AFTER", true);
    ASSERT_TRUE(report_.WriteReportLine(*next, columns_));
    const QList<QByteArray> lines = folder_.Read(QStringLiteral("Log File/20260304_000.txt")).split('\n');
    ASSERT_EQ(lines.size(), 1 + 4 + 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[1 + i] + '\n', ReportLine(*ports[size_t(i)], columns_).replace("\n", "\r\n"));
    EXPECT_EQ(lines[4] + '\n', ReportLine(*next, columns_).replace("\n", "\r\n"));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[1 + i].left(6).toInt(), i + 1);
}

TEST_F(ReportFileTest, InitCardResultIsReplacedWhole) {
    std::vector<std::thread> threads;
    for (int p = 0; p < kPortCount; ++p)
        threads.emplace_back([p] {
            // The parity of p + k makes neighbouring threads write different texts. "Fail" is
            // shorter than "Success", so overwriting in place without cutting the file could leave
            // "Failess".
            for (int k = 0; k < 10; ++k) WriteInitCardResult((p + k) % 2 == 0);
        });
    for (auto& t : threads) t.join();
    const QByteArray text = folder_.Read(QStringLiteral("InitCardResult.log"));
    EXPECT_TRUE(text == "Success" || text == "Fail") << text.constData();
    ASSERT_TRUE(WriteInitCardResult(false));
    EXPECT_EQ(folder_.Read(QStringLiteral("InitCardResult.log")), QByteArray("Fail"));
}

}  // namespace
