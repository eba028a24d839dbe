/*
 * Simulates a PCIe switch with up to twelve slots, driven from two sides. Board SCSI commands set
 * slot power and lights or read presence, while driver controls read the switch's masks and turn
 * its links on or off. Both sides meet in the tester's slot array, and a rescan or hardware update
 * hands every slot its current link state. The driver must be started through its service before
 * the device opens. Locks are taken in the order drive, then tester; a board releases its own
 * mutex before it calls the tester.
 */
#include "sim/pcie_tester.h"

#include "platform/carried_images.h"
#include "platform/service_control.h"
#include "platform/tester_board_layouts.h"
#include "sim/service_manager.h"
#include "sim/sim_time.h"
#include "sim/station.h"
#include "sim/station_builder.h"

#include <QFile>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

namespace err = plat::err;
constexpr uint8_t kIllegalRequestKey = 5;

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void Store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Slot code of CDB byte 2 -> slot number 0 to 8; -1 for a code no slot has.
int SlotNumberOfCode(uint8_t code) {
    // Codes 0 to 4 are the slot number itself, and 17 to 20 continue it as 5 to 8 (17 - 12 = 5).
    // Codes 5 to 16 belong to no slot.
    if (code <= 4) return code;
    if (code >= 17 && code <= 20) return code - 12;
    return -1;
}

// The driver service starts only from a file that holds one of the carried driver images.
uint32_t CheckDriverImage(const plat::ServiceConfig& config) {
    std::string path = config.binaryPath;
    // Backslashes become slashes so that a Windows-style path also opens on hosts with another
    // separator.
    std::replace(path.begin(), path.end(), '\\', '/');
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return err::kFileNotFound;
    const QByteArray bytes = f.readAll();
    for (bool is64 : {false, true}) {
        const auto image = plat::BridgeDriverImageBytes(is64);
        // The sizes are compared first, so memcmp never reads past the shorter buffer; a file with
        // extra bytes at its end does not match.
        if (size_t(bytes.size()) == image.size() && std::memcmp(bytes.constData(), image.data(), image.size()) == 0)
            return err::kSuccess;
    }
    return 193;  // not a valid image
}

}  // namespace

// ---------------------------------------------------------------- TesterBoard

TesterBoard::TesterBoard(PcieTester& owner, int index, NvmeDrive& device, const std::string& model, int slotCount)
    : owner_(owner), index_(index), device_(device), slots_(slotCount), model_(model) {
    // A plain std::array of int starts indeterminate, and 0 would already read as a fail light.
    lights_.fill(-1);
}

// The handler keeps a bare pointer to this board, so the board must not move or die while its
// drive can receive commands. The tester holds boards by unique_ptr, which keeps their addresses
// fixed as more are attached.
void TesterBoard::ListenOnDevice() {
    device_.SetScsiHandler(testerboard::kOpcode, [this](const ScsiRequest& r) { return Handle(r); });
}

std::string TesterBoard::Model() const {
    std::lock_guard l(mutex_);
    return model_;
}

int TesterBoard::Light(int slotNumber) const {
    std::lock_guard l(mutex_);
    // An out-of-range number gives the same -1 as a light that was never set.
    return slotNumber >= 0 && slotNumber < int(lights_.size()) ? lights_[size_t(slotNumber)] : -1;
}

std::vector<TesterBoard::Command> TesterBoard::Log() const {
    std::lock_guard l(mutex_);
    return log_;
}

void TesterBoard::ClearLog() {
    std::lock_guard l(mutex_);
    log_.clear();
}

void TesterBoard::SetStatusSignatureMissing(bool missing) {
    std::lock_guard l(mutex_);
    noSignature_ = missing;
}

void TesterBoard::SetStatusBytes(std::optional<std::array<uint8_t, 2>> bytes) {
    std::lock_guard l(mutex_);
    statusBytes_ = bytes;
}

