// The burn-in result check of a read-burn-in run, in its two forms: through the
// pretest library (RunRdtCheckFlow) and through vendor commands of the port's
// controller (RunFirmwareRdtCheckFlow). Both leave the block in the port's
// context, the outcome of the read in its RdtReadInfo, and the block and its
// dumps in the "RDT File" folder beside the program.
#include "production/rdt_check_flow.h"

#include <QString>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "config/system_ini.h"
#include "hardware/bridge_driver.h"
#include "hardware/drive_layouts.h"
#include "hardware/file_helpers.h"
#include "hardware/nvme_controllers.h"
#include "hardware/pretest_library.h"
#include "hardware/rdt_result_block.h"
#include "hardware/tester_boards.h"
#include "hardware/text_helpers.h"
#include "platform/clock.h"
#include "production/drive_setting_table.h"
#include "production/port_flows.h"
#include "production/port_worker.h"
#include "production/rdt_result.h"
#include "production/result_codes.h"

namespace {

constexpr uint32_t kDriveInfoBytes = 2048;
constexpr uint32_t kUniqueIdAreaBytes = 2560;
constexpr uint32_t kBlock256Bytes = 256;
constexpr uint32_t kGpioBytes = 512;
constexpr uint32_t kConnectivityBytes = 1024;
constexpr uint32_t kAdjustBytes = 4608;
constexpr uint32_t kMpispPacketBytes = 16384;
constexpr uint32_t kChunkBytes = 32768;
constexpr uint32_t kCrlcLogBytes = 0xCC000;
constexpr uint32_t kCrlcMinimumKb = 3424;
constexpr uint8_t kRdtPageMode = 0xCD;

// Codes of a failed burn-in read (RdtReadInfo).
namespace readcode {
constexpr uint8_t kCheckRunMode = 0x02;
constexpr uint8_t kDownloadMpisp = 0x04;
constexpr uint8_t kNotMpisp = 0x05;
constexpr uint8_t kGpio = 0x06;
constexpr uint8_t kConnectivity = 0x08;
constexpr uint8_t kChCeMap = 0x09;
constexpr uint8_t kParamTable = 0x0A;
constexpr uint8_t kCardMode = 0x0B;
constexpr uint8_t kTranAdj = 0x0C;
constexpr uint8_t kReport = 0x20;
constexpr uint8_t kResetCpu = 0x1D;
constexpr uint8_t kDriveInfoIsp = 0x25;
constexpr uint8_t kDriveInfoOther = 0x26;
}  // namespace readcode

QString Format(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return QString::fromLatin1(text);
}

void SetReadFailure(PortContext& c, uint8_t code, const QString& text) {
    c.ReadInfo.Code = code;
    std::memset(c.ReadInfo.FailureText, 0, sizeof c.ReadInfo.FailureText);
    const QByteArray bytes = text.toLatin1();
    std::memcpy(c.ReadInfo.FailureText, bytes.constData(),
                std::min<size_t>(size_t(bytes.size()), sizeof c.ReadInfo.FailureText - 1));
}

void SetVersionFromDriveInfo(PortContext& c, const uint8_t* driveInfo) {
    std::memcpy(c.ReadInfo.FirmwareVersion, driveInfo + driveinfo::kRevision, sizeof c.ReadInfo.FirmwareVersion);
}

QV5520RN* Controller(const PortContext& c) { return c.MapEntry ? c.MapEntry->Device : nullptr; }

QString ResultFile(const QString& name, const QString& suffix) {
    return RdtFilePath(QStringLiteral("RDT File\\"), name, suffix);
}

void WriteResultFile(const QString& name, const uint8_t* data, uint32_t length) {
    const QString path = ResultFile(name, QStringLiteral("_RDT.bin"));
    if (!path.isEmpty()) WriteBinaryFile(path, data, length);
}

// The MPISP loader in packets of 16 KiB, with the drive forced into ROM code first.
bool DownloadMpispPackets(PortContext& c) {
    QV5520RN* d = Controller(c);
    if (!d) return false;
    uint8_t flashId[flashid::kReadBytes] = {};
    if (d->VendorReadFlashId(flashId, sizeof flashId, 0) != 0) return false;
    if (flashId[flashid::kRunMode] == runmode::kMpisp || flashId[flashid::kRunMode] == runmode::kIsp)
        d->VendorResetDrive(true);
    const uint32_t length = std::min<uint32_t>(c.MpispImageLength, uint32_t(sizeof c.MpispImage));
    return d->VendorDownloadInPackets(c.MpispImage, length, kMpispPacketBytes / 512, 0) == 0;
}

// The MPISP loader in chunks of 32 KiB (offsets in 512-byte units, the last with bit 31).
bool DownloadMpispChunks(PortContext& c) {
    QV5520RN* d = Controller(c);
    if (!d) return false;
    const uint32_t length = std::min<uint32_t>(c.MpispImageLength, uint32_t(sizeof c.MpispImage));
    static_assert(sizeof(PortContext::MpispImage) % kChunkBytes == 0);
    uint32_t at = 0, offset = 0;
    while (length - at > kChunkBytes) {
        if (d->VendorDownloadChunk(c.MpispImage + at, kChunkBytes, offset, false) != 0) return false;
        at += kChunkBytes;
        offset += kChunkBytes / 512;
    }
    return d->VendorDownloadChunk(c.MpispImage + at, kChunkBytes, offset | 0x80000000u, true) == 0;
}

uint8_t RunModeOf(QV5520RN* d, bool* ok) {
    uint8_t flashId[flashid::kReadBytes] = {};
    *ok = d && d->VendorReadFlashId(flashId, sizeof flashId, 0) == 0;
    return *ok ? flashId[flashid::kRunMode] : runmode::kUnknown;
}

// A buffer for the whole result: the configured size, never less than one block, and a
// page of room.
struct ResultBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t length = 0;  // bytes the result may fill (without the extra page of room)
    bool Allocate(uint32_t rdtResultSizeKb) {
        length = std::max<uint32_t>(rdtResultSizeKb * 1024u, uint32_t(rdtblock::kBlockBytes));
        bytes.reset(new (std::nothrow) uint8_t[length + 1024]());
        return bytes != nullptr;
    }
};

