/*
 * Finds tester boards among the enumerated SCSI devices and drives their slot power, lights and
 * presence bits with the board's own CDBs. TesterInit identifies each candidate, sets its kind and
 * slot count by model text and enters it in ActiveTesterBoards, through which the module functions
 * reach the boards. The switch ID in BridgeInfo decides how ports and records map to them.
 * TesterInit ends with the bridge driver installation; TesterUninit undoes both. Boards point to
 * devices of TesterDriveList, so closing that list goes together with clearing the table.
 */
#include "hardware/tester_boards.h"

#include "hardware/aspi_lib.h"
#include "hardware/bridge_driver.h"
#include "hardware/file_helpers.h"
#include "hardware/scsi_request_block.h"
#include "platform/files.h"

#include <QFile>
#include <cstring>

Tester871A TesterBoards[3];
// Points into TesterBoards, filled from index 0 without gaps; the first null entry ends the list.
Tester871A* ActiveTesterBoards[3] = {};

namespace {

constexpr uint32_t kTesterProbeFlags = 0x2000;
constexpr uint32_t kTesterProbeTimeout = 10;
constexpr size_t kPathBytes = 520;
constexpr uint32_t kReloadWaitMs = 250;

bool Usable(const Tester871A* board) { return board && board->IsBoardIdentified(); }

}  // namespace

// ---------------------------------------------------------------- Tester871

bool Tester871::SendBoardCommand(const uint8_t* cdb, uint8_t* data, uint32_t length) {
    if (!device_) return false;
    ScsiRequestBlock r = MakeScsiRequest(uint8_t(scsiPort_), uint8_t(scsiTarget_), uint8_t(scsiLun_), testerboard::kCdbLength);
    // cdb must supply the full kCdbLength bytes, whatever the command uses of them.
    std::memcpy(r.cdb, cdb, testerboard::kCdbLength);
    // Data only ever flows from the board. Without a buffer, the direction and length stay as
    // MakeScsiRequest set them.
    if (data && length) {
        r.directionFlags = scsi::kDirIn;
        r.data = data;
        r.dataLength = length;
    }
    device_->ExecuteScsi(r, true);
    return r.requestStatus == scsi::kStatusDone;
}

bool Tester871::BoardSlotPower(int slot, bool on, bool allSlots) {
    if (!device_) return false;
    // A negative code marks a slot that has none, and nothing is sent. With allSlots the slot
    // number is ignored.
    const int code = allSlots ? testerboard::kAllSlotsPower : testerboard::SlotCode(slot);
    if (code < 0) return false;
    uint8_t cdb[testerboard::kCdbLength] = {testerboard::kOpcode, testerboard::kSlotPower, uint8_t(code), uint8_t(on ? 1 : 0)};
    return SendBoardCommand(cdb, nullptr, 0);
}

bool Tester871::BoardSlotCommand(int slot, int flag, bool allSlots) {
    if (!device_) return false;
    int code = testerboard::SlotCode(slot);
    // For all slots the slot argument no longer names a slot: nonzero selects the common light
    // code, 0 the reset code.
    if (allSlots) code = slot != 0 ? testerboard::kAllSlotsLight : testerboard::kAllSlotsLightReset;
    if (code < 0) return false;
    uint8_t cdb[testerboard::kCdbLength] = {testerboard::kOpcode, testerboard::kSlotLight, uint8_t(code), uint8_t(flag)};
    return SendBoardCommand(cdb, nullptr, 0);
}

// Gives two separate results: the return value tells whether the transfer worked, hasSignature
// whether the reply starts with the board's signature. A caller needs both before it uses the
// presence bytes.
bool Tester871::ReadStatusReply(uint8_t* reply16, bool* hasSignature) {
    *hasSignature = false;
    uint8_t cdb[testerboard::kCdbLength] = {testerboard::kOpcode, testerboard::kSlotStatus};
    cdb[testerboard::kReplyLength] = uint8_t(testerboard::kStatusBytes);
    std::memset(reply16, 0, testerboard::kStatusBytes);
    if (!SendBoardCommand(cdb, reply16, testerboard::kStatusBytes)) return false;
    *hasSignature = std::memcmp(reply16, testerboard::kStatusSignature, testerboard::kStatusSignatureBytes) == 0;
    return true;
}

