#pragma once
// The controller family's own blocks and vendor command codes, as the drive's
// firmware reports and takes them: the flash-ID block, the drive information,
// the option change block, the pretest report and debug block, the MP
// information fields the firmware reads, and the vendor mark in the namespace
// data. One definition for the system and the simulated drive firmware; every
// offset is from the start of its block, multi-byte fields little-endian.
#include "hardware/mp_info_image.h"

#include <nvme/types.h>

#include <cstddef>
#include <cstdint>

// Vendor opcodes by data direction, and the sub-operations (Dword 12 bits 7-0).
namespace vendorop {
inline constexpr uint8_t kNoData = 0xC0;
inline constexpr uint8_t kDataOut = 0xC1;
inline constexpr uint8_t kDataIn = 0xC2;

inline constexpr uint8_t kNamespaceMode = 0x00;  // no data: SLC percentage in Dword 10
inline constexpr uint8_t kReset = 0x01;
inline constexpr uint8_t kEraseBlock = 0x03;
inline constexpr uint8_t kWriteIndexBlock = 0x04;
inline constexpr uint8_t kProductionFlag = 0x07;
inline constexpr uint8_t kProgramEfuse = 0x0C;
inline constexpr uint8_t kClearSmart = 0x0E;
inline constexpr uint8_t kWriteRam = 0x80;
inline constexpr uint8_t kWritePage = 0x83;
inline constexpr uint8_t kEfuseKey = 0x85;
inline constexpr uint8_t kDownload = 0x88;       // data out: MPISP download; data in: pretest debug block
inline constexpr uint8_t kProgramSpi = 0x94;
inline constexpr uint8_t kBootIsp = 0x95;
inline constexpr uint8_t kIspChunk = 0x96;
inline constexpr uint8_t kMpInfo = 0x97;         // 8192 bytes MP information, 1024 bytes option change block
inline constexpr uint8_t kPsid = 0xCC;
inline constexpr uint8_t kFlashId = 0x40;
inline constexpr uint8_t kReadPage = 0x4E;
inline constexpr uint8_t kReadRam = 0x52;
inline constexpr uint8_t kEraseCount = 0x53;
inline constexpr uint8_t kReadMpInfo = 0x58;
inline constexpr uint8_t kDriveInfo = 0x87;
inline constexpr uint8_t kPretest = 0x90;        // 512 bytes report, 1024 bytes run the pretest
inline constexpr uint8_t kLoaderData = 0xFE;
// Dword 12 bit 31: a packet of a download; Dword 13 bit 31: its last packet.
inline constexpr uint32_t kPacketFlag = 0x80000000u;
// Mode byte (Dword 12 bits 15-8) of the information-block page reads (byte address form).
inline constexpr uint8_t kSystemPageMode = 0x81;
}  // namespace vendorop

// A raw flash page address. The nibble form (page writes and physical reads) packs
// Dword 13 = page << 16 | block and Dword 14 = e << 24 | b << 16 | a << 8 | d << 4 | c
// (a plane, b, c channel, d CE, e die); the byte form (information-block reads) packs
// Dword 13 = w1 << 16 | w0 and Dword 14 = d << 24 | c << 16 | b << 8 | a.
struct FlashPageAddress {
    uint32_t block = 0;
    uint32_t page = 0;
    uint8_t a = 0, b = 0, c = 0, d = 0, e = 0;

    uint32_t NibbleDword13() const { return page << 16 | (block & 0xFFFF); }
    uint32_t NibbleDword14() const {
        return uint32_t(e) << 24 | uint32_t(b) << 16 | uint32_t(a) << 8 | uint32_t(d & 0xF) << 4 | (c & 0xF);
    }
    uint32_t ByteDword13() const { return (page & 0xFFFF) << 16 | (block & 0xFFFF); }
    uint32_t ByteDword14() const { return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24; }

    static FlashPageAddress FromNibble(uint32_t dw13, uint32_t dw14) {
        FlashPageAddress at;
        at.block = dw13 & 0xFFFF;
        at.page = dw13 >> 16;
        at.a = uint8_t(dw14 >> 8);
        at.b = uint8_t(dw14 >> 16);
        at.c = uint8_t(dw14 & 0xF);
        at.d = uint8_t((dw14 >> 4) & 0xF);
        at.e = uint8_t(dw14 >> 24);
        return at;
    }
    static FlashPageAddress FromBytes(uint32_t dw13, uint32_t dw14) {
        FlashPageAddress at;
        at.block = dw13 & 0xFFFF;
        at.page = dw13 >> 16;
        at.a = uint8_t(dw14);
        at.b = uint8_t(dw14 >> 8);
        at.c = uint8_t(dw14 >> 16);
        at.d = uint8_t(dw14 >> 24);
        return at;
    }
};

