// Stand-in of the maker's pretest library ("SieveTestDll\Sieve.dll"): every
// export the program binds, acting on the simulated drives of the running
// station. A drive operation takes the address of the drive's 32-bit handle
// token; a failed call returns 0 and leaves its call index and return code in
// bytes 0 and 1 of the status table (the CH/CE failure flags of the flash
// tests at byte 512).
#include "platform/byte_order.h"
#include "sim/device.h"
#include "sim/drive_firmware.h"
#include "sim/library_standins.h"
#include "sim/standins/standin_export.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using plat::LoadLe16;
using plat::StoreLe16;
using plat::StoreLe32;
using sim::LibraryStandins;
using sim::RunMode;

using H = uint32_t*;
using S = uint8_t*;
using B = uint8_t*;
using U = uint32_t;
using R = uint8_t;

// Return codes of the stand-in's own failures (status byte 1).
constexpr uint8_t kVendorCommandFail = 0x01;
constexpr uint8_t kFlowFail = 0x02;
constexpr uint8_t kWrongMode = 0x03;
constexpr uint8_t kMismatch = 0x09;
constexpr uint8_t kDriveGone = 0xFE;
constexpr uint8_t kNoSuchHandle = 0xFF;

constexpr uint32_t kChCeFlagsOffset = 512;
constexpr uint32_t kChCeFlagsBytes = 64;
constexpr uint32_t kStatusBytesPerBlock = 64;
constexpr uint32_t kMaxBlocks = 4096;  // status buffers of 0x200 sectors
constexpr uint32_t kDriveInfoMax = 4096;
// A hung call looks again for its cancellation at this interval of the clock.
constexpr uint32_t kHangStepMs = 100;

// Parameter table bytes the library fills (the system reads 19, 50-51 and 67).
namespace param {
constexpr uint32_t kTag = 0;
constexpr uint32_t kPlanes = 19;
constexpr uint32_t kChannels = 20;
constexpr uint32_t kCesPerChannel = 21;
constexpr uint32_t kDiesPerCe = 22;
constexpr uint32_t kFirstSystemBlock = 24;
constexpr uint32_t kBoundaryBlock = 26;
constexpr uint32_t kBlockCount = 50;
constexpr uint32_t kSectorsPerPage = 67;
constexpr uint32_t kCapacitySectors = 40;  // 64 bits, written by the disk-capacity entry
}  // namespace param

// System information block of the system-block dump: the drive information, and
// where the parts of the info block that the system takes back lie.
namespace sysinfo {
constexpr uint32_t kOriginalStatusPage = 112;  // in pages of the parameter table's page size
}  // namespace sysinfo

// Pages per flash block of the simulated flash (for the disk capacity).
constexpr uint64_t kPagesPerBlock = 64;

struct EntryIndex {
    const char* name;
    uint8_t index;
};

// Call index of each entry (status byte 0 after a failure).
constexpr EntryIndex kCallIndex[] = {
    {"_ZelPtestCheckRunMode", 0x01},
    {"_ZelDataInVendorCmdReadGlobEraseCnt", 0x02},
    {"_ZelPtestDownloadMpisp", 0x03},
    {"_ZelPtestReadRomVersion", 0x04},
    {"_ZelPtestChkGPIOSetting", 0x05},
    {"_ZelPtestSramTest", 0x06},
    {"_ZelPtestFlashConnectivityTest", 0x07},
    {"_ZelPtestSetChCeMap", 0x08},
    {"_ZelPtestTranDriveSettingTableToParamTable", 0x09},
    {"_ZelPtestSetCardMode", 0x0A},
    {"_ZelPtestTranRTC", 0x0B},
    {"_ZelPtestSetPMIC", 0x0C},
    {"_ZelPtestTranAdj", 0x0D},
    {"_ZelPtestCheckRDTReport", 0x0E},
    {"_ZelPtestScanEraseBadBlock", 0x0F},
    {"_ZelPtestGenBadBlockBitMap", 0x10},
    {"_ZelPtestCalBadBlockCnt", 0x11},
    {"_ZelPtestScanOrgBadBlock", 0x12},
    {"_ZelPtestSetSystemBlockAndBoundaryBlock", 0x13},
    {"_ZelPtestGenDiffAddrTable", 0x14},
    {"_ZelPtestSetDiskCapacity", 0x15},
    {"_ZelPtestDownloadIsp", 0x16},
    {"_ZelPtestCalculateInfoBlockBufSize", 0x17},
    {"_ZelPtestGenInfoBlockBuf", 0x18},
    {"_ZelPtestSaveInfoBlock", 0x19},
    {"_ZelPtestWriteMpInfo", 0x1A},
    {"_ZelPtestResetDrive", 0x1B},
    {"_ZelNVMeIdentifyDevice", 0x1C},
    {"_ZelPtestReadDriveInfo", 0x1D},
    {"_ZelDataInVendorCmdReadDriveInfo", 0x1D},
    {"_ZelDataOutVendorCmdProgSpiRom", 0x1E},
    {"_ZelPtestDumpSysBlock", 0x1F},
    {"_ZelPtestRefRTLastBad", 0x20},
    {"_ZelPtestCompareInfoCheckSum", 0x21},
    {"_ZelPtestChkProgTime", 0x22},
    {"_ZELPtestShallowEraseFix", 0x23},
    {"_ZelNVMeWriteLba", 0x24},
    {"_ZelNVMeReadLba", 0x25},
    {"_ZelNonDataVendorCmdErasePhysicalBlock", 0x26},
    {"_ZelPtestDistinguishGrade", 0x27},
    {"_ZelDataOutVendorCmdWriteRam", 0x28},
    {"_ZelDataInVendorCmdReadRam", 0x29},
    {"_ZelNVMePassThrough", 0x2A},
    {"_ZelPtestRomCodeTag", 0x2B},
    {"_ZelPtestCalBadBlockCnt2", 0x3A},
    {"_ZelPtestGetFlashId", 0x40},
    {"_ZELPtestProgramDummyAll", 0x41},
    {"_ZelPtestChangeId", 0x42},
    {"_ZelDataInVendorCmdReadFlashUniqueId", 0x43},
    {"_ZelPtestSaveInfoBlockOnly", 0x44},
    {"_ZelDataInVendorCmdReadPhysicalPageForRDT", 0x45},
    {"_ZelNVMeOpenPCIeDrive", 0x46},
    {"_ZelNVMeClosePCIeDrive", 0x47},
    {"_ZelNVMeReadSector", 0x48},
    {"_ZelNVMeWriteSector", 0x49},
    {"_ZelNVMeStopDevDriver", 0x4A},
    {"_ZelNVMeRecoveryDevDriver", 0x4B},
    {"_ZelNVMeFormat", 0x4C},
    {"_ZelDataInVendorCmdReadFlashId", 0x4D},
    {"_ZelDataInVendorCmdFlashConnectivityTest", 0x4E},
    {"_ZelDataInVendorCmdReadPhysicalPage", 0x4F},
    {"_ZelDataOutVendorCmdDownloadFirmware", 0x50},
    {"_ZelDataOutVendorCmdWritePhysicalPage", 0x51},
    {"_ZelNonDataVendorCmdResetCpu", 0x52},
    {"_ZELInitSieveDll", 0x53},
    {"_ZELGetSieveDllVersion", 0x54},
};

uint8_t CallIndexOf(const char* entry) {
    for (const auto& e : kCallIndex)
        if (std::strcmp(e.name, entry) == 0) return e.index;
    return 0xFF;
}

LibraryStandins& Lib() { return LibraryStandins::Instance(); }

