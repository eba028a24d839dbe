#include "production/run_controller.h"

#include "production/port_images.h"
#include "production/rdt_read_back.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "config/config_list.h"
#include "config/flash_database.h"
#include "config/serial_rules.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/pretest_library.h"
#include "hardware/program_folder.h"
#include "hardware/tester_boards.h"
#include "hardware/text_helpers.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/device_tree.h"
#include "platform/files.h"
#include "platform/named_mutex.h"
#include "production/disk_format_tool.h"
#include "production/mp_download_steps.h"
#include "production/firmware_images.h"
#include "production/port_map.h"
#include "production/report_file.h"
#include "production/result_codes.h"
#include "production/run_snapshot.h"
#include "production/port_records.h"

namespace {

constexpr size_t kScanScratchBytes = 1024000;
constexpr int kScanRetries = 5;
constexpr int kCountCheckTries = 3;
constexpr const char* kTimeOutText = "\r\n(TimeOut:Device No Response So Force to Stop)";

QString Latin1Field(const char* field, size_t width) {
    return QString::fromLatin1(field, int(strnlen(field, width)));
}

}  // namespace

RunController::RunController(RunWindow& window, RunPorts& ports, TesterPower& power)
    : window_(window), ports_(ports), power_(power), records_(std::make_shared<PortRecords>()) {
    power_.pendingBringUps = [this] { return BringUpPending() ? PendingBringUps() : 0u; };
    power_.clearResultRecords = [this] { records_->ClearResults(); };
}

PortContext& RunController::PortRecord(int port) { return records_->Context(port); }
const PortContext& RunController::PortRecord(int port) const { return records_->Context(port); }
PortResultRecord& RunController::ResultRecord(int port) { return records_->Result(port); }
const PortResultRecord& RunController::ResultRecord(int port) const { return records_->Result(port); }

uint32_t RunController::RunningPorts() const {
    return run_.workers.masks ? run_.workers.masks->RunningPortMask.load() : 0u;
}

uint32_t RunController::PendingBringUps() const {
    return run_.workers.masks ? run_.workers.masks->BringUpPortMask.load() : 0u;
}

RunController::~RunController() {
    power_.pendingBringUps = nullptr;
    power_.clearResultRecords = nullptr;
    // Workers still running belong to no run any more: cancelled and let go.
    for (auto& t : PortThreads)
        if (t && !t->Ended()) t->Abandon();
}

void RunController::AbandonWorkers() {
    for (auto& t : PortThreads)
        if (t && !t->Ended()) t->Abandon();
    for (auto& t : PortThreads) t.reset();
}

// ---------------------------------------------------------------- clocks

QString RunController::ElapsedText(int32_t s) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2d hrs, %.2d mins, %.2d secs", int(s / 3600), int((s / 60) % 60), int(s % 60));
    return QString::fromLatin1(text);
}

void RunController::InitialCardSpendTimeHandle(bool start) {
    if (start) {
        run_.RunElapsedSeconds = 0;
        std::memset(run_.ElapsedTimeText, 0, sizeof run_.ElapsedTimeText);
        elapsedRunning_ = true;
        elapsedStartTick_ = plat::clock().TickCount();
        window_.ShowRunTime(QString());
    } else {
        UpdateClocks();
        elapsedRunning_ = false;
        const QString text = ElapsedText(run_.RunElapsedSeconds);
        std::snprintf(run_.ElapsedTimeText, sizeof run_.ElapsedTimeText, "%s", text.toLatin1().constData());
        window_.ShowRunTime(text);
    }
    window_.ProcessEvents();
}

void RunController::UpdateClocks() {
    const uint32_t now = plat::clock().TickCount();
    if (elapsedRunning_) {
        const int32_t seconds = int32_t((now - elapsedStartTick_) / 1000);
        if (seconds != run_.RunElapsedSeconds) {
            run_.RunElapsedSeconds = seconds;
            window_.ShowRunTime(QStringLiteral("%1 Secs").arg(seconds));
        }
    }
    if (failArmed_ && now - failStartTick_ >= failIntervalMs_) {
        failArmed_ = false;
        run_.ForceStopFlag = 1;
    }
}

void RunController::FailTimeOutInit(int32_t failTimeOutSeconds) {
    const uint32_t T = uint32_t(failTimeOutSeconds);
    run_.ForceStopFlag = 0;
    failArmed_ = false;
    if (T != 0) {
        failIntervalMs_ = T * 1000 + 2000;
        failStartTick_ = plat::clock().TickCount();
        failArmed_ = true;
    }
}

void RunController::AdjustForceCutOffTimeOut() {
    // The cut-off itself was raised to the fail time-out in the run's
    // settings (the station settings stay as they are).
    run_.CutOffDoneFlag = 0;
}

void RunController::ShowPassFailCount() {
    window_.ShowPassFailCount(QStringLiteral("Total Test:%1     Pass:%2     Fail:%3")
                                   .arg(tally_.TotalTestCount)
                                   .arg(tally_.PassCount)
                                   .arg(tally_.FailCount));
}

// ---------------------------------------------------------------- library scan

bool RunController::ScanLibraryDevices(bool showMessages) {
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kScanScratchBytes]());
    const PretestLibraryCells& api = PretestLibraryApi;
    if (!scratch || !api.ZelNVMeOpenPCIeDrive || !api.ZelNVMeClosePCIeDrive) {
        if (showMessages) ShowError("ZelNVMeOpenPCIeDrive Scan Device Fail");
        return false;
    }
    api.ZelNVMeClosePCIeDrive(scratch.get());
    uint8_t count = 0;
    std::memset(scratch.get(), 0, kScanScratchBytes);
    uint8_t answer = api.ZelNVMeOpenPCIeDrive(&LibraryDriveInfo, &count, scratch.get());
    if (answer == 0) {
        ShowError("ZelNVMeOpenPCIeDrive Scan Device Fail");
        return false;
    }
    for (int i = 0; i < kScanRetries && count == 0; ++i)
        answer = api.ZelNVMeOpenPCIeDrive(&LibraryDriveInfo, &count, scratch.get());
    if (count == 0) {
        if (showMessages) ShowError("DLL Scan No Device Fail");
        return false;
    }
    LibraryDriveInfo.DeviceCount = count;
    if (Station().UsbBridgeMode) {
        Station().CollectLibraryDevicePortTexts(count);
        SetLibraryDeviceTimeOut(count, settings_->LibraryDeviceTimeOutSeconds());
    } else {
        CollectLibraryDevicePortIds(count);
    }
    return answer != 0;
}

