/*
 * Runs the pretest of one port as a fixed chain of sub-steps, most of which call an optional entry
 * of the pretest library with the port's handle, its setting and parameter tables and the thread's
 * work buffers. RunPretestStep builds a PretestRun, whose Run takes the sub-steps in table order
 * until one returns an end; an empty result means go on. The order matters: dumped blocks, status
 * maps, counts and bitmaps made by one sub-step are the input of later ones. After an ordinary
 * failure Rescue may write back what an erase scan destroyed. The free functions at the end hold
 * the grade, write-speed, burn-in-result and bad-block arithmetic, and pass their results on
 * through the port context.
 */
#include "production/pretest_step.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include "config/system_ini.h"
#include "hardware/drive_layouts.h"
#include "hardware/file_helpers.h"
#include "hardware/mp_info_image.h"
#include "hardware/nvme_controllers.h"
#include "hardware/pretest_library.h"
#include "hardware/program_folder.h"
#include "hardware/text_helpers.h"
#include "production/port_context.h"
#include "production/port_worker.h"
#include "production/rdt_check_flow.h"
#include "production/rdt_result.h"
#include "production/rdt_result_text.h"
#include "production/result_codes.h"

namespace {

// ---------------------------------------------------------------- layouts

// Work buffers as the pretest uses them.
namespace wb {
// These are indices into the thread's WorkBuffers. Index 9 has no name because nothing here
// addresses it, yet the first sub-step still requires that buffer to exist.
constexpr int kStatus = 0;
constexpr int kTotal = 1;
constexpr int kErase = 2;
constexpr int kProgram = 3;
constexpr int kBitmap = 4;
constexpr int kOriginal = 5;
constexpr int kFullDiff = 6;
constexpr int kDiff = 7;
constexpr int kRdt = 8;
constexpr int kSysInfo = 10;
constexpr int kInfoBlock = 11;
constexpr int kIspBlock = 12;
constexpr int kBadInfo = 13;
constexpr int kSeedWithCounts = 14;
constexpr int kBadLists = 15;
constexpr uint32_t kStatusSectors = 0x200;  // each 256 KiB status map, in 512-byte sectors
// 0x200 sectors of 512 bytes are 0x40000 bytes. The library is told the sector count and the dumps
// use the byte count, so the two must change together.
constexpr size_t kStatusBytes = 0x40000;
// 1024 bytes are the two sectors that the bitmap and capacity calls receive as a literal 2.
constexpr size_t kBitmapBytes = 1024;
constexpr size_t kFullDiffBytes = 0x20000;
constexpr size_t kDiffBytes = 0x10000;
constexpr size_t kIspBlockBytes = 0x48000;
constexpr size_t kBadInfoBytes = 0x4000;
constexpr size_t kSeedWithCountsBytes = 0x4000;
// The length of one bad-block list: a 4-byte count and room for 2047 entries of 4 bytes. Two lists
// stand one after the other in buffer 15, so that buffer must hold at least 16384 bytes.
constexpr size_t kListBytes = 8192;
}  // namespace wb

// Drive-setting table words (32-bit little endian).
namespace dst {
// Zero in this word turns off the ordinary erase scan. Zero in the next one makes the original
// status come from the dumped info block instead of a scan.
constexpr size_t kEraseScan = 52;
constexpr size_t kOriginalScan = 60;
constexpr size_t kTranAdjOff = 84;
constexpr size_t kPretestFlags = 108;
constexpr size_t kOptions = 192;       // bit 2: change of flash ID
constexpr size_t kFlashIdWords = 512;  // six words, one flash-ID byte each; the first is the maker code
constexpr size_t kChangeIdMark = 572;
}  // namespace dst

constexpr uint8_t kReadFlashIdFail = 0x30;  // "Read FlashID Fail"

// Parameter table bytes the step reads.
namespace param {
constexpr size_t kPlanes = 19;
constexpr size_t kBlockCount = 50;  // 16 bits
constexpr size_t kSectorsPerPage = 67;
}  // namespace param

// Seed table with the bad-block counts (work buffer 14).
namespace seedcounts {
// Each count area is 0x800 bytes, the size of one count block, so the three run on without a gap
// from 0x2000 to 0x3800. The seed table in front of them must stop at 0x2000.
constexpr size_t kOriginal = 0x2000;
constexpr size_t kErase = 0x2800;
constexpr size_t kTotal = 0x3000;
}  // namespace seedcounts

// System information block of the system-block dump (work buffer 10).
namespace sysinfo {
constexpr size_t kOriginalStatusPage = 112;  // page of the info block holding the original bad-block status
}  // namespace sysinfo

constexpr size_t kChCeFlagsAt = 512;       // library status table: per-CH/CE failure flags, then the spare words
// The same length stands here in bytes and in the next constant in 512-byte sectors: 4 times 512
// is 2048. Only the first 512 bytes are summed in this code, 16 CH/CE groups of 32.
constexpr size_t kCountInfoBytes = 2048;
constexpr uint32_t kCountInfoSectors = 4;
// 18 sectors for the parameter table followed by the seed table. Being a whole number of sectors,
// it lets the card-mode length be rounded up without leaving the block.
constexpr size_t kCardModeBytes = 9216;
constexpr size_t kGradeBlockBytes = 2048;
constexpr size_t kShallowEraseBytes = 1024;
constexpr uint32_t kIspRevisionSearch = 0x100000;
// Values as FlashTypeFromName returns them. A flash type outside this list passes the grade check
// without a library call.
constexpr uint8_t kSameGradeCheckedFlashTypes[] = {5, 7, 10, 11};

// Reading byte by byte works at an unaligned address and does not depend on the host's byte order.
// Each byte is widened before its shift, so a top byte of 0x80 or more does not land in the sign
// bit of an int.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// The inverse of Le32: 0x0000012C is stored as 2C 01 00 00.
void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The bytes of the port's MP-information image, whether it is held as a plain
// byte array or as the image type.
template <class Image>
uint8_t* MpInfoBytes(Image& image) {
    // The branch not taken is discarded at compile time, so a plain array needs no data() member.
    if constexpr (std::is_array_v<Image>) return image;
    else return image.data();
}

// A configured size below 160 KB gives the minimum of 0x28000 bytes, which is 160 KB: 100 gives
// 163840 bytes, 200 gives 204800. Copying, saving and dumping the result use this one length, so
// they cover the same bytes.
size_t RdtLength(const PortContext& c) { return c.RdtResultSizeKb < 160 ? 0x28000 : size_t(c.RdtResultSizeKb) * 1024; }

// FieldText under the short name this file uses.
constexpr QString (&Field)(const char*, size_t) = FieldText;

// ---------------------------------------------------------------- the step

enum class End { Pass, Fail, FailNoRescue };
// A sub-step that does not end the step lets it go on.
constexpr std::nullopt_t kGoOn = std::nullopt;

// The step's own blocks.
struct LocalBlocks {
    // The empty braces start each block zeroed. A count block whose sub-step did not run is
    // therefore dumped as zeros, as happens to the erase counts when no erase scan is made.
    std::array<uint8_t, 512> rom{};
    std::array<uint8_t, 512> gpio{};
    std::array<uint8_t, 1024> flash{};
    std::array<uint8_t, 4608> tranAdj{};
    std::array<uint8_t, kCardModeBytes> cardMode{};
    std::array<uint8_t, 2048> changeId{};
    // Element 0 takes the ID read before the change of flash ID, element 1 the one read after it.
    std::array<uint8_t, flashid::kReadBytes> flashId[3]{};
    std::array<uint8_t, 256> block256{};
    std::array<uint8_t, kShallowEraseBytes> shallowErase{};
    std::array<uint8_t, kCountInfoBytes> eraseCounts{};
    std::array<uint8_t, kCountInfoBytes> originalCounts{};
    std::array<uint8_t, kCountInfoBytes> totalCounts{};
    std::array<uint8_t, kCountInfoBytes> programCounts{};  // no sub-step fills it
};

// The state of one pass through the pretest. It is made for a single Run, followed by Rescue if
// that fails; the flags at the end of the class carry decisions from one sub-step to a later one
// and are not reset between runs.
class PretestRun {
public:
    // The thread's Context is dereferenced here without a test, so the caller must have ruled out
    // null first, as RunPretestStep does.
    explicit PretestRun(InitZelDiskThread& t)
        : t_(t), c_(*t.Context), si_(t.Snapshot().systemIni), api_(PretestLibraryApi) {}

    End Run();
    void Rescue();
    // The pass mark of dumps made through the short Dump overload. It stays true throughout Run
    // and is cleared only once the step has failed, so a dump made before the failing call is
    // still marked as passed.
    bool ok = true;

private:
    // ---- helpers
    uint8_t* Wb(int i) const { return t_.WorkBuffers[i]; }
    // One status table serves the library calls in turn. Codes, CH/CE flags and spare words have
    // to be copied out of it before the next call is given the same table.
    uint8_t* S() const { return t_.StatusTable(); }
    uint32_t* H() const { return c_.LibraryHandle; }
    uint8_t* Dst() { return c_.DriveSettingTable; }
    // Reads the table afresh at each call, so MakerCode gives the new maker once ChangeFlashId has
    // stored the changed ID.
    uint32_t DstWord(size_t at) const { return Le32(c_.DriveSettingTable + at); }
    uint32_t MakerCode() const { return DstWord(dst::kFlashIdWords); }
    // Selects the second form of the bad-block count call; one of the three conditions failing is
    // enough to fall back to the first form.
    bool MarlowEdition() const { return si_.Halcyon && si_.Marlow && !si_.VendorFirmwareFolderFound; }

