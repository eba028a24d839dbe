/*
 * Exercises path, file, folder and marker helpers on a real scratch folder, and the waiting and
 * day-change helpers on substituted clocks. A fixture redirects the program folder before each
 * file test and restores it afterwards, so names built from that folder land in the scratch
 * folder. Results are mostly checked through the scratch folder's own reader or Qt, not through
 * the helper under test. The delay tests install a clock for their scope and compare the returned
 * milliseconds with the requested ones, while queued calls show whether GUI events ran.
 */
#include "hardware/file_helpers.h"

#include "common/temp_dir.h"
#include "hardware/program_folder.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// Points "the program folder" at a scratch folder for one test.
class FileHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetExecutablePathOverride(dir.File("mp5520rn"));
        // Save before overwriting: ProgramFolderPath lives outside the fixture, and the assignment
        // below destroys the value that TearDown has to put back.
        savedFolder = ProgramFolderPath;
        ProgramFolderPath = dir.Path();
    }
    void TearDown() override {
        plat::SetExecutablePathOverride(QString());
        ProgramFolderPath = savedFolder;
    }
    // As a member, the folder object exists before SetUp runs and is destroyed after TearDown, so
    // the redirected paths never outlast it during a test.
    testutil::TempDir dir;
    QString savedFolder;
};

TEST_F(FileHelpers, ProgramFolder) {
    EXPECT_EQ(GetProgramFolder(), dir.Path());
    char buf[520];
    // With every byte set to 'x', the zero expected at index 519 can come from nowhere but the
    // helper, even though the path ends far earlier.
    std::memset(buf, 'x', sizeof buf);
    GetProgramFolder(buf, sizeof buf);
    EXPECT_EQ(QString::fromLatin1(buf), dir.Path());
    EXPECT_EQ(buf[519], '\0');
    // Five bytes hold four characters and the terminator, so a longer path is cut to size - 1.
    char small[5];
    GetProgramFolder(small, sizeof small);
    EXPECT_EQ(std::strlen(small), 4u);  // truncated, still terminated
}

TEST_F(FileHelpers, ReadFileToBuffer) {
    dir.Write("img.bin", QByteArray("0123456789"));
    dir.Write("empty.bin", QByteArray());
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // One byte short of the ten-byte file: the read is refused whole instead of being cut. The
    // next call, with exactly 10, succeeds, so no room for a terminator is needed.
    EXPECT_EQ(ReadFileToBuffer(dir.File("img.bin"), buf, 9), -1);
    EXPECT_EQ(buf[0], '#');  // untouched
    EXPECT_EQ(ReadFileToBuffer(dir.File("img.bin"), buf, 10), 10);
    EXPECT_EQ(QByteArray(buf, 10), QByteArray("0123456789"));
    // Empty gives 0, while a missing file or null buffer gives -1, so a caller can tell an empty
    // file from a failed read.
    EXPECT_EQ(ReadFileToBuffer(dir.File("empty.bin"), buf, 16), 0);
    EXPECT_EQ(ReadFileToBuffer(dir.File("missing.bin"), buf, 16), -1);
    EXPECT_EQ(ReadFileToBuffer(dir.File("img.bin"), nullptr, 16), -1);
    // Windows-style path with another letter case.
    EXPECT_EQ(ReadFileToBuffer(dir.Path() + "IMG.BIN", buf, 16), 10);

    QByteArray big(3000, 'q');
    // The odd last byte exposes a read that stops early or loses the tail. The file is then opened
    // with a backslash and "sub" for "Sub", so folder names are matched without regard to case
    // too.
    big[2999] = 'z';
    dir.Write("Sub/big.bin", big);
    QByteArray in(3000, '\0');
    EXPECT_EQ(ReadFileToBuffer(dir.Path() + "sub\\big.bin", in.data(), in.size()), 3000);
    EXPECT_EQ(in, big);
}