int RunController::CheckDLLScanCountSameAsForge(int libraryCount) {
    int result = 1;
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kScanScratchBytes]());
    int P = ports_.CountWithDevice();
    int L = libraryCount;
    if (L > P) {
        for (int i = 0; i < kCountCheckTries && L != P; ++i) {
            power_.BTN_InitSystemHddClick();
            P = ports_.CountWithDevice();
        }
    } else if (P > L) {
        const PretestLibraryCells& api = PretestLibraryApi;
        for (int i = 0; i < kCountCheckTries && scratch && api.ZelNVMeOpenPCIeDrive; ++i) {
            if (api.ZelNVMeClosePCIeDrive) api.ZelNVMeClosePCIeDrive(scratch.get());
            Delay(100);
            // A close while the start waited frees the library: no further call.
            if (startCancelled_) return 0;
            uint8_t count = 0;
            api.ZelNVMeOpenPCIeDrive(&LibraryDriveInfo, &count, scratch.get());
            LibraryDriveInfo.DeviceCount = count;
            L = count;
            // The re-opened library may list its devices in another order: the
            // table that finds each port's device is collected again.
            if (count > 0) {
                if (Station().UsbBridgeMode) {
                    Station().CollectLibraryDevicePortTexts(count);
                    SetLibraryDeviceTimeOut(count, settings_->LibraryDeviceTimeOutSeconds());
                } else {
                    CollectLibraryDevicePortIds(count);
                }
            }
            if (count == 0) {
                result = 0;
            } else if (count == P) {
                result = 1;
                break;
            }
        }
    }
    if (L != P) {
        window_.SetDriveCountMismatchText(QStringLiteral("Count Mismatch(%1:%2)").arg(P).arg(L));
        window_.SetDriveCountMismatchShown(true);
    }
    return result;
}

// ---------------------------------------------------------------- run start

void RunController::GiveUp() {
    window_.SetStartEnabled(true);
    InitialCardSpendTimeHandle(false);
    if (settings_->systemIni.QORMPMode) {
        window_.ShowCustomerStart();
    }
    starting_ = false;
}

int RunController::LibraryIndex(int port) {
    PortMapEntry* e = ports_.ReadyEntry(port);
    if (!e) return -1;
    if (Station().UsbBridgeMode) return Station().LibraryDeviceIndexOfText(e->PortIdText);
    return FindDwordIndex(LibraryDevicePortIds, int(kLibraryDevicePortIdCount), e->PortId);
}

bool RunController::StartPort(int n, const WorkerRun& run) {
    PortMapEntry* entry = ports_.ReadyEntry(n);
    if (!entry) {
        // Selected, but its drive went away since the port map was built.
        RefusePortAtStart(n, linehost::code::kPortNotReady, QStringLiteral("device in port%1 not ready").arg(n));
        return false;
    }
    PortContext& ctx = records_->Context(n);
    // The port's context is made new for the run: no option, code, identity
    // or buffer of an earlier run can decide this one.
    NewPortRun(ctx);
    madePorts_ |= 1u << n;
    PortRunInputs inputs;
    inputs.SlotsPerBoard = ports_.SlotsPerBoard();
    inputs.EraseWholeCardChecked = run_.request.options.eraseWholeCard;
    inputs.FlashPartName = run_.request.options.flashPartName;
    FillPortOptions(ctx, *run.snapshot, inputs);
    ctx.PortIndex = uint32_t(n);
    ctx.MapEntry = entry;
    if (PortControls* c = window_.Port(n)) ctx.Controls = c;
    if (buildPortCardParameters && !buildPortCardParameters(n)) {
        const QString text = QStringLiteral("port%1 inital card parameter error").arg(n);
        ShowError(text);
        RefusePortAtStart(n, linehost::code::kPortParameters, text);
        return false;
    }
    const bool fwPretest = run.snapshot->systemIni.EnableFWPretest != 0;
    const int index = LibraryIndex(n);
    const bool found = index >= 0 && index < int(std::size(LibraryDriveInfo.Handles));
    if (!fwPretest && (!found || LibraryDriveInfo.Handles[index] == 0)) {
        const QString text = QStringLiteral("device in port%1 lost").arg(n);
        ShowError(text);
        RefusePortAtStart(n, linehost::code::kPortDeviceLost, text);
        return false;
    }
    ctx.LibraryHandle = found ? &LibraryDriveInfo.Handles[index] : nullptr;
    InitPortReportRecord(ctx);
    if (run_.ReadRDTResultRun == 0) ++tally_.TotalTestCount;
    // The worker copies the context now and waits at the run's start gate.
    WorkerRun own = run;
    own.participants = std::make_shared<plat::ClockParticipants>(1);
    PortThreads[n] = std::make_unique<PortWorker>(n, own);
    PortThreads[n]->Thread().AbortFlag = 0;
    PortThreads[n]->Thread().CopyCompareStarted = 0;
    {
        plat::NamedMutex map(QStringLiteral("ThreadMap"));
        plat::NamedMutexLocker hold(map);
        run.masks->RunningPortMask.fetch_or(1u << n);
    }
    return true;
}

RunRequest RunController::RequestFor(RunKind kind) const {
    RunRequest request;
    request.kind = kind;
    request.ports = ports_.SelectedMask();
    request.options = window_.ChosenRunOptions();
    return request;
}

std::shared_ptr<RunSnapshot> RunController::BuildRunSnapshot(RunKind kind) {
    return std::make_shared<RunSnapshot>(TakeRunSnapshot(kind));
}

void RunController::BTN_MultiDeviceStart2Click() {
    Start(RequestFor(qcRequested_ ? RunKind::QcOnly : RunKind::Production));
}

// The run start, step by step in its order; a step that refuses has given up
// the start (and answered the line host) before it returns false.
void RunController::Start(const RunRequest& request) {
    if (Running()) {
        plat::OutputDebugText(QStringLiteral("[Run] a start while a run is going is refused"));
        return;
    }
    window_.SetDriveCountMismatchShown(false);
    startRefusedTestersOff_ = false;
    // The settings the whole start, its workers and its finish read.
    settings_ = BuildRunSnapshot(request.kind);
    if (!PortsAndTestersReady(request)) return;
    if (!EnterBarcodes(request)) return;
    BeginStart(request);
    // (each check below shows why it refuses, unless a text is given here)
    if (!window_.CheckSNOverFlow()) return RefuseStart(linehost::code::kSerialSetting, QString());
    if (!LoadRunImages()) return;
    ClearMountedBootSectors();
    run_.workers.masks = std::make_shared<RunMasks>();
    run_.workers.masks->DriveLetterMask = plat::DeviceTree().LogicalDriveMask();
    if (!ScanLibraryForRun()) return;
    if (!ArmFailTimeOut()) return;
    // The serial numbers of the run are reserved, and the begin after them
    // saved, before any drive is programmed.
    if (!ReserveSerials()) return;
    PrepareWorkerStart();
    TakeWorkersRun();
    StartPorts();
    if (!ReleaseWorkers()) return;
    WaitThenPoll();
}

bool RunController::PortsAndTestersReady(const RunRequest& request) {
    if (request.ports == 0) {
        RefuseStart(linehost::code::kNoPortSelected, QString());
        return false;
    }
    // After a finish that powered the testers off no drive answers: a start
    // now would fail every port and use up their serial numbers.
    if (TestersOffAfterFinish()) {
        startRefusedTestersOff_ = true;
        plat::OutputDebugText(QStringLiteral("[Run] start refused: the testers are powered off"));
        RefuseStart(kTestersOffLineHostCode, QLatin1String(kTestersOffText));
        return false;
    }
    return true;
}