bool Tester871::ReadBoardStatusBytes(uint8_t* out3) {
    if (!out3) return false;
    uint8_t reply[testerboard::kStatusBytes];
    bool hasSignature = false;
    if (!device_ || !ReadStatusReply(reply, &hasSignature)) {
        out3[0] = 0;
        return false;
    }
    // The presence bytes are handed on as the board sent them, not inverted as in
    // ReadBoardSlotStatus. A reply without the signature still returns true, with zeros.
    out3[0] = hasSignature ? reply[testerboard::kPresence0] : 0;
    out3[1] = hasSignature ? reply[testerboard::kPresence1] : 0;
    out3[2] = 0;
    return true;
}

bool Tester871::ReadBoardModel(char* out6) {
    if (!out6) return false;
    // Emptied first, so a failure leaves an empty text. out6 needs kModelBytes + 1 bytes.
    out6[0] = 0;
    if (!device_) return false;
    uint8_t page[testerboard::kModelPageBytes] = {};
    uint8_t cdb[testerboard::kCdbLength] = {testerboard::kOpcode, testerboard::kModelPage};
    cdb[testerboard::kReplyLength] = 1;
    if (!SendBoardCommand(cdb, page, sizeof page)) return false;
    std::memcpy(out6, page + testerboard::kModelOffset, testerboard::kModelBytes);
    out6[testerboard::kModelBytes] = 0;
    return true;
}

// ---------------------------------------------------------------- Tester871A

bool Tester871A::IdentifyTesterBoard(StorageDevice* device) {
    device_ = device;
    // Cleared before the query, because TesterInit may try several devices on the same board
    // object and an earlier match must not carry over.
    identified_ = false;
    if (!device) return false;
    scsiPort_ = device->GetScsiPort();
    scsiTarget_ = device->GetScsiTarget();
    scsiLun_ = device->GetScsiLun();
    int type = 0, removable = 0;
    char vendor[9] = {}, product[17] = {}, revision[5] = {};
    // Only the leading characters are compared, so blanks or further text after them do not
    // matter.
    if (device->InquiryFields(&type, &removable, vendor, product, revision) &&
        std::strncmp(vendor, "ZELPCIE", 7) == 0 && std::strncmp(product, "TESTER", 6) == 0)
        identified_ = true;
    return identified_;
}

bool Tester871A::BoardSlotLedPass(int slot) { return identified_ && BoardSlotCommand(slot, 1, false); }
bool Tester871A::BoardSlotLedFail(int slot) { return identified_ && BoardSlotCommand(slot, 0, false); }
// Slot 0 together with allSlots selects the reset code in BoardSlotCommand.
bool Tester871A::BoardResetSlotLeds() { return identified_ && BoardSlotCommand(0, 1, true); }

uint32_t Tester871A::ReadBoardSlotStatus() {
    if (kind_ != testerboard::kKindEightSlot && kind_ != testerboard::kKindFourSlot) return 0;
    uint8_t reply[testerboard::kStatusBytes];
    bool hasSignature = false;
    // A reply without the board's signature carries no status: nothing is counted present.
    if (!device_ || !ReadStatusReply(reply, &hasSignature) || !hasSignature) return 0;
    // A 0 bit means present, so the bytes are inverted first. Bits 0-2 of the first byte are slots
    // 1-3 and its bit 4 moves down to bit 3 for slot 4; the low half of the second byte becomes
    // bits 4-7 on an eight-slot board. Presence bytes 0xEE and 0xFE invert to 0x11 and 0x01 and
    // give 0x09 and 0x10, together 0x19: slots 1, 4 and 5.
    const uint8_t b0 = uint8_t(~reply[testerboard::kPresence0]);
    const uint8_t b1 = uint8_t(~reply[testerboard::kPresence1]);
    uint32_t mask = (b0 & 7u) | ((b0 >> 1) & 8u);
    if (kind_ == testerboard::kKindEightSlot) mask |= uint32_t(b1 & 0x0F) << 4;
    return mask;
}