// Checks the whole CDB first, then logs it, then acts. A malformed command therefore leaves no log
// entry, while a well-formed one with an unknown action or slot code is logged and then refused.
ScsiResult TesterBoard::Handle(const ScsiRequest& r) {
    using namespace testerboard;
    if (r.cdbLength != kCdbLength) return ScsiResult::Check(kIllegalRequestKey, 0x24);
    const uint8_t action = r.cdb[kAction], code = r.cdb[kCode], flag = r.cdb[kFlag];
    // Byte 11 is the reply length the board sends (the status bytes, one model page);
    // every byte the command does not use is zero.
    const uint8_t replyLength = action == kSlotStatus ? uint8_t(kStatusBytes) : action == kModelPage ? 1 : 0;
    // Power and light commands use the bytes up to the flag; the other actions use only the action
    // byte, so a slot code in a status request is refused.
    const size_t usedBytes = action == kSlotPower || action == kSlotLight ? kFlag + 1 : kAction + 1;
    if (r.cdb[kReplyLength] != replyLength) return ScsiResult::Check(kIllegalRequestKey, 0x24);
    for (size_t i = usedBytes; i < kCdbLength; ++i)
        if (i != kReplyLength && r.cdb[i] != 0) return ScsiResult::Check(kIllegalRequestKey, 0x24);
    {
        // The lock ends with this block: the light case locks the same non-recursive mutex again,
        // and the power case calls into the tester.
        std::lock_guard l(mutex_);
        log_.push_back({action, code, flag});
    }
    switch (action) {
    case kSlotPower: {
        if (code == kAllSlotsPower) {
            owner_.SetBoardPower(index_, flag != 0);
            return ScsiResult::Good(0);
        }
        const int n = SlotNumberOfCode(code);
        if (n < 0) return ScsiResult::Check(kIllegalRequestKey, 0x24);
        // Board commands count slots from 1 and the tester from 0. A valid code outside this
        // board's range still answers good but switches nothing: on a 4-slot board, code 17 means
        // slot 5 and has no effect.
        if (n >= 1 && n <= slots_) owner_.SetBoardSlotPower(index_, n - 1, flag != 0);
        return ScsiResult::Good(0);
    }
    case kSlotLight: {
        std::lock_guard l(mutex_);
        if (code == kAllSlotsLight || code == kAllSlotsLightReset) {
            lights_.fill(flag ? 1 : 0);
            return ScsiResult::Good(0);
        }
        const int n = SlotNumberOfCode(code);
        if (n < 0) return ScsiResult::Check(kIllegalRequestKey, 0x24);
        // A slot number of 0 to 8 fits the nine lights without a further check, and the board's
        // slot count does not limit it.
        lights_[size_t(n)] = flag ? 1 : 0;
        return ScsiResult::Good(0);
    }
    case kSlotStatus: {
        // The status reply is never cut short; a buffer below the full size is refused.
        if (!r.dataIn || r.length < kStatusBytes) return ScsiResult::Check(kIllegalRequestKey, 0x24);
        // Presence is read before the board's mutex is taken, so the board never holds its own
        // lock while waiting for the tester's.
        const uint32_t present = owner_.BoardPresence(index_);
        uint8_t reply[kStatusBytes] = {};
        bool noSignature;
        std::optional<std::array<uint8_t, 2>> given;
        {
            std::lock_guard l(mutex_);
            noSignature = noSignature_;
            given = statusBytes_;
        }
        if (!noSignature) std::memcpy(reply, kStatusSignature, kStatusSignatureBytes);
        // Active low: slots 0-2 on bits 0-2 and slot 3 on bit 4 of byte 4; slots 4-7 on bits 0-3 of byte 5.
        const uint8_t b0 = uint8_t((present & 7) | ((present & 8) << 1));
        // Drives in slots 0, 3 and 5 give present = 0x29, so b0 = 0x11 and b1 = 0x02, and the
        // inverted reply bytes are 0xEE and 0xFD. Unused bits read as 1.
        const uint8_t b1 = uint8_t((present >> 4) & 0x0F);
        // Bytes set by SetStatusBytes go out as given, without the inversion.
        reply[kPresence0] = given ? (*given)[0] : uint8_t(~b0);
        reply[kPresence1] = given ? (*given)[1] : uint8_t(~b1);
        std::memcpy(r.data, reply, kStatusBytes);
        return ScsiResult::Good(kStatusBytes);
    }
    case kModelPage: {
        if (!r.dataIn || r.length < kModelPageBytes) return ScsiResult::Check(kIllegalRequestKey, 0x24);
        std::memset(r.data, 0, kModelPageBytes);
        // Model() locks the mutex itself, so it must be called without the lock held. A longer
        // name is cut at the field size, and a shorter one keeps the zeros written above.
        const std::string model = Model();
        std::memcpy(r.data + kModelOffset, model.data(), std::min<size_t>(model.size(), kModelBytes));
        return ScsiResult::Good(kModelPageBytes);
    }
    default:
        return ScsiResult::Check(kIllegalRequestKey, 0x24);
    }
}

