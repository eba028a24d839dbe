#pragma once
// The production run: its start (every kind of run goes through
// BTN_MultiDeviceStart2Click), the 100 ms poll with the fail time-out and the
// forced cut-off, the finish in its order, Restart and Stop. Runs on the GUI
// thread; the window forwards its handlers here and shows what the run
// changes through RunWindow, so a whole run is tested without a window.
//
// The run's clocks (elapsed seconds, fail time-out) follow the platform clock:
// the poll reads them, so a test runs a run in virtual time.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "production/barcode_scans.h"
#include "production/firmware_images.h"
#include "production/line_host_protocol.h"
#include "production/port_context.h"
#include "production/port_worker.h"
#include "production/rdt_result_store.h"
#include "production/report_file.h"
#include "production/run_request.h"
#include "production/run_snapshot.h"
#include "production/run_window.h"
#include "production/serial_counter.h"
#include "production/tester_power.h"

// The ports a run may use: the port map as the run start reads it.
class RunPorts {
public:
    virtual ~RunPorts() = default;
    // The port's map entry when it has a controller object, a card (card mode
    // not 10) and an attached device; null otherwise.
    virtual PortMapEntry* ReadyEntry(int port) = 0;
    // Ports whose map entry has an attached controller object.
    virtual int CountWithDevice() = 0;
    virtual uint32_t SelectedMask() const = 0;
    // What keeps the entries ReadyEntry hands out alive: a run's workers hold
    // it, as they may still read their port's entry after the run let them go
    // (null: the entries outlive every run).
    virtual std::shared_ptr<const void> EntryOwner() { return nullptr; }
    // The port's drive is mounted as a volume ("X:").
    virtual bool MountedVolume(int /*port*/) { return false; }
    // Writes two zero sectors at LBA 0 of the port's drive.
    virtual void ClearBootSectors(int /*port*/) {}
    // Slots per board of tester board 0.
    virtual uint32_t SlotsPerBoard() { return 0; }
    // Vendor flash-ID read (4096 bytes) and NVMe Identify Controller of the
    // port's controller object; false when the command fails.
    virtual bool ReadFlashId(int /*port*/, uint8_t* /*buffer4096*/) { return false; }
    virtual bool IdentifyController(int /*port*/, uint8_t* /*buffer4096*/) { return false; }
};

// The run being run, or the last one: owned by the run controller and made
// new by every start that gets going. Its workers share what they read
// (snapshot, inputs, start gate); the flags and clocks are the controller's.
struct Run : RunFlags {
    // What the operator asked this run for (taken once by its start).
    RunRequest request;
    WorkerRun workers;
};

// The drives counted since the program started (never cleared between runs).
struct RunTally {
    uint32_t PassCount = 0;
    uint32_t FailCount = 0;
    uint32_t TotalTestCount = 0;  // drives a run started on (a burn-in read-back counts none)
};

// What the burn-in read-back adds to a run; its page fills these.
struct BurnInRunHooks {
    std::function<void()> fillPortList;              // RDTFillPortList (run start)
    std::function<void()> scanNoDriveErrorHandling;  // ScanNoDriveReadRDTErrorHandiling
    std::function<void()> pageInit;                  // RDTPageInit
};

class RunController {
public:
    RunController(RunWindow& window, RunPorts& ports, TesterPower& power);
    ~RunController();
    RunController(const RunController&) = delete;
    RunController& operator=(const RunController&) = delete;

    // ---- what a run is made with (tests substitute them)
    const PortFlowTable* flows = nullptr;   // null: the system's flows
    GuiSynchronizer* sync = nullptr;        // null: updates run on the worker
    SlotLights* lights = nullptr;           // null: the tester boards
    std::function<void()> resetSlotLeds;    // null: the tester boards' ResetSlotLeds
    // Builds the port's images, identity and MP information (BuildPortCardParameters).
    std::function<bool(int port)> buildPortCardParameters;
    BurnInRunHooks burnIn;