// One call of an entry: logs it, finds the drive of the handle, applies an injected
// failure, and writes the status bytes of a failure.
class Call {
public:
    // A call without a drive.
    Call(const char* entry, S status) : entry_(entry), status_(status) { Begin(-1); }
    // A drive call: the handle is the address of the drive's token word.
    Call(const char* entry, H handle, S status) : entry_(entry), status_(status) {
        uint32_t token = 0;
        if (handle) std::memcpy(&token, handle, sizeof token);
        const int device = handle ? Lib().IndexOfToken(token) : -1;
        if (device >= 0) drive_ = Lib().DriveByToken(token);
        Begin(device);
        if (done_) return;
        if (device < 0) {
            Fail(kNoSuchHandle);
            return;
        }
        if (!drive_ || !drive_->Present()) Fail(kDriveGone);
    }

    bool Done() const { return done_; }
    R Result() const { return result_; }
    sim::NvmeDrive& Drive() { return *drive_; }
    const std::shared_ptr<sim::NvmeDrive>& DrivePtr() const { return drive_; }
    sim::DriveFirmware& Firmware() { return drive_->Firmware(); }

    R Fail(uint8_t returnCode) {
        WriteStatus(CallIndexOf(entry_), returnCode);
        done_ = true;
        result_ = 0;
        return 0;
    }
    R FailWithFlags(uint8_t returnCode, const uint8_t* flags, uint32_t length) {
        if (status_) {
            std::memset(status_ + kChCeFlagsOffset, 0, kChCeFlagsBytes);
            std::memcpy(status_ + kChCeFlagsOffset, flags, std::min(length, kChCeFlagsBytes));
        }
        return Fail(returnCode);
    }
    // The drive must run the MPISP loader or firmware (not its ROM code).
    bool NeedsLoader() {
        if (Firmware().Mode() != RunMode::Rom) return true;
        Fail(kWrongMode);
        return false;
    }
    void WriteChCeWords(uint16_t first, uint16_t second) {
        if (!status_) return;
        std::memset(status_ + kChCeFlagsOffset, 0, kChCeFlagsBytes);
        StoreLe16(status_ + kChCeFlagsOffset, first);
        StoreLe16(status_ + kChCeFlagsOffset + 2, second);
    }

private:
    void Begin(int device) {
        Lib().RecordCall(entry_);
        if (auto f = Lib().MatchFault(entry_, device)) {
            done_ = true;
            if (f->hang) {
                // A command the drive never answers: it ends when the calling
                // thread is cancelled, or when the drive loses power.
                while (sim::SleepMs(kHangStepMs)) {
                    if (drive_ && !drive_->Present()) {
                        result_ = 0;
                        WriteStatus(CallIndexOf(entry_), kDriveGone);
                        return;
                    }
                }
                result_ = 0;
                WriteStatus(CallIndexOf(entry_), f->returnCode);
                return;
            }
            result_ = f->result;
            if (f->result == 0) {
                if (status_ && !f->chCeFlags.empty()) {
                    std::memset(status_ + kChCeFlagsOffset, 0, kChCeFlagsBytes);
                    std::memcpy(status_ + kChCeFlagsOffset, f->chCeFlags.data(),
                                std::min<size_t>(f->chCeFlags.size(), kChCeFlagsBytes));
                }
                WriteStatus(f->callIndex >= 0 ? uint8_t(f->callIndex) : CallIndexOf(entry_), f->returnCode);
            }
        }
    }
    void WriteStatus(uint8_t index, uint8_t code) {
        if (!status_) return;
        status_[0] = index;
        status_[1] = code;
    }

    const char* entry_;
    S status_;
    std::shared_ptr<sim::NvmeDrive> drive_;
    bool done_ = false;
    R result_ = 0;
};

// ---------------------------------------------------------------- entries

