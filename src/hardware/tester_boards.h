#pragma once
// The maker's PCIe tester control boards: SCSI devices answering INQUIRY
// "ZELPCIE"/"TESTER" that switch the tester slots' power and lights and report
// which slots hold a drive, through the vendor command 0xF0 ('@' slot power,
// 'C' slot light, 'B' slot status, 4 model page). A "QV871" board has four
// slots (up to three boards), a "QV870" board eight (one board).
#include "hardware/storage_device.h"
#include "platform/tester_board_layouts.h"

#include <cstddef>
#include <cstdint>

class Tester871 {
public:
    Tester871() = default;
    Tester871(const Tester871&) = delete;
    Tester871& operator=(const Tester871&) = delete;

    bool BoardSlotPower(int slot, bool on, bool allSlots);
    bool BoardAllSlotsPowerOn() { return BoardSlotPower(0, true, true); }
    bool BoardAllSlotsPowerOff() { return BoardSlotPower(0, false, true); }
    bool BoardSlotCommand(int slot, int flag, bool allSlots);
    // out3 = status byte 4, status byte 5, 0 (all 0 when the reply lacks "ZEL"); true when
    // the command completed. On failure out3[0] is 0.
    bool ReadBoardStatusBytes(uint8_t* out3);
    // out6 = the five model characters and a terminator; on failure out6[0] is 0.
    bool ReadBoardModel(char* out6);

    bool IsBoardIdentified() const { return identified_; }
    int GetBoardSlotCount() const { return slotCount_; }
    void SetBoardSlotCount(int count) { slotCount_ = count; }
    int GetBoardKind() const { return kind_; }
    void SetBoardKind(int kind) { kind_ = kind; }
    StorageDevice* GetDevice() const { return device_; }

protected:
    // Sends the 16-byte CDB; data (length bytes) comes from the board when given.
    bool SendBoardCommand(const uint8_t* cdb, uint8_t* data, uint32_t length);
    // The status reply: false when the command did not complete; *signed tells whether
    // the reply carried "ZEL".
    bool ReadStatusReply(uint8_t* reply16, bool* hasSignature);

    StorageDevice* device_ = nullptr;
    bool identified_ = false;
    uint32_t scsiPort_ = 0;
    uint32_t scsiTarget_ = 0;
    uint32_t scsiLun_ = 0;
    int slotCount_ = 0;
    int kind_ = 0;
};

class Tester871A : public Tester871 {
public:
    bool IdentifyTesterBoard(StorageDevice* device);
    bool BoardSlotLedPass(int slot);
    bool BoardSlotLedFail(int slot);
    bool BoardResetSlotLeds();
    // Slot presence mask (bit n = slot n holds a drive); 0 when the status cannot be read.
    uint32_t ReadBoardSlotStatus();
};

extern Tester871A TesterBoards[3];
// The boards found by TesterInit, from the first entry on; an empty entry ends the used part.
extern Tester871A* ActiveTesterBoards[3];
void ClearActiveTesterBoards();

bool TesterInit();
void TesterUninit();
// Writes the bridge driver file and installs it; when that fails the tester drives are
// closed and the active boards cleared. True when a tester board is active.
bool WriteAndInstallBridgeDriver();
// Removes the bridge driver, waits a moment and writes and installs it again.
bool ReloadBridgeDriver();
// True when the bridge driver reported a switch (a PLX8748 switch only with an active
// tester board) and its device opens.
bool IsBridgePresent();
bool PowerOnAllTesterSlots();
bool PowerOffAllTesterSlots();
bool ResetSlotLeds();
// Port number counted from 1.
bool SetSlotLedPass(int port);
bool SetSlotLedFail(int port);
// The active board and slot number a port's light goes to (port counted from 1); false
// when no board is addressed.
bool SlotLedTarget(int port, int* boardIndex, int* slot);
int GetSlotsPerBoard(int record);
uint32_t ReadBoardPortStatus(int record);