// Flash-ID block (vendor sub-operation 0x40).
namespace flashid {
inline constexpr uint32_t kBlockBytes = 4096;
inline constexpr uint32_t kReadBytes = 2048;        // what the system reads of it
inline constexpr uint32_t kRunMode = 4;             // a runmode value
inline constexpr uint32_t kIds = 48;                // sixteen entries, CE * 4 + channel ...
inline constexpr uint32_t kIdEntryBytes = 8;
inline constexpr uint32_t kIdEntries = 16;
inline constexpr uint32_t kIdBytes = 6;             // ... of which the first six bytes are the flash ID
inline constexpr char kNoTableTag[] = "QV5520P";    // at kIds instead of the table: ask the drive information
inline constexpr uint32_t kNoTableTagBytes = 7;
inline constexpr uint32_t kChipTag = 496;
inline constexpr uint32_t kChipTagBytes = 52;
static_assert(kIds + kIdEntries * kIdEntryBytes <= kChipTag);
}  // namespace flashid

// PSID/MSID block (vendor sub-operation kPsid, data out): the PSID, then the
// MSID, the rest zero. Both are secrets: a copy is wiped once it is sent.
namespace psidblock {
inline constexpr uint32_t kBlockBytes = 512;
inline constexpr uint32_t kPsid = 0;
inline constexpr uint32_t kPsidBytes = 32;
inline constexpr uint32_t kMsid = 32;
inline constexpr uint32_t kMsidBytes = 16;
static_assert(kPsid + kPsidBytes <= kMsid && kMsid + kMsidBytes <= kBlockBytes);
}  // namespace psidblock

// The drive's run mode: byte flashid::kRunMode of the flash ID block, and the
// pretest library's run-mode answer.
namespace runmode {
inline constexpr uint8_t kRom = 0;                  // ROM code
inline constexpr uint8_t kMpisp = 1;                // the MPISP loader
inline constexpr uint8_t kIsp = 2;                  // ISP firmware
inline constexpr uint8_t kUnknown = 0xFF;           // the flash ID block could not be read
}  // namespace runmode

// Drive information (vendor sub-operation 0x87).
namespace driveinfo {
inline constexpr uint32_t kBlockBytes = 4096;
inline constexpr uint32_t kReadBytes = 1024;        // what the information views read of it
inline constexpr uint32_t kParameterTag = 0;        // "QV5520PARA"
inline constexpr uint32_t kCardMode = 11;           // card mode bits
inline constexpr uint32_t kFlashParameter = 12;     // flash parameter bits
inline constexpr uint32_t kFlashOption = 13;        // flash option bits
inline constexpr uint32_t kChannelMask = 16;        // bit c: channel c populated
inline constexpr uint32_t kCeMask = 17;             // bit e: CE e populated
inline constexpr uint32_t kEraseLoop = 18;
inline constexpr uint32_t kPlanes = 19;
inline constexpr uint32_t kChannels = 20;
inline constexpr uint32_t kCes = 21;
inline constexpr uint32_t kInterleave = 22;
inline constexpr uint32_t kDiesPerCe = 23;
inline constexpr uint32_t kSystemCopies = 32;       // eight system-block copy numbers; 32 info block, 34 MP info
inline constexpr uint32_t kMpInfoCopy = 34;
inline constexpr uint32_t kBurnInBlock = 35;
inline constexpr uint32_t kMpInfoBlock = 42;
inline constexpr uint32_t kFlashBlocks = 50;        // 16 bits
inline constexpr uint32_t kOriginalBadBlocks = 60;  // 16 bits
inline constexpr uint32_t kPretestBadBlocks = 62;   // 16 bits
inline constexpr uint32_t kPageKBytes = 66;
inline constexpr uint32_t kSectorsPerPage = 67;
inline constexpr uint32_t kPagesPerBlock = 70;      // 16 bits
inline constexpr uint32_t kPagesWritten = 72;       // 16 bits
inline constexpr uint32_t kSlcUnit = 76;            // 32 bits
inline constexpr uint32_t kInfoFirstPage = 118;
inline constexpr uint32_t kRomResultPage = 191;
inline constexpr uint32_t kFlags = 208;
inline constexpr uint32_t kFlashId = 240;           // 6 bytes
inline constexpr uint32_t kRevision = 512;          // 8 characters
inline constexpr uint32_t kRevisionBytes = 8;
inline constexpr uint32_t kIspVersionBytes = 16;    // the revision field as the ISP version text
inline constexpr uint32_t kBurnInTag = 518;         // "RDT"
}  // namespace driveinfo

