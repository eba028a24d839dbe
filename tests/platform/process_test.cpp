/*
 * Runs small system programs through the process helpers and checks the flags, exit code, output
 * and error text that come back. The waiting form is tried with no limit and with a short one, the
 * detached form by its process id.
 */
#include "platform/process.h"

#include "common/temp_dir.h"
#include "platform/clock.h"

#include <QFile>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

TEST(Process, RunsByAbsolutePathAndReportsTheExitCode) {
    const struct {
        const char* program;
        int exitCode;
    } cases[] = {{"/bin/true", 0}, {"/bin/false", 1}};
    for (const auto& c : cases) {
        const auto r = plat::StartProcess(QString::fromLatin1(c.program), {}, plat::kWaitInfinite);
        EXPECT_TRUE(r.started) << c.program;
        EXPECT_TRUE(r.finished) << c.program;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.program;
    }
}

TEST(Process, ArgumentsAreNeverInterpreted) {
    // A shell would act on the semicolon, substitutions, redirection and quotes here. Echo must
    // print them back unchanged, followed by one space and the second argument.
    const QString tricky = QStringLiteral("a b; echo $(id) `x` > /tmp/never \"q\"");
    const auto r = plat::StartProcess(QStringLiteral("/bin/echo"), {tricky, QStringLiteral("2")}, plat::kWaitInfinite);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.output, tricky.toLatin1() + " 2\n");
}

TEST(Process, RefusesRelativeOrMissingPrograms) {
    // "echo" could be found by a PATH search, so its refusal shows that none is made.
    for (const char* p : {"echo", "bin/echo", "", "/no/such/program"}) {
        const auto r = plat::StartProcess(QString::fromLatin1(p), {}, 1000);
        EXPECT_FALSE(r.started) << p;
        EXPECT_FALSE(r.error.isEmpty()) << p;
    }
    EXPECT_FALSE(plat::StartProcessDetached(QStringLiteral("echo"), {}));
}

TEST(Process, TimeOutEndsTheProgram) {
    plat::VirtualClock vc;
    plat::ScopedClock scope(&vc);
    // The program would sleep 30 seconds; the 50 ms limit, counted on the virtual clock, ends it
    // first.
    const auto r = plat::StartProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, 50);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.finished);
    EXPECT_GE(vc.ElapsedMs(), 50u);
}

TEST(Process, WrittenProgramFileRunsInItsWorkingFolder) {
    testutil::TempDir dir;
    // A program image written as data, without execute permission.
    QFile::copy(QStringLiteral("/bin/pwd"), dir.File("Tool.exe"));
    // Without the execute bit a direct exec is denied, so the helper has to make the image
    // runnable itself. The call below also spells the name in another case.
    QFile(dir.File("Tool.exe")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const auto r = plat::StartProcess(dir.Path() + QStringLiteral("tool.EXE"), {}, plat::kWaitInfinite, dir.Path());
    ASSERT_TRUE(r.finished) << r.error.toStdString();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(QString::fromLocal8Bit(r.output).trimmed() + QLatin1Char('/'), dir.Path());
}

TEST(Process, DetachedProgramKeepsRunning) {
    int64_t pid = 0;
    ASSERT_TRUE(plat::StartProcessDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, &pid));
    EXPECT_GT(pid, 0);
    // Nothing else ends the detached sleep, so the test kills it after this check.
    EXPECT_TRUE(plat::IsProcessRunning(pid));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // To kill(), -1 means every process the caller may signal, so a bare probe could succeed.
    EXPECT_FALSE(plat::IsProcessRunning(-1));
}

}  // namespace