// The barcode prompt, unless the run is of a kind that programs no serial
// number of the scans: false when the operator did not accept the entry.
bool RunController::EnterBarcodes(const RunRequest& request) {
    const __SYSTEM_INI& s = settings_->systemIni;
    if (!s.AutoBarCode || s.DoClearSmart || s.OnlyCheckB1xSameGrade || s.DoEraseSysBlock || s.DoDumpSysBlock ||
        request.kind != RunKind::Production || s.ENSNINDICATOR)
        return true;
    barcodes_.BarcodeAccepted = window_.ShowBarcodeInput(barcodes_) ? 1 : 0;
    if (barcodes_.BarcodeAccepted) return true;
    RefuseStart(linehost::code::kBarcodeCancelled, QString());
    return false;
}

// The run is made new with its request; the cut-off is prepared, Start is
// disabled and the elapsed time runs.
void RunController::BeginStart(const RunRequest& request) {
    starting_ = true;
    madePorts_ = 0;
    refusedPorts_ = 0;
    run_ = Run{};  // the run's flags, clocks and shared inputs start afresh
    run_.request = request;
    run_.QcRunFlag = settings_->QcRunFlag;
    run_.FfuRunFlag = settings_->FfuRunFlag;
    run_.ReadRDTResultRun = settings_->ReadRDTResultRun;
    startCancelled_ = false;
    startEnded_ = false;
    workersStarted_ = false;
    AdjustForceCutOffTimeOut();
    window_.SetStartEnabled(false);
    InitialCardSpendTimeHandle(true);
}

// The flash part, the images and the export files of the run; false when the
// start was refused.
bool RunController::LoadRunImages() {
    RunOptions& options = run_.request.options;
    if (!settings_->systemIni.ENSNINDICATOR) {
        if (options.flashPartName.isEmpty()) {
            // The window reloads the configuration list and the page: what the
            // run was asked for, and the settings it reads, are taken again.
            window_.ReloadConfiguration();
            options = window_.ChosenRunOptions();
            settings_ = BuildRunSnapshot(run_.request.kind);
            if (options.flashPartName.isEmpty()) {
                RefuseStart(linehost::code::kFlashPart,
                            QStringLiteral("No flash selected\n\r Please checking flash information before initial card"));
                return false;
            }
        }
        // A part missing from the flash database would program an all-zero
        // flash record: the run does not start (the lookup showed why).
        if (!window_.FlashListChange()) {
            RefuseStart(linehost::code::kFlashPart, QString());
            return false;
        }
        // A failed load leaves no images to program: the run does not start.
        if (!window_.SaveFileForLinuxBin(images_)) {
            RefuseStart(linehost::code::kImages, QString());
            return false;
        }
    } else if (images_.MpIspLength <= 0) {
        // The serial-number change exports nothing, but its workers load the
        // MPISP image: a program started in that mode loads the images once.
        FirmwareLoadRequest load;
        load.partName = options.flashPartName;
        load.downloadEfuseKey = options.downloadEfuseKey.checked;
        load.procedure = &settings_->procedure;
        load.station = &settings_->systemIni;
        if (!load.partName.isEmpty()) window_.FlashListChange();
        if (!LoadFirmwareAndTables(load, images_)) {
            RefuseStart(linehost::code::kImages, QStringLiteral("Load Bin File Fail"));
            return false;
        }
    }
    return true;
}

// A drive mounted as a volume loses its boot sectors before a run writes it;
// the devices restart and the ports are rescanned when one was written.
void RunController::ClearMountedBootSectors() {
    const _TestProcedureStruct& t = settings_->procedure;
    if (settings_->systemIni.ENSNINDICATOR || run_.ReadRDTResultRun) return;
    if (!t.ProgramISP && !t.DoCopyCompare) return;
    bool written = false;
    for (int n = 0; n < kPortCount; ++n) {
        if (!ports_.ReadyEntry(n) || !ports_.MountedVolume(n)) continue;
        ports_.ClearBootSectors(n);
        written = true;
    }
    if (written) {
        power_.Hardware().RestartDevices();
        power_.BTN_InitSystemHddClick();
    }
}

// The library's device scan and its count check (unless the firmware pretest
// finds the drives itself); then the burn-in page's port list.
bool RunController::ScanLibraryForRun() {
    const bool readRdt = run_.ReadRDTResultRun != 0;
    if (!settings_->systemIni.EnableFWPretest) {
        const bool scanned = ScanLibraryDevices(true);
        if (!scanned || LibraryDriveInfo.DeviceCount == 0) {
            if (readRdt && burnIn.scanNoDriveErrorHandling) burnIn.scanNoDriveErrorHandling();
            RefuseStart(linehost::code::kLibraryScan, QString());
            return false;
        }
        if (CheckDLLScanCountSameAsForge(LibraryDriveInfo.DeviceCount) == 0 && !startCancelled_) {
            RefuseStart(linehost::code::kLibraryScan, QString());
            return false;
        }
    }
    if (readRdt && burnIn.fillPortList && !startCancelled_) burnIn.fillPortList();
    return true;
}

// The fail time-out starts; false when Stop, a close or the line host's
// CLOSE_AP came while the start waited (no worker exists yet, so nothing runs).
bool RunController::ArmFailTimeOut() {
    FailTimeOutInit(settings_->FailTimeOutSeconds);
    window_.ProcessEvents();
    if (!startCancelled_) return true;
    failArmed_ = false;
    RefuseStart(linehost::code::kStartCancelled, QString());
    if (stopWhenStartEnds_) {
        stopWhenStartEnds_ = false;
        BTN_StopClick();
    }
    return false;
}

// Report lines kept from earlier runs go first; no worker is marked running,
// the result records and slot lights are cleared and the window is locked.
void RunController::PrepareWorkerStart() {
    // Report lines kept because their file could not be written go first.
    if (settings_->systemIni.SaveLogFile)
        report_.WriteKeptLines(StationReportColumns(run_.request.options.PsidColumns()));
    {
        plat::NamedMutex map(QStringLiteral("ThreadMap"));
        plat::NamedMutexLocker hold(map);
        run_.workers.masks->RunningPortMask = 0;
    }
    records_->ClearResults();
    if (resetSlotLeds) resetSlotLeds();
    else ResetSlotLeds();
    window_.LockMainForm();
}

