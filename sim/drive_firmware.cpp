/*
 * Vendor, namespace and firmware-commit commands enter through Dispatch, which applies injected
 * faults, checks the transfer length and hands over to a handler that checks the run mode. The
 * handlers share one state: run mode, flash pages, MP information, slot images and drive
 * information, whose geometry bytes decide page size and block addresses. Boot and EnterMode move
 * between ROM, loader and ISP, and RefreshIdentity then rewrites what Identify shows. The two
 * info-block copies live in buffers that the physical pages can share, so page writes spill those
 * buffers first. Public methods lock the controller's mutex and call one another, so it must be
 * recursive.
 */
#include "sim/drive_firmware.h"

#include "platform/byte_order.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sim {
namespace {

using plat::LoadLe16;
using plat::LoadLe32;
using plat::StoreLe16;
using plat::StoreLe32;

// Status codes the firmware answers with.
constexpr uint8_t kInvalidField = 0x02;
constexpr uint8_t kSequenceError = 0x0C;    // not in this run mode
constexpr uint8_t kInvalidNamespace = 0x0B;
// Command specific (status code type 1).
constexpr uint8_t kInvalidFirmwareSlot = 0x06;
constexpr uint8_t kInvalidFirmwareImage = 0x07;
constexpr uint8_t kInsufficientCapacity = 0x15;
constexpr uint8_t kIdentifierUnavailable = 0x16;
constexpr uint8_t kAlreadyAttached = 0x18;
constexpr uint8_t kNotAttached = 0x1A;
constexpr uint8_t kControllerListInvalid = 0x1C;

constexpr uint32_t kRevisionArea = 0xFFF0;   // revision text of an ISP image (core 0)
// WriteRam and ReadRam keep the drive's RAM as a sparse map of pages of this size.
constexpr uint32_t kRamPage = 4096;

// Status code type 0, the generic command status.
NvmeResult Refuse(uint8_t sc) { return NvmeResult::Error(0, sc); }
NvmeResult RefuseSpecific(uint8_t sc) { return NvmeResult::Error(1, sc); }

// Text longer than the field is cut and no terminator is added; shorter text is followed by the
// pad byte.
void PutText(uint8_t* dst, size_t width, const std::string& text, uint8_t pad) {
    std::memset(dst, pad, width);
    std::memcpy(dst, text.data(), std::min(width, text.size()));
}

void PutPadded(char* dst, size_t width, const std::string& text) {
    std::memset(dst, ' ', width);
    std::memcpy(dst, text.data(), std::min(width, text.size()));
}

// A text field that holds something other than blanks and zeroes.
bool HasText(const uint8_t* p, size_t n) {
    return std::any_of(p, p + n, [](uint8_t b) { return b != ' ' && b != 0 && b != 0xFF; });
}

// Trailing blanks and zeroes are dropped, while those inside the text stay.
std::string TextOf(const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// A bitmap with the lowest n bits set (at most all eight).
uint8_t LowBits(uint32_t n) { return n >= 8 ? 0xFF : uint8_t((1u << n) - 1); }

// A zero byte passes, since a short text may be padded with zeroes. Callers pair this with HasText
// to turn down a field of zeroes.
bool Printable(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0 || (b >= 0x20 && b < 0x7F); });
}

}  // namespace

DriveFirmware::DriveFirmware(NvmeController& controller, const FirmwareConfig& config)
    : controller_(controller), config_(config) {
    std::lock_guard l(controller_.Mutex());
    // Taken before RefreshIdentity first overwrites the Identify fields. They are what the drive
    // falls back to when the MP information gives no serial or model.
    defaultSerial_ = controller_.Serial();
    defaultModel_ = controller_.Model();
    mode_ = config_.initialMode;
    runningRevision_ = controller_.SlotRevisions()[0];
    ispPresent_ = config_.ispPresent;
    burnIn_ = config_.burnInFirmware;
    mpInfo_.assign(kMpInfoBytes, 0);
    // A count of 0xFFFF marks a bad block. Numbers beyond the table are skipped, and EraseBlock
    // leaves the mark as it is.
    eraseCounts_.assign(config_.eraseTableEntries, config_.initialEraseCount);
    for (uint32_t b : config_.badBlocks)
        if (b < eraseCounts_.size()) eraseCounts_[b] = 0xFFFF;

    driveInfo_.assign(kDriveInfoBytes, 0);
    using namespace driveinfo;
    // The populated channels and CEs, as the flash-ID block lists them (entries CE * 4 + channel).
    driveInfo_[kChannelMask] = LowBits(config_.channels);
    driveInfo_[kCeMask] = LowBits(config_.cesPerChannel);
    driveInfo_[kEraseLoop] = 1;
    driveInfo_[kPlanes] = config_.planes;
    driveInfo_[kChannels] = config_.channels;
    // The interleave is the number of dies over the whole drive: 4 channels with 2 CEs of 1 die
    // give 8. SystemCopyAddress and WriteBurnInResultPages divide by it, so it must agree with the
    // channel and die counts.
    driveInfo_[kInterleave] = uint8_t(config_.channels * config_.cesPerChannel * config_.diesPerCe);
    driveInfo_[kDiesPerCe] = config_.diesPerCe;
    driveInfo_[kCes] = uint8_t(config_.channels * config_.cesPerChannel);
    // the flash blocks the erase-count table covers, and the factory-marked bad ones among them
    StoreLe16(&driveInfo_[kFlashBlocks], uint16_t(std::min<uint32_t>(config_.eraseTableEntries, 0xFFFF)));
    StoreLe16(&driveInfo_[kOriginalBadBlocks], uint16_t(config_.badBlocks.size()));
    // Two 512-byte sectors make a KB: 32 sectors a page are stored as 16.
    driveInfo_[kPageKBytes] = uint8_t(config_.sectorsPerPage / 2);
    std::copy(config_.systemCopies.begin(), config_.systemCopies.end(), driveInfo_.begin() + kSystemCopies);
    driveInfo_[kMpInfoBlock] = config_.systemCopies[2];
    driveInfo_[kSectorsPerPage] = config_.sectorsPerPage;
    StoreLe16(&driveInfo_[kPagesWritten], config_.pagesWritten);
    StoreLe32(&driveInfo_[kSlcUnit], config_.slcUnit);
    driveInfo_[kInfoFirstPage] = config_.infoFirstPage;
    driveInfo_[kRomResultPage] = config_.romResultPage;
    driveInfo_[kFlags] = config_.flags;

    // A configured capacity of zero means the sum of the namespaces present now. It is fixed here,
    // so deleting namespaces later does not shrink the drive.
    capacityBytes_ = config_.capacityBytes;
    if (!capacityBytes_)
        for (const auto& ns : controller_.Namespaces()) capacityBytes_ += ns.blockCount * ns.blockSize;

    // What the controller reports of namespace management and its firmware slots.
    nvme_id_ctrl& id = controller_.IdCtrl();
    id.oacs |= 0x0008;  // namespace management and attachment
    id.nn = std::max<uint32_t>(id.nn, config_.maxNamespaces);
    std::memset(id.tnvmcap, 0, sizeof id.tnvmcap);
    // The field is 16 bytes, least significant first; the upper eight stay zero from the memset.
    for (int i = 0; i < 8; ++i) id.tnvmcap[i] = uint8_t(capacityBytes_ >> (8 * i));

    // Must be fetched before the loop below installs Dispatch for the same opcode. Taken
    // afterwards it would be Dispatch itself, and FirmwareCommit would call itself without end.
    baseCommit_ = controller_.AdminHandler(nvme_admin_fw_commit);
    // The handler captures this, so the object has to stay at its address for as long as the
    // controller may call it.
    auto handler = [this](const NvmeCommand& c, uint8_t* d, uint32_t n) { return Dispatch(c, d, n); };
    for (uint8_t opcode : {vendorop::kNoData, vendorop::kDataOut, vendorop::kDataIn, uint8_t(nvme_admin_ns_mgmt),
                           uint8_t(nvme_admin_ns_attach), uint8_t(nvme_admin_fw_commit)})
        controller_.SetAdminHandler(opcode, handler);
    RefreshIdentity();
}

// ---------------------------------------------------------------- public API

void DriveFirmware::SetChipTag(const std::string& tag) {
    // FlashIdBlock reads the tag from the configuration at each call, so the next read shows the
    // new one.
    std::lock_guard l(controller_.Mutex());
    config_.chipTag = tag;
}

void DriveFirmware::SetFlashId(const std::array<uint8_t, 8>& id) {
    std::lock_guard l(controller_.Mutex());
    config_.flashId = id;
}

RunMode DriveFirmware::Mode() const {
    std::lock_guard l(controller_.Mutex());
    return mode_;
}

// Changes the mode without a boot: RAM, a half-received loader and a pending slot are left as they
// are.
void DriveFirmware::SetMode(RunMode mode) {
    std::lock_guard l(controller_.Mutex());
    EnterMode(mode);
}

void DriveFirmware::Reset(bool forceRom) {
    std::lock_guard l(controller_.Mutex());
    // PowerOn boots too but is not counted, and it does not ask for ROM.
    ++resets_;
    Boot(forceRom);
}

void DriveFirmware::PowerOn() {
    std::lock_guard l(controller_.Mutex());
    Boot(false);
}

// The ISP stays present, but Boot ends in ROM as if its code did not start. The setting holds
// until it is changed back.
void DriveFirmware::SetIspBootFails(bool fails) {
    std::lock_guard l(controller_.Mutex());
    ispBootFails_ = fails;
}

