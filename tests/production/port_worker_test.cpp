// The per-port worker: the dispatch table, progress through the synchronise
// call with the GUI thread processing events, slot lights and the running
// mask, the abort check, a hung worker cancelled and kept out of the next
// run, the result panel, dumps, the trace log and the ISP revision search.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <sys/mount.h>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/station_folder.h"
#include "hardware/pretest_library.h"
#include "platform/clock.h"
#include "production/gui_synchronizer.h"
#include "production/port_context.h"
#include "production/port_worker.h"
#include "common/port_records_rig.h"

namespace {

// ---------------------------------------------------------------- recorders

class RecordingControls : public PortControls {
public:
    // Selects the route for progress texts: with the multi-device page shown they arrive as gauge
    // and status events, otherwise as a single alt event.
    bool MultiDevicePageShown() const override { return multi; }
    void SetGauge(uint32_t percent, uint32_t fore) override { Note(QStringLiteral("gauge %1 %2").arg(percent).arg(fore)); }
    void SetStatus(const QString& text, uint32_t colour) override {
        // Colours are written as six zero-padded hex digits, so 0x008000 reads 008000 in the
        // expected texts. SetModeLabel writes its colour in decimal, which is why expectations for
        // it are built with arg().
        Note(QStringLiteral("status %1 ").arg(colour, 6, 16, QLatin1Char('0')) + text);
    }
    void SetAltStatus(const QString& text, uint32_t colour) override {
        Note(QStringLiteral("alt %1 ").arg(colour, 6, 16, QLatin1Char('0')) + text);
    }
    void SetDeviceLabel(const QString& text) override { Note(QStringLiteral("label ") + text); }
    void SetDeviceButton(const QString& text) override { Note(QStringLiteral("button ") + text); }
    void SetModeLabel(const QString& text, uint32_t c) override { Note(QStringLiteral("mode %1 ").arg(c) + text); }
    bool HasQorControls() const override { return qor; }
    void SetQorStatus(const QString& text, uint32_t c) override {
        Note(QStringLiteral("qor %1 ").arg(c, 6, 16, QLatin1Char('0')) + text);
    }
    void SetQorPanelColour(uint32_t c) override { Note(QStringLiteral("panel %1").arg(c, 6, 16, QLatin1Char('0'))); }
    void ProcessEvents() override {}

    // Returns a copy made under the lock, so a test can walk the events while a worker is still
    // adding some.
    std::vector<QString> Events() {
        std::lock_guard l(m);
        return events;
    }
    bool multi = true;
    bool qor = false;
    // Stays true once a call has come from a thread other than the GUI thread. It is atomic
    // because a worker may set it while the test reads it.
    std::atomic<bool> offGuiThread{false};

private:
    void Note(const QString& e) {
        // Needs a live QCoreApplication, whose thread counts as the GUI thread.
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) offGuiThread = true;
        std::lock_guard l(m);
        events.push_back(e);
    }
    std::mutex m;
    std::vector<QString> events;
};

// Appends one letter per light command instead of keeping the last state. Comparing Of(port) with
// "P" therefore also proves that the light was set exactly once; a second command would give "PP".
class RecordingLights : public SlotLights {
public:
    void SetPass(int port) override { Note(port, 'P'); }
    void SetFail(int port) override { Note(port, 'F'); }
    std::string Of(int port) {
        std::lock_guard l(m);
        return lights[port];
    }
    int Total() {
        std::lock_guard l(m);
        int n = 0;
        for (auto& s : lights) n += int(s.size());
        return n;
    }

private:
    void Note(int port, char c) {
        std::lock_guard l(m);
        // Light numbers run from 1 to 12, one above the port index, so port 6 lights number 7.
        // Other numbers are dropped and would not show up in Total. The array has 13 strings so
        // that the number can be used as index directly.
        if (port >= 1 && port <= 12) lights[port] += c;
    }
    std::mutex m;
    std::string lights[13];
};

// Which flows ran.
std::mutex g_calledMutex;
std::vector<std::string> g_called;
void Called(const char* name) {
    std::lock_guard l(g_calledMutex);
    g_called.push_back(name);
}
// An empty list reads as "pass", the name the dispatch table uses for rows that succeed without
// calling a flow. The list has to be cleared before each dispatch for this to hold.
std::string LastCalled() {
    std::lock_guard l(g_calledMutex);
    return g_called.empty() ? std::string("pass") : g_called.back();
}

