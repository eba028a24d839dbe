/*
 * Runs one port's production flow on a thread of its own and carries the outcome to the window,
 * the slot lights and the run's records. PortWorker holds the thread and shares the
 * InitZelDiskThread state with it, so the state lives until both have let go. Execute works on a
 * private context copy: it waits at the gate, runs the flow chosen from the table, settles the
 * verdict and publishes the copy. The generation number taken at construction ties the worker to
 * its run; once the port's number has moved on, window updates and publishing are dropped. Window
 * changes pass through Synchronize, which blocks the worker while the GUI thread makes them.
 */
#include "production/port_worker.h"

#include "production/port_images.h"

#include <nvme/types.h>

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "config/system_ini.h"
#include "hardware/drive_layouts.h"
#include "hardware/file_helpers.h"
#include "hardware/nvme_controllers.h"
#include "hardware/pretest_library.h"
#include "hardware/program_folder.h"
#include "hardware/tester_boards.h"
#include "hardware/text_helpers.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/named_mutex.h"
#include "production/result_codes.h"
#include "production/port_records.h"


namespace {

// The port picks a record and is a shift count in PublishContext, so it is forced into 0 to
// kPortCount - 1: -1 becomes 0, and kPortCount becomes kPortCount - 1.
int ClampPort(int port) { return port < 0 ? 0 : port >= kPortCount ? kPortCount - 1 : port; }

class BoardSlotLights final : public SlotLights {
public:
    void SetPass(int port) override { SetSlotLedPass(port); }
    void SetFail(int port) override { SetSlotLedFail(port); }
};

// Low byte first whatever the host's byte order, and without an alignment need: the bytes 34 12
// give 0x1234.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

// ---------------------------------------------------------------- work buffers

void PortWorkBuffers::Sizes(int32_t statusBinSizeMiB, uint32_t rdtResultSizeKb, size_t out[kCount]) {
    // The cast comes before the multiplications, so they are done in size_t and not in int: 2
    // gives 2,097,152 bytes. Zero and negative settings take the fixed size that StatusTable uses
    // for its own table.
    out[0] = statusBinSizeMiB >= 1 ? size_t(statusBinSizeMiB) * 1024 * 1024 : kLibraryStatusTableSize;
    out[1] = 0x40000;
    out[2] = 0x40000;
    out[3] = 0x40000;
    out[4] = 1024;
    out[5] = 0x40000;
    out[6] = 0x20000;
    out[7] = 0x10000;
    // A request of 100 is raised to 160 and gives 163,840 bytes; 512 gives 524,288.
    out[8] = size_t(rdtResultSizeKb < 160 ? 160 : rdtResultSizeKb) * 1024;
    out[9] = 40960;
    out[10] = 1024;
    out[11] = 0x1000000;
    out[12] = 0x48000;
    out[13] = 16384;
    out[14] = 16384;
    out[15] = 16384;
}

bool PortWorkBuffers::Allocate(const size_t sizes[kCount]) {
    for (int i = 0; i < kCount; ++i) {
        buffers_[i] = plat::AllocateZeroedPages(sizes[i]);
        if (!buffers_[i]) return false;
        sizes_[i] = sizes[i];
    }
    return true;
}

// Also fits a partly filled set or a second call, since resetting an empty buffer does nothing.
// Pointers taken through operator[] are dead afterwards.
void PortWorkBuffers::Free() {
    for (int i = 0; i < kCount; ++i) {
        buffers_[i].reset();
        sizes_[i] = 0;
    }
}

int PortWorkBuffers::AllocatedCount() const {
    int n = 0;
    for (const auto& b : buffers_) n += b ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------- run plumbing

SlotLights& TesterSlotLights() {
    // Built on the first call; the language makes that initialisation thread-safe, so several
    // workers may ask at once.
    static BoardSlotLights lights;
    return lights;
}

// The flag and the list change under one lock, so a worker either finds the gate open or is
// already listed here. The listed pointers lead to the waiting callers' objects and stay valid
// because Wait removes its own under the same lock before it returns. Nothing closes the gate
// again.
void RunStartGate::Open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        for (plat::ClockOutsideWait* w : waiting_) w->EndedByAnother();
        waiting_.clear();
    }
    cv_.notify_all();
}

bool RunStartGate::Wait(std::stop_token stop, plat::ClockOutsideWait* outside) {
    std::unique_lock lock(mutex_);
    // An open gate wins over a stop: this returns true even if the stop was already requested.
    if (open_) return true;
    if (outside) waiting_.push_back(outside);
    // Returns the predicate's value, so a stop that comes while the gate is still closed gives
    // false.
    const bool opened = cv_.wait(lock, stop, [this] { return open_; });
    // After Open the list is already empty and this finds nothing. After a stop it takes out a
    // pointer whose object the caller is about to destroy.
    if (outside) std::erase(waiting_, outside);
    return opened;
}