void DriveFirmware::Boot(bool forceRom) {
    // RAM and the packets of an unfinished loader download do not survive a boot.
    ram_.clear();
    mpisp_.clear();
    // The slot committed for the next reset becomes active before EnterMode, which takes the
    // running revision from the active slot. In the other order the drive would still report the
    // old slot's revision.
    if (pendingSlot_) {
        controller_.SetActiveSlot(pendingSlot_);
        pendingSlot_ = 0;
    }
    RunMode next = forceRom ? RunMode::Rom : (ispPresent_ && !ispBootFails_ ? RunMode::Isp : RunMode::Rom);
    // The override wins over the forced ROM as well, and it stays set for later boots until it is
    // replaced or emptied.
    if (resetOverride_) next = *resetOverride_;
    EnterMode(next);
}

void DriveFirmware::SetResetOverride(std::optional<RunMode> mode) {
    std::lock_guard l(controller_.Mutex());
    resetOverride_ = mode;
}

bool DriveFirmware::LoadMpisp(const uint8_t* data, uint32_t length) {
    std::lock_guard l(controller_.Mutex());
    // The loader is accepted in ROM mode alone, as the vendor download is. Empty or oversized
    // images are refused with the state unchanged.
    if (mode_ != RunMode::Rom || !data || !length || length > kMaxMpispBytes) return false;
    // Stored before EnterMode, because the identity refresh there reads the loader's version from
    // the end of this image.
    mpispLoaded_.assign(data, data + length);
    EnterMode(RunMode::Mpisp);
    return true;
}

std::vector<uint8_t> DriveFirmware::MpispImage() const {
    std::lock_guard l(controller_.Mutex());
    return mpispLoaded_;
}

// Replaces the image of slot 1 from loader mode. The new code does not run until a later boot.
bool DriveFirmware::DownloadIsp(const uint8_t* data, uint32_t length) {
    std::lock_guard l(controller_.Mutex());
    if (mode_ != RunMode::Mpisp || !data || !length || length > kMaxIspBytes) return false;
    slotImages_[0].assign(data, data + length);
    ispPresent_ = true;
    // Both marks are cleared because EraseBlock takes the ISP as gone once both are set. A mark
    // left from an earlier erase would let the loss of one copy count as the loss of both.
    copyErased_[0] = copyErased_[1] = false;
    controller_.SetActiveSlot(1);
    // A slot still waiting from a commit would otherwise replace slot 1 at the next boot.
    pendingSlot_ = 0;
    if (auto rev = ImageRevision(slotImages_[0])) controller_.SlotRevisions()[0] = *rev;
    return true;
}

std::vector<uint8_t> DriveFirmware::IspImage() const {
    std::lock_guard l(controller_.Mutex());
    return slotImages_[0];
}

bool DriveFirmware::IspPresent() const {
    std::lock_guard l(controller_.Mutex());
    return ispPresent_;
}

void DriveFirmware::SetIspPresent(bool present) {
    std::lock_guard l(controller_.Mutex());
    ispPresent_ = present;
}

std::vector<uint8_t> DriveFirmware::BootIsp() const {
    std::lock_guard l(controller_.Mutex());
    return bootIsp_;
}

std::vector<uint8_t> DriveFirmware::SpiRom() const {
    std::lock_guard l(controller_.Mutex());
    return spiRom_;
}

bool DriveFirmware::IndexBlockWritten() const {
    std::lock_guard l(controller_.Mutex());
    return indexBlock_;
}

// In ISP mode this is the text latched when the mode was entered, so a new slot revision does not
// show until the ISP boots again.
std::string DriveFirmware::RunningRevision() const {
    std::lock_guard l(controller_.Mutex());
    switch (mode_) {
    case RunMode::Rom:
        return config_.romRevision;
    case RunMode::Mpisp:
        return LoaderRevision();
    case RunMode::Isp:
        break;
    }
    return runningRevision_;
}

std::string DriveFirmware::SlotRevision(uint8_t slot) const {
    std::lock_guard l(controller_.Mutex());
    // Slots count from 1 and the array from 0. A slot outside 1 to 7 gives an empty text.
    return slot >= 1 && slot <= 7 ? controller_.SlotRevisions()[slot - 1] : std::string();
}

uint8_t DriveFirmware::ActiveSlot() const {
    std::lock_guard l(controller_.Mutex());
    return controller_.ActiveSlot();
}

bool DriveFirmware::BurnInFirmware() const {
    std::lock_guard l(controller_.Mutex());
    return burnIn_;
}

void DriveFirmware::SetBurnInFirmware(bool burnIn) {
    std::lock_guard l(controller_.Mutex());
    burnIn_ = burnIn;
}

std::vector<uint8_t> DriveFirmware::FlashIdBlock() const {
    std::lock_guard l(controller_.Mutex());
    std::vector<uint8_t> b(kFlashIdBlockBytes, 0);
    b[flashid::kRunMode] = uint8_t(mode_);
    static_assert(sizeof config_.flashId == flashid::kIdEntryBytes);
    if (config_.flashIdTable) {
        // The table has a fixed four entries per CE, also when fewer channels are fitted. CE 1,
        // channel 2 is entry 6, which starts 48 bytes into the table; entries of absent channels
        // stay zero.
        for (uint32_t ce = 0; ce < config_.cesPerChannel && ce < 4; ++ce)
            for (uint32_t ch = 0; ch < config_.channels && ch < 4; ++ch)
                std::copy(config_.flashId.begin(), config_.flashId.end(),
                          b.begin() + flashid::kIds + (ce * 4 + ch) * flashid::kIdEntryBytes);
    } else {
        // Without a table, a tag stands where the first entries would be.
        std::memcpy(&b[flashid::kIds], flashid::kNoTableTag, flashid::kNoTableTagBytes);
    }
    std::memcpy(&b[flashid::kChipTag], config_.chipTag.data(),
                std::min<size_t>(config_.chipTag.size(), flashid::kChipTagBytes));
    return b;
}

std::vector<uint8_t> DriveFirmware::DriveInfo() const {
    std::lock_guard l(controller_.Mutex());
    using namespace driveinfo;
    // The live fields are laid over a copy, so the stored block keeps what the constructor and
    // PatchDriveInfo put there. A patch to one of these live fields can therefore be covered again
    // when the block is read.
    std::vector<uint8_t> b = driveInfo_;
    if (ispPresent_) std::memcpy(&b[kParameterTag], "QV5520PARA", 10);
    if (pretestDone_) StoreLe16(&b[kPretestBadBlocks], config_.pretestBadBlocks);
    std::copy(config_.flashId.begin(), config_.flashId.begin() + flashid::kIdBytes, b.begin() + kFlashId);
    const std::string revision = RunningRevision();
    PutText(&b[kRevision], kRevisionBytes, revision, ' ');
    if (mode_ == RunMode::Isp && burnIn_) std::memcpy(&b[kBurnInTag], "RDT", 3);
    return b;
}

void DriveFirmware::PatchDriveInfo(uint32_t offset, const std::vector<uint8_t>& bytes) {
    std::lock_guard l(controller_.Mutex());
    // Bytes past the end of the block are dropped. A patch to the geometry bytes takes effect at
    // once, since PageDataBytes and SystemCopyAddress read them at each call.
    if (offset >= driveInfo_.size()) return;
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), driveInfo_.size() - offset), driveInfo_.begin() + offset);
}

std::vector<uint8_t> DriveFirmware::MpInfo() const {
    std::lock_guard l(controller_.Mutex());
    return mpInfo_;
}

bool DriveFirmware::WriteMpInfo(const uint8_t* data, uint32_t length) {
    std::lock_guard l(controller_.Mutex());
    // Bytes after the first kMpInfoBytes are ignored. The identity shown does not change here; it
    // follows when the ISP mode is next entered.
    if (mode_ == RunMode::Rom || !data || length < kMpInfoBytes) return false;
    StoreMpInfo(data);
    return true;
}

std::vector<uint8_t> DriveFirmware::OptionTable() const {
    std::lock_guard l(controller_.Mutex());
    return std::vector<uint8_t>(mpInfo_.begin(), mpInfo_.begin() + kOptionTableBytes);
}

std::vector<uint8_t> DriveFirmware::LastOptionChange() const {
    std::lock_guard l(controller_.Mutex());
    return optionChange_;
}