// The function's name is also the text it records, so the strings in kRows must match these names
// letter for letter. The recorders return true, which lets a dispatch succeed without any
// hardware.
#define RECORDER(name) \
    bool name(InitZelDiskThread&) { Called(#name); return true; }
RECORDER(FirmwareRdtCheck)
RECORDER(RdtCheck)
RECORDER(QcOnly)
RECORDER(ClearSmart)
RECORDER(FwEraseSysBlock)
RECORDER(EraseSysBlock)
RECORDER(FwDumpSysBlock)
RECORDER(LibraryMp)
RECORDER(SerialChange)
RECORDER(FirmwareUpdate)
RECORDER(FwSpiDownload)
RECORDER(SpiDownload)
RECORDER(FirmwarePretestMp)
#undef RECORDER

// The system's table with recorders in place of its flows (a row that passes
// with the firmware pretest keeps no firmware flow).
PortFlowTable RecordingFlows() {
    // Works on a copy of the system table, so whatever else an entry holds stays as in production
    // and just the two flow pointers change.
    PortFlowTable t = SystemPortFlows();
    const struct {
        FlowRow row;
        PortFlow library, firmware;
    } kFlows[] = {
        {FlowRow::ReadRdt, RdtCheck, FirmwareRdtCheck},
        {FlowRow::QcOnly, QcOnly, nullptr},
        {FlowRow::ClearSmart, ClearSmart, nullptr},
        {FlowRow::EraseSysBlock, EraseSysBlock, FwEraseSysBlock},
        {FlowRow::DumpSysBlock, LibraryMp, FwDumpSysBlock},
        {FlowRow::SerialChange, SerialChange, nullptr},
        {FlowRow::FirmwareUpdate, FirmwareUpdate, nullptr},
        {FlowRow::DownloadSpi, SpiDownload, FwSpiDownload},
        {FlowRow::Mp, LibraryMp, FirmwarePretestMp},
    };
    // A null firmware pointer is written on purpose: it is how a row says that it passes at once
    // when the firmware pretest is enabled.
    for (const auto& f : kFlows) {
        PortFlowEntry& e = FlowEntryOf(t, f.row);
        e.library = f.library;
        e.firmware = f.firmware;
    }
    return t;
}
// A run stores the table's address and not a copy, so the table lives at namespace scope and
// outlasts the workers.
const PortFlowTable kRecordingFlows = RecordingFlows();

// Puts the same flow in all rows, whichever one the context selects. Null firmware entries stay
// null, so rows that pass without a flow keep doing so.
PortFlowTable FlowsAll(PortFlow f) {
    PortFlowTable t = SystemPortFlows();
    for (PortFlowEntry& e : t) {
        e.library = f;
        if (e.firmware) e.firmware = f;
    }
    return t;
}

// Wipes the published record of one port and then sets the fields a worker needs. A test must call
// this before it fills in its own settings, because the wipe would erase them. With 12 slots per
// board port 0 is labelled Port1; with 8 the label starts at Port0.
void ClearContext(int port, PortControls* controls = nullptr) {
    ClearPortContext(testutil::Published(port));
    testutil::Published(port).PortIndex = uint32_t(port);
    testutil::Published(port).SlotsPerBoard = 12;
    testutil::Published(port).Controls = controls;
}

WorkerRun MakeRun(const RunSnapshot& snapshot, const PortFlowTable* flows, SlotLights* lights,
                  GuiSynchronizer* sync = nullptr) {
    // The snapshot is copied, so later edits to the caller's variable do not reach this run.
    // Flows, lights and sync are plain pointers: what they point to has to outlive the workers.
    // Copies of the WorkerRun share one RunMasks object, which lets a test watch the bits that its
    // workers clear.
    WorkerRun run;
    run.records = testutil::TestRecords();
    run.snapshot = std::make_shared<RunSnapshot>(snapshot);
    run.flows = flows;
    run.lights = lights;
    run.sync = sync;
    run.masks = std::make_shared<RunMasks>();  // the workers of the run share its masks
    return run;
}

// A run whose workers wait at a start gate.
WorkerRun MakeGatedRun(const RunSnapshot& snapshot, const PortFlowTable* flows, SlotLights* lights,
                       GuiSynchronizer* sync = nullptr) {
    WorkerRun run = MakeRun(snapshot, flows, lights, sync);
    // The gate lets a test create all its workers before the first one starts to work, so none can
    // finish while others are still being made.
    run.gate = std::make_shared<RunStartGate>();
    return run;
}

// Lets the GUI thread work until every worker has cleared its bit.
void PumpUntilIdle(const WorkerRun& run) {
    // The count is bounded so that a worker that never clears its bit ends in a failed check or a
    // blocked join at a known place, not in an endless loop here. The running bits must be set
    // before this call; with a zero mask it returns at once.
    for (int i = 0; i < 2000000 && run.masks->RunningPortMask.load() != 0; ++i) {
        // Workers that hand their display calls to the GUI thread wait until it handles them, so
        // this loop has to process events for them to get on.
        QCoreApplication::processEvents();
        QThread::yieldCurrentThread();
    }
}

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Function pointers bound by an earlier test would otherwise answer the library calls of
        // this one.
        ResetPretestLibraryBinding();
        for (int p = 0; p < kPortCount; ++p) ClearContext(p);
        std::lock_guard l(g_calledMutex);
        g_called.clear();
    }
    void TearDown() override {
        // The workers go before the contexts are wiped, as they are the ones that publish into
        // them.
        for (auto& t : PortThreads) t.reset();
        for (int p = 0; p < kPortCount; ++p) ClearContext(p);
    }
    // Declared before the scope that takes its address: members are built in this order and
    // destroyed in reverse, so the scope is gone before the clock is.
    plat::VirtualClock clock_;
    plat::ScopedClock clockScope_{&clock_};
    // The workers the tests make (as a run controller holds them).
    std::unique_ptr<PortWorker> PortThreads[kPortCount];
};

// ---------------------------------------------------------------- dispatch

struct DispatchRow {
    // One row of the expected dispatch. set makes the row's condition true in the port context or
    // in the settings snapshot; withFw and withoutFw name the flow expected with the firmware
    // pretest on and off, where "pass" means that no flow runs.
    const char* condition;
    void (*set)(PortContext&, RunSnapshot&);
    const char* withFw;
    const char* withoutFw;
};

