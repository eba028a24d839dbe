/*
 * Answers NVMe commands for a simulated drive from memory. Execute looks the opcode up in the
 * admin or I/O table and runs the handler found there under the controller's recursive mutex. The
 * constructor fills both tables with the standard handlers, and SetAdminHandler and SetIoHandler
 * replace or remove entries later. The standard handlers share the Identify data, logs, features,
 * firmware state and namespace list, and they report failures as NVMe status codes in the result.
 * Block data goes through SimNamespace, which stores only blocks that are not all zero.
 */
#include "sim/nvme_controller.h"

#include "platform/byte_order.h"
#include "sim/handler_table.h"

#include <algorithm>
#include <cstring>

namespace sim {
using plat::CopyBytes;
namespace {

// Writes exactly width bytes with no terminator: longer text is cut, shorter text is followed by
// blanks. The 8 characters of "FW000001" fill the firmware field completely.
void CopyPadded(char* dst, size_t width, const std::string& text) {
    std::memset(dst, ' ', width);
    CopyBytes(dst, text.data(), std::min(width, text.size()));
}

// The width bounds the read because these fields carry no terminator. Only trailing blanks and
// zeros go; leading and inner blanks stay.
std::string Trimmed(const char* p, size_t width) {
    std::string s(p, width);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace

// The entry is 64 little-endian bytes, and p must hold them all. Dword i starts at byte 4 * i, so
// CDW10 comes from bytes 40 to 43.
NvmeCommand NvmeCommand::FromBytes(const uint8_t* p) {
    NvmeCommand c;
    for (size_t i = 0; i < 16; ++i) c.dw[i] = plat::LoadLe32(p + 4 * i);
    return c;
}

void NvmeCommand::ToBytes(uint8_t* p) const {
    for (size_t i = 0; i < 16; ++i) plat::StoreLe32(p + 4 * i, dw[i]);
}

// Checks no range itself: ReadWrite does that first, and out must hold count * blockSize bytes.
// Blocks stored by Write are blockSize long, and the copy relies on it.
void SimNamespace::Read(uint64_t lba, uint32_t count, uint8_t* out) const {
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* dst = out + size_t(i) * blockSize;
        auto it = blocks.find(lba + i);
        if (it == blocks.end())
            std::memset(dst, 0, blockSize);
        else
            CopyBytes(dst, it->second.data(), blockSize);
    }
}

void SimNamespace::Write(uint64_t lba, uint32_t count, const uint8_t* in) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* src = in + size_t(i) * blockSize;
        // An all-zero block is dropped instead of stored. It reads back the same, and overwriting
        // old data with zeros frees its entry.
        if (std::all_of(src, src + blockSize, [](uint8_t b) { return b == 0; }))
            blocks.erase(lba + i);
        else
            blocks[lba + i].assign(src, src + blockSize);
    }
}

NvmeController::NvmeController() : vendorLog_(1024, 0) {
    std::memset(&idCtrl_, 0, sizeof idCtrl_);
    std::memset(&smart_, 0, sizeof smart_);
    idCtrl_.vid = 0x7A5D;
    idCtrl_.ssvid = 0x7A5D;
    idCtrl_.rab = 6;
    idCtrl_.ver = 0x00010400;  // 1.4
    idCtrl_.mdts = 6;
    idCtrl_.oacs = 0x0006;      // format, firmware download/commit
    idCtrl_.acl = 3;
    idCtrl_.aerl = 3;
    idCtrl_.frmw = 0x02 | (3 << 1);  // slot 1 read/write, 3 slots
    idCtrl_.lpa = 0x02;
    // Zero-based: 63 means 64 entries, and GetLogPage sizes the error log from this field.
    idCtrl_.elpe = 63;
    idCtrl_.npss = 0;
    // Both thresholds are in kelvin: 353 is about 80 °C, 358 about 85 °C.
    idCtrl_.wctemp = 353;
    idCtrl_.cctemp = 358;
    // Each nibble is a power of two: 6 gives the 64-byte submission entry that NvmeCommand models,
    // 4 below a 16-byte completion.
    idCtrl_.sqes = 0x66;
    idCtrl_.cqes = 0x44;
    idCtrl_.oncs = 0x0004;
    idCtrl_.psd[0].mp = 800;  // 8 W in centiwatts
    SetIdentity("SIM0000000000001", "QV5520 NVMe SSD", "FW000001");
    // The temperature is a little-endian kelvin value in two bytes: 308 is 0x0134, stored as 0x34
    // then 0x01, about 35 °C.
    smart_.temperature[0] = uint8_t(308 & 0xFF);
    smart_.temperature[1] = uint8_t(308 >> 8);
    smart_.avail_spare = 100;
    smart_.spare_thresh = 10;
    InstallStandardHandlers();
}

