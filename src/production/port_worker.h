#pragma once
// The per-port worker of a run. One worker per selected port and run: it is
// created on the GUI thread with a copy of the port's context and the run's
// read-only settings, waits at the run's start gate until every worker of the
// run exists, runs one flow, lights its tester slot for pass or fail, hands
// its context back and clears its bit of its run's RunningPortMask.
//
// A worker that is abandoned (fail time-out, forced cut-off) is cancelled
// through its stop token and detached: it keeps its own context copy and work
// buffers until it ends, and its port's generation has moved on, so it can
// write nothing into the next run's context, masks or slot light.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "production/mp_flow_inputs.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "production/port_context.h"
#include "production/port_flows.h"
#include "production/port_view.h"
#include "production/run.h"
#include "production/run_snapshot.h"

#include "production/format_inputs.h"
#include "production/format_step.h"
#include "production/disk_format_tool.h"

class InitZelDiskThread;
class PortRecords;

// The 16 work buffers handed to the pretest library; they exist only while a
// flow runs.
class PortWorkBuffers {
public:
    static constexpr int kCount = 16;

    // The sizes of a run: buffer 0 holds statusBinSizeMiB MiB (1,024,000 bytes
    // when below 1), buffer 8 max(rdtResultSizeKb, 160) KiB.
    static void Sizes(int32_t statusBinSizeMiB, uint32_t rdtResultSizeKb, size_t out[kCount]);

    // Allocates in index order, each buffer zero-filled (its pages taken only
    // when written); stops at the first failure (the buffers taken before it
    // stay). True when all 16 exist.
    bool Allocate(const size_t sizes[kCount]);
    void Free();
    uint8_t* operator[](int i) const { return i >= 0 && i < kCount ? buffers_[i].get() : nullptr; }
    size_t Size(int i) const { return i >= 0 && i < kCount && buffers_[i] ? sizes_[i] : 0; }
    int AllocatedCount() const;

private:
    plat::ZeroedPages buffers_[kCount];
    size_t sizes_[kCount] = {};
};

// The tester slot lights (port counted from 1).
class SlotLights {
public:
    virtual ~SlotLights() = default;
    virtual void SetPass(int port) = 0;
    virtual void SetFail(int port) = 0;
};
// The tester boards' lights.
SlotLights& TesterSlotLights();

// Opens the workers of one run together ("created suspended, then resumed").
class RunStartGate {
public:
    // Opens the gate; the workers waiting at it count in time again at once.
    void Open();
    // Waits until the gate opens; false when the stop was requested first.
    // outside: the caller's wait outside the clock, ended by Open.
    bool Wait(std::stop_token stop, plat::ClockOutsideWait* outside = nullptr);

private:
    std::mutex mutex_;
    std::condition_variable_any cv_;
    bool open_ = false;
    std::vector<plat::ClockOutsideWait*> waiting_;
};

// What every worker of a run shares; it outlives the workers that use it.
struct WorkerRun {
    std::shared_ptr<const RunSnapshot> snapshot;
    // The images, barcodes and dump folder of the run (TakeRunInputs); null:
    // the worker has none (a worker without a run).
    std::shared_ptr<const RunInputs> inputs;
    // The masks the run's workers and its controller share; null: the worker
    // makes masks of its own (a worker without a run).
    std::shared_ptr<RunMasks> masks;
    // The run controller's published port records: each worker takes its
    // port's context from there and hands it back; null: the worker makes
    // records of its own (a worker without a run starts from a blank context).
    std::shared_ptr<PortRecords> records;
    // The owner of the port map entries the contexts point to (MapEntry),
    // kept while a worker of the run, let go or not, may read them; null:
    // they outlive the run.
    std::shared_ptr<const void> mapEntries;
    std::shared_ptr<RunStartGate> gate;
    GuiSynchronizer* sync = nullptr;        // null: updates run on the worker (tests without a window)
    SlotLights* lights = nullptr;           // null: the tester boards
    const PortFlowTable* flows = nullptr;   // null: the system's flows
    FormatWindowStates format;              // RB_FAT32, RB_NTFS, EDT_FormatLabel
    // Window states read once at run start (the base panel stays disabled
    // during a run, so they cannot change while workers run).
    bool testWritePerformanceChecked = false;  // CheckBox_TestWritePerformance checked and visible
    bool mpNoResetCpuChecked = false;       // CB_MpNoResetCPU
    bool formatAtFinish = false;            // CB_Format checked and visible, not in USB-bridge mode
    MpFlowWindowStates mpFlow;              // what the library MP flow reads of the window
    // The firmware-update patch the run start read (with the loaded images); null or
    // empty: none, the update sends the port's ISP image.
    std::shared_ptr<const std::vector<uint8_t>> updatePatch;
    // The worker's place among the threads that take part in time (a virtual
    // clock moves only while every worker of the run sleeps); null: none.
    std::shared_ptr<plat::ClockParticipants> participants;
};