TEST_F(FileHelpers, WritesAndSizes) {
    // 2049 is 2 * 1024 + 1, leaving one byte over after even blocks, and 0 must still create a
    // file.
    const struct {
        int length;
    } cases[] = {{1024}, {2049}, {0}, {1}};
    for (const auto& c : cases) {
        QByteArray data(c.length, '\0');
        // The values repeat every 256 bytes, so index 2048 holds 0 again; moved or lost bytes show
        // up in the comparison below.
        for (int i = 0; i < c.length; ++i) data[i] = char(i);
        const QString path = dir.File(QStringLiteral("save%1.bin").arg(c.length));
        EXPECT_EQ(SaveBufferToFile(path, data.constData(), data.size()), c.length);
        // Needed for length 0: GetFileLength also returns 0 for a missing file, so the length
        // alone would not prove that the file was created.
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_EQ(dir.Read(QStringLiteral("save%1.bin").arg(c.length)), data);
        EXPECT_EQ(GetFileLength(path), c.length);
        EXPECT_EQ(GetFileSizeOf(path.toLatin1().constData()), c.length);
    }
    // Missing parent folders are not created. The result 0 is also what a successful empty save
    // returns, so callers must compare it with the length they asked for.
    EXPECT_EQ(SaveBufferToFile(dir.File("no/such/folder/x.bin"), "ab", 2), 0);
    EXPECT_EQ(GetFileLength(dir.File("missing")), 0);

    // Eleven old bytes against three new ones: writing without truncating would leave "new
    // content".
    dir.Write("w.bin", QByteArray("old content"));
    EXPECT_TRUE(WriteBinaryFile(dir.File("w.bin"), "new", 3));
    EXPECT_EQ(dir.Read("w.bin"), QByteArray("new"));
    EXPECT_FALSE(WriteBinaryFile(dir.File("no/such/w.bin"), "new", 3));

    dir.Write("r.bin", QByteArray(5000, 'o'));
    EXPECT_TRUE(ReplaceFileWithBuffer(dir.File("r.bin"), "xy", 2));
    EXPECT_EQ(dir.Read("r.bin"), QByteArray("xy"));

    // A lone \n gains a \r, while an existing \r\n stays as it is and does not become \r\r\n. The
    // second call adds to the end, so both calls show in the result.
    EXPECT_TRUE(AppendTextFile(dir.File("log.txt"), "a\nb\r\n"));
    EXPECT_TRUE(AppendTextFile(dir.File("log.txt"), QStringLiteral("c\n")));
    EXPECT_EQ(dir.Read("log.txt"), QByteArray("a\r\nb\r\nc\r\n"));
    EXPECT_FALSE(AppendTextFile(dir.File("no/such/log.txt"), "x"));
}

// The folder part and the last extension are dropped: "archive.tar.gz" keeps ".tar". A drive colon
// ends the folder part as a slash does, and the dot in "dir.d" belongs to the folder, so "file"
// stays whole.
TEST_F(FileHelpers, RemoveFileExtension) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\a\\Config\\Default.ini", "Default"}, {"archive.tar.gz", "archive.tar"}, {"C:name.ini", "name"},
        {"/tmp/x/Plain", "Plain"},                  {"dir.d\\file", "file"},           {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(RemoveFileExtension(QString::fromLatin1(c.path)), c.name) << c.path;
}

TEST_F(FileHelpers, ConfigFileExists) {
    dir.Write("config/Default.ini", QByteArray("[TESTPROCEDURE]\r\n"));
    // This file really exists one level above the config folder, so the two false results for it
    // below come from refusing the climb, not from a missing file.
    dir.Write("Outside.ini", QByteArray("x"));
    EXPECT_TRUE(ConfigFileExists(QStringLiteral("Default.ini")));
    EXPECT_TRUE(ConfigFileExists(QStringLiteral("default.INI")));
    EXPECT_FALSE(ConfigFileExists(QStringLiteral("Other.ini")));
    EXPECT_FALSE(ConfigFileExists(QStringLiteral("..\\Outside.ini")));
    EXPECT_FALSE(ConfigFileExists(QStringLiteral("../Outside.ini")));
    EXPECT_FALSE(ConfigFileExists(QString()));
}

