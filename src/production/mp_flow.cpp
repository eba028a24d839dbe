// The production flow of one port with the pretest library: from whatever
// state the drive is found in (ROM code, MPISP loader, ISP firmware) to a
// programmed drive running its ISP firmware, then the optional checks, and
// the end sequence that every path takes.
#include <QString>
#include <algorithm>
#include <cstring>

#include "config/config_list.h"
#include "config/system_ini.h"
#include "hardware/file_helpers.h"
#include "hardware/nvme_controllers.h"
#include "hardware/pretest_library.h"
#include "hardware/program_folder.h"
#include "hardware/text_helpers.h"
#include "production/firmware_images.h"
#include "production/mp_download_steps.h"
#include "production/mp_flow_steps.h"
#include "production/mp_flow_support.h"
#include "production/port_flows.h"
#include "production/port_worker.h"
#include "production/pretest_step.h"
#include "production/result_codes.h"

using mpflow::Device;
using mpflow::Trace;

namespace {

// The key buffer and the length given to the key download command are both this fixed size, so a
// shorter key goes out padded with zeros and a longer one is cut.
constexpr size_t kEfuseKeyBytes = 1024;

// Writes to the port's own trace file without looking at TraceLogEnabled, so callers test the flag
// first.
void TraceText(InitZelDiskThread& t, const QString& text) {
    t.WriteTraceLog(QString::fromLatin1(t.TraceLogPath), text);
}

// What the steps of one run share.
struct MpFlowRun {
    // Members are initialised in the order they are declared. compares reads si and c, so both
    // must stay above it.
    InitZelDiskThread& t;
    PortContext& c;
    const __SYSTEM_INI& si;
    const MpFlowWindowStates& w;
    // The MP information is compared with what the drive holds (not with burn-in firmware).
    const bool compares;
    // The manufacturing key of the run, taken at the start and wiped at the end.
    uint8_t efuseKey[kEfuseKeyBytes] = {};