// Saves an info block as copy 0 or 1. The same bytes are reachable in two ways, by the
// information-block address and by the physical address of the system block, so both are served
// from one buffer instead of storing the pages twice. Null data writes the parameter pages and no
// information pages.
void DriveFirmware::SaveInfoBlock(int copy, const uint8_t* data, size_t length) {
    std::lock_guard l(controller_.Mutex());
    if (copy < 0 || copy > 1) return;
    const uint32_t pageBytes = PageDataBytes();
    const uint32_t first = driveInfo_[driveinfo::kInfoFirstPage];
    const PageAddress physical = SystemCopyAddress(driveInfo_[driveinfo::kSystemCopies + uint32_t(copy)]);
    // Fills the pages in front of the information; the block itself starts at page first.
    WriteParameterPages(physical);
    // The information-block form: one buffer for the copy. A save over the
    // same pages writes over the buffer's front; pages behind what it writes
    // keep what they held, as on the flash.
    if (!data) length = 0;
    // Rounded up to whole pages: 40000 bytes at 16384 a page take 3 pages, and the last 9152 bytes
    // of the third are filled with 0xFF.
    const uint32_t pages = uint32_t((length + pageBytes - 1) / pageBytes);
    InfoCopy& logical = infoCopies_[size_t(copy)];
    // Both copies use the first copy's number as their block here and are told apart by address
    // byte a, which is the copy index.
    const uint32_t block = driveInfo_[driveinfo::kSystemCopies];
    // A buffer has one block, first page and page size. If the drive information has changed since
    // the last save, the old pages are moved to single pages so they keep their old addresses.
    if (!logical.Empty() && (logical.block != block || logical.first != first || logical.pageBytes != pageBytes))
        SpillInfoCopy(copy);
    if (pages) {
        // The physical pages of the last save that this one does not write over
        // keep what they held.
        PageAddress mirror = physical;
        mirror.page = first;
        // The old mirror can be written over in place when it starts at the same address and is no
        // longer than this save. Otherwise its pages are stored singly before the buffer changes
        // beneath them.
        if (logical.mirrorPages && !(logical.mirror == mirror && logical.mirrorPages <= pages)) SpillMirror(copy);
        logical.block = block;
        logical.first = first;
        logical.pageBytes = pageBytes;
        // The other copy holding just these pages (the save before this one)
        // lends its buffer; otherwise this copy writes its own.
        const InfoCopy& other = infoCopies_[size_t(1 - copy)];
        const size_t whole = size_t(pages) * pageBytes;
        // Lending needs the same layout and the same bytes, including the 0xFF fill, and this copy
        // must not hold more pages than are being saved, or its remaining pages would be lost. It
        // spares a second buffer when both copies are saved with equal data.
        const bool lend = logical.Pages() <= pages && other.shared && other.shared != logical.shared &&
                          other.block == block && other.first == first && other.pageBytes == pageBytes &&
                          other.shared->size() == whole && std::memcmp(other.shared->data(), data, length) == 0 &&
                          std::all_of(other.shared->begin() + long(length), other.shared->end(),
                                      [](uint8_t b) { return b == 0xFF; });
        if (lend) {
            logical.shared = other.shared;
        } else {
            // OwnBytes gives up sharing first, so this write cannot change the other copy.
            std::vector<uint8_t>& bytes = logical.OwnBytes();
            // Grows and does not shrink, which keeps the pages behind a shorter save.
            if (bytes.size() < whole) bytes.resize(whole);
            std::memcpy(bytes.data(), data, length);
            std::fill_n(bytes.begin() + long(length), whole - length, uint8_t(0xFF));
        }
        // Single pages written before in the range are this buffer's now.
        PageAddress at;
        at.system = true;
        at.block = block;
        at.a = uint8_t(copy);
        for (at.page = first; at.page < first + pages; ++at.page) pages_.erase(at);
        // The physical copy: the same pages, held by the buffer.
        for (at = mirror; at.page < first + pages; ++at.page) {
            // Two copy numbers may lead to the same physical pages. The other copy's mirror is
            // then stored singly, and the line below removes the page this save takes over, so the
            // spill has to come first.
            if (InMirror(infoCopies_[size_t(1 - copy)], at)) SpillMirror(1 - copy);
            pages_.erase(at);
        }
        logical.mirror = mirror;
        logical.mirrorPages = pages;
    }
    ispPresent_ = true;
    copyErased_[0] = copyErased_[1] = false;
}

void DriveFirmware::WriteParameterPages(const PageAddress& copy) {
    const uint32_t pageBytes = PageDataBytes();
    std::vector<uint8_t> spare(kSpareBytes, 0);
    spare[0] = 0xE1;
    std::vector<uint8_t> data(pageBytes);
    for (uint32_t page = 0; page < driveInfo_[driveinfo::kInfoFirstPage]; ++page) {
        // The drive information, then a fill that tells the pages apart.
        for (uint32_t i = 0; i < pageBytes; ++i) data[i] = uint8_t(page * 37 + i * 11 + (i >> 9));
        std::copy_n(driveInfo_.begin(), std::min<size_t>(driveInfo_.size(), pageBytes), data.begin());
        PageAddress at = copy;
        at.page = page;
        WritePage(at, data.data(), pageBytes, spare.data());
    }
}

// Writes the code to both physical system copies as single pages: the parameter pages first, then
// the code from the first information page on. The part of the last page the code does not reach
// reads 0xFF. It is the write-index-block command that brings the slot 1 image here.
void DriveFirmware::StoreSystemBlock(const std::vector<uint8_t>& code) {
    std::lock_guard l(controller_.Mutex());
    const uint32_t pageBytes = PageDataBytes();
    std::vector<uint8_t> spare(kSpareBytes, 0);
    spare[0] = 0xE1;
    for (uint32_t copy = 0; copy < 2; ++copy) {
        const PageAddress physical = SystemCopyAddress(driveInfo_[driveinfo::kSystemCopies + copy]);
        WriteParameterPages(physical);
        PageAddress at = physical;
        at.page = driveInfo_[driveinfo::kInfoFirstPage];
        for (size_t from = 0; from < code.size(); from += pageBytes, ++at.page)
            WritePage(at, code.data() + from, uint32_t(std::min<size_t>(pageBytes, code.size() - from)), spare.data());
    }
    ispPresent_ = true;
    copyErased_[0] = copyErased_[1] = false;
}

// Hands the information pages of a copy to the visitor in order, the last one shortened to the
// length asked for. A false from the visitor ends the walk and is returned.
bool DriveFirmware::VisitInfoBlock(int copy, uint32_t length,
                                   const std::function<bool(const uint8_t*, uint32_t)>& visit) const {
    std::lock_guard l(controller_.Mutex());
    const uint32_t pageBytes = PageDataBytes();
    PageAddress logical;
    logical.system = true;
    logical.block = driveInfo_[driveinfo::kSystemCopies];
    logical.a = uint8_t(copy);
    logical.page = driveInfo_[driveinfo::kInfoFirstPage];
    for (uint32_t at = 0; at < length; at += pageBytes, ++logical.page) {
        const uint32_t n = std::min(pageBytes, length - at);
        // A buffered page is passed by pointer, without copying it. The visitor may use the
        // pointer during its call alone, as the fallback page is a local of this loop.
        const uint8_t* page = InfoCopyPage(logical);
        std::vector<uint8_t> single;
        // ReadPage steps in when the page is not in the buffer, or when the buffer was laid out
        // with pages too small for this piece. It fills what was not written with 0xFF.
        if (!page || infoCopies_[size_t(copy)].pageBytes < n) {
            single = ReadPage(logical);
            page = single.data();
        }
        if (!visit(page, n)) return false;
    }
    return true;
}

// Returns exactly length bytes, with 0xFF where no page was written.
std::vector<uint8_t> DriveFirmware::InfoBlock(int copy, uint32_t length) const {
    std::vector<uint8_t> out;
    out.reserve(length);
    VisitInfoBlock(copy, length, [&](const uint8_t* page, uint32_t n) {
        out.insert(out.end(), page, page + n);
        return true;
    });
    return out;
}

// Compares page by page without building the whole block, and stops at the first page that
// differs. A length of zero counts as equal.
bool DriveFirmware::InfoBlockEquals(int copy, const uint8_t* data, uint32_t length) const {
    uint32_t at = 0;
    return VisitInfoBlock(copy, length, [&](const uint8_t* page, uint32_t n) {
        const bool same = std::memcmp(page, data + at, n) == 0;
        at += n;
        return same;
    });
}

// Finds a page in a copy's buffer, or null. The page is tested against first before the
// subtraction, which is unsigned and would wrap for a parameter page. The pointer holds until the
// buffer is changed or released.
const uint8_t* DriveFirmware::InfoCopyPage(const PageAddress& at) const {
    if (!at.system || at.a > 1 || at.b || at.c || at.d || at.e) return nullptr;
    const InfoCopy& copy = infoCopies_[at.a];
    if (copy.Empty() || at.block != copy.block || at.page < copy.first || at.page - copy.first >= copy.Pages())
        return nullptr;
    return copy.Bytes().data() + size_t(at.page - copy.first) * copy.pageBytes;
}

const std::vector<uint8_t>& DriveFirmware::InfoCopy::Bytes() const {
    static const std::vector<uint8_t> none;
    return shared ? *shared : none;
}

// Copy on write: a buffer the other copy also holds is duplicated before it is handed out for
// writing. Code that changes bytes must go through here and not through shared.
std::vector<uint8_t>& DriveFirmware::InfoCopy::OwnBytes() {
    if (!shared)
        shared = std::make_shared<std::vector<uint8_t>>();
    else if (shared.use_count() > 1)
        shared = std::make_shared<std::vector<uint8_t>>(*shared);
    return *shared;
}

bool DriveFirmware::InMirror(const InfoCopy& c, const PageAddress& at) {
    // Buffered pages can also have a physical address. This asks whether a physical page is one of
    // them, by setting its page number back to the first page and comparing the rest of the
    // address.
    if (at.system || !c.mirrorPages || at.page < c.first || at.page - c.first >= c.mirrorPages) return false;
    PageAddress base = at;
    base.page = c.first;
    return base == c.mirror;
}

int DriveFirmware::MirrorCopyAt(const PageAddress& at) const {
    for (int copy = 0; copy < 2; ++copy)
        if (InMirror(infoCopies_[size_t(copy)], at)) return copy;
    return -1;
}

// Turns the mirrored physical pages into single pages, after which the buffer may change without
// touching them. The spare area gets 0xE1 and zeroes, the same bytes ReadPage shows for a mirrored
// page, so a reader sees no difference.
void DriveFirmware::SpillMirror(int copy) {
    InfoCopy& c = infoCopies_[size_t(copy)];
    PageAddress at = c.mirror;
    for (uint32_t i = 0; i < c.mirrorPages; ++i, ++at.page) {
        Page& p = pages_[at];
        p.bytes.assign(size_t(c.pageBytes) + kSpareBytes, 0);
        std::copy_n(c.Bytes().begin() + long(size_t(i) * c.pageBytes), c.pageBytes, p.bytes.begin());
        p.bytes[c.pageBytes] = 0xE1;
        p.dataBytes = c.pageBytes;
    }
    // Cleared last, as the loop above counts by it.
    c.mirrorPages = 0;
}