void NvmeController::SetIdentity(const std::string& serial, const std::string& model, const std::string& firmware) {
    std::lock_guard l(mutex_);
    CopyPadded(idCtrl_.sn, sizeof idCtrl_.sn, serial);
    CopyPadded(idCtrl_.mn, sizeof idCtrl_.mn, model);
    CopyPadded(idCtrl_.fr, sizeof idCtrl_.fr, firmware);
    // Index 0 is slot 1, so the firmware slot log shows this revision too.
    slotRevisions_[0] = firmware;
}

std::string NvmeController::Serial() const { return Trimmed(idCtrl_.sn, sizeof idCtrl_.sn); }
std::string NvmeController::Model() const { return Trimmed(idCtrl_.mn, sizeof idCtrl_.mn); }
std::string NvmeController::Firmware() const { return Trimmed(idCtrl_.fr, sizeof idCtrl_.fr); }

// Relies on the list being sorted by identifier and walks it to the first gap: with 1, 2 and 4
// present, the new namespace gets 3 and is inserted before 4. The returned reference points into
// the vector, so a later add or remove can invalidate it.
SimNamespace& NvmeController::AddNamespace(uint64_t blockCount, uint32_t blockSize) {
    std::lock_guard l(mutex_);
    SimNamespace ns;
    ns.nsid = 1;
    auto at = namespaces_.begin();
    while (at != namespaces_.end() && at->nsid == ns.nsid) {
        ++ns.nsid;
        ++at;
    }
    ns.blockCount = blockCount;
    ns.blockSize = blockSize;
    at = namespaces_.insert(at, std::move(ns));
    // NN is only ever raised here, and RemoveNamespace leaves it as it is.
    idCtrl_.nn = std::max<uint32_t>(idCtrl_.nn, at->nsid);
    return *at;
}

bool NvmeController::RemoveNamespace(uint32_t nsid) {
    std::lock_guard l(mutex_);
    auto it = std::find_if(namespaces_.begin(), namespaces_.end(), [nsid](const SimNamespace& ns) { return ns.nsid == nsid; });
    if (it == namespaces_.end()) return false;
    namespaces_.erase(it);
    return true;
}

// Takes no lock and also finds detached namespaces, so callers test attached themselves. The
// pointer goes stale when the namespace list changes.
SimNamespace* NvmeController::Namespace(uint32_t nsid) {
    for (auto& ns : namespaces_)
        if (ns.nsid == nsid) return &ns;
    return nullptr;
}

nvme_id_ns NvmeController::BuildIdNamespace(const SimNamespace& ns) const {
    nvme_id_ns id;
    std::memset(&id, 0, sizeof id);
    id.nsze = ns.blockCount;
    id.ncap = ns.blockCount;
    id.nuse = ns.blockCount;
    id.nlbaf = 1;  // two formats: 512 and 4096
    // Block sizes are powers of two: 9 is 512 bytes and 12 is 4096. The order must agree with
    // FormatNvm, which takes the same index from the command.
    id.lbaf[0].ds = 9;
    id.lbaf[0].rp = 0;
    id.lbaf[1].ds = 12;
    id.lbaf[1].rp = 0;
    id.flbas = ns.blockSize == 4096 ? 1 : 0;
    for (int i = 0; i < 8; ++i) id.eui64[i] = uint8_t(0x10 + i + ns.nsid);
    return id;
}