uint32_t PageBytesOf(const uint8_t* driveInfo) {
    const int8_t sectors = int8_t(driveInfo[driveinfo::kSectorsPerPage]);
    return sectors > 0 ? uint32_t(sectors) * 512 : 0;
}

void WriteResultAndLogs(InitZelDiskThread& t, const uint8_t* buffer, uint32_t bufferBytes) {
    PortContext& c = *t.Context;
    const QString name = GetDeviceNameOfPort(int(c.PortIndex));
    WriteResultFile(name, buffer, std::min(RdtResultFileBytes(c.RdtResultSizeKb), bufferBytes));
    if (t.Snapshot().systemIni.EmberFirmware && c.RdtResultSizeKb >= kCrlcMinimumKb &&
        bufferBytes >= rdtblock::kBlockBytes + 4 * kCrlcLogBytes)
        DumpCrlcLogs(t, buffer);
}

}  // namespace

uint32_t RdtResultFileBytes(uint32_t rdtResultSizeKb) {
    return rdtResultSizeKb < 160 ? uint32_t(rdtblock::kBlockBytes) : rdtResultSizeKb * 1024u;
}

bool SplitRdtAddress(uint32_t a, const uint8_t* di, RdtAddress* out) {
    const uint32_t p = di[driveinfo::kPlanes], c = di[driveinfo::kChannels], i = di[driveinfo::kInterleave],
                   d = di[driveinfo::kDiesPerCe];
    if (!i || !p) return false;
    out->block = a / (i * p);
    const uint32_t r = a % (i * p);
    out->plane = r / i;
    const uint32_t s = r % i;
    if (!c) return false;
    out->ceDie = s / c;
    out->ch = s % c;
    if (!d) return false;
    out->ce = out->ceDie / d;
    out->die = out->ceDie % d;
    return true;
}