const RunImageSlots& InitZelDiskThread::Slots() const {
    static const RunImageSlots kNone{};
    return run_.inputs && run_.inputs->imageSlots ? *run_.inputs->imageSlots : kNone;
}

// ---------------------------------------------------------------- the worker

InitZelDiskThread::InitZelDiskThread(int port, const WorkerRun& run, ContextCopy copy)
    : port_(ClampPort(port)), run_(run) {
    // run_ is this worker's own copy, so filling its gaps leaves the caller's WorkerRun as it was.
    // Inputs, masks and records can then be used without null checks; the snapshot gets no such
    // default and must be given before Snapshot() is called.
    if (!run_.inputs) {
        // A worker without a run: no images, no barcodes, no dump folder.
        auto blank = std::make_shared<RunInputs>();
        // The slots are filled in while the object can still be changed; run_.inputs points to it
        // as const.
        blank->imageSlots = MakeRunImageSlots(blank->images);
        run_.inputs = std::move(blank);
    }
    if (!run_.masks) run_.masks = std::make_shared<RunMasks>();
    if (!run_.records) run_.records = std::make_shared<PortRecords>();
    // Held to the end of the constructor, so that the generation, the handle and the context copy
    // all belong to the same state of the port.
    std::lock_guard lock(run_.records->PortLock(port_));
    generation_ = run_.records->GenerationLocked(port_);
    const PortContext& shared = run_.records->Context(port_);
    sharedLibraryHandle_ = shared.LibraryHandle;
    if (sharedLibraryHandle_) libraryHandleWord_ = *sharedLibraryHandle_;
    // What the port's controller object knew of its drive when the port map
    // was built (GUI thread, before the workers start).
    if (const PortMapEntry* e = shared.MapEntry; e && e->Device && e->Device->IsDeviceAttached()) {
        char serial[20] = {};
        e->Device->CopySerialNumber(serial, sizeof serial);
        // Stays empty when no attached device was found; NoteProducedDrive then searches by the
        // context's serial number alone.
        startSerial_ = SerialText(serial, sizeof serial);
        startDeviceFlags_ = e->Device->GetStorageDeviceFlags();
    }
    if (copy == ContextCopy::Now) TakeContextLocked();
}

// The copied pointer still leads to the shared handle word, so it is turned to this worker's own
// word, which the constructor has filled. A port without a handle keeps its null pointer.
void InitZelDiskThread::TakeContextLocked() {
    ownContext_ = std::make_unique<PortContext>(run_.records->Context(port_));
    if (sharedLibraryHandle_) ownContext_->LibraryHandle = &libraryHandleWord_;
    Context = ownContext_.get();
}

InitZelDiskThread::Codes InitZelDiskThread::CodesSoFar() const {
    // TakeContextLocked sets Context under this same lock. Until the worker has taken its copy,
    // the codes come from the published record.
    std::lock_guard lock(run_.records->PortLock(port_));
    const PortContext& c = Context ? *Context : run_.records->Context(port_);
    return Codes{c.StepCode, c.ErrorCode, c.SubCode, c.LibraryCallIndex, c.LibraryReturnCode};
}

InitZelDiskThread::~InitZelDiskThread() = default;

// Filled once, from the context as it stands at the first request; later calls return the same
// bytes with the changes made to them. After a failed allocation the next call tries again.
uint8_t* InitZelDiskThread::IspImage() {
    if (!ispImage_ && Context) {
        ispImage_ = plat::AllocateZeroedPages(portbuf::kIspImage);
        if (ispImage_) FillPortIspImage(ispImage_.get(), Inputs().images, *Context);
    }
    return ispImage_.get();
}

bool InitZelDiskThread::BringUpPending() const {
    const bool noReset = Snapshot().systemIni.MpNoResetCPU != 0 || run_.mpNoResetCpuChecked;
    // The whole mask is tested, not this port's bit: a bring-up pending on one port holds back the
    // lights and pass texts of the others too.
    return noReset && run_.masks->BringUpPortMask.load() != 0;
}