    void Trace(const char* text) { t_.WriteTraceLog(QString::fromLatin1(t_.TraceLogPath), QString::fromLatin1(text)); }
    void Text(const char* text, uint32_t percent) { t_.ShowStepText(QString::fromLatin1(text), percent, true); }
    void Dump(const char* name, const void* data, size_t length, bool pass) {
        t_.SaveDump(t_.Inputs().dumpFolder, QString::fromLatin1(name), data, length, int(c_.PortIndex), Field(c_.SerialNumber, sizeof c_.SerialNumber),
                      pass);
    }
    void Dump(const char* name, const void* data, size_t length) { Dump(name, data, length, ok); }

    // A library call's result: false sets the codes and copies the library's.
    bool Library(uint8_t result, uint8_t error, uint8_t sub) {
        // A nonzero result is success and leaves the codes alone. Callers write the library call
        // itself as the argument, and it runs before this body, so they must have tested the entry
        // for null beforehand.
        if (result) return true;
        c_.ErrorCode = error;
        c_.SubCode = sub;
        t_.CopyLibraryStatus();
        return false;
    }
    // A required entry that is not bound fails like a refused call, without library codes.
    bool Unbound(uint8_t error, uint8_t sub) {
        c_.ErrorCode = error;
        c_.SubCode = sub;
        return false;
    }
    // Unbound for use in a sub-step's return statement. The end is an ordinary Fail, so Rescue is
    // still tried after it.
    End Missing(uint8_t error, uint8_t sub) {
        Unbound(error, sub);
        return End::Fail;
    }
    // The per-CH/CE flags the library leaves in the status table.
    void CopyChCeFlags() { std::memcpy(c_.FailedChCe, S() + kChCeFlagsAt, sizeof c_.FailedChCe); }

    // ---- the sub-steps, in the order Run takes them; an end stops the step
    using Stage = std::optional<End>;
    using StageFn = Stage (PretestRun::*)();
    Stage WorkBuffers();
    Stage RomVersion();
    Stage Pmic();
    Stage BurnInFlags();
    Stage GpioSetting();
    Stage FlashIdChange();
    Stage SystemBlockDump();
    Stage KeptBurnInResult();
    Stage LastBad();
    Stage SramTest();
    Stage FlashConnectivity();
    Stage ChCeMap();
    Stage ParamTableFromDatabase();
    Stage CardMode();
    Stage FlashConfiguration();
    Stage TranRtc();
    Stage SameGrade();
    Stage ShallowErase();
    Stage TranAdjust();
    Stage BurnInReport();
    Stage WritePerformance();
    Stage EarlyEraseScan();
    Stage OriginalBadBlocks();
    Stage OriginalCount();
    Stage LateEraseScan();
    Stage B17SystemBlock();
    Stage TotalCount();
    Stage TotalBitmap();
    Stage SystemBlockAfterBitmap();
    Stage DiffAddrTable();
    Stage DiskCapacity();

    bool Count(const char* step, uint8_t* statusMap, uint8_t* counts, uint8_t error);
    bool BitMap(const char* trace);
    bool SystemBlock(const char* trace);
    bool CopyOriginalStatusFromInfoBlock();
    // False (ErrorCode set) when the ID was changed and cannot be read back.
    bool ChangeFlashId();
    void SaveRdtResult();
    bool CheckRdtReport();
    bool CheckFlashConfiguration();