    // ---- run start (Start button, automatic start, line host, restart, repeat)
    // A production run (a QC-only run after the QC button, until the firmware
    // update) of the window's request now.
    void BTN_MultiDeviceStart2Click();
    // The run start with the request it was asked with: the settings are
    // taken once (RunSnapshot), then the start's steps run in their order.
    void Start(const RunRequest& request);
    // A request of that kind: the selected ports and the window's run options now.
    RunRequest RequestFor(RunKind kind) const;
    // The line host's START_TEST: the run start; a start refused because the
    // testers are off still answers the line host with a result line in which
    // every requested port carries kTestersOffLineHostCode.
    void StartFromLineHost();
    // The QC-only run (chosen for the later starts too) and the firmware
    // update; the window has cleared the station's run-mode words.
    void Button_QCClick();
    void Button_FFUClick();
    // The burn-in read-back run of the burn-in page.
    void StartBurnInReadRun();
    // A run is starting or its workers run (a start is refused meanwhile).
    bool Running() const { return starting_ || polling_; }
    // A run is starting, running or being finished (its result line not
    // sent yet or the finish not done): what the line host must not change.
    bool LineHostBusy() const { return Running() || finishing_; }

    // ---- refusals of the run start (one way each, whatever refuses)
    // A requested port the start leaves out: it gets no worker, its status
    // shows the text, and the finish gives it a report line with the code as
    // its step code, counts it as failed (an automatic run ends with 2) and
    // puts the code into the line host's result line.
    void RefusePortAtStart(int port, uint8_t lineHostCode, const QString& text);
    // The whole start is refused: the text is shown (empty: the check that
    // refused has shown why), the start ends, and a START_TEST from the line
    // host gets its one result line with the code for every requested port.
    void RefuseStart(uint8_t lineHostCode, const QString& text);
    // The ports the start being made (or the last one) refused.
    uint32_t RefusedPorts() const { return refusedPorts_; }
    // TM_WaitInitializeCardFinish is enabled.
    bool Polling() const { return polling_; }

    // ---- library scan of the run start
    bool ScanLibraryDevices(bool showMessages);
    int CheckDLLScanCountSameAsForge(int libraryCount);

    // ---- the run's clocks
    void InitialCardSpendTimeHandle(bool start);
    // The fail time-out of the run (seconds; 0: none) armed on the clock.
    void FailTimeOutInit(int32_t failTimeOutSeconds);
    void AdjustForceCutOffTimeOut();
    // TM_InitialCardSpendTime and TM_FailTimeOut by the clock: called by the poll.
    void UpdateClocks();
    bool FailTimeOutArmed() const { return failArmed_; }
    // The forced cut-off of the run in seconds (0: none): the station's
    // ForceCutOffTimeOut, raised to the fail time-out the run started with.
    int32_t ForceCutOffSeconds() const { return settings_->ForceCutOffSeconds; }
    // The settings of the start being made, or of the last run started: what
    // the run start, the poll and the finish read.
    const RunSnapshot& Settings() const { return *settings_; }
    // The run being run, or the last one.
    const Run& CurrentRun() const { return run_; }
    // The port's worker of the run being run (null: none, or it has been finished).
    PortWorker* Worker(int port) const {
        return port >= 0 && port < kPortCount ? PortThreads[port].get() : nullptr;
    }
    // Cancels every worker still running and lets it go (its port's
    // generation retired), then forgets every worker.
    void AbandonWorkers();
    // The ports of that run whose worker runs (its RunningPortMask).
    uint32_t RunningPorts() const;
    // The ports of that run whose drive waits for its bring-up (its BringUpPortMask).
    uint32_t PendingBringUps() const;
    uint32_t FailTimeOutIntervalMs() const { return failIntervalMs_; }
    void ShowPassFailCount();
    const RunTally& Tally() const { return tally_; }
    // ---- the ports' published records (GUI thread)
    // The port's context: made new by the run start, handed back by the
    // port's worker at its end (port 0..11).
    PortContext& PortRecord(int port);
    const PortContext& PortRecord(int port) const;
    // What the port's last run left for the report status window.
    PortResultRecord& ResultRecord(int port);
    const PortResultRecord& ResultRecord(int port) const;
    // ---- what the window and the run start share between runs (GUI thread;
    // no worker reads them: the run start copies what its workers need into
    // the run's inputs)
    // The images and tables of the last load (the run start, "Gen Linux Bin",
    // the burn-in page's direct read); the window takes their large buffers
    // when it is created and gives them back when it closes.
    FirmwareImageBuffers& FirmwareImages() { return images_; }
    const FirmwareImageBuffers& FirmwareImages() const { return images_; }
    // The barcode dialog's scans of this lot.
    BarcodeScans& Barcodes() { return barcodes_; }
    const BarcodeScans& Barcodes() const { return barcodes_; }
    // The burn-in results the last read-burn-in run stored for the burn-in pages.
    RdtResultStore& RdtResults() { return rdtResults_; }
    const RdtResultStore& RdtResults() const { return rdtResults_; }
    // The station's ports (the port map, its masks, the tester marks): the
    // tester power's, which the window's run panel owns.
    StationPorts& Station() { return power_.Station(); }
    const StationPorts& Station() const { return power_.Station(); }
    // The day's report file that the finish writes each port's line to.
    ReportFile& Report() { return report_; }
    const ReportFile& Report() const { return report_; }
    // "%.2d hrs, %.2d mins, %.2d secs" of a count of seconds.
    static QString ElapsedText(int32_t seconds);