// ---------------------------------------------------------------- PcieTester

int SwitchPortOfBoardSlot(int slotsPerBoard, int boardSlot) {
    // The index is the board slot and the value is the switch port, so board slot 2 is port 7 on a
    // 4-slot board but port 3 on an 8-slot one.
    static const int four[] = {2, 3, 7, 6};
    static const int eight[] = {0, 1, 2, 3, 7, 6, 5, 4};
    if (boardSlot < 0) return -1;
    if (slotsPerBoard <= 4) return boardSlot < 4 ? four[boardSlot] : -1;
    if (slotsPerBoard <= 8) return boardSlot < 8 ? eight[boardSlot] : -1;
    // Layouts above eight slots use the slot number as the port.
    return boardSlot < 12 ? boardSlot : -1;
}

PcieTester::PcieTester(const PcieTesterSpec& spec) : spec_(spec) {
    // The 12-slot layout is forced whatever the caller asked for, because the slot arithmetic
    // below recognises this tester by slotsPerBoard >= 12.
    if (spec_.switchId == kPlx8618Id) spec_.slotsPerBoard = 12;
}

// Registers the tester, then ties the driver's loaded flag to the service's start and stop. The
// handlers hold weak pointers, so the service manager does not keep the tester alive.
std::shared_ptr<PcieTester> PcieTester::Add(Station& station, const PcieTesterSpec& spec) {
    auto tester = std::make_shared<PcieTester>(spec);
    station.AddDevice(tester);
    auto services = ServicesOf(station);
    std::weak_ptr<PcieTester> weak = tester;
    services->SetStartHandler(kBridgeServiceName, [weak](const plat::ServiceConfig& config) -> uint32_t {
        auto t = weak.lock();
        if (!t) return 1058;
        // A failed image check leaves the flag unset, so opening the device keeps failing with
        // file not found.
        if (const uint32_t e = CheckDriverImage(config)) return e;
        t->SetDriverLoaded(true);
        return 0;
    });
    services->SetStopHandler(kBridgeServiceName, [weak] {
        if (auto t = weak.lock()) t->SetDriverLoaded(false);
    });
    return tester;
}

TesterBoard& PcieTester::AttachBoard(NvmeDrive& device, const std::string& model) {
    TesterBoard* board = nullptr;
    {
        std::lock_guard l(mutex_);
        const int slotCount = model == "QV870" ? 8 : 4;
        // The index is the board count before the push, so attach order decides which slots a
        // board controls: with four slots per board, the second one gets slots 4 to 7.
        boards_.push_back(std::make_unique<TesterBoard>(*this, int(boards_.size()), device, model, slotCount));
        board = boards_.back().get();
    }
    // The drive's lock is taken outside the tester's: a board command holds the
    // drive's lock and then takes the tester's.
    board->ListenOnDevice();
    return *board;
}

void PcieTester::InsertDrive(int slot, std::shared_ptr<NvmeDrive> drive, const SlotBehaviour& behaviour) {
    std::lock_guard l(mutex_);
    // A slot outside 0 to 11 is ignored, and the passed drive pointer is simply released.
    if (slot < 0 || slot >= kMaxSlots) return;
    slots_[size_t(slot)].Insert(std::move(drive), behaviour);
}

void PcieTester::SetSlotBehaviour(int slot, const SlotBehaviour& behaviour) {
    std::lock_guard l(mutex_);
    if (slot >= 0 && slot < kMaxSlots) slots_[size_t(slot)].SetBehaviour(behaviour);
}

std::shared_ptr<NvmeDrive> PcieTester::SlotDrive(int slot) const {
    std::lock_guard l(mutex_);
    // Null stands for an empty slot as well as for a number out of range.
    return slot >= 0 && slot < kMaxSlots ? slots_[size_t(slot)].Drive() : nullptr;
}

bool PcieTester::SlotPowered(int slot) const {
    std::lock_guard l(mutex_);
    return slot >= 0 && slot < kMaxSlots && slots_[size_t(slot)].Powered();
}

bool PcieTester::SlotLinkUp(int slot) const {
    std::lock_guard l(mutex_);
    return LinkUpLocked(slot);
}