// Writes that fail after the file opened: the full-disk device stands for a
// full disk (every write to it fails), reached as itself and through a link in
// the program folder. A folder in place of the file cannot be written at all.
TEST_F(FileHelpers, FailedWritesAreReported) {
    const QString full = QStringLiteral("/dev/full");
    if (!QFileInfo(full).isWritable()) GTEST_SKIP() << "no full-disk device";
    // The link gives the device an ordinary name in the scratch folder, so the helpers meet the
    // failure through a normal path as well.
    ASSERT_TRUE(QFile::link(full, dir.File("full.bin")));
    QDir().mkpath(dir.File("folder.bin"));
    const QByteArray data(5000, 'd');
    for (const QString& path : {full, dir.File("full.bin"), dir.File("folder.bin")}) {
        EXPECT_FALSE(WriteBinaryFile(path, data.constData(), data.size())) << path.toStdString();
        EXPECT_FALSE(WriteBinaryFile(path, "x", 1)) << path.toStdString();  // fits any buffer: fails on the flush
        // This helper reports a count, not a bool: any value below the requested length means
        // failure, whether nothing or a part was written.
        EXPECT_LT(SaveBufferToFile(path, data.constData(), data.size()), data.size()) << path.toStdString();
        EXPECT_LT(SaveBufferToFile(path, "x", 1), 1) << path.toStdString();
        EXPECT_FALSE(AppendTextFile(path, "line\n")) << path.toStdString();
        EXPECT_FALSE(AppendTextFile(path, QStringLiteral("line\n"))) << path.toStdString();
    }
    // A marker whose file cannot take its byte is reported.
    ASSERT_TRUE(QFile::link(full, dir.File("S9_PASS.ini")));
    EXPECT_FALSE(WritePassFailMarker(QStringLiteral("S9"), true));
    // Replacing deletes the old entry first: a folder stays and is refused.
    EXPECT_FALSE(ReplaceFileWithBuffer(dir.File("folder.bin"), "xy", 2));
    EXPECT_TRUE(QFileInfo(dir.File("folder.bin")).isDir());
}

TEST_F(FileHelpers, PassFailMarkers) {
    EXPECT_TRUE(WritePassFailMarker(QStringLiteral("S123"), true));
    // One zero byte, not an empty file: a marker that was created but never filled would differ
    // here.
    EXPECT_EQ(dir.Read("S123_PASS.ini"), QByteArray(1, '\0'));
    EXPECT_TRUE(WritePassFailMarker(QStringLiteral("S123"), false));
    EXPECT_EQ(dir.Read("S123_FAIL.ini"), QByteArray(1, '\0'));

    // Outside text never leaves the folder.
    EXPECT_TRUE(WritePassFailMarker(QStringLiteral("../x y"), true));
    // The slash and the space each become an underscore. The leading dots may stay because no
    // separator is left to make them a parent folder.
    EXPECT_EQ(dir.Read(".._x_y_PASS.ini"), QByteArray(1, '\0'));
    EXPECT_TRUE(WritePassFailMarker(QStringLiteral("C:\\evil"), false));
    EXPECT_TRUE(QFile::exists(dir.File("C__evil_FAIL.ini")));
    EXPECT_FALSE(WritePassFailMarker(QString(), true));
    EXPECT_FALSE(WritePassFailMarker(QStringLiteral(".."), true));
    EXPECT_FALSE(QFile::exists(dir.File("_PASS.ini")));

    // Letters, digits, '-', '_' and '.' pass through. Each other character here becomes one
    // underscore, including the non-ASCII letter, and a name of nothing but dots is refused with
    // an empty result.
    const struct {
        const char* in;
        const char* out;
        bool ok;
    } names[] = {{"AB-1_2.x", "AB-1_2.x", true}, {"a/b\\c", "a_b_c", true}, {".", "", false},
                 {"...", "", false},              {"", "", false},          {"\xe9t", "_t", true}};
    for (const auto& n : names) {
        // Starts as the opposite of the expected value, so a function that never writes the flag
        // fails in every row.
        bool ok = !n.ok;
        EXPECT_EQ(SafeFileName(QString::fromLatin1(n.in), &ok), QString::fromLatin1(n.out)) << n.in;
        EXPECT_EQ(ok, n.ok) << n.in;
    }
}

