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
// Four logs of 816 KiB make 3264 KiB. The minimum of 3424 KiB below leaves 160 KiB in front of
// them, the size from which RdtResultFileBytes stops substituting a single block.
constexpr uint32_t kCrlcLogBytes = 0xCC000;
constexpr uint32_t kCrlcMinimumKb = 3424;
constexpr uint8_t kRdtPageMode = 0xCD;

// Codes of a failed burn-in read (RdtReadInfo). A run-mode query that fails
// leaves none: the port keeps the run mode's own codes.
namespace readcode {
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
    // Text beyond 159 characters is cut off, and the terminator is kept.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return QString::fromLatin1(text);
}

void SetReadFailure(PortContext& c, uint8_t code, const QString& text) {
    c.ReadInfo.Code = code;
    // Clearing the whole field first, and copying at most one byte less than its size, leaves the
    // text terminated and free of an older message's tail.
    std::memset(c.ReadInfo.FailureText, 0, sizeof c.ReadInfo.FailureText);
    const QByteArray bytes = text.toLatin1();
    std::memcpy(c.ReadInfo.FailureText, bytes.constData(),
                std::min<size_t>(size_t(bytes.size()), sizeof c.ReadInfo.FailureText - 1));
}

void SetVersionFromDriveInfo(PortContext& c, const uint8_t* driveInfo) {
    // Copies exactly the size of the field and adds no terminator.
    std::memcpy(c.ReadInfo.FirmwareVersion, driveInfo + driveinfo::kRevision, sizeof c.ReadInfo.FirmwareVersion);
}

QV5520RN* Controller(const PortContext& c) { return c.MapEntry ? c.MapEntry->Device : nullptr; }

QString ResultFile(const QString& name, const QString& suffix) {
    return RdtFilePath(QStringLiteral("RDT File\\"), name, suffix);
}

void WriteResultFile(const QString& name, const uint8_t* data, uint32_t length) {
    const QString path = ResultFile(name, QStringLiteral("_RDT.bin"));
    // An empty path means that no file name could be made, and the result is then not written.
    if (!path.isEmpty()) WriteBinaryFile(path, data, length);
}

// The MPISP loader in packets of 16 KiB, with the drive forced into ROM code first.
bool DownloadMpispPackets(PortContext& c, const RunImageSlots& runSlots) {
    QV5520RN* d = Controller(c);
    if (!d) return false;
    uint8_t flashId[flashid::kReadBytes] = {};
    // The run mode has to be known first: a drive in MPISP or ISP mode is forced back, while one
    // in another mode is sent the loader without a reset.
    if (d->VendorReadFlashId(flashId, sizeof flashId, 0) != 0) return false;
    if (flashId[flashid::kRunMode] == runmode::kMpisp || flashId[flashid::kRunMode] == runmode::kIsp)
        d->VendorResetDrive(true);
    // The length is capped at the size of the image slot, so a larger recorded length can't read
    // past it. The packet size is passed in sectors: 16384 / 512 = 32.
    const uint32_t length = std::min<uint32_t>(c.MpispImageLength, uint32_t(portbuf::kMpisp));
    return d->VendorDownloadInPackets(runSlots.MpispImage, length, kMpispPacketBytes / 512, 0) == 0;
}

// The MPISP loader in chunks of 32 KiB (offsets in 512-byte units, the last with bit 31).
bool DownloadMpispChunks(PortContext& c, const RunImageSlots& runSlots) {
    QV5520RN* d = Controller(c);
    if (!d) return false;
    // Caps the length at the image slot, as the packet form does.
    const uint32_t length = std::min<uint32_t>(c.MpispImageLength, uint32_t(portbuf::kMpisp));
    // The final chunk is sent at its full 32 KiB even when the image ends inside it. That stays
    // within the slot only while the slot is a whole number of chunks.
    static_assert(sizeof(RunImageSlots::MpispImage) % kChunkBytes == 0);
    uint32_t at = 0, offset = 0;
    // The strict comparison leaves the final chunk for the call below. A 65536-byte image sends
    // offset 0 here and then offset 64 with bit 31 set.
    while (length - at > kChunkBytes) {
        if (d->VendorDownloadChunk(runSlots.MpispImage + at, kChunkBytes, offset, false) != 0) return false;
        at += kChunkBytes;
        offset += kChunkBytes / 512;
    }
    return d->VendorDownloadChunk(runSlots.MpispImage + at, kChunkBytes, offset | 0x80000000u, true) == 0;
}

uint8_t RunModeOf(QV5520RN* d, bool* ok) {
    uint8_t flashId[flashid::kReadBytes] = {};
    *ok = d && d->VendorReadFlashId(flashId, sizeof flashId, 0) == 0;
    // A failed query gives kUnknown in place of a mode, so the callers can compare the return
    // value alone.
    return *ok ? flashId[flashid::kRunMode] : runmode::kUnknown;
}