// With four slots per board, slot 6 is on record 1 and is board slot 2, hence port 7. The division
// needs slotsPerBoard above zero.
int PcieTester::SlotRecord(int slot) const { return spec_.slotsPerBoard >= 12 ? 0 : slot / spec_.slotsPerBoard; }

int PcieTester::SlotPort(int slot) const {
    return SwitchPortOfBoardSlot(spec_.slotsPerBoard, slot % spec_.slotsPerBoard);
}

// Turns a board and its 0-based slot into a tester slot. It gives -1 for the 12-slot layout, which
// has no boards, and for results past the last slot: with eight per board, board 1 slot 4 would be
// 12.
int PcieTester::SlotOf(int board, int boardSlot) const {
    if (spec_.slotsPerBoard >= 12 || boardSlot < 0 || boardSlot >= spec_.slotsPerBoard) return -1;
    const int slot = board * spec_.slotsPerBoard + boardSlot;
    return slot < kMaxSlots ? slot : -1;
}

void PcieTester::SetBoardSlotPower(int board, int boardSlot, bool on) {
    std::lock_guard l(mutex_);
    const int slot = SlotOf(board, boardSlot);
    if (slot >= 0) slots_[size_t(slot)].SetPower(on);
}

void PcieTester::SetBoardPower(int board, bool on) {
    std::lock_guard l(mutex_);
    // Board slots beyond the tester's twelve are skipped, so a second 8-slot board switches only
    // slots 8 to 11.
    for (int i = 0; i < spec_.slotsPerBoard; ++i) {
        const int slot = SlotOf(board, i);
        if (slot >= 0) slots_[size_t(slot)].SetPower(on);
    }
}

uint32_t PcieTester::BoardPresence(int board) const {
    std::lock_guard l(mutex_);
    uint32_t mask = 0;
    for (int i = 0; i < spec_.slotsPerBoard && i < 32; ++i) {
        const int slot = SlotOf(board, i);
        // Only the drive's presence counts here, not its power or link, so a drive in an unpowered
        // slot is still reported.
        if (slot >= 0 && slots_[size_t(slot)].HasDrive()) mask |= 1u << i;
    }
    return mask;
}

// Replaces the default identifiers of all three records at once; a zero identifier leaves the rest
// of its record blank in the information block.
void PcieTester::SetRecordIds(const std::array<uint32_t, 3>& ids) {
    std::lock_guard l(mutex_);
    recordIds_ = ids;
    recordIdsSet_ = true;
}

// Takes no lock itself, so the caller must hold the mutex.
uint32_t PcieTester::RecordId(int record) const {
    if (recordIdsSet_) return recordIds_[size_t(record)];
    if (spec_.switchId == kPlx8618Id) return record == 0 ? spec_.switchId : 0;
    // A tester without boards still fills record 0; two boards fill records 0 and 1 and leave
    // record 2 at zero.
    const int records = std::max(1, int(boards_.size()));
    return record < records ? spec_.switchId : 0;
}

// The caller must hold the mutex. One enable flag covers all slots, so a link is up only when the
// flag is set and that slot's drive is alive.
bool PcieTester::LinkUpLocked(int slot) const {
    return slot >= 0 && slot < kMaxSlots && linksEnabled_ && slots_[size_t(slot)].Alive();
}

uint32_t PcieTester::PortMask(int record) const {
    std::lock_guard l(mutex_);
    uint32_t mask = 0;
    // Bits are switch ports, not slots: with four slots per board, a live drive in slot 5 is board
    // slot 1 on record 1, port 3, and sets 0x08 there.
    for (int s = 0; s < kMaxSlots; ++s)
        if (SlotRecord(s) == record && SlotPort(s) >= 0 && LinkUpLocked(s)) mask |= 1u << SlotPort(s);
    return mask;
}

// Links do not matter here, so after the links go down this mask keeps its bits while PortMask
// drops to 0.
uint32_t PcieTester::PresentMask(int record) const {
    std::lock_guard l(mutex_);
    uint32_t mask = 0;
    for (int s = 0; s < kMaxSlots; ++s)
        if (SlotRecord(s) == record && SlotPort(s) >= 0 && slots_[size_t(s)].HasDrive()) mask |= 1u << SlotPort(s);
    return mask;
}