// The order is part of the test. Entry i stands for the row with number i + 1, and an earlier
// entry has priority over a later one.
const DispatchRow kRows[] = {
    {"ReadRdtMode", [](PortContext& c, RunSnapshot&) { c.ReadRdtMode = 1; }, "FirmwareRdtCheck", "RdtCheck"},
    {"QcOnlyMode", [](PortContext& c, RunSnapshot&) { c.QcOnlyMode = 1; }, "pass", "QcOnly"},
    {"ClearSmartMode", [](PortContext& c, RunSnapshot&) { c.ClearSmartMode = 1; }, "pass", "ClearSmart"},
    {"EraseSysBlockMode", [](PortContext& c, RunSnapshot&) { c.EraseSysBlockMode = 1; }, "FwEraseSysBlock",
     "EraseSysBlock"},
    {"DumpSysBlockMode", [](PortContext& c, RunSnapshot&) { c.DumpSysBlockMode = 1; }, "FwDumpSysBlock", "LibraryMp"},
    {"ENSNINDICATOR", [](PortContext&, RunSnapshot& s) { s.systemIni.ENSNINDICATOR = 1; }, "pass", "SerialChange"},
    {"FirmwareUpdateMode", [](PortContext& c, RunSnapshot&) { c.FirmwareUpdateMode = 1; }, "pass", "FirmwareUpdate"},
    {"DownloadSpi", [](PortContext& c, RunSnapshot&) { c.DownloadSpi = 1; }, "FwSpiDownload", "SpiDownload"},
    {"otherwise", [](PortContext&, RunSnapshot&) {}, "FirmwarePretestMp", "LibraryMp"},
};

TEST_F(WorkerTest, DispatchTakesTheFirstMatchingRow) {
    for (bool fw : {true, false}) {
        for (size_t row = 0; row < std::size(kRows); ++row) {
            // The row's condition and every later row's condition hold: the row wins.
            RunSnapshot snapshot;
            snapshot.systemIni.EnableFWPretest = fw ? 1 : 0;
            ClearContext(0);
            // For FirmwareUpdateMode, for example, DownloadSpi is set as well, so a dispatch that
            // looked at the later condition first would pick the SPI flow. The settings go into
            // the published context before the worker is made.
            for (size_t k = row; k < std::size(kRows); ++k) kRows[k].set(testutil::Published(0), snapshot);
            {
                // The lock has its own block because Called takes the same non-recursive mutex
                // when the flow runs further down on this thread. Without the clear, a row that
                // passes without a flow would report the name recorded in the round before.
                std::lock_guard l(g_calledMutex);
                g_called.clear();
            }
            InitZelDiskThread t(0, MakeRun(snapshot, &kRecordingFlows, nullptr));
            // The row numbers start at 1 while kRows is indexed from 0.
            EXPECT_EQ(int(t.ChooseFlowRow()), int(row) + 1) << kRows[row].condition;
            EXPECT_TRUE(t.RunPortFlow());
            EXPECT_EQ(LastCalled(), fw ? kRows[row].withFw : kRows[row].withoutFw)
                << kRows[row].condition << (fw ? " with" : " without") << " the firmware pretest";
        }
    }
}

TEST_F(WorkerTest, BurnInCheckVariantAndRowOrder) {
    RunSnapshot snapshot;
    // This setting selects the firmware variant of the burn-in check without EnableFWPretest being
    // set. QcOnlyMode is also on, so the test shows at the same time that the ReadRdt row comes
    // first.
    snapshot.systemIni.ReadRDTByMP = 1;
    testutil::Published(0).ReadRdtMode = 1;
    testutil::Published(0).QcOnlyMode = 1;
    InitZelDiskThread t(0, MakeRun(snapshot, &kRecordingFlows, nullptr));
    EXPECT_TRUE(t.RunPortFlow());
    EXPECT_EQ(LastCalled(), "FirmwareRdtCheck");
    // The first worker is not affected, since its run holds its own copy of the snapshot.
    snapshot.systemIni.ReadRDTByMP = 0;
    InitZelDiskThread u(0, MakeRun(snapshot, &kRecordingFlows, nullptr));
    EXPECT_TRUE(u.RunPortFlow());
    EXPECT_EQ(LastCalled(), "RdtCheck");
}

TEST_F(WorkerTest, AFlowNotBuiltFailsWithItsOwnCodes) {
    RecordingControls controls;
    ClearContext(0, &controls);
    testutil::Published(0).ClearSmartMode = 1;
    RecordingLights lights;
    // Every flow of the dispatch is built: one stands in for a flow that is not.
    PortFlowTable flows = SystemPortFlows();
    FlowEntryOf(flows, FlowRow::ClearSmart).library = [](InitZelDiskThread& w) {
        return w.FailFlowNotAvailable("Clear SMART flow");
    };
    InitZelDiskThread t(0, MakeRun(RunSnapshot{}, &flows, &lights));
    // Execute runs here on the test's own thread and without a synchronizer, so the controls have
    // their events as soon as it returns.
    t.Execute();
    EXPECT_EQ(t.FlowResult, 0);
    // The codes are read from the published context, so this also proves that the worker's final
    // state was published.
    EXPECT_EQ(testutil::Published(0).StepCode, 0x7F);
    EXPECT_EQ(testutil::Published(0).ErrorCode, 0xFE);
    EXPECT_EQ(testutil::Published(0).Report.Result, reportstatus::kFail);
    EXPECT_EQ(lights.Of(1), "F");
    const auto events = controls.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), QStringLiteral("status 0000ff Clear SMART flow not built yet"));
}

TEST_F(WorkerTest, FirmwarePretestQcOnlyPassesAtOnceWithAPassLight) {
    RunSnapshot snapshot;
    snapshot.systemIni.EnableFWPretest = 1;
    // QC only combined with the firmware pretest is a row without a flow, so nothing resets the
    // stale error code before the result is taken. The light is number 7 for port index 6.
    testutil::Published(6).QcOnlyMode = 1;
    testutil::Published(6).ErrorCode = 0x33;  // left from an earlier run: the pass row does not look at it
    RecordingLights lights;
    InitZelDiskThread t(6, MakeRun(snapshot, &SystemPortFlows(), &lights));
    t.Execute();
    EXPECT_EQ(t.FlowResult, 1);
    EXPECT_EQ(lights.Of(7), "P");
    EXPECT_EQ(testutil::Published(6).Done, 1);
    EXPECT_EQ(testutil::Published(6).Busy, 0);
}