// A buffer for the whole result: the configured size, never less than one block, and a
// page of room.
struct ResultBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t length = 0;  // bytes the result may fill (without the extra page of room)
    bool Allocate(uint32_t rdtResultSizeKb) {
        // The length is never below one block, so a block can be copied out of the buffer whatever
        // size is configured.
        length = std::max<uint32_t>(rdtResultSizeKb * 1024u, uint32_t(rdtblock::kBlockBytes));
        // Zero-filled, so pages that were never read appear as zeros in the saved file. The
        // allocation doesn't throw; the caller has to test the result.
        bytes.reset(new (std::nothrow) uint8_t[length + 1024]());
        return bytes != nullptr;
    }
};

uint32_t PageBytesOf(const uint8_t* driveInfo) {
    // The sector count is read as a signed byte: 32 gives 16384 bytes, while 0 and values from
    // 0x80 up give 0. The dump functions stop at 0, which would otherwise be a divisor or an
    // endless step.
    const int8_t sectors = int8_t(driveInfo[driveinfo::kSectorsPerPage]);
    return sectors > 0 ? uint32_t(sectors) * 512 : 0;
}

void WriteResultAndLogs(InitZelDiskThread& t, const uint8_t* buffer, uint32_t bufferBytes) {
    PortContext& c = *t.Context;
    const QString name = GetDeviceNameOfPort(int(c.PortIndex));
    // The file size follows the configured result size but is held to what the buffer contains.
    WriteResultFile(name, buffer, std::min(RdtResultFileBytes(c.RdtResultSizeKb), bufferBytes));
    // The logs lie behind the block, so both the configured size and the actual buffer must reach
    // to the end of the fourth one.
    if (t.Snapshot().systemIni.EmberFirmware && c.RdtResultSizeKb >= kCrlcMinimumKb &&
        bufferBytes >= rdtblock::kBlockBytes + 4 * kCrlcLogBytes)
        DumpCrlcLogs(t, buffer);
}

}  // namespace

uint32_t RdtResultFileBytes(uint32_t rdtResultSizeKb) {
    // A size below 160 KiB is replaced by one full block; 200 gives 204800 bytes.
    return rdtResultSizeKb < 160 ? uint32_t(rdtblock::kBlockBytes) : rdtResultSizeKb * 1024u;
}

// Peels a linear address apart by repeated division, from block down to die. With 2 planes, 4
// channels, interleave 16 and 2 dies, address 61 gives block 1 with 29 left, plane 1 with 13 left,
// then channel 1 and 3 for CE and die together, which splits into CE 1 and die 1.
bool SplitRdtAddress(uint32_t a, const uint8_t* di, RdtAddress* out) {
    const uint32_t p = di[driveinfo::kPlanes], c = di[driveinfo::kChannels], i = di[driveinfo::kInterleave],
                   d = di[driveinfo::kDiesPerCe];
    // Each divisor is tested before its first use. On false some fields of the result may already
    // be set, so the caller must not use them.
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
    // The caller must pass a buffer that holds the block and all four logs, since nothing is
    // tested here. Channel 2 starts 1671168 bytes behind the block.
    for (int ch = 0; ch < 4; ++ch) {
        const QString path = ResultFile(name, Format("_CH%d_CRLC_log.bin", ch));
        if (!path.isEmpty())
            WriteBinaryFile(path, result + rdtblock::kBlockBytes + uint32_t(ch) * kCrlcLogBytes, kCrlcLogBytes);
    }
}

// ---------------------------------------------------------------- library form

namespace {

// What the steps of one library-form read share.
struct RdtRead {
    // Members are initialised in the order of their declaration, not of the constructor's list.
    // The context and the work buffers must therefore stay ahead of the pointers taken from them,
    // and the seed length ahead of the card mode size.
    InitZelDiskThread& t;
    PortContext& c;
    const PretestLibraryCells& api = PretestLibraryApi;
    PortWorkBuffers& wb;
    // Points into work buffer 0. The library writes its status here, bytes 0 and 1 go into the
    // failure texts, and the table is saved to a file at the end.
    uint8_t* status;
    uint32_t* h;
    uint8_t* result;
    uint32_t resultBytes;
    uint32_t seedLength;
    // The seed table plus 1024 bytes, rounded up to whole sectors: a seed of 1000 bytes gives
    // (1000 + 1024 + 511) / 512 * 512 = 2048.
    uint32_t cardModeBytes;

    uint8_t driveInfo[kDriveInfoBytes] = {};
    // Kept for the whole read because the conditions of later steps depend on it, while the drive
    // itself changes mode when the loader is sent.
    uint8_t firstMode = 0;  // the mode the drive was found in
    // Set only by the ISP form of the drive information step; for a drive found in another mode it
    // stays false.
    bool rdtTag = false;    // found in ISP mode with the burn-in firmware
    // A copy of the drive information's flag byte; two of its bits are later carried into the
    // drive-setting table.
    uint8_t flags208 = 0;
    uint8_t infoFlag = 0;   // the system-block dump's flag
    std::vector<uint8_t> connectivity;  // the connectivity answer the CH/CE map is made from
    // Starts true and is cleared only by ResultFromInfoBlock, so a result read through the burn-in
    // firmware goes through the library's check.
    bool verify = true;     // the library checks the result (no signed result in the info block)
    bool ok = true;