    // ---- the poll and the finish
    void TM_WaitInitializeCardFinishTimer();
    void NormalMPFinishHandle();
    void ReadRDTResultFinishHandle();
    void SomePortWhileOneErrorHandling();
    void WaitWhileHaltOnErrorFile();

    // ---- after the finish
    void BTN_RestartClick();
    void BTN_StopClick();
    void NormalStopButton();
    void DeviceChangeStopButton();
    void TM_DeviceChangeDialogTimer(bool stopChosen);
    // A run still going ends as at a forced cut-off (the line host's CLOSE_AP,
    // the window's close, Stop). In the start phase: with its workers made the
    // run is cut off and finished at once; before that the start gives up.
    void StopRunningRun();
    // The last start was refused because the testers were powered off by the
    // finish before it (and not powered on since).
    bool StartRefusedTestersOff() const { return startRefusedTestersOff_; }
    bool TestersOffAfterFinish() const;
    // The message of that refusal, and the code each requested port of a
    // line-host start gets in the result line that answers it.
    static constexpr const char* kTestersOffText =
        "The testers are powered off after the last run.\n\rPress Restart, Stop or Power On, then Start.";
    static constexpr uint8_t kTestersOffLineHostCode = linehost::code::kTestersOff;

    // ---- what the last finished run gave
    int LastRunPassed() const { return lastPassed_; }
    int LastRunFailed() const { return lastFailed_; }
    int FinishedRuns() const { return finishedRuns_; }
    // The last finish could not save the configuration or System.ini (it said
    // so): an automatic run then ends with a failure.
    bool LastFinishSaveFailed() const { return finishSaveFailed_; }
    // The serial counter: the numbers the run being run reserved, and the
    // begin the next run starts from.
    const SerialCounter& Serials() const { return serials_; }
    // Called at the end of every finish (after the repeat check).
    std::function<void()> runFinished;

private:
    void GiveUp();
    void AbortWorkers();
    bool StartPort(int port, const WorkerRun& run);
    int LibraryIndex(int port);
    // What both finishes do first: the forced cut-off once the run has taken
    // longer than its time-out (held off while a copy compare runs; the MP
    // finish shows the cut-off label), then true, the poll ended, once no
    // worker of the run runs any more.
    bool FinishDue(bool showCutOff);
    void FinishPort(int port, bool& firstPass, bool& failNoted);
    void FinishRefusedPort(int port, bool& failNoted);
    // The line host's result line for a start that made no run: every port gets the code.
    void AnswerLineHost(uint8_t lineHostCode);
    // The power-cycle bring-up of the ports whose drive waits for it; returns the
    // ports whose drive did not come up running its ISP firmware (their codes set).
    uint32_t BringUpPorts(uint32_t accounted);
    void FormatPorts();
    void PowerOffAtFinish();
    bool BringUpPending() const;
    void ShowIdleButtons();
    void RestoreTesterPower();
    void SaveConfigurationAtFinish();
    bool ReserveSerials();
    void SaveSerialBegin(const QString& begin);
    void EndStartingRun();
    // ---- the run start's steps, in their order (Start)
    std::shared_ptr<RunSnapshot> BuildRunSnapshot(RunKind kind);
    bool PortsAndTestersReady(const RunRequest& request);
    bool EnterBarcodes(const RunRequest& request);
    void BeginStart(const RunRequest& request);
    bool LoadRunImages();
    void ClearMountedBootSectors();
    bool ScanLibraryForRun();
    bool ArmFailTimeOut();
    void PrepareWorkerStart();
    void TakeWorkersRun();
    void StartPorts();
    bool ReleaseWorkers();
    void WaitThenPoll();

