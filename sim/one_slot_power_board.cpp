/*
 * Registers a plain USB-attached disk with no blocks as the power board and hooks a vendor command
 * onto it. That command switches the one slot's power, and the tree callbacks then report and
 * refresh the slot's drive. Commands and tree queries share the slot and the log under one mutex.
 */
#include "sim/one_slot_power_board.h"

#include "platform/tester_board_layouts.h"
#include "sim/station.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// Pads the field with spaces and cuts longer text at width; at + width must stay within the 96
// INQUIRY bytes.
void SetText(NvmeDrive& drive, size_t at, size_t width, const std::string& text) {
    auto& q = drive.InquiryData();
    std::memset(&q[at], ' ', width);
    std::memcpy(&q[at], text.data(), std::min(width, text.size()));
}

}  // namespace

std::shared_ptr<OneSlotPowerBoard> OneSlotPowerBoard::Add(Station& station, int disk, const std::string& product,
                                                          std::shared_ptr<NvmeDrive> slotDrive,
                                                          const SlotBehaviour& behaviour) {
    auto board = std::make_shared<OneSlotPowerBoard>();
    DriveConfig c;
    c.diskNumber = disk;
    c.scsiPort = -1;
    c.stack = DriveStack::UsbBridge;
    c.busType = 7;
    c.serial = "PWRBOARD" + std::to_string(disk);
    c.model = "Power Board";
    c.blockCount = 0;
    NvmeDrive& d = station.AddDrive(c);
    // AddDrive returns a reference, so the owning pointer is looked up by address.
    for (const auto& s : station.Drives())
        if (s.get() == &d) board->device_ = s;
    SetText(d, 8, 8, "ZEL");
    SetText(d, 16, 16, product);
    SetText(d, 32, 4, "1.00");
    OneSlotPowerBoard* raw = board.get();
    // The board owns the drive and the drive owns this handler, so a captured shared pointer would
    // form a cycle that never frees.
    d.SetScsiHandler(powerboard::kOpcode, [raw](const ScsiRequest& r) { return raw->Handle(r); });
    board->slot_.Insert(std::move(slotDrive), behaviour);
    station.AddDevice(board);
    return board;
}

bool OneSlotPowerBoard::Powered() const {
    std::lock_guard l(mutex_);
    return slot_.Powered();
}

std::vector<OneSlotPowerBoard::Command> OneSlotPowerBoard::Log() const {
    std::lock_guard l(mutex_);
    return log_;
}

ScsiResult OneSlotPowerBoard::Handle(const ScsiRequest& r) {
    using namespace powerboard;
    // The length test comes first, so a short CDB is never indexed; a refused command is neither
    // logged nor acted on.
    if (r.cdbLength != kCdbLength || r.cdb[kTag] != kTagValue || r.cdb[kMarker] != kMarkerValue ||
        r.cdb[kLengthField] != kLengthValue || r.cdb[kPower] > 1)
        return ScsiResult::Check(5, 0x24);
    std::lock_guard l(mutex_);
    log_.push_back({r.cdb[kPower], std::vector<uint8_t>(r.cdb, r.cdb + r.cdbLength)});
    slot_.SetPower(r.cdb[kPower] == 1);
    // The zeroed reply is clipped to the caller's buffer, and a request without data-in transfers
    // 0 bytes.
    const uint32_t n = std::min<uint32_t>(r.length, kReplyBytes);
    if (r.dataIn && n) std::memset(r.data, 0, n);
    return ScsiResult::Good(r.dataIn ? n : 0);
}

std::optional<bool> OneSlotPowerBoard::Lists(const NvmeDrive& drive) {
    std::lock_guard l(mutex_);
    // No value means the drive is not in this slot, so the board has no say about it.
    if (!slot_.HasDrive() || slot_.Drive().get() != &drive) return std::nullopt;
    return slot_.ListedNow();
}

void OneSlotPowerBoard::Rescanned() {
    std::lock_guard l(mutex_);
    // This board has no switch link to take down, so the link always counts as up.
    slot_.Rescan(true);
}

}  // namespace sim
