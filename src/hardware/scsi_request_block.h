#pragma once
// One SCSI command in the layout of the execute-SCSI request of the ASPI
// interface, with a 32-byte sense area (2 spare bytes). It holds a data
// pointer, so it is our own struct with the request's fields in order.
#include <cstdint>

namespace scsi {
inline constexpr uint8_t kExecuteScsi = 2;    // request kind
inline constexpr uint8_t kDirIn = 0x08;       // data from the device
inline constexpr uint8_t kDirOut = 0x10;      // data to the device
inline constexpr uint8_t kStatusDone = 1;
inline constexpr uint8_t kStatusFailed = 4;
inline constexpr uint8_t kStatusNoDevice = 130;
inline constexpr uint8_t kStatusInvalid = 230;
inline constexpr uint8_t kSenseLength = 32;
}  // namespace scsi

struct ScsiRequestBlock {
    uint8_t requestKind = 0;     // 2 execute a SCSI command
    uint8_t requestStatus = 0;   // written by ExecuteScsi
    uint8_t adapter = 0;         // the device's SCSI port
    uint8_t directionFlags = 0;  // 0x08 in, 0x10 out, 0 none
    uint32_t reserved0 = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    uint16_t reserved1 = 0;
    uint32_t dataLength = 0;
    uint8_t* data = nullptr;
    uint8_t senseLength = 0;     // 32
    uint8_t cdbLength = 0;
    uint8_t adapterStatus = 0;   // written
    uint8_t targetStatus = 0;    // written: the SCSI status byte
    void* completion = nullptr;  // not used
    uint8_t reserved2[20] = {};
    uint8_t cdb[16] = {};
    uint8_t sense[scsi::kSenseLength + 2] = {};
};

// A zeroed request of kind 2 for the given address and CDB length, sense length 32.
inline ScsiRequestBlock MakeScsiRequest(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t cdbLength) {
    ScsiRequestBlock r;
    r.requestKind = scsi::kExecuteScsi;
    r.adapter = adapter;
    r.target = target;
    r.lun = lun;
    r.senseLength = scsi::kSenseLength;
    r.cdbLength = cdbLength;
    return r;
}