    InitZelDiskThread& t_;
    PortContext& c_;
    const __SYSTEM_INI& si_;
    const PretestLibraryCells& api_;
    // Kept on the heap, because the blocks come to more than 27,000 bytes, which would otherwise
    // sit on the thread's stack. They live as long as the run, since one sub-step's block can be
    // the input of the next.
    std::unique_ptr<LocalBlocks> b_ = std::make_unique<LocalBlocks>();
    // Filled by the system-block dump. Bit 0 says that the info block was dumped; the original
    // scan asks for the whole byte to be zero.
    uint8_t sysFlags_ = 0;
    // Set when sub-step 5 could not use the kept result but went on. Sub-step 16 then asks the
    // library even though MpispStatus1 is set.
    bool rdtMissing_ = false;
    // Keeps the late erase scan from erasing a second time after the early one.
    bool earlyErase_ = false;
};

// Counts the bad blocks of one status map into a block of four sectors. The step text serves only
// the trace; the error code is the caller's, while the sub code tells which form of the call
// failed, 0x3A for the second and 0x11 for the first.
bool PretestRun::Count(const char* step, uint8_t* statusMap, uint8_t* counts, uint8_t error) {
    char trace[96];
    if (MarlowEdition()) {
        std::snprintf(trace, sizeof trace, "       <%s>ZelPtestCalBadBlockCnt2()\r\n", step);
        // The trace goes out before the null test, so the log also names a call that could not be
        // made.
        Trace(trace);
        if (!api_.ZelPtestCalBadBlockCnt2) return Unbound(error, 0x3A);
        return Library(api_.ZelPtestCalBadBlockCnt2(Dst(), c_.ParamTable, statusMap, wb::kStatusSectors, counts,
                                                    kCountInfoSectors, S()),
                       error, 0x3A);
    }
    std::snprintf(trace, sizeof trace, "       <%s>ZelPtestCalBadBlockCnt()\r\n", step);
    Trace(trace);
    if (!api_.ZelPtestCalBadBlockCnt) return Unbound(error, 0x11);
    return Library(api_.ZelPtestCalBadBlockCnt(statusMap, wb::kStatusSectors, counts, kCountInfoSectors, S()), error,
                   0x11);
}

// Hands the four status maps to the library, which makes the two-sector bitmap. The map of a scan
// that has not run yet goes in as it stands. Sub-steps 22 and 25 make the same call themselves,
// the first for its own error code, the second to put a dump and a progress text before it.
bool PretestRun::BitMap(const char* trace) {
    Trace(trace);
    if (!api_.ZelPtestGenBadBlockBitMap) return Unbound(0x0E, 0x10);
    return Library(api_.ZelPtestGenBadBlockBitMap(c_.ParamTable, Wb(wb::kOriginal), wb::kStatusSectors, Wb(wb::kErase),
                                                  wb::kStatusSectors, Wb(wb::kProgram), wb::kStatusSectors,
                                                  Wb(wb::kTotal), wb::kStatusSectors, Wb(wb::kBitmap), 2, S()),
                   0x0E, 0x10);
}

// Reached from one of two places, sub-step 26.1 with a large B17 ISP or sub-step 29 without it, so
// a run makes this call at most once.
bool PretestRun::SystemBlock(const char* trace) {
    Trace(trace);
    if (!api_.ZelPtestSetSystemBlockAndBoundaryBlock) return Unbound(0x13, 0x13);
    return Library(api_.ZelPtestSetSystemBlockAndBoundaryBlock(H(), Dst(), c_.ParamTable, Wb(wb::kTotal),
                                                               wb::kStatusSectors, S()),
                   0x13, 0x13);
}

// The original bad-block status kept in the dumped info block. The count in
// the parameter table comes from the drive: the copy never runs past either
// buffer.
bool PretestRun::CopyOriginalStatusFromInfoBlock() {
    const uint32_t n = Le16(c_.ParamTable + param::kBlockCount);
    // The status takes 64 bytes a block, rounded up to whole sectors: 1001 blocks need 64064
    // bytes, which gives 126 sectors or 64512 bytes.
    const uint64_t sectors = (uint64_t(n) * 64 + 511) / 512;
    // The 16-bit count can ask for far more than one map holds: 4096 blocks already fill 0x40000
    // bytes. The copy is therefore cut to the destination's size.
    const uint64_t length = std::min<uint64_t>(sectors * 512, t_.WorkBuffers.Size(wb::kOriginal));
    // The start is the page number times the page size in bytes. Page 3 with 32 sectors a page
    // starts at 3 * 32 * 512 = 49152. The 64-bit arithmetic keeps the range test below free of
    // overflow.
    const uint64_t from = uint64_t(Wb(wb::kSysInfo)[sysinfo::kOriginalStatusPage]) * (uint64_t(c_.ParamTable[param::kSectorsPerPage]) * 512);
    if (from + length > t_.WorkBuffers.Size(wb::kInfoBlock)) {
        // The same pair of codes as a refused original scan, which this copy stands in for.
        c_.ErrorCode = 0x10;
        c_.SubCode = 0x12;
        return false;
    }
    std::memcpy(Wb(wb::kOriginal), Wb(wb::kInfoBlock) + from, size_t(length));
    return true;
}

// Reads the ID, asks the library to change it, then reads it again and stores the new ID in the
// drive-setting table. True also covers the case where nothing was changed.
bool PretestRun::ChangeFlashId() {
    QV5520RN* device = c_.MapEntry ? c_.MapEntry->Device : nullptr;
    if (device) device->VendorReadFlashId(b_->flashId[0].data(), flashid::kReadBytes, 0);
    if (!api_.ZelPtestChangeId) return true;
    // A zero result counts as no change: the table still names the right flash, so the step goes
    // on and no error code is set.
    if (!api_.ZelPtestChangeId(H(), Dst(), c_.ParamTable, b_->changeId.data(), 1, S())) return true;
    // The drive now answers with the changed ID: the drive-setting table must
    // get it. A refused or short answer (no maker code where the ID stands)
    // would leave the table naming the old flash, so the step fails.
    b_->flashId[1].fill(0);
    // A result of 0 from the device is success. Without a device there is nothing to read back,
    // which counts as a failed read.
    const bool read = device && device->VendorReadFlashId(b_->flashId[1].data(), flashid::kReadBytes, 0) == 0;
    // The six ID bytes start at offset 48 of the answer, and the maker code is the first of them.
    const uint8_t maker = b_->flashId[1][48];
    if (!read || maker == 0x00 || maker == 0xFF) {
        c_.ErrorCode = kReadFlashIdFail;
        c_.SubCode = 0;
        return false;
    }
    // Each ID byte gets a 32-bit word of its own: bytes 48 to 53 go to table offsets 512, 516 and
    // so on up to 532. A maker byte of 0x2C becomes the word 0x0000002C, the form that the
    // MakerCode comparisons expect.
    for (size_t i = 0; i < 6; ++i) StoreLe32(Dst() + dst::kFlashIdWords + i * 4, b_->flashId[1][48 + i]);
    StoreLe32(Dst() + dst::kChangeIdMark, 2);
    return true;
}

// Keeps the burn-in result as a binary file and a text report. It has no result to test: with
// either option off, or with a serial number that makes no acceptable file name, it writes nothing
// and the step goes on.
void PretestRun::SaveRdtResult() {
    if (!si_.ShowAutoSaveRDTResult || !c_.AutoSaveRdtResult) return;
    bool safe = false;
    const QString name = SafeFileName(Field(c_.SerialNumber, sizeof c_.SerialNumber) + QStringLiteral("_RDT.bin"), &safe);
    if (!safe) return;
    const QString folder = ProgramFolderPath + QStringLiteral("RDT File");
    CreateFolderPath(folder);
    WriteBinaryFile(folder + QLatin1Char('\\') + name, Wb(wb::kRdt), int64_t(RdtLength(c_)));
    WriteRDTReportText(c_.MapEntry ? c_.MapEntry->Device : nullptr, Wb(wb::kRdt),
                       Field(c_.FlashPartName, sizeof c_.FlashPartName));
}

// Sub-step 16.
bool PretestRun::CheckRdtReport() {
    // The first check that fails sets the code: 0x20 for the library call, 0x2C for the signature,
    // 0x2B for an unfinished run, then the program time, and last 0x21 for the error word.
    Trace("       <16>ZelPtestCheckRDTReport()\r\n");
    Text("Check RDT Result", 52);
    c_.StepCode = stepcode::kCheckRdt;
    const uint8_t result = api_.ZelPtestCheckRDTReport
                               ? api_.ZelPtestCheckRDTReport(H(), Wb(wb::kRdt), Wb(wb::kTotal), c_.ParamTable,
                                                             // read only by the library (the run's slot is shared)
                                                             const_cast<uint8_t*>(t_.Slots().SeedTable), S())
                               : 0;
    // The file is saved before the call's result is judged, so a burn-in result that the library
    // refuses is still kept, provided the buffer starts with the three letters. That is also why
    // the test for an unbound entry waits until the next statement.
    if (std::memcmp(Wb(wb::kRdt), "RDT", 3) == 0) SaveRdtResult();
    if (!api_.ZelPtestCheckRDTReport) return Unbound(0x20, 0x0E);
    if (!Library(result, 0x20, 0x0E)) return false;
    const uint8_t* block = Wb(wb::kRdt);
    Dump("RDT_Result.bin", block, RdtLength(c_));
    if (!HasRDTSignature(block)) {
        c_.ErrorCode = 0x2C;
        return false;
    }
    if (!IsRDTFinished(block)) {
        c_.ErrorCode = 0x2B;
        return false;
    }
    // Cleared first, so that a kind left by an earlier check does not remain when the program-time
    // check is switched off.
    c_.TProgFailKind = 0;
    if (c_.CheckRdtResult && c_.CheckTProg) {
        uint32_t slc = 0, tlc = 0;
        uint8_t kind = 0;
        const bool within = CheckRDTProgramTime(block, c_.SlcTProgSorting, int(c_.SlcTProgLimit),
                                                       c_.TlcTProgSorting, int(c_.TlcTProgLimit), &slc, &tlc, &kind);
        // The figures are stored before the verdict is looked at, so a port that fails on them
        // still has its times to show.
        c_.SlcTProgResult = slc;
        // The TLC value packs two 16-bit results: 0x01F40190 gives 400 from the low half and 500
        // from the high half.
        c_.TlcTProgResult = tlc & 0xFFFF;
        c_.TlcTProgResult2 = tlc >> 16;
        c_.TProgFailKind = kind;
        if (!within) {
            c_.ErrorCode = errorcode::kRdtTProg;
            return false;
        }
    }
    if (!IsRDTErrorCodeZero(block)) {
        c_.ErrorCode = 0x21;
        c_.RdtFailFlags = Le16(block + rdtblock::kErrorWord.offset);
        return false;
    }
    return true;
}

// Sub-step 12: the drive's channel and CE masks (one check for them:
// DoCheckDeviceFlashConfiguration).
bool PretestRun::CheckFlashConfiguration() { return DoCheckDeviceFlashConfiguration(t_); }

// The work buffers must all be there.
PretestRun::Stage PretestRun::WorkBuffers() {
    // Later sub-steps use the buffers without a null test and rely on this loop.
    for (int i = 0; i < PortWorkBuffers::kCount; ++i)
        if (!Wb(i)) {
            c_.ErrorCode = errorcode::kMallocMem;
            return End::Fail;
        }
    // Here and in the later sub-steps an abort ends as an ordinary Fail, so one that comes after
    // an erase scan has begun still leads to Rescue.
    if (t_.CheckAbort()) return End::Fail;
    return kGoOn;
}

// Sub-step 1: the controller's ROM and its code tag.
PretestRun::Stage PretestRun::RomVersion() {
    Text("Check IC ROM", 9);
    Trace("       <1>ZelPtestReadRomVersion()\r\n");
    // Filled by the ROM read and passed by address to the code-tag call, which may replace it
    // before the bits are tested.
    uint8_t romTag = 0;
    if (!api_.ZelPtestReadRomVersion) return Missing(0x23, 0x04);
    if (!Library(api_.ZelPtestReadRomVersion(H(), b_->rom.data(), 1, &romTag, S()), 0x23, 0x04)) return End::Fail;
    if (c_.HasRomCodeTag) {
        Trace("       <1.1>ZelPtestRomCodeTag()\r\n");
        if (!api_.ZelPtestRomCodeTag) return Missing(0x40, 0x2B);
        if (!Library(api_.ZelPtestRomCodeTag(H(), &romTag, c_.ParamTable, S()), 0x40, 0x2B)) return End::Fail;
    }
    // Bit 0 is tested first, so a tag of 0x03 counts as the A1 case. With neither bit set, the
    // flag and the chip-version byte keep what they held.
    if (romTag & 0x01) {
        c_.ControllerIsA1 = 1;
        MpInfoBytes(c_.MpInfo)[mpinfo::kChipVersion.offset] = 0xAB;
    } else if (romTag & 0x02) {
        c_.ControllerIsA1 = 0;
        MpInfoBytes(c_.MpInfo)[mpinfo::kChipVersion.offset] = 0xAC;
    }
    return kGoOn;
}

// Sub-step 2: the power-management chip.
PretestRun::Stage PretestRun::Pmic() {
    if (c_.SetPmic) {
        Text("Set PMIC", 10);
        Trace("       <2>ZelPtestSetPMIC()\r\n");
        if (!api_.ZelPtestSetPMIC) return Missing(0x22, 0x0C);
        if (!Library(api_.ZelPtestSetPMIC(H(), c_.ParamTable, c_.I2cTable, S()), 0x22, 0x0C)) return End::Fail;
    }
    return kGoOn;
}

// The burn-in options read the drive information's pretest flags.
PretestRun::Stage PretestRun::BurnInFlags() {
    // This has to come before sub-step 3, because that call and later ones are given the table
    // whose flags are changed here. Nothing is read when MpispStatus1 is already set on entry.
    if (!t_.MpispStatus1 && (c_.CheckRdtResult || c_.PretestOption == 3)) ReadDriveInfoPretestFlags(t_, Dst());
    return kGoOn;
}

// Sub-step 3.
PretestRun::Stage PretestRun::GpioSetting() {
    Text("Check GPIO Setting", 10);
    Trace("       <3>ZelPtestChkGPIOSetting()\r\n");
    if (!api_.ZelPtestChkGPIOSetting) return Missing(0x06, 0x05);
    if (!Library(api_.ZelPtestChkGPIOSetting(H(), Dst(), b_->gpio.data(), 1, S()), 0x06, 0x05)) return End::Fail;
    return kGoOn;
}

// A change of flash ID asked for by the drive-setting table.
PretestRun::Stage PretestRun::FlashIdChange() {
    // Both the order and the short circuit matter. The ID is changed only when the bit asks for
    // it, and the table must hold the new maker before the parameter table is made and before the
    // shallow-erase and erase-scan sub-steps choose by maker.
    if ((DstWord(dst::kOptions) & 0x04) && !ChangeFlashId()) return End::Fail;
    return kGoOn;
}

// Sub-step 4: the system block, with the drive's current info block.
PretestRun::Stage PretestRun::SystemBlockDump() {
    Text("Dump System Block", 12);
    Trace("       <4>ZelPtestDumpSysBlock()\r\n");
    if (!api_.ZelPtestDumpSysBlock) return Missing(0x26, 0x1F);
    // Fills buffers 10 to 13 and the flags. The info block in buffer 11 is what Rescue later
    // writes back, so this must come before either erase scan.
    if (!Library(api_.ZelPtestDumpSysBlock(H(), Wb(wb::kSysInfo), Wb(wb::kInfoBlock), Wb(wb::kIspBlock),
                                           b_->block256.data(), Wb(wb::kBadInfo), &sysFlags_, S()),
                 0x26, 0x1F))
        return End::Fail;
    t_.InfoBlockDumped = sysFlags_ & 0x01;
    // The length is worked out only for a block that was really dumped, and is cut to the buffer
    // so that neither the dumps nor Rescue read past its end.
    if (t_.InfoBlockDumped)
        t_.InfoBlockLength = std::min<uint32_t>(
            FindIspRevision(Wb(wb::kInfoBlock), t_.WorkBuffers.Size(wb::kInfoBlock), Wb(wb::kSysInfo), kIspRevisionSearch),
            uint32_t(t_.WorkBuffers.Size(wb::kInfoBlock)));
    // The dump-only mode ends the step with a pass here, long before an erase scan could begin.
    if (c_.DumpSysBlockMode) {
        Dump("DumpSysInfoBlock_Sieve.bin", Wb(wb::kInfoBlock), t_.InfoBlockLength);
        return End::Pass;
    }
    Dump("DumpInfoBlockBuf.bin", Wb(wb::kInfoBlock), t_.InfoBlockLength);
    Dump("DumpISPBlockBuf.bin", Wb(wb::kIspBlock), wb::kIspBlockBytes);
    return kGoOn;
}

// Sub-step 5: the burn-in result kept in the info block.
PretestRun::Stage PretestRun::KeptBurnInResult() {
    if (t_.MpispStatus1 || t_.MpispStatus2) {
        Trace("       <5>CheckISPReadRDTResultForRefRDTBad()\r\n");
        const uint8_t error = c_.ErrorCode, sub = c_.SubCode;
        // Each reason for a false result is treated alike: no signature, an unfinished run, a bad
        // program time or a nonzero error word. Only MpispStatus2 decides whether the step may go
        // on without the kept result.
        if (!ReadRdtResultFromInfoBlock(t_, sysFlags_)) {
            if (!t_.MpispStatus2) return End::Fail;
            // The step goes on: the code of the missing result must not fail a port that passes.
            rdtMissing_ = true;
            c_.ErrorCode = error;
            c_.SubCode = sub;
        } else {
            // Marks the result as read, which lets sub-step 16 be skipped.
            t_.MpispStatus1 = 1;
            SaveRdtResult();
        }
    }
    return kGoOn;
}

// Sub-step 6.
PretestRun::Stage PretestRun::LastBad() {
    Text("Ref. Last Bad", 13);
    Trace("       <6>ZelPtestRefRTLastBad()\r\n");
    if (!api_.ZelPtestRefRTLastBad) return Missing(0x20, 0x20);
    // Works on the blocks and flags of sub-step 4 and is the first call here to be given the total
    // status map, which the erase scans and the total count use later.
    if (!Library(api_.ZelPtestRefRTLastBad(H(), sysFlags_, Wb(wb::kBadInfo), Wb(wb::kSysInfo), Wb(wb::kInfoBlock), Dst(),
                                           Wb(wb::kTotal), S()),
                 0x20, 0x20))
        return End::Fail;
    Dump("DumpBadInfoBlockBuf.bin", Wb(wb::kBadInfo), wb::kBadInfoBytes);
    Dump("DumpTotalBlockStatusBuf.bin", Wb(wb::kTotal), wb::kStatusBytes);
    return kGoOn;
}

// Sub-step 7.
PretestRun::Stage PretestRun::SramTest() {
    Text("Check SRAM Test", 15);
    Trace("       <7>ZelPtestSramTest()\r\n");
    if (!api_.ZelPtestSramTest) return Missing(0x07, 0x06);
    if (!Library(api_.ZelPtestSramTest(H(), S()), 0x07, 0x06)) return End::Fail;
    return kGoOn;
}

// Sub-step 8.
PretestRun::Stage PretestRun::FlashConnectivity() {
    Text("Flash Connectivity Test", 20);
    Trace("       <8>ZelPtestFlashConnectivityTest()\r\n");
    if (!api_.ZelPtestFlashConnectivityTest) return Missing(0x08, 0x07);
    // The flash block filled by this call is the input of the CH/CE map in the next sub-step, so
    // the two cannot change places.
    if (!api_.ZelPtestFlashConnectivityTest(H(), Dst(), b_->flash.data(), 2, S())) {
        CopyChCeFlags();
        // The result is already known to be zero, so Library is used only for its failure half,
        // setting the codes and copying the library's status.
        Library(0, errorcode::kFlashConnect, 0x07);
        return End::Fail;
    }
    if (t_.CheckAbort()) return End::Fail;
    return kGoOn;
}

// Sub-step 9.
PretestRun::Stage PretestRun::ChCeMap() {
    Text("Generate CH/CE Map", 25);
    Trace("       <9>ZelPtestSetChCeMap()\r\n");
    if (!api_.ZelPtestSetChCeMap) return Missing(0x09, 0x08);
    if (!api_.ZelPtestSetChCeMap(H(), Dst(), b_->flash.data(), c_.ParamTable, S())) {
        CopyChCeFlags();
        Library(0, errorcode::kGenerateChCe, 0x08);
        return End::Fail;
    }
    return kGoOn;
}

// Sub-step 10.
PretestRun::Stage PretestRun::ParamTableFromDatabase() {
    Text("Tran Database to ParamTable", 30);
    Trace("       <10>ZelPtestTranDriveSettingTableToParamTable()\r\n");
    if (!api_.ZelPtestTranDriveSettingTableToParamTable) return Missing(0x0A, 0x09);
    // Turns the drive-setting table into the parameter table. Changes to the setting table, such
    // as the pretest flags and the flash ID, must be finished by now to be carried over.
    if (!Library(api_.ZelPtestTranDriveSettingTableToParamTable(H(), Dst(), c_.ParamTable, S()), 0x0A, 0x09))
        return End::Fail;
    Dump("upParamTableBufBysetCardMode.bin", c_.ParamTable, sizeof c_.ParamTable);
    return kGoOn;
}

// Sub-step 11: the parameter table and the seed table together.
PretestRun::Stage PretestRun::CardMode() {
    Text("Set Card Mode", 40);
    // The seed table gets what the parameter table leaves of the 9216 bytes; a longer one is cut.
    const size_t seedLength = std::min<size_t>(c_.SeedTableLength, kCardModeBytes - sizeof c_.ParamTable);
    std::memcpy(b_->cardMode.data(), c_.ParamTable, sizeof c_.ParamTable);
    std::memcpy(b_->cardMode.data() + sizeof c_.ParamTable, t_.Slots().SeedTable, seedLength);
    // Rounded up to whole sectors: 5000 bytes give 10 sectors, or 5120 bytes. The bytes added at
    // the end are zero, because the block started zeroed.
    const uint32_t cardModeSectors = uint32_t((seedLength + sizeof c_.ParamTable + 511) / 512);
    Dump("upSetCardModeBuf.bin", b_->cardMode.data(), size_t(cardModeSectors) * 512);
    Trace("       <11>ZelPtestSetCardMode()\r\n");
    if (!api_.ZelPtestSetCardMode) return Missing(0x0B, 0x0A);
    if (!Library(api_.ZelPtestSetCardMode(H(), b_->cardMode.data(), cardModeSectors, S()), 0x0B, 0x0A))
        return End::Fail;
    return kGoOn;
}

// Sub-step 12 (not when the configuration is not checked).
PretestRun::Stage PretestRun::FlashConfiguration() {
    if (!c_.NoFlashConfigCheck) {
        Trace("       <12>DoCheckDeviceFlashConfiguration()\r\n");
        // The only sub-step that ends with FailNoRescue. Neither erase scan of this run has been
        // reached at this point.
        if (!CheckFlashConfiguration()) return End::FailNoRescue;
    }
    if (t_.CheckAbort()) return End::Fail;
    return kGoOn;
}

// Sub-step 13.
PretestRun::Stage PretestRun::TranRtc() {
    Text("Tran RTC", 40);
    Trace("       <13>ZelPtestTranRTC()\r\n");
    if (!api_.ZelPtestTranRTC) return Missing(0x1F, 0x0B);
    if (!Library(api_.ZelPtestTranRTC(H(), c_.ParamTable, S()), 0x1F, 0x0B)) return End::Fail;
    return kGoOn;
}

// The grade check, which ends the step in the same-grade-only mode.
PretestRun::Stage PretestRun::SameGrade() {
    if (c_.OnlyCheckSameGrade || c_.CheckGradeMix) {
        Text("Check Same Grade", 42);
        if (!CheckSameGrade(t_)) return End::Fail;
        // In this mode a good grade is the whole answer, and the step passes before the adjustment
        // and the erase scans.
        if (c_.OnlyCheckSameGrade) return End::Pass;
    }
    return kGoOn;
}

// Sub-step 14: the shallow-erase fix of one flash type.
PretestRun::Stage PretestRun::ShallowErase() {
    const int flashType = FlashTypeFromName(Field(t_.Snapshot().procedure.FlashPartNum,
                                                  sizeof t_.Snapshot().procedure.FlashPartNum));
    // All three must hold: the option, a maker word of 0x2C and flash type 5. The type comes from
    // the part name in the procedure, not from the drive.
    if (c_.ShallowEraseCheck && MakerCode() == 0x2C && flashType == 5) {
        b_->shallowErase.fill(0);
        Text("Shallow Erase", 45);
        Trace("       <14>ZELPtestShallowEraseFix()\r\n");
        if (!api_.ZELPtestShallowEraseFix) return Missing(0x34, 0x23);
        if (!Library(api_.ZELPtestShallowEraseFix(H(), b_->shallowErase.data(), c_.ParamTable, S()), 0x34, 0x23))
            return End::Fail;
        // The map stands at the very end of the 1024-byte block, so its start is found by counting
        // back its own size.
        std::memcpy(c_.ShallowEraseMap, b_->shallowErase.data() + kShallowEraseBytes - sizeof c_.ShallowEraseMap,
                    sizeof c_.ShallowEraseMap);
        Dump("ShallowEraseFix.bin", b_->shallowErase.data(), kShallowEraseBytes);
    }
    return kGoOn;
}

// Sub-step 15 (unless the drive-setting table turns it off).
PretestRun::Stage PretestRun::TranAdjust() {
    if (DstWord(dst::kTranAdjOff) == 0) {
        Text("TranAdj", 50);
        Trace("       <15>ZelPtestTranAdj()\r\n");
        if (!api_.ZelPtestTranAdj) return Missing(errorcode::kTranAdj, 0x0D);
        if (!api_.ZelPtestTranAdj(H(), b_->tranAdj.data(), c_.ParamTable, Dst(), S())) {
            CopyChCeFlags();
            Library(0, errorcode::kTranAdj, 0x0D);
            return End::Fail;
        }
        if (t_.CheckAbort()) return End::Fail;
    }
    return kGoOn;
}

// Sub-step 16, unless the burn-in result was found kept in the info block.
PretestRun::Stage PretestRun::BurnInReport() {
    // A kept result counts only if sub-step 5 could use it. With both status flags set and a
    // failed read, rdtMissing_ makes this false and the library is asked after all.
    const bool keptResult = t_.MpispStatus1 && !rdtMissing_;
    if (!keptResult && (c_.CheckRdtResult || c_.KeepRdtResult || c_.PretestOption == 3)) {
        if (!CheckRdtReport()) return End::Fail;
        if (t_.CheckAbort()) return End::Fail;
    }
    return kGoOn;
}

// Sub-step 17.
PretestRun::Stage PretestRun::WritePerformance() {
    if (t_.Run().testWritePerformanceChecked && c_.TestWritePerformance) {
        Trace("       <17>ZelPtestChkProgTime()\r\n");
        Text("Test Write Performance", 55);
        if (!api_.ZelPtestChkProgTime) return Missing(0x32, 0x22);
        // The call fills two sectors with times. CheckWriteSpeed reads the first 128 words of
        // them, one for each of 4 channels, 4 CEs and 8 units.
        if (!Library(api_.ZelPtestChkProgTime(H(), c_.WriteTimeTable, 2, c_.ParamTable, S()), 0x32, 0x22))
            return End::Fail;
        if (!CheckWriteSpeed(t_)) return End::Fail;
    }
    return kGoOn;
}

// Sub-steps 18-20: the erase scan before the original scan. It erases
// the drive's info block and MP information.
PretestRun::Stage PretestRun::EarlyEraseScan() {
    const uint32_t maker = MakerCode();
    const bool scanMaker = maker == 0x2C || maker == 0x89 || maker == 0xEC || maker == 0x98;
    // The scan comes this early for four maker codes only; other makers get theirs after the
    // original scan. Erasing the whole card depends neither on the maker nor on the table's word.
    if ((DstWord(dst::kEraseScan) != 0 && scanMaker) || c_.EraseWholeCard) {
        Trace("       <18>ZelPtestScanEraseBadBlock()\r\n");
        Text("Scan Erase Bad Block", 55);
        earlyErase_ = true;
        // Set before the call and not after it, because a scan that fails half way may already
        // have destroyed the info block, and Rescue acts only when this mark is set.
        t_.EraseStarted = 1;
        if (!api_.ZelPtestScanEraseBadBlock) return Missing(0x0D, 0x0F);
        if (!Library(api_.ZelPtestScanEraseBadBlock(H(), Wb(wb::kErase), wb::kStatusSectors, Wb(wb::kTotal),
                                                    wb::kStatusSectors, Dst(), S()),
                     0x0D, 0x0F))
            return End::Fail;
        // Erasing the whole card ends with a pass, so the old info block is not written back.
        if (c_.EraseWholeCard) return End::Pass;
        if (!BitMap("       <19>ZelPtestGenBadBlockBitMap()\r\n")) return End::Fail;
        if (!Count("20", Wb(wb::kErase), b_->eraseCounts.data(), 0x0F)) return End::Fail;
    }
    if (t_.CheckAbort()) return End::Fail;
    return kGoOn;
}

// Sub-steps 21-22: the original bad blocks, scanned or taken from the old info block.
PretestRun::Stage PretestRun::OriginalBadBlocks() {
    // A scan needs both a flag byte of zero and the table's permission. In the other cases the
    // original status is copied out of the dumped info block, and that copy fails the step if it
    // would reach past the buffer.
    if (sysFlags_ == 0 && DstWord(dst::kOriginalScan) != 0) {
        Text("Scan Org Bad Block", 55);
        Trace("       <21>ZelPtestScanOrgBadBlock()\r\n");
        if (!api_.ZelPtestScanOrgBadBlock) return Missing(0x10, 0x12);
        if (!Library(api_.ZelPtestScanOrgBadBlock(H(), Wb(wb::kOriginal), wb::kStatusSectors, Dst(), S()), 0x10, 0x12))
            return End::Fail;
        Trace("       <22>ZelPtestGenBadBlockBitMap()\r\n");
        Dump("ScanOrgBadBlockBuf.bin", Wb(wb::kOriginal), wb::kStatusBytes);
        Text("Gen Org Bad Block BitMap", 55);
        if (!api_.ZelPtestGenBadBlockBitMap) return Missing(0x11, 0x10);
        // The same inputs as BitMap, but with error code 0x11, which tells a failure after the
        // original scan from one after an erase scan.
        if (!Library(api_.ZelPtestGenBadBlockBitMap(c_.ParamTable, Wb(wb::kOriginal), wb::kStatusSectors, Wb(wb::kErase),
                                                    wb::kStatusSectors, Wb(wb::kProgram), wb::kStatusSectors,
                                                    Wb(wb::kTotal), wb::kStatusSectors, Wb(wb::kBitmap), 2, S()),
                     0x11, 0x10))
            return End::Fail;
        if (t_.CheckAbort()) return End::Fail;
    } else if (!CopyOriginalStatusFromInfoBlock()) {
        return End::Fail;
    }
    return kGoOn;
}

// Sub-step 23.
PretestRun::Stage PretestRun::OriginalCount() {
    if (!Count("23", Wb(wb::kOriginal), b_->originalCounts.data(), 0x12)) return End::Fail;
    // The report's count: a port that fails later in the step (too many bad
    // blocks above all) never reaches the device-information read that also sets it.
    c_.Report.OriginalBad = CountedBadBlocks(b_->originalCounts.data());
    return kGoOn;
}

// Sub-steps 24-26: the erase scan after the original scan.
PretestRun::Stage PretestRun::LateEraseScan() {
    // Reached by makers outside the early list. Thanks to earlyErase_ a run makes at most one
    // erase scan.
    if (DstWord(dst::kEraseScan) != 0 && !earlyErase_) {
        t_.EraseStarted = 1;
        Trace("       <24>ZelPtestScanEraseBadBlock()\r\n");
        Text("Scan Erase Bad Block", 55);
        if (!api_.ZelPtestScanEraseBadBlock) return Missing(0x0D, 0x0F);
        if (!Library(api_.ZelPtestScanEraseBadBlock(H(), Wb(wb::kErase), wb::kStatusSectors, Wb(wb::kTotal),
                                                    wb::kStatusSectors, Dst(), S()),
                     0x0D, 0x0F))
            return End::Fail;
        Trace("       <25>ZelPtestGenBadBlockBitMap()\r\n");
        Dump("upScanEraseBadBlockBuf.bin", Wb(wb::kErase), wb::kStatusBytes);
        Text("Gen Erase Bad Block BitMap", 55);
        if (!api_.ZelPtestGenBadBlockBitMap) return Missing(0x0E, 0x10);
        if (!Library(api_.ZelPtestGenBadBlockBitMap(c_.ParamTable, Wb(wb::kOriginal), wb::kStatusSectors, Wb(wb::kErase),
                                                    wb::kStatusSectors, Wb(wb::kProgram), wb::kStatusSectors,
                                                    Wb(wb::kTotal), wb::kStatusSectors, Wb(wb::kBitmap), 2, S()),
                     0x0E, 0x10))
            return End::Fail;
        Text("Cal Erase Bad Block cnt", 55);
        if (!Count("26", Wb(wb::kErase), b_->eraseCounts.data(), 0x0F)) return End::Fail;
        if (t_.CheckAbort()) return End::Fail;
    }
    return kGoOn;
}

// Sub-steps 26.1-26.2: a large B17 ISP sets the system block before the total count.
PretestRun::Stage PretestRun::B17SystemBlock() {
    if (si_.B17LargeIsp) {
        Text("Set System Block and First Block", 57);
        if (!SystemBlock("       <26.1>ZelPtestSetSystemBlockAndBoundaryBlock()\r\n")) return End::Fail;
        if (!BitMap("       <26.2>ZelPtestGenBadBlockBitMap()\r\n")) return End::Fail;
    }
    return kGoOn;
}

// Sub-step 27: its result only names the dumps that follow.
PretestRun::Stage PretestRun::TotalCount() {
    // A failed count overwrites these four codes. They are put back afterwards, so that a port
    // whose other sub-steps pass does not end up with an error code from this count.
    const uint8_t savedError = c_.ErrorCode, savedSub = c_.SubCode;
    const uint8_t savedIndex = c_.LibraryCallIndex, savedReturn = c_.LibraryReturnCode;
    const bool totalCounted = Count("27", Wb(wb::kTotal), b_->totalCounts.data(), 0x12);
    c_.ErrorCode = savedError;
    c_.SubCode = savedSub;
    c_.LibraryCallIndex = savedIndex;
    c_.LibraryReturnCode = savedReturn;

    if (c_.HalcyonEdition) {
        if (si_.Halcyon2) {
            // The original list fills the first 8192 bytes of buffer 15 and the total list the
            // next 8192. A list that overflows still carries its full count in front.
            BadBlockBitmapToList(Wb(wb::kOriginal), wb::kStatusBytes, Wb(wb::kBadLists), wb::kListBytes);
            BadBlockBitmapToList(Wb(wb::kTotal), wb::kStatusBytes, Wb(wb::kBadLists) + wb::kListBytes, wb::kListBytes);
        }
        uint8_t* seedCounts = Wb(wb::kSeedWithCounts);
        // Cut at 0x2000, so that a long seed table cannot run into the count areas, which are
        // written next.
        std::memcpy(seedCounts, t_.Slots().SeedTable, std::min<size_t>(c_.SeedTableLength, seedcounts::kOriginal));
        std::memcpy(seedCounts + seedcounts::kOriginal, b_->originalCounts.data(), kCountInfoBytes);
        std::memcpy(seedCounts + seedcounts::kErase, b_->eraseCounts.data(), kCountInfoBytes);
        std::memcpy(seedCounts + seedcounts::kTotal, b_->totalCounts.data(), kCountInfoBytes);
        Dump("SeedTabWithBadCntBuf.bin", seedCounts, wb::kSeedWithCountsBytes, totalCounted);
    }
    // The dumps are made even when the total count failed; the flag then marks them as failed
    // instead of stopping the step.
    Dump("OrgBadBlockStatusBuf.bin", Wb(wb::kOriginal), wb::kStatusBytes, totalCounted);
    Dump("EraseBadBlockStatusBuf.bin", Wb(wb::kErase), wb::kStatusBytes, totalCounted);
    Dump("ProgramBadBlockStatusBuf.bin", Wb(wb::kProgram), wb::kStatusBytes, totalCounted);
    Dump("TotalBadBlockStatusBuf.bin", Wb(wb::kTotal), wb::kStatusBytes, totalCounted);
    Dump("OrgBadBlockCntInfo.bin", b_->originalCounts.data(), kCountInfoBytes, totalCounted);
    Dump("EraseBadBlockCntInfo.bin", b_->eraseCounts.data(), kCountInfoBytes, totalCounted);
    Dump("ProgramBadBlockCntInfo.bin", b_->programCounts.data(), kCountInfoBytes, totalCounted);
    Dump("TotalBadBlockCntInfo.bin", b_->totalCounts.data(), kCountInfoBytes, totalCounted);
    Dump("OrgBadBlockBitMapBuf.bin", Wb(wb::kBitmap), wb::kBitmapBytes, totalCounted);
    Dump("upParamTableBuf_BeforeSetSystemBlock.bin", c_.ParamTable, sizeof c_.ParamTable, totalCounted);

    // Fills the CH/CE sums that the too-much-bad report prints if sub-step 31 fails, so it has to
    // be done before that one.
    SumBadBlockCounts(c_, b_->totalCounts.data());
    c_.PlaneCount = c_.ParamTable[param::kPlanes];
    if (t_.CheckAbort()) return End::Fail;
    return kGoOn;
}

// Sub-step 28.
PretestRun::Stage PretestRun::TotalBitmap() {
    Text("Update Total Bad Block Status", 60);
    // The bitmap is made again now that the scans are done, because the address table and the disk
    // capacity both take it as input.
    if (!BitMap("       <28>ZelPtestGenBadBlockBitMap()\r\n")) return End::Fail;
    return kGoOn;
}

// Sub-step 29 (before the total count with a large B17 ISP).
PretestRun::Stage PretestRun::SystemBlockAfterBitmap() {
    if (!si_.B17LargeIsp) {
        Text("Set System Block and First Block", 62);
        if (!SystemBlock("       <29>ZelPtestSetSystemBlockAndBoundaryBlock()\r\n")) return End::Fail;
    }
    return kGoOn;
}

// Sub-step 30.
PretestRun::Stage PretestRun::DiffAddrTable() {
    Text("Gen Diff Addr Table", 65);
    Trace("       <30>ZelPtestGenDiffAddrTable()\r\n");
    if (!api_.ZelPtestGenDiffAddrTable) return Missing(0x14, 0x14);
    if (!Library(api_.ZelPtestGenDiffAddrTable(H(), Dst(), c_.ParamTable, Wb(wb::kTotal), Wb(wb::kBitmap),
                                               Wb(wb::kFullDiff), Wb(wb::kDiff), S()),
                 0x14, 0x14))
        return End::Fail;
    // An abort is noticed before the dumps, so an aborted port leaves none of the three files.
    if (t_.CheckAbort()) return End::Fail;
    Dump("TotalDiffAddrTable.bin", Wb(wb::kDiff), wb::kDiffBytes);
    Dump("upDiffFullAddrTable.bin", Wb(wb::kFullDiff), wb::kFullDiffBytes);
    Dump("NewBadBlockBitMapBuf.bin", Wb(wb::kBitmap), wb::kBitmapBytes);
    return kGoOn;
}

// Sub-step 31.
PretestRun::Stage PretestRun::DiskCapacity() {
    Text("Set Disk Capacity", 70);
    Trace("       <31>ZelPtestSetDiskCapacity()\r\n");
    if (!api_.ZelPtestSetDiskCapacity) return Missing(0x15, 0x15);
    const uint8_t capacity = api_.ZelPtestSetDiskCapacity(H(), Dst(), c_.ParamTable, Wb(wb::kBitmap), 2, S());
    // Copied whether the call passed or failed, unlike in sub-steps 8, 9 and 15, which take the
    // flags only on failure.
    CopyChCeFlags();
    if (!Library(capacity, 0x15, 0x15)) {
        // The report needs the sums of sub-step 27, and the table order guarantees that they exist
        // by now.
        WriteTooMuchBadReport(c_);
        return End::Fail;
    }
    // The two spare words are read at offsets 512 and 514, the same place where a failed call
    // leaves its CH/CE flags. They may be taken as spare blocks only after the test above.
    SetSpareBlocks(c_, Le16(S() + kChCeFlagsAt), Le16(S() + kChCeFlagsAt + 2));
    if (t_.CheckAbort()) return End::Fail;
    return kGoOn;
}

// The table alone decides the order, whatever the numbers in the traces say. A new sub-step must
// be placed after the ones that fill its inputs and, if it needs the drive's info block, before
// the erase scans.
End PretestRun::Run() {
    // The sub-steps in order; the first that ends the step (a failure, or a
    // mode that ends with it) gives the step's end.
    static constexpr StageFn kStages[] = {
        &PretestRun::WorkBuffers,
        &PretestRun::RomVersion,
        &PretestRun::Pmic,
        &PretestRun::BurnInFlags,
        &PretestRun::GpioSetting,
        &PretestRun::FlashIdChange,
        &PretestRun::SystemBlockDump,
        &PretestRun::KeptBurnInResult,
        &PretestRun::LastBad,
        &PretestRun::SramTest,
        &PretestRun::FlashConnectivity,
        &PretestRun::ChCeMap,
        &PretestRun::ParamTableFromDatabase,
        &PretestRun::CardMode,
        &PretestRun::FlashConfiguration,
        &PretestRun::TranRtc,
        &PretestRun::SameGrade,
        &PretestRun::ShallowErase,
        &PretestRun::TranAdjust,
        &PretestRun::BurnInReport,
        &PretestRun::WritePerformance,
        &PretestRun::EarlyEraseScan,
        &PretestRun::OriginalBadBlocks,
        &PretestRun::OriginalCount,
        &PretestRun::LateEraseScan,
        &PretestRun::B17SystemBlock,
        &PretestRun::TotalCount,
        &PretestRun::TotalBitmap,
        &PretestRun::SystemBlockAfterBitmap,
        &PretestRun::DiffAddrTable,
        &PretestRun::DiskCapacity,
    };
    // An empty optional tests as false, so the loop carries on. Running off the end of the table
    // is a pass.
    for (const StageFn stage : kStages)
        if (const Stage end = (this->*stage)()) return *end;
    return End::Pass;
}

// Writes the info block dumped in sub-step 4 and the MP information read by
// the MPISP step back over what the erase scan destroyed.
void PretestRun::Rescue() {
    // Each condition can call the rescue off: no dumped block to write, no erase begun, a length
    // of zero, the option switched off, or the entry not bound.
    if (!t_.InfoBlockDumped || !t_.EraseStarted || t_.InfoBlockLength == 0 || !si_.EnableRestoreInfo ||
        !api_.ZelPtestSaveInfoBlockOnly)
        return;
    Text("Restore Info Block", 75);
    Trace("       <31.1>ZelPtestSaveInfoBlockOnly()\r\n");
    // The results of the two writes are not looked at, so the error codes of the failure that led
    // here stay for the port's report.
    api_.ZelPtestSaveInfoBlockOnly(H(), Wb(wb::kInfoBlock), t_.InfoBlockLength / 512, c_.DriveInfo, S());
    Text("Restore MpInfo", 95);
    Trace("       <31.2>ZelPtestWriteMpInfo()\r\n");
    // Writes 16 sectors, or 8192 bytes. If only this entry is not bound, the info block has still
    // been restored.
    if (api_.ZelPtestWriteMpInfo) api_.ZelPtestWriteMpInfo(H(), c_.MpInfoReadBack, 16, c_.DriveInfo, S());
}

}  // namespace