    explicit RdtRead(InitZelDiskThread& thread)
        : t(thread),
          c(*thread.Context),
          wb(thread.WorkBuffers),
          status(wb[0]),
          h(c.LibraryHandle),
          result(wb[8]),
          resultBytes(uint32_t(wb.Size(8))),
          seedLength(std::min<uint32_t>(c.SeedTableLength, uint32_t(portbuf::kSeedTable))),
          cardModeBytes((seedLength + 1024 + 511) / 512 * 512) {}
    RdtRead(const RdtRead&) = delete;
    RdtRead& operator=(const RdtRead&) = delete;

    template <class Fn>
    bool Bound(Fn fn) const {
        // Tests that the library function was found and that the port has a handle. Steps put it
        // before the call in the same expression, so a missing function counts as a failed step
        // and not as a call through null.
        return fn != nullptr && h != nullptr;
    }
};

// What a failure text is formatted with.
enum class FailureArgs : uint8_t { StatusBytes, InfoFlag };

// One step of the read: when it runs, the read code and text its failure
// leaves, and what it does (false: it failed). A failure also leaves the
// burn-in check's step code with the read code as the error, unless the
// step left an error of its own.
struct RdtStep {
    const char* name;
    bool (*when)(const RdtRead&) = nullptr;  // nullptr: always
    uint8_t code = 0;  // 0: the failure leaves no read code
    const char* failure = nullptr;  // nullptr: no text
    FailureArgs args = FailureArgs::StatusBytes;
    bool (*run)(RdtRead&) = nullptr;
};

// Stops the read and translates the step's table entry into the port's codes. An error that is
// already set is kept, since it tells more than the read code.
void FailStep(RdtRead& r, const RdtStep& s) {
    r.ok = false;
    // Without a read code the step has set the port's codes by itself, as the run mode step does.
    if (s.code == 0) return;
    QString text;
    // A step may have a code but no text, like the burn-in report; the text of an earlier failure
    // is then cleared.
    if (s.failure)
        text = s.args == FailureArgs::InfoFlag ? Format(s.failure, r.infoFlag)
                                                : Format(s.failure, r.status[0], r.status[1]);
    SetReadFailure(r.c, s.code, text);
    if (r.c.ErrorCode == 0) {
        r.c.StepCode = stepcode::kCheckRdt;
        r.c.ErrorCode = s.code;
    }
}

// ---- the steps' own work

bool CheckRunMode(RdtRead& r) {
    uint8_t mode = 0;
    if (!r.Bound(r.api.ZelPtestCheckRunMode) || !r.api.ZelPtestCheckRunMode(r.h, &mode, r.status)) {
        // The run mode's own codes, not the burn-in check's.
        r.c.ErrorCode = errorcode::kCheckRunMode;
        r.c.SubCode = 1;
        r.t.CopyLibraryStatus();
        return false;
    }
    r.t.RunMode = mode;
    // The worker's run mode and this copy start equal; the conditions below use only the copy.
    r.firstMode = mode;
    return true;
}

bool ReadDriveInfo(RdtRead& r) {
    // The count is in sectors: 4 * 512 fills the 2048 bytes of driveInfo.
    return r.Bound(r.api.ZelDataInVendorCmdReadDriveInfo) &&
           r.api.ZelDataInVendorCmdReadDriveInfo(r.h, r.driveInfo, 4, r.status);
}

bool ReadDriveInfoInIspMode(RdtRead& r) {
    if (!ReadDriveInfo(r)) return false;
    // The tag tells whether the drive runs the burn-in firmware. If not, the result is looked for
    // in the info block instead.
    r.rdtTag = HasRdtTag(r.driveInfo, sizeof r.driveInfo);
    r.flags208 = r.driveInfo[driveinfo::kFlags];
    return true;
}

bool ReadDriveInfoInOtherModes(RdtRead& r) {
    if (!ReadDriveInfo(r)) return false;
    r.flags208 = r.driveInfo[driveinfo::kFlags];
    return true;
}

bool DownloadMpisp(RdtRead& r) { return DownloadMpispPackets(r.c, r.t.Slots()); }

bool InMpispMode(RdtRead& r) {
    uint8_t now = 0xFF;
    // The return value isn't used; the step is decided by the mode byte alone.
    if (r.Bound(r.api.ZelPtestCheckRunMode)) r.api.ZelPtestCheckRunMode(r.h, &now, r.status);
    return now == runmode::kMpisp;
}

bool ReadFlashUniqueIds(RdtRead& r) {
    // The library fills 4 sectors; the port keeps the 16 IDs of 16 bytes at its start.
    std::vector<uint8_t> ids(kUniqueIdAreaBytes, 0);
    // The IDs are optional: when the read fails, the port's stored IDs stay as they were and the
    // flow goes on. The function and handle need no test here because FlashUidsRead has made it
    // already.
    if (r.api.ZelDataInVendorCmdReadFlashUniqueId(r.h, ids.data(), 4, r.status))
        std::memcpy(r.c.FlashUniqueIds, ids.data(), sizeof r.c.FlashUniqueIds);
    return true;
}

bool DumpSystemBlock(RdtRead& r) {
    uint8_t block256[kBlock256Bytes] = {};
    PortWorkBuffers& wb = r.wb;
    // Fills work buffers 10 to 13 and the info flag. The flag is judged by the next step, so a
    // failed command and a dump without an info block get different texts.
    return r.Bound(r.api.ZelPtestDumpSysBlock) &&
           r.api.ZelPtestDumpSysBlock(r.h, wb[10], wb[11], wb[12], block256, wb[13], &r.infoFlag, r.status);
}

// Bit 0 of the flag tells that the dump contains an info block.
bool InfoBlockDumped(RdtRead& r) { return (r.infoFlag & 1) != 0; }

bool ResultFromInfoBlock(RdtRead& r) {
    PortContext& c = r.c;
    PortWorkBuffers& wb = r.wb;
    const uint32_t infoSize = uint32_t(wb.Size(11));
    // The length found for the info block is capped at its buffer, because it becomes the size of
    // the saved dump.
    const uint32_t infoLength = std::min(FindIspRevision(wb[11], infoSize, wb[10], 0), infoSize);
    r.t.SaveDump(r.t.Inputs().dumpFolder, QStringLiteral("RDT_DumpInfoBlockBuf.bin"), wb[11], infoLength, int(c.PortIndex),
                  FieldText(c.SerialNumber), true);
    // The result lies in the info block at the page the drive information names; a
    // position outside the dump holds no result.
    const uint64_t from = uint64_t(PageBytesOf(r.driveInfo)) * r.driveInfo[driveinfo::kRomResultPage];
    const uint32_t want = std::min(RdtResultFileBytes(c.RdtResultSizeKb), r.resultBytes);
    std::memset(r.result, 0, r.resultBytes);
    // The result was cleared just before, so a position that doesn't fit leaves zeros and not the
    // data of an earlier read.
    if (from + want <= infoSize) std::memcpy(r.result, wb[11] + from, want);
    std::memcpy(c.RdtBlock, r.result, rdtblock::kBlockBytes);
    FormatRdtFirmwareVersion(c, r.result);
    // A signature makes the library's check unnecessary: every step conditioned on Verified is
    // then skipped and the flow goes straight to the result files.
    r.verify = !HasRDTSignature(r.result);
    return true;
}

bool TakeVersionAndFlags(RdtRead& r) {
    PortContext& c = r.c;
    SetVersionFromDriveInfo(c, r.driveInfo);
    // Only bits 3 and 0 are carried over, and they are only ever set here: a clear flag leaves the
    // table's bit unchanged. This must precede the GPIO and later steps, which hand the table to
    // the library.
    if (r.flags208 & 0x08) c.DriveSettingTable[drive_setting::kFeatureBits] |= 0x08;
    if (r.flags208 & 0x01) c.DriveSettingTable[drive_setting::kFeatureBits] |= 0x01;
    return true;
}

bool CheckGpio(RdtRead& r) {
    std::vector<uint8_t> gpio(kGpioBytes, 0);
    // The function needs a buffer of one sector for its answer; only the success of the call is
    // used.
    return r.Bound(r.api.ZelPtestChkGPIOSetting) &&
           r.api.ZelPtestChkGPIOSetting(r.h, r.c.DriveSettingTable, gpio.data(), 1, r.status);
}

bool CheckConnectivity(RdtRead& r) {
    // Kept in the shared state and not in a local, because the CH/CE map step that follows is made
    // from this answer. The 2 below is the sector count for its 1024 bytes.
    r.connectivity.assign(kConnectivityBytes, 0);
    return r.Bound(r.api.ZelPtestFlashConnectivityTest) &&
           r.api.ZelPtestFlashConnectivityTest(r.h, r.c.DriveSettingTable, r.connectivity.data(), 2, r.status);
}

bool MakeChCeMap(RdtRead& r) {
    // Must follow the connectivity test: with an empty answer vector there would be nothing to
    // build the map from.
    return r.Bound(r.api.ZelPtestSetChCeMap) &&
           r.api.ZelPtestSetChCeMap(r.h, r.c.DriveSettingTable, r.connectivity.data(), r.c.ParamTable, r.status);
}

bool MakeParamTable(RdtRead& r) {
    // Converts the drive settings into the port's parameter table, which the card mode, adjustment
    // and report steps then use.
    return r.Bound(r.api.ZelPtestTranDriveSettingTableToParamTable) &&
           r.api.ZelPtestTranDriveSettingTableToParamTable(r.h, r.c.DriveSettingTable, r.c.ParamTable, r.status);
}

bool SetCardMode(RdtRead& r) {
    PortContext& c = r.c;
    // The buffer holds the parameter table with the seed table directly behind it. It is zeroed,
    // so the bytes that only round it up to whole sectors are defined.
    std::vector<uint8_t> cardMode(std::max<uint32_t>(r.cardModeBytes, 1024), 0);
    std::memcpy(cardMode.data(), c.ParamTable, sizeof c.ParamTable);
    std::memcpy(cardMode.data() + sizeof c.ParamTable, r.t.Slots().SeedTable, r.seedLength);
    return r.Bound(r.api.ZelPtestSetCardMode) &&
           r.api.ZelPtestSetCardMode(r.h, cardMode.data(), r.cardModeBytes / 512, r.status);
}

bool TranAdj(RdtRead& r) {
    std::vector<uint8_t> adjust(kAdjustBytes, 0);
    // The adjustment buffer is local to the step and dropped afterwards; only the call's success
    // counts.
    return r.Bound(r.api.ZelPtestTranAdj) &&
           r.api.ZelPtestTranAdj(r.h, adjust.data(), r.c.ParamTable, r.c.DriveSettingTable, r.status);
}

bool CheckReport(RdtRead& r) {
    PortContext& c = r.c;
    if (!r.Bound(r.api.ZelPtestCheckRDTReport) ||
        // The library only reads the run's seed table.
        !r.api.ZelPtestCheckRDTReport(r.h, r.result, r.wb[1], c.ParamTable, const_cast<uint8_t*>(r.t.Slots().SeedTable),
                                      r.status)) {
        // The report's own sub code: the library's status byte 1.
        c.ReadInfo.SubCode = r.status[1];
        c.SubCode = r.status[1];
        return false;
    }
    // The block is published in the context only after the library has accepted the report.
    std::memcpy(c.RdtBlock, r.result, rdtblock::kBlockBytes);
    return true;
}

bool WriteResult(RdtRead& r) {
    // As the last step it runs only when no earlier step failed.
    WriteResultAndLogs(r.t, r.result, r.resultBytes);
    return true;
}

// ---- when the steps run

bool FoundInIspMode(const RdtRead& r) { return r.firstMode == runmode::kIsp; }
bool FoundInOtherMode(const RdtRead& r) { return r.firstMode != runmode::kIsp; }
bool FlashUidsRead(const RdtRead& r) {
    return r.t.Snapshot().systemIni.EnableReadFlashUidInRDT && r.Bound(r.api.ZelDataInVendorCmdReadFlashUniqueId);
}
// Only a drive found running the burn-in firmware skips the info block. One in another mode, or in
// ISP mode without the tag, keeps its result there.
bool ResultInInfoBlock(const RdtRead& r) { return r.firstMode != runmode::kIsp || !r.rdtTag; }
// Evaluated when the step is reached and not in advance, so it sees the value that
// ResultFromInfoBlock has just set.
bool Verified(const RdtRead& r) { return r.verify; }

// The read, in order.
const RdtStep kRdtSteps[] = {
    {.name = "run mode", .run = CheckRunMode},
    {.name = "drive information in ISP mode", .when = FoundInIspMode, .code = readcode::kDriveInfoIsp,
     .failure = "Read Drive Info Fail(0x%.2X/0x%.2X)", .run = ReadDriveInfoInIspMode},
    {.name = "MPISP", .code = readcode::kDownloadMpisp, .failure = "Download MPISP Fail(0x%.2X/0x%.2X)",
     .run = DownloadMpisp},
    {.name = "MPISP mode", .code = readcode::kNotMpisp, .failure = "Not MPISP Mode", .run = InMpispMode},
    {.name = "flash unique IDs", .when = FlashUidsRead, .run = ReadFlashUniqueIds},
    {.name = "drive information", .when = FoundInOtherMode, .code = readcode::kDriveInfoOther,
     .failure = "Read Drive Info in not ISP mode Fail(0x%.2X/0x%.2X)", .run = ReadDriveInfoInOtherModes},

    // A result kept in the info block (not read through the burn-in firmware).
    {.name = "system-block dump", .when = ResultInInfoBlock, .code = readcode::kDriveInfoOther,
     .failure = "Dump SysBlock Fail(0x%.2X/0x%.2X)", .run = DumpSystemBlock},
    {.name = "info-block flag", .when = ResultInInfoBlock, .code = readcode::kDriveInfoOther,
     .failure = "Dump Info Block Fail(Flag = 0x%X)", .args = FailureArgs::InfoFlag, .run = InfoBlockDumped},
    {.name = "result from the info block", .when = ResultInInfoBlock, .run = ResultFromInfoBlock},

    // The library's check of a result that carries no signature.
    {.name = "version", .when = Verified, .run = TakeVersionAndFlags},
    {.name = "GPIO", .when = Verified, .code = readcode::kGpio, .failure = "Check GPIO Setting Fail(0x%.2X/0x%.2X)",
     .run = CheckGpio},
    {.name = "flash connectivity", .when = Verified, .code = readcode::kConnectivity,
     .failure = "Check Flash Connectivity Fail(0x%.2X/0x%.2X)", .run = CheckConnectivity},
    {.name = "CH/CE map", .when = Verified, .code = readcode::kChCeMap, .failure = "Gen CH/CE Map Fail(0x%.2X/0x%.2X)",
     .run = MakeChCeMap},
    {.name = "parameter table", .when = Verified, .code = readcode::kParamTable,
     .failure = "Gen Database to Parameter Fail(0x%.2X/0x%.2X)", .run = MakeParamTable},
    {.name = "card mode", .when = Verified, .code = readcode::kCardMode,
     .failure = "Set Card Mode Fail(0x%.2X/0x%.2X)", .run = SetCardMode},
    {.name = "transfer adjustment", .when = Verified, .code = readcode::kTranAdj,
     .failure = "Tran Adj Fail(0x%.2X/0x%.2X)", .run = TranAdj},
    {.name = "burn-in report", .when = Verified, .code = readcode::kReport, .run = CheckReport},

    {.name = "result files", .run = WriteResult},
};

// The end of every path: reset the drive (not behind a PCIe bridge) and keep the
// status table. False when the reset failed.
bool EndRead(RdtRead& r) {
    PortContext& c = r.c;
    bool endResult = r.ok;
    // Behind a bridge no reset is sent, and the outcome stays that of the steps.
    if (!IsBridgePresent()) {
        const bool reset = r.Bound(r.api.ZelPtestResetDrive) && r.api.ZelPtestResetDrive(r.h, 0, r.status);
        if (!reset) {
            // The reset failure replaces the read code and text of an earlier step, while the
            // port's error code below keeps the first failure.
            SetReadFailure(c, readcode::kResetCpu,
                           Format("Reset CPU Fail(0x%.2X/0x%.2X)", r.status[0], r.status[1]));
            if (c.ErrorCode == 0) {
                c.StepCode = stepcode::kCheckRdt;
                c.ErrorCode = readcode::kResetCpu;
            }
        }
        // From here the value tells only about the reset, and it also picks the name of the status
        // file. The flow therefore combines it with the steps' own outcome.
        endResult = reset;
    }
    const int32_t mib = r.t.Snapshot().systemIni.StatusBinSize;
    // The size comes from the station setting in MiB or from the library's default, and is held to
    // the buffer's real size.
    const size_t statusBytes = std::min(mib > 0 ? size_t(mib) * 1024 * 1024 : kLibraryStatusTableSize, r.wb.Size(0));
    // A good end overwrites one common file, while a failed one gets a name made from the port's
    // device name.
    const QString statusPath =
        endResult ? GetProgramFolder() + QStringLiteral("RDT File\\DBG\\Status.bin")
                  : RdtFilePath(QStringLiteral("RDT File\\DBG\\"), GetDeviceNameOfPort(int(c.PortIndex)),
                                QStringLiteral("_Fail_Status.bin"));
    if (!statusPath.isEmpty()) WriteBinaryFile(statusPath, r.status, int64_t(statusBytes));
    return endResult;
}

}  // namespace