// What every worker of the run reads: the settings, the inputs, the start
// gate, and the window's choices of the run's request.
void RunController::TakeWorkersRun() {
    WorkerRun& run = run_.workers;
    run.snapshot = settings_;
    run.inputs = TakeRunInputs(images_, barcodes_);
    run.gate = std::make_shared<RunStartGate>();
    run.records = records_;
    run.mapEntries = ports_.EntryOwner();
    run.sync = sync;
    run.lights = lights;
    run.flows = flows;
    const RunOptions& o = run_.request.options;
    const bool usbBridge = Station().UsbBridgeMode != 0;
    run.mpNoResetCpuChecked = o.noResetCpu;
    run.formatAtFinish = !usbBridge && o.format.Chosen();
    run.testWritePerformanceChecked = o.testWritePerformance.Chosen();
    run.format.fat32Checked = o.fileSystem == FormatFileSystem::Fat32;
    run.format.ntfsChecked = o.fileSystem == FormatFileSystem::Ntfs;
    run.format.label = o.formatLabel;
    MpFlowWindowStates& mp = run.mpFlow;
    mp.downloadEfuseKey = o.downloadEfuseKey.Chosen();
    mp.programEfuseKey = o.programEfuseKey.Chosen();
    mp.setPsidButtonVisible = o.setPsidButtonShown;
    mp.psidSetChecked = o.psidSet;
    mp.oemSecurityIndex = o.oemSecurityIndex;
    mp.programProductionFlag = o.programProductionKey.Chosen();
    mp.slcNsPercentageChecked = o.slcNsPercentage;
    mp.slcNsPercentageText = o.slcNsPercentageText;
    mp.formatCheckedVisible = o.format.Chosen();
    mp.usbBridgeMode = usbBridge;
    mp.magTableChosen = o.magTableFile.Chosen();
    mp.magTableFile = o.magTableFileName;
    mp.msidText = o.msid;
    // A firmware update sends the patch read before the export emptied its folder.
    if (run_.FfuRunFlag && !run.inputs->images.FirmwareUpdatePatch.empty())
        run.updatePatch = std::make_shared<const std::vector<uint8_t>>(run.inputs->images.FirmwareUpdatePatch);
}

// One worker per requested port that is ready (a port refused on the way
// gets none); each waits at the start gate.
void RunController::StartPorts() {
    for (int n = 0; n < kPortCount; ++n) {
        PortThreads[n].reset();
        if ((run_.request.ports & (1u << n)) && !(refusedPorts_ & (1u << n))) StartPort(n, run_.workers);
    }
}

// Every worker exists: they start together. False when the run was ended
// while a port's message box was open (it has been finished).
bool RunController::ReleaseWorkers() {
    run_.workers.gate->Open();
    workersStarted_ = true;
    if (!startCancelled_) return true;
    EndStartingRun();
    window_.SetStartEnabled(true);
    return false;
}

// The power and start buttons hide, the window's events run for 250 ms, and
// the poll takes over.
void RunController::WaitThenPoll() {
    window_.SetTesterPowerShown(false);
    window_.SetStartShown(false);
    window_.SetFixPortShown(false);
    window_.SetOneSlotPowerShown(false);
    window_.SetFirmwareUpdateShown(false);
    Delay(250);
    if (startEnded_) {
        // The run was ended (and finished) while this start waited.
        window_.SetStartEnabled(true);
        return;
    }
    polling_ = true;
    starting_ = false;
    window_.SetStartEnabled(true);
}

// The configuration's serial begin follows the counter: the record the finish
// saves, and the run's copy the workers read.
void RunController::SaveSerialBegin(const QString& begin) {
    CopyToField(TestProcedure.SERIALBEGIN, begin);
    CopyToField(settings_->procedure.SERIALBEGIN, begin);
}

bool RunController::ReserveSerials() {
    serials_.Clear();
    const _TestProcedureStruct& t = settings_->procedure;
    const bool counts = !run_.ReadRDTResultRun && !settings_->systemIni.ENSNINDICATOR && !barcodes_.BarcodeAccepted &&
                        t.SNRULE == kSnRuleIncrease && (t.ProgramISP || t.ProgramRDT);
    if (!counts) return true;
    uint32_t ports = 0;
    for (int n = 0; n < kPortCount; ++n)
        if ((run_.request.ports & (1u << n)) && ports_.ReadyEntry(n)) ports |= 1u << n;
    const QString configName = run_.request.options.configurationName;
    const QString path =
        configName.isEmpty() ? QString() : ProgramPath(QStringLiteral("config\\") + configName + QStringLiteral(".ini"));
    QString why;
    if (!serials_.Reserve(window_.SerialNumberRange(), ports, path, &why)) {
        RefuseStart(kSerialNotSavedCode,
                    QStringLiteral("The serial numbers of this run cannot be reserved: %1\r\n"
                                   "The run does not start, no serial number is given.")
                        .arg(why));
        return false;
    }
    const SerialReservation& r = serials_.Current();
    for (int n = 0; n < kPortCount; ++n)
        if (r.refused & (1u << n)) RefusePortAtStart(n, kSerialRangeUsedUpCode, r.refusedText[n]);
    if (r.given != 0) {
        SaveSerialBegin(r.next);
        window_.ShowNextSerial(r.next);
    }
    return true;
}

void RunController::StartFromLineHost() {
    // A start that gets going is answered by its finish; one refused on the
    // way by RefuseStart.
    lineHostStart_ = true;
    lineHostAnswered_ = false;
    BTN_MultiDeviceStart2Click();
    lineHostStart_ = false;
}

void RunController::AnswerLineHost(uint8_t lineHostCode) {
    if (!lineHostStart_ || lineHostAnswered_) return;
    lineHostAnswered_ = true;
    for (int n = 0; n < kPortCount; ++n) {
        run_.Rs232PortRequest[n].ResultCode = lineHostCode;
        window_.SetLineHostResult(n, lineHostCode);
    }
    if (settings_->systemIni.QORMPMode && window_.SerialLinkOpen()) window_.SendResultLineRS232();
}

void RunController::RefuseStart(uint8_t lineHostCode, const QString& text) {
    plat::OutputDebugText(QStringLiteral("[Run] start refused (code %1)%2")
                              .arg(QString::number(lineHostCode, 16).toUpper())
                              .arg(text.isEmpty() ? QString() : QStringLiteral(": ") + text));
    if (!text.isEmpty()) ShowError(text);
    if (starting_) GiveUp();
    AnswerLineHost(lineHostCode);
}

void RunController::RefusePortAtStart(int port, uint8_t lineHostCode, const QString& text) {
    if (port < 0 || port >= kPortCount) return;
    const uint32_t bit = 1u << port;
    PortContext& ctx = records_->Context(port);
    if (!(madePorts_ & bit)) {
        // nothing of an earlier run stays in its report line
        NewPortRun(ctx);
        ctx.PortIndex = uint32_t(port);
        madePorts_ |= bit;
    }
    InitPortReportRecord(ctx);
    ctx.StepCode = lineHostCode;
    ctx.Report.Result = reportstatus::kFail;
    ctx.Report.EndTime = ctx.Report.StartTime;
    if (PortControls* c = window_.Port(port)) {
        ctx.Controls = c;
        c->SetStatus(text, colour::kRed);
    }
    if (!(refusedPorts_ & bit) && run_.ReadRDTResultRun == 0) ++tally_.TotalTestCount;
    refusedPorts_ |= bit;
    plat::OutputDebugText(QStringLiteral("[Run] port%1 left out of the run (code %2): %3")
                              .arg(port)
                              .arg(QString::number(lineHostCode, 16).toUpper())
                              .arg(text));
}

void RunController::Button_QCClick() {
    // The QC-only run stays chosen for the later starts of this station.
    qcRequested_ = 1;
    Start(RequestFor(RunKind::QcOnly));
}

void RunController::Button_FFUClick() {
    qcRequested_ = 0;
    Start(RequestFor(RunKind::FirmwareUpdate));
}

void RunController::StartBurnInReadRun() {
    if (Running()) return;
    // The burn-in read-back is this start's kind of run; the next start is a
    // run of its own again.
    Start(RequestFor(RunKind::BurnInReadBack));
}