// ---------------------------------------------------------------- twelve workers

bool ProgressFlow(InitZelDiskThread& t) {
    // Clears what an earlier run left in the port before the first progress is reported.
    t.ResetPortStatus();
    for (int i = 1; i <= 3; ++i) {
        t.Context->StepCode = uint8_t(0x20 + i);
        // Reports 25, 50 and 75 percent. With the multi-device page shown a report makes two
        // events, gauge and status; on another page it makes one.
        t.UpdateProgress(uint32_t(i * 25), QStringLiteral("step %1").arg(i), 100, 0x008000);
        // The codes for an abort are set by CheckAbort, so the flow just has to leave.
        if (t.CheckAbort()) return false;
    }
    // Ports 0, 3, 6 and 9 fail, which mixes both outcomes in one run. The four codes differ from
    // each other so that a swapped pair would show in the text (40)/(16/03.07).
    if (t.Port() % 3 == 0) {
        t.Context->StepCode = 0x40;
        t.Context->ErrorCode = 0x16;
        t.Context->SubCode = 0x03;
        t.Context->LibraryReturnCode = 0x07;
        t.ReportPortResult();
        return false;
    }
    // Step 0x62 together with a pass result leads to the text QC Pass! that the test expects.
    t.Context->StepCode = 0x62;
    t.Context->Report.Result = reportstatus::kPass;
    t.ReportPortResult();
    return true;
}

TEST_F(WorkerTest, TwelveWorkersReachTheirControlsThroughTheGuiThread) {
    QtGuiSynchronizer sync;
    RecordingLights lights;
    RecordingControls controls[kPortCount];
    // Port 5 is one of the passing ports (5 % 3 = 2), so its last text is the pass text.
    controls[5].multi = false;  // another page is shown for this one
    const PortFlowTable flows = FlowsAll(ProgressFlow);
    WorkerRun run = MakeGatedRun(RunSnapshot{}, &flows, &lights, &sync);
    for (int p = 0; p < kPortCount; ++p) ClearContext(p, &controls[p]);
    // Twelve bits, one per port. They are set before the gate opens, because a worker clears its
    // own bit at the end and PumpUntilIdle takes zero as finished.
    run.masks->RunningPortMask = 0xFFF;
    for (int p = 0; p < kPortCount; ++p) PortThreads[p] = std::make_unique<PortWorker>(p, run);
    run.gate->Open();
    PumpUntilIdle(run);
    // Joining is done after the pump. Joining earlier would block the GUI thread while a worker
    // waits for that same thread to run its display call.
    for (auto& t : PortThreads) t->Join();

    EXPECT_EQ(run.masks->RunningPortMask.load(), 0u);
    for (int p = 0; p < kPortCount; ++p) {
        SCOPED_TRACE(p);
        const bool fails = p % 3 == 0;
        EXPECT_FALSE(controls[p].offGuiThread.load());
        EXPECT_EQ(lights.Of(p + 1), fails ? "F" : "P");
        EXPECT_EQ(testutil::Published(p).Done, 1);
        EXPECT_EQ(testutil::Published(p).Busy, 0);
        // The failing ports must keep 0x16 and the passing ones zero, which shows that the twelve
        // contexts do not mix.
        EXPECT_EQ(testutil::Published(p).ErrorCode, fails ? 0x16 : 0);
        const auto ev = controls[p].Events();
        if (p == 5) {
            // Three progress texts and the result make four events on this route. The ASSERT also
            // guards the indexing that follows.
            ASSERT_EQ(ev.size(), 4u);
            EXPECT_EQ(ev[0], QStringLiteral("alt 008000 step 1"));
            EXPECT_EQ(ev[3], QStringLiteral("alt 008000 QC Pass!"));
            continue;
        }
        // Three reports and the result, at two events each, make eight: gauges at even indexes and
        // status texts at odd ones. Index 5 is thus the third step's text and index 7 the result.
        ASSERT_EQ(ev.size(), 8u);
        EXPECT_EQ(ev[0], QStringLiteral("gauge 25 0"));
        EXPECT_EQ(ev[1], QStringLiteral("status 008000 step 1"));
        EXPECT_EQ(ev[5], QStringLiteral("status 008000 step 3"));
        EXPECT_EQ(ev[7], fails ? QStringLiteral("status 0000ff Download ISP Fail(40)/(16/03.07)Download ISP Fail")
                               : QStringLiteral("status 008000 QC Pass!"));
    }
}

bool LoopUntilAbort(InitZelDiskThread& t) {
    t.ResetPortStatus();
    // A step code unlike the expected 0xF0, so the test can tell that the abort replaced it.
    t.Context->StepCode = 0x30;
    while (!t.CheckAbort()) plat::clock().Sleep(50);
    return false;
}

TEST_F(WorkerTest, AbortEndsTheFlowsWithTheTimeOutCodes) {
    RecordingLights lights;
    const PortFlowTable flows = FlowsAll(LoopUntilAbort);
    WorkerRun run = MakeGatedRun(RunSnapshot{}, &flows, &lights);
    run.masks->RunningPortMask = 0x7;
    for (int p = 0; p < 3; ++p) PortThreads[p] = std::make_unique<PortWorker>(p, run);
    run.gate->Open();
    // The abort may reach a worker before it enters the flow or while it loops; the same codes are
    // expected either way.
    for (int p = 0; p < 3; ++p) PortThreads[p]->Abort();
    PumpUntilIdle(run);
    for (int p = 0; p < 3; ++p) {
        PortThreads[p]->Join();
        EXPECT_EQ(testutil::Published(p).StepCode, 0xF0);
        EXPECT_EQ(testutil::Published(p).ErrorCode, 0x90);
        EXPECT_EQ(lights.Of(p + 1), "F");
    }
}