std::array<uint8_t, kBridgeInfoBytes> PcieTester::InfoBlock() const {
    std::array<uint8_t, kBridgeInfoBytes> block{};
    // Both mask methods lock the non-recursive mutex themselves, so they must run before the lock
    // below or the call would deadlock.
    const uint32_t masks8[3] = {PresentMask(0), PresentMask(1), PresentMask(2)};
    const uint32_t masks12[3] = {PortMask(0), PortMask(1), PortMask(2)};
    std::lock_guard l(mutex_);
    using namespace plxbridge::info;
    for (int r = 0; r < kRecords; ++r) {
        uint8_t* rec = block.data() + size_t(r) * kRecordBytes;
        const uint32_t id = RecordId(r);
        Store32(rec + kSwitchId, id);
        // A record with no switch keeps all its other fields zero.
        if (!id) continue;
        Store32(rec + kSecondPortMask, masks8[r]);
        Store32(rec + kPortMask, masks12[r]);
        for (int s = 0; s < kMaxSlots; ++s) {
            const auto& drive = slots_[size_t(s)].Drive();
            const int port = SlotPort(s);
            if (SlotRecord(s) != r || port < 0 || port >= kPortRecords || !drive) continue;
            // The location is written for every drive behind a port of this record, even with its
            // link down. A location answer of 0x00030008 becomes 0x0308: bus 3 in the high byte,
            // device 1 and function 0 in the low one.
            Store32(rec + kPortRecord + kPortRecordBytes * size_t(port), SwitchLocationWord(drive->Config().locationWord));
        }
    }
    return block;
}

bool PcieTester::LinksEnabled() const {
    std::lock_guard l(mutex_);
    return linksEnabled_;
}

bool PcieTester::DriverLoaded() const {
    std::lock_guard l(mutex_);
    return driverLoaded_;
}

void PcieTester::SetDriverLoaded(bool loaded) {
    std::lock_guard l(mutex_);
    driverLoaded_ = loaded;
}

std::vector<uint32_t> PcieTester::Controls() const {
    std::lock_guard l(mutex_);
    return controls_;
}

void PcieTester::ClearControls() {
    std::lock_guard l(mutex_);
    controls_.clear();
}

int PcieTester::Rescans() const {
    std::lock_guard l(mutex_);
    return rescans_;
}

int PcieTester::HardwareUpdates() const {
    std::lock_guard l(mutex_);
    return hardwareUpdates_;
}

bool PcieTester::Resolve(const std::string& key, int* face) const {
    std::string path = kBridgeDevicePath;
    // The key is compared as it comes, so it must already be in lower case. The unsigned char
    // parameter keeps tolower defined for bytes above 127.
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (key != path) return false;
    *face = 0;
    return true;
}

uint32_t PcieTester::Open(int, plat::DeviceHandle) {
    // Tested before the fault list, so an open without the driver fails the same way whatever
    // fault rules are set.
    if (!DriverLoaded()) return err::kFileNotFound;
    if (auto f = faults_.Match(kOpenRequest, -1)) return f->error;
    return err::kSuccess;
}

// Forgets the handle's pending state, so a later handle with the same value does not inherit it.
void PcieTester::Close(int, plat::DeviceHandle handle) {
    std::lock_guard l(mutex_);
    pendingUntil_.erase(handle);
    hanging_.erase(handle);
}

// A hanging control is tested first and stays pending until the handle closes. A timed one ends at
// its tick and is then removed; a handle with no entry counts as complete.
uint32_t PcieTester::PendingStatus(int, plat::DeviceHandle handle) {
    std::lock_guard l(mutex_);
    if (hanging_.count(handle)) return plat::kStatusPending;
    auto it = pendingUntil_.find(handle);
    if (it == pendingUntil_.end()) return err::kSuccess;
    if (!TickReached(TickMs(), it->second)) return plat::kStatusPending;
    pendingUntil_.erase(it);
    return err::kSuccess;
}