class InitZelDiskThread {
public:
    // When the worker takes its copy of the port's context from its run's records:
    // when it is made (GUI thread), or on its own thread before it waits at
    // the start gate (the run start then does not copy twelve contexts).
    enum class ContextCopy { Now, OnWorker };
    InitZelDiskThread(int port, const WorkerRun& run, ContextCopy copy = ContextCopy::Now);
    ~InitZelDiskThread();
    InitZelDiskThread(const InitZelDiskThread&) = delete;
    InitZelDiskThread& operator=(const InitZelDiskThread&) = delete;

    // ---- Fields of the run
    uint32_t ProgressColour = 0;
    uint32_t ProgressPercent = 0;
    uint32_t FileSystemChoice = 0;
    PortContext* Context = nullptr;     // this worker's own copy (the worker's thread; others use CodesSoFar)
    uint8_t MpispStatus1 = 0;           // keep-burn-in flag (MPISP step, read by the pretest step)
    uint8_t MpispStatus2 = 0;           // re-read-drive-information flag (the same)
    uint32_t InfoBlockSectors = 0;      // info-block length of the last info-block write
    char TraceLogPath[260] = {};
    char DriveLetter = 0;
    // Where the port's drive hung and what it reported before the format
    // step's power cycle (AllocDriveLetter); taken by the format after it.
    PortDiskWitness DiskWitness;
    uint8_t RunMode = 0;
    QString QcFailText;
    QString FlowFailText;
    QString ProgressText;
    std::atomic<uint8_t> AbortFlag{0};
    uint8_t FlowResult = 0;
    // Set by the copy compare when it starts its long test; the finish reads
    // it while the worker runs (the forced cut-off waits for it).
    std::atomic<uint8_t> CopyCompareStarted{0};
    PortWorkBuffers WorkBuffers;
    // ---- Pretest step (it reads the MPISP step's MpispStatus1 and MpispStatus2)
    uint8_t InfoBlockDumped = 0;    // the system-block dump found the drive's info block
    uint8_t EraseStarted = 0;       // the erase scan began: the drive's info block and MP information are gone
    uint32_t InfoBlockLength = 0;   // bytes of the dumped info block

    const RunSnapshot& Snapshot() const { return *run_.snapshot; }
    const RunInputs& Inputs() const { return *run_.inputs; }
    // The run's image slots (read-only, shared by every port of the run; all
    // zero when the run has none).
    const RunImageSlots& Slots() const;
    RunMasks& Masks() const { return *run_.masks; }
    const WorkerRun& Run() const { return run_; }
    int Port() const { return port_; }
    uint32_t Generation() const { return generation_; }
    std::stop_token StopToken() const { return stop_; }

    // ---- The worker's body (the thread runs it; tests may call it directly)
    void Execute(std::stop_token stop = {});
    bool RunPortFlow();
    // The row of the run's flow table that RunPortFlow takes for this context and snapshot.
    FlowRow ChooseFlowRow() const;
    bool Ended() const { return ended_.load(); }
    // The last progress text shown (any thread).
    QString ShownProgressText() const;

    // ---- Services of the flows
    void UpdateProgress(uint32_t percent, const QString& text, uint32_t pauseMs, uint32_t colour);
    void ShowStepText(const QString& text, uint32_t percent, bool pass);
    bool CheckAbort();
    // The time-out codes (step 0xF0, error 0x90) and no sub or library codes:
    // what a cancelled worker reports.
    void MarkTimedOut();
    void ShowDeviceInfoAfterRun();
    // Library or context identity, bad-block counts, capacity and run mode into
    // the port's labels (the drive is asked on the worker).
    void ShowDeviceInfo();
    void ShowPortResultSync();
    // The port's device label (LB_Device<n+1>) shows the text.
    void ShowDeviceLabel(const QString& text);
    void ReportPortResult();
    void OpenTraceLog();
    void WriteTraceLog(const QString& path, const QString& text);
    // SaveDebugDump, a file that could not be written noted for the port's status.
    bool SaveDump(const QString& folder, const QString& name, const void* buffer, size_t length, int port,
                  const QString& serialNumber, bool pass);
    // A dump or trace file of the port that could not be written (said in the
    // debug output here; the finish adds it to the port's status).
    void NoteUnwrittenFile(const QString& path);
    // The files noted so far and the first of them (any thread).
    int UnwrittenFiles() const;
    QString FirstUnwrittenFile() const;
    bool AllocWorkBuffers();
    void FreeWorkBuffers();
    void ResetPortStatus();
    void CopyLibraryStatus();
    // Fails the flow of a mode this build does not hold: own step and error
    // code and a red text naming the flow.
    bool FailFlowNotAvailable(const char* flowName);
    // True while a power-cycle bring-up is pending (no slot lights, no pass text).
    bool BringUpPending() const;

    // The port's ISP image (portbuf::kIspImage bytes) that its steps change
    // and send: made from the run's combined image and the port's option
    // table the first time a step asks (FillPortIspImage); null when there is
    // no memory for it. A passing port's image stays while the worker
    // exists, for the finish's copy; a failed port's is freed when its flow ends.
    uint8_t* IspImage();
    // The image when a step made it, else null.
    const uint8_t* IspImageIfMade() const { return ispImage_.get(); }

