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
#include "production/run_state.h"

using mpflow::Device;
using mpflow::Trace;

namespace {

constexpr size_t kEfuseKeyBytes = 1024;

void TraceText(InitZelDiskThread& t, const QString& text) {
    t.WriteTraceLog(QString::fromLatin1(t.TraceLogPath), text);
}

// The steps of the flow, from Step0 to Final; false after a failure. An early
// end (the pretest-only modes, the no-reset bring-up) returns true.
bool RunMpFlowSteps(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    const __SYSTEM_INI& si = t.Snapshot().systemIni;
    const MpFlowWindowStates& w = t.Run().mpFlow;
    const auto& api = PretestLibraryApi;

    // The manufacturing key of the run, taken now.
    uint8_t efuseKey[kEfuseKeyBytes] = {};
    std::memcpy(efuseKey, FirmwareImages.EfuseKey.data(), std::min(FirmwareImages.EfuseKey.size(), kEfuseKeyBytes));
    struct KeyWipe {
        uint8_t* key;
        ~KeyWipe() { mpflow::WipeSecret(key, kEfuseKeyBytes); }
    } keyWipe{efuseKey};

    // Step0.
    Trace(t, "Step0: Init Memory\r\n");
    c.StepCode = stepcode::kInitMemory;
    if (!t.AllocWorkBuffers()) {
        c.ErrorCode = errorcode::kMallocMem;
        t.ShowStepText(QStringLiteral("Init Memory Fail"), 5, false);
        return false;
    }
    if (t.CheckAbort()) return false;
    uint8_t mode = 0;
    if (!api.ZelPtestCheckRunMode || api.ZelPtestCheckRunMode(c.LibraryHandle, &mode, t.StatusTable()) == 0)
        return mpflow::LibraryFail(t, errorcode::kCheckRunMode, 0x01);
    t.RunMode = mode;

    if (c.HalcyonEdition && !c.MarlowEdition && c.DownloadSecondMpisp) {
        Trace(t, "Step0-1: Download WD MPISP\r\n");
        c.StepCode = stepcode::kDownloadWdMpisp;
        if (!DownloadWdMpispStep(t)) return false;
    }

    if (c.DoPretest) {
        Trace(t, "Step1: Download MPISP\r\n");
        c.StepCode = stepcode::kDownloadMpisp;
        c.Report.Pretest = reportstatus::kPass;
        if (!DownloadMpispStep(t)) {
            c.Report.Pretest = reportstatus::kFail;
            return false;
        }
        Trace(t, "Step2: Do Pretest\r\n");
        c.StepCode = stepcode::kPretest;
        if (!RunPretestStep(t)) {
            c.Report.Pretest = reportstatus::kFail;
            return false;
        }
        if (c.DumpSysBlockMode) {
            t.ShowStepText(QStringLiteral("Dump system block complete"), 100, true);
            return true;
        }
        if (c.EraseWholeCard) {
            t.ShowStepText(QStringLiteral("Erase whole card complete"), 100, true);
            return true;
        }
        if (c.OnlyCheckSameGrade) {
            c.StepCode = stepcode::kCheckSameGrade;
            return true;
        }
    }

    if (c.ProgramIsp) {
        const bool compares = si.CheckMPInfoAndInfoBlockData != 0 && !c.ProgramRdt;
        auto failIsp = [&c] {
            c.Report.DL_ISP = reportstatus::kFail;
            return false;
        };
        Trace(t, "Step3: Download ISP\r\n");
        c.StepCode = stepcode::kDownloadIsp;
        c.Report.DL_ISP = reportstatus::kPass;
        if (!DownloadIspStep(t)) return failIsp();
        Trace(t, "Step4: Write Info Block\r\n");
        c.StepCode = stepcode::kWriteInfoBlock;
        if (!WriteInfoBlockStep(t)) return failIsp();
        Trace(t, "Step5: Write MP Info\r\n");
        c.StepCode = stepcode::kWriteMpInfo;
        if (!WriteMpInfoStep(t)) return failIsp();

        if (w.downloadEfuseKey) {
            c.StepCode = stepcode::kDownloadEfuse;
            Trace(t, "Step5.1: Download eFuse Key\r\n");
            t.ShowStepText(QStringLiteral("Download eFuse Key"), 88, true);
            QV5520RN* device = Device(t);
            if (!device || device->VendorDownloadEfuseKey(efuseKey, kEfuseKeyBytes) != 0) {
                c.ErrorCode = mpflowerror::kDownloadEfuseKey;
                c.SubCode = mpflowerror::kVendorSubCode;
                return failIsp();
            }
            if (w.programEfuseKey) {
                c.StepCode = stepcode::kWriteEfuse;
                Trace(t, "Step5.2: Program eFuse Key\r\n");
                t.ShowStepText(QStringLiteral("Program eFuse Key"), 88, true);
                if (device->VendorProgramEfuseKey() != 0) {
                    c.ErrorCode = mpflowerror::kProgramEfuseKey;
                    c.SubCode = mpflowerror::kVendorSubCode;
                    return failIsp();
                }
            }
        }

        if (compares) {
            Trace(t, "       <3>CompareMPInfoData()\r\n");
            c.StepCode = stepcode::kCompareInfoMpInfo;
            if (!CompareMPInfoData(t)) return false;
        }

        if (si.MpNoResetCPU || t.Run().mpNoResetCpuChecked) {
            t.ShowStepText(QStringLiteral("Prepare to bring up ISP "), 90, true);
            BringUpPortMask.fetch_or(1u << (c.PortIndex & 31));
            c.Report.Result = reportstatus::kPass;
            return true;
        }

        Trace(t, "Step6: Reset CPU\r\n");
        c.StepCode = stepcode::kResetCpu;
        if (!ResetCpuStep(t)) return failIsp();
        Trace(t, "Step7: Check If ISP Mode\r\n");
        c.StepCode = stepcode::kIspMode;
        c.Report.CheckISP = reportstatus::kPass;
        if (!CheckIspModeStep(t)) {
            c.Report.CheckISP = reportstatus::kFail;
            return false;
        }

        if (compares) {
            Trace(t, "       <2>CheckMPInfoAndInfoBlockData()\r\n");
            c.StepCode = stepcode::kCompareInfoMpInfo;
            if (!CheckMPInfoAndInfoBlockData(t)) return false;
        }

        const bool barcodePsid = (si.ENABLEBARCODE || si.AutoBarCode) && w.oemSecurityIndex > 0;
        if ((w.setPsidButtonVisible && w.psidSetChecked) || barcodePsid) {
            Trace(t, "Step7.1: Set PSID/MSID\r\n");
            t.ShowStepText(QStringLiteral("Set PSID/MSID"), 88, true);
            if (mpflow::WritePsidMsid(Device(t), c.Psid, w.msidText) != 0) {
                c.StepCode = stepcode::kSetPsidMsid;
                c.ErrorCode = mpflowerror::kWritePsid;
                c.SubCode = mpflowerror::kVendorSubCode;
                return failIsp();
            }
        }

        if (w.programProductionFlag) {
            c.StepCode = stepcode::kWriteProductionFlag;
            Trace(t, "Step7.2: Program production flag\r\n");
            t.ShowStepText(QStringLiteral("Program production flag"), 88, true);
            QV5520RN* device = Device(t);
            if (!device || device->VendorProgramProductionFlag() != 0) {
                c.ErrorCode = mpflowerror::kProductionFlag;
                c.SubCode = mpflowerror::kVendorSubCode;
                return failIsp();
            }
        }
    }

    if (c.DoQc) {
        Trace(t, "Step8: Do QC\r\n");
        c.StepCode = stepcode::kQc;
        c.Report.QcCheck = reportstatus::kPass;
        if (!RunQcCheckStep(t)) {
            c.Report.QcCheck = reportstatus::kFail;
            return false;
        }
    }
    if (c.CheckPcieLane) {
        Trace(t, "Step8.1: Check PCIe Lane\r\n");
        c.StepCode = stepcode::kCheckPcieLane;
        if (!RunPcieLaneCheckStep(t)) return false;
    }
    if (c.DoCopyCompare) {
        Trace(t, "Step9: Do Copy Compare\r\n");
        c.StepCode = stepcode::kCopyCompare;
        c.Report.CopyCompare = reportstatus::kPass;
        if (!RunCopyCompareStep(t)) {
            c.Report.CopyCompare = reportstatus::kFail;
            return false;
        }
        if (c.CopyCompareSettings.ClearCopyCompare) {
            Trace(t, "Step9-2: Clean Copy Compare\r\n");
            c.Report.ClearCC = reportstatus::kPass;
            if (!RunClearCopyCompareStep(t)) {
                c.Report.ClearCC = reportstatus::kFail;
                return false;
            }
        }
    }
    if (si.ShowSlcNsPercentage && w.slcNsPercentageChecked) {
        t.ShowStepText(QStringLiteral("set SLC Namespace percentage"), 92, true);
        RunSlcNamespaceStep(t, ParsePercentText(w.slcNsPercentageText));
    }
    if (w.formatCheckedVisible && w.usbBridgeMode) {
        Trace(t, "Step10: Format Target device\r\n");
        t.ShowStepText(QStringLiteral("Wait for Format Target Disk"), 93, true);
        RunFormatStep(t);
    }

    Trace(t, "Final: Update Device Information\r\n");
    t.ShowDeviceInfoAfterRun();
    c.Report.Result = reportstatus::kPass;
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
    if (c.QorMode) t.ShowPortResultSync();
    else if (!c.DumpSysBlockMode && !c.EraseWholeCard) t.ReportPortResult();
    // The status table exists only when the work buffers could be had.
    if (t.WorkBuffers[0])
        mpflow::Dump(t, "StatusTable.bin", t.WorkBuffers[0], std::min(t.WorkBuffers.Size(0), kLibraryStatusTableSize),
                     result);
    t.FreeWorkBuffers();
    c.Report.EndTime = LocalSystemTime();
    if (si.Halcyon && !si.Marlow && !si.VendorFirmwareFolderFound && AutoStartFlag) {
        const QString path = ProgramFolderPath + QStringLiteral("InitCardResult.log");
        const QByteArray text = result ? QByteArrayLiteral("Success") : QByteArrayLiteral("Fail");
        WriteBinaryFile(path, text.constData(), text.size());
    }
    return result;
}
