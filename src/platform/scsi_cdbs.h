#pragma once
// Byte layouts of the SCSI command blocks the device layer sends and the
// simulated devices answer: operation codes, field offsets (multi-byte fields
// big-endian) and the answers' fields. Builders write a whole block so that no
// caller places a byte by index.
#include "platform/byte_order.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace scsicdb {

inline constexpr uint8_t kTestUnitReady = 0x00;
inline constexpr uint8_t kInquiry = 0x12;
inline constexpr uint8_t kRead10 = 0x28;
inline constexpr uint8_t kWrite10 = 0x2A;
inline constexpr uint8_t kWriteBuffer = 0x3B;
inline constexpr uint8_t kReadBuffer = 0x3C;
inline constexpr uint8_t kServiceActionIn16 = 0x9E;

// INQUIRY (6): byte 1 bit 0 asks for a vital product page, bytes 3-4 the allocation.
namespace inquiry {
inline constexpr uint8_t kLength = 6;
inline constexpr size_t kFlags = 1;
inline constexpr uint8_t kVitalProductData = 0x01;
inline constexpr size_t kAllocation = 3;  // 16 bits
// Standard answer.
inline constexpr size_t kDeviceType = 0;  // bits 4-0
inline constexpr size_t kRemovable = 1;   // bit 7
inline constexpr size_t kVendor = 8;
inline constexpr size_t kVendorBytes = 8;
inline constexpr size_t kProduct = 16;
inline constexpr size_t kProductBytes = 16;
inline constexpr size_t kRevision = 32;
inline constexpr size_t kRevisionBytes = 4;
}  // namespace inquiry

// READ (10) / WRITE (10).
namespace rw10 {
inline constexpr uint8_t kLength = 10;
inline constexpr size_t kFlags = 1;
inline constexpr size_t kLba = 2;    // 32 bits
inline constexpr size_t kCount = 7;  // 16 bits
}  // namespace rw10

// READ BUFFER (10) / WRITE BUFFER (10).
namespace buffer10 {
inline constexpr uint8_t kLength = 10;
inline constexpr size_t kMode = 1;
inline constexpr size_t kBufferId = 2;
inline constexpr size_t kOffset = 3;      // 24 bits
inline constexpr size_t kAllocation = 6;  // 24 bits
}  // namespace buffer10

// READ CAPACITY (16): SERVICE ACTION IN (16) with service action 0x10.
namespace readcap16 {
inline constexpr uint8_t kLength = 16;
inline constexpr size_t kServiceAction = 1;  // bits 4-0
inline constexpr uint8_t kServiceActionMask = 0x1F;
inline constexpr uint8_t kReadCapacity = 0x10;
inline constexpr size_t kAllocation = 10;  // 32 bits
// Answer.
inline constexpr uint32_t kAnswerBytes = 32;
inline constexpr size_t kLastLba = 0;      // 64 bits
inline constexpr size_t kBlockLength = 8;  // 32 bits
}  // namespace readcap16

// ATA PASS-THROUGH (16): the protocol and extend bit in byte 1, the transfer flags in byte
// 2, then each task-file register as a pair (previous, current) for 48-bit commands.
namespace sat16 {
inline constexpr uint8_t kOpcode = 0x85;
inline constexpr uint8_t kLength = 16;
inline constexpr size_t kProtocol = 1;         // bits 4-1 protocol, bit 0 extend
inline constexpr uint8_t kExtend = 0x01;
inline constexpr uint8_t kProtocolNonData = 3;
inline constexpr size_t kTransfer = 2;         // bit 5 check condition, bit 3 from the device
inline constexpr uint8_t kCheckCondition = 0x20;
inline constexpr uint8_t kFromDevice = 0x08;
inline constexpr size_t kPreviousFeatures = 3, kFeatures = 4;
inline constexpr size_t kPreviousSectorCount = 5, kSectorCount = 6;
inline constexpr size_t kPreviousLbaLow = 7, kLbaLow = 8;
inline constexpr size_t kPreviousLbaMid = 9, kLbaMid = 10;
inline constexpr size_t kPreviousLbaHigh = 11, kLbaHigh = 12;
inline constexpr size_t kDevice = 13;
inline constexpr size_t kCommand = 14;
inline constexpr size_t kControl = 15;
}  // namespace sat16

inline void BuildInquiry(uint8_t* cdb, uint16_t allocation) {
    std::memset(cdb, 0, inquiry::kLength);
    cdb[0] = kInquiry;
    plat::StoreBe16(cdb + inquiry::kAllocation, allocation);
}

inline void BuildRw10(uint8_t* cdb, uint8_t opcode, uint8_t flags, uint32_t lba, uint16_t count) {
    std::memset(cdb, 0, rw10::kLength);
    cdb[0] = opcode;
    cdb[rw10::kFlags] = flags;
    plat::StoreBe32(cdb + rw10::kLba, lba);
    plat::StoreBe16(cdb + rw10::kCount, count);
}

inline void BuildBuffer10(uint8_t* cdb, uint8_t opcode, uint8_t mode, uint8_t bufferId, uint32_t allocation) {
    std::memset(cdb, 0, buffer10::kLength);
    cdb[0] = opcode;
    cdb[buffer10::kMode] = mode;
    cdb[buffer10::kBufferId] = bufferId;
    plat::StoreBe24(cdb + buffer10::kAllocation, allocation);
}

inline void BuildReadCapacity16(uint8_t* cdb, uint32_t allocation) {
    std::memset(cdb, 0, readcap16::kLength);
    cdb[0] = kServiceActionIn16;
    cdb[readcap16::kServiceAction] = readcap16::kReadCapacity;
    plat::StoreBe32(cdb + readcap16::kAllocation, allocation);
}

}  // namespace scsicdb