// Meant to run once per worker. Each return sets ended_, which PortWorker's destructor uses to
// choose between joining the thread and abandoning it.
void InitZelDiskThread::Execute(std::stop_token stop) {
    stop_ = stop;
    plat::ScopedThreadStopToken scopedToken(stop);
    std::optional<plat::ClockParticipants::Member> member;
    if (run_.participants) member.emplace(*run_.participants);
    if (!Context) {
        // The run start has made every port's context before it opens the
        // gate; a worker let go before it got here takes nothing.
        std::lock_guard lock(run_.records->PortLock(port_));
        if (run_.records->GenerationLocked(port_) == generation_) TakeContextLocked();
    }
    bool opened = true;
    if (run_.gate) {
        // Marks the time at the gate as a wait outside the clock. A participant that neither
        // sleeps nor is marked so would hold a virtual clock still.
        plat::ClockOutsideWait waiting;
        opened = run_.gate->Wait(stop, &waiting);
    }
    if (!opened) {
        ended_ = true;
        return;
    }
    // Still null when the port's generation had moved on before the copy could be taken: there is
    // nothing to run on.
    if (!Context) {
        ended_ = true;
        return;
    }
    // The flow works on the private copy while others look at the published record, so both are
    // marked.
    Context->Busy = 1;
    Context->Done = 0;
    {
        std::lock_guard lock(run_.records->PortLock(port_));
        if (run_.records->GenerationLocked(port_) == generation_) {
            PortContext& published = run_.records->Context(port_);
            published.Busy = 1;
            published.Done = 0;
        }
    }

    // Also sets passRow_, which the checks below depend on.
    FlowResult = RunPortFlow() ? 1 : 0;
    // The end time of a flow that does not set its own (firmware update,
    // clear SMART, SPI download, ...) is when it returned.
    if (Context->Report.EndTime.Year == 0) Context->Report.EndTime = LocalSystemTime();
    // A worker cancelled by the fail time-out or the forced cut-off never
    // passes, and whatever its flow made of the commands that the cancel ended
    // (a failed download, a failed read), its port fails with the time-out codes.
    if (AbortFlag.load() || stop.stop_requested()) {
        // Has to be read before MarkTimedOut writes the same two codes, or it would be true each
        // time. A flow that already ended with them is not reported a second time.
        const bool shownAlready = Context->StepCode == stepcode::kTimeOut && Context->ErrorCode == errorcode::kTimeIsUp;
        FlowResult = 0;
        MarkTimedOut();
        Context->Report.Result = reportstatus::kFail;
        if (!passRow_ && !shownAlready) ReportPortResult();
    }
    // A flow that passed and then failed its closing device-information read
    // counts as failed everywhere: light, tally, report line and line host.
    if (FlowResult && !passRow_ && Context->ErrorCode != 0) {
        // A pass row is exempt because no flow ran to reset the codes its context copy came with.
        // Otherwise an error left by ShowDeviceInfo, such as kIdentify, turns a returned true into
        // 0 here.
        FlowResult = 0;
        Context->Report.Result = reportstatus::kFail;
    }
    // Done before ended_ is set, since the finish reads the noted drive as soon as the worker
    // counts as ended.
    if (run_.formatAtFinish && run_.records->Generation(port_) == generation_) NoteProducedDrive();

    if (!BringUpPending() && run_.records->Generation(port_) == generation_) {
        // Workers finish at their own times; the shared mutex name lets one at a time change the
        // lights.
        plat::NamedMutex led(QStringLiteral("ThreadLed"));
        plat::NamedMutexLocker hold(led);
        SlotLights& lights = run_.lights ? *run_.lights : TesterSlotLights();
        // PortIndex counts from 0 and the lights from 1, so index 0 lights slot 1.
        if (FlowResult) lights.SetPass(int(Context->PortIndex) + 1);
        else lights.SetFail(int(Context->PortIndex) + 1);
    }

    // Only a passing port's ISP image is asked for again (the finish's copy).
    if (!FlowResult) ispImage_.reset();
    // The order matters: the flags go into the copy before it is published, and ended_ comes last
    // because other threads then read the results from this object.
    Context->Busy = 0;
    Context->Done = 1;
    PublishContext();
    ended_ = true;
}

void InitZelDiskThread::PublishContext() {
    std::lock_guard lock(run_.records->PortLock(port_));
    // Checked under the same lock as the write below, so a record that has passed to another run
    // is left alone, and so is the running mask.
    if (run_.records->GenerationLocked(port_) != generation_) return;
    PortContext& published = run_.records->Context(port_);
    published = *Context;
    // The copy's handle pointer leads into this object and would dangle once the worker is freed,
    // so the record gets the shared pointer back.
    published.LibraryHandle = sharedLibraryHandle_;
    plat::NamedMutex map(QStringLiteral("ThreadMap"));
    plat::NamedMutexLocker hold(map);
    // Cleared after the record is complete, so whoever sees the bit gone finds the final context.
    // Port 2 finishing turns a mask of 7 into 3.
    run_.masks->RunningPortMask.fetch_and(~(1u << port_));
}

void InitZelDiskThread::NoteProducedDrive() {
    std::vector<std::string> serials{SerialText(Context->SerialNumber, 20)};
    // A second candidate only when it differs: a start serial A1 and a context serial A2 give the
    // list A2, A1, while equal ones give a single entry.
    if (!startSerial_.empty() && startSerial_ != serials.front()) serials.push_back(startSerial_);
    QString why;
    if (!NoteDriveBySerial(serials, startDeviceFlags_, &producedDrive_, &why))
        plat::OutputDebugText(QStringLiteral("[Format] port %1: the drive produced is not found: %2").arg(port_).arg(why));
}

