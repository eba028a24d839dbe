#pragma once
// A run without a window: a window recorder, ports with drives, tester power
// hardware that counts what it is asked, flows that pass or hang, and a
// program folder, all in virtual time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "common/station_folder.h"
#include "config/config_list.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/pretest_library.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "production/gui_synchronizer.h"
#include "production/port_context.h"
#include "production/port_worker.h"
#include "production/report_file.h"
#include "production/result_codes.h"
#include "production/run_controller.h"
#include "production/port_map.h"
#include "production/tester_power.h"

namespace runtest {

// One port's controls, kept in a table (GUI thread only).
class PortRecorder : public PortControls {
public:
    bool MultiDevicePageShown() const override { return true; }
    void SetGauge(uint32_t percent, uint32_t) override { gauge = percent; }
    // Each call overwrites the one before, so a test sees the final text and colour, not the
    // sequence that led to them.
    void SetStatus(const QString& text, uint32_t colour) override {
        status = text;
        statusColour = colour;
    }
    void SetAltStatus(const QString&, uint32_t) override {}
    void SetDeviceLabel(const QString& text) override { label = text; }
    void SetDeviceButton(const QString&) override {}
    void SetModeLabel(const QString& text, uint32_t) override { mode = text; }
    bool HasQorControls() const override { return false; }
    void SetQorStatus(const QString&, uint32_t) override {}
    void SetQorPanelColour(uint32_t) override {}
    void ProcessEvents() override {}
    QString status, label, mode;
    uint32_t statusColour = 0;
    uint32_t gauge = 0;
};

// The window's buttons, groups and labels whose state the run changes, as the
// recorder keeps them.
enum class Shown {
    Start, Restart, Stop, FixPort, FirmwareUpdate, CustomerStart, CustomerRestartAndStop,
    TesterPower, OneSlotPower, DriveCountMismatch, OneButtonBurnInReady,
};
// Keys of WindowRecorder::enabled. Start is also in Shown, because showing the button and enabling
// it are recorded apart.
enum class Enabled {
    Start, PowerOn, PowerOff, OneSlotPowerOn, OneSlotPowerOff, BoardPowerOn, BoardPowerOff, StopNvmeDriver,
    ResumeNvme, PowerTests, BurnInPowerOn, BurnInPowerOff, ShowBurnInResult, SaveBurnInResult,
};

// Most setters store the last value or count the calls. Some fields work the other way: a test
// sets them beforehand, and ChosenRunOptions, ShowFinishPrompt and SerialLinkOpen answer from
// them.
class WindowRecorder : public RunWindow {
public:
    void SetStartShown(bool v) override { visible[Shown::Start] = v; }
    void SetStartEnabled(bool v) override { enabled[Enabled::Start] = v; }
    void SetRestartShown(bool v) override { visible[Shown::Restart] = v; }
    void SetStopShown(bool v) override { visible[Shown::Stop] = v; }
    // Writes the same key as SetStopShown(true); only the counter tells the two calls apart.
    void ShowStopAsPowerOn() override { visible[Shown::Stop] = true, ++stopAsPowerOn; }
    void SetFixPortShown(bool v) override { visible[Shown::FixPort] = v; }
    void SetFirmwareUpdateShown(bool v) override { visible[Shown::FirmwareUpdate] = v; }
    // No method of the recorder sets this key back to false, so a test with two runs must clear it
    // itself to see the second call.
    void ShowCustomerStart() override { visible[Shown::CustomerStart] = true; }
    void ShowCustomerRestartAndStop() override { visible[Shown::CustomerRestartAndStop] = true; }
    void SetTesterPowerShown(bool v) override { visible[Shown::TesterPower] = v; }
    void SetPowerOnEnabled(bool v) override { enabled[Enabled::PowerOn] = v; }
    void SetPowerOffEnabled(bool v) override { enabled[Enabled::PowerOff] = v; }
    void SetOneSlotPowerShown(bool v) override { visible[Shown::OneSlotPower] = v; }
    void SetOneSlotPowerOnEnabled(bool v) override { enabled[Enabled::OneSlotPowerOn] = v; }
    void SetOneSlotPowerOffEnabled(bool v) override { enabled[Enabled::OneSlotPowerOff] = v; }
    void SetOneSlotBoardPowerOnEnabled(bool v) override { enabled[Enabled::BoardPowerOn] = v; }
    void SetOneSlotBoardPowerOffEnabled(bool v) override { enabled[Enabled::BoardPowerOff] = v; }
    void SetStopNvmeDriverEnabled(bool v) override { enabled[Enabled::StopNvmeDriver] = v; }
    void SetResumeNvmeEnabled(bool v) override { enabled[Enabled::ResumeNvme] = v; }
    void SetPowerTestsEnabled(bool v) override { enabled[Enabled::PowerTests] = v; }
    void SetBurnInPowerOnEnabled(bool v) override { enabled[Enabled::BurnInPowerOn] = v; }
    void SetBurnInPowerOffEnabled(bool v) override { enabled[Enabled::BurnInPowerOff] = v; }
    void ResetBurnInPowerOnCaption() override { ++burnInCaptionResets; }
    void SetShowBurnInResultEnabled(bool v) override { enabled[Enabled::ShowBurnInResult] = v; }
    void SetSaveBurnInResultEnabled(bool v) override { enabled[Enabled::SaveBurnInResult] = v; }
    void ShowOneButtonBurnInReady() override { visible[Shown::OneButtonBurnInReady] = true; }
    void ShowStatus(const QString& t) override { status1 = t; }
    void ShowStatus2(const QString& t) override { status2 = t; }
    void ShowPassFailCount(const QString& t) override { passFailCount = t; }
    void ShowRunTime(const QString& t) override { runTime = t; }
    void SetDriveCountMismatchText(const QString& t) override { driveCountMismatch = t; }
    void SetDriveCountMismatchShown(bool v) override { visible[Shown::DriveCountMismatch] = v; }
    void ShowMaxPayloadSize(const QString& t) override { maxPayloadSize = t; }