// An export name as a template argument.
template <size_t N>
struct EntryName {
    char text[N];
    constexpr EntryName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

// Where an entry takes its drive handle and status table: handle first and table last,
// handle only, table last, or neither.
enum class Face { Drive, DriveNoStatus, Plain, NoStatus };

// The prologue that every entry shares: a Call for the entry's name (which logs it, finds
// its drive and applies an injected failure); the body runs only when that did not end the
// call. A body takes the Call and the arguments between handle and status table.
template <EntryName Name, Face F, auto Body>
struct Entry;

template <EntryName Name, class... A, R (*Body)(Call&, A...)>
struct Entry<Name, Face::Drive, Body> {
    static R Export(H h, A... a, S s) {
        Call c(Name.text, h, s);
        return c.Done() ? c.Result() : Body(c, a...);
    }
};

template <EntryName Name, class... A, R (*Body)(Call&, A...)>
struct Entry<Name, Face::DriveNoStatus, Body> {
    static R Export(H h, A... a) {
        Call c(Name.text, h, nullptr);
        return c.Done() ? c.Result() : Body(c, a...);
    }
};

template <EntryName Name, class... A, R (*Body)(Call&, A...)>
struct Entry<Name, Face::Plain, Body> {
    static R Export(A... a, S s) {
        Call c(Name.text, s);
        return c.Done() ? c.Result() : Body(c, a...);
    }
};

template <EntryName Name, class... A, R (*Body)(Call&, A...)>
struct Entry<Name, Face::NoStatus, Body> {
    static R Export(A... a) {
        Call c(Name.text, nullptr);
        return c.Done() ? c.Result() : Body(c, a...);
    }
};

// ---------------------------------------------------------------- drive geometry

struct Geometry {
    uint32_t planes = 2;
    uint32_t channels = 4;
    uint32_t cesPerChannel = 2;
    uint32_t dies = 1;
    uint32_t sectorsPerPage = 32;
    uint32_t blocks = kMaxBlocks;
};

Geometry GeometryOf(sim::DriveFirmware& fw) {
    const auto& c = fw.Config();
    Geometry g;
    g.planes = std::clamp<uint32_t>(c.planes, 1, 4);
    g.channels = std::clamp<uint32_t>(c.channels, 1, 4);
    g.cesPerChannel = std::clamp<uint32_t>(c.cesPerChannel, 1, 4);
    g.dies = std::max<uint32_t>(c.diesPerCe, 1);
    g.sectorsPerPage = c.sectorsPerPage ? c.sectorsPerPage : 32;
    g.blocks = std::min<uint32_t>(uint32_t(fw.EraseCounts().size()), kMaxBlocks);
    return g;
}

// Where a bad block sits: one plane of one CH/CE.
struct BadBit {
    uint32_t channel, ce, plane;
};

BadBit BadBitOf(uint32_t block, const Geometry& g) {
    return {block % g.channels, (block / g.channels) % g.cesPerChannel, (block / (g.channels * g.cesPerChannel)) % g.planes};
}

uint32_t StatusByteOf(uint32_t block, const BadBit& b) {
    return block * kStatusBytesPerBlock + b.channel * 16 + b.ce * 4;
}

// The blocks a status map covers: its sectors, at most the drive's blocks.
uint32_t MapBlocks(U sectors, const Geometry& g) {
    return std::min(sectors * 512 / kStatusBytesPerBlock, g.blocks);
}

// Marks the drive's bad blocks in a status map of 64 bytes per block.
void MarkBlocks(sim::DriveFirmware& fw, const std::vector<uint32_t>& list, B map, U sectors) {
    const Geometry g = GeometryOf(fw);
    const uint32_t blocks = MapBlocks(sectors, g);
    for (uint32_t block : list) {
        if (block >= blocks) continue;
        const BadBit b = BadBitOf(block, g);
        map[StatusByteOf(block, b)] |= uint8_t(1u << b.plane);
    }
}

void MarkBadBlocks(sim::DriveFirmware& fw, B map, U sectors) { MarkBlocks(fw, fw.Config().badBlocks, map, sectors); }

bool BlockBad(const uint8_t* map, uint32_t block) {
    const uint8_t* p = map + block * kStatusBytesPerBlock;
    return std::any_of(p, p + kStatusBytesPerBlock, [](uint8_t v) { return (v & 0x0F) != 0; });
}

// Count information: 4 CH x 4 CE x 32 bytes; byte (status byte within the CE group x 4 + bit).
void CountBadBlocks(const uint8_t* map, U sectors, B countInfo, U countSectors, uint32_t maxBlocks) {
    const uint32_t countBytes = countSectors * 512;
    if (countBytes < 512) return;
    std::memset(countInfo, 0, 512);
    const uint32_t blocks = std::min(sectors * 512 / kStatusBytesPerBlock, maxBlocks);
    for (uint32_t block = 0; block < blocks; ++block)
        for (uint32_t ch = 0; ch < 4; ++ch)
            for (uint32_t ce = 0; ce < 4; ++ce)
                for (uint32_t byte = 0; byte < 4; ++byte) {
                    const uint8_t v = map[block * kStatusBytesPerBlock + ch * 16 + ce * 4 + byte];
                    for (uint32_t bit = 0; bit < 4; ++bit) {
                        if (!(v & (1u << bit))) continue;
                        uint8_t& count = countInfo[(ch * 4 + ce) * 32 + byte * 4 + bit];
                        if (count < 0xFF) ++count;
                    }
                }
}

void FillParameterTable(sim::DriveFirmware& fw, B table) {
    const Geometry g = GeometryOf(fw);
    std::memcpy(table + param::kTag, "QV5520PARA", 10);
    table[param::kPlanes] = uint8_t(g.planes);
    table[param::kChannels] = uint8_t(g.channels);
    table[param::kCesPerChannel] = uint8_t(g.cesPerChannel);
    table[param::kDiesPerCe] = uint8_t(g.dies);
    StoreLe16(table + param::kBlockCount, uint16_t(g.blocks));
    table[param::kSectorsPerPage] = uint8_t(g.sectorsPerPage);
}

void CopyOut(const std::vector<uint8_t>& from, B to, uint32_t length) {
    if (!to) return;
    const uint32_t n = std::min<uint32_t>(length, uint32_t(from.size()));
    if (n) std::memcpy(to, from.data(), n);  // an empty image has no data pointer
    if (n < length) std::memset(to + n, 0, length - n);
}

bool RunAdmin(sim::NvmeDrive& drive, sim::NvmeCommand cmd, B data, uint32_t length) {
    const sim::NvmeResult r = drive.Controller().Execute(sim::NvmeQueue::Admin, cmd, data, length);
    return r.status.Ok() || (r.status.sct == 7 && r.status.sc == 0xC0);
}

bool RunIo(sim::NvmeDrive& drive, bool write, B data, U lba, U sectors) {
    if (!sectors) return false;
    sim::NvmeCommand cmd;
    cmd.dw[0] = write ? nvme_cmd_write : nvme_cmd_read;
    cmd.dw[1] = 1;
    cmd.dw[10] = lba;
    cmd.dw[12] = (sectors - 1) & 0xFFFF;
    const sim::NvmeResult r = drive.Controller().Execute(sim::NvmeQueue::Io, cmd, data, sectors * 512);
    return r.status.Ok();
}

// ---------------------------------------------------------------- start-up

R InitSieveDll(Call&) {
    return Lib().InitResult();
}

R GetSieveDllVersion(Call&, char* text, U mode) {
    (void)mode;
    if (!text) return 0;
    const std::string v = Lib().VersionText();
    std::memset(text, 0, 16);
    std::memcpy(text, v.data(), std::min<size_t>(v.size(), 15));
    return Lib().VersionResult();
}

// ---------------------------------------------------------------- pretest functions

R GetFlashId(Call& c, B id, U sectors) {
    CopyOut(c.Firmware().FlashIdBlock(), id, sectors * 512);
    return 1;
}

R ResetDrive(Call& c, U mode) {
    (void)mode;
    c.Firmware().Reset(false);
    return 1;
}

R ReadDriveInfo(Call& c, B info, U sectors) {
    CopyOut(c.Firmware().DriveInfo(), info, std::min<uint32_t>(sectors * 512, kDriveInfoMax));
    return 1;
}

R CheckRunMode(Call& c, uint8_t* mode) {
    if (mode) *mode = uint8_t(c.Firmware().Mode());
    return 1;
}

R DownloadMpisp(Call& c, B image, U sectors) {
    auto& fw = c.Firmware();
    if (fw.Mode() != RunMode::Rom) fw.Reset(true);
    if (!fw.LoadMpisp(image, sectors * 512)) return c.Fail(kFlowFail);
    if (fw.Mode() != RunMode::Mpisp) return c.Fail(kWrongMode);
    return 1;
}

R DumpSysBlock(Call& c, B sysInfo, B infoBlock, B ispBlock, B block256, B badInfo, uint8_t* flags) {
    if (!c.NeedsLoader()) return 0;
    auto& fw = c.Firmware();
    if (flags) *flags = 0;
    CopyOut(fw.DriveInfo(), sysInfo, 1024);
    if (block256) std::memset(block256, 0, 256);
    if (badInfo) std::memset(badInfo, 0, 0x4000);
    const sim::LibraryDriveState state = Lib().StateOf(c.DrivePtr());
    const uint32_t sectors = state.infoBlockSectors;
    if (sysInfo) sysInfo[sysinfo::kOriginalStatusPage] = sectors ? state.originalStatusPage : 0;
    if (sectors && fw.IspPresent()) {
        const uint32_t length = std::min<uint32_t>(sectors * 512, 16u * 1024 * 1024);
        CopyOut(fw.InfoBlock(0, length), infoBlock, length);
        CopyOut(fw.IspImage(), ispBlock, 0x48000);
        if (flags) *flags = 1;
    }
    return 1;
}

R SramTest(Call& c) {
    return c.NeedsLoader() ? 1 : 0;
}

R FlashConnectivityTest(Call& c, B settingTable, B flashBlock, U mode) {
    (void)settingTable;
    (void)mode;
    if (!c.NeedsLoader()) return 0;
    CopyOut(c.Firmware().FlashIdBlock(), flashBlock, 1024);
    return 1;
}

R SetChCeMap(Call& c, B settingTable, B flashBlock, B paramTable) {
    (void)settingTable;
    (void)flashBlock;
    if (!c.NeedsLoader()) return 0;
    FillParameterTable(c.Firmware(), paramTable);
    return 1;
}

R TranDriveSettingTableToParamTable(Call& c, B settingTable, B paramTable) {
    (void)settingTable;
    if (!c.NeedsLoader()) return 0;
    FillParameterTable(c.Firmware(), paramTable);
    return 1;
}

R SetCardMode(Call& c, B cardMode, U sectors) {
    (void)cardMode;
    (void)sectors;
    return c.NeedsLoader() ? 1 : 0;
}

R TranAdj(Call& c, B adjBlock, B paramTable, B settingTable) {
    (void)paramTable;
    (void)settingTable;
    if (!c.NeedsLoader()) return 0;
    if (adjBlock) std::memset(adjBlock, 0, 4608);
    return 1;
}

R ProgramDummyAll(Call& c, B settingTable, B paramTable) {
    (void)settingTable;
    (void)paramTable;
    return c.NeedsLoader() ? 1 : 0;
}

R ChangeId(Call& c, B settingTable, B paramTable, B changeIdBlock, U mode) {
    (void)settingTable;
    (void)paramTable;
    (void)mode;
    if (!c.NeedsLoader()) return 0;
    CopyOut(c.Firmware().FlashIdBlock(), changeIdBlock, 2048);
    return 1;
}

R ReadFlashUniqueId(Call& c, B ids, U sectors) {
    if (!ids) return c.Fail(kVendorCommandFail);
    std::memset(ids, 0, sectors * 512);
    // One 16-byte unique ID per CH/CE: the drive's serial text and the CH/CE number.
    const std::string serial = c.Drive().Config().serial;
    for (uint32_t i = 0; i < 16 && (i + 1) * 16 <= sectors * 512; ++i) {
        std::memcpy(ids + i * 16, serial.data(), std::min<size_t>(serial.size(), 15));
        ids[i * 16 + 15] = uint8_t(i);
    }
    return 1;
}

R ScanOrgBadBlock(Call& c, B orgStatus, U sectors, B settingTable) {
    (void)settingTable;
    if (!c.NeedsLoader()) return 0;
    std::memset(orgStatus, 0, sectors * 512);
    MarkBadBlocks(c.Firmware(), orgStatus, sectors);
    return 1;
}

// Erases every block of the drive and notes the blocks whose erase fails (its bad blocks):
// this destroys the info block and the MP information the drive held.
R ScanEraseBadBlock(Call& c, B eraseStatus, U sectors, B totalStatus, U totalSectors, B settingTable) {
    (void)settingTable;
    if (!c.NeedsLoader()) return 0;
    auto& fw = c.Firmware();
    const Geometry g = GeometryOf(fw);
    for (uint32_t block = 0; block < g.blocks; ++block)
        for (uint32_t ch = 0; ch < g.channels; ++ch) fw.EraseBlock(block, uint8_t(ch));
    fw.SetIspPresent(false);  // nothing is left for a reset to boot
    std::memset(eraseStatus, 0, sectors * 512);
    MarkBadBlocks(fw, eraseStatus, sectors);  // a bad block fails its erase too
    MarkBlocks(fw, fw.Config().eraseBadBlocks, eraseStatus, sectors);
    const uint32_t n = std::min(sectors, totalSectors) * 512;
    for (uint32_t i = 0; i < n; ++i) totalStatus[i] |= eraseStatus[i];
    return 1;
}

R GenBadBlockBitMap(Call& c, B paramTable, B org, U orgSectors, B erase, U eraseSectors, B program, U programSectors, B total, U totalSectors, B bitmap, U bitmapSectors) {
    if (!paramTable || !total || !bitmap) return c.Fail(kFlowFail);
    const uint32_t totalBytes = totalSectors * 512;
    for (auto [map, sectors] : {std::pair{org, orgSectors}, {erase, eraseSectors}, {program, programSectors}}) {
        if (!map) continue;
        const uint32_t n = std::min(sectors * 512, totalBytes);
        for (uint32_t i = 0; i < n; ++i) total[i] |= map[i];
    }
    const uint32_t blocks = std::min<uint32_t>(LoadLe16(paramTable + param::kBlockCount), totalBytes / kStatusBytesPerBlock);
    const uint32_t bitmapBytes = bitmapSectors * 512;
    std::memset(bitmap, 0, bitmapBytes);
    for (uint32_t block = 0; block < blocks && block / 8 < bitmapBytes; ++block)
        if (BlockBad(total, block)) bitmap[block / 8] |= uint8_t(1u << (block % 8));
    return 1;
}

R CalBadBlockCnt(Call& c, B statusBuffer, U sectors, B countInfo, U countSectors) {
    if (!statusBuffer || !countInfo) return c.Fail(kVendorCommandFail);
    CountBadBlocks(statusBuffer, sectors, countInfo, countSectors, kMaxBlocks);
    return 1;
}

R CalBadBlockCnt2(Call& c, B settingTable, B paramTable, B statusBuffer, U sectors, B countInfo, U countSectors) {
    (void)settingTable;
    if (!statusBuffer || !countInfo) return c.Fail(kVendorCommandFail);
    const uint32_t blocks = paramTable ? LoadLe16(paramTable + param::kBlockCount) : kMaxBlocks;
    CountBadBlocks(statusBuffer, sectors, countInfo, countSectors, blocks ? blocks : kMaxBlocks);
    return 1;
}

// The burn-in result the drive keeps: its first 0x28000 bytes, whatever they hold. A drive
// without one answers "Cannot Find RDT Block" (return code 2).
constexpr uint8_t kNoBurnInBlock = 0x02;
constexpr uint32_t kBurnInBlockBytes = 0x28000;

R CheckRDTReport(Call& c, B rdtResult, B totalStatus, B paramTable, B seedTable) {
    (void)totalStatus;
    (void)paramTable;
    (void)seedTable;
    if (!c.NeedsLoader()) return 0;
    const std::vector<uint8_t> result = c.Firmware().BurnInResult();
    if (result.empty()) return c.Fail(kNoBurnInBlock);
    if (!rdtResult) return c.Fail(kFlowFail);
    std::memset(rdtResult, 0, kBurnInBlockBytes);
    std::memcpy(rdtResult, result.data(), std::min<size_t>(result.size(), kBurnInBlockBytes));
    return 1;
}

R SetSystemBlockAndBoundaryBlock(Call& c, B settingTable, B paramTable, B totalStatus, U sectors) {
    (void)settingTable;
    if (!c.NeedsLoader()) return 0;
    const uint32_t blocks = MapBlocks(sectors, GeometryOf(c.Firmware()));
    uint32_t first = 0;
    while (first < blocks && BlockBad(totalStatus, first)) ++first;
    uint32_t last = blocks;
    while (last > first && BlockBad(totalStatus, last - 1)) --last;
    if (first >= blocks) return c.Fail(kVendorCommandFail);
    StoreLe16(paramTable + param::kFirstSystemBlock, uint16_t(first));
    StoreLe16(paramTable + param::kBoundaryBlock, uint16_t(last - 1));
    return 1;
}

R GenDiffAddrTable(Call& c, B settingTable, B paramTable, B totalStatus, B bitmap, B fullDiff, B diff) {
    (void)settingTable;
    (void)bitmap;
    if (!c.NeedsLoader()) return 0;
    constexpr uint32_t kDiffBytes = 0x10000, kFullBytes = 0x20000;
    std::memset(diff, 0, kDiffBytes);
    std::memset(fullDiff, 0, kFullBytes);
    const uint32_t blocks = std::min<uint32_t>(LoadLe16(paramTable + param::kBlockCount), kMaxBlocks);
    uint32_t n = 0;
    for (uint32_t block = 0; block < blocks; ++block) {
        if (!BlockBad(totalStatus, block)) continue;
        if (4 + (n + 1) * 2 > kDiffBytes || 4 + (n + 1) * 4 > kFullBytes) return c.Fail(kVendorCommandFail);
        StoreLe16(diff + 4 + n * 2, uint16_t(block));
        StoreLe32(fullDiff + 4 + n * 4, block);
        ++n;
    }
    StoreLe32(diff, n);
    StoreLe32(fullDiff, n);
    return 1;
}

R SetDiskCapacity(Call& c, B settingTable, B paramTable, B bitmap, U bitmapSectors) {
    (void)settingTable;
    if (!c.NeedsLoader()) return 0;
    const Geometry g = GeometryOf(c.Firmware());
    const uint32_t blocks = std::min<uint32_t>(LoadLe16(paramTable + param::kBlockCount), bitmapSectors * 512 * 8);
    uint32_t bad = 0;
    uint8_t flags[16] = {};
    for (uint32_t block = 0; block < blocks; ++block) {
        if (!(bitmap[block / 8] & (1u << (block % 8)))) continue;
        ++bad;
        const BadBit b = BadBitOf(block, g);
        flags[b.channel * 4 + b.ce] = 1;
    }
    // The spare budget: one block in 32.
    const uint32_t spare = blocks / 32;
    if (bad > spare) return c.FailWithFlags(kVendorCommandFail, flags, sizeof flags);
    c.WriteChCeWords(uint16_t(spare), uint16_t(bad));
    // The user capacity: the blocks beyond the spare budget over every plane, die and CH/CE.
    const uint64_t sectorsPerBlock = uint64_t(g.channels) * g.cesPerChannel * g.dies * g.planes * kPagesPerBlock *
                                     g.sectorsPerPage;
    const uint64_t capacity = uint64_t(blocks - spare) * sectorsPerBlock;
    for (uint32_t i = 0; i < 8; ++i) paramTable[param::kCapacitySectors + i] = uint8_t(capacity >> (8 * i));
    return 1;
}

// Info block: the ISP image from sector 0 (so the option table it carries lies at its
// place in the image), then the boot ISP, both parameter tables, the seed table, the
// bad-block status maps, the bitmap, the address tables, the bad-block lists (Halcyon2)
// and the burn-in result; the data-type table holds one type byte per sector.
struct InfoPart {
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;    // bytes of data to copy
    uint32_t sectors = 0;  // sectors the part takes
    bool padding = false;  // fill up to a page boundary: no data, no type byte
};

uint32_t SectorsOf(uint32_t bytes) { return (bytes + 511) / 512; }

// The original bad-block status and the burn-in result begin on page boundaries
// (the system finds them by page number): sectors of fill after `at`.
uint32_t PageFill(uint64_t at, uint32_t sectorsPerPage) {
    if (sectorsPerPage <= 1) return 0;
    return uint32_t((sectorsPerPage - at % sectorsPerPage) % sectorsPerPage);
}
uint32_t SectorsPerPageOf(const uint8_t* paramTable) { return paramTable ? paramTable[param::kSectorsPerPage] : 0; }

// The parts in layout order from the data-type table generator's arguments.
struct InfoLayout {
    std::vector<InfoPart> parts;
    uint32_t Sectors() const {
        uint32_t n = 0;
        for (const auto& p : parts) n += p.sectors;
        return n;
    }
};

// The core split of the calling thread's last size computation: the build lays core 0 of
// the ISP image first, so the option table that core 0 carries 64 KiB before its end lies
// 64 KiB before core 0's length in the info block.
thread_local uint32_t t_core0Sectors = 0;
thread_local uint32_t t_core1Sectors = 0;
// The page where the original bad-block status begins in the calling thread's last
// built info block; the save keeps it for the drive's next system-block dump.
thread_local uint8_t t_originalStatusPage = 0;
// The page of that info block where the burn-in result begins; the save makes the
// drive report it (drive-information byte 191). -1: beyond what one byte names.
thread_local int t_burnInResultPage = -1;

// Parts of the info block for a layout without the Halcyon2 lists, and with them.
constexpr uint16_t kInfoParts = 13;
constexpr uint16_t kInfoPartsWithLists = 14;

R CalculateInfoBlockBufSize(uint32_t* sectors, uint16_t* dataTypeLength, ...) {
    va_list ap;
    va_start(ap, dataTypeLength);
    B paramTable = va_arg(ap, B);
    B paramTable2 = va_arg(ap, B);
    (void)paramTable2;
    const U bootLength = va_arg(ap, U);
    const U paramSectors = va_arg(ap, U);
    const U seedLength = va_arg(ap, U);
    U statusSectors[4];
    for (U& x : statusSectors) x = va_arg(ap, U);
    const U bitmapSectors = va_arg(ap, U);
    const U diffSectors = va_arg(ap, U);
    const U sysSectors = va_arg(ap, U);
    U next = va_arg(ap, U);
    U listSectors = 0;
    // The Halcyon2 edition passes the bad-block list size (0x20) before the burn-in size,
    // which is never below 320 sectors.
    if (next == 0x20) {
        listSectors = next;
        next = va_arg(ap, U);
    }
    const U rdtSectors = next;
    const U core0 = va_arg(ap, U);
    const U core1 = va_arg(ap, U);
    S s = va_arg(ap, S);
    va_end(ap);

    Call c("_ZelPtestCalculateInfoBlockBufSize", s);
    if (c.Done()) return c.Result();
    if (!sectors || !dataTypeLength) return c.Fail(kVendorCommandFail);
    const uint32_t spp = SectorsPerPageOf(paramTable);
    uint64_t total = uint64_t(core0) + core1 + SectorsOf(bootLength) + paramSectors + 1 + SectorsOf(seedLength);
    total += PageFill(total, spp);
    total += uint64_t(statusSectors[0]) + statusSectors[1] + statusSectors[2] + statusSectors[3] + bitmapSectors +
             diffSectors + sysSectors + listSectors;
    total += PageFill(total, spp) + rdtSectors;
    if (total == 0 || total > 0xFFFF) return c.Fail(0x21);
    *sectors = uint32_t(total);
    // The data-type table holds one type byte per part of the info block.
    *dataTypeLength = listSectors ? kInfoPartsWithLists : kInfoParts;
    t_core0Sectors = core0;
    t_core1Sectors = core1;
    return 1;
}

R GenInfoBlockBuf(B dataTypeTable, ...) {
    va_list ap;
    va_start(ap, dataTypeTable);
    B paramTable2 = va_arg(ap, B);
    B infoBlock = va_arg(ap, B);
    const U infoSectors = va_arg(ap, U);
    B bootIsp = va_arg(ap, B);
    const U bootLength = va_arg(ap, U);
    B paramTable = va_arg(ap, B);
    const U paramSectors = va_arg(ap, U);
    B seed = va_arg(ap, B);
    const U seedLength = va_arg(ap, U);
    InfoLayout tail;
    for (int i = 0; i < 7; ++i) {  // four status maps, the bitmap, two address tables
        B data = va_arg(ap, B);
        const U n = va_arg(ap, U);
        tail.parts.push_back({data, n * 512, n});
    }
    B next = va_arg(ap, B);
    U nextSectors = va_arg(ap, U);
    if (nextSectors == 0x20) {  // the Halcyon2 bad-block lists
        tail.parts.push_back({next, nextSectors * 512, nextSectors});
        next = va_arg(ap, B);
        nextSectors = va_arg(ap, U);
    }
    tail.parts.push_back({next, nextSectors * 512, nextSectors});
    B isp = va_arg(ap, B);
    const U ispSectors = va_arg(ap, U);
    S s = va_arg(ap, S);
    va_end(ap);

    Call c("_ZelPtestGenInfoBlockBuf", s);
    if (c.Done()) return c.Result();
    if (!paramTable || std::memcmp(paramTable + param::kTag, "QV5520PARA", 10) != 0) return c.Fail(0x26);
    if (!dataTypeTable || !infoBlock) return c.Fail(0x27);
    InfoLayout layout;
    if (isp && t_core0Sectors + t_core1Sectors == ispSectors && t_core1Sectors) {
        // The ISP image holds core 1, then core 0: core 0 leads the info block.
        layout.parts.push_back({isp + size_t(t_core1Sectors) * 512, t_core0Sectors * 512, t_core0Sectors});
        layout.parts.push_back({isp, t_core1Sectors * 512, t_core1Sectors});
    } else {
        layout.parts.push_back({isp, ispSectors * 512, ispSectors});
    }
    layout.parts.push_back({bootIsp, bootLength, SectorsOf(bootLength)});
    layout.parts.push_back({paramTable, paramSectors * 512, paramSectors});
    layout.parts.push_back({paramTable2, 256, 1});
    layout.parts.push_back({seed, seedLength, SectorsOf(seedLength)});
    const uint32_t spp = SectorsPerPageOf(paramTable);
    layout.parts.push_back({nullptr, 0, PageFill(layout.Sectors(), spp), true});
    const uint32_t originalStatusPage = spp ? layout.Sectors() / spp : 0;
    layout.parts.insert(layout.parts.end(), tail.parts.begin(), tail.parts.end() - 1);
    layout.parts.push_back({nullptr, 0, PageFill(layout.Sectors(), spp), true});
    const uint32_t burnInResultPage = spp ? layout.Sectors() / spp : 0;
    layout.parts.push_back(tail.parts.back());
    if (layout.Sectors() != infoSectors) return c.Fail(0x27);
    if (originalStatusPage > 0xFF) return c.Fail(0x27);  // the system block names it in one byte
    std::memset(infoBlock, 0, size_t(infoSectors) * 512);
    uint32_t at = 0;
    for (const auto& p : layout.parts) {
        if (p.data && p.bytes) std::memcpy(infoBlock + size_t(at) * 512, p.data, std::min(p.bytes, p.sectors * 512));
        at += p.sectors;
    }
    // One type byte per part (the two cores share the ISP's type).
    const size_t parts = size_t(std::count_if(layout.parts.begin(), layout.parts.end(),
                                              [](const InfoPart& p) { return !p.padding; }));
    const size_t types = parts - (parts > tail.parts.size() + 5 ? 1 : 0);
    for (size_t i = 0; i < types; ++i) dataTypeTable[i] = uint8_t(i + 1);
    t_originalStatusPage = uint8_t(originalStatusPage);
    t_burnInResultPage = burnInResultPage <= 0xFF ? int(burnInResultPage) : -1;
    return 1;
}

// Both saves write the info block to its two copies and note its size.
R SaveInfoBlockOnly(Call& c, B infoBlock, U sectors, B driveInfo) {
    (void)driveInfo;
    if (!c.NeedsLoader()) return 0;
    if (!infoBlock || !sectors) return c.Fail(0x01);
    c.Firmware().SaveInfoBlock(0, infoBlock, size_t(sectors) * 512);
    c.Firmware().SaveInfoBlock(1, infoBlock, size_t(sectors) * 512);
    auto state = Lib().StateOf(c.DrivePtr());
    state.infoBlockSectors = sectors;
    Lib().UpdateState(c.DrivePtr(), state);
    return 1;
}

R SaveInfoBlock(Call& c, B dataTypeTable, B infoBlock, U sectors, B paramTable) {
    (void)dataTypeTable;
    (void)paramTable;
    const R r = SaveInfoBlockOnly(c, infoBlock, sectors, nullptr);
    if (r == 1) {
        auto state = Lib().StateOf(c.DrivePtr());
        state.originalStatusPage = t_originalStatusPage;
        Lib().UpdateState(c.DrivePtr(), state);
        if (t_burnInResultPage >= 0) c.Firmware().SetBurnInResultPage(uint8_t(t_burnInResultPage));
    }
    return r;
}

R DownloadIsp(Call& c, B image, U sectors, B paramTable, B settingTable) {
    (void)paramTable;
    (void)settingTable;
    if (c.Firmware().Mode() != RunMode::Mpisp) return c.Fail(kVendorCommandFail);
    if (!c.Firmware().DownloadIsp(image, sectors * 512)) return c.Fail(kFlowFail);
    return 1;
}

R CompareInfoCheckSum(Call& c, B paramTable, B infoBlock, U sectors) {
    (void)paramTable;
    if (!c.NeedsLoader()) return 0;
    if (!infoBlock || !sectors) return c.Fail(0x08);
    const uint32_t length = sectors * 512;
    if (!c.Firmware().InfoBlockEquals(0, infoBlock, length)) return c.Fail(kMismatch);
    return 1;
}

R WriteMpInfo(Call& c, B mpInfo, U sectors, B paramTable) {
    (void)paramTable;
    if (!c.NeedsLoader()) return 0;
    if (!c.Firmware().WriteMpInfo(mpInfo, sectors * 512)) return c.Fail(kFlowFail);
    return 1;
}

R ChkGPIOSetting(Call& c, B settingTable, B gpioBlock, U mode) {
    (void)settingTable;
    (void)mode;
    if (!c.NeedsLoader()) return 0;
    if (gpioBlock) std::memset(gpioBlock, 0, 512);
    return 1;
}

R TranRTC(Call& c, B paramTable) {
    (void)paramTable;
    return c.NeedsLoader() ? 1 : 0;
}

R SetPMIC(Call& c, B paramTable, B i2cTable) {
    (void)paramTable;
    (void)i2cTable;
    return c.NeedsLoader() ? 1 : 0;
}

R ReadRomVersion(Call& c, B romBlock, U mode, uint8_t* romCodeTag) {
    (void)mode;
    if (romBlock) {
        std::memset(romBlock, 0, 512);
        const std::string rom = c.Firmware().Config().romRevision;
        std::memcpy(romBlock, rom.data(), std::min<size_t>(rom.size(), 16));
    }
    if (romCodeTag) *romCodeTag = Lib().RomCodeTag();
    return 1;
}

// Both page reads answer the same way.
R ReadPhysicalPage(Call& c, B page, U sectors, U block, U pageNumber) {
    if (!c.NeedsLoader()) return 0;
    sim::PageAddress at;
    at.block = block;
    at.page = pageNumber;
    CopyOut(c.Firmware().ReadPage(at), page, sectors * 512);
    return 1;
}

R ReadPhysicalPageForRDT(Call& c, B page, U sectors, U block, U pageNumber) {
    return ReadPhysicalPage(c, page, sectors, block, pageNumber);
}

R RefRTLastBad(Call& c, U sysBlockFlags, B badInfo, B sysInfo, B infoBlock, B settingTable, B totalStatus) {
    (void)sysBlockFlags;
    (void)badInfo;
    (void)sysInfo;
    (void)infoBlock;
    (void)settingTable;
    (void)totalStatus;
    return c.NeedsLoader() ? 1 : 0;
}

R ShallowEraseFix(Call& c, B area, B paramTable) {
    (void)paramTable;
    if (!c.NeedsLoader()) return 0;
    if (area) std::memset(area, 0, 1024);
    return 1;
}

R ChkProgTime(Call& c, B timeTable, U sectors, B paramTable) {
    (void)paramTable;
    if (!c.NeedsLoader()) return 0;
    if (!timeTable) return c.Fail(kVendorCommandFail);
    const Geometry g = GeometryOf(c.Firmware());
    const uint32_t bytes = sectors * 512;
    std::memset(timeTable, 0, bytes);
    // Program time in microseconds per CH, CE and unit (4 x 4 x 8 words).
    for (uint32_t ch = 0; ch < g.channels; ++ch)
        for (uint32_t ce = 0; ce < g.cesPerChannel; ++ce)
            for (uint32_t unit = 0; unit < 8; ++unit) {
                const uint32_t at = ((ch * 4 + ce) * 8 + unit) * 4;
                if (at + 4 <= bytes) StoreLe32(timeTable + at, 1500);
            }
    return 1;
}

R DistinguishGrade(Call& c, B gradeBlock, U sectors, B paramTable) {
    (void)paramTable;
    if (!c.NeedsLoader()) return 0;
    if (!gradeBlock || sectors * 512 < 2048) return c.Fail(kVendorCommandFail);
    std::memset(gradeBlock, 0, sectors * 512);
    // One grade entry per CH/CE from 1024: the flash ID of that CH/CE, in 8-byte entries for
    // flash maker 0x89 and 16-byte ones (ID, then zeros) for the others.
    const auto& config = c.Firmware().Config();
    const uint32_t entry = config.flashId[0] == 0x89 ? 8 : 16;
    for (uint32_t i = 0; i < 16; ++i) {
        const auto it = config.chCeFlashIds.find(i);
        const auto& id = it != config.chCeFlashIds.end() ? it->second : config.flashId;
        std::copy(id.begin(), id.end(), gradeBlock + 1024 + i * entry);
    }
    return 1;
}

R RomCodeTag(Call&, uint8_t* romCodeTag, B paramTable) {
    (void)paramTable;
    if (romCodeTag) *romCodeTag = Lib().RomCodeTag();
    return 1;
}

// ---------------------------------------------------------------- NVMe functions

R OpenPCIeDrive(Call& c, uint8_t* table, uint8_t* count) {
    if (!table || !count) return c.Fail(kVendorCommandFail);
    const auto tokens = Lib().Open();
    for (size_t i = 0; i < tokens.size(); ++i) StoreLe32(table + i * 4, tokens[i]);
    *count = uint8_t(tokens.size());
    return 1;
}

R ClosePCIeDrive(Call&) {
    Lib().Close();
    return 1;
}

R PassThrough(Call& c, B data, U sectors, U opcode, U subOperation, U index, U arg6, U arg7) {
    sim::NvmeCommand cmd;
    cmd.dw[0] = opcode & 0xFF;
    cmd.dw[10] = sectors * 512 / 4;
    cmd.dw[12] = subOperation;
    cmd.dw[13] = index;
    cmd.dw[14] = arg6;
    cmd.dw[15] = arg7;
    if (!RunAdmin(c.Drive(), cmd, data, sectors * 512)) return c.Fail(kVendorCommandFail);
    return 1;
}

R ReadSector(Call& c, B data, U lba, U sectors) {
    return RunIo(c.Drive(), false, data, lba, sectors) ? 1 : c.Fail(kVendorCommandFail);
}

R WriteSector(Call& c, B data, U lba, U sectors) {
    return RunIo(c.Drive(), true, data, lba, sectors) ? 1 : c.Fail(kVendorCommandFail);
}

R IdentifyDevice(Call& c, B data, U sectors, U nsid, U controller) {
    sim::NvmeCommand cmd;
    cmd.dw[0] = nvme_admin_identify;
    cmd.dw[1] = nsid;
    cmd.dw[10] = controller ? NVME_IDENTIFY_CNS_CTRL : NVME_IDENTIFY_CNS_NS;
    const uint32_t length = std::min<uint32_t>(sectors * 512, 4096);
    if (!data || !RunAdmin(c.Drive(), cmd, data, length)) return c.Fail(kVendorCommandFail);
    return 1;
}

R StopDevDriver(Call&) {
    return 1;
}

R RecoveryDevDriver(Call&) {
    return 1;
}

R Format(Call& c) {
    sim::NvmeCommand cmd;
    cmd.dw[0] = nvme_admin_format_nvm;
    cmd.dw[1] = 1;
    return RunAdmin(c.Drive(), cmd, nullptr, 0) ? 1 : 0;
}

R WriteLba(Call& c, B data, U lba, U sectors, U timeoutMs) {
    (void)timeoutMs;
    return RunIo(c.Drive(), true, data, lba, sectors) ? 1 : 0;
}

R ReadLba(Call& c, B data, U lba, U sectors, U timeoutMs) {
    (void)timeoutMs;
    return RunIo(c.Drive(), false, data, lba, sectors) ? 1 : 0;
}

// ---------------------------------------------------------------- vendor data in

R ReadFlashId(Call& c, B id, U sectors) {
    CopyOut(c.Firmware().FlashIdBlock(), id, sectors * 512);
    return 1;
}

R ReadRam(Call& c, B data, U sectors, U address) {
    if (!c.NeedsLoader()) return 0;
    if (!data) return c.Fail(kVendorCommandFail);
    c.Firmware().ReadRam(address, data, sectors * 512);
    return 1;
}

R VendorFlashConnectivityTest(Call& c, B data, U sectors) {
    if (!c.NeedsLoader()) return 0;
    CopyOut(c.Firmware().FlashIdBlock(), data, sectors * 512);
    return 1;
}

R VendorReadDriveInfo(Call& c, B info, U sectors) {
    CopyOut(c.Firmware().DriveInfo(), info, std::min<uint32_t>(sectors * 512, kDriveInfoMax));
    return 1;
}

R ReadGlobEraseCnt(Call& c, B data, U sectors) {
    if (!data) return c.Fail(kVendorCommandFail);
    const auto counts = c.Firmware().EraseCounts();
    const uint32_t bytes = sectors * 512;
    std::memset(data, 0, bytes);
    for (size_t i = 0; i < counts.size() && (i + 1) * 2 <= bytes; ++i) StoreLe16(data + i * 2, counts[i]);
    return 1;
}

// ---------------------------------------------------------------- vendor data out

R DownloadFirmware(Call& c, B image, U sectors) {
    if (c.Firmware().Mode() != RunMode::Mpisp) return c.Fail(kWrongMode);
    if (!c.Firmware().DownloadIsp(image, sectors * 512)) return c.Fail(kFlowFail);
    return 1;
}

R WriteRam(Call& c, B data, U sectors, U address) {
    if (!c.NeedsLoader()) return 0;
    if (!data) return c.Fail(kVendorCommandFail);
    c.Firmware().WriteRam(address, data, sectors * 512);
    return 1;
}

R WritePhysicalPage(Call& c, B page, U sectors, U block, U pageNumber) {
    if (!c.NeedsLoader()) return 0;
    if (!page) return c.Fail(kVendorCommandFail);
    sim::PageAddress at;
    at.block = block;
    at.page = pageNumber;
    c.Firmware().WritePage(at, page, sectors * 512, nullptr);
    return 1;
}

R ProgSpiRom(Call& c, B image, U sectors) {
    sim::NvmeCommand cmd;
    cmd.dw[0] = vendorop::kDataOut;
    cmd.dw[10] = sectors * 512 / 4;
    cmd.dw[12] = vendorop::kProgramSpi;
    cmd.dw[13] = sectors * 512;
    if (!image || !RunAdmin(c.Drive(), cmd, image, sectors * 512)) return c.Fail(kVendorCommandFail);
    return 1;
}

// ---------------------------------------------------------------- vendor no data

R ErasePhysicalBlock(Call& c, U block, U channel, U ce, U lun, U plane, U mode) {
    (void)ce;
    (void)lun;
    (void)plane;
    (void)mode;
    if (!c.NeedsLoader()) return 0;
    c.Firmware().EraseBlock(block, uint8_t(channel));
    return 1;
}

R ResetCpu(Call& c) {
    c.Firmware().Reset(false);
    return 1;
}

}  // namespace

