#pragma once
// The one-slot PCIe tester's power board: a physical drive answering INQUIRY
// "ZEL"/"QVPWR871", switched by its vendor command 0xC0 'R' through a SCSI
// pass-through on a handle opened for the one command.
#include "platform/device_io.h"

#include <cstdint>

struct OneSlotPowerBoardRecord {
    uint32_t present;  // 1 when a power board was found
    char path[64];     // "\\.\PhysicalDrive%d"
};
static_assert(sizeof(OneSlotPowerBoardRecord) == 68);

// True when drive n is a power board (the record is filled); the record is left
// untouched otherwise.
bool ProbeOneSlotPowerBoard(int n, OneSlotPowerBoardRecord* record);
void DoPowerOnOneSlot871Tester(const OneSlotPowerBoardRecord& record);
void DoPowerOffOneSlot871Tester(const OneSlotPowerBoardRecord& record);
bool InquiryByHandle(plat::DeviceHandle handle, uint8_t* out36);
bool PowerBoardSwitch(plat::DeviceHandle handle, bool on);
// Data from the device (dataLength at least 8); true when the control succeeded and the
// SCSI status is 0.
bool ScsiPassThroughByHandle(plat::DeviceHandle handle, const uint8_t* cdb, uint8_t cdbLength, uint8_t* data,
                             uint32_t dataLength, uint32_t timeoutSeconds);