bool RunRdtCheckFlow(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    t.ResetPortStatus();
    // A read that fails must not leave an older block to be shown as this read's result.
    std::memset(c.RdtBlock, 0, sizeof c.RdtBlock);
    std::memset(c.ReadInfo.FailureText, 0, sizeof c.ReadInfo.FailureText);
    c.ReadInfo.SubCode = 0;
    if (!t.AllocWorkBuffers()) {
        // Frees whatever part of the buffers was obtained before the allocation failed.
        t.FreeWorkBuffers();
        return false;
    }
    bool passed = false;
    {
        // The inner scope ends the read's state, which points into the work buffers, before those
        // are freed.
        RdtRead read(t);
        for (const RdtStep& step : kRdtSteps) {
            // Conditions are tested one by one as the loop gets there, because earlier steps
            // change what they look at. A skipped step isn't a failure.
            if (step.when && !step.when(read)) continue;
            if (!step.run(read)) {
                FailStep(read, step);
                break;
            }
        }
        // Runs after a broken-off read too, so a failed drive is also reset and its status table
        // kept.
        const bool endResult = EndRead(read);
        // A failed step stays a failure even when the reset went through.
        passed = read.ok && endResult;
    }
    t.FreeWorkBuffers();
    // Shown only when a read code exists; a run mode failure has codes of its own and no text
    // here.
    if (!passed && c.ReadInfo.Code) t.ShowStepText(QString::fromLatin1(c.ReadInfo.FailureText), 0, false);
    return passed;
}