// Global erase-count table (vendor sub-operation 0x53): one 16-bit entry per flash
// block from block 0; bits 14-0 the erase count, all ones a bad or missing block.
namespace erasecount {
inline constexpr uint32_t kEntryBytes = 2;
inline constexpr uint16_t kBadBlock = 0xFFFF;
inline constexpr uint16_t kCountMask = 0x7FFF;
inline constexpr uint32_t kViewBytes = 8192;        // what the information view reads
inline constexpr uint32_t kSaveBytes = 4096;        // what the page save reads and writes
}  // namespace erasecount

// Vendor health log (log identifier C6h, 1024 bytes): little-endian counters.
namespace vendorlog {
inline constexpr uint8_t kLogId = 0xC6;
inline constexpr uint32_t kBytes = 1024;
inline constexpr uint32_t kReallocatedSectors = 8;  // 64 bits each, to kWaiDecimal
inline constexpr uint32_t kHostWriteSectors = 96;
inline constexpr uint32_t kHostReadSectors = 104;
inline constexpr uint32_t kTlcWriteSectors = 240;
inline constexpr uint32_t kSlcWriteSectors = 248;
inline constexpr uint32_t kAverageEraseCount = 368;
inline constexpr uint32_t kMaxEraseCount = 376;
inline constexpr uint32_t kMinEraseCount = 384;
inline constexpr uint32_t kWaiInteger = 592;
inline constexpr uint32_t kWaiDecimal = 600;
inline constexpr uint32_t kNandPeCycle = 624;       // 32 bits
}  // namespace vendorlog

// MP information (vendor sub-operations 0x97 write, 0x58 read): hardware/mp_info_image.h.

// Option change block (vendor sub-operation 0x97 with 1024 bytes): flags, the new texts,
// and the SHA-256 of the whole block taken with the digest field zero.
namespace optionchange {
inline constexpr uint32_t kBlockBytes = 1024;
inline constexpr uint32_t kFlags = 0;
inline constexpr uint8_t kChangeSerial = 0x02;
inline constexpr uint8_t kChangeModel = 0x04;
inline constexpr uint32_t kSerial = 24;             // the option table's serial field
inline constexpr uint32_t kModel = 44;              // the option table's model field
inline constexpr uint32_t kDigest = 992;
inline constexpr uint32_t kDigestBytes = 32;
static_assert(kSerial + mpinfo::kOptSerial.length <= kModel && kModel + mpinfo::kOptModelName.length <= kDigest);
static_assert(kDigest + kDigestBytes == kBlockBytes);
}  // namespace optionchange

// Pretest report (vendor sub-operation 0x90): 512 bytes read, 1024 bytes when the pretest runs.
namespace pretestreport {
inline constexpr uint32_t kReadBytes = 512;
inline constexpr uint32_t kRunBytes = 1024;
inline constexpr uint32_t kUnknownLink = 0;         // "UNKNOWN" when the link is not known
inline constexpr uint32_t kLinkWidth = 130;         // bits 6-4
inline constexpr uint32_t kLinkWidthShift = 4;
inline constexpr uint32_t kTag = 512;               // "PRETEST" (run answer only)
inline constexpr uint32_t kStatus = 520;            // 16 bits
inline constexpr uint32_t kBadBlocks = 522;         // 16 bits
}  // namespace pretestreport

// Pretest debug block (vendor sub-operation 0x88, data in).
namespace pretestdebug {
inline constexpr uint32_t kBlockBytes = 512;
inline constexpr uint32_t kNoStatus = 17;           // nonzero: the block carries no status
inline constexpr uint32_t kStatusLow = 18;
inline constexpr uint32_t kStatusHigh = 20;
}  // namespace pretestdebug

// Namespace Management data (a struct nvme_id_ns): the vendor's SLC mark in its
// vendor-specific area.
namespace nsdata {
inline constexpr uint32_t kBytes = 4096;
inline constexpr uint32_t kSlcMark = 1024;          // 32 bits: 1 an SLC namespace
inline constexpr uint32_t kSlcMarkValue = 1;
static_assert(sizeof(nvme_id_ns) == kBytes);
static_assert(offsetof(nvme_id_ns, vs) <= kSlcMark && kSlcMark + 4 <= kBytes);
static_assert(offsetof(nvme_id_ns, nsze) == 0 && offsetof(nvme_id_ns, ncap) == 8 && offsetof(nvme_id_ns, flbas) == 26);
}  // namespace nsdata