void NvmeController::SetAdminHandler(uint8_t opcode, Handler h) {
    std::lock_guard l(mutex_);
    PutHandler(admin_, opcode, std::move(h));
}

void NvmeController::SetIoHandler(uint8_t opcode, Handler h) {
    std::lock_guard l(mutex_);
    PutHandler(io_, opcode, std::move(h));
}

bool NvmeController::HasAdminHandler(uint8_t opcode) const { return admin_.count(opcode) != 0; }

NvmeController::Handler NvmeController::AdminHandler(uint8_t opcode) const {
    auto it = admin_.find(opcode);
    return it == admin_.end() ? Handler() : it->second;
}

NvmeResult NvmeController::Execute(NvmeQueue queue, const NvmeCommand& cmd, uint8_t* data, uint32_t length) {
    // Held until the handler returns. It is recursive, so a handler can call SetAdminHandler or
    // AddNamespace, which lock it again.
    std::lock_guard l(mutex_);
    auto& table = queue == NvmeQueue::Admin ? admin_ : io_;
    auto it = table.find(cmd.Opcode());
    // The lookup comes before the buffer check, so an opcode without a handler reports invalid
    // opcode even when the buffer is null.
    if (it == table.end()) return NvmeResult::Error(0, nvmesc::kInvalidOpcode);
    if (length && !data) return NvmeResult::Error(0, nvmesc::kDataTransferError);
    Handler h = it->second;  // a handler may replace itself
    return h(cmd, data, length);
}

// The lambdas capture this, which is sound because the mutex member keeps the controller from
// being copied or moved.
void NvmeController::InstallStandardHandlers() {
    admin_[nvme_admin_identify] = [this](const NvmeCommand& c, uint8_t* d, uint32_t n) { return Identify(c, d, n); };
    admin_[nvme_admin_get_log_page] = [this](const NvmeCommand& c, uint8_t* d, uint32_t n) { return GetLogPage(c, d, n); };
    admin_[nvme_admin_fw_download] = [this](const NvmeCommand& c, uint8_t* d, uint32_t n) { return FirmwareDownload(c, d, n); };
    admin_[nvme_admin_fw_commit] = [this](const NvmeCommand& c, uint8_t*, uint32_t) { return FirmwareCommit(c); };
    admin_[nvme_admin_format_nvm] = [this](const NvmeCommand& c, uint8_t*, uint32_t) { return FormatNvm(c); };
    admin_[nvme_admin_set_features] = [this](const NvmeCommand& c, uint8_t*, uint32_t) {
        // The cast keeps only the feature identifier in the low byte of CDW10. The value is stored
        // and also echoed in completion dword 0.
        features_[uint8_t(c.Cdw(10))] = c.Cdw(11);
        return NvmeResult::Success(0, c.Cdw(11));
    };
    admin_[nvme_admin_get_features] = [this](const NvmeCommand& c, uint8_t*, uint32_t) {
        auto it = features_.find(uint8_t(c.Cdw(10)));
        // A feature that was never set reads as 0.
        return NvmeResult::Success(0, it == features_.end() ? 0 : it->second);
    };
    io_[nvme_cmd_flush] = [](const NvmeCommand&, uint8_t*, uint32_t) { return NvmeResult::Success(); };
    io_[nvme_cmd_write] = [this](const NvmeCommand& c, uint8_t* d, uint32_t n) { return ReadWrite(c, d, n, true); };
    io_[nvme_cmd_read] = [this](const NvmeCommand& c, uint8_t* d, uint32_t n) { return ReadWrite(c, d, n, false); };
}