// ---------------------------------------------------------------- public

bool RunPretestStep(InitZelDiskThread& thread) {
    // Turns the three ends into true or false. Only an ordinary Fail goes on to Rescue; a
    // configuration failure returns at once.
    if (!thread.Context) return false;
    PretestRun run(thread);
    switch (run.Run()) {
    case End::Pass: return true;
    case End::FailNoRescue: return false;
    case End::Fail: break;
    }
    run.ok = false;
    run.Rescue();
    return false;
}

// Adds two flags of the drive to the setting table's flag word. Bits are only set and not cleared:
// a word of 0x10 becomes 0x19 when both flags are present. If the read entry is not bound, the
// zeroed block is what gets tested. The thread's Context must not be null.
void ReadDriveInfoPretestFlags(InitZelDiskThread& thread, uint8_t* settingTable) {
    PortContext& c = *thread.Context;
    uint8_t info[1024] = {};
    if (PretestLibraryApi.ZelPtestReadDriveInfo)
        PretestLibraryApi.ZelPtestReadDriveInfo(c.LibraryHandle, info, 2, thread.StatusTable());
    uint32_t word = Le32(settingTable + dst::kPretestFlags);
    if (IsDriveInfoBit3Set(info, sizeof info)) word |= 0x08;
    if (IsDriveInfoBit0Set(info, sizeof info)) word |= 0x01;
    StoreLe32(settingTable + dst::kPretestFlags, word);
}