// ---------------------------------------------------------------- vendor-command form

bool DumpRdtResultRDT(InitZelDiskThread& t) {
    // Reads the block that the burn-in firmware wrote, starting from the address in the drive
    // information. The pages are collected in a separate buffer, and the port's block changes only
    // when a complete one was found.
    PortContext& c = *t.Context;
    QV5520RN* d = Controller(c);
    ResultBuffer buffer;
    if (!d || !buffer.Allocate(c.RdtResultSizeKb)) return false;
    uint8_t* out = buffer.bytes.get();
    uint8_t di[kDriveInfoBytes] = {};
    if (d->VendorReadDriveInfo(di, sizeof di) == 0) {
        const uint32_t pageBytes = PageBytesOf(di);
        RdtAddress a;
        // Read as a signed byte, so values from 0x80 up are no valid address and end the dump.
        const int8_t address = int8_t(di[driveinfo::kBurnInBlock]);
        if (pageBytes == 0 || address < 0 || !SplitRdtAddress(uint32_t(address), di, &a)) return false;
        FlashPageAddress at;
        at.block = a.block;
        at.a = uint8_t(a.plane);
        at.c = uint8_t(a.ch);
        at.d = uint8_t(a.ce);
        at.e = uint8_t(a.die);
        // Each physical read returns 512 bytes more than the page. They land in this buffer, and
        // only the page itself is copied on.
        std::vector<uint8_t> page(pageBytes + 512, 0);
        at.page = 0;
        if (!d->VendorReadPhysicalPage(page.data(), uint32_t(page.size()), at, kRdtPageMode)) return false;
        if (HasRDTSignature(page.data())) {
            FormatRdtFirmwareVersion(c, page.data());
            // The page may be larger than the result buffer; the minimum bounds the copy.
            const uint32_t first = std::min(pageBytes, buffer.length);
            std::memcpy(out, page.data(), first);
            uint32_t filled = first;
            bool keep = false;
            // The fill level never passes the length, so the unsigned difference can't wrap. The
            // loop ends when less than a page is free.
            while (buffer.length - filled >= pageBytes) {
                // Tested only once a whole block is present, because both the marker and the
                // finished state are read from it. Reading goes on past the block only if the
                // marker announces an extended result and the burn-in is finished.
                if (filled >= rdtblock::kBlockBytes &&
                    !(out[rdtblock::kExtendedResult.offset] == rdtblock::kExtendedResultFollows && IsRDTFinished(out))) {
                    keep = true;  // the block is complete and nothing follows it
                    break;
                }
                ++at.page;
                // A failed page ends the loop with the buffer partly filled, so the block isn't
                // taken over into the context.
                if (!d->VendorReadPhysicalPage(page.data(), uint32_t(page.size()), at, kRdtPageMode)) break;
                std::memcpy(out + filled, page.data(), pageBytes);
                filled += pageBytes;
            }
            // A buffer filled to its last byte counts as complete even without the early stop.
            if (filled == buffer.length) keep = true;
            if (keep && filled >= rdtblock::kBlockBytes) std::memcpy(c.RdtBlock, out, rdtblock::kBlockBytes);
        }
    }
    WriteResultAndLogs(t, out, buffer.length);
    return true;
}