void DriveFirmware::SpillInfoCopy(int copy) {
    // The mirror goes first because its pages are copied out of the buffer that is released at the
    // end.
    SpillMirror(copy);
    InfoCopy& c = infoCopies_[size_t(copy)];
    PageAddress at;
    at.system = true;
    at.block = c.block;
    at.a = uint8_t(copy);
    for (uint32_t i = 0; i < c.Pages(); ++i) {
        at.page = c.first + i;
        Page& p = pages_[at];
        // The spare area is 0xFF here, unlike in a physical page, because that is what ReadPage
        // returns for a buffered page in the information-block form.
        p.bytes.assign(size_t(c.pageBytes) + kSpareBytes, 0xFF);
        std::copy_n(c.Bytes().begin() + long(size_t(i) * c.pageBytes), c.pageBytes, p.bytes.begin());
        p.dataBytes = c.pageBytes;
    }
    // Drops this copy's hold on the buffer; the other copy keeps it if the two shared it.
    c = InfoCopy();
}

void DriveFirmware::WriteRam(uint32_t address, const uint8_t* data, uint32_t length) {
    std::lock_guard l(controller_.Mutex());
    for (uint32_t i = 0; i < length;) {
        // Split at page borders: 4 bytes at address 0xFFE put 2 at the end of page 0 and 2 at the
        // start of page 1. The 64-bit sum keeps the address from wrapping before it is divided.
        const uint64_t a = uint64_t(address) + i;
        auto& page = ram_[uint32_t(a / kRamPage)];
        // A new page starts as zeroes, matching what ReadRam returns for RAM that was not written.
        if (page.empty()) page.assign(kRamPage, 0);
        const uint32_t off = uint32_t(a % kRamPage);
        const uint32_t n = std::min(length - i, kRamPage - off);
        std::memcpy(page.data() + off, data + i, n);
        i += n;
    }
}

void DriveFirmware::ReadRam(uint32_t address, uint8_t* out, uint32_t length) const {
    std::lock_guard l(controller_.Mutex());
    for (uint32_t i = 0; i < length;) {
        const uint64_t a = uint64_t(address) + i;
        const uint32_t off = uint32_t(a % kRamPage);
        const uint32_t n = std::min(length - i, kRamPage - off);
        // A missing page is read as zeroes and is not created.
        auto it = ram_.find(uint32_t(a / kRamPage));
        if (it == ram_.end())
            std::memset(out + i, 0, n);
        else
            std::memcpy(out + i, it->second.data() + off, n);
        i += n;
    }
}

uint32_t DriveFirmware::PageDataBytes() const {
    std::lock_guard l(controller_.Mutex());
    const uint32_t s = driveInfo_[driveinfo::kSectorsPerPage];
    // A stored count of zero is taken as 32 sectors, or 16384 bytes, so that the divisions by the
    // page size elsewhere cannot meet a zero.
    return (s ? s : 32) * 512;
}

// Stores one page with its spare area. Data beyond the page size is cut, a short page is filled
// with 0xFF, and a null spare leaves the spare area 0xFF.
void DriveFirmware::WritePage(const PageAddress& at, const uint8_t* data, uint32_t dataLength, const uint8_t* spare) {
    std::lock_guard l(controller_.Mutex());
    const uint32_t pageBytes = PageDataBytes();
    if (at.system && at.a < 2 && InfoCopyPage(at)) {
        // A page of an info-block copy's buffer: it leaves the buffer.
        SpillInfoCopy(at.a);
    }
    // The same holds for a physical page served from a buffer. Both spills come before the entry
    // below is taken, because they write the old contents into it.
    if (const int copy = MirrorCopyAt(at); copy >= 0) SpillMirror(copy);
    Page& p = pages_[at];
    p.bytes.assign(size_t(pageBytes) + kSpareBytes, 0xFF);
    p.dataBytes = pageBytes;
    std::memcpy(p.bytes.data(), data, std::min(dataLength, pageBytes));
    if (spare) std::memcpy(p.bytes.data() + pageBytes, spare, kSpareBytes);
    // The MP information lives in the first page of its system-block copy.
    if (!at.system && at.page == 0 && dataLength >= kMpInfoBytes) {
        // A page write that lands on the MP information's place must update mpInfo_ too, or the
        // read-back command and the next boot would use the old information.
        const PageAddress mp = SystemCopyAddress(driveInfo_[driveinfo::kMpInfoCopy]);
        if (at.block == mp.block && at.a == mp.a && at.c == mp.c && at.d == mp.d && at.e == mp.e) {
            std::memcpy(mpInfo_.data(), data, kMpInfoBytes);
            mpInfoWritten_ = true;
        }
    }
}

// Sources are tried in order: MP information, info-block buffer, mirror, single page. The first
// match answers, and an address found in none of them reads as erased flash, 0xFF throughout.
std::vector<uint8_t> DriveFirmware::ReadPage(const PageAddress& at) const {
    std::lock_guard l(controller_.Mutex());
    const uint32_t pageBytes = PageDataBytes();
    std::vector<uint8_t> out(pageBytes + kSpareBytes, 0xFF);
    // The information-block form addresses the MP information by address byte 2; the block
    // word does not choose it (the MP-info read-back names its block, the QC's option-table
    // read names block 0).
    if (at.system && at.a == 2) {
        if (mpInfoWritten_) {
            const uint64_t from = uint64_t(at.page) * pageBytes;
            if (from < kMpInfoBytes)
                std::copy_n(mpInfo_.begin() + long(from), std::min<uint64_t>(pageBytes, kMpInfoBytes - from), out.begin());
        }
        return out;
    }
    if (const uint8_t* page = InfoCopyPage(at)) {
        std::copy_n(page, std::min(pageBytes, infoCopies_[at.a].pageBytes), out.begin());
        return out;
    }
    if (const int copy = MirrorCopyAt(at); copy >= 0) {
        const InfoCopy& c = infoCopies_[size_t(copy)];
        std::copy_n(c.Bytes().begin() + long(size_t(at.page - c.first) * c.pageBytes), std::min(pageBytes, c.pageBytes),
                    out.begin());
        // A mirrored page stores no spare area, so it is made up here in the form SpillMirror
        // would write.
        std::fill_n(out.begin() + pageBytes, kSpareBytes, uint8_t(0));
        out[pageBytes] = 0xE1;
        return out;
    }
    auto it = pages_.find(at);
    if (it != pages_.end()) {
        const Page& p = it->second;
        // A page keeps the data size it was written with. If the page size has changed since, the
        // data is cut or followed by 0xFF, and the spare area is taken from behind the old data
        // size.
        std::copy_n(p.bytes.begin(), std::min(p.dataBytes, pageBytes), out.begin());
        std::copy_n(p.bytes.begin() + p.dataBytes, kSpareBytes, out.begin() + pageBytes);
    }
    return out;
}

bool DriveFirmware::PageWritten(const PageAddress& at) const {
    std::lock_guard l(controller_.Mutex());
    return pages_.count(at) != 0 || InfoCopyPage(at) != nullptr || MirrorCopyAt(at) >= 0;
}

// Erases the physical pages of a block on one channel, whatever their other address bytes, and
// then works out which system copies went with them.
void DriveFirmware::EraseBlock(uint32_t block, uint8_t channel) {
    std::lock_guard l(controller_.Mutex());
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (!it->first.system && it->first.block == block && it->first.c == channel)
            it = pages_.erase(it);
        else
            ++it;
    }
    // The mirror is dropped without a spill, since these physical pages are now erased. This has
    // to come before the SpillMirror below, which would otherwise write them back.
    for (InfoCopy& c : infoCopies_)
        if (c.mirrorPages && c.mirror.block == block && c.mirror.c == channel) c.mirrorPages = 0;
    if (!eraseCounts_.empty()) {
        uint16_t& count = eraseCounts_[block % eraseCounts_.size()];
        // Counting stops at 0xFFFE, so a worn block does not turn into 0xFFFF, the mark of a bad
        // one.
        if (count != 0xFFFF && count < 0xFFFE) ++count;
    }
    // System-block copies in this block are gone: the info block (copies 0 and 1, which
    // carry the ISP code) and the MP information.
    for (uint32_t copy = 0; copy < copyErased_.size(); ++copy) {
        const uint8_t number = driveInfo_[driveinfo::kSystemCopies + copy];
        const PageAddress at = SystemCopyAddress(number);
        if (at.block != block || at.c != channel) continue;
        copyErased_[copy] = true;
        if (copy < 2) {
            // The information-block form of the copy goes with its physical block, including pages
            // that were spilled or written singly.
            for (auto it = pages_.begin(); it != pages_.end();)
                it = it->first.system && it->first.a == copy ? pages_.erase(it) : std::next(it);
            SpillMirror(int(copy));  // a physical copy elsewhere keeps its pages
            infoCopies_[copy] = InfoCopy();
        }
        if (driveinfo::kSystemCopies + copy == driveinfo::kMpInfoCopy) {
            // The copy kept for the read-back command is zeroed, and without the written flag the
            // identity falls back to the defaults at the next refresh.
            std::fill(mpInfo_.begin(), mpInfo_.end(), 0);
            mpInfoWritten_ = false;
        }
    }
    // One remaining copy is enough to boot from. With both gone, Boot ends in ROM.
    if (copyErased_[0] && copyErased_[1]) ispPresent_ = false;
}