void DumpCrlcLogs(InitZelDiskThread& t, const uint8_t* result) {
    const QString name = GetDeviceNameOfPort(int(t.Context->PortIndex));
    for (int ch = 0; ch < 4; ++ch) {
        const QString path = ResultFile(name, Format("_CH%d_CRLC_log.bin", ch));
        if (!path.isEmpty())
            WriteBinaryFile(path, result + rdtblock::kBlockBytes + uint32_t(ch) * kCrlcLogBytes, kCrlcLogBytes);
    }
}

// ---------------------------------------------------------------- library form

bool RunRdtCheckFlow(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    t.ResetPortStatus();
    // A read that fails must not leave an older block to be shown as this read's result.
    std::memset(c.RdtBlock, 0, sizeof c.RdtBlock);
    std::memset(c.ReadInfo.FailureText, 0, sizeof c.ReadInfo.FailureText);
    c.ReadInfo.SubCode = 0;
    if (!t.AllocWorkBuffers()) {
        t.FreeWorkBuffers();
        return false;
    }
    const PretestLibraryCells& api = PretestLibraryApi;
    PortWorkBuffers& wb = t.WorkBuffers;
    uint8_t* status = wb[0];
    uint32_t* h = c.LibraryHandle;
    uint8_t* result = wb[8];
    const uint32_t resultBytes = uint32_t(wb.Size(8));
    const uint32_t seedLength = std::min<uint32_t>(c.SeedTableLength, uint32_t(sizeof c.SeedTable));
    const uint32_t cardModeBytes = (seedLength + 1024 + 511) / 512 * 512;

    bool ok = true;
    auto fail = [&](uint8_t code, const char* format) {
        ok = false;
        SetReadFailure(c, code, format ? Format(format, status[0], status[1]) : QString());
        if (c.ErrorCode == 0) {
            c.StepCode = stepcode::kCheckRdt;
            c.ErrorCode = code;
        }
    };
    auto bound = [&](auto fn) { return fn != nullptr && h != nullptr; };

    uint8_t driveInfo[kDriveInfoBytes] = {};
    uint8_t mode = 0;
    bool rdtTag = false;
    uint8_t flags208 = 0;
    do {
        if (!bound(api.ZelPtestCheckRunMode) || !api.ZelPtestCheckRunMode(h, &mode, status)) {
            c.ErrorCode = errorcode::kCheckRunMode;
            c.SubCode = 1;
            t.CopyLibraryStatus();
            ok = false;
            SetReadFailure(c, readcode::kCheckRunMode, Format("Check Run Mode Fail(0x%.2X/0x%.2X)", status[0], status[1]));
            break;
        }
        t.RunMode = mode;
        const uint8_t firstMode = mode;
        if (firstMode == runmode::kIsp) {
            if (!bound(api.ZelDataInVendorCmdReadDriveInfo) ||
                !api.ZelDataInVendorCmdReadDriveInfo(h, driveInfo, 4, status)) {
                fail(readcode::kDriveInfoIsp, "Read Drive Info Fail(0x%.2X/0x%.2X)");
                break;
            }
            rdtTag = HasRdtTag(driveInfo, sizeof driveInfo);
            flags208 = driveInfo[driveinfo::kFlags];
        }
        if (!DownloadMpispPackets(c)) {
            fail(readcode::kDownloadMpisp, "Download MPISP Fail(0x%.2X/0x%.2X)");
            break;
        }
        uint8_t now = 0xFF;
        if (bound(api.ZelPtestCheckRunMode)) api.ZelPtestCheckRunMode(h, &now, status);
        if (now != runmode::kMpisp) {
            fail(readcode::kNotMpisp, nullptr);
            SetReadFailure(c, readcode::kNotMpisp, QStringLiteral("Not MPISP Mode"));
            break;
        }
        if (t.Snapshot().systemIni.EnableReadFlashUidInRDT && bound(api.ZelDataInVendorCmdReadFlashUniqueId)) {
            // The library fills 4 sectors; the port keeps the 16 IDs of 16 bytes at its start.
            std::vector<uint8_t> ids(kUniqueIdAreaBytes, 0);
            if (api.ZelDataInVendorCmdReadFlashUniqueId(h, ids.data(), 4, status))
                std::memcpy(c.FlashUniqueIds, ids.data(), sizeof c.FlashUniqueIds);
        }
        if (firstMode != runmode::kIsp) {
            if (!bound(api.ZelDataInVendorCmdReadDriveInfo) ||
                !api.ZelDataInVendorCmdReadDriveInfo(h, driveInfo, 4, status)) {
                fail(readcode::kDriveInfoOther, "Read Drive Info in not ISP mode Fail(0x%.2X/0x%.2X)");
                break;
            }
            flags208 = driveInfo[driveinfo::kFlags];
        }

        bool verify = true;
        if (firstMode != runmode::kIsp || !rdtTag) {
            uint8_t block256[kBlock256Bytes] = {};
            uint8_t flag = 0;
            if (!bound(api.ZelPtestDumpSysBlock) ||
                !api.ZelPtestDumpSysBlock(h, wb[10], wb[11], wb[12], block256, wb[13], &flag, status)) {
                fail(readcode::kDriveInfoOther, "Dump SysBlock Fail(0x%.2X/0x%.2X)");
                break;
            }
            if (!(flag & 1)) {
                ok = false;
                SetReadFailure(c, readcode::kDriveInfoOther, Format("Dump Info Block Fail(Flag = 0x%X)", flag));
                if (c.ErrorCode == 0) {
                    c.StepCode = stepcode::kCheckRdt;
                    c.ErrorCode = readcode::kDriveInfoOther;
                }
                break;
            }
            const uint32_t infoSize = uint32_t(wb.Size(11));
            const uint32_t infoLength = std::min(FindIspRevision(wb[11], infoSize, wb[10], 0), infoSize);
            SaveDebugDump(QStringLiteral("RDT_DumpInfoBlockBuf.bin"), wb[11], infoLength, int(c.PortIndex),
                          FieldText(c.SerialNumber),
                          true);
            // The result lies in the info block at the page the drive information names; a
            // position outside the dump holds no result.
            const uint64_t from = uint64_t(PageBytesOf(driveInfo)) * driveInfo[driveinfo::kRomResultPage];
            const uint32_t want = std::min(RdtResultFileBytes(c.RdtResultSizeKb), resultBytes);
            std::memset(result, 0, resultBytes);
            if (from + want <= infoSize) std::memcpy(result, wb[11] + from, want);
            std::memcpy(c.RdtBlock, result, rdtblock::kBlockBytes);
            FormatRdtFirmwareVersion(c, result);
            verify = !HasRDTSignature(result);
        }

        if (verify) {
            SetVersionFromDriveInfo(c, driveInfo);
            if (flags208 & 0x08) c.DriveSettingTable[drive_setting::kFeatureBits] |= 0x08;
            if (flags208 & 0x01) c.DriveSettingTable[drive_setting::kFeatureBits] |= 0x01;
            std::vector<uint8_t> gpio(kGpioBytes, 0), connectivity(kConnectivityBytes, 0), adjust(kAdjustBytes, 0);
            std::vector<uint8_t> cardMode(std::max<uint32_t>(cardModeBytes, 1024), 0);
            uint8_t* dst = c.DriveSettingTable;
            if (!bound(api.ZelPtestChkGPIOSetting) || !api.ZelPtestChkGPIOSetting(h, dst, gpio.data(), 1, status)) {
                fail(readcode::kGpio, "Check GPIO Setting Fail(0x%.2X/0x%.2X)");
                break;
            }
            if (!bound(api.ZelPtestFlashConnectivityTest) ||
                !api.ZelPtestFlashConnectivityTest(h, dst, connectivity.data(), 2, status)) {
                fail(readcode::kConnectivity, "Check Flash Connectivity Fail(0x%.2X/0x%.2X)");
                break;
            }
            if (!bound(api.ZelPtestSetChCeMap) || !api.ZelPtestSetChCeMap(h, dst, connectivity.data(), c.ParamTable, status)) {
                fail(readcode::kChCeMap, "Gen CH/CE Map Fail(0x%.2X/0x%.2X)");
                break;
            }
            if (!bound(api.ZelPtestTranDriveSettingTableToParamTable) ||
                !api.ZelPtestTranDriveSettingTableToParamTable(h, dst, c.ParamTable, status)) {
                fail(readcode::kParamTable, "Gen Database to Parameter Fail(0x%.2X/0x%.2X)");
                break;
            }
            std::memcpy(cardMode.data(), c.ParamTable, sizeof c.ParamTable);
            std::memcpy(cardMode.data() + sizeof c.ParamTable, c.SeedTable, seedLength);
            if (!bound(api.ZelPtestSetCardMode) || !api.ZelPtestSetCardMode(h, cardMode.data(), cardModeBytes / 512, status)) {
                fail(readcode::kCardMode, "Set Card Mode Fail(0x%.2X/0x%.2X)");
                break;
            }
            if (!bound(api.ZelPtestTranAdj) || !api.ZelPtestTranAdj(h, adjust.data(), c.ParamTable, dst, status)) {
                fail(readcode::kTranAdj, "Tran Adj Fail(0x%.2X/0x%.2X)");
                break;
            }
            if (!bound(api.ZelPtestCheckRDTReport) ||
                !api.ZelPtestCheckRDTReport(h, result, wb[1], c.ParamTable, c.SeedTable, status)) {
                fail(readcode::kReport, nullptr);
                c.ReadInfo.SubCode = status[1];
                c.SubCode = status[1];
                break;
            }
            std::memcpy(c.RdtBlock, result, rdtblock::kBlockBytes);
        }
        WriteResultAndLogs(t, result, resultBytes);
    } while (false);

    // The end of every path: reset the drive (not behind a PCIe bridge) and keep the status table.
    bool endResult = ok;
    if (!IsBridgePresent()) {
        const bool reset = bound(api.ZelPtestResetDrive) && api.ZelPtestResetDrive(h, 0, status);
        if (!reset) {
            SetReadFailure(c, readcode::kResetCpu, Format("Reset CPU Fail(0x%.2X/0x%.2X)", status[0], status[1]));
            if (c.ErrorCode == 0) {
                c.StepCode = stepcode::kCheckRdt;
                c.ErrorCode = readcode::kResetCpu;
            }
        }
        endResult = reset;
    }
    const int32_t mib = t.Snapshot().systemIni.StatusBinSize;
    const size_t statusBytes = std::min(mib > 0 ? size_t(mib) * 1024 * 1024 : kLibraryStatusTableSize, wb.Size(0));
    const QString statusPath =
        endResult ? GetProgramFolder() + QStringLiteral("RDT File\\DBG\\Status.bin")
                  : RdtFilePath(QStringLiteral("RDT File\\DBG\\"), GetDeviceNameOfPort(int(c.PortIndex)),
                                QStringLiteral("_Fail_Status.bin"));
    if (!statusPath.isEmpty()) WriteBinaryFile(statusPath, status, int64_t(statusBytes));
    t.FreeWorkBuffers();
    // A failed step stays a failure even when the reset went through.
    const bool passed = ok && endResult;
    if (!passed && c.ReadInfo.Code) t.ShowStepText(QString::fromLatin1(c.ReadInfo.FailureText), 0, false);
    return passed;
}