TEST_F(WorkerTest, NoSlotLightWhileABringUpIsPending) {
    RunSnapshot snapshot;
    // The setting and a pending bring-up bit together hold the lights back for the whole run. Port
    // 0 would fail and port 1 would pass in ProgressFlow, so both the fail light and the pass
    // light are covered.
    snapshot.systemIni.MpNoResetCPU = 1;
    RecordingLights lights;
    const PortFlowTable flows = FlowsAll(ProgressFlow);
    WorkerRun run = MakeGatedRun(snapshot, &flows, &lights);
    // This run gets masks of its own, which have to be filled before the workers copy the run.
    run.masks = std::make_shared<RunMasks>();
    run.masks->BringUpPortMask = 0x1;  // port 0 waits; port 1 does not, and still gets no light
    run.masks->RunningPortMask = 0x3;
    for (int p = 0; p < 2; ++p) PortThreads[p] = std::make_unique<PortWorker>(p, run);
    run.gate->Open();
    PumpUntilIdle(run);
    for (int p = 0; p < 2; ++p) PortThreads[p]->Join();
    EXPECT_EQ(lights.Total(), 0);
    EXPECT_EQ(run.masks->RunningPortMask.load(), 0u);

    // The window's check box has the same effect.
    snapshot.systemIni.MpNoResetCPU = 0;
    WorkerRun run2 = MakeGatedRun(snapshot, &flows, &lights);
    run2.mpNoResetCpuChecked = true;
    run2.masks = run.masks;  // port 0 still waits
    InitZelDiskThread t(1, run2);
    // Execute is called on this thread, so the gate has to be open first: if it had to wait there,
    // no other thread would open it.
    run2.gate->Open();
    t.Execute();
    EXPECT_EQ(lights.Total(), 0);
}

// Tells the test that the worker really is inside the flow, so that the cancellation hits a
// blocked command and not a worker still on its way.
std::atomic<bool> g_hungEntered{false};
bool HangUntilCancelled(InitZelDiskThread& t) {
    t.ResetPortStatus();
    t.Context->StepCode = 0x30;
    g_hungEntered = true;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is never true and nobody notifies, so the wait ends through the stop token
    // alone. Waiting with a token needs condition_variable_any.
    cv.wait(lock, plat::ThreadStopToken(), [] { return false; });  // a command that never answers
    // Woken by the cancellation: whatever it does now must go nowhere.
    t.Context->StepCode = 0xEE;
    // Clearing the error code and returning true imitate a late success, the most harmful thing a
    // worker could still report for a port that has moved on.
    t.Context->ErrorCode = 0;
    t.ShowStepText(QStringLiteral("late"), 100, true);
    return true;
}

TEST_F(WorkerTest, AnAbandonedWorkerCannotWriteIntoTheNextRun) {
    RecordingLights lights;
    RecordingControls controls;
    ClearContext(4, &controls);
    const PortFlowTable flows = FlowsAll(HangUntilCancelled);
    WorkerRun run = MakeGatedRun(RunSnapshot{}, &flows, &lights);
    run.masks->RunningPortMask = 1u << 4;
    // Cleared before the worker exists, or a value left from another run would let the wait below
    // pass too early.
    g_hungEntered = false;
    PortThreads[4] = std::make_unique<PortWorker>(4, run);
    run.gate->Open();
    while (!g_hungEntered.load()) QThread::yieldCurrentThread();
    // Holds the worker's state beyond the reset of PortThreads[4], so its end can still be
    // observed.
    std::shared_ptr<InitZelDiskThread> state = PortThreads[4]->State();

    // Gives the worker up without joining it: it is blocked in the flow, and a join before the
    // cancellation would not return.
    PortThreads[4]->Abandon();
    PortThreads[4].reset();
    // The next run starts on the port.
    testutil::Published(4).StepCode = 0x11;
    // Sets the port's bit again in the masks that the old worker shares. If that worker still
    // cleared its bit at the end, the mask would read 0 instead of 0x10.
    run.masks->RunningPortMask = 1u << 4;
    while (!state->Ended()) QThread::yieldCurrentThread();

    // Its own copy: cancelled, it never passes and ends with the time-out code.
    EXPECT_EQ(state->Context->StepCode, 0xF0);
    // The flow returned true, yet a cancelled run must not count as passed.
    EXPECT_EQ(state->FlowResult, 0);
    // The value of the next run has survived, so neither the 0xEE of the flow nor the 0xF0 of its
    // end was published.
    EXPECT_EQ(testutil::Published(4).StepCode, 0x11);
    EXPECT_EQ(run.masks->RunningPortMask.load(), 1u << 4);
    EXPECT_EQ(lights.Total(), 0);
    EXPECT_TRUE(controls.Events().empty());
}

bool PassThenDeviceInfo(InitZelDiskThread& t) {
    t.ResetPortStatus();
    // The pass is recorded before the closing read, so the test shows that a failure in the read
    // overrides it. The flow itself still returns true.
    t.Context->Report.Result = reportstatus::kPass;
    t.ShowDeviceInfoAfterRun();
    return true;
}