// One export of an entry with the shared prologue.
#define SIEVE_EXPORT(symbol, face, body)                                                  \
    namespace {                                                                           \
    constexpr auto& Export_##body = Entry<symbol, Face::face, body>::Export;              \
    }                                                                                     \
    STANDIN_EXPORT(symbol, Export_##body)

SIEVE_EXPORT("_ZELInitSieveDll", NoStatus, InitSieveDll)
SIEVE_EXPORT("_ZELGetSieveDllVersion", NoStatus, GetSieveDllVersion)
SIEVE_EXPORT("_ZelPtestGetFlashId", Drive, GetFlashId)
SIEVE_EXPORT("_ZelPtestResetDrive", Drive, ResetDrive)
SIEVE_EXPORT("_ZelPtestReadDriveInfo", Drive, ReadDriveInfo)
SIEVE_EXPORT("_ZelPtestCheckRunMode", Drive, CheckRunMode)
SIEVE_EXPORT("_ZelPtestDownloadMpisp", Drive, DownloadMpisp)
SIEVE_EXPORT("_ZelPtestDumpSysBlock", Drive, DumpSysBlock)
SIEVE_EXPORT("_ZelPtestSramTest", Drive, SramTest)
SIEVE_EXPORT("_ZelPtestFlashConnectivityTest", Drive, FlashConnectivityTest)
SIEVE_EXPORT("_ZelPtestSetChCeMap", Drive, SetChCeMap)
SIEVE_EXPORT("_ZelPtestTranDriveSettingTableToParamTable", Drive, TranDriveSettingTableToParamTable)
SIEVE_EXPORT("_ZelPtestSetCardMode", Drive, SetCardMode)
SIEVE_EXPORT("_ZelPtestTranAdj", Drive, TranAdj)
SIEVE_EXPORT("_ZELPtestProgramDummyAll", Drive, ProgramDummyAll)
SIEVE_EXPORT("_ZelPtestChangeId", Drive, ChangeId)
SIEVE_EXPORT("_ZelDataInVendorCmdReadFlashUniqueId", Drive, ReadFlashUniqueId)
SIEVE_EXPORT("_ZelPtestScanOrgBadBlock", Drive, ScanOrgBadBlock)
SIEVE_EXPORT("_ZelPtestScanEraseBadBlock", Drive, ScanEraseBadBlock)
SIEVE_EXPORT("_ZelPtestGenBadBlockBitMap", Plain, GenBadBlockBitMap)
SIEVE_EXPORT("_ZelPtestCalBadBlockCnt", Plain, CalBadBlockCnt)
SIEVE_EXPORT("_ZelPtestCalBadBlockCnt2", Plain, CalBadBlockCnt2)
SIEVE_EXPORT("_ZelPtestCheckRDTReport", Drive, CheckRDTReport)
SIEVE_EXPORT("_ZelPtestSetSystemBlockAndBoundaryBlock", Drive, SetSystemBlockAndBoundaryBlock)
SIEVE_EXPORT("_ZelPtestGenDiffAddrTable", Drive, GenDiffAddrTable)
SIEVE_EXPORT("_ZelPtestSetDiskCapacity", Drive, SetDiskCapacity)
STANDIN_EXPORT("_ZelPtestCalculateInfoBlockBufSize", CalculateInfoBlockBufSize)
STANDIN_EXPORT("_ZelPtestGenInfoBlockBuf", GenInfoBlockBuf)
SIEVE_EXPORT("_ZelPtestSaveInfoBlock", Drive, SaveInfoBlock)
SIEVE_EXPORT("_ZelPtestSaveInfoBlockOnly", Drive, SaveInfoBlockOnly)
SIEVE_EXPORT("_ZelPtestDownloadIsp", Drive, DownloadIsp)
SIEVE_EXPORT("_ZelPtestCompareInfoCheckSum", Drive, CompareInfoCheckSum)
SIEVE_EXPORT("_ZelPtestWriteMpInfo", Drive, WriteMpInfo)
SIEVE_EXPORT("_ZelPtestChkGPIOSetting", Drive, ChkGPIOSetting)
SIEVE_EXPORT("_ZelPtestTranRTC", Drive, TranRTC)
SIEVE_EXPORT("_ZelPtestSetPMIC", Drive, SetPMIC)
SIEVE_EXPORT("_ZelPtestReadRomVersion", Drive, ReadRomVersion)
SIEVE_EXPORT("_ZelDataInVendorCmdReadPhysicalPageForRDT", Drive, ReadPhysicalPageForRDT)
SIEVE_EXPORT("_ZelPtestRefRTLastBad", Drive, RefRTLastBad)
SIEVE_EXPORT("_ZELPtestShallowEraseFix", Drive, ShallowEraseFix)
SIEVE_EXPORT("_ZelPtestChkProgTime", Drive, ChkProgTime)
SIEVE_EXPORT("_ZelPtestDistinguishGrade", Drive, DistinguishGrade)
SIEVE_EXPORT("_ZelPtestRomCodeTag", Drive, RomCodeTag)
SIEVE_EXPORT("_ZelNVMeOpenPCIeDrive", Plain, OpenPCIeDrive)
SIEVE_EXPORT("_ZelNVMeClosePCIeDrive", Plain, ClosePCIeDrive)
SIEVE_EXPORT("_ZelNVMePassThrough", Drive, PassThrough)
SIEVE_EXPORT("_ZelNVMeReadSector", Drive, ReadSector)
SIEVE_EXPORT("_ZelNVMeWriteSector", Drive, WriteSector)
SIEVE_EXPORT("_ZelNVMeIdentifyDevice", Drive, IdentifyDevice)
SIEVE_EXPORT("_ZelNVMeStopDevDriver", Drive, StopDevDriver)
SIEVE_EXPORT("_ZelNVMeRecoveryDevDriver", Drive, RecoveryDevDriver)
SIEVE_EXPORT("_ZelNVMeFormat", DriveNoStatus, Format)
SIEVE_EXPORT("_ZelNVMeWriteLba", DriveNoStatus, WriteLba)
SIEVE_EXPORT("_ZelNVMeReadLba", DriveNoStatus, ReadLba)
SIEVE_EXPORT("_ZelDataInVendorCmdReadFlashId", Drive, ReadFlashId)
SIEVE_EXPORT("_ZelDataInVendorCmdReadRam", Drive, ReadRam)
SIEVE_EXPORT("_ZelDataInVendorCmdFlashConnectivityTest", Drive, VendorFlashConnectivityTest)
SIEVE_EXPORT("_ZelDataInVendorCmdReadPhysicalPage", Drive, ReadPhysicalPage)
SIEVE_EXPORT("_ZelDataInVendorCmdReadDriveInfo", Drive, VendorReadDriveInfo)
SIEVE_EXPORT("_ZelDataInVendorCmdReadGlobEraseCnt", Drive, ReadGlobEraseCnt)
SIEVE_EXPORT("_ZelDataOutVendorCmdDownloadFirmware", Drive, DownloadFirmware)
SIEVE_EXPORT("_ZelDataOutVendorCmdWriteRam", Drive, WriteRam)
SIEVE_EXPORT("_ZelDataOutVendorCmdWritePhysicalPage", Drive, WritePhysicalPage)
SIEVE_EXPORT("_ZelDataOutVendorCmdProgSpiRom", Drive, ProgSpiRom)
SIEVE_EXPORT("_ZelNonDataVendorCmdErasePhysicalBlock", Drive, ErasePhysicalBlock)
SIEVE_EXPORT("_ZelNonDataVendorCmdResetCpu", Drive, ResetCpu)