// ---------------------------------------------------------------- the poll

void RunController::TM_WaitInitializeCardFinishTimer() {
    // The cut-off and the finish wait with the window's events running: a
    // poll that comes meanwhile is not a second poll.
    if (!polling_ || inPoll_) return;
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(inPoll_);
    UpdateClocks();
    if (run_.ReadRDTResultRun == 0) {
        power_.Flags().RunActive = 1;
        power_.Flags().RunStopped = 0;
        NormalMPFinishHandle();
    } else {
        ReadRDTResultFinishHandle();
    }
}

// The fail time-out asks every worker to stop and also cancels its waits and
// the command it is blocked in, so a drive that never answers ends its port
// with the time-out codes instead of keeping the run open.
void RunController::AbortWorkers() {
    for (auto& t : PortThreads)
        if (t) t->Cancel();
}

void RunController::SomePortWhileOneErrorHandling() {
    run_.CutOffDoneFlag = 1;
    power_.Hardware().PowerOffSequence();
    if (Station().OneSlotTesterPresent) power_.PowerOffOneSlot871Tester();
    plat::NamedMutex map(QStringLiteral("ThreadMap"));
    plat::NamedMutexLocker hold(map);
    if (run_.workers.masks) run_.workers.masks->RunningPortMask = 0;
}

bool RunController::BringUpPending() const {
    return (settings_->systemIni.MpNoResetCPU || run_.request.options.noResetCpu) && PendingBringUps() != 0;
}

void RunController::FinishPort(int n, bool& firstPass, bool& failNoted) {
    PortWorker* worker = PortThreads[n].get();
    if (!worker) {
        if (refusedPorts_ & (1u << n)) FinishRefusedPort(n, failNoted);
        return;
    }
    PortContext& ctx = records_->Context(n);
    const bool done = worker->Ended();
    if (done) {
        worker->Join();
        producedDrives_[n] = worker->Thread().ProducedDrive();
    } else {
        // Cancelled and let go: it keeps its own context and buffers until it
        // ends, and its port's next run cannot see anything it does later.
        // Cut off (by the forced cut-off or a Stop or close that ends the
        // run): the port reports the time-out codes, whatever step it was in.
        const QString shown = worker->Thread().ShownProgressText();
        worker->Abandon();
        ctx.StepCode = stepcode::kTimeOut;
        ctx.ErrorCode = errorcode::kTimeIsUp;
        ctx.SubCode = 0;
        ctx.LibraryCallIndex = 0;
        ctx.LibraryReturnCode = 0;
        ctx.Report.Result = reportstatus::kFail;
        ctx.Report.EndTime = LocalSystemTime();
        if (PortControls* c = ctx.Controls) c->SetStatus(shown + QLatin1String(kTimeOutText), colour::kRed);
    }
    // A port whose drive did not come up running its ISP firmware after the
    // power-cycle bring-up fails, whatever its flow reported before it.
    const bool passed = done && worker->Thread().FlowResult != 0 && !((bringUpFailed_ >> n) & 1u);
    // A failed flow counts as failed in its report line whatever it left there.
    if (!passed) ctx.Report.Result = reportstatus::kFail;
    uint8_t code = 0;
    if (passed) {
        ++tally_.PassCount;
        ++lastPassed_;
        code = ctx.ErrorCode;
        if (settings_->systemIni.SaveSNIni) WritePassFailMarker(Latin1Field(ctx.SerialNumber, 20), true);
        if (firstPass) {
            firstPass = false;
            int64_t length = int64_t(ctx.IspCore0ImageLength) + int64_t(ctx.IspCore1ImageLength);
            if (length > int64_t(portbuf::kIspImage)) length = int64_t(portbuf::kIspImage);
            // The image the port's steps sent; a port that sent none has the
            // image the run start made for it (the run's, with its option table).
            const uint8_t* image = worker->Thread().IspImageIfMade();
            plat::ZeroedPages made;
            if (!image && length > 0 && run_.workers.inputs) {
                made = plat::AllocateZeroedPages(portbuf::kIspImage);
                if (made) FillPortIspImage(made.get(), run_.workers.inputs->images, ctx);
                image = made.get();
            }
            if (length > 0 && image)
                WriteBinaryFile(ProgramPath(QStringLiteral("File For Linux Tool\\MicroCode.bin")), image, length);
        }
    } else {
        ++tally_.FailCount;
        ++lastFailed_;
        failedPorts_ |= 1u << n;
        if (settings_->systemIni.RepeatMPFailStop) failNoted = true;
        code = ctx.StepCode;
        if (settings_->systemIni.SaveSNIni) WritePassFailMarker(Latin1Field(ctx.SerialNumber, 20), false);
    }
    run_.Rs232PortRequest[n].ResultCode = code;
    window_.SetLineHostResult(n, code);
    // Dumps or a trace log the port could not write (a full disk): its status says so.
    if (const int unwritten = worker->Thread().UnwrittenFiles(); unwritten > 0) {
        if (PortControls* c = ctx.Controls)
            c->SetStatus(worker->Thread().ShownProgressText() +
                             QStringLiteral("\r\nNot written (disk full?): %1 file(s), first %2")
                                 .arg(unwritten)
                                 .arg(worker->Thread().FirstUnwrittenFile()),
                         passed ? colour::kGreen : colour::kRed);
    }
    if (settings_->systemIni.SaveLogFile)
        report_.WriteReportLine(ctx, StationReportColumns(run_.request.options.PsidColumns()));
    records_->CopyResult(n, ctx);
    PortThreads[n].reset();
}

// A port the start left out: failed with the code it was refused with.
void RunController::FinishRefusedPort(int n, bool& failNoted) {
    PortContext& ctx = records_->Context(n);
    ++tally_.FailCount;
    ++lastFailed_;
    failedPorts_ |= 1u << n;
    if (settings_->systemIni.RepeatMPFailStop) failNoted = true;
    const uint8_t code = ctx.StepCode;
    run_.Rs232PortRequest[n].ResultCode = code;
    window_.SetLineHostResult(n, code);
    if (settings_->systemIni.SaveLogFile)
        report_.WriteReportLine(ctx, StationReportColumns(run_.request.options.PsidColumns()));
    records_->CopyResult(n, ctx);
}