// ---------------------------------------------------------------- vendor-command form

bool DumpRdtResultRDT(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    QV5520RN* d = Controller(c);
    ResultBuffer buffer;
    if (!d || !buffer.Allocate(c.RdtResultSizeKb)) return false;
    uint8_t* out = buffer.bytes.get();
    uint8_t di[kDriveInfoBytes] = {};
    if (d->VendorReadDriveInfo(di, sizeof di) == 0) {
        const uint32_t pageBytes = PageBytesOf(di);
        RdtAddress a;
        const int8_t address = int8_t(di[driveinfo::kBurnInBlock]);
        if (pageBytes == 0 || address < 0 || !SplitRdtAddress(uint32_t(address), di, &a)) return false;
        FlashPageAddress at;
        at.block = a.block;
        at.a = uint8_t(a.plane);
        at.c = uint8_t(a.ch);
        at.d = uint8_t(a.ce);
        at.e = uint8_t(a.die);
        std::vector<uint8_t> page(pageBytes + 512, 0);
        at.page = 0;
        if (!d->VendorReadPhysicalPage(page.data(), uint32_t(page.size()), at, kRdtPageMode)) return false;
        if (HasRDTSignature(page.data())) {
            FormatRdtFirmwareVersion(c, page.data());
            const uint32_t first = std::min(pageBytes, buffer.length);
            std::memcpy(out, page.data(), first);
            uint32_t filled = first;
            bool keep = false;
            while (buffer.length - filled >= pageBytes) {
                if (filled >= rdtblock::kBlockBytes &&
                    !(out[rdtblock::kExtendedResult.offset] == rdtblock::kExtendedResultFollows && IsRDTFinished(out))) {
                    keep = true;  // the block is complete and nothing follows it
                    break;
                }
                ++at.page;
                if (!d->VendorReadPhysicalPage(page.data(), uint32_t(page.size()), at, kRdtPageMode)) break;
                std::memcpy(out + filled, page.data(), pageBytes);
                filled += pageBytes;
            }
            if (filled == buffer.length) keep = true;
            if (keep && filled >= rdtblock::kBlockBytes) std::memcpy(c.RdtBlock, out, rdtblock::kBlockBytes);
        }
    }
    WriteResultAndLogs(t, out, buffer.length);
    return true;
}