    RunWindow& window_;
    RunPorts& ports_;
    TesterPower& power_;
    bool starting_ = false;
    bool polling_ = false;
    bool inPoll_ = false;
    bool elapsedRunning_ = false;
    uint32_t elapsedStartTick_ = 0;
    bool failArmed_ = false;
    uint32_t failStartTick_ = 0;
    uint32_t failIntervalMs_ = 0;
    Run run_;
    // The settings of the start being made or of the last run started (never
    // null); its workers share it read-only once they exist.
    std::shared_ptr<RunSnapshot> settings_ = std::make_shared<RunSnapshot>();
    RunTally tally_;
    FirmwareImageBuffers images_;
    ReportFile report_;
    BarcodeScans barcodes_;
    RdtResultStore rdtResults_;
    // The ports' contexts and result records, shared with the run's workers
    // for their hand-over (a worker let go keeps them alive until it ends).
    std::shared_ptr<PortRecords> records_;
    // The run's workers, one per port that takes part.
    std::unique_ptr<PortWorker> PortThreads[kPortCount];
    int lastPassed_ = 0;
    int lastFailed_ = 0;
    uint32_t failedPorts_ = 0;
    // Ports of the run being finished whose bring-up after the power cycle failed.
    uint32_t bringUpFailed_ = 0;
    // The drive each port's worker produced, noted at the end of its flow and
    // taken over by the finish for the format.
    DiskIdentity producedDrives_[kPortCount];  // ports that failed in the run being finished
    int finishedRuns_ = 0;
    // The start phase: its workers exist; ended or cancelled while it waited.
    bool workersStarted_ = false;
    bool startEnded_ = false;
    bool startCancelled_ = false;
    bool stopWhenStartEnds_ = false;
    bool endingForStop_ = false;
    // The finish powered the testers off; the power-on count of that moment.
    bool testersOffAtFinish_ = false;
    uint32_t powerOnsAtFinish_ = 0;
    bool startRefusedTestersOff_ = false;
    // The finish of a run is under way (its result line not yet sent).
    bool finishing_ = false;
    // The start being made came from the line host's START_TEST, and has
    // been answered already.
    bool lineHostStart_ = false;
    bool lineHostAnswered_ = false;
    // Ports of the start being made: their contexts made new; refused.
    uint32_t madePorts_ = 0;
    uint32_t refusedPorts_ = 0;
    SerialCounter serials_;
    bool finishSaveFailed_ = false;
    // The QC button chose QC-only runs for the later starts too (until the
    // firmware-update button).
    uint8_t qcRequested_ = 0;
};