FlowRow InitZelDiskThread::ChooseFlowRow() const {
    const PortFlowTable& table = run_.flows ? *run_.flows : SystemPortFlows();
    return ChooseFlowEntry(table, *Context, Snapshot().systemIni).row;
}

// Takes the same table, context and settings as ChooseFlowRow, so both name the same row as long
// as the context has not changed in between.
bool InitZelDiskThread::RunPortFlow() {
    const __SYSTEM_INI& si = Snapshot().systemIni;
    const PortFlowTable& table = run_.flows ? *run_.flows : SystemPortFlows();
    const PortFlow flow = FlowOfEntry(ChooseFlowEntry(table, *Context, si), si);
    // With the firmware pretest a kind of run without a flow of its own passes at once.
    passRow_ = !flow && si.EnableFWPretest != 0;
    if (passRow_) return true;
    if (!flow) return FailFlowNotAvailable("this flow");
    return flow(*this);
}

// Reads the copy kept under the mutex, because the worker writes ProgressText without a lock.
QString InitZelDiskThread::ShownProgressText() const {
    std::lock_guard lock(progressMutex_);
    return shownProgress_;
}

bool InitZelDiskThread::Retired() const { return run_.records->Generation(port_) != generation_; }

void InitZelDiskThread::Retire() { run_.records->RetireGeneration(port_); }

// Returns only after fn has run or has been dropped, so callers may capture locals by reference.
// They must not count on fn having run: for a retired worker it is skipped.
void InitZelDiskThread::Synchronize(const std::function<void()>& fn) {
    // The controls of an abandoned worker's port belong to the next run.
    if (Retired()) return;
    if (run_.sync) {
        plat::ClockOutsideWait waiting;  // the GUI thread runs it meanwhile
        // Once the GUI thread has run it this worker counts as running again
        // (time must not move on while it wakes).
        run_.sync->Synchronize([&fn, &waiting] {
            fn();
            waiting.EndedByAnother();
        });
    } else {
        fn();
    }
}

void InitZelDiskThread::UpdateProgress(uint32_t percent, const QString& text, uint32_t pauseMs, uint32_t colour) {
    ProgressPercent = percent;
    ProgressText = text;
    ProgressColour = colour;
    {
        // The lock ends with this block, before Synchronize. Held longer, it would deadlock with a
        // GUI thread that is inside ShownProgressText while the worker waits for it.
        std::lock_guard lock(progressMutex_);
        shownProgress_ = text;
    }
    // ApplyProgress reads the three fields set above from the GUI thread; they cannot change
    // meanwhile because this worker is blocked until it has run.
    Synchronize([this] { ApplyProgress(); });
    if (pauseMs > 0) plat::clock().Sleep(pauseMs);
}

void InitZelDiskThread::ApplyProgress() {
    PortControls* c = Context->Controls;
    if (!c) return;
    // On the multi-device page the gauge stays black and only the text takes the progress colour;
    // on the other path the alternate gauge, where there is one, takes it too.
    if (c->MultiDevicePageShown()) {
        c->SetGauge(ProgressPercent, colour::kBlack);
        c->SetStatus(ProgressText, ProgressColour);
    } else {
        if (c->HasAltGauge()) c->SetAltGauge(ProgressPercent, ProgressColour);
        c->SetAltStatus(ProgressText, ProgressColour);
    }
}

void InitZelDiskThread::ShowStepText(const QString& text, uint32_t percent, bool pass) {
    // Ports in this mode get their result through ShowPortResult. The progress fields stay as they
    // were, and the pause is skipped too.
    if (Context->QorMode) return;
    if (pass) UpdateProgress(percent, text, 200, colour::kGreen);
    else UpdateProgress(percent, text, 50, colour::kRed);
}

// Either sign is enough, since PortWorker::Abort sets the flag without requesting a stop. Only the
// step and error codes change here; the sub and library codes stay until MarkTimedOut clears them.
bool InitZelDiskThread::CheckAbort() {
    if (!AbortFlag.load() && !stop_.stop_requested()) return false;
    Context->StepCode = stepcode::kTimeOut;
    Context->ErrorCode = errorcode::kTimeIsUp;
    return true;
}

void InitZelDiskThread::MarkTimedOut() {
    Context->StepCode = stepcode::kTimeOut;
    Context->ErrorCode = errorcode::kTimeIsUp;
    // The sub and library codes of the cancelled command explain nothing.
    Context->SubCode = 0;
    Context->LibraryCallIndex = 0;
    Context->LibraryReturnCode = 0;
}

// After a false return the buffers already taken remain until FreeWorkBuffers or the end of the
// worker.
bool InitZelDiskThread::AllocWorkBuffers() {
    size_t sizes[PortWorkBuffers::kCount];
    PortWorkBuffers::Sizes(Snapshot().systemIni.StatusBinSize, Context->RdtResultSizeKb, sizes);
    return WorkBuffers.Allocate(sizes);
}