// ---------------------------------------------------------------- module

void ClearActiveTesterBoards() {
    for (auto& board : ActiveTesterBoards) board = nullptr;
}

bool TesterInit() {
    TesterDriveList.CloseAllStorageDevices();
    TesterDriveList.EnumerateDevices(kTesterProbeFlags, kTesterProbeTimeout);
    ClearActiveTesterBoards();
    int active = 0;
    bool eightSlotAccepted = false;
    for (int i = 0; i < TesterDriveList.GetStorageDeviceCount() && i < AspiLib::kSlotCount && active < 3; ++i) {
        // active moves on only when a board is accepted, so a rejected device leaves this object
        // to the next candidate.
        Tester871A& board = TesterBoards[active];
        if (!board.IdentifyTesterBoard(TesterDriveList.GetStorageDevice(i))) continue;
        char model[6] = {};
        if (!board.ReadBoardModel(model)) continue;
        if (std::strncmp(model, "QV871", 5) == 0) {
            if (eightSlotAccepted) continue;
            board.SetBoardSlotCount(4);
            board.SetBoardKind(testerboard::kKindFourSlot);
            ActiveTesterBoards[active++] = &board;
        } else if (std::strncmp(model, "QV870", 5) == 0) {
            // An eight-slot board is taken only as the first board, and the search ends with it.
            // After a four-slot board it is passed over.
            if (active != 0) continue;
            board.SetBoardSlotCount(8);
            board.SetBoardKind(testerboard::kKindEightSlot);
            ActiveTesterBoards[active++] = &board;
            eightSlotAccepted = true;
            break;
        }
    }
    return WriteAndInstallBridgeDriver();
}

bool WriteAndInstallBridgeDriver() {
    char path[kPathBytes] = {};
    WriteBridgeDriverFile(path, sizeof path);
    // When the installation fails the table is cleared, which also makes the return value false.
    // True therefore means an installed driver and at least one active board.
    if (!InstallBridgeDriver(path)) {
        TesterDriveList.CloseAllStorageDevices();
        ClearActiveTesterBoards();
    }
    return ActiveTesterBoards[0] != nullptr;
}

bool ReloadBridgeDriver() {
    RemoveBridgeDriver();
    // The pause separates the removal of the old driver from the installation under the same name.
    Delay(kReloadWaitMs);
    return WriteAndInstallBridgeDriver();
}

bool IsBridgePresent() {
    uint32_t ids = 0;
    // The IDs are combined so that 0 means no record has a switch. Records that hold either 0 or
    // one common ID give that ID.
    for (int r = 0; r < BridgeInfoBlock::kRecords; ++r) ids |= BridgeInfo.SwitchId(r);
    if (ids == 0) return false;
    if (ids == kSwitchPlx8748) {
        // This switch counts as present only together with an active tester board.
        bool anyBoard = false;
        for (auto* board : ActiveTesterBoards) anyBoard = anyBoard || board != nullptr;
        if (!anyBoard) return false;
    }
    // A handle of its own: workers ask this at the same time, and the shared
    // handle may be another caller's.
    const plat::DeviceHandle probe = plat::OpenDevice(kBridgeDeviceName, plat::kAccessReadWrite);
    if (probe == plat::kInvalidDeviceHandle) return false;
    plat::CloseDevice(probe);
    return true;
}

