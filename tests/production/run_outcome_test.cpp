// What a run records for each port when the run before it left something
// behind, when a worker is cut off, when the testers are off, and when Stop or
// a close comes while the run starts: a run without a window in virtual time,
// with flows that behave as the system's flows do at those points.
#include <QFile>
#include <QTimer>

#include "platform/messages.h"

#include "production/run_fixture.h"

namespace runtest {
namespace {

// What each port's flow does in the current run.
enum class Act { Pass, PassKeepingCodes, FailQc, SetCodesAndStick, CopyCompareThenHang, Hang };
inline std::mutex g_actMutex;
inline Act g_acts[kPortCount] = {};

Act ActOf(int port) {
    std::lock_guard l(g_actMutex);
    return g_acts[port];
}
void SetActs(std::initializer_list<std::pair<int, Act>> acts, Act others = Act::Pass) {
    std::lock_guard l(g_actMutex);
    for (auto& a : g_acts) a = others;
    for (const auto& [port, act] : acts) g_acts[port] = act;
}

void HangUntilCancelled(InitZelDiskThread& t) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    plat::ClockOutsideWait blocked;
    cv.wait(lock, t.StopToken(), [] { return false; });
}

bool ActingFlow(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    switch (ActOf(t.Port())) {
    case Act::Pass:
        return PassingFlow(t);
    case Act::PassKeepingCodes:
        // As the firmware-pretest flow: its pass touches no code.
        t.UpdateProgress(100, QStringLiteral("Pass! Firmware : FW000001"), 0, colour::kGreen);
        return true;
    case Act::FailQc:
        c.StepCode = 0x62;
        c.ErrorCode = 0x50;
        c.SubCode = 0x03;
        c.LibraryReturnCode = 0x07;
        return false;
    case Act::SetCodesAndStick:
        // This run's step and codes, then a command nothing can cancel.
        c.StepCode = 0x40;
        c.ErrorCode = 0x33;
        c.SubCode = 0x04;
        return StuckFlow(t);
    case Act::CopyCompareThenHang:
        t.CopyCompareStarted = 1;
        HangUntilCancelled(t);
        return false;
    case Act::Hang:
        HangUntilCancelled(t);
        return false;
    }
    return false;
}

class RunOutcomeTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        flows = FlowsAll(ActingFlow);
        SetActs({});
        ports.ready = ports.selected = 0x3;
        // No fail time-out: a worker slowed by a busy machine is not a timed-out one.
        std::snprintf(TestProcedure.FailTimeOut, sizeof TestProcedure.FailTimeOut, "0");
    }
    void Run() {
        controller.BTN_MultiDeviceStart2Click();
        PollUntilFinished();
    }
    QList<QByteArray> Lines() const {
        QByteArray data;
        const QString& path = controller.Report().ReportFilePath;
        if (path.isEmpty() || !plat::ReadWholeFile(path, data)) return {};
        QList<QByteArray> out;
        for (const QByteArray& l : data.split('\n'))
            if (!l.trimmed().isEmpty() && !l.contains("Pretest")) out << l.trimmed();
        return out;
    }
};

// A QC failure leaves its codes in the port; the next run's flow passes
// without touching codes (as the firmware-pretest and serial-change flows do):
// the port passes and its line says "Pass".
TEST_F(RunOutcomeTest, CodesOfTheRunBeforeDoNotFailTheNextRun) {
    SetActs({{0, Act::FailQc}});
    Run();
    ASSERT_EQ(controller.LastRunFailed(), 1);
    SetActs({}, Act::PassKeepingCodes);
    controller.BTN_RestartClick();
    PollUntilFinished();
    EXPECT_EQ(controller.LastRunPassed(), 2);
    EXPECT_EQ(controller.LastRunFailed(), 0);
    EXPECT_EQ(lights.All().substr(0, 2), "PP");
    EXPECT_EQ(controller.ResultRecord(0).ErrorCode, 0);
    EXPECT_EQ(window.lineHost[0], 0);
}