    // Built once per run. compares is therefore settled before the first step and does not follow
    // later changes to ProgramRdt.
    explicit MpFlowRun(InitZelDiskThread& thread)
        : t(thread),
          c(*thread.Context),
          si(thread.Snapshot().systemIni),
          w(thread.Run().mpFlow),
          compares(si.CheckMPInfoAndInfoBlockData != 0 && !c.ProgramRdt) {
        const std::vector<uint8_t>& runKey = thread.Inputs().images.EfuseKey;
        // The smaller of the two sizes bounds the copy on both sides: a 256-byte key fills the
        // first 256 bytes and leaves the other 768 at zero, and an empty key copies nothing.
        std::memcpy(efuseKey, runKey.data(), std::min(runKey.size(), kEfuseKeyBytes));
    }
    // Being in the destructor, the wipe happens on each way out of RunMpFlowSteps: after a failed
    // step, an early end or the last step.
    ~MpFlowRun() { mpflow::WipeSecret(efuseKey, kEfuseKeyBytes); }
    // A copy would put the key in a second place in memory, so the struct is handed to the steps
    // by reference.
    MpFlowRun(const MpFlowRun&) = delete;
    MpFlowRun& operator=(const MpFlowRun&) = delete;
};

// How a step ends: the flow goes on, fails, or ends early as a pass.
enum class StepEnd { Next, Fail, Done };

using Column = uint32_t PortReportRecord::*;

// One step of the flow and everything that goes with it: when it runs, the
// step code it sets, its trace line, the progress text shown as it starts,
// the report column it marks Pass before it runs and the column it marks Fail
// when it fails.
struct MpStep {
    const char* name;                           // what the step is, for the reader
    // Evaluated when the loop reaches the step, not up front, so it sees what earlier steps have
    // changed in the port context.
    bool (*when)(const MpFlowRun&) = nullptr;  // nullptr: always
    // With 0, a failure is reported under the code already set. The step function can still set
    // its own, as SetPsidMsid does.
    uint8_t code = 0;                           // 0: the step code stays
    const char* trace = nullptr;
    const char* text = nullptr;
    // Used only together with text; a step without text leaves the progress display alone.
    uint32_t percent = 0;
    // Marked before the run and not taken back on an early end; only a failure with a failColumn
    // overwrites it.
    Column passColumn = nullptr;
    Column failColumn = nullptr;
    // Called without a null check, so every table row must supply it.
    StepEnd (*run)(MpFlowRun&) = nullptr;
};

// Adapts a step that takes the worker and returns bool to the table's signature. Such a step can
// only go on or fail; ending the flow early needs a function that returns StepEnd itself.
template <bool (*Step)(InitZelDiskThread&)>
StepEnd Call(MpFlowRun& r) {
    return Step(r.t) ? StepEnd::Next : StepEnd::Fail;
}

StepEnd Done(MpFlowRun&) { return StepEnd::Done; }

// ---- the steps' own work

StepEnd InitMemory(MpFlowRun& r) {
    // The buffers come first because the library calls, starting with the run-mode query below,
    // are handed the status table that lives in them.
    if (!r.t.AllocWorkBuffers()) {
        r.c.ErrorCode = errorcode::kMallocMem;
        r.t.ShowStepText(QStringLiteral("Init Memory Fail"), 5, false);
        return StepEnd::Fail;
    }
    // A stop takes the failure path, so the end sequence still runs and frees the buffers just
    // allocated.
    if (r.t.CheckAbort()) return StepEnd::Fail;
    const auto& api = PretestLibraryApi;
    uint8_t mode = 0;
    // Library calls report failure with 0, the reverse of the vendor commands further down, where
    // 0 is success. A function the library does not provide counts as a failed call.
    if (!api.ZelPtestCheckRunMode || api.ZelPtestCheckRunMode(r.c.LibraryHandle, &mode, r.t.StatusTable()) == 0) {
        mpflow::LibraryFail(r.t, errorcode::kCheckRunMode, 0x01);
        return StepEnd::Fail;
    }
    // Stored only after a successful query, so a failed one leaves the previous RunMode in place.
    r.t.RunMode = mode;
    return StepEnd::Next;
}

StepEnd DownloadEfuseKey(MpFlowRun& r) {
    PortContext& c = r.c;
    QV5520RN* device = Device(r.t);
    // Having no device is treated like a failed command and gives the same codes. All 1024 bytes
    // are sent, including any zero padding.
    if (!device || device->VendorDownloadEfuseKey(r.efuseKey, kEfuseKeyBytes) != 0) {
        c.ErrorCode = mpflowerror::kDownloadEfuseKey;
        c.SubCode = mpflowerror::kVendorSubCode;
        return StepEnd::Fail;
    }
    return StepEnd::Next;
}

// Takes no key: it relies on the download step just before it in the table, which is why its
// condition includes the download's.
StepEnd ProgramEfuseKey(MpFlowRun& r) {
    PortContext& c = r.c;
    QV5520RN* device = Device(r.t);
    if (!device || device->VendorProgramEfuseKey() != 0) {
        c.ErrorCode = mpflowerror::kProgramEfuseKey;
        c.SubCode = mpflowerror::kVendorSubCode;
        return StepEnd::Fail;
    }
    return StepEnd::Next;
}

StepEnd BringUpWithoutReset(MpFlowRun& r) {
    // The mask is shared by the ports, so the bit is added in one atomic operation that keeps the
    // bits of the others. Masking with 31 keeps the shift within the 32-bit value: port 5 sets bit
    // 5, port 33 sets bit 1.
    r.t.Masks().BringUpPortMask.fetch_or(1u << (r.c.PortIndex & 31));
    // Ending here skips the final step, which otherwise sets the overall result, so it has to be
    // set now.
    r.c.Report.Result = reportstatus::kPass;
    return StepEnd::Done;
}

// The step code is set only when the write fails: while it runs, the code of
// the step before stands.
StepEnd SetPsidMsid(MpFlowRun& r) {
    PortContext& c = r.c;
    const MpFlowWindowStates& w = r.w;
    InitZelDiskThread& t = r.t;
    if (mpflow::WritePsidMsid(Device(t), c.Psid, w.msidText) != 0) {
        c.StepCode = stepcode::kSetPsidMsid;
        c.ErrorCode = mpflowerror::kWritePsid;
        c.SubCode = mpflowerror::kVendorSubCode;
        return StepEnd::Fail;
    }
    return StepEnd::Next;
}

StepEnd ProgramProductionFlag(MpFlowRun& r) {
    PortContext& c = r.c;
    QV5520RN* device = Device(r.t);
    if (!device || device->VendorProgramProductionFlag() != 0) {
        c.ErrorCode = mpflowerror::kProductionFlag;
        c.SubCode = mpflowerror::kVendorSubCode;
        return StepEnd::Fail;
    }
    return StepEnd::Next;
}

StepEnd SetSlcNamespace(MpFlowRun& r) {
    // The step always goes on, so the outcome of the namespace setting does not stop the flow.
    RunSlcNamespaceStep(r.t, ParsePercentText(r.w.slcNsPercentageText));
    return StepEnd::Next;
}

StepEnd FormatTargetDisk(MpFlowRun& r) {
    // As with the SLC namespace, the flow goes on whatever the format step does.
    RunFormatStep(r.t);
    return StepEnd::Next;
}

StepEnd UpdateDeviceInformation(MpFlowRun& r) {
    r.t.ShowDeviceInfoAfterRun();
    // Reached only when no earlier step failed or ended the flow, since the loop stops at the
    // first of either.
    r.c.Report.Result = reportstatus::kPass;
    return StepEnd::Next;
}

// ---- when the steps run

bool WdMpispWanted(const MpFlowRun& r) { return r.c.HalcyonEdition && !r.c.MarlowEdition && r.c.DownloadSecondMpisp; }
bool Pretested(const MpFlowRun& r) { return r.c.DoPretest; }
// This and the next two conditions pick the modes that stop after the pretest. They are tried in
// table order and the first match ends the flow: with both the dump and the erase flag set, the
// dump text is shown. Without DoPretest none of them applies.
bool DumpOnly(const MpFlowRun& r) { return r.c.DoPretest && r.c.DumpSysBlockMode; }
bool EraseOnly(const MpFlowRun& r) { return r.c.DoPretest && r.c.EraseWholeCard; }
bool SameGradeOnly(const MpFlowRun& r) { return r.c.DoPretest && r.c.OnlyCheckSameGrade; }
bool Programmed(const MpFlowRun& r) { return r.c.ProgramIsp; }
bool EfuseKeyDownloaded(const MpFlowRun& r) { return r.c.ProgramIsp && r.w.downloadEfuseKey; }
bool EfuseKeyProgrammed(const MpFlowRun& r) {
    return r.c.ProgramIsp && r.w.downloadEfuseKey && r.w.programEfuseKey;
}
// Guards two steps: the MP-information compare before the CPU reset and the combined check once
// the drive is in ISP mode.
bool MpInfoCompared(const MpFlowRun& r) { return r.c.ProgramIsp && r.compares; }
// Either the ini setting or the window's check box is enough. The step stands ahead of the reset
// and ends the flow, so the ISP-mode check, the PSID write, QC and everything later are skipped as
// well.
bool NoResetBringUp(const MpFlowRun& r) {
    return r.c.ProgramIsp && (r.si.MpNoResetCPU || r.t.Run().mpNoResetCpuChecked);
}
bool PsidWritten(const MpFlowRun& r) {
    const MpFlowWindowStates& w = r.w;
    // The barcode route needs an index above 0: with ENABLEBARCODE on and the index at 0, only the
    // window's check box can ask for the write.
    const bool barcodePsid = (r.si.ENABLEBARCODE || r.si.AutoBarCode) && w.oemSecurityIndex > 0;
    return r.c.ProgramIsp && ((w.setPsidButtonVisible && w.psidSetChecked) || barcodePsid);
}
bool ProductionFlagWritten(const MpFlowRun& r) { return r.c.ProgramIsp && r.w.programProductionFlag; }
// From here on the conditions do not ask for ProgramIsp, so these steps can also run on a drive
// that this run did not program.
bool QcWanted(const MpFlowRun& r) { return r.c.DoQc; }
bool PcieLaneChecked(const MpFlowRun& r) { return r.c.CheckPcieLane; }
bool CopyCompared(const MpFlowRun& r) { return r.c.DoCopyCompare; }
// Tied to DoCopyCompare, so the clean-up runs only after a compare that passed.
bool CopyCompareCleared(const MpFlowRun& r) {
    return r.c.DoCopyCompare && r.c.CopyCompareSettings.ClearCopyCompare;
}
bool SlcNamespaceSet(const MpFlowRun& r) { return r.si.ShowSlcNsPercentage && r.w.slcNsPercentageChecked; }
bool TargetFormatted(const MpFlowRun& r) { return r.w.formatCheckedVisible && r.w.usbBridgeMode; }

constexpr Column kPretest = &PortReportRecord::Pretest;
// Shared by the steps from the ISP download to the production flag. The download marks it Pass,
// and a failed reset, for example, later turns it to Fail although the download itself worked.
constexpr Column kDlIsp = &PortReportRecord::DL_ISP;
constexpr Column kCheckIsp = &PortReportRecord::CheckISP;

// The flow, from Step0 to Final.
const MpStep kMpSteps[] = {
    {.name = "init memory", .code = stepcode::kInitMemory, .trace = "Step0: Init Memory\r\n", .run = InitMemory},
    {.name = "WD MPISP", .when = WdMpispWanted, .code = stepcode::kDownloadWdMpisp,
     .trace = "Step0-1: Download WD MPISP\r\n", .run = Call<DownloadWdMpispStep>},

    // The pretest, and the modes that end with it.
    {.name = "MPISP", .when = Pretested, .code = stepcode::kDownloadMpisp, .trace = "Step1: Download MPISP\r\n",
     .passColumn = kPretest, .failColumn = kPretest, .run = Call<DownloadMpispStep>},
    {.name = "pretest", .when = Pretested, .code = stepcode::kPretest, .trace = "Step2: Do Pretest\r\n",
     .failColumn = kPretest, .run = Call<RunPretestStep>},
    {.name = "system-block dump only", .when = DumpOnly, .text = "Dump system block complete", .percent = 100,
     .run = Done},
    {.name = "whole-card erase only", .when = EraseOnly, .text = "Erase whole card complete", .percent = 100,
     .run = Done},
    {.name = "same-grade check only", .when = SameGradeOnly, .code = stepcode::kCheckSameGrade, .run = Done},

    // The ISP firmware and what is programmed with it.
    {.name = "ISP", .when = Programmed, .code = stepcode::kDownloadIsp, .trace = "Step3: Download ISP\r\n",
     .passColumn = kDlIsp, .failColumn = kDlIsp, .run = Call<DownloadIspStep>},
    {.name = "info block", .when = Programmed, .code = stepcode::kWriteInfoBlock,
     .trace = "Step4: Write Info Block\r\n", .failColumn = kDlIsp, .run = Call<WriteInfoBlockStep>},
    {.name = "MP information", .when = Programmed, .code = stepcode::kWriteMpInfo,
     .trace = "Step5: Write MP Info\r\n", .failColumn = kDlIsp, .run = Call<WriteMpInfoStep>},
    {.name = "eFuse key download", .when = EfuseKeyDownloaded, .code = stepcode::kDownloadEfuse,
     .trace = "Step5.1: Download eFuse Key\r\n", .text = "Download eFuse Key", .percent = 88, .failColumn = kDlIsp,
     .run = DownloadEfuseKey},
    {.name = "eFuse key program", .when = EfuseKeyProgrammed, .code = stepcode::kWriteEfuse,
     .trace = "Step5.2: Program eFuse Key\r\n", .text = "Program eFuse Key", .percent = 88, .failColumn = kDlIsp,
     .run = ProgramEfuseKey},
    {.name = "MP-information compare", .when = MpInfoCompared, .code = stepcode::kCompareInfoMpInfo,
     .trace = "       <3>CompareMPInfoData()\r\n", .run = Call<CompareMPInfoData>},
    {.name = "bring-up without reset", .when = NoResetBringUp, .text = "Prepare to bring up ISP ", .percent = 90,
     .run = BringUpWithoutReset},
    {.name = "reset", .when = Programmed, .code = stepcode::kResetCpu, .trace = "Step6: Reset CPU\r\n",
     .failColumn = kDlIsp, .run = Call<ResetCpuStep>},
    {.name = "ISP mode", .when = Programmed, .code = stepcode::kIspMode, .trace = "Step7: Check If ISP Mode\r\n",
     .passColumn = kCheckIsp, .failColumn = kCheckIsp, .run = Call<CheckIspModeStep>},
    {.name = "info-block compare", .when = MpInfoCompared, .code = stepcode::kCompareInfoMpInfo,
     .trace = "       <2>CheckMPInfoAndInfoBlockData()\r\n", .run = Call<CheckMPInfoAndInfoBlockData>},
    {.name = "PSID/MSID", .when = PsidWritten, .trace = "Step7.1: Set PSID/MSID\r\n", .text = "Set PSID/MSID",
     .percent = 88, .failColumn = kDlIsp, .run = SetPsidMsid},
    {.name = "production flag", .when = ProductionFlagWritten, .code = stepcode::kWriteProductionFlag,
     .trace = "Step7.2: Program production flag\r\n", .text = "Program production flag", .percent = 88,
     .failColumn = kDlIsp, .run = ProgramProductionFlag},

    // The checks of the programmed drive.
    {.name = "QC", .when = QcWanted, .code = stepcode::kQc, .trace = "Step8: Do QC\r\n",
     .passColumn = &PortReportRecord::QcCheck, .failColumn = &PortReportRecord::QcCheck,
     .run = Call<RunQcCheckStep>},
    {.name = "PCIe lane", .when = PcieLaneChecked, .code = stepcode::kCheckPcieLane,
     .trace = "Step8.1: Check PCIe Lane\r\n", .run = Call<RunPcieLaneCheckStep>},
    {.name = "copy compare", .when = CopyCompared, .code = stepcode::kCopyCompare,
     .trace = "Step9: Do Copy Compare\r\n", .passColumn = &PortReportRecord::CopyCompare,
     .failColumn = &PortReportRecord::CopyCompare, .run = Call<RunCopyCompareStep>},
    {.name = "copy-compare clean", .when = CopyCompareCleared, .trace = "Step9-2: Clean Copy Compare\r\n",
     .passColumn = &PortReportRecord::ClearCC, .failColumn = &PortReportRecord::ClearCC,
     .run = Call<RunClearCopyCompareStep>},
    {.name = "SLC namespace", .when = SlcNamespaceSet, .text = "set SLC Namespace percentage", .percent = 92,
     .run = SetSlcNamespace},
    {.name = "format", .when = TargetFormatted, .trace = "Step10: Format Target device\r\n",
     .text = "Wait for Format Target Disk", .percent = 93, .run = FormatTargetDisk},

    {.name = "device information", .trace = "Final: Update Device Information\r\n", .run = UpdateDeviceInformation},
};

StepEnd RunStep(MpFlowRun& r, const MpStep& s) {
    // Set before the step runs, so a failure inside it is reported under the right step.
    if (s.code) r.c.StepCode = s.code;
    if (s.trace) Trace(r.t, s.trace);
    if (s.text) r.t.ShowStepText(QLatin1String(s.text), s.percent, true);
    // Marking Pass ahead of the run means that a value the step writes to the column itself is not
    // overwritten on success.
    if (s.passColumn) r.c.Report.*s.passColumn = reportstatus::kPass;
    const StepEnd end = s.run(r);
    if (end == StepEnd::Fail && s.failColumn) r.c.Report.*s.failColumn = reportstatus::kFail;
    return end;
}

// Runs the steps in order; false after a failure. An early end (the
// pretest-only modes, the no-reset bring-up) returns true.
bool RunMpFlowSteps(InitZelDiskThread& t) {
    // Lives for the whole loop, so all steps share one key buffer and one set of references.
    MpFlowRun run(t);
    for (const MpStep& step : kMpSteps) {
        // A skipped step leaves the step code, trace and report columns as they were.
        if (step.when && !step.when(run)) continue;
        switch (RunStep(run, step)) {
        case StepEnd::Next: break;
        case StepEnd::Fail: return false;
        // For example, with DoPretest and EraseWholeCard set, the flow passes the MPISP download
        // and the pretest, ends here as a success and never reaches the ISP download.
        case StepEnd::Done: return true;
        }
    }
    return true;
}

}  // namespace