void InitZelDiskThread::FreeWorkBuffers() { WorkBuffers.Free(); }

void InitZelDiskThread::ResetPortStatus() {
    Context->StepCode = 0;
    Context->ErrorCode = 0;
    Context->SubCode = 0;
    Context->LibraryCallIndex = 0;
    Context->LibraryReturnCode = 0;
    // The result starts as failed, so a flow that leaves early without setting a verdict is not
    // recorded as a pass.
    Context->Report.Result = reportstatus::kFail;
    Context->ReadInfo.Code = 0;
    MpispStatus1 = 0;
    MpispStatus2 = 0;
}

// The answer changes when the work buffers come or go, so ask again after AllocWorkBuffers or
// FreeWorkBuffers. Null means that there was no memory for the table.
uint8_t* InitZelDiskThread::StatusTable() {
    if (WorkBuffers[0]) return WorkBuffers[0];
    if (!fallbackStatus_) fallbackStatus_.reset(new (std::nothrow) uint8_t[kLibraryStatusTableSize]());
    return fallbackStatus_.get();
}

void InitZelDiskThread::CopyLibraryStatus() {
    // Looks for a table without making one, unlike StatusTable; with none the codes stay as they
    // are. Byte 0 is the call index and byte 1 the return code.
    const uint8_t* s = WorkBuffers[0] ? WorkBuffers[0] : fallbackStatus_.get();
    if (!s) return;
    Context->LibraryCallIndex = s[0];
    Context->LibraryReturnCode = s[1];
}

bool InitZelDiskThread::FailFlowNotAvailable(const char* flowName) {
    // Comes first, since it would wipe the two codes set next.
    ResetPortStatus();
    Context->StepCode = stepcode::kFlowNotAvailable;
    Context->ErrorCode = errorcode::kFlowNotAvailable;
    FlowFailText = QStringLiteral("%1 not built yet").arg(QLatin1String(flowName));
    ShowStepText(FlowFailText, 0, false);
    return false;
}

// ---------------------------------------------------------------- result texts

void InitZelDiskThread::ReportPortResult() {
    const PortContext& c = *Context;
    if (c.ErrorCode == 0) {
        // The step code decides whether a passed flow has a text of its own; an empty one means an
        // ordinary production pass.
        const QString single = SinglePurposePassText(c.StepCode);
        if (!single.isEmpty()) {
            ShowStepText(single, 100, true);
            return;
        }
        if (run_.formatAtFinish || BringUpPending()) return;  // the finish or the bring-up shows it
        ShowStepText(PassText(c.FwRevision, c.Report.PretestBad, c.Report.SpareBlocks), 100, true);
        return;
    }
    // Reached for each nonzero error code, so a failure is shown even when the finish will format
    // or a bring-up is pending.
    ShowStepText(FailureText(ResultCodesOf(c, Snapshot().procedure.PCIeLaneIndex)), 0, false);
}

// ---------------------------------------------------------------- device information

void InitZelDiskThread::ShowDeviceInfoAfterRun() {
    // Set before the drive is asked, so that an error code found on the way is reported against
    // this step.
    Context->StepCode = stepcode::kUpdateDeviceInfo;
    ShowDeviceInfo();
    plat::clock().Sleep(100);
}