// A worker cut off at the finish reports the time-out codes, neither the codes
// the run before left nor what its step had set before the command hung.
TEST_F(RunOutcomeTest, APortCutOffReportsTheTimeOutCodes) {
    SetActs({{0, Act::FailQc}});
    Run();
    ASSERT_TRUE(Lines().value(0).endsWith("\t6250(0307)")) << Lines().value(0).toStdString();
    SetActs({{0, Act::SetCodesAndStick}});
    SystemIni.ForceCutOffTimeOut = 5;
    controller.BTN_RestartClick();
    PollUntilFinished();
    ASSERT_EQ(controller.CurrentRun().CutOffDoneFlag, 1);
    const QList<QByteArray> lines = Lines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[2].endsWith("\tF090(0000)")) << lines[2].toStdString();
    EXPECT_EQ(controller.ResultRecord(0).StepCode, stepcode::kTimeOut);
    EXPECT_EQ(controller.ResultRecord(0).ErrorCode, errorcode::kTimeIsUp);
    EXPECT_EQ(controller.ResultRecord(0).SubCode, 0);
    EXPECT_EQ(window.lineHost[0], stepcode::kTimeOut);
    SystemIni.ForceCutOffTimeOut = 0;
    g_release = true;
}

// A copy compare started on any port holds the forced cut-off off, not only
// one started on the last port with a worker.
TEST_F(RunOutcomeTest, ACopyCompareOnAnyPortHoldsTheCutOff) {
    SetActs({{0, Act::CopyCompareThenHang}, {1, Act::Hang}});
    SystemIni.ForceCutOffTimeOut = 5;
    controller.BTN_MultiDeviceStart2Click();
    PollUntilFinished(100);  // 10 s
    EXPECT_EQ(controller.CurrentRun().CutOffDoneFlag, 0);
    EXPECT_EQ(hardware.Count("off"), 0);
    EXPECT_TRUE(controller.Polling());
    controller.StopRunningRun();
    EXPECT_FALSE(controller.Running());
    SystemIni.ForceCutOffTimeOut = 0;
}

// "/noClose": the serial counter is on disk before the finish waits for
// HaltOnError.dbg to go.
TEST_F(RunOutcomeTest, NoCloseSavesTheSerialCounterBeforeItWaits) {
    AutoStartFlag = 1;
    NoCloseFlag = 1;
    std::snprintf(TestProcedure.SERIALBEGIN, sizeof TestProcedure.SERIALBEGIN, "%s", "MARK00000123");
    const QString halt = folder.File(QStringLiteral("HaltOnError.dbg"));
    bool savedWhileWaiting = false;
    int waits = 0;
    window.onProcessEvents = [&] {
        if (!QFile::exists(halt)) return;
        ++waits;
        QFile config(folder.File(QStringLiteral("Config/Default.ini")));
        savedWhileWaiting = config.open(QIODevice::ReadOnly) && config.readAll().contains("SERIALBEGIN=MARK");
        QFile::remove(halt);
    };
    Run();
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(savedWhileWaiting);
}

// After a finish that powered the testers off a start is refused with its
// message, before any serial number is used; a line host's start is answered
// with the refusal code on every port. Power On lets the next start run.
TEST_F(RunOutcomeTest, AStartWhileTheTestersAreOffIsRefused) {
    plat::MessageSink sink;
    Run();
    ASSERT_EQ(controller.LastRunPassed(), 2);
    ASSERT_EQ(hardware.Count("off"), 1);
    const uint32_t total = controller.Tally().TotalTestCount;
    const int finished = controller.FinishedRuns();

    controller.BTN_MultiDeviceStart2Click();
    EXPECT_TRUE(controller.StartRefusedTestersOff());
    EXPECT_FALSE(controller.Running());
    EXPECT_EQ(controller.Tally().TotalTestCount, total);
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Last().text, QLatin1String(RunController::kTestersOffText));

    SystemIni.QORMPMode = 1;
    window.serialOpen = true;
    window.lineHost.clear();
    controller.StartFromLineHost();
    EXPECT_EQ(window.resultLines, 1);
    for (int n = 0; n < kPortCount; ++n) EXPECT_EQ(window.lineHost[n], RunController::kTestersOffLineHostCode) << n;
    SystemIni.QORMPMode = 0;

    // Power On, and the testers kept on from now: every next start runs.
    power.BTN_PowerOnClick();
    power.Flags().DoNotPowerOffFlag = 1;
    Run();
    EXPECT_FALSE(controller.StartRefusedTestersOff());
    Run();
    EXPECT_FALSE(controller.StartRefusedTestersOff());
    EXPECT_EQ(controller.FinishedRuns(), finished + 2);
    EXPECT_EQ(controller.Tally().TotalTestCount, total + 4);
    power.Flags().DoNotPowerOffFlag = 0;
}