// Reads the result from the page number given in the drive information, in two parts: the block
// first, then the extended result if the block announces one. A failed page or a missing signature
// makes the whole dump fail.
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
    // The page number and the fill level live outside the lambda, so a second call continues where
    // the first stopped. The limit of length + 1024 equals the space that ResultBuffer allocates.
    auto readPages = [&](uint32_t count) {
        for (uint32_t i = 0; i < count && filled + pageBytes <= buffer.length + 1024; ++i, ++at.page) {
            if (!d->VendorReadPhysicalPage(page.data(), uint32_t(page.size()), at, kRdtPageMode)) return false;
            std::memcpy(out + filled, page.data(), pageBytes);
            filled += pageBytes;
        }
        return true;
    };
    // Rounds up so that a block that ends within a page is still read completely.
    if (!readPages((rdtblock::kBlockBytes + pageBytes - 1) / pageBytes)) return false;
    // The marker can be trusted only after the block has been read. The second count rounds down,
    // so it asks only for whole pages in the remaining space.
    if (out[rdtblock::kExtendedResult.offset] == rdtblock::kExtendedResultFollows &&
        !readPages((buffer.length - rdtblock::kBlockBytes) / pageBytes))
        return false;
    std::memcpy(c.RdtBlock, out, rdtblock::kBlockBytes);
    // The block is in the context by now even if the signature is missing; the version and the
    // files are left out in that case.
    if (!HasRDTSignature(out)) return false;
    FormatRdtFirmwareVersion(c, out);
    WriteResultAndLogs(t, out, buffer.length);
    return true;
}