// The drive is asked on this worker (where its stop token reaches the I/O);
// only the control changes run on the GUI thread.
void InitZelDiskThread::ShowDeviceInfo() {
    PortContext& c = *Context;
    PortControls* controls = c.Controls;
    // Does nothing for a port without controls. Passing the change by reference works because
    // Synchronize does not return before it has run or been dropped.
    auto apply = [this, controls](const std::function<void(PortControls&)>& change) {
        if (controls) Synchronize([controls, &change] { change(*controls); });
    };
    // Cleared first, so a drive that fails to identify leaves an empty label and not the text of
    // an earlier one.
    apply([](PortControls& k) { k.SetDeviceLabel(QString()); });

    const PretestLibraryCells& api = PretestLibraryApi;
    uint8_t* status = StatusTable();
    uint32_t* handle = c.LibraryHandle;
    // On 12-slot boards PortIndex 3 is shown as 4, on others as 3.
    const int shownPort = c.SlotsPerBoard == 12 ? int(c.PortIndex) + 1 : int(c.PortIndex);
    // For failures of library calls, whose index and return code it copies from the status table.
    // The namespace identify further down goes through the controller object and sets its codes
    // directly, since the table would still describe an earlier call.
    auto fail = [this, &c](uint8_t error, uint8_t sub) {
        c.ErrorCode = error;
        c.SubCode = sub;
        CopyLibraryStatus();
    };

    char version[512] = {};
    // Only an answer of 1 selects the library's identify; otherwise the label is built from the
    // context's fields.
    const bool libraryPath = api.ZELGetSieveDllVersion && api.ZELGetSieveDllVersion(version, 1) == 1;
    QString model;
    if (libraryPath) {
        uint8_t identify[4096] = {};
        if (!handle || !status || !api.ZelNVMeIdentifyDevice ||
            api.ZelNVMeIdentifyDevice(handle, identify, 8, 0, 1, status) == 0) {
            fail(errorcode::kIdentify, 0x1C);
            return;
        }
        // The identify fields have fixed widths and need not end in a zero, so each array has one
        // zero byte more than is copied: 20, 40 and 8 plus one.
        char serial[21] = {}, modelText[41] = {}, revision[9] = {};
        std::memcpy(serial, identify + offsetof(struct nvme_id_ctrl, sn), 20);
        std::memcpy(modelText, identify + offsetof(struct nvme_id_ctrl, mn), 40);
        std::memcpy(revision, identify + offsetof(struct nvme_id_ctrl, fr), 8);
        model = QString::fromLatin1(modelText);
        char label[160];
        std::snprintf(label, sizeof label, "[Port%d]FW Rev:%.8s\rMN:%s\rSN:%s", shownPort, revision, modelText, serial);
        const QString text = QString::fromLatin1(label);
        apply([text](PortControls& k) { k.SetDeviceLabel(text); });
    } else {
        model = FieldText(c.ModelName);
        const QString text = QStringLiteral("[Port%1]FW Rev:%2\rMN:%3\rSN:%4")
                                 .arg(shownPort)
                                 .arg(FieldText(c.FwRevisionIn), model,
                                      FieldText(c.SerialNumber));
        apply([text](PortControls& k) { k.SetDeviceLabel(text); });
    }

    // Fills the DriveInfo block that the bad-block counts below and the RDT test at the end read
    // from.
    if (!handle || !status || !api.ZelPtestReadDriveInfo ||
        api.ZelPtestReadDriveInfo(handle, c.DriveInfo, 2, status) == 0) {
        fail(errorcode::kReadDriveInfo, 0x1D);
        return;
    }
    c.Report.OriginalBad = Le16(c.DriveInfo + driveinfo::kOriginalBadBlocks);
    c.Report.PretestBad = Le16(c.DriveInfo + driveinfo::kPretestBadBlocks);

    uint64_t ncap = 0;
    QV5520RN* device = c.MapEntry ? c.MapEntry->Device : nullptr;
    // A port without a controller object skips the capacity check, and its button then shows 0GB.
    if (device) {
        uint8_t ns[4096] = {};
        if (!device->NvmeIdentify(ns, 1, false)) {
            // The drive no longer answers at the end of its flow: the port
            // fails (the worker turns a passing flow with an error code into
            // a failure).
            c.ErrorCode = errorcode::kIdentify;
            c.SubCode = 0x1C;
            return;
        }
        const uint8_t* p = ns + offsetof(struct nvme_id_ns, ncap);
        // The capacity is stored low byte first, so it is built from byte 7 down: 00 10 followed
        // by six zero bytes gives 0x1000.
        for (int i = 7; i >= 0; --i) ncap = (ncap << 8) | p[i];
        if (ncap == 0) {
            // An answer without a capacity (no data, or too little to hold
            // it) is no namespace this drive was produced with.
            c.ErrorCode = errorcode::kIdentify;
            c.SubCode = 0x1C;
            return;
        }
    }
    // Decimal gigabytes from 512-byte blocks, rounded down: 1,953,525,168 blocks are
    // 1,000,204,886,016 bytes and show as 1000.
    const uint64_t gb = ncap * 512 / 1000 / 1000 / 1000;
    char button[96];
    std::snprintf(button, sizeof button, "%.10s\n\rDisk%d:%dGB\n\r ", model.toLatin1().constData(), shownPort,
                  int(gb));
    const QString buttonText = QString::fromLatin1(button);
    apply([buttonText](PortControls& k) { k.SetDeviceButton(buttonText); });

    uint8_t mode = 0;
    if (!api.ZelPtestCheckRunMode || api.ZelPtestCheckRunMode(handle, &mode, status) == 0) {
        fail(errorcode::kCheckRunMode, 0x01);
        return;
    }
    QString modeText;
    uint32_t modeColour = colour::kButtonFace;
    switch (mode) {
    case runmode::kRom: modeText = QStringLiteral("ROM"); modeColour = colour::kGrey; break;
    case runmode::kMpisp: modeText = QStringLiteral("MPISP"); modeColour = colour::kGrey; break;
    case runmode::kIsp:
        // RDT is not a run mode of its own: the drive reports ISP, and the tag in its drive
        // information tells the two apart.
        if (HasRdtTag(c.DriveInfo, sizeof c.DriveInfo)) {
            modeText = QStringLiteral("RDT");
            modeColour = colour::kBlue;
        } else {
            modeText = QStringLiteral("ISP");
            modeColour = colour::kBlack;
        }
        break;
    default: modeText = QStringLiteral("Unknown"); break;
    }
    apply([modeText, modeColour](PortControls& k) {
        k.SetModeLabel(modeText, modeColour);
        k.ProcessEvents();
    });
}