// Stop (or a close, or the line host's CLOSE_AP) while the start handler
// still waits with its workers made: the run ends at once, every port gets its
// line, and the start does not go on to poll.
TEST_F(RunOutcomeTest, EndingARunWhileItStartsFinishesItAtOnce) {
    SetActs({}, Act::Hang);
    // Before the workers exist: the start gives up, nothing runs.
    const uint32_t total = controller.Tally().TotalTestCount;
    window.onProcessEvents = [&] {
        if (controller.Running() && !controller.Polling()) controller.StopRunningRun();
    };
    controller.BTN_MultiDeviceStart2Click();
    EXPECT_FALSE(controller.Running());
    EXPECT_EQ(controller.FinishedRuns(), 0);
    EXPECT_EQ(controller.Tally().TotalTestCount, total);
    for (int n = 0; n < kPortCount; ++n) EXPECT_EQ(controller.Worker(n), nullptr) << n;
    window.onProcessEvents = nullptr;

    // With the workers made, while the start handler waits its last 250 ms.
    bool ended = false;
    QTimer::singleShot(0, [&] {
        if (!controller.Running() || controller.Polling() || !controller.Worker(0)) return;
        ended = true;
        controller.StopRunningRun();
    });
    controller.BTN_MultiDeviceStart2Click();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(controller.Running());
    EXPECT_EQ(controller.FinishedRuns(), 1);
    EXPECT_EQ(controller.LastRunFailed(), 2);
    EXPECT_EQ(Lines().size(), 2);
    for (int n = 0; n < kPortCount; ++n) EXPECT_EQ(controller.Worker(n), nullptr) << n;
}

// A line host's START_TEST is answered once, whatever the start makes of it:
// a port the start leaves out fails with its own code (report line, tally,
// result line) beside the ports that ran; a start refused as a whole gives
// every port its code and makes no run.
TEST_F(RunOutcomeTest, EveryLineHostStartIsAnsweredOnceWithTheCodeOfEachPort) {
    struct Case {
        const char* name;
        uint32_t ready, selected;
        int badParameters;  // port whose card parameters cannot be built (-1: none)
        QString flashPart;
        uint8_t codes[2];   // ports 0 and 1 in the result line
        int reportLines;
        int failed;         // of the last finished run (-1: no run finished)
    };
    const Case cases[] = {
        {"card parameters of port 1", 0x3, 0x3, 1, QStringLiteral("B17A"), {0x00, 0xE2}, 2, 1},
        {"drive of port 1 gone", 0x1, 0x3, -1, QStringLiteral("B17A"), {0x00, 0xE1}, 2, 1},
        {"no port selected", 0x3, 0x0, -1, QStringLiteral("B17A"), {0xE0, 0xE0}, 0, -1},
        {"no flash part", 0x3, 0x3, -1, QString(), {0xE5, 0xE5}, 0, -1},
    };
    SystemIni.QORMPMode = 1;
    window.serialOpen = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::MessageSink sink;
        ports.ready = c.ready;
        ports.selected = c.selected;
        window.flashPart = c.flashPart;
        controller.buildPortCardParameters = [bad = c.badParameters](int port) { return port != bad; };
        window.lineHost.clear();
        window.resultLines = 0;
        const int linesBefore = ReportLines();
        const uint32_t failBefore = controller.Tally().FailCount;
        const int finishedBefore = controller.FinishedRuns();
        controller.StartFromLineHost();
        PollUntilFinished();
        EXPECT_FALSE(controller.Running());
        EXPECT_EQ(window.resultLines, 1);
        EXPECT_EQ(window.lineHost[0], c.codes[0]);
        EXPECT_EQ(window.lineHost[1], c.codes[1]);
        EXPECT_EQ(ReportLines() - linesBefore, c.reportLines);
        if (c.failed < 0) {
            EXPECT_EQ(controller.FinishedRuns(), finishedBefore);
            continue;
        }
        EXPECT_EQ(controller.LastRunFailed(), c.failed);
        EXPECT_EQ(controller.Tally().FailCount, failBefore + uint32_t(c.failed));
        const QByteArray last = Lines().last();
        EXPECT_TRUE(last.endsWith(QByteArray::number(c.codes[1], 16).toUpper() + "00(0000)")) << last.toStdString();
        EXPECT_EQ(window.ports[1].statusColour, colour::kRed);
        EXPECT_EQ(controller.Worker(1), nullptr);
        // the testers back on for the next row
        power.BTN_PowerOnClick();
    }
    SystemIni.QORMPMode = 0;
}

}  // namespace
}  // namespace runtest