NvmeResult NvmeController::Identify(const NvmeCommand& cmd, uint8_t* data, uint32_t length) {
    // The answer is built in a zeroed full page and then cut to the caller's length, so fields not
    // filled in read as zero.
    uint8_t page[4096] = {};
    const uint8_t cns = uint8_t(cmd.Cdw(10) & 0xFF);
    switch (cns) {
    case NVME_IDENTIFY_CNS_NS: {
        const SimNamespace* ns = Namespace(cmd.Nsid());
        if (!ns) return NvmeResult::Error(0, nvmesc::kInvalidNamespace);
        if (ns->attached) {  // an inactive namespace reads as zeroes
            const nvme_id_ns id = BuildIdNamespace(*ns);
            CopyBytes(page, &id, sizeof id);
        }
        break;
    }
    case NVME_IDENTIFY_CNS_CTRL:
        CopyBytes(page, &idCtrl_, sizeof idCtrl_);
        break;
    case NVME_IDENTIFY_CNS_NS_ACTIVE_LIST: {  // above the given id
        uint32_t n = 0;
        // The list comes out ascending because namespaces_ is kept in that order. With 1, 2 and 4
        // attached, a given id of 1 yields 2 and 4. At most 1024 entries of 4 bytes fit the page.
        for (const auto& ns : namespaces_)
            if (ns.attached && ns.nsid > cmd.Nsid() && n < 1024) plat::StoreLe32(page + 4 * n++, ns.nsid);
        break;
    }
    default:
        return NvmeResult::Error(0, nvmesc::kInvalidField);
    }
    const uint32_t n = std::min<uint32_t>(length, sizeof page);
    CopyBytes(data, page, n);
    return NvmeResult::Success(n);
}

NvmeResult NvmeController::GetLogPage(const NvmeCommand& cmd, uint8_t* data, uint32_t length) {
    const uint8_t lid = uint8_t(cmd.Cdw(10) & 0xFF);
    // The dword count is zero-based and split over two dwords, low half in the top of CDW10. CDW10
    // 0x007F0002 asks for 0x7F + 1 = 128 dwords, or 512 bytes, of the SMART log. 64-bit arithmetic
    // keeps the + 1 from wrapping.
    const uint64_t numd = (uint64_t(cmd.Cdw(11) & 0xFFFF) << 16 | (cmd.Cdw(10) >> 16)) + 1;
    const uint64_t offset = uint64_t(cmd.Cdw(13)) << 32 | cmd.Cdw(12);
    std::vector<uint8_t> log;
    switch (lid) {
    case NVME_LOG_LID_ERROR:
        log.assign(sizeof(nvme_error_log_page) * (size_t(idCtrl_.elpe) + 1), 0);
        break;
    case NVME_LOG_LID_SMART:
        log.assign(reinterpret_cast<const uint8_t*>(&smart_), reinterpret_cast<const uint8_t*>(&smart_) + sizeof smart_);
        break;
    case NVME_LOG_LID_FW_SLOT: {
        nvme_firmware_slot fw;
        std::memset(&fw, 0, sizeof fw);
        fw.afi = activeSlot_;
        // A slot without a revision stays zero instead of being filled with blanks.
        for (size_t i = 0; i < 7; ++i)
            if (!slotRevisions_[i].empty()) CopyPadded(fw.frs[i], 8, slotRevisions_[i]);
        log.assign(reinterpret_cast<const uint8_t*>(&fw), reinterpret_cast<const uint8_t*>(&fw) + sizeof fw);
        break;
    }
    case 0xC6:
        log = vendorLog_;
        break;
    default:
        return NvmeResult::Error(1, nvmesc::kInvalidLogPage);
    }
    // An offset equal to the log size succeeds with 0 bytes. Rejecting larger ones keeps the
    // subtraction below from wrapping.
    if (offset > log.size()) return NvmeResult::Error(0, nvmesc::kInvalidField);
    // The smallest limit wins: 128 dwords at offset 1000 of a 1024-byte log deliver 24 bytes.
    const uint64_t n = std::min<uint64_t>({numd * 4, length, log.size() - offset});
    CopyBytes(data, log.data() + offset, size_t(n));
    return NvmeResult::Success(uint32_t(n));
}