void InitZelDiskThread::ShowDeviceLabel(const QString& text) {
    PortControls* controls = Context->Controls;
    if (controls) Synchronize([controls, &text] { controls->SetDeviceLabel(text); });
}

void InitZelDiskThread::ShowPortResultSync() {
    Synchronize([this] { ShowPortResult(); });
}

// Touches the controls directly and so belongs on the GUI thread; a worker goes through
// ShowPortResultSync. Does nothing where the customer page's controls are not linked.
void InitZelDiskThread::ShowPortResult() {
    PortControls* k = Context->Controls;
    if (!k || !k->HasQorControls()) return;
    if (Context->ErrorCode == 0) {
        k->SetQorStatus(QStringLiteral("Pass"), colour::kGreen);
        k->SetQorPanelColour(colour::kLime);
        return;
    }
    k->SetQorPanelColour(colour::kRed);
    char text[32];
    // Codes are in hex, padded with a blank to two places: step 0xF0 with error 0x90 reads
    // "Error:F0/90", and a code of 5 reads " 5".
    std::snprintf(text, sizeof text, "Error:%2X/%2X", unsigned(Context->StepCode), unsigned(Context->ErrorCode));
    k->SetQorStatus(QString::fromLatin1(text), colour::kWhite);
}

// ---------------------------------------------------------------- trace log

void InitZelDiskThread::OpenTraceLog() {
    const QDate today = plat::clock().LocalNow().date();
    char name[64];
    std::snprintf(name, sizeof name, "\\%04d%02d%02d_Port%d_Trace.txt", today.year(), today.month(), today.day(),
                  int(Context->PortIndex));
    const QString path = ProgramFolderPath + QStringLiteral("Log File\\Trace") + QString::fromLatin1(name);
    // Stored before the early return, so later trace lines have their path whether the file is
    // new, already there or could not be made.
    CopyToField(TraceLogPath, sizeof TraceLogPath, path);
    // One file per port and day: a later run on the same day appends to it and writes no second
    // heading.
    if (plat::FileExists(path)) return;
    CreateFolderPath(ProgramFolderPath + QStringLiteral("Log File\\Trace"));
    if (!AppendTextFile(path, "============ Log MP initial card flow to File ============\r\n")) {
        // One lost file is noted once, not again at each line it loses.
        unwrittenTracePath_ = path;
        NoteUnwrittenFile(path);
    }
}

void InitZelDiskThread::WriteTraceLog(const QString& path, const QString& text) {
    if (!Context->TraceLogEnabled) return;
    // The text is masked before it reaches the disk. Each line still tries the file after a
    // failure; only the note is held back while the path stays the same.
    if (!AppendTextFile(path, MaskSecrets(text, *Context)) && unwrittenTracePath_ != path) {
        unwrittenTracePath_ = path;
        NoteUnwrittenFile(path);
    }
}

void InitZelDiskThread::NoteUnwrittenFile(const QString& path) {
    plat::OutputDebugText(QStringLiteral("[Port%1] not written: %2").arg(Context ? int(Context->PortIndex) : -1).arg(path));
    std::lock_guard lock(progressMutex_);
    // The count goes on, but only the first name is kept.
    if (unwrittenFiles_++ == 0) firstUnwritten_ = path;
}

int InitZelDiskThread::UnwrittenFiles() const {
    std::lock_guard lock(progressMutex_);
    return unwrittenFiles_;
}

QString InitZelDiskThread::FirstUnwrittenFile() const {
    std::lock_guard lock(progressMutex_);
    return firstUnwritten_;
}

bool InitZelDiskThread::SaveDump(const QString& folder, const QString& name, const void* buffer, size_t length,
                                 int port, const QString& serialNumber, bool pass) {
    // True also when the run has no dump folder or the safe-name rule refuses the name, so neither
    // is noted as a lost file.
    if (SaveDebugDump(folder, name, buffer, length, port, serialNumber, pass)) return true;
    NoteUnwrittenFile(name);
    return false;
}

QString MaskSecrets(const QString& text, const PortContext& ctx) {
    QString out = text;
    for (const char* secret : {ctx.Psid, ctx.Msid}) {
        const QString s = FieldText(secret, 32);
        // Values of up to four characters, an empty field included, are passed over because the
        // last four are kept anyway. A longer one such as ABCDEFGH becomes ****EFGH, so the text
        // keeps its length.
        if (s.size() <= 4) continue;
        out.replace(s, QString(s.size() - 4, QLatin1Char('*')) + s.right(4));
    }
    return out;
}

// ---------------------------------------------------------------- dumps