uint32_t RunController::BringUpPorts(uint32_t awaiting) {
    power_.BTN_PowerOffClick();
    plat::clock().Sleep(100);
    power_.BTN_PowerOnClick();
    plat::clock().Sleep(7000);
    power_.BTN_InitSystemHddClick();
    plat::clock().Sleep(2000);
    const uint32_t mask = PendingBringUps();
    uint32_t failed = 0;
    SlotLights& slotLights = lights ? *lights : TesterSlotLights();
    // A waiting port whose drive cannot be asked (not back after the power
    // cycle, or its flash ID unread) or does not run its ISP firmware fails
    // with the codes of the ISP-mode check.
    auto fail = [&](int n, const QString& text, uint8_t error) {
        PortContext& ctx = records_->Context(n);
        if (PortControls* c = window_.Port(n)) {
            c->SetStatus(text, colour::kRed);
            c->SetGauge(100, colour::kBlack);
        }
        slotLights.SetFail(n + 1);
        if (!((awaiting >> n) & 1u)) return;
        failed |= 1u << n;
        ctx.StepCode = stepcode::kIspMode;
        ctx.ErrorCode = error;
        ctx.SubCode = 0;
        ctx.Report.CheckISP = reportstatus::kFail;
        ctx.Report.Result = reportstatus::kFail;
    };
    for (int n = 0; n < kPortCount; ++n) {
        if (!(mask & (1u << n))) continue;
        if (!ports_.ReadyEntry(n)) {
            if ((awaiting >> n) & 1u) fail(n, QStringLiteral("Read Flash ID fail"), mpflowerror::kReadFlashId);
            continue;
        }
        PortContext& ctx = records_->Context(n);
        PortControls* c = window_.Port(n);
        std::unique_ptr<uint8_t[]> id(new (std::nothrow) uint8_t[4096]());
        if (!id || !ports_.ReadFlashId(n, id.get())) {
            fail(n, QStringLiteral("Read Flash ID fail"), mpflowerror::kReadFlashId);
            continue;
        }
        WriteBinaryFile(ProgramFolderPath + QStringLiteral("Port%1_ReadFlashID.bin").arg(n), id.get(), 2048);
        if (id[4] != 2) {
            fail(n, QStringLiteral("Fail! ISP can not bring up"), mpflowerror::kNotIspMode);
            continue;
        }
        char text[160];
        std::snprintf(text, sizeof text, "Pass! Firmware : %.8s \r\nPretest Total FBlock Bad:%d, Spare FBlock:%d",
                      ctx.FwRevision, int(ctx.Report.PretestBad), int(ctx.Report.SpareBlocks));
        if (c) {
            c->SetStatus(QString::fromLatin1(text), colour::kGreen);
            c->SetGauge(100, colour::kBlack);
        }
        std::unique_ptr<uint8_t[]> identify(new (std::nothrow) uint8_t[4096]());
        if (identify) ports_.IdentifyController(n, identify.get());
        if (c) {
            // What this run programmed: the revision, model name and serial number of the port.
            char label[160];
            std::snprintf(label, sizeof label, "[Port%d]FW Rev:%.8s\rMN:%.*s\rSN:%.*s", n + 1, ctx.FwRevisionIn,
                          int(strnlen(ctx.ModelName, sizeof ctx.ModelName)), ctx.ModelName,
                          int(strnlen(ctx.SerialNumber, sizeof ctx.SerialNumber)), ctx.SerialNumber);
            c->SetDeviceLabel(QString::fromLatin1(label));
            c->SetModeLabel(QStringLiteral("ISP"), colour::kBlack);
        }
        if ((awaiting >> n) & 1u) ctx.Report.CheckISP = reportstatus::kPass;
        slotLights.SetPass(n + 1);
    }
    if (run_.workers.masks) run_.workers.masks->BringUpPortMask = 0;
    return failed;
}

void RunController::FormatPorts() {
    // Each port's drive is the one its worker noted at the end of its flow (by
    // the serial number written and the place of its disk); a port whose
    // worker did not prove it (cut off, drive not found) is not formatted, and
    // the disk is found again by that identity whatever number it has now.
    for (int n = 0; n < kPortCount; ++n) {
        if (!ports_.ReadyEntry(n)) continue;
        if (PortControls* c = window_.Port(n)) c->SetStatus(QStringLiteral("Wait for Format Target Disk"), colour::kGreen);
    }
    power_.BTN_PowerOffClick();
    plat::clock().Sleep(100);
    power_.BTN_PowerOnClick();
    plat::clock().Sleep(5000);
    const int fs = int(run_.request.options.fileSystem);
    for (int n = 0; n < kPortCount; ++n) {
        if (!ports_.ReadyEntry(n)) continue;
        PortControls* c = window_.Port(n);
        // The text shown before the format: a failed port keeps its failure text.
        const bool failed = (failedPorts_ >> n) & 1u;
        if (c) c->SetStatus(QStringLiteral("Formatting Target Disk"), colour::kGreen);
        QString refused;
        {
            const PortMapEntry* e = ports_.ReadyEntry(n);
            QString why;
            const bool proven = producedDrives_[n].valid;
            const char letter = proven ? TakeFreeDriveLetter(run_.workers.masks->DriveLetterMask) : 0;
            if (!proven) why = QStringLiteral("the drive's identity is not proven");
            if (!proven || !FormatDiskByDiskpart(e->DriveNumber, fs, letter, n, producedDrives_[n], &why)) {
                plat::OutputDebugText(QStringLiteral("[Format] port %1 not formatted: %2").arg(n).arg(why));
                refused = QStringLiteral("\r\nNot formatted: ") + why;
            }
        }
        producedDrives_[n] = DiskIdentity{};
        if (!c) continue;
        const PortContext& ctx = records_->Context(n);
        if (failed) {
            c->SetStatus(FailureText(ResultCodesOf(ctx, settings_->procedure.PCIeLaneIndex)) + refused, colour::kRed);
        } else {
            c->SetStatus(PassText(ctx.FwRevision, ctx.Report.PretestBad, ctx.Report.SpareBlocks) + refused,
                         colour::kGreen);
        }
        c->SetGauge(100, colour::kBlack);
    }
}

void RunController::SaveConfigurationAtFinish() {
    window_.ReadParameterPageToConfig();
    // The counter's begin, whatever the page holds now.
    if (serials_.Reserved() && serials_.Current().given != 0) CopyToField(TestProcedure.SERIALBEGIN, serials_.Next());
    const QString configName = run_.request.options.configurationName;
    if (configName.isEmpty()) return;
    const QString path = ProgramPath(QStringLiteral("config\\") + configName + QStringLiteral(".ini"));
    if (!SaveConfigIniFile(path)) {
        finishSaveFailed_ = true;
        plat::OutputDebugText(QStringLiteral("[Run] the configuration was not saved at the finish: %1").arg(path));
    }
}

void RunController::PowerOffAtFinish() {
    if (power_.Flags().DoNotPowerOffFlag.load()) return;
    testersOffAtFinish_ = true;
    powerOnsAtFinish_ = power_.PowerOnCount();
    TesterPowerHardware& hw = power_.Hardware();
    if (Station().UsbBridgeMode) {
        power_.USBBridgePortsPowerOff();
    } else if (settings_->systemIni.UseInboxDriver) {
        hw.PowerOffSequence();
        hw.Reenumerate();
    } else {
        power_.StopNvmeDriverAllPorts();
        hw.PowerOffSequence();
    }
    if (Station().OneSlotTesterPresent) power_.PowerOffOneSlot871Tester();
    window_.ResetPortButtons();
}

void RunController::WaitWhileHaltOnErrorFile() {
    const QString path = ProgramPath(QStringLiteral("HaltOnError.dbg"));
    WriteBinaryFile(path, "", 0);
    do {
        window_.ProcessEvents();
        plat::clock().Sleep(2000);
    } while (plat::FileExists(path));
}