    // Built from the fields on each call, so a change a test makes between two runs is seen the
    // next time the options are asked for.
    RunOptions ChosenRunOptions() const override {
        RunOptions o;
        o.flashPartName = flashPart;
        o.configurationName = configName;
        o.noResetCpu = noResetCpu;
        o.clearSmart = clearSmart;
        o.format = format;
        o.fileSystem = fileSystem;
        return o;
    }

    void ProcessEvents() override {
        // Counted before the hook runs, so the hook sees a number that includes the current call.
        // Qt's own events are not handled here.
        ++processed;
        if (onProcessEvents) onProcessEvents();
    }
    // A flag and not a depth: one unlock undoes any number of locks.
    void LockMainForm() override { locked = true; }
    void UnlockMainForm() override { locked = false; }
    // Valid ports are 0 to kPortCount - 1; any other number gives null. The pointer leads into the
    // ports array and stays good as long as the recorder lives.
    PortControls* Port(int port) override { return port >= 0 && port < kPortCount ? &ports[port] : nullptr; }
    void ResetPortPanels() override { ++panelResets; }
    void RefreshPortPanels() override { ++panelRefreshes; }
    void ReadParameterPageToConfig() override { ++pageReads; }
    // Returns at once with the answer set beforehand in promptStop, so no run stops to wait for an
    // operator.
    bool ShowFinishPrompt() override { ++prompts; return promptStop; }
    void CloseApplication() override { ++closes; }
    void SetLineHostResult(int port, uint8_t code) override { lineHost[port] = code; }
    bool SerialLinkOpen() const override { return serialOpen; }
    void SendResultLineRS232() override { ++resultLines; }
    void SetTesterPowerOnTimer(bool on) override { powerOnTimer = on; }
    void SetRdtPowerOnFinishTimer(bool on) override { rdtFinishTimer = on; }
    void RdtPageInit() override { ++rdtPageInits; }
    void StartClearStatusTimer() override { ++clearStatusStarts; }
    void StopClearStatusTimer() override {
        ++clearStatusStops;
        // Keeps the text shown at this moment, because a later ShowStatus overwrites status1.
        statusAtClearStop = status1;
    }

    // what the run showed
    QHash<Shown, bool> visible;
    // A key is missing until its setter is first called. value() gives false for a missing key as
    // well, so use contains() to tell "never set" from "disabled".
    QHash<Enabled, bool> enabled;
    QString status1, status2, passFailCount, runTime, driveCountMismatch, maxPayloadSize;
    int stopAsPowerOn = 0, burnInCaptionResets = 0;
    // what the operator chose
    QString flashPart, configName;
    bool noResetCpu = false, clearSmart = false;
    RunOptionState format;
    FormatFileSystem fileSystem = FormatFileSystem::ExFat;  // neither FAT32 nor NTFS

