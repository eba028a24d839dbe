#pragma once
// The burn-in result block: 0x28000 bytes that the burn-in (RDT) firmware
// leaves on the flash and this system reads back. Little-endian, offsets from
// the start of the block. The system reads only the fields named here; every
// other byte is carried unchanged. This is the one definition of the layout:
// the system's readers and the simulated drive both use it.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rdtblock {

inline constexpr size_t kBlockBytes = 0x28000;

struct Field {
    uint32_t offset;
    uint32_t length;
};

inline constexpr Field kSignature{0x0000, 4};        // "RDT@"
inline constexpr Field kBuildDate{0x0004, 4};        // BCD: year high, year low, month, day
inline constexpr Field kFinished{0x0008, 1};         // 1 = finished
inline constexpr Field kMaxTemperature{0x0009, 1};   // degrees Celsius
inline constexpr Field kErrorWord{0x000A, 2};
inline constexpr Field kRunHours{0x000C, 2};
inline constexpr Field kRunSeconds{0x000E, 2};       // the rest of the run time in seconds
inline constexpr Field kTotalFailCount{0x0020, 2};   // also the number of listed bad blocks
inline constexpr Field kEraseFailCount{0x0022, 2};
inline constexpr Field kProgramFailCount{0x0024, 2};
inline constexpr Field kReadFailCount{0x0026, 2};
inline constexpr Field kMaxEccByDie{0x0030, 64};     // byte 0x30 + CE*16 + CH*4 + DIE
inline constexpr Field kSlcLoop{0x0290, 1};
inline constexpr Field kModeBits{0x0291, 1};
inline constexpr Field kReferenceMode{0x0294, 1};
inline constexpr Field kSlcEccThreshold{0x0295, 1};
inline constexpr Field kTlcEccThreshold{0x0296, 1};
inline constexpr Field kTemperatureThreshold{0x0297, 1};
inline constexpr Field kTotalFailThreshold{0x0298, 2};
inline constexpr Field kEraseFailThreshold{0x029A, 2};
inline constexpr Field kProgramFailThreshold{0x029C, 2};
inline constexpr Field kReadFailThreshold{0x029E, 2};
inline constexpr Field kTlcLoop{0x02B0, 1};
inline constexpr Field kExtendedResult{0x0811, 1};   // 2 = further result data follow on the drive
inline constexpr Field kSlcProgramTimes{0x0820, 128};  // 64 u16
inline constexpr Field kTlcProgramTimes{0x08A0, 128};  // 64 u16
inline constexpr Field kBadBlockList{0x8000, 0x20000};

inline constexpr char kSignatureText[] = "RDT@";
inline constexpr uint8_t kExtendedResultFollows = 2;

// Error word bits.
inline constexpr uint16_t kErrFlashTimeOut = 0x0002;
inline constexpr uint16_t kErrTotalFail = 0x0010;
inline constexpr uint16_t kErrEraseFail = 0x0020;
inline constexpr uint16_t kErrProgramFail = 0x0040;
inline constexpr uint16_t kErrReadFail = 0x0080;
inline constexpr uint16_t kErrTemperature = 0x4000;
inline constexpr uint16_t kErrVdt = 0x8000;

// Mode bits.
inline constexpr uint8_t kModeErase = 0x01;
inline constexpr uint8_t kModeProgram = 0x02;
inline constexpr uint8_t kModeRead = 0x04;
inline constexpr uint8_t kModeWriteAllThenRead = 0x80;

// The bad-block list: 4096 entries of 32 bytes.
inline constexpr uint32_t kMaxEntries = 4096;
inline constexpr uint32_t kEntryBytes = 32;
inline constexpr uint32_t kEntryKeyBytes = 16;  // the part that moves when the list is sorted

// Fields of one entry, offsets inside the entry.
namespace entry {
inline constexpr uint32_t kLoop = 0;
inline constexpr uint32_t kFailType = 1;   // 0 erase, 1 program, 2 read
inline constexpr uint32_t kMode = 2;       // 0 SLC, 2 TLC
inline constexpr uint32_t kChCe = 3;       // high nibble CH, low nibble CE
inline constexpr uint32_t kLunPlane = 4;   // high nibble LUN, low nibble plane
inline constexpr uint32_t kMaxEcc = 5;
inline constexpr uint32_t kBlock = 6;      // u16
inline constexpr uint32_t kPage = 8;       // u16
inline constexpr uint32_t kTemperature = 10;
inline constexpr uint32_t kByte13 = 13;
inline constexpr uint32_t kByte14 = 14;
inline constexpr uint32_t kTimeOut = 15;
}  // namespace entry