bool RunController::FinishDue(bool showCutOff) {
    const int32_t cutOff = ForceCutOffSeconds();
    if (cutOff != 0 && run_.RunElapsedSeconds > cutOff && !run_.CutOffDoneFlag) {
        // A copy compare started on any port holds the cut-off off (not only
        // the last port's: each port's long test is as much at stake).
        uint8_t copyCompareStarted = 0;
        for (auto& t : PortThreads)
            if (t) copyCompareStarted |= t->Thread().CopyCompareStarted.load();
        if (copyCompareStarted == 0) {
            if (showCutOff) window_.SetDriveCountMismatchShown(true);
            SomePortWhileOneErrorHandling();
        }
    }
    uint32_t running;
    {
        plat::NamedMutex map(QStringLiteral("ThreadMap"));
        plat::NamedMutexLocker hold(map);
        running = RunningPorts();
    }
    if (running != 0) return false;
    polling_ = false;
    return true;
}

void RunController::NormalMPFinishHandle() {
    if (run_.ForceStopFlag) AbortWorkers();
    if (!FinishDue(true)) return;
    // Until the prompt is answered the line host's messages change nothing.
    finishing_ = true;
    // The run's settings (a repeat below starts the next run with its own).
    const std::shared_ptr<const RunSnapshot> settings = settings_;
    const __SYSTEM_INI& s = settings->systemIni;

    lastPassed_ = 0;
    lastFailed_ = 0;
    failedPorts_ = 0;
    finishSaveFailed_ = false;
    bringUpFailed_ = 0;
    for (auto& d : producedDrives_) d = DiskIdentity{};
    bool firstPass = true;
    bool failNoted = false;
    // A port whose drive waits for the power-cycle bring-up is counted, reported
    // and answered to the line host only once the bring-up has shown whether its
    // drive runs the ISP firmware.
    const bool bringUp = BringUpPending();
    uint32_t awaiting = 0;
    for (int n = 0; n < kPortCount; ++n) {
        const bool waits = bringUp && ((PendingBringUps() >> n) & 1u) && PortThreads[n] && PortThreads[n]->Ended();
        if (waits) awaiting |= 1u << n;
        else FinishPort(n, firstPass, failNoted);
    }
    refusedPorts_ = 0;
    CloseLibraryPCIeDrives();
    if (run_.request.options.clearSmart) power_.Flags().ClearSmartRunFinished = 1;
    if (AutoStartFlag && NoCloseFlag) {
        // The serial counter this run advanced is saved before the wait: a
        // station switched off while it waits must not reuse the numbers.
        SaveConfigurationAtFinish();
        WaitWhileHaltOnErrorFile();
    }
    if (bringUp) {
        bringUpFailed_ = BringUpPorts(awaiting);
        for (int n = 0; n < kPortCount; ++n)
            if ((awaiting >> n) & 1u) FinishPort(n, firstPass, failNoted);
    }
    if (!Station().UsbBridgeMode && run_.request.options.format.Chosen()) FormatPorts();
    PowerOffAtFinish();
    if (s.QORMPMode && window_.SerialLinkOpen()) window_.SendResultLineRS232();
    ShowPassFailCount();
    SaveConfigurationAtFinish();
    InitialCardSpendTimeHandle(false);
    if (s.ShowChangeDeviceDialog && !endingForStop_) {
        // The prompt ends by starting TM_DeviceChangeDialog, which runs Stop or Restart.
        window_.ShowFinishPrompt();
    } else if (s.MorvaneMPMode) {
        window_.ShowStopAsPowerOn();
        window_.ProcessEvents();
    } else {
        window_.SetRestartShown(true);
        window_.SetStopShown(true);
        if (s.QORMPMode) {
            window_.ShowCustomerRestartAndStop();
        }
    }
    window_.UnlockMainForm();
    finishing_ = false;
    ++finishedRuns_;
    // The fail time-out of this run ends before a repeat starts the next one.
    failArmed_ = false;
    if (s.ShowRepeatMP && power_.Flags().RepeatRunFlag && !failNoted && !endingForStop_) BTN_RestartClick();
    if (runFinished) runFinished();
    if (AutoStartFlag && !Running()) {
        if (!WriteIniNameToSystemIni(QStringLiteral("Default.ini"))) {
            finishSaveFailed_ = true;
            plat::OutputDebugText(QStringLiteral("[Run] System.ini was not saved at the finish"));
        }
        window_.CloseApplication();
    }
}

void RunController::ReadRDTResultFinishHandle() {
    if (!FinishDue(false)) return;
    uint32_t workerMask = 0;
    for (int n = 0; n < kPortCount; ++n) {
        PortWorker* worker = PortThreads[n].get();
        if (!worker) continue;
        workerMask |= 1u << n;
        if (worker->Ended()) worker->Join();
        else worker->Abandon();
        const PortContext& ctx = records_->Context(n);
        if (uint8_t* copy = rdtResults_.RdtResultCopy(n)) std::memcpy(copy, ctx.RdtBlock, kRdtBlockSize);
        rdtResults_.RdtReadInfoCopies[n] = ctx.ReadInfo;
        PortThreads[n].reset();
    }
    CloseLibraryPCIeDrives();
    const __SYSTEM_INI& s = settings_->systemIni;
    TesterPowerHardware& hw = power_.Hardware();
    if (hw.BridgePresent() || s.ForceShowPowerOnOff) {
        if (s.UseInboxDriver) {
            hw.PowerOffSequence();
            hw.Reenumerate();
            window_.ResetPortButtons();
        } else if (s.RDTTurnOnStop && power_.Flags().RdtPoweredOff) {
            power_.StopNvmeDriverAllPorts();
            hw.PowerOffSequence();
            window_.ResetPortButtons();
        } else {
            power_.StopNvmeDriverAllPorts();
            window_.ResetPortButtons();
            power_.TesterPowerOffNoUpdateDeviceList();
        }
        window_.SetTesterPowerShown(true);
        window_.SetBurnInPowerOnEnabled(true);
        if (s.ShowFFU) window_.SetFirmwareUpdateShown(true);
    } else if (Station().UsbBridgeMode && s.USBRDTResultDoNotPowerOff) {
        window_.SetBurnInPowerOffEnabled(true);
        window_.SetShowBurnInResultEnabled(true);
    } else if (Station().UsbBridgeMode) {
        power_.USBBridgePortsPowerOff();
        window_.ResetPortButtons();
        window_.SetTesterPowerShown(true);
        window_.SetBurnInPowerOnEnabled(true);
        if (s.ShowFFU) window_.SetFirmwareUpdateShown(true);
    } else {
        window_.SetShowBurnInResultEnabled(true);
    }
    window_.SetStartShown(true);
    window_.SetFixPortShown(s.FixPortEnable != 0);
    window_.SetSaveBurnInResultEnabled(true);
    // stores the blocks and read records, clears the read-back mode and lets the burn-in pages show them
    FinishRdtReadRun(workerMask, *records_, rdtResults_);
    window_.UnlockMainForm();
    InitialCardSpendTimeHandle(false);
    if (power_.Flags().OneButtonRdtRun) {
        power_.Flags().OneButtonRdtRun = 0;
        window_.ShowOneButtonBurnInReady();
    }
    failArmed_ = false;
    ++finishedRuns_;
    if (runFinished) runFinished();
}