NvmeResult NvmeController::FirmwareDownload(const NvmeCommand& cmd, uint8_t* data, uint32_t length) {
    // The length is a zero-based dword count, the offset a plain one: CDW10 0x3FF with CDW11 0x400
    // puts 4096 bytes at offset 4096.
    const uint64_t bytes = (uint64_t(cmd.Cdw(10)) + 1) * 4;
    const uint64_t offset = uint64_t(cmd.Cdw(11)) * 4;
    if (bytes > length || offset + bytes > 64ull * 1024 * 1024) return NvmeResult::Error(0, nvmesc::kInvalidField);
    // The image only grows, so pieces may arrive in any order and gaps hold zeros until written.
    // ClearDownloadedImage empties it.
    if (downloadImage_.size() < offset + bytes) downloadImage_.resize(size_t(offset + bytes));
    CopyBytes(downloadImage_.data() + offset, data, size_t(bytes));
    return NvmeResult::Success(uint32_t(bytes));
}

NvmeResult NvmeController::FirmwareCommit(const NvmeCommand& cmd) {
    const uint8_t slot = uint8_t(cmd.Cdw(10) & 7);
    const uint8_t action = uint8_t((cmd.Cdw(10) >> 3) & 7);
    if (slot > 7 || action > 3) return NvmeResult::Error(0, nvmesc::kInvalidField);
    ++commitCount_;
    // Actions 2 and 3 switch the active slot at once, and slot 0 keeps the current one. CDW10 0x12
    // is slot 2 with action 2, so slot 2 becomes active; 0x0A is action 1 and only raises the
    // commit count.
    if (action >= 2) activeSlot_ = slot ? slot : activeSlot_;
    return NvmeResult::Success();
}

NvmeResult NvmeController::FormatNvm(const NvmeCommand& cmd) {
    const uint8_t lbaf = uint8_t(cmd.Cdw(10) & 0xF);
    if (lbaf > 1) return NvmeResult::Error(0, nvmesc::kInvalidField);
    const uint32_t size = lbaf ? 4096 : 512;
    for (auto& ns : namespaces_) {
        // Identifier 0xFFFFFFFF formats every namespace.
        if (cmd.Nsid() != 0xFFFFFFFF && ns.nsid != cmd.Nsid()) continue;
        // The byte size must be taken before blockSize changes. It is preserved: 8000 blocks of
        // 512 become 1000 of 4096, and a remainder short of a full block is lost.
        const uint64_t bytes = ns.blockCount * ns.blockSize;
        ns.blockSize = size;
        ns.blockCount = bytes / size;
        // Old blocks must go, because their length matches the old block size and Read would copy
        // past the end of a 512-byte block after a change to 4096.
        ns.Erase();
    }
    return NvmeResult::Success();
}

NvmeResult NvmeController::ReadWrite(const NvmeCommand& cmd, uint8_t* data, uint32_t length, bool write) {
    SimNamespace* ns = Namespace(cmd.Nsid());
    if (!ns || !ns->attached) return NvmeResult::Error(0, nvmesc::kInvalidNamespace);
    const uint64_t lba = uint64_t(cmd.Cdw(11)) << 32 | cmd.Cdw(10);
    // The block count is zero-based, so a field of 0 moves one block and 0xFFFF moves 65536.
    const uint32_t count = (cmd.Cdw(12) & 0xFFFF) + 1;
    if (lba + count > ns->blockCount) return NvmeResult::Error(0, nvmesc::kLbaOutOfRange);
    const uint64_t bytes = uint64_t(count) * ns->blockSize;
    // Read and Write are not told the buffer size, so this check has to precede them. A larger
    // buffer is fine, and the rest of it stays untouched.
    if (bytes > length) return NvmeResult::Error(0, nvmesc::kDataTransferError);
    if (write)
        ns->Write(lba, count, data);
    else
        ns->Read(lba, count, data);
    return NvmeResult::Success(uint32_t(bytes));
}

}  // namespace sim