bool DumpRdtResultInRom(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    QV5520RN* d = Controller(c);
    ResultBuffer buffer;
    if (!d || !buffer.Allocate(c.RdtResultSizeKb)) return false;
    uint8_t* out = buffer.bytes.get();
    uint8_t di[kDriveInfoBytes] = {};
    if (d->VendorReadDriveInfo(di, sizeof di) != 0) return false;
    const uint32_t pageBytes = PageBytesOf(di);
    if (pageBytes == 0) return false;
    std::vector<uint8_t> page(pageBytes + 512, 0);
    FlashPageAddress at;
    at.page = di[driveinfo::kRomResultPage];
    uint32_t filled = 0;
    auto readPages = [&](uint32_t count) {
        for (uint32_t i = 0; i < count && filled + pageBytes <= buffer.length + 1024; ++i, ++at.page) {
            if (!d->VendorReadPhysicalPage(page.data(), uint32_t(page.size()), at, kRdtPageMode)) return false;
            std::memcpy(out + filled, page.data(), pageBytes);
            filled += pageBytes;
        }
        return true;
    };
    if (!readPages((rdtblock::kBlockBytes + pageBytes - 1) / pageBytes)) return false;
    if (out[rdtblock::kExtendedResult.offset] == rdtblock::kExtendedResultFollows &&
        !readPages((buffer.length - rdtblock::kBlockBytes) / pageBytes))
        return false;
    std::memcpy(c.RdtBlock, out, rdtblock::kBlockBytes);
    if (!HasRDTSignature(out)) return false;
    FormatRdtFirmwareVersion(c, out);
    WriteResultAndLogs(t, out, buffer.length);
    return true;
}