// Copies the burn-in result out of the dumped info block into buffer 8 and judges it with the
// tests that sub-step 16 makes after its library call. A change to one set of tests belongs in the
// other too. It needs bit 0 of the dump flags, since otherwise there is no block to copy from.
bool ReadRdtResultFromInfoBlock(InitZelDiskThread& thread, uint8_t flags) {
    PortContext& c = *thread.Context;
    if (!(flags & 0x01)) {
        c.ErrorCode = 0x2C;
        return false;
    }
    // With this status the drive information is read anew, because its geometry bytes place the
    // result. Without it, c.DriveInfo must already be filled.
    if (thread.MpispStatus2) {
        const auto read = PretestLibraryApi.ZelDataInVendorCmdReadDriveInfo;
        if (!read || !read(c.LibraryHandle, c.DriveInfo, 2, thread.StatusTable())) {
            c.ErrorCode = errorcode::kReadDriveInfo;
            return false;
        }
    }
    // The drive's geometry bytes place the result; it must lie inside both buffers.
    const uint64_t from = uint64_t(c.DriveInfo[driveinfo::kSectorsPerPage]) *
                          uint64_t(c.DriveInfo[driveinfo::kRomResultPage]) * 512;
    const size_t length = RdtLength(c);
    uint8_t* block = thread.WorkBuffers[wb::kRdt];
    const uint8_t* info = thread.WorkBuffers[wb::kInfoBlock];
    // With 32 sectors a page and page 4 the result starts at 65536; a length of 163840 then ends
    // at 229376, which must lie within buffer 11. The geometry factors are multiplied in 64 bits,
    // so the sum cannot wrap round and slip under the limit.
    if (!block || !info || length > thread.WorkBuffers.Size(wb::kRdt) ||
        from + length > thread.WorkBuffers.Size(wb::kInfoBlock)) {
        c.ErrorCode = 0x2C;
        return false;
    }
    // The copy comes before the tests, so buffer 8 holds the new bytes even when this function
    // returns false.
    std::memcpy(block, info + from, length);
    if (!HasRDTSignature(block)) {
        c.ErrorCode = 0x2C;
        return false;
    }
    if (!IsRDTFinished(block)) {
        c.ErrorCode = 0x2B;
        return false;
    }
    if (c.CheckRdtResult && c.CheckTProg) {
        uint32_t slc = 0, tlc = 0;
        uint8_t kind = 0;
        const bool within = CheckRDTProgramTime(block, c.SlcTProgSorting, int(c.SlcTProgLimit),
                                                       c.TlcTProgSorting, int(c.TlcTProgLimit), &slc, &tlc, &kind);
        c.SlcTProgResult = slc;
        c.TlcTProgResult = tlc & 0xFFFF;
        c.TlcTProgResult2 = tlc >> 16;
        c.TProgFailKind = kind;
        if (!within) {
            c.ErrorCode = errorcode::kRdtTProg;
            return false;
        }
    }
    if (!IsRDTErrorCodeZero(block)) {
        c.ErrorCode = 0x21;
        c.RdtFailFlags = Le16(block + rdtblock::kErrorWord.offset);
        return false;
    }
    return true;
}