std::vector<uint16_t> DriveFirmware::EraseCounts() const {
    std::lock_guard l(controller_.Mutex());
    return eraseCounts_;
}

PageAddress DriveFirmware::SystemCopyAddress(uint32_t number) const {
    std::lock_guard l(controller_.Mutex());
    using namespace driveinfo;
    // Zero geometry bytes get stand-by values so that the divisions below are defined.
    const uint32_t planes = driveInfo_[kPlanes] ? driveInfo_[kPlanes] : 2;
    const uint32_t channels = driveInfo_[kChannels] ? driveInfo_[kChannels] : 4;
    const uint32_t interleave = driveInfo_[kInterleave] ? driveInfo_[kInterleave] : channels;
    const uint32_t dies = driveInfo_[kDiesPerCe] ? driveInfo_[kDiesPerCe] : 1;
    PageAddress a;
    // With 2 planes, 4 channels, interleave 8 and 1 die per CE, number 29 gives block 1 and
    // remainder 13. From that follow a = 1 and 5 within the plane, which is channel 1, CE 1 and
    // die 0.
    a.block = number / (interleave * planes);
    const uint32_t r = number % (interleave * planes);
    a.a = uint8_t(r / interleave);
    const uint32_t s = r % interleave;
    const uint32_t x = s / channels;
    a.c = uint8_t(s % channels);
    a.d = uint8_t(x / dies);
    a.e = uint8_t(x % dies);
    return a;
}

void DriveFirmware::SetBurnInResult(const std::vector<uint8_t>& data) {
    std::lock_guard l(controller_.Mutex());
    burnInResult_ = data;
    WriteBurnInResultPages();
}

void DriveFirmware::SetBurnInResultPage(uint8_t page) {
    std::lock_guard l(controller_.Mutex());
    // An unchanged page number writes nothing. A new one writes the result again at its new place,
    // and the pages at the old place stay.
    if (driveInfo_[driveinfo::kRomResultPage] == page) return;
    driveInfo_[driveinfo::kRomResultPage] = page;
    WriteBurnInResultPages();
}

// Puts the result on flash twice: from the configured result page on, and from the start of the
// block the drive information names. An empty result leaves the flash as it is.
void DriveFirmware::WriteBurnInResultPages() {
    const std::vector<uint8_t>& data = burnInResult_;
    if (data.empty()) return;
    using namespace driveinfo;
    const uint32_t pageBytes = PageDataBytes();
    const std::vector<uint8_t> spare(kSpareBytes, 0);
    // The address is taken by value, so counting up the page does not alter the caller's. The last
    // page is filled with zeroes.
    auto writeFrom = [&](PageAddress at) {
        for (uint32_t from = 0; from < data.size(); from += pageBytes, ++at.page) {
            std::vector<uint8_t> page(pageBytes, 0);
            std::copy_n(data.begin() + long(from), std::min<size_t>(pageBytes, data.size() - from), page.begin());
            WritePage(at, page.data(), pageBytes, spare.data());
        }
    };
    PageAddress rom;
    rom.page = driveInfo_[kRomResultPage];
    writeFrom(rom);
    // The burn-in block address: block, plane, channel, CE and die by the drive's geometry.
    const uint32_t p = driveInfo_[kPlanes], c = driveInfo_[kChannels], i = driveInfo_[kInterleave],
                   d = driveInfo_[kDiesPerCe];
    // Without a full geometry the second place cannot be worked out, and the first one has already
    // been written. Unlike SystemCopyAddress, no other values are put in for zeroes.
    if (!p || !c || !i || !d) return;
    const uint32_t address = driveInfo_[kBurnInBlock];
    PageAddress at;
    at.block = address / (i * p);
    const uint32_t r = address % (i * p);
    at.a = uint8_t(r / i);
    const uint32_t ceDie = (r % i) / c;
    at.c = uint8_t((r % i) % c);
    at.d = uint8_t(ceDie / d);
    at.e = uint8_t(ceDie % d);
    writeFrom(at);
}

std::vector<uint8_t> DriveFirmware::BurnInResult() const {
    std::lock_guard l(controller_.Mutex());
    return burnInResult_;
}

bool DriveFirmware::RunPretest() {
    std::lock_guard l(controller_.Mutex());
    // The pretest runs in loader mode alone. From then on DriveInfo also carries its bad block
    // count.
    if (mode_ != RunMode::Mpisp) return false;
    pretestDone_ = true;
    return true;
}

bool DriveFirmware::PretestDone() const {
    std::lock_guard l(controller_.Mutex());
    return pretestDone_;
}

std::vector<uint8_t> DriveFirmware::PretestReport(uint32_t length) const {
    std::lock_guard l(controller_.Mutex());
    using namespace pretestreport;
    // The block is made at least kReadBytes long so the link fields have their place, and is cut
    // to the length asked for at the end.
    std::vector<uint8_t> r(std::max<uint32_t>(length, kReadBytes), 0);
    if (config_.linkUnknown)
        std::memcpy(&r[kUnknownLink], "UNKNOWN", 7);
    else
        r[kLinkWidth] = uint8_t((config_.linkWidth & 7) << kLinkWidthShift);
    // The tag, status and bad block count belong to the longer form, which the data-in command
    // returns after running the pretest. The short form carries the link alone.
    if (length >= kRunBytes) {
        std::memcpy(&r[kTag], "PRETEST", 7);
        StoreLe16(&r[kStatus], pretestStatus_);
        StoreLe16(&r[kBadBlocks], config_.pretestBadBlocks);
    }
    r.resize(length);
    return r;
}

std::vector<uint8_t> DriveFirmware::DebugBlock() const {
    std::lock_guard l(controller_.Mutex());
    std::vector<uint8_t> b(pretestdebug::kBlockBytes, 0);
    // The flag is inverted: 1 says that the status bytes are not to be used. They are filled in
    // either way, so 0x1234 gives 0x34 low and 0x12 high.
    b[pretestdebug::kNoStatus] = pretestCarriesStatus_ ? 0 : 1;
    b[pretestdebug::kStatusLow] = uint8_t(pretestStatus_);
    b[pretestdebug::kStatusHigh] = uint8_t(pretestStatus_ >> 8);
    return b;
}

void DriveFirmware::SetPretestStatus(uint16_t status, bool carriesStatus) {
    std::lock_guard l(controller_.Mutex());
    pretestStatus_ = status;
    pretestCarriesStatus_ = carriesStatus;
}

std::vector<uint8_t> DriveFirmware::EfuseKey() const {
    std::lock_guard l(controller_.Mutex());
    return efuseKey_;
}

// Tells of the burnt key. A key that was sent but not yet programmed shows in EfuseKey alone.
bool DriveFirmware::EfuseProgrammed() const {
    std::lock_guard l(controller_.Mutex());
    return !efuseBurnt_.empty();
}

bool DriveFirmware::ProductionFlag() const {
    std::lock_guard l(controller_.Mutex());
    return productionFlag_;
}

std::vector<uint8_t> DriveFirmware::PsidBlock() const {
    std::lock_guard l(controller_.Mutex());
    return psid_;
}

uint8_t DriveFirmware::SlcPercentage() const {
    std::lock_guard l(controller_.Mutex());
    return slcPercentage_;
}

uint64_t DriveFirmware::CapacityBytes() const {
    std::lock_guard l(controller_.Mutex());
    return capacityBytes_;
}

uint64_t DriveFirmware::AllocatedBytes() const {
    std::lock_guard l(controller_.Mutex());
    uint64_t total = 0;
    // Counted in flash bytes, so an SLC namespace weighs three times its user size.
    for (const auto& ns : controller_.Namespaces()) total += NamespaceBytes(ns);
    return total;
}

void DriveFirmware::AddFault(const VendorFault& fault) {
    std::lock_guard l(controller_.Mutex());
    // The count starts at zero, so commands that came before the fault was added do not bring it
    // nearer.
    faults_.push_back({fault, 0});
}

void DriveFirmware::ClearFaults() {
    std::lock_guard l(controller_.Mutex());
    faults_.clear();
}

uint32_t DriveFirmware::ResetCount() const {
    std::lock_guard l(controller_.Mutex());
    return resets_;
}

// ---------------------------------------------------------------- state helpers

void DriveFirmware::EnterMode(RunMode mode) {
    // The loader image lives in loader mode. Leaving it for ROM or ISP drops the image, so it has
    // to be downloaded again.
    if (mode != RunMode::Mpisp) mpispLoaded_.clear();
    if (mode == RunMode::Isp) {  // the ISP firmware of the active slot boots
        const uint8_t slot = controller_.ActiveSlot();
        runningRevision_ = slot >= 1 && slot <= 7 ? controller_.SlotRevisions()[slot - 1] : std::string();
    }
    mode_ = mode;
    // Comes last, because it reads the mode, the loader image and the running revision set above.
    RefreshIdentity();
}

std::string DriveFirmware::LoaderRevision() const {
    // The loader's version is the last 16 bytes of its image; it reports the first 8.
    if (mpispLoaded_.size() >= 16) {
        const uint8_t* v = mpispLoaded_.data() + mpispLoaded_.size() - 16;
        if (HasText(v, 8) && Printable(v, 8)) return TextOf(v, 8);
    }
    // The name used when the image is shorter than 16 bytes or its version is blank or
    // unprintable.
    return "MPISP";
}

std::optional<std::string> DriveFirmware::ImageRevision(const std::vector<uint8_t>& image) const {
    // The 8 characters start at 0xFFF0, so an image shorter than 65528 bytes has no revision.
    // Callers then keep the slot's old text.
    if (image.size() < kRevisionArea + 8) return std::nullopt;
    const uint8_t* v = image.data() + kRevisionArea;
    if (!HasText(v, 8) || !Printable(v, 8)) return std::nullopt;
    return TextOf(v, 8);
}