bool RunFirmwareRdtCheckFlow(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    QV5520RN* d = Controller(c);
    // A failure is told by its text and the flow's result only.
    auto failText = [&t](const char* text) {
        t.FlowFailText = QLatin1String(text);
        t.ShowStepText(t.FlowFailText, 0, false);
    };
    // A read that fails, even at its first command, must not leave an older
    // drive's block, outcome or codes to be shown as this read's result.
    t.ResetPortStatus();
    std::memset(c.RdtBlock, 0, sizeof c.RdtBlock);
    std::memset(&c.ReadInfo, 0, sizeof c.ReadInfo);
    uint8_t flashId[flashid::kReadBytes] = {};
    uint8_t di[kDriveInfoBytes] = {};
    // These two reads come before any reset, because the mode and the tag tell how the drive was
    // found and so which way the result is read.
    if (!d || d->VendorReadFlashId(flashId, sizeof flashId, 0) != 0) {
        failText("RDT Read Flash ID fail!");
        return false;
    }
    if (d->VendorReadDriveInfo(di, sizeof di) != 0) {
        failText("RDT Read Parameter table fail!");
        return false;
    }
    const uint8_t mode = flashId[flashid::kRunMode];
    // The tag counts only in ISP mode. A drive in ISP mode without it is read as it stands, with
    // no reset and no loader; the others go through ROM mode and the loader.
    const bool throughRdt = mode == runmode::kIsp && HasRdtTag(di, sizeof di);
    const bool romOnly = mode == runmode::kIsp && !throughRdt;
    bool result = true;
    if (!t.AllocWorkBuffers()) {
        failText("RDT Memory Initial fail");
        result = false;
    }
    // The dumps below take buffers of their own: the block is read and the drive
    // restarted even when the work buffers could not be had.
    SetVersionFromDriveInfo(c, di);
    if (romOnly) {
        // Nothing read is no pass.
        if (!DumpRdtResultInRom(t)) {
            failText("DumpRdtResult in ROM fail!");
            result = false;
        }
    } else {
        // A drive already in ROM mode needs no forced reset. Without work buffers the reset and
        // the loader are skipped, but the dump still follows.
        if (result && mode != runmode::kRom) {
            d->VendorResetDrive(true);
            // Gives the drive half a second to restart before its mode is asked for; the wait
            // takes the worker's stop token.
            plat::clock().Sleep(500, t.StopToken());
            bool read = false;
            // A failed query comes back as kUnknown and so ends in the same branch as a wrong
            // mode.
            if (RunModeOf(d, &read) != runmode::kRom) {
                failText("RDT Reset to ROM mode fail!");
                result = false;
            }
        }
        if (result) {
            const uint32_t length = std::min<uint32_t>(c.MpispImageLength, uint32_t(portbuf::kMpisp));
            // Saves the loader image as it is about to be sent, with the length capped at the
            // slot.
            t.SaveDump(t.Inputs().dumpFolder, QStringLiteral("MpIsp.bin"), t.Slots().MpispImage, length, int(c.PortIndex),
                          FieldText(c.SerialNumber),
                          true);
            if (!DownloadMpispChunks(c, t.Slots())) {
                failText("RDT Download MPISP fail");
                result = false;
            } else {
                bool read = false;
                // A completed download doesn't prove that the loader runs, so the mode is read
                // back.
                if (RunModeOf(d, &read) != runmode::kMpisp) {
                    failText("RDT Set MPISP mode fail");
                    result = false;
                }
            }
        }
        // Checks that the drive answers under the loader. The dumps read the drive information
        // again into buffers of their own.
        if (result && d->VendorReadDriveInfo(di, sizeof di) != 0) {
            failText("RDT Get parameter table fail");
            result = false;
        }
        // Whatever the result so far: the block is dumped and the drive restarted.
        if (throughRdt) {
            // With the burn-in tag there is a single way to read the block. Without it the ROM
            // position is tried first and the burn-in address only if that fails, so one success
            // is enough.
            if (!DumpRdtResultRDT(t)) {
                failText("DumpRdtResultRDT fail!");
                result = false;
            }
        } else if (!DumpRdtResultInRom(t) && !DumpRdtResultRDT(t)) {
            failText("DumpRdtResult in ROM fail!");
            result = false;
        }
        // A reset without the force flag lets the drive start normally again. It belongs to this
        // branch only, since the read-as-it-stands branch never changed the mode.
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
    // Only a return value of 1 counts as success. The 2 is the sector count for the 1024-byte
    // buffer, and a missing function or handle gets the same codes as a failed read.
    if (!api.ZelPtestReadDriveInfo || !c.LibraryHandle ||
        api.ZelPtestReadDriveInfo(c.LibraryHandle, info, 2, t.StatusTable()) != 1) {
        c.ErrorCode = 0x25;
        c.SubCode = 0x1D;
        t.CopyLibraryStatus();
        return false;
    }
    // 15 is binary 1111: all four channels must be present.
    if (info[driveinfo::kChannelMask] != 15) {
        c.ErrorCode = 0x29;
        return false;
    }
    switch (info[driveinfo::kCeMask]) {
    // Accepts CE 0 alone, CE 0 with one of the other three, or all four. Other masks, such as 7
    // with three CEs or 2 without CE 0, are refused.
    case 1: case 3: case 5: case 9: case 15: return true;
    default: c.ErrorCode = 0x2A; return false;
    }
}