// Compares the grade entry of each enabled CH/CE with that of the first enabled one, and leaves
// the entries in FlashIdTable for display. With no slot enabled there is nothing to differ and the
// result is true.
bool CheckSameGrade(InitZelDiskThread& thread) {
    PortContext& c = *thread.Context;
    // Cleared before the type is looked at, so a type that is not checked leaves zeros and not the
    // entries of an earlier drive.
    std::memset(c.FlashIdTable, 0, sizeof c.FlashIdTable);
    const auto& procedure = thread.Snapshot().procedure;
    const int type = FlashTypeFromName(Field(procedure.FlashPartNum, sizeof procedure.FlashPartNum));
    if (std::find(std::begin(kSameGradeCheckedFlashTypes), std::end(kSameGradeCheckedFlashTypes), type) ==
        std::end(kSameGradeCheckedFlashTypes))
        return true;

    thread.WriteTraceLog(QString::fromLatin1(thread.TraceLogPath),
                         QStringLiteral("       <13-1>ZelPtestDistinguishGrade()\r\n"));
    // The entry is bound only with the grade-mix options; without it the grade
    // cannot be known, which fails like a refused call.
    std::array<uint8_t, kGradeBlockBytes> grade{};
    const auto& api = PretestLibraryApi;
    if (!api.ZelPtestDistinguishGrade) {
        c.ErrorCode = 0x38;
        c.SubCode = 0x27;
        return false;
    }
    if (!api.ZelPtestDistinguishGrade(c.LibraryHandle, grade.data(), 4, c.ParamTable, thread.StatusTable())) {
        c.ErrorCode = 0x38;
        c.SubCode = 0x27;
        thread.CopyLibraryStatus();
        return false;
    }
    thread.SaveDump(thread.Inputs().dumpFolder, QStringLiteral("B1xGrade.bin"), grade.data(), grade.size(), int(c.PortIndex),
                  Field(c.SerialNumber, sizeof c.SerialNumber), true);

    uint8_t info[1024] = {};
    // The drive information supplies the channel and CE masks. Without them the enabled slots are
    // unknown, so a failed read fails the check.
    if (!api.ZelPtestReadDriveInfo || !api.ZelPtestReadDriveInfo(c.LibraryHandle, info, 2, thread.StatusTable())) {
        c.ErrorCode = errorcode::kReadDriveInfo;
        c.SubCode = 0x1D;
        thread.CopyLibraryStatus();
        return false;
    }
    // Entries are packed 8 bytes apart for maker 0x89 and 16 apart otherwise. The slots of
    // FlashIdTable are 16 apart in both cases, so a short entry leaves the second half of its slot
    // zero.
    const size_t entry = c.DriveSettingTable[dst::kFlashIdWords] == 0x89 ? 8 : 16;
    const uint8_t channels = info[driveinfo::kChannelMask], ces = info[driveinfo::kCeMask];
    constexpr size_t kSlot = 16;
    const uint8_t* reference = nullptr;
    bool same = true;
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 4; ++ce) {
            uint8_t* slot = c.FlashIdTable + size_t(ch * 4 + ce) * kSlot;
            // With a channel mask of 0x03 and a CE mask of 0x01 only CE0 of channels 0 and 1 is
            // compared; the other slots are filled with the letter X.
            if (!(channels & (1u << ch)) || !(ces & (1u << ce))) {
                std::memset(slot, 'X', entry);
                continue;
            }
            // The entries start at offset 1024. Channel 2, CE 1 with 16-byte entries is index 9,
            // at 1024 + 144 = 1168. The last entry ends at 1280, well inside the 2048-byte block.
            const uint8_t* g = grade.data() + 1024 + size_t(ch * 4 + ce) * entry;
            std::memcpy(slot, g, entry);
            if (!reference) {
                reference = g;
            } else if (std::memcmp(reference, g, entry) != 0) {
                // The loop goes on after a difference, so FlashIdTable is complete and shows which
                // slots differ.
                c.ErrorCode = 0x39;
                same = false;
            }
        }
    return same;
}