inline constexpr uint8_t kFailErase = 0;
inline constexpr uint8_t kFailProgram = 1;
inline constexpr uint8_t kFailRead = 2;
inline constexpr uint8_t kModeSlc = 0;
inline constexpr uint8_t kModeTlc = 2;

constexpr bool Inside(Field f) { return f.offset + f.length <= kBlockBytes; }
static_assert(Inside(kSignature) && Inside(kBadBlockList) && Inside(kTlcProgramTimes));
static_assert(kBadBlockList.offset + kMaxEntries * kEntryBytes == kBlockBytes);
static_assert(kMaxEccByDie.length == 4 * 4 * 4);
static_assert(kSlcProgramTimes.offset + kSlcProgramTimes.length == kTlcProgramTimes.offset);
static_assert(kMaxEccByDie.offset + kMaxEccByDie.length <= kSlcLoop.offset);
static_assert(entry::kTimeOut < kEntryKeyBytes);

inline uint8_t U8(const uint8_t* block, Field f) { return block[f.offset]; }
inline uint16_t U16(const uint8_t* block, Field f) {
    return uint16_t(block[f.offset] | (block[f.offset + 1] << 8));
}
inline uint16_t U16At(const uint8_t* block, uint32_t offset) { return uint16_t(block[offset] | (block[offset + 1] << 8)); }
inline void SetU8(uint8_t* block, Field f, uint8_t v) { block[f.offset] = v; }
inline void SetU16(uint8_t* block, Field f, uint16_t v) {
    block[f.offset] = uint8_t(v);
    block[f.offset + 1] = uint8_t(v >> 8);
}

// The max ECC of a die (CE, CH, DIE each 0..3).
inline uint8_t MaxEcc(const uint8_t* block, int ce, int ch, int die) {
    return block[kMaxEccByDie.offset + uint32_t((ce & 3) * 16 + (ch & 3) * 4 + (die & 3))];
}
inline constexpr uint32_t MaxEccOffset(int ce, int ch, int die) {
    return kMaxEccByDie.offset + uint32_t((ce & 3) * 16 + (ch & 3) * 4 + (die & 3));
}

// The entries every reader lists: the total fail count, never more than 4096.
inline uint32_t ListedEntries(const uint8_t* block) {
    const uint32_t n = U16(block, kTotalFailCount);
    return n > kMaxEntries ? kMaxEntries : n;
}

inline const uint8_t* Entry(const uint8_t* block, uint32_t index) {
    return block + kBadBlockList.offset + (index % kMaxEntries) * kEntryBytes;
}
inline uint8_t* Entry(uint8_t* block, uint32_t index) {
    return block + kBadBlockList.offset + (index % kMaxEntries) * kEntryBytes;
}

// One entry decoded into its 14 values, in the order the sort keys name them.
struct DecodedEntry {
    uint8_t loop, failType, mode, ch, ce, lun, plane, maxEcc;
    uint16_t block, page;
    uint8_t temperature, byte13, byte14, timeOut;
};

inline DecodedEntry Decode(const uint8_t* e) {
    DecodedEntry d{};
    d.loop = e[entry::kLoop];
    d.failType = e[entry::kFailType];
    d.mode = e[entry::kMode];
    d.ch = uint8_t(e[entry::kChCe] >> 4);
    d.ce = uint8_t(e[entry::kChCe] & 0x0F);
    d.lun = uint8_t(e[entry::kLunPlane] >> 4);
    d.plane = uint8_t(e[entry::kLunPlane] & 0x0F);
    d.maxEcc = e[entry::kMaxEcc];
    d.block = U16At(e, entry::kBlock);
    d.page = U16At(e, entry::kPage);
    d.temperature = e[entry::kTemperature];
    d.byte13 = e[entry::kByte13];
    d.byte14 = e[entry::kByte14];
    d.timeOut = e[entry::kTimeOut];
    return d;
}

}  // namespace rdtblock