TEST_F(FileHelpers, Folders) {
    CreateLogFolders();
    for (const char* f : {"Log File", "File For Linux Tool", "RDT File", "RDT File/DBG", "TestResult",
                          "Log File/CopyCompareFail", "Log File/Trace"})
        EXPECT_TRUE(QDir(dir.File(f)).exists()) << f;
    CreateLogFolders();  // a second start changes nothing

    EXPECT_TRUE(CreateFolderPath(dir.Path() + "Log File\\Trace"));  // all exist
    EXPECT_TRUE(CreateFolderPath(dir.Path() + "a\\b\\c\\"));
    EXPECT_TRUE(QDir(dir.File("a/b/c")).exists());
    // A file already holds the name that would have to be a folder, so the path below it cannot be
    // made.
    dir.Write("plain", QByteArray("x"));
    EXPECT_FALSE(CreateFolderPath(dir.Path() + "plain\\sub"));

    dir.Write("tree/one.txt", "1");
    dir.Write("tree/sub/two.txt", "2");
    dir.Write("tree/sub/deeper/three.txt", "3");
    dir.Write("keep/outside.txt", "keep");
    // Following this link while deleting would reach the file in "keep", which lies outside the
    // tree.
    ASSERT_TRUE(QFile::link(dir.File("keep"), dir.File("tree/link")));
    DeleteFolderTree(dir.Path() + "tree\\");
    EXPECT_FALSE(QFile::exists(dir.File("tree/one.txt")));
    EXPECT_FALSE(QFile::exists(dir.File("tree/sub/two.txt")));
    EXPECT_FALSE(QFile::exists(dir.File("tree/sub/deeper/three.txt")));
    // Files are deleted at every depth but the folders stay, so callers must not expect the path
    // itself to be gone.
    EXPECT_TRUE(QDir(dir.File("tree/sub/deeper")).exists());
    EXPECT_TRUE(QFile::exists(dir.File("keep/outside.txt")));  // the link was not followed
}

// A clock whose tick counter is about to wrap.
class WrappingClock final : public plat::Clock {
public:
    uint32_t TickCount() override { return tick_; }
    using plat::Clock::Sleep;
    // Advances the counter without real waiting, and the unsigned addition wraps at 2^32.
    // Overriding one overload hides the others of that name, hence the using-declaration above.
    bool Sleep(uint32_t ms, std::stop_token) override { tick_ += ms; return true; }
    QDateTime LocalNow() override { return QDateTime(QDate(2026, 1, 1), QTime(0, 0)); }
    QDateTime UtcNow() override { return LocalNow().toUTC(); }

private:
    // Sixteen below the wrap, so any wait longer than 15 ms crosses zero.
    uint32_t tick_ = 0xFFFFFFF0u;
};

TEST(Delay, GuiThreadProcessesEventsUntilTimeIsUp) {
    plat::VirtualClock vc;
    plat::ScopedClock scope(&vc);
    int ran = 0;
    // A queued call waits until the application's events are processed, so the count proves that
    // the delay did so, even for a wait of zero.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran] { ++ran; }, Qt::QueuedConnection);
    const uint64_t before = vc.ElapsedMs();
    // The wait ends once the elapsed time exceeds the request, not when it equals it: 0 takes 1 ms
    // and 250 takes 251.
    EXPECT_EQ(Delay(0), 1u);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(vc.ElapsedMs() - before, 1u);
    EXPECT_EQ(Delay(250), 251u);
}

TEST(Delay, SurvivesTickCounterWrap) {
    WrappingClock wc;
    plat::ScopedClock scope(&wc);
    // The counter ends at 85, and 85 - 0xFFFFFFF0 in 32-bit unsigned arithmetic is 101. Comparing
    // against an absolute end tick would break at the wrap.
    EXPECT_EQ(Delay(100), 101u);
}

TEST(Delay, WorkerOnlySleeps) {
    plat::VirtualClock vc;
    plat::ScopedClock scope(&vc);
    bool ranOnWorker = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ranOnWorker = true; }, Qt::QueuedConnection);
    uint32_t elapsed = 0;
    std::thread worker([&] { elapsed = Delay(5000); });
    // Joining before reading makes the plain variable written by the worker visible here, and
    // keeps the clock installed for as long as the worker uses it.
    worker.join();
    EXPECT_GT(elapsed, 5000u);
    EXPECT_FALSE(ranOnWorker);  // GUI events are not run by a worker's delay
    // Also empties the queue while ranOnWorker still exists, since the pending call holds a
    // reference to it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ranOnWorker);
}

// Elapsed time plays no part: one second across midnight is a new day, while 31 days back to the
// same day number is not.
TEST(IsNewDay, ComparesTheDayOfTheMonth) {
    plat::VirtualClock vc(QDateTime(QDate(2026, 1, 16), QTime(0, 0, 0)));
    plat::ScopedClock scope(&vc);
    EXPECT_TRUE(IsNewDay(QDateTime(QDate(2026, 1, 15), QTime(23, 59, 59))));
    EXPECT_FALSE(IsNewDay(QDateTime(QDate(2026, 1, 16), QTime(0, 0, 0))));
    EXPECT_FALSE(IsNewDay(QDateTime(QDate(2025, 12, 16), QTime(8, 0, 0))));  // same day of another month
}

}  // namespace