TEST_F(WorkerTest, AFailedClosingDeviceReadMakesThePortFail) {
    RecordingControls controls;
    ClearContext(0, &controls);
    // The label falls back on these texts because the read brings none: SetUp has unbound the
    // library and the port has no handle. They are set after ClearContext, which would wipe them.
    std::strcpy(testutil::Published(0).FwRevisionIn, "EIFM31.6");
    std::strcpy(testutil::Published(0).ModelName, "QV5520 SSD");
    std::strcpy(testutil::Published(0).SerialNumber, "SN1");
    RecordingLights lights;
    const PortFlowTable flows = FlowsAll(PassThenDeviceInfo);
    InitZelDiskThread t(0, MakeRun(RunSnapshot{}, &flows, &lights));
    t.Execute();
    EXPECT_EQ(t.FlowResult, 0);
    EXPECT_EQ(lights.Of(1), "F");
    // Step 0x63 belongs to the closing device read; the successful read in
    // DeviceInformationFromTheLibrary ends with the same step and error code 0.
    EXPECT_EQ(testutil::Published(0).StepCode, 0x63);
    EXPECT_EQ(testutil::Published(0).ErrorCode, 0x25);
    EXPECT_EQ(testutil::Published(0).SubCode, 0x1D);
    EXPECT_EQ(testutil::Published(0).Report.Result, reportstatus::kFail);
    const auto ev = controls.Events();
    ASSERT_EQ(ev.size(), 2u);
    // The label is blanked before the read starts, so the old text cannot be taken for the new
    // drive's.
    EXPECT_EQ(ev[0], QStringLiteral("label "));
    EXPECT_EQ(ev[1], QStringLiteral("label [Port1]FW Rev:EIFM31.6\rMN:QV5520 SSD\rSN:SN1"));
}

// Library answers for the device information.
uint8_t g_runMode = 2;
// The fakes follow the library's convention as used here: 1 for success, 0 for failure.
uint8_t FakeVersion(char* text, uint32_t) {
    std::strcpy(text, "2024-01-02");
    return 1;
}
// Fills the fields at their places in the NVMe Identify Controller data: 20 bytes of serial number
// at 4, 40 bytes of model at 24 and 8 bytes of firmware revision at 64. The fields are padded with
// blanks and have no terminator, so a reader must go by their length.
uint8_t FakeIdentify(uint32_t*, uint8_t* data, uint32_t, uint32_t, uint32_t, uint8_t*) {
    std::memcpy(data + 4, "SERIAL-0001         ", 20);
    std::memcpy(data + 24, "QV5520RN NVMe SSD 512GB                 ", 40);
    std::memcpy(data + 64, "EIFM31.6", 8);
    return 1;
}
uint8_t FakeReadDriveInfo(uint32_t*, uint8_t* info, uint32_t, uint8_t*) {
    // Two bytes, low one first: 0x34 and 0x12 are expected back as OriginalBad 0x1234. The byte at
    // 0x3E is expected as PretestBad 7.
    info[0x3C] = 0x34;
    info[0x3D] = 0x12;
    info[0x3E] = 7;
    std::memcpy(info + 518, "RDT", 3);
    return 1;
}
uint8_t FakeCheckRunMode(uint32_t*, uint8_t* mode, uint8_t*) {
    *mode = g_runMode;
    return 1;
}
uint8_t FakeCheckRunModeFails(uint32_t*, uint8_t*, uint8_t* status) {
    // The two status bytes come back in the context as LibraryCallIndex 0x31 and LibraryReturnCode
    // 0x05.
    status[0] = 0x31;
    status[1] = 0x05;
    return 0;
}

TEST_F(WorkerTest, DeviceInformationFromTheLibrary) {
    RecordingControls controls;
    ClearContext(3, &controls);
    testutil::Published(3).SlotsPerBoard = 8;  // ports shown from 0
    // The context keeps the address of this local variable, so it has to be valid while the device
    // calls run; the fakes ignore its value.
    uint32_t handle = 0x1234;
    testutil::Published(3).LibraryHandle = &handle;
    PretestLibraryApi.ZELGetSieveDllVersion = FakeVersion;
    PretestLibraryApi.ZelNVMeIdentifyDevice = FakeIdentify;
    PretestLibraryApi.ZelPtestReadDriveInfo = FakeReadDriveInfo;
    PretestLibraryApi.ZelPtestCheckRunMode = FakeCheckRunMode;
    InitZelDiskThread t(3, MakeRun(RunSnapshot{}, &kRecordingFlows, nullptr));
    t.ShowDeviceInfoAfterRun();
    EXPECT_EQ(t.Context->StepCode, 0x63);
    EXPECT_EQ(t.Context->ErrorCode, 0);
    EXPECT_EQ(t.Context->Report.OriginalBad, 0x1234);
    EXPECT_EQ(t.Context->Report.PretestBad, 7);
    // The label keeps the blank padding of model and serial number, while the button takes just
    // the first ten characters of the model: QV5520RN N.
    const std::vector<QString> expected = {
        QStringLiteral("label "),
        QStringLiteral("label [Port3]FW Rev:EIFM31.6\rMN:QV5520RN NVMe SSD 512GB                 \rSN:SERIAL-0001         "),
        QStringLiteral("button QV5520RN N\n\rDisk3:0GB\n\r "),
        QStringLiteral("mode %1 RDT").arg(0xFF0000),
    };
    EXPECT_EQ(controls.Events(), expected);

    // Other run modes, and a failed mode query.
    const std::pair<uint8_t, QString> modes[] = {{0, QStringLiteral("mode %1 ROM").arg(0x808080)},
                                                 {1, QStringLiteral("mode %1 MPISP").arg(0x808080)},
                                                 {9, QStringLiteral("mode %1 Unknown").arg(0x8000000F)}};
    // Modes 0, 1 and 9 cover the two other named modes and an unnamed one. Checking the last event
    // is enough, since the mode label is written at the end of ShowDeviceInfo.
    for (const auto& [mode, text] : modes) {
        g_runMode = mode;
        t.ShowDeviceInfo();
        EXPECT_EQ(controls.Events().back(), text);
    }
    PretestLibraryApi.ZelPtestCheckRunMode = FakeCheckRunModeFails;
    ASSERT_TRUE(t.AllocWorkBuffers());
    t.ShowDeviceInfo();
    EXPECT_EQ(t.Context->ErrorCode, 0x02);
    EXPECT_EQ(t.Context->SubCode, 0x01);
    EXPECT_EQ(t.Context->LibraryCallIndex, 0x31);
    EXPECT_EQ(t.Context->LibraryReturnCode, 0x05);
    g_runMode = 2;
    // The fakes must not stay bound, as the tests without this fixture do not reset the binding
    // themselves.
    ResetPretestLibraryBinding();
}