// Turns the measured times into speeds and compares each with the port's minimum. A slow unit does
// not stop the loop, so the speed table is filled for the others too.
bool CheckWriteSpeed(InitZelDiskThread& thread) {
    PortContext& c = *thread.Context;
    // Refreshes the geometry if it can; the result is not tested, and c.DriveInfo is used as it
    // then stands.
    if (PretestLibraryApi.ZelPtestReadDriveInfo)
        PretestLibraryApi.ZelPtestReadDriveInfo(c.LibraryHandle, c.DriveInfo, 2, thread.StatusTable());
    // Sectors written, shifted right by 11, are MiB, since 2048 sectors make one. With 32 sectors
    // a page and 1536 pages, 49152 >> 11 gives 24.
    uint64_t x = (uint64_t(c.DriveInfo[driveinfo::kSectorsPerPage]) * Le16(c.DriveInfo + driveinfo::kPagesWritten)) >> 11;
    // A size of zero would make each speed zero and fail the port whatever its times, so 12 is
    // used instead.
    if (x == 0) x = 12;
    const uint32_t threshold = DecimalOfField4(c.MinProgSpeedText);
    bool ok = true;
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 4; ++ce)
            for (int unit = 0; unit < 8; ++unit) {
                const uint32_t time = Le32(c.WriteTimeTable + size_t((ch * 4 + ce) * 8 + unit) * 4);
                // A zero time is skipped, which also keeps the division below from dividing by
                // zero. Such a unit cannot fail the port, and its entry in the speed table is left
                // as it was.
                if (time == 0) continue;
                // A size of 24 and a time of 600000 give 40. The product needs 64 bits once the
                // size exceeds 4294.
                const uint64_t speed = 1000000ull * x / time;
                c.WriteSpeedTable[ch][ce][unit] = uint32_t(speed);
                // A speed equal to the minimum passes.
                if (speed < threshold) {
                    c.ErrorCode = 0x33;
                    ok = false;
                }
            }
    return ok;
}