bool SaveDebugDump(const QString& dumpFolder, const QString& name, const void* buffer, size_t length, int port,
                   const QString& serialNumber, bool pass) {
    const QString file = pass ? QStringLiteral("Port%1_%2").arg(port).arg(name)
                              : QStringLiteral("Port%1_Fail_%2_%3").arg(port).arg(serialNumber, name);
    bool ok = false;
    // The complete name is checked, since the serial number and the caller's name are both part of
    // it.
    const QString safe = SafeFileName(file, &ok);
    if (!ok || dumpFolder.isEmpty()) return true;  // no dump asked for
    QString folder = dumpFolder;
    while (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    if (!pass) folder += QStringLiteral("\\Fail");
    CreateFolderPath(folder);
    const QString path = folder + QLatin1Char('\\') + safe;
    if (WriteBinaryFile(path, buffer, int64_t(length))) return true;
    // A short file is no dump: it goes, and the debug output says so.
    QFile::remove(plat::NativePath(path));
    plat::OutputDebugText(QStringLiteral("[Dump] port %1: %2 not written (%3 bytes)").arg(port).arg(path).arg(length));
    return false;
}

uint32_t FindIspRevision(const uint8_t* image, size_t imageSize, const uint8_t* driveInfo, int64_t length) {
    if (!driveInfo) return 0x10000;
    // First page times page size in bytes: page 2 with 32 sectors per page gives 2 * 16384 =
    // 0x8000.
    uint64_t offset =
        uint64_t(driveInfo[driveinfo::kInfoFirstPage]) * (uint64_t(driveInfo[driveinfo::kSectorsPerPage]) * 512);
    int64_t remaining = length;
    for (;;) {
        const bool inside = image && offset + 8 <= imageSize;
        // Finding the marker, reaching the end of the image and using up the length all return the
        // current offset plus 0x10000, so the result does not tell which it was. From 0x8000, a
        // marker one step on at 0x8400 gives 0x18400. The inside test comes first and keeps the
        // compare within the image.
        if (!inside || remaining <= 0 || std::memcmp(image + offset, "ISP Rev:", 8) == 0)
            return uint32_t(offset + 0x10000);
        offset += 1024;
        remaining -= 1024;
        if (offset >= 0x1000000) return 0x1000000;
    }
}

// ---------------------------------------------------------------- worker handle

namespace {

// Count of worker threads still running. Never destroyed: a thread let go may
// still be ending while the process exits.
struct LiveThreads {
    std::mutex mutex;
    std::condition_variable ended;
    // Changed and read only under the mutex.
    int count = 0;
};
LiveThreads& Live() {
    static LiveThreads* live = new LiveThreads;
    return *live;
}

}  // namespace

bool WaitForPortWorkerThreads(int timeoutMs) {
    LiveThreads& live = Live();
    std::unique_lock lock(live.mutex);
    // A negative time-out counts as 0: the count is checked without waiting for a change.
    return live.ended.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                               [&live] { return live.count == 0; });
}

PortWorker::PortWorker(int port, const WorkerRun& run)
    : state_(std::make_shared<InitZelDiskThread>(port, run, InitZelDiskThread::ContextCopy::OnWorker)) {
    {
        // Counted before the thread exists; otherwise WaitForPortWorkerThreads could see zero
        // while a worker is just starting.
        std::lock_guard lock(Live().mutex);
        ++Live().count;
    }
    // The thread owns a share of the state, so a detached one can finish on it after this
    // PortWorker is gone. The lambda is mutable so that it can give up that share itself.
    thread_ = std::jthread([state = state_](std::stop_token stop) mutable {
        state->Execute(stop);
        // Given up before the count drops, so that a count of zero also means that no worker
        // thread still holds its state.
        state.reset();  // the last owner of a worker let go frees it here
        LiveThreads& live = Live();
        std::lock_guard lock(live.mutex);
        if (--live.count == 0) live.ended.notify_all();
    });
}

PortWorker::~PortWorker() {
    if (abandoned_) return;
    // A worker that has not ended may be waiting in a synchronise call on the
    // thread that destroys it: it is abandoned, never waited for.
    if (!state_->Ended()) {
        Abandon();
        return;
    }
    // Ended() turns true shortly before the thread itself returns, so this join is brief.
    if (thread_.joinable()) thread_.join();
}

// The flag is set and the generation retired before the stop wakes the worker, so whatever it does
// on waking is already cut off from the window and the records. A second call does nothing.
void PortWorker::Abandon() {
    if (abandoned_) return;
    abandoned_ = true;
    state_->AbortFlag = 1;
    state_->Retire();
    thread_.request_stop();
    if (thread_.joinable()) thread_.detach();
}

// On the thread that serves Synchronize, call this only once Ended() is true: a worker waiting
// there for a window update would never finish.
void PortWorker::Join() {
    if (!abandoned_ && thread_.joinable()) thread_.join();
}