void RunController::StopRunningRun() {
    // The run is ended, not continued: its finish offers no prompt and no repeat.
    const bool wasEndingForStop = endingForStop_;
    endingForStop_ = true;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{endingForStop_, wasEndingForStop};
    if (polling_) {
        SomePortWhileOneErrorHandling();
        TM_WaitInitializeCardFinishTimer();
        return;
    }
    if (!starting_) return;
    // The start handler waits with the window's events running.
    if (workersStarted_) EndStartingRun();
    else startCancelled_ = true;  // it gives up before any worker exists
}

// The workers of a start still waiting in its handler run: the run is cut
// off and finished now, and the handler returns without polling.
void RunController::EndStartingRun() {
    startEnded_ = true;
    starting_ = false;
    polling_ = true;
    SomePortWhileOneErrorHandling();
    TM_WaitInitializeCardFinishTimer();
}

bool RunController::TestersOffAfterFinish() const {
    return testersOffAtFinish_ && power_.PowerOnCount() == powerOnsAtFinish_;
}

// ---------------------------------------------------------------- restart and stop
// Restart and Stop come after the finish and act on the station as it is now
// (the operator may change its options once the window is unlocked): they
// read the tester power's station settings, as the power buttons do.

void RunController::ShowIdleButtons() {
    window_.ShowStatus(QString());
    window_.SetTesterPowerShown(true);
    if (power_.Settings().ShowFFU) window_.SetFirmwareUpdateShown(true);
}

// The slot lights off, the tester slots on, the bridge and the NVMe driver back.
void RunController::RestoreTesterPower() {
    TesterPowerHardware& hw = power_.Hardware();
    hw.ResetSlotLeds();
    hw.PowerOnSequence();
    window_.ShowStatus(QStringLiteral("Driver restore"));
    hw.RestorePci();
    power_.ResumeNvmeDriverAllPorts(500);
    hw.UpdatePci();
    window_.ShowStatus(QStringLiteral("Rescan target device"));
}

void RunController::BTN_RestartClick() {
    if (run_.workers.masks) run_.workers.masks->BringUpPortMask = 0;
    TesterPowerHardware& hw = power_.Hardware();
    if (power_.Settings().UseInboxDriver) {
        window_.SetRestartShown(false);
        window_.SetStopShown(false);
        window_.SetStartShown(true);
        hw.ResetSlotLeds();
        if (Station().UsbBridgeMode) power_.USBBridgePortsPowerOn();
        power_.BTN_PowerOnClick();
        testersOffAtFinish_ = false;
    } else if (power_.Flags().DoNotPowerOffFlag.load()) {
        window_.SetRestartShown(false);
        window_.SetStopShown(false);
    } else {
        window_.ResetPortPanels();
        window_.ShowStatus(QStringLiteral("Wait tester power on"));
        if (Station().OneSlotTesterPresent) {
            if (!power_.ScanOneSlot871Testers()) {
                Station().OneSlotTesterPresent = 0;
                window_.ShowStatus(QString());
                ShowError("Cannot find 1 slot tester 871");
                return;
            }
            window_.SetRestartShown(false);
            window_.SetStopShown(false);
            window_.ProcessEvents();
            power_.PowerOnOneSlot871Tester();
        } else {
            window_.SetRestartShown(false);
            window_.SetStopShown(false);
            if (Station().UsbBridgeMode) {
                power_.USBBridgePortsPowerOn();
                hw.Reenumerate();
            } else {
                RestoreTesterPower();
            }
        }
        testersOffAtFinish_ = false;
        if (power_.buildPortMap) power_.buildPortMap();
        window_.RefreshPortPanels();
    }
    ShowIdleButtons();
    window_.SetStartShown(false);
    window_.SetFixPortShown(power_.Settings().FixPortEnable);
    ReadSettingSet();
    BTN_MultiDeviceStart2Click();
}

void RunController::BTN_StopClick() {
    if (Running()) {
        // Stop during a run: the run ends first (workers cut off, report lines
        // and result records written), then Stop powers the testers on and
        // rebuilds the port map with no worker left.
        endingForStop_ = true;
        StopRunningRun();
        endingForStop_ = false;
        if (Running()) {
            // The start has not made its workers yet: it gives up, then Stop runs.
            stopWhenStartEnds_ = true;
            return;
        }
    }
    if (power_.Settings().UseInboxDriver) {
        window_.SetRestartShown(false);
        window_.SetStopShown(false);
        power_.Hardware().ResetSlotLeds();
        power_.BTN_PowerOnClick();
        testersOffAtFinish_ = false;
        power_.Flags().RunStopped = 1;
        power_.Flags().RunActive = 0;
        window_.EnablePortPanel();
        ShowIdleButtons();
        window_.SetStartShown(true);
        window_.SetFixPortShown(power_.Settings().FixPortEnable);
        window_.UnlockMainForm();
    } else if (power_.Flags().RdtPoweredOff) {
        power_.Flags().DeviceChangeStop = 0;
        if (power_.NeedFullTesterPowerCycle() == 1) {
            power_.Flags().DeviceChangeStop = 1;
            DeviceChangeStopButton();
        } else {
            NormalStopButton();
        }
    } else {
        NormalStopButton();
    }
    ReadSettingSet();
}

void RunController::NormalStopButton() {
    if (power_.Flags().DoNotPowerOffFlag.load()) {
        window_.SetRestartShown(false);
        window_.SetStopShown(false);
        if (Station().OneSlotTesterPresent) window_.SetOneSlotPowerShown(true);
    } else {
        power_.Flags().RunStopped = 1;
        power_.Flags().RunActive = 0;
        testersOffAtFinish_ = false;
        window_.ShowStatus(QStringLiteral("Wait tester power on"));
        window_.SetRestartShown(false);
        window_.SetStopShown(false);
        window_.ResetPortPanels();
        if (Station().OneSlotTesterPresent) {
            window_.ProcessEvents();
            power_.PowerOnOneSlot871Tester();
            if (power_.buildPortMap) power_.buildPortMap();
            window_.RefreshPortPanels();
            window_.SetOneSlotPowerShown(true);
        } else {
            if (Station().UsbBridgeMode) power_.USBBridgePortsPowerOn();
            else RestoreTesterPower();
            window_.ShowStatus(QStringLiteral("Rescan target device"));
            power_.Hardware().Reenumerate();
            Delay(500);
            if (power_.buildPortMap) power_.buildPortMap();
            window_.RefreshPortPanels();
            window_.EnablePortPanel();
        }
    }
    ShowIdleButtons();
    window_.SetStartShown(true);
    window_.SetFixPortShown(power_.Settings().FixPortEnable);
    window_.UnlockMainForm();
}

void RunController::DeviceChangeStopButton() {
    power_.BTN_PowerOffClick();
    window_.SetBurnInPowerOnEnabled(false);
    Delay(2000);
    window_.ResetBurnInPowerOnCaption();
    power_.BTN_PowerOnClick();
}

void RunController::TM_DeviceChangeDialogTimer(bool stopChosen) {
    if (stopChosen) BTN_StopClick();
    else BTN_RestartClick();
}
