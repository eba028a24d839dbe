// Whole runs through the window's Start on the sample station's four drives
// where the port's files cannot be written: the trace log's folder or the
// dump folder is a plain file, or the dump folder lies on a small tmpfs that
// is full. The drives are still produced (read back: Identify Controller's
// serial numbers, the report lines), and each port says what it could not
// write: its status after the finish and the debug output.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>
#include <functional>
#include <string>
#include <sys/mount.h>

#include "mainwindow/main_form.h"
#include "mainwindow/run_panel.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "production/run_controller.h"
#include "sim/station.h"
#include "window_test_fixture.h"

namespace {

class UnwrittenFilesTest : public testutil::SampleWindowTest {
public:
    void SetUp() override {
        SampleWindowTest::SetUp();
        sim::BuildDefaultStation(station_);
    }
    void TearDown() override {
        SampleWindowTest::TearDown();
        if (!mounted_.isEmpty()) ::umount2(mounted_.toLocal8Bit().constData(), MNT_DETACH);
    }

    // A plain file where the program expects a folder.
    bool FileInPlaceOf(const QString& rel) {
        folder_.Bytes(rel, "not a folder");
        return QFileInfo(folder_.File(rel)).isFile();
    }
    // The folder rel on a 64 KiB tmpfs filled to the last block; false when
    // this process may not mount one.
    bool FullDiskAt(const QString& rel) {
        const QString path = QDir(folder_.File(rel)).absolutePath();
        QDir().mkpath(path);
        if (::mount("tmpfs", path.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0) return false;
        mounted_ = path;
        QFile filler(path + QStringLiteral("/filler.bin"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) {
        }
        return true;
    }

    RunController& Run() { return form_->Run->Controller(); }

    QString mounted_;
};

struct Row {
    const char* name;
    // Makes the files unwritable; false when this process cannot (the row is skipped).
    std::function<bool(UnwrittenFilesTest&)> make;
    // The first file a port could not write, as its status names it ("%1": the port from 0).
    QString firstFile;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class UnwrittenFilesRows : public UnwrittenFilesTest, public ::testing::WithParamInterface<Row> {};

const Row kRows[] = {
    {"TraceFolderIsAFile", [](UnwrittenFilesTest& t) { return t.FileInPlaceOf(QStringLiteral("Log File/Trace")); },
     QStringLiteral("_Port%1_Trace.txt")},
    {"DumpFolderIsAFile", [](UnwrittenFilesTest& t) { return t.FileInPlaceOf(QStringLiteral("TestResult")); },
     QStringLiteral(".bin")},
    {"DumpDiskIsFull", [](UnwrittenFilesTest& t) { return t.FullDiskAt(QStringLiteral("TestResult")); },
     QStringLiteral(".bin")},
};

TEST_P(UnwrittenFilesRows, EachPortSaysWhatItCouldNotWriteAndTheDrivesAreStillProduced) {
    const Row& row = GetParam();
    if (!row.make(*this)) GTEST_SKIP() << "this process may not set this row up";
    plat::DebugCapture debug;
    Start();
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish(240000));

    EXPECT_EQ(Run().LastRunPassed(), 4);
    EXPECT_EQ(DriveSerials(), (std::vector<std::string>{"ZEL00000000000000001", "ZEL00000000000000002",
                                                        "ZEL00000000000000003", "ZEL00000000000000004"}));
    const QList<QByteArray> lines = ReportLines();
    ASSERT_EQ(lines.size(), 4);
    for (const QByteArray& l : lines) EXPECT_TRUE(l.endsWith("Pass")) << l.toStdString();

    const QRegularExpression said(QStringLiteral("Not written \\(disk full\\?\\): (\\d+) file\\(s\\), first (.+)$"));
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const QString status = Label(QStringLiteral("LB_DeviceStatus%1").arg(n + 1));
        const QRegularExpressionMatch m = said.match(status);
        ASSERT_TRUE(m.hasMatch()) << status.toStdString();
        const QString first = m.captured(2);
        const QString expected = row.firstFile.contains(QLatin1String("%1")) ? row.firstFile.arg(n) : row.firstFile;
        EXPECT_TRUE(first.endsWith(expected)) << first.toStdString();
        // one trace file is one file, however many lines it lost
        if (row.firstFile.contains(QLatin1String("Trace"))) {
            EXPECT_EQ(m.captured(1).toInt(), 1);
        } else {
            EXPECT_GE(m.captured(1).toInt(), 1);
        }
        EXPECT_TRUE(debug.Contains(QStringLiteral("[Port%1] not written: %2").arg(n).arg(first)))
            << debug.Lines().join(QLatin1Char('\n')).toStdString();
    }
    // A dump that could not be written whole is not left behind (an empty
    // buffer's dump is an empty file, and it fits).
    if (!row.firstFile.contains(QLatin1String("Trace"))) {
        const QRegularExpression dump(QStringLiteral("^\\[Dump\\] port \\d+: (.+) not written \\((\\d+) bytes\\)$"));
        int dumps = 0;
        for (const QString& line : debug.Lines()) {
            const QRegularExpressionMatch m = dump.match(line);
            if (!m.hasMatch()) continue;
            ++dumps;
            EXPECT_FALSE(QFileInfo::exists(plat::NativePath(m.captured(1)))) << line.toStdString();
        }
        EXPECT_GT(dumps, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, UnwrittenFilesRows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