    PortRecorder ports[kPortCount];
    std::map<int, uint8_t> lineHost;
    std::function<void()> onProcessEvents;
    bool locked = false, promptStop = false, serialOpen = false, powerOnTimer = false, rdtFinishTimer = false;
    int rdtPageInits = 0, clearStatusStarts = 0, clearStatusStops = 0;
    QString statusAtClearStop;
    int processed = 0, panelResets = 0, panelRefreshes = 0, pageReads = 0, prompts = 0, closes = 0, resultLines = 0;
};

class PortsWithDrives : public RunPorts {
public:
    PortsWithDrives() {
        // Gives each port an id of its own: port 3 gets 0x103.
        for (int n = 0; n < kPortCount; ++n) entries[n].PortId = 0x100u + uint32_t(n);
    }
    PortMapEntry* ReadyEntry(int port) override {
        // The range is checked before the shift, so a negative port never reaches it. With ready
        // at 0x3, ports 0 and 1 give their entries and port 2 gives null.
        return port >= 0 && port < kPortCount && (ready & (1u << port)) ? &entries[port] : nullptr;
    }
    int CountWithDevice() override { return __builtin_popcount(ready); }
    uint32_t SelectedMask() const override { return selected; }
    uint32_t SlotsPerBoard() override { return 12; }
    // A port listed in runModes answers the flash-ID read with that run mode
    // (byte 4) and the identify with its serial number; others answer neither.
    bool ReadFlashId(int port, uint8_t* buffer4096) override {
        const auto it = runModes.find(port);
        if (it == runModes.end()) return false;
        // The caller's buffer must hold 4096 bytes, since all of it is written. For a port that is
        // not in runModes it is left untouched.
        std::memset(buffer4096, 0, 4096);
        buffer4096[4] = it->second;
        return true;
    }
    bool IdentifyController(int port, uint8_t* buffer4096) override {
        if (!runModes.count(port)) return false;
        // Identify text fields are padded with spaces, so filling with spaces first lets the
        // shorter strings below be copied without padding of their own.
        std::memset(buffer4096, ' ', 4096);
        // The size of 21 is the 20-byte serial field plus snprintf's terminator. For port 3 the
        // field holds "IDSERIAL03" and ten spaces, and the terminator falls on byte 24. The model
        // copied next starts at that byte and overwrites it, so this order must stay.
        std::snprintf(reinterpret_cast<char*>(buffer4096) + 4, 21, "IDSERIAL%02d          ", port);
        std::memcpy(buffer4096 + 24, "ID MODEL", 8);
        std::memcpy(buffer4096 + 64, "IDREV001", 8);
        return true;
    }
    std::map<int, uint8_t> runModes;
    PortMapEntry entries[kPortCount];
    // Bit n stands for port n, so 0xFFF means ports 0 to 11. The two masks are independent: a test
    // that wants just two drives sets both to 0x3.
    uint32_t ready = 0xFFF;
    uint32_t selected = 0xFFF;
};

// Counts what the sequences ask; answers as told.
class CountingPowerHardware : public TesterPowerHardware {
public:
    // The comma operator records the call first and then returns the answer. IsWindows10,
    // SlotsPerBoard, RequestInfo, RescanEnded and ProbeOneSlotBoard record nothing, so Count gives
    // 0 for them.
    bool BridgePresent() override { return note("present"), bridge; }
    void PowerOffSequence() override {
        // Recorded before the hook, so a hook that looks at calls already finds this "off".
        note("off");
        if (onPowerOff) onPowerOff();  // the window's events run during the sequence's waits
    }
    int PowerOnSequence() override { return note("on"), onBridge; }
    bool QueryInfo(uint8_t* b, uint32_t n) override {
        note("info");
        // The buffer is cleared even when infoOk makes the query fail.
        std::memset(b, 0, n);
        return infoOk;
    }
    int CountControllers() override { return note("ctrls"), controllers; }
    int CountDisks() override { return note("disks"), disks; }
    void RescanDevices(bool) override { note("rescan"); }
    bool WaitControllerCount(int, uint32_t) override { return note("waitctrl"), true; }
    bool IsWindows10() override { return windows10; }
    void ChangeBridgeProperty(int) override { note("chgproperty"); }
    int SlotsPerBoard(int) override { return 4; }
    bool UpdatePci() override { return note("updatepci"), true; }
    bool RestorePci() override { return note("restorepci"), true; }
    bool RequestInfo() override { return true; }
    bool Reenumerate() override { return note("reenumerate"), true; }
    void ResetSlotLeds() override { note("leds"); }
    void RestartDevices() override { note("restart"); }
    // Counts down once per poll: with rescanTicks at 2 the answers are false, false, true, and
    // true from then on.
    bool RescanEnded(uint32_t) override { return rescanTicks-- <= 0; }
    int AttachPortDevices(StationPorts&) override { return note("attach"), attached; }
    // Any code other than kStopNvmeDriver is recorded as a resume.
    void DriverControlAllPorts(uint32_t code) override { note(code == power::kStopNvmeDriver ? "stopdrv" : "resumedrv"); }
    void UsbPortsPower(bool on) override { note(on ? "usbon" : "usboff"); }
    bool ProbeOneSlotBoard(int drive, OneSlotPowerBoardRecord* r) override {
        // With oneSlotBoards at 2, drives 0 and 1 have a board; from drive 2 on the record is left
        // as it was.
        if (drive >= oneSlotBoards) return false;
        r->present = 1;
        std::snprintf(r->path, sizeof r->path, "\\\\.\\PhysicalDrive%d", drive);
        return true;
    }
    void OneSlotBoardPower(const OneSlotPowerBoardRecord&, bool on) override { note(on ? "slot871on" : "slot871off"); }
    int Count(const std::string& what) const {
        int n = 0;
        // Compares whole names, so Count("off") does not include "usboff".
        for (const auto& c : calls) n += c == what ? 1 : 0;
        return n;
    }
    std::vector<std::string> calls;
    std::function<void()> onPowerOff;
    bool bridge = true, infoOk = true, windows10 = false;
    int onBridge = 0, controllers = 0, disks = 0, attached = 0, oneSlotBoards = 0;
    int rescanTicks = 0;  // polls of the rescan program before it has ended

private:
    void note(const char* what) { calls.emplace_back(what); }
};

// ---- flows

inline std::mutex g_hangMutex;
// Bit n makes port n hang, so 0x5 hangs ports 0 and 2. A flow reads its bit once, at its start;
// clearing the bit later does not free a port that already hangs.
inline uint32_t g_hungPorts = 0;

// Fills in the codes, the report result and the firmware revision before ReportPortResult, so that
// they are in place when the port is reported.
inline bool PassingFlow(InitZelDiskThread& t) {
    t.UpdateProgress(50, QStringLiteral("Programming"), 0, colour::kGreen);
    PortContext& c = *t.Context;
    c.StepCode = 0x10;
    c.ErrorCode = 0;
    c.Report.Result = reportstatus::kPass;
    std::memcpy(c.FwRevision, "FW000001", 8);
    t.ReportPortResult();
    return true;
}

// Ports in g_hungPorts block as in a command that never answers, until the
// worker is cancelled; then they end with the time-out codes.
inline bool PassOrHangFlow(InitZelDiskThread& t) {
    bool hang;
    {
        // Held only for the read. A hanging flow that kept this lock would block the other ports'
        // flows, and any test that wants to change the mask.
        std::lock_guard l(g_hangMutex);
        hang = (g_hungPorts >> t.Port()) & 1u;
    }
    if (!hang) return PassingFlow(t);
    t.UpdateProgress(30, QStringLiteral("Download ISP"), 0, colour::kGreen);
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    {
        plat::ClockOutsideWait blocked;
        // The predicate is always false and nothing notifies cv, so only a stop request ends the
        // wait. A request made before the wait began ends it at once.
        cv.wait(lock, t.StopToken(), [] { return false; });
    }
    t.CheckAbort();
    t.ReportPortResult();
    return false;
}

// Blocks without looking at its stop token (as a command that nothing can
// cancel); released by the test.
inline std::atomic<bool> g_release{false};
// Returns without reporting a port result. RunTest::TearDown sets g_release too, so a test that
// leaves the flow stuck still ends.
inline bool StuckFlow(InitZelDiskThread& t) {
    t.UpdateProgress(70, QStringLiteral("Copy compare"), 0, colour::kGreen);
    plat::ClockOutsideWait blocked;
    while (!g_release.load()) QThread::msleep(1);
    return false;
}

// The system's table with every flow replaced by f (a row that passes with
// the firmware pretest keeps passing).
inline PortFlowTable FlowsAll(PortFlow f) {
    PortFlowTable t = SystemPortFlows();
    for (PortFlowEntry& e : t) {
        // Set in each row without a condition, whereas the firmware entry is replaced only where
        // the row has one.
        e.library = f;
        if (e.firmware) e.firmware = f;
    }
    return t;
}

// Each public method works under the mutex, so lights may be set on one thread while another reads
// them.
class RecordingLights : public SlotLights {
public:
    void SetPass(int port) override { note(port, 'P'); }
    void SetFail(int port) override { note(port, 'F'); }
    std::string All() {
        std::lock_guard l(m);
        std::string s;
        // The first character is port 1. If port 1 passed and port 2 failed and then passed, the
        // result is "PP----------". The empty check must come first, because back() needs a
        // character.
        for (int p = 1; p <= 12; ++p) s += lights[p].empty() ? '-' : lights[p].back();
        return s;
    }
    void Clear() {
        std::lock_guard l(m);
        for (auto& s : lights) s.clear();
    }

private:
    void note(int port, char c) {
        std::lock_guard l(m);
        // Appends, so a port's string keeps the order of its results until Clear. Ports outside 1
        // to 12 are ignored.
        if (port >= 1 && port <= 12) lights[port] += c;
    }
    std::mutex m;
    // Thirteen strings, so that ports 1 to 12 index the array directly.
    std::string lights[13];
};

class RunTest : public ::testing::Test {
protected:
    // A derived fixture calls this first and then makes its own changes. The settings and flags
    // below outlive a single test, so they are set afresh each time.
    void SetUp() override {
        ResetPretestLibraryBinding();
        ResetRunState();
        SystemIni.EnableFWPretest = 1;  // no library scan: the flows stand in
        SystemIni.SaveLogFile = 1;
        std::snprintf(TestProcedure.FailTimeOut, sizeof TestProcedure.FailTimeOut, "30");
        window.flashPart = QStringLiteral("B17A");
        window.configName = QStringLiteral("Default");
        folder.Folder(QStringLiteral("Config"));
        folder.Folder(QStringLiteral("Log File"));
        folder.Folder(QStringLiteral("File For Linux Tool"));
        {
            std::lock_guard l(g_hangMutex);
            g_hungPorts = 0;
        }
        // The TearDown of the test before left this true, and StuckFlow would then return at once.
        g_release = false;
        // The controller gets the address of the member, so a test can assign a new table to flows
        // before it starts a run.
        controller.flows = &flows;
        controller.sync = &sync;
        controller.lights = &lights;
        controller.resetSlotLeds = [this] { lights.Clear(); };
    }
    void TearDown() override {
        // StuckFlow ignores cancelling and ends only through this flag, so it is set before the
        // wait below.
        g_release = true;
        controller.AbandonWorkers();
        // Abandoned workers end on their own before the clock goes (a call to
        // the window that one made before it was let go still gets its answer).
        for (int i = 0; i < 3000 && !WaitForPortWorkerThreads(0); ++i) {
            // A worker may be waiting for the window's answer, which this thread gives only while
            // it handles events.
            QCoreApplication::processEvents();
            // Real time, not virtual: 3000 rounds of 10 ms let the wait last about 30 seconds at
            // most.
            QThread::msleep(10);
        }
        AutoStartFlag = 0;
        NoCloseFlag = 0;
    }
    // Polls as the 100 ms timer does until the run has finished.
    void PollUntilFinished(int limit = 100000) {
        // The default limit is 100000 polls of 100 ms, or 10000 virtual seconds. Reaching it ends
        // the loop without a failure, so a test that depends on the finish should check Running()
        // itself.
        for (int i = 0; i < limit && controller.Polling(); ++i) {
            QCoreApplication::processEvents();
            plat::clock().Sleep(100);  // time moves while every worker waits
            controller.TM_WaitInitializeCardFinishTimer();
        }
    }
    int ReportLines() const {
        QByteArray data;
        const QString& path = controller.Report().ReportFilePath;
        // Gives 0 when there is no report path or the file cannot be read. A header and two result
        // lines hold three newlines, which gives 2.
        if (path.isEmpty() || !plat::ReadWholeFile(path, data)) return 0;
        return int(data.count('\n')) - 1;  // less the header
    }

    // Members are built in this order and destroyed in reverse. The clock comes first and so
    // outlasts the rest; the controller comes last because it refers to window, ports and power.
    plat::VirtualClock clock;
    plat::ScopedClock clockScope{&clock};
    testutil::StationFolder folder;
    WindowRecorder window;
    PortsWithDrives ports;
    CountingPowerHardware hardware;
    WindowRunFlags flags;
    StationPorts station;
    TesterPower power{window, flags, station, hardware};
    PortFlowTable flows = FlowsAll(PassOrHangFlow);
    QtGuiSynchronizer sync;
    RecordingLights lights;
    RunController controller{window, ports, power};
};

}  // namespace runtest