bool RunFirmwareRdtCheckFlow(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    QV5520RN* d = Controller(c);
    auto failText = [&t](const char* text) {
        t.FlowFailText = QLatin1String(text);
        t.ShowStepText(t.FlowFailText, 0, false);
        if (t.Context->ErrorCode == 0) {
            t.Context->StepCode = stepcode::kCheckRdt;
            t.Context->ErrorCode = readcode::kReport;
        }
    };
    // A read that fails, even at its first command, must not leave an older
    // drive's block, outcome or codes to be shown as this read's result.
    t.ResetPortStatus();
    std::memset(c.RdtBlock, 0, sizeof c.RdtBlock);
    std::memset(&c.ReadInfo, 0, sizeof c.ReadInfo);
    uint8_t flashId[flashid::kReadBytes] = {};
    uint8_t di[kDriveInfoBytes] = {};
    if (!d || d->VendorReadFlashId(flashId, sizeof flashId, 0) != 0) {
        failText("RDT Read Flash ID fail!");
        return false;
    }
    if (d->VendorReadDriveInfo(di, sizeof di) != 0) {
        failText("RDT Read Parameter table fail!");
        return false;
    }
    const uint8_t mode = flashId[flashid::kRunMode];
    const bool throughRdt = mode == runmode::kIsp && HasRdtTag(di, sizeof di);
    const bool romOnly = mode == runmode::kIsp && !throughRdt;
    bool result = true;
    if (!t.AllocWorkBuffers()) {
        failText("RDT Memory Initial fail");
        result = false;
    }
    if (result) SetVersionFromDriveInfo(c, di);
    if (result && romOnly) {
        // Nothing read is no pass.
        if (!DumpRdtResultInRom(t)) {
            failText("DumpRdtResult in ROM fail!");
            result = false;
        }
    } else if (result) {
        if (mode != runmode::kRom) {
            d->VendorResetDrive(true);
            plat::clock().Sleep(500, t.StopToken());
            bool read = false;
            if (RunModeOf(d, &read) != runmode::kRom) {
                failText("RDT Reset to ROM mode fail!");
                result = false;
            }
        }
        if (result) {
            const uint32_t length = std::min<uint32_t>(c.MpispImageLength, uint32_t(sizeof c.MpispImage));
            SaveDebugDump(QStringLiteral("MpIsp.bin"), c.MpispImage, length, int(c.PortIndex),
                          FieldText(c.SerialNumber),
                          true);
            if (!DownloadMpispChunks(c)) {
                failText("RDT Download MPISP fail");
                result = false;
            } else {
                bool read = false;
                if (RunModeOf(d, &read) != runmode::kMpisp) {
                    failText("RDT Set MPISP mode fail");
                    result = false;
                }
            }
        }
        if (result && d->VendorReadDriveInfo(di, sizeof di) != 0) {
            failText("RDT Get parameter table fail");
            result = false;
        }
        if (throughRdt) {
            if (!DumpRdtResultRDT(t)) {
                failText("DumpRdtResultRDT fail!");
                result = false;
            }
        } else if (!DumpRdtResultInRom(t) && !DumpRdtResultRDT(t)) {
            failText("DumpRdtResult in ROM fail!");
            result = false;
        }
        d->VendorResetDrive(false);
    }
    t.FreeWorkBuffers();
    plat::clock().Sleep(200, t.StopToken());
    return result;
}

// ---------------------------------------------------------------- flash configuration

bool DoCheckDeviceFlashConfiguration(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    uint8_t info[1024] = {};
    const PretestLibraryCells& api = PretestLibraryApi;
    if (!api.ZelPtestReadDriveInfo || !c.LibraryHandle ||
        api.ZelPtestReadDriveInfo(c.LibraryHandle, info, 2, t.StatusTable()) != 1) {
        c.ErrorCode = 0x25;
        c.SubCode = 0x1D;
        t.CopyLibraryStatus();
        return false;
    }
    if (info[driveinfo::kChannelMask] != 15) {
        c.ErrorCode = 0x29;
        return false;
    }
    switch (info[driveinfo::kCeMask]) {
    case 1: case 3: case 5: case 9: case 15: return true;
    default: c.ErrorCode = 0x2A; return false;
    }
}