void TesterUninit() {
    TesterDriveList.CloseAllStorageDevices();
    ClearActiveTesterBoards();
    // The driver is removed before its file is deleted, since Windows keeps the file of a loaded
    // driver in use.
    RemoveBridgeDriver();
    const QString path = plat::NativePath(GetBridgeDriverPath());
    if (QFile::exists(path)) QFile::remove(path);
}

namespace {

template <typename F>
bool ForEachActiveBoard(F f) {
    // Reports whether a board was addressed, not whether its command succeeded; the result of f is
    // not looked at.
    bool addressed = false;
    for (Tester871A* board : ActiveTesterBoards) {
        if (!board) break;
        if (!board->IsBoardIdentified()) continue;
        f(*board);
        addressed = true;
    }
    return addressed;
}

}  // namespace

bool PowerOnAllTesterSlots() {
    return ForEachActiveBoard([](Tester871A& b) { b.BoardAllSlotsPowerOn(); });
}

bool PowerOffAllTesterSlots() {
    return ForEachActiveBoard([](Tester871A& b) { b.BoardAllSlotsPowerOff(); });
}

bool ResetSlotLeds() {
    return ForEachActiveBoard([](Tester871A& b) { b.BoardResetSlotLeds(); });
}

bool SlotLedTarget(int port, int* boardIndex, int* slot) {
    const int n = GetSlotsPerBoard(0);
    int index = 0;
    // Eight- and twelve-slot testers light every port on the first board. On four-slot
    // boards the board is (p mod 12) / 4 of the port number p counted from 1: p = 1-3
    // on the first, 4-7 on the second, 8-11 on the third, and p = 12 back on the first
    // (slot 4).
    if (n != 12 && n != 8) index = ((port % 12 + 12) % 12) / 4;
    if (!Usable(ActiveTesterBoards[index])) return false;
    if (boardIndex) *boardIndex = index;
    // With eight slots the port is the slot, so port 8 stays 8 instead of becoming 0. Otherwise
    // port 9 gives slot 1 and port 12 gives slot 4.
    if (slot) *slot = n == 8 ? port : port % 8;
    return true;
}

bool SetSlotLedPass(int port) {
    int index = 0, slot = 0;
    if (!SlotLedTarget(port, &index, &slot)) return false;
    // The command's own result is dropped: true means only that a usable board was found for the
    // port.
    ActiveTesterBoards[index]->BoardSlotLedPass(slot);
    return true;
}

bool SetSlotLedFail(int port) {
    int index = 0, slot = 0;
    if (!SlotLedTarget(port, &index, &slot)) return false;
    ActiveTesterBoards[index]->BoardSlotLedFail(slot);
    return true;
}

int GetSlotsPerBoard(int record) {
    const uint32_t id = BridgeInfo.SwitchId(record);
    if (id == kSwitchPlx8748) {
        // Even records belong to the first board and odd ones to the second. Adding 2 keeps the
        // index valid for a negative record: -1 gives 1.
        const Tester871A* board = ActiveTesterBoards[((record % 2) + 2) % 2];
        return Usable(board) ? board->GetBoardSlotCount() : 0;
    }
    if (id == kSwitchPlx8618) return 12;
    return 0;
}

uint32_t ReadBoardPortStatus(int record) {
    const uint32_t id = BridgeInfo.SwitchId(record);
    // With this switch the status comes from the tester board; with the other one it comes from
    // the bridge driver.
    if (id == kSwitchPlx8748) {
        Tester871A* board = ActiveTesterBoards[((record % 2) + 2) % 2];
        return Usable(board) ? board->ReadBoardSlotStatus() : 0;
    }
    if (id == kSwitchPlx8618) {
        // The driver's reply holds the words of records 0 and 1 only.
        if (record < 0 || record > 1) return 0;
        uint8_t status[8] = {};
        if (!ReadBridgePortStatus(status, sizeof status)) return 0;
        // Each record has a four-byte word, so record 1 starts at byte 4.
        return BridgeWord(status, sizeof status, size_t(record) * 4);
    }
    return 0;
}