// Turns a status map of 64 bytes a block into a list: a 4-byte count, then 4 bytes for each set
// bit among the low four of a map byte. Returns the number of bits found, which can be larger than
// the number of entries stored.
uint32_t BadBlockBitmapToList(const uint8_t* map, size_t mapLength, uint8_t* list, size_t listLength) {
    // A list of 8192 bytes has room for 2047 entries. One shorter than 4 bytes gets neither
    // entries nor a count.
    const size_t room = listLength >= 4 ? (listLength - 4) / 4 : 0;
    uint32_t count = 0;
    for (size_t at = 0; at < mapLength; ++at) {
        const uint8_t v = map[at];
        if (!(v & 0x0F)) continue;
        const size_t block = at / 64, inBlock = at % 64;
        // Map offset 16475 is block 257, byte 27 within the block, and so channel 1, CE 2, byte 3.
        // With bit 2 set, the entry is 01 01 12 32: the block number high byte first, then channel
        // and CE, then byte and bit.
        const uint8_t channel = uint8_t(inBlock / 16), ce = uint8_t(inBlock % 16 / 4), byte = uint8_t(inBlock % 4);
        for (uint8_t bit = 0; bit < 4; ++bit) {
            if (!(v & (1u << bit))) continue;
            if (count < room) {
                uint8_t* e = list + 4 + size_t(count) * 4;
                e[0] = uint8_t(block >> 8);
                e[1] = uint8_t(block);
                e[2] = uint8_t(channel << 4 | ce);
                e[3] = uint8_t(byte << 4 | bit);
            }
            // Counted even when the entry no longer fitted, so the total stays true for a full
            // list.
            ++count;
        }
    }
    // The count is stored high byte first and may exceed the room, so a reader must not take it as
    // the number of entries present.
    if (listLength >= 4) {
        list[0] = uint8_t(count >> 24);
        list[1] = uint8_t(count >> 16);
        list[2] = uint8_t(count >> 8);
        list[3] = uint8_t(count);
    }
    return count;
}

uint16_t CountedBadBlocks(const uint8_t* countInfo) {
    uint32_t total = 0;
    // Adds the 512 count bytes, 16 CH/CE groups of 32. They can reach 512 * 255 = 130560, more
    // than 16 bits hold, so the result stops at 0xFFFF.
    for (int i = 0; i < 16 * 32; ++i) total += countInfo[i];
    return uint16_t(std::min<uint32_t>(total, 0xFFFF));
}

// Splits the count block into per-CH/CE sums. Channel 1, CE 2 is group 6 and starts at byte 192.
// The block must hold at least 512 bytes.
void SumBadBlockCounts(PortContext& ctx, const uint8_t* countInfo) {
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 4; ++ce) {
            const uint8_t* g = countInfo + size_t(ch * 4 + ce) * 32;
            uint32_t total = 0;
            for (int i = 0; i < 32; ++i) total += g[i];
            ctx.ChCeBadTotals[ch][ce] = total;
            // Each unit takes every fourth byte of the first 16, so unit 1 adds bytes 1, 5, 9 and
            // 13. The total above covers all 32 bytes, so the four units need not add up to it.
            for (int k = 0; k < 4; ++k) ctx.ChCeUnitBadCounts[k][ch][ce] = uint32_t(g[k]) + g[k + 4] + g[k + 8] + g[k + 12];
        }
}

void SetSpareBlocks(PortContext& ctx, uint16_t first, uint16_t second) {
    // Words of 120 and 100 give 20 spare blocks. When the second is larger the result is 0, where
    // plain 16-bit subtraction would wrap round to a huge number.
    ctx.Report.SpareBlocks = first > second ? uint16_t(first - second) : 0;
}

// Appends a table of the bad-block totals to a file named after the port and serial number, so a
// repeated failure of the same drive on that port adds another table. SumBadBlockCounts must have
// run before it.
void WriteTooMuchBadReport(const PortContext& ctx) {
    bool safe = false;
    const QString name = SafeFileName(QStringLiteral("Port%1_%2_TooMuchBad.txt")
                                          .arg(ctx.PortIndex)
                                          .arg(Field(ctx.SerialNumber, sizeof ctx.SerialNumber)),
                                      &safe);
    // The serial number is part of the file name; if no acceptable name can be made from it, no
    // report is written.
    if (!safe) return;
    QByteArray text = "Each CH/CE Total Physical Bad Block :\r\n     CH0     CH1     CH2     CH3\r\n";
    char cell[32];
    for (int ce = 0; ce < 4; ++ce) {
        std::snprintf(cell, sizeof cell, "CE%d  ", ce);
        text += cell;
        // CEs are the rows and channels the columns, so the channel, though the first index of the
        // array, runs in the inner loop.
        for (int ch = 0; ch < 4; ++ch) {
            // Three digits are a minimum: 7 prints as 007, while 1234 prints in full and pushes
            // the rest of its row to the right.
            std::snprintf(cell, sizeof cell, "%03d     ", int(ctx.ChCeBadTotals[ch][ce]));
            text += cell;
        }
        text += "\r\n";
    }
    const QString folder = ProgramFolderPath + QStringLiteral("Log File");
    CreateFolderPath(folder);
    AppendTextFile(folder + QLatin1Char('\\') + name, text.constData());
}

// Adds to the text the caller already has instead of replacing it. The flags are the ones
// CopyChCeFlags took from the library's status table.
void AppendFailedChCeText(const PortContext& ctx, QString& text) { text += FailedChCeList(ctx.FailedChCe); }