// ---------------------------------------------------------------- window services

TEST_F(WorkerTest, CustomerModeShowsNoStepTextAndItsOwnResultPanel) {
    RecordingControls controls;
    // The result panel needs both: controls that offer it and the port's QorMode.
    controls.qor = true;
    ClearContext(2, &controls);
    testutil::Published(2).QorMode = 1;
    InitZelDiskThread t(2, MakeRun(RunSnapshot{}, &kRecordingFlows, nullptr));
    t.ShowStepText(QStringLiteral("Pretest"), 50, true);
    t.ShowStepText(QStringLiteral("Fail"), 0, false);
    // Neither a passing nor a failing step text may reach the customer's window.
    EXPECT_TRUE(controls.Events().empty());
    t.ShowPortResultSync();
    t.Context->StepCode = 0x40;
    t.Context->ErrorCode = 0x16;
    t.ShowPortResultSync();
    // Codes below 0x10 are padded with a blank to two places, so 0x05 and 0x0A read " 5/ A". A
    // pass writes its text before the panel colour, and a failure does it the other way round.
    t.Context->StepCode = 0x05;
    t.Context->ErrorCode = 0x0A;
    t.ShowPortResultSync();
    const auto ev = controls.Events();
    const std::vector<QString> expected = {
        QStringLiteral("qor 008000 Pass"),  QStringLiteral("panel 00ff00"),
        QStringLiteral("panel 0000ff"),     QStringLiteral("qor ffffff Error:40/16"),
        QStringLiteral("panel 0000ff"),     QStringLiteral("qor ffffff Error: 5/ A"),
    };
    EXPECT_EQ(ev, expected);
}

TEST_F(WorkerTest, PassTextIsLeftToTheFinishWhenItFormats) {
    RecordingControls controls;
    ClearContext(0, &controls);
    std::strcpy(testutil::Published(0).FwRevision, "EIFM31.6");
    testutil::Published(0).Report.PretestBad = 3;
    testutil::Published(0).Report.SpareBlocks = 40;
    WorkerRun run = MakeRun(RunSnapshot{}, &kRecordingFlows, nullptr);
    // With a format still to come the port is not finished, so ReportPortResult must leave the
    // pass text to the later step and raise no event.
    run.formatAtFinish = true;
    InitZelDiskThread formats(0, run);
    formats.Context->StepCode = 0x66;
    formats.ReportPortResult();
    EXPECT_TRUE(controls.Events().empty());
    // The same port and step without the flag serves as the counter-check: two events, with
    // firmware, bad blocks and spare blocks taken from the context.
    InitZelDiskThread plain(0, MakeRun(RunSnapshot{}, &kRecordingFlows, nullptr));
    plain.Context->StepCode = 0x66;
    plain.ReportPortResult();
    const auto ev = controls.Events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1],
              QStringLiteral("status 008000 Pass! Firmware : EIFM31.6 \r\nPretest Total FBlock Bad:3, Spare FBlock:40"));
}

TEST(WorkerServices, SaveDebugDumpNamesFilesSafely) {
    testutil::StationFolder folder;
    // The target folder is passed with backslashes while the folder on disk is made with forward
    // slashes, so the function has to translate the path.
    const QString dumps = folder.Root() + QStringLiteral("TestResult\\20260304\\");
    folder.Folder(QStringLiteral("TestResult/20260304"));
    const QByteArray data("dump-bytes");
    // A failed run goes into the Fail subfolder, which was not created here, and carries the
    // serial text in its name. A passed run goes into the folder itself, without the serial.
    SaveDebugDump(dumps, QStringLiteral("x.bin"), data.constData(), size_t(data.size()), 3, QStringLiteral("ABC"), false);
    EXPECT_EQ(folder.Read(QStringLiteral("TestResult/20260304/Fail/Port3_Fail_ABC_x.bin")), data);
    SaveDebugDump(dumps, QStringLiteral("x.bin"), data.constData(), size_t(data.size()), 3, QStringLiteral("ABC"), true);
    EXPECT_EQ(folder.Read(QStringLiteral("TestResult/20260304/Port3_x.bin")), data);
    // Slashes in the serial become underscores, so ../../up turns into .._.._up and the file stays
    // in the Fail folder.
    SaveDebugDump(dumps, QStringLiteral("y.bin"), data.constData(), size_t(data.size()), 1, QStringLiteral("../../up"),
                  false);
    EXPECT_EQ(folder.Read(QStringLiteral("TestResult/20260304/Fail/Port1_Fail_.._.._up_y.bin")), data);
}