// What Identify Controller shows follows the running code: the ROM and the loader report
// their own revision; the ISP firmware reports its slot's revision and the identity of
// the MP information it booted with.
void DriveFirmware::RefreshIdentity() {
    nvme_id_ctrl& id = controller_.IdCtrl();
    std::string revision = RunningRevision();
    std::string serial = defaultSerial_;
    std::string model = defaultModel_;
    std::optional<std::array<uint8_t, 8>> eui64;
    // A field that is blank, zero or erased keeps the default. In ROM and loader mode the MP
    // information is not looked at, even when it is written.
    if (mode_ == RunMode::Isp && mpInfoWritten_) {
        MPInfoImage mp;
        std::memcpy(mp.data(), mpInfo_.data(), kMpInfoBytes);
        if (HasText(mp.at(mpinfo::kSerial), mpinfo::kSerial.length))
            serial = TextOf(mp.at(mpinfo::kSerial), mpinfo::kSerial.length);
        if (HasText(mp.at(mpinfo::kModelName), mpinfo::kModelName.length))
            model = TextOf(mp.at(mpinfo::kModelName), mpinfo::kModelName.length);
        // The firmware reports the revision its option table carries.
        const uint8_t* fr = mp.at(mpinfo::kOptFwRevision);
        // All 8 bytes are copied as they stand, without the trimming that TextOf does.
        if (HasText(fr, 8) && Printable(fr, 8)) revision = std::string(reinterpret_cast<const char*>(fr), 8);
        eui64 = MpInfoEui64(mp);
        // The IEEE OUI of the option table, least significant byte first as Identify keeps it.
        std::memcpy(id.ieee, mp.at(mpinfo::kNvmeSection + mpinfo::nvme::kIeee), sizeof id.ieee);
    } else if (mode_ == RunMode::Rom && !config_.romModel.empty()) {
        model = config_.romModel;
    }
    PutPadded(id.fr, sizeof id.fr, revision);
    PutPadded(id.sn, sizeof id.sn, serial);
    PutPadded(id.mn, sizeof id.mn, model);
    // Empty outside ISP mode, or when the MP information names no EUI64.
    controller_.SetNamespaceEui64(eui64);
}

// The EUI64 that Identify Namespace reports: the 8 bytes the MP information
// holds at 0x1260, in the order it holds them (bytes 120 to 127), which is the
// 8-byte EUI64, least significant byte first, or the OUI and extension
// identifier of the 16-byte identifier when the identifier mode word says so;
// none when the content flags name neither.
std::optional<std::array<uint8_t, 8>> DriveFirmware::MpInfoEui64(const MPInfoImage& mp) {
    const uint32_t flags = mp.ContentFlags();
    const bool identifier =
        mp.Word32(mpinfo::kIdentifierMode) == 1 && (flags & mpinfo::flag::kIdentifier) == mpinfo::flag::kIdentifier;
    // The whole mask must be set, not just some of its bits. The two cases differ in what the
    // bytes mean, while the place they are read from is the same.
    if (!identifier && (flags & mpinfo::flag::kOuiEui64) != mpinfo::flag::kOuiEui64) return std::nullopt;
    std::array<uint8_t, 8> e{};
    std::memcpy(e.data(), mp.at(mpinfo::kEui64), e.size());
    return e;
}

void DriveFirmware::StoreMpInfo(const uint8_t* data) {
    std::memcpy(mpInfo_.data(), data, kMpInfoBytes);
    mpInfoWritten_ = true;
    // A later erase of the block sets the mark again.
    copyErased_[driveinfo::kMpInfoCopy - driveinfo::kSystemCopies] = false;
    // The MP-information copy of the system block holds it in its first page.
    const PageAddress mp = SystemCopyAddress(driveInfo_[driveinfo::kMpInfoCopy]);
    const uint32_t pageBytes = PageDataBytes();
    // The page may be served from an info-block buffer. It has to leave the mirror first, or
    // ReadPage would find the mirror before the page written here.
    if (const int copy = MirrorCopyAt(mp); copy >= 0) SpillMirror(copy);
    Page& p = pages_[mp];
    // Sized for the larger of page and information so that the copy fits, then cut to one page and
    // given its spare area. If the information is longer than a page, the rest is held in mpInfo_.
    p.bytes.assign(std::max(pageBytes, kMpInfoBytes), 0xFF);
    std::memcpy(p.bytes.data(), data, kMpInfoBytes);
    p.bytes.resize(pageBytes);
    p.bytes.resize(size_t(pageBytes) + kSpareBytes, 0);
    p.bytes[pageBytes] = 0xE1;
    p.dataBytes = pageBytes;
}

uint64_t DriveFirmware::NamespaceBytes(const SimNamespace& ns) const {
    // A block in SLC mode takes three times its size in flash: 1000000 blocks of 512 bytes use
    // 1536000000 bytes.
    return ns.blockCount * ns.blockSize * (ns.slc ? 3 : 1);
}

// ---------------------------------------------------------------- command dispatch

std::optional<VendorFault> DriveFirmware::MatchFault(uint8_t opcode, uint8_t sub) {
    std::optional<VendorFault> fired;
    for (auto& e : faults_) {
        const VendorFault& f = e.fault;
        if (f.opcode >= 0 && f.opcode != opcode) continue;
        if (f.subOperation >= 0 && f.subOperation != sub) continue;
        ++e.seen;
        // With nth 3, a fault without repeat fires on the third match alone, and one with repeat
        // on the third and those after it.
        const bool fires = f.repeat ? e.seen >= f.nth : e.seen == f.nth;
        // The first fault that fires is used, but the loop goes on so that the later ones still
        // count this command.
        if (fires && !fired) fired = f;
    }
    return fired;
}

NvmeResult DriveFirmware::Dispatch(const NvmeCommand& cmd, uint8_t* data, uint32_t length) {
    const uint8_t opcode = cmd.Opcode();
    const bool vendorCommand = opcode >= vendorop::kNoData;
    // Vendor commands are told apart by Dword 12, the namespace commands by their select field.
    const uint8_t sub = vendorCommand ? uint8_t(cmd.Cdw(12) & 0xFF) : uint8_t(cmd.Cdw(10) & 0xF);
    const auto fault = MatchFault(opcode, sub);
    // Such a fault answers in place of the command, which then changes nothing on the drive.
    if (fault && !fault->execute) return NvmeResult::Error(fault->sct, fault->sc);

    // The transfer the command announces must be the data that came with it (a transport
    // that pads to whole units may bring up to one unit more).
    if (vendorCommand && opcode != vendorop::kNoData) {
        // Dword 10 counts units of 4 bytes. With a transfer unit of 512, an announced 400 bytes
        // may arrive as up to 512; a longer transfer, or one shorter than 400, is refused. The
        // handler gets the announced 400.
        const uint64_t announced = uint64_t(cmd.Cdw(10)) * 4;
        const uint64_t unit = controller_.TransferUnit();
        const uint64_t carried = (announced + unit - 1) / unit * unit;
        if (!data || announced == 0 || announced > length || carried < length) return Refuse(kInvalidField);
        length = uint32_t(announced);
    }
    NvmeResult r;
    switch (opcode) {
    case vendorop::kNoData: r = NoData(cmd); break;
    case vendorop::kDataOut: r = DataOut(cmd, data, length); break;
    case vendorop::kDataIn: r = DataIn(cmd, data, length); break;
    case nvme_admin_ns_mgmt: r = NamespaceManagement(cmd, data, length); break;
    case nvme_admin_ns_attach: r = NamespaceAttachment(cmd, data, length); break;
    case nvme_admin_fw_commit: r = FirmwareCommit(cmd); break;
    default: r = Refuse(nvmesc::kInvalidOpcode); break;
    }
    // The fault let the command run: its effects stay, and the host is still told that it failed.
    // An error of the command's own is not replaced.
    if (fault && r.status.Ok()) r.status = {fault->sct, fault->sc};
    return r;
}

NvmeResult DriveFirmware::NoData(const NvmeCommand& cmd) {
    const uint8_t sub = uint8_t(cmd.Cdw(12) & 0xFF);
    switch (sub) {
    case vendorop::kNamespaceMode:
        // Dword 12 must be zero as a whole, not just its low byte. Dword 10 is a percentage from 0
        // to 100.
        if (cmd.Cdw(12) != 0 || cmd.Cdw(10) > 100) return Refuse(kInvalidField);
        if (mode_ != RunMode::Isp) return Refuse(kSequenceError);
        slcPercentage_ = uint8_t(cmd.Cdw(10));
        return NvmeResult::Success();
    case vendorop::kReset:
        if (cmd.Cdw(13) > 1) return Refuse(kInvalidField);
        // Dword 13 set to 1 asks for ROM; 0 lets Boot choose.
        Reset(cmd.Cdw(13) == 1);
        return NvmeResult::Success();
    case vendorop::kEraseBlock:
        if (mode_ != RunMode::Mpisp) return Refuse(kSequenceError);
        if (cmd.Cdw(13) > 0xFFFF) return Refuse(kInvalidField);
        EraseBlock(cmd.Cdw(13), uint8_t(cmd.Cdw(14) & 0xFF));
        return NvmeResult::Success();
    case vendorop::kWriteIndexBlock:
        if (mode_ != RunMode::Mpisp) return Refuse(kSequenceError);
        indexBlock_ = true;
        // Puts the slot 1 image on both system copies as flash pages. With no image yet, the index
        // block is noted and no page is written.
        if (!slotImages_[0].empty()) StoreSystemBlock(slotImages_[0]);
        return NvmeResult::Success();
    case vendorop::kProductionFlag:
        if (mode_ == RunMode::Rom) return Refuse(kSequenceError);
        productionFlag_ = true;
        return NvmeResult::Success();
    case vendorop::kProgramEfuse:
        if (mode_ != RunMode::Mpisp || efuseKey_.empty()) return Refuse(kSequenceError);
        // Sending the same key again succeeds, and a different one is refused once the fuses are
        // burnt.
        if (!efuseBurnt_.empty() && efuseBurnt_ != efuseKey_) return Refuse(kInvalidField);  // burnt once
        efuseBurnt_ = efuseKey_;
        return NvmeResult::Success();
    case vendorop::kClearSmart: {
        if (mode_ != RunMode::Isp) return Refuse(kSequenceError);
        nvme_smart_log& s = controller_.SmartLog();
        // Spare and temperature describe the drive as it is now, so they are carried over the
        // clearing; the other counters become zero.
        const uint8_t spare = s.avail_spare, threshold = s.spare_thresh;
        const uint8_t t0 = s.temperature[0], t1 = s.temperature[1];
        std::memset(&s, 0, sizeof s);
        s.avail_spare = spare;
        s.spare_thresh = threshold;
        s.temperature[0] = t0;
        s.temperature[1] = t1;
        return NvmeResult::Success();
    }
    default:
        return Refuse(kInvalidField);
    }
}