uint32_t PcieTester::IoControl(IoRequest& rq) {
    {
        std::lock_guard l(mutex_);
        // Each code is recorded before anything can refuse it, so failed and unknown controls also
        // appear in the list.
        controls_.push_back(rq.code);
    }
    // The rule is matched once and applied at two points: a failure returns before the control has
    // any effect, while a delay is applied after the work is done.
    const auto f = faults_.Match(rq.code, -1);
    if (f && f->action == FaultRule::Action::Fail) return f->error;
    uint32_t result = err::kSuccess;
    switch (rq.code) {
    // These three codes succeed without changing any state beyond the log.
    case bridgectl::kUpdatePci:
    case bridgectl::kRequestInfo:
    case bridgectl::kRestorePci:
        break;
    case bridgectl::kReadInfo: {
        if (rq.outLength < kBridgeInfoBytes) return err::kInsufficientBuffer;
        const auto block = InfoBlock();
        std::memcpy(rq.out, block.data(), block.size());
        rq.returned = kBridgeInfoBytes;
        break;
    }
    case bridgectl::kAfterPowerOn: {
        std::lock_guard l(mutex_);
        linksEnabled_ = true;
        break;
    }
    // Only the flag changes here; the slots learn of the lost links at the next rescan.
    case bridgectl::kBeforePowerOff: {
        std::lock_guard l(mutex_);
        linksEnabled_ = false;
        break;
    }
    case bridgectl::kPortStatus: {
        if (rq.outLength < 8) return err::kInsufficientBuffer;
        uint32_t words[2] = {};
        {
            std::lock_guard l(mutex_);
            for (int s = 0; s < kMaxSlots; ++s) {
                const int r = SlotRecord(s);
                // Bits count board slots, not switch ports as in PresentMask: with four per board,
                // a drive in slot 5 sets bit 1 of the second word.
                const int index = spec_.slotsPerBoard >= 12 ? s : s % spec_.slotsPerBoard;
                // The reply has two words, so slots on record 2 are left out; the 12-slot tester
                // puts all its slots in the first word.
                if (r < 2 && slots_[size_t(s)].HasDrive()) words[r] |= 1u << index;
            }
        }
        Store32(rq.out, words[0]);
        Store32(rq.out + 4, words[1]);
        rq.returned = 8;
        break;
    }
    default:
        return err::kInvalidFunction;
    }
    // Output and state changes are already in place when the caller gets pending; only the
    // completion seen through PendingStatus comes later. A new delay on the same handle replaces
    // its earlier end tick.
    if (f && f->action == FaultRule::Action::Delay) {
        std::lock_guard l(mutex_);
        if (f->delayMs == kHangForever)
            hanging_[rq.handle] = true;
        else
            pendingUntil_[rq.handle] = TickMs() + f->delayMs;
        return err::kIoPending;
    }
    return result;
}

std::optional<bool> PcieTester::Lists(const NvmeDrive& drive) {
    std::lock_guard l(mutex_);
    for (const auto& s : slots_)
        if (s.Drive().get() == &drive) return s.ListedNow();
    return std::nullopt;
}

// The caller must hold the mutex. The count covers both tree rescans and hardware updates.
void PcieTester::RescanLocked() {
    ++rescans_;
    for (int s = 0; s < kMaxSlots; ++s) slots_[size_t(s)].Rescan(LinkUpLocked(s));
}

void PcieTester::Rescanned() {
    std::lock_guard l(mutex_);
    RescanLocked();
}

bool PcieTester::HardwareUpdate(const std::string& hardwareId) {
    char own[16];
    // The low half of the identifier is printed first: 0x12345678 is matched as "56781234". The
    // eight digits and the terminator fit the buffer.
    std::snprintf(own, sizeof own, "%04X%04X", unsigned(spec_.switchId & 0xFFFF), unsigned(spec_.switchId >> 16));
    std::string id = hardwareId;
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // Another device's identifier returns false and touches neither the counters nor the slots.
    if (id != own) return false;
    std::lock_guard l(mutex_);
    ++hardwareUpdates_;
    RescanLocked();
    return true;
}

// ---------------------------------------------------------------- builder

std::shared_ptr<PcieTester> BuildPcieTester(StationBuilder& builder, const std::shared_ptr<UsbNode>& hub,
                                            const PcieTesterSpec& spec, const std::vector<std::string>& boardModels,
                                            int firstBoardDisk) {
    auto tester = PcieTester::Add(builder.station(), spec);
    // The 12-slot tester returns here, so any board models passed with it are ignored.
    if (spec.switchId == kPlx8618Id) return tester;
    int disk = firstBoardDisk;
    uint32_t port = 1;
    for (const auto& model : boardModels) {
        // Ports start at 1 and disks at firstBoardDisk: two models with first disk 3 take ports 1
        // and 2 and disks 3 and 4.
        UsbDisk board = builder.TesterControlBoard(hub, port++, disk++);
        // The order of the models sets the board index, so the first model's board controls the
        // slots from 0 up.
        tester->AttachBoard(*board.drive, model);
    }
    return tester;
}

}  // namespace sim