bool RunLibraryMpFlow(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    const __SYSTEM_INI& si = t.Snapshot().systemIni;
    const auto& api = PretestLibraryApi;

    if (c.TraceLogEnabled) {
        t.OpenTraceLog();
        TraceText(t, QStringLiteral("\r\n*** Device SN:%1 ***\r\n").arg(FieldText(c.SerialNumber)));
        TraceText(t, QStringLiteral("\r\n*** Device PPID:%1 ***\r\n").arg(FieldText(c.Ppid)));
        // The trace keeps only the PSID's last four characters (WriteTraceLog masks it).
        TraceText(t, QStringLiteral("\r\n*** Device PSID:%1 ***\r\n").arg(FieldText(c.Psid)));
    }
    t.ResetPortStatus();

    // The result is kept rather than returned at once, because the end sequence below must run
    // after a failure too.
    const bool result = RunMpFlowSteps(t);
    if (!result && c.TraceLogEnabled) {
        // the trace ends with what the report line's code column will say
        TraceText(t, QString::asprintf("Fail: step %02X, error %02X, sub %02X, library call %02X returned %02X "
                                       "(report code %02X%02X(%02X%02X))\r\n",
                                       int(c.StepCode), int(c.ErrorCode), int(c.SubCode), int(c.LibraryCallIndex),
                                       int(c.LibraryReturnCode), int(c.StepCode), int(c.ErrorCode), int(c.SubCode),
                                       int(c.LibraryReturnCode)));
    }

    // The end sequence of every path.
    if (api.ZelPtestReadDriveInfo) api.ZelPtestReadDriveInfo(c.LibraryHandle, c.DriveInfo, 2, t.StatusTable());
    // QorMode is tested first, so it shows a result even in the dump and erase modes; outside it,
    // those two modes skip the port report.
    if (c.QorMode) t.ShowPortResultSync();
    else if (!c.DumpSysBlockMode && !c.EraseWholeCard) t.ReportPortResult();
    // The status table exists only when the work buffers could be had.
    if (t.WorkBuffers[0])
        mpflow::Dump(t, "StatusTable.bin", t.WorkBuffers[0], std::min(t.WorkBuffers.Size(0), kLibraryStatusTableSize),
                     result);
    // Comes after the drive-information read and the dump, the last users of the status table
    // here.
    t.FreeWorkBuffers();
    c.Report.EndTime = LocalSystemTime();
    // Written only for automatically started runs of this edition without a vendor firmware
    // folder.
    if (si.Halcyon && !si.Marlow && !si.VendorFirmwareFolderFound && t.Inputs().autoStart) {
        const QString path = ProgramFolderPath + QStringLiteral("InitCardResult.log");
        // An early end counts as Success here, since RunMpFlowSteps returns true for it.
        const QByteArray text = result ? QByteArrayLiteral("Success") : QByteArrayLiteral("Fail");
        WriteBinaryFile(path, text.constData(), text.size());
    }
    return result;
}