NvmeResult DriveFirmware::MpispDownload(const NvmeCommand& cmd, const uint8_t* data, uint32_t length) {
    if (mode_ != RunMode::Rom) return Refuse(kSequenceError);
    const bool packet = cmd.Cdw(12) & 0x80000000u;
    if (!packet) {  // the whole image in one transfer
        mpispLoaded_.assign(data, data + length);
        mpisp_.clear();
        EnterMode(RunMode::Mpisp);
        return NvmeResult::Success(length);
    }
    // Packet form: bit 31 of Dword 13 marks the last packet and the rest is the offset in sectors.
    // 0x80000010 is the last packet, at byte 8192.
    const bool last = cmd.Cdw(13) & 0x80000000u;
    const uint64_t offset = uint64_t(cmd.Cdw(13) & 0x7FFFFFFFu) * 512;
    if (offset + length > kMaxMpispBytes) return Refuse(kInvalidField);
    // A packet at offset 0 starts the image anew. Gaps left by missing packets are zeroes.
    if (offset == 0) mpisp_.clear();
    if (mpisp_.size() < offset + length) mpisp_.resize(size_t(offset + length), 0);
    std::memcpy(mpisp_.data() + offset, data, length);
    if (last) {
        // The image is moved before the mode changes, since EnterMode reads its version. The
        // explicit clear gives the moved-from vector a known, empty state.
        mpispLoaded_ = std::move(mpisp_);
        mpisp_.clear();
        EnterMode(RunMode::Mpisp);
    }
    return NvmeResult::Success(length);
}

NvmeResult DriveFirmware::OptionChange(const uint8_t* data) {
    using namespace optionchange;
    // The block carries the SHA-256 of itself, taken with the digest field zero.
    std::vector<uint8_t> block(data, data + kBlockBytes);
    uint8_t digest[kDigestBytes];
    // The digest is set aside before its field is zeroed in the copy, because the sum was taken
    // over zeroes there.
    std::memcpy(digest, &block[kDigest], kDigestBytes);
    std::memset(&block[kDigest], 0, kDigestBytes);
    const QByteArray sum = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(block.data()), qsizetype(block.size())), QCryptographicHash::Sha256);
    if (sum.size() != kDigestBytes || std::memcmp(sum.constData(), digest, kDigestBytes) != 0)
        return Refuse(kInvalidField);
    // Kept as received, with its digest, for LastOptionChange. Nothing is stored or changed unless
    // the digest matched.
    optionChange_.assign(data, data + kBlockBytes);
    if (block[kFlags] & kChangeSerial)
        std::memcpy(&mpInfo_[mpinfo::kOptSerial.offset], &block[kSerial], mpinfo::kOptSerial.length);
    if (block[kFlags] & kChangeModel)
        std::memcpy(&mpInfo_[mpinfo::kOptModelName.offset], &block[kModel], mpinfo::kOptModelName.length);
    return NvmeResult::Success(kBlockBytes);
}

NvmeResult DriveFirmware::DataOut(const NvmeCommand& cmd, const uint8_t* data, uint32_t length) {
    const uint8_t sub = uint8_t(cmd.Cdw(12) & 0xFF);
    switch (sub) {
    case vendorop::kWriteRam:
        // Dword 14 counts the whole sectors of the transfer; a part sector at the end goes too.
        if (cmd.Cdw(14) != length / 512) return Refuse(kInvalidField);
        WriteRam(cmd.Cdw(13), data, length);
        return NvmeResult::Success(length);
    case vendorop::kWritePage: {
        if (mode_ != RunMode::Mpisp) return Refuse(kSequenceError);
        // The last kSpareBytes of the transfer are the spare area, so there has to be at least one
        // data byte in front of them.
        if (length <= kSpareBytes) return Refuse(kInvalidField);
        const PageAddress at{FlashPageAddress::FromNibble(cmd.Cdw(13), cmd.Cdw(14))};
        WritePage(at, data, length - kSpareBytes, data + length - kSpareBytes);
        return NvmeResult::Success(length);
    }
    case vendorop::kEfuseKey:
        if (mode_ != RunMode::Mpisp) return Refuse(kSequenceError);
        if (length != 1024) return Refuse(kInvalidField);
        // The key is held here until the program command burns it.
        efuseKey_.assign(data, data + length);
        return NvmeResult::Success(length);
    case vendorop::kDownload:
        return MpispDownload(cmd, data, length);
    case vendorop::kProgramSpi:
        if (mode_ != RunMode::Mpisp) return Refuse(kSequenceError);
        if (cmd.Cdw(13) != length) return Refuse(kInvalidField);
        spiRom_.assign(data, data + length);
        return NvmeResult::Success(length);
    case vendorop::kBootIsp:
        if (mode_ != RunMode::Mpisp) return Refuse(kSequenceError);
        bootIsp_.assign(data, data + length);
        return NvmeResult::Success(length);
    case vendorop::kIspChunk: {
        if (mode_ != RunMode::Mpisp) return Refuse(kSequenceError);
        // Dword 13 is the chunk's index. Chunk 0 clears the old image, so it has to be sent first;
        // a chunk sent before it would be lost.
        const uint64_t offset = uint64_t(cmd.Cdw(13)) * kIspChunkBytes;
        if (offset + length > kMaxIspBytes) return Refuse(kInvalidField);
        std::vector<uint8_t>& image = slotImages_[0];
        if (cmd.Cdw(13) == 0) image.clear();
        if (image.size() < offset + length) image.resize(size_t(offset + length), 0);
        std::memcpy(image.data() + offset, data, length);
        ispPresent_ = true;
        copyErased_[0] = copyErased_[1] = false;
        controller_.SetActiveSlot(1);
        pendingSlot_ = 0;
        // Tried after each chunk, because the revision lies at 0xFFF0 and is found once the image
        // reaches that far. Until then the slot keeps its old text and the burn-in state stays.
        if (auto rev = ImageRevision(image)) {
            controller_.SlotRevisions()[0] = *rev;
            burnIn_ = rev->find("RDT") != std::string::npos;
        }
        return NvmeResult::Success(length);
    }
    case vendorop::kMpInfo:
        // The length tells the two forms apart: the full MP information, taken in loader and ISP
        // mode, or a 1024-byte option change, taken in ISP mode alone.
        if (length == kMpInfoBytes) {
            if (mode_ == RunMode::Rom) return Refuse(kSequenceError);
            StoreMpInfo(data);
            return NvmeResult::Success(length);
        }
        if (length == 1024) {
            if (mode_ != RunMode::Isp) return Refuse(kSequenceError);
            return OptionChange(data);
        }
        return Refuse(kInvalidField);
    case vendorop::kPsid:
        if (mode_ == RunMode::Rom) return Refuse(kSequenceError);
        if (length != 512) return Refuse(kInvalidField);
        psid_.assign(data, data + length);
        return NvmeResult::Success(length);
    default:
        return Refuse(kInvalidField);
    }
}