// A dump on a full disk: no empty or short file is left, and the port's worker
// notes it for its status.
TEST(WorkerServices, ADumpThatCannotBeWrittenIsNotedNotLeftEmpty) {
    testutil::StationFolder folder;
    folder.Folder(QStringLiteral("TestResult/full"));
    const QByteArray full = QDir(folder.File(QStringLiteral("TestResult/full"))).absolutePath().toLocal8Bit();
    // Mounting needs rights that a normal user lacks, so the test is skipped there. The small
    // limit makes the disk quick to fill.
    if (::mount("tmpfs", full.constData(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "no tmpfs";
    {
        // The inner block closes the filler before the dump is tried. Unbuffered writing makes the
        // full disk visible in write's result, which is what ends the loop.
        QFile filler(QString::fromLocal8Bit(full) + QStringLiteral("/filler.bin"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) {
        }
    }
    const QString dumps = folder.Root() + QStringLiteral("TestResult\\full\\");
    const QByteArray data(8192, 'd');
    InitZelDiskThread worker(0, MakeRun(RunSnapshot{}, &kRecordingFlows, nullptr));
    // Passes true for a good run, so the file would lie directly in the folder as Port0_x.bin.
    EXPECT_FALSE(worker.SaveDump(dumps, QStringLiteral("x.bin"), data.constData(), size_t(data.size()), 0,
                                 QStringLiteral("ABC"), true));
    EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("TestResult/full/Port0_x.bin"))));
    // The worker counts the file and keeps the first name as it was passed in, without the port
    // prefix.
    EXPECT_EQ(worker.UnwrittenFiles(), 1);
    EXPECT_EQ(worker.FirstUnwrittenFile(), QStringLiteral("x.bin"));
    ::umount2(full.constData(), MNT_DETACH);
}

TEST(WorkerServices, FindIspRevisionStaysInsideTheImage) {
    uint8_t info[1024] = {};
    info[0x76] = 2;
    info[0x43] = 4;  // start offset 2 x 4 x 512 = 4096
    std::vector<uint8_t> image(64 * 1024, 0);
    // With a search length of 0 the start offset comes back at once. Results carry 0x10000 on top
    // of the image offset, here 4096 + 65536 = 69632.
    EXPECT_EQ(FindIspRevision(image.data(), image.size(), info, 0), 4096u + 0x10000);
    std::memcpy(image.data() + 4096, "ISP Rev:", 8);
    EXPECT_EQ(FindIspRevision(image.data(), image.size(), info, 60000), 4096u + 0x10000);
    std::memset(image.data() + 4096, 0, 8);
    // The mark now lies 3072 bytes behind the start, so the search has to step forward and stop at
    // image offset 7168.
    std::memcpy(image.data() + 4096 + 3 * 1024, "ISP Rev:", 8);
    EXPECT_EQ(FindIspRevision(image.data(), image.size(), info, 60000), 4096u + 3 * 1024 + 0x10000);
    // Without the mark the remaining length ends the search ...
    std::memset(image.data() + 4096 + 3 * 1024, 0, 8);
    // Start 4096 plus the length 2048 gives image offset 6144 as the end of the search.
    EXPECT_EQ(FindIspRevision(image.data(), image.size(), info, 2048), 4096u + 2048 + 0x10000);
    // ... and the image's end does too, whatever length is claimed.
    EXPECT_EQ(FindIspRevision(image.data(), 8192, info, 0x7FFFFFFF), 8192u + 0x10000);
    info[0x76] = 0xFF;
    info[0x43] = 0xFF;  // an offset far past the image
    // 255 x 255 x 512 is 33292800, far beyond the 65536 bytes of the image. The start offset is
    // returned as it is, and nothing may be read there.
    EXPECT_EQ(FindIspRevision(image.data(), image.size(), info, 0x7FFFFFFF), 0xFF * 0xFF * 512u + 0x10000);
}

TEST(WorkerServices, TraceLogKeepsSecretsOut) {
    testutil::StationFolder folder;
    // The file name takes its date from the clock, so the clock is set to a known day: 4 March
    // 2026 gives 20260304.
    plat::VirtualClock clock(QDateTime(QDate(2026, 3, 4), QTime(8, 0, 0)));
    plat::ScopedClock scope(&clock);
    folder.Folder(QStringLiteral("Log File/Trace"));
    // This test has no fixture, so it clears the port itself, here and again at the end.
    ClearContext(2);
    testutil::Published(2).TraceLogEnabled = 1;
    // 32 characters, and the MSID below has 20. The last four of each stay readable, which leaves
    // 28 and 16 asterisks in the expected line.
    std::strcpy(testutil::Published(2).Psid, "PSID1234567890ABCDEFGHIJKLMNOPQR");
    std::strcpy(testutil::Published(2).Msid, "MSID0000111122223333");
    InitZelDiskThread t(2, MakeRun(RunSnapshot{}, &kRecordingFlows, nullptr));
    t.OpenTraceLog();
    const QString path = QString::fromLatin1(t.TraceLogPath);
    // The trace file is named after the port index itself, so index 2 gives Port2 even with 12
    // slots per board, where the device label would count from 1.
    EXPECT_TRUE(path.endsWith(QStringLiteral("Log File\\Trace\\20260304_Port2_Trace.txt")));
    t.WriteTraceLog(path, QStringLiteral("PSID PSID1234567890ABCDEFGHIJKLMNOPQR MSID MSID0000111122223333\n"));
    // The flag is looked at on each write and not just on opening, so the next line must not reach
    // the file.
    t.Context->TraceLogEnabled = 0;
    t.WriteTraceLog(path, QStringLiteral("not written\n"));
    const QByteArray text = folder.Read(QStringLiteral("Log File/Trace/20260304_Port2_Trace.txt"));
    // Opening the log writes the heading line, and a plain line feed passed to WriteTraceLog ends
    // up as carriage return and line feed.
    const QByteArray expected = QByteArray("============ Log MP initial card flow to File ============\r\n") +
                                "PSID " + QByteArray(28, '*') + "OPQR MSID " + QByteArray(16, '*') + "3333\r\n";
    EXPECT_EQ(text, expected);
    ClearContext(2);
}

}  // namespace