    // The library's status table: work buffer 0, or a table of this worker's
    // own while the buffers are not allocated.
    uint8_t* StatusTable();
    // True once the port's generation moved on (the worker was abandoned).
    bool Retired() const;
    // Moves the port's generation on in the run's records (the worker is let
    // go): what it does from now on goes nowhere.
    void Retire();
    // This run's codes as far as the worker has come (GUI thread, while the
    // worker may still write them: each is read once, atomically).
    struct Codes {
        uint8_t StepCode, ErrorCode, SubCode, LibraryCallIndex, LibraryReturnCode;
    };
    Codes CodesSoFar() const;
    // The drive this worker produced, as it noted it at the end of its flow
    // when the finish formats (not valid when it could not be proven). Read
    // by the finish after the worker has ended.
    const DiskIdentity& ProducedDrive() const { return producedDrive_; }

private:
    void Synchronize(const std::function<void()>& fn);
    // GUI-thread parts.
    void ApplyProgress();
    void ShowPortResult();
    // Hands the context back when this worker's generation is still current.
    void PublishContext();
    // Takes the worker's copy of the port's context (the port's lock held).
    void TakeContextLocked();
    // Finds the drive the flow produced among the present disks by the serial
    // number the flow wrote (or, for a drive that kept it, the one it had when
    // the run started) and notes its place; no disk number is trusted.
    void NoteProducedDrive();

    int port_;
    WorkerRun run_;
    uint32_t generation_;
    std::unique_ptr<PortContext> ownContext_;
    // The library's handle word of the port, taken when the worker is made:
    // a worker that a Stop or cut-off let go keeps using it while the next
    // scan or a reset rewrites the library's drive table.
    uint32_t libraryHandleWord_ = 0;
    uint32_t* sharedLibraryHandle_ = nullptr;
    std::stop_token stop_;
    std::atomic<bool> ended_{false};
    bool passRow_ = false;
    std::unique_ptr<uint8_t[]> fallbackStatus_;
    plat::ZeroedPages ispImage_;
    mutable std::mutex progressMutex_;
    QString shownProgress_;
    int unwrittenFiles_ = 0;        // under progressMutex_
    QString firstUnwritten_;
    QString unwrittenTracePath_;    // a trace file noted once (worker only)
    std::string startSerial_;         // the port's drive's serial number at the run start
    uint32_t startDeviceFlags_ = 0;   // the transport of the port's controller object
    DiskIdentity producedDrive_;
};

// A worker thread and its shared state. The run start creates one per port,
// the finish joins it or abandons it.
class PortWorker {
public:
    PortWorker(int port, const WorkerRun& run);
    ~PortWorker();  // joins an ended worker, abandons one still running
    PortWorker(const PortWorker&) = delete;
    PortWorker& operator=(const PortWorker&) = delete;

    InitZelDiskThread& Thread() { return *state_; }
    std::shared_ptr<InitZelDiskThread> State() const { return state_; }
    // Sets the abort flag (between steps the flows end with 0xF0/0x90).
    void Abort() { state_->AbortFlag = 1; }
    // Sets the abort flag and cancels the worker's waits and the command it
    // waits in (995); the worker then ends on its own and is joined.
    void Cancel() {
        state_->AbortFlag = 1;
        thread_.request_stop();
    }
    // Cancels the worker (waits and device I/O return), retires the port's
    // generation and lets the thread end on its own.
    void Abandon();
    void Join();
    bool Ended() const { return state_->Ended(); }

private:
    std::shared_ptr<InitZelDiskThread> state_;
    std::jthread thread_;
    bool abandoned_ = false;
};

// Waits until every worker thread has ended, those let go by a Stop or a
// time-out included (their devices closed and their state freed); false when
// some still run after timeoutMs. The program waits so before it ends, since a
// worker let go may still be finishing the command its cancel ended.
bool WaitForPortWorkerThreads(int timeoutMs);

// Writes a buffer into the run's test-result folder: "Port%d_<name>" when
// passed, else "Fail\Port%d_Fail_<serial>_<name>"; the file name passes the
// safe-name rule. False, after a line in the debug output, when the file
// could not be written whole (a full disk leaves no empty file behind).
bool SaveDebugDump(const QString& folder, const QString& name, const void* buffer, size_t length, int port, const QString& serialNumber,
                   bool pass);

// Length of the info block in a system-block dump: searches "ISP Rev:" from
// the offset that the drive information gives, in 1024-byte steps, never past
// imageSize. driveInfo holds at least 0x77 bytes.
uint32_t FindIspRevision(const uint8_t* image, size_t imageSize, const uint8_t* driveInfo, int64_t length);

// A trace text with the port's PSID and MSID masked (only their last four
// characters stay).
QString MaskSecrets(const QString& text, const PortContext& ctx);