NvmeResult DriveFirmware::DataIn(const NvmeCommand& cmd, uint8_t* data, uint32_t length) {
    const uint8_t sub = uint8_t(cmd.Cdw(12) & 0xFF);
    auto deliver = [&](const std::vector<uint8_t>& block) {
        // A read may be shorter than the block, which is then cut, but not longer.
        if (length > block.size()) return Refuse(kInvalidField);
        std::memcpy(data, block.data(), length);
        return NvmeResult::Success(length);
    };
    switch (sub) {
    case vendorop::kFlashId:
        if (cmd.Cdw(13) > 1) return Refuse(kInvalidField);
        return deliver(FlashIdBlock());
    case vendorop::kReadPage: {
        // The second byte of Dword 12 chooses the address form. The byte form returns data alone,
        // the nibble form data and spare area.
        const uint8_t mode = uint8_t(cmd.Cdw(12) >> 8);
        if (mode == vendorop::kSystemPageMode) {  // byte form: block, page, a, b, c, d
            PageAddress at{FlashPageAddress::FromBytes(cmd.Cdw(13), cmd.Cdw(14))};
            at.system = true;
            const auto page = ReadPage(at);
            if (length > PageDataBytes()) return Refuse(kInvalidField);
            std::memcpy(data, page.data(), length);
            return NvmeResult::Success(length);
        }
        // Nibble form: data bytes first, the spare area in the last 512 bytes read.
        const PageAddress at{FlashPageAddress::FromNibble(cmd.Cdw(13), cmd.Cdw(14))};
        const uint32_t pageBytes = PageDataBytes();
        if (length <= kSpareBytes || length > pageBytes + kSpareBytes) return Refuse(kInvalidField);
        const auto page = ReadPage(at);
        std::memcpy(data, page.data(), length - kSpareBytes);
        // The spare area goes to the end of the transfer even when fewer data bytes than a page
        // are read, so it is taken from its fixed place behind the full page.
        std::memcpy(data + length - kSpareBytes, page.data() + pageBytes, kSpareBytes);
        return NvmeResult::Success(length);
    }
    case vendorop::kReadRam:
        if (cmd.Cdw(14) != length / 512) return Refuse(kInvalidField);
        ReadRam(cmd.Cdw(13), data, length);
        return NvmeResult::Success(length);
    case vendorop::kEraseCount: {
        std::vector<uint8_t> table(eraseCounts_.size() * 2);
        // Two bytes a block, least significant first; bad blocks show as 0xFFFF.
        for (size_t i = 0; i < eraseCounts_.size(); ++i) StoreLe16(&table[2 * i], eraseCounts_[i]);
        return deliver(table);
    }
    case vendorop::kReadMpInfo:
        if (length != kMpInfoBytes) return Refuse(kInvalidField);
        return deliver(mpInfo_);
    case vendorop::kDriveInfo:
        return deliver(DriveInfo());
    case vendorop::kDownload:  // the pretest debug block
        if (length != 512) return Refuse(kInvalidField);
        return deliver(DebugBlock());
    case vendorop::kPretest:
        // The length decides: 512 bytes read the report, 1024 bytes run the pretest first and are
        // refused outside loader mode.
        if (length == 512) return deliver(PretestReport(512));
        if (length == 1024) {
            if (!RunPretest()) return Refuse(kSequenceError);
            return deliver(PretestReport(1024));
        }
        return Refuse(kInvalidField);
    case vendorop::kLoaderData: {
        if (mode_ != RunMode::Mpisp) return Refuse(kSequenceError);
        if (cmd.Cdw(13) > 6) return Refuse(kInvalidField);
        std::vector<uint8_t> part(std::max<uint32_t>(length, 2048), 0);
        // A pattern that tells the parts apart: byte 3 of part 2 is 35. The buffer is at least as
        // long as the read, so deliver does not refuse it.
        for (size_t i = 0; i < part.size(); ++i) part[i] = uint8_t(cmd.Cdw(13) * 16 + i);
        return deliver(part);
    }
    default:
        return Refuse(kInvalidField);
    }
}

// ---------------------------------------------------------------- namespaces

NvmeResult DriveFirmware::NamespaceManagement(const NvmeCommand& cmd, const uint8_t* data, uint32_t length) {
    const uint32_t select = cmd.Cdw(10) & 0xF;
    if (select == 1) {  // delete
        if (cmd.Nsid() == NVME_NSID_ALL) {
            while (!controller_.Namespaces().empty()) controller_.RemoveNamespace(controller_.Namespaces().front().nsid);
            return NvmeResult::Success();
        }
        return controller_.RemoveNamespace(cmd.Nsid()) ? NvmeResult::Success() : Refuse(kInvalidNamespace);
    }
    if (select != 0) return Refuse(kInvalidField);
    if (!data || length < nsdata::kBytes) return Refuse(kInvalidField);
    const auto id = plat::LoadStruct<nvme_id_ns>(data);
    const uint64_t nsze = id.nsze;
    const uint64_t ncap = id.ncap;
    const uint8_t flbas = id.flbas & 0xF;
    // A mark in the data beside the standard fields asks for an SLC namespace, which needs three
    // times the flash.
    const bool slc = LoadLe32(data + nsdata::kSlcMark) == nsdata::kSlcMarkValue;
    if (nsze == 0 || ncap == 0 || ncap > nsze || flbas > 1) return Refuse(kInvalidField);
    const uint32_t blockSize = flbas ? 4096 : 512;
    if (controller_.Namespaces().size() >= config_.maxNamespaces) return RefuseSpecific(kIdentifierUnavailable);
    // The flash keeps spare blocks beyond the user capacity: a split sized by the
    // IDEMA rule (whose sizes do not add up exactly) may use a little of them.
    const uint64_t flashBytes = capacityBytes_ + capacityBytes_ / 64;
    // 64000000000 bytes of capacity allow 65000000000 of flash. An SLC namespace of 512-byte
    // blocks may then have 42317708 blocks.
    const uint64_t limit = flashBytes / blockSize / (slc ? 3 : 1);
    // Checked by division first, so that the multiplication below cannot overflow for a huge block
    // count.
    if (nsze > limit) return RefuseSpecific(kInsufficientCapacity);
    const uint64_t wanted = nsze * blockSize * (slc ? 3 : 1);
    if (AllocatedBytes() + wanted > flashBytes) return RefuseSpecific(kInsufficientCapacity);
    SimNamespace& ns = controller_.AddNamespace(nsze, blockSize);
    // A new namespace starts detached and needs the attachment command. Its identifier goes back
    // to the host in the result.
    ns.attached = false;
    ns.slc = slc;
    return NvmeResult::Success(0, ns.nsid);
}

NvmeResult DriveFirmware::NamespaceAttachment(const NvmeCommand& cmd, const uint8_t* data, uint32_t length) {
    const uint32_t select = cmd.Cdw(10) & 0xF;
    if (select > 1) return Refuse(kInvalidField);
    SimNamespace* ns = controller_.Namespace(cmd.Nsid());
    if (!ns) return Refuse(kInvalidNamespace);
    if (!data || length < 4) return Refuse(kInvalidField);
    // Controller list (struct nvme_ctrl_list): a count, then identifiers; this controller is 0.
    constexpr uint32_t kIds = offsetof(nvme_ctrl_list, identifier);
    constexpr uint32_t kMaxIds = sizeof(nvme_ctrl_list::identifier) / sizeof(nvme_ctrl_list::identifier[0]);
    const uint16_t count = LoadLe16(data + offsetof(nvme_ctrl_list, num));
    bool listed = false;
    // The list ends at its count, at the data received or at its largest size, whichever comes
    // first. A transfer of 4 bytes can hold one identifier, whatever the count says.
    for (uint32_t i = 0; i < count && kIds + 2 * (i + 1) <= length && i < kMaxIds; ++i)
        if (LoadLe16(data + kIds + 2 * i) == controller_.IdCtrl().cntlid) listed = true;
    if (!listed) return RefuseSpecific(kControllerListInvalid);
    if (select == 0) {
        // Repeating an attach or a detach is an error, not a success without effect.
        if (ns->attached) return RefuseSpecific(kAlreadyAttached);
        ns->attached = true;
    } else {
        if (!ns->attached) return RefuseSpecific(kNotAttached);
        ns->attached = false;
    }
    return NvmeResult::Success();
}

// ---------------------------------------------------------------- firmware slots

NvmeResult DriveFirmware::FirmwareCommit(const NvmeCommand& cmd) {
    // Bits 0 to 2 are the slot and bits 3 to 5 the action: 0x0A is slot 2 with action 1.
    uint8_t slot = uint8_t(cmd.Cdw(10) & 7);
    const uint8_t action = uint8_t((cmd.Cdw(10) >> 3) & 7);
    const nvme_id_ctrl& id = controller_.IdCtrl();
    const uint8_t slotCount = uint8_t((id.frmw >> 1) & 7);
    if (action > 3 || cmd.Cdw(10) >> 31) return Refuse(kInvalidField);
    if (slot == 0) slot = 1;  // the controller's choice
    if (slot > slotCount) return RefuseSpecific(kInvalidFirmwareSlot);
    // Action 2 activates what the slot already holds; the others need a downloaded image.
    const bool replace = action != 2;
    if (replace) {
        if (slot == 1 && (id.frmw & 1)) return RefuseSpecific(kInvalidFirmwareSlot);  // read-only slot
        if (controller_.DownloadedImage().empty()) return RefuseSpecific(kInvalidFirmwareImage);
        // An image without a revision area keeps the slot's revision text.
        const auto revision = ImageRevision(controller_.DownloadedImage());
        slotImages_[slot - 1] = controller_.DownloadedImage();
        controller_.ClearDownloadedImage();
        if (revision) controller_.SlotRevisions()[slot - 1] = *revision;
        if (slot == 1) {
            ispPresent_ = true;
            if (revision) burnIn_ = revision->find("RDT") != std::string::npos;
        }
    } else if (controller_.SlotRevisions()[slot - 1].empty()) {
        return RefuseSpecific(kInvalidFirmwareImage);
    }
    // The core keeps its count of commits; which slot runs is decided here.
    const uint8_t running = controller_.ActiveSlot();
    if (baseCommit_) baseCommit_(cmd, nullptr, 0);
    controller_.SetActiveSlot(running);
    if (action == 3) {
        // Action 3 switches at once. In ISP mode it is entered again to latch the new revision and
        // refresh the identity; in ROM or loader mode the slot waits for the ISP to boot.
        controller_.SetActiveSlot(slot);
        pendingSlot_ = 0;
        if (mode_ == RunMode::Isp) EnterMode(RunMode::Isp);
    } else if (action != 0) {
        // Boot takes this up at the next reset. Action 0 stores the image and leaves an earlier
        // choice standing.
        pendingSlot_ = slot;
    }
    return NvmeResult::Success();
}

}  // namespace sim
