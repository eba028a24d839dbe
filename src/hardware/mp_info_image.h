#pragma once
// The 8192-byte MP-information image that every produced drive receives: the
// controller option table (first 4096 bytes) and the MP information (second
// 4096 bytes). This header is the one definition of its layout; the builder,
// the packer, the download steps, the views and the simulated drive all read
// and write the image through the fields named here, never through literal
// offsets. Header only, so that the simulated station can include it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mpinfo {

inline constexpr uint32_t kImageBytes = 8192;
inline constexpr uint32_t kOptionTableBytes = 4096;
inline constexpr uint32_t kInfoBase = 0x1000;  // the MP information starts here

// One field: byte offset from the start of the image and width in bytes.
struct Field {
    uint32_t offset;
    uint32_t length;
    constexpr uint32_t end() const { return offset + length; }
};

// ---- Controller option table: fields written outside the packer
inline constexpr Field kOptFwRevision{0x0008, 8};     // 8 characters, blanks for NULs
inline constexpr Field kOptSerial{0x010C, 20};        // serial-number length (4..20) characters are written
inline constexpr Field kOptModelName{0x0128, 40};     // blank-filled text
inline constexpr Field kOptPpid{0x04C0, 32};          // space-filled PPID

// ---- Controller option table: sections of the packer
inline constexpr uint32_t kUartWearSection = 0x0180;
inline constexpr uint32_t kPcieSection = 0x0200;
inline constexpr uint32_t kNvmeSection = 0x0240;
inline constexpr uint32_t kSecuritySection = 0x0300;
inline constexpr uint32_t kThermalClockSection = 0x0380;
inline constexpr uint32_t kProtectSection = 0x03E0;
inline constexpr uint32_t kVdtSection = 0x0500;
inline constexpr uint32_t kFeatureSection = 0x0510;
inline constexpr uint32_t kBurnInSection = 0x0E00;

// Offsets inside the sections (added to the section's own offset).
namespace uart {
inline constexpr uint32_t kOutput = 0x02;           // bit 0
inline constexpr uint32_t kEraseCountTh = 0x50;     // word
inline constexpr uint32_t kPeCycle = 0x54;          // word
}  // namespace uart
namespace pcie {
inline constexpr uint32_t kVendorId = 0x00;         // word
inline constexpr uint32_t kDeviceId = 0x02;         // word
inline constexpr uint32_t kLink = 0x14;             // bits 0-3 speed, bits 4-7 lane count
inline constexpr uint32_t kAspm = 0x15;             // bits 2-3
inline constexpr uint32_t kClockPm = 0x16;          // bit 2
inline constexpr uint32_t kL1Substates = 0x20;      // bit 2 L1.2, bit 3 L1.1
inline constexpr uint32_t kSubsystemVendorId = 0x30;
inline constexpr uint32_t kSubsystemId = 0x32;
}  // namespace pcie
namespace nvme {
inline constexpr uint32_t kNpss = 0x07;
inline constexpr uint32_t kApst = 0x08;             // bit 0
inline constexpr uint32_t kWarningTemp = 0x0A;      // word, kelvin
inline constexpr uint32_t kCriticalTemp = 0x0C;     // word, kelvin
inline constexpr uint32_t kVendorId = 0x2A;         // word
inline constexpr uint32_t kSubsystemVendorId = 0x2C;
inline constexpr uint32_t kIeee = 0x4D;             // 3 bytes, least significant first
inline constexpr uint32_t kEui64 = 0x60;            // 8 bytes, least significant first
inline constexpr uint32_t kPs4MaxPower = 0x68;      // word
inline constexpr uint32_t kPreCr = 0x76;            // bit 0
inline constexpr uint32_t kFeatures = 0x77;         // bit 0 no HMB, bit 1 namespaces, bit 2 IRST pass-through
}  // namespace nvme
namespace security {
inline constexpr uint32_t kFlags = 0x00;            // bits 0-2 security, bit 4 ATA pass-through
inline constexpr uint32_t kRpmb = 0x01;             // bit 0
inline constexpr uint32_t kMode = 0x04;
inline constexpr uint32_t kFwAuth = 0x05;           // bit 0
}  // namespace security
namespace thermal {
inline constexpr uint32_t kFlags = 0x10;            // bit 0 throttling, bit 3 keep identity on update
inline constexpr uint32_t kMt1 = 0x13, kMt2 = 0x15, kMt3 = 0x17;
inline constexpr uint32_t kMt1Delta = 0x14, kMt2Delta = 0x16, kMt3Delta = 0x18;
inline constexpr uint32_t kPs0Clocks = 0x20;        // three words: system, LDPC, flash clock (MHz)
inline constexpr uint32_t kPs1Clocks = 0x28;
inline constexpr uint32_t kPs2Clocks = 0x30;
inline constexpr uint32_t kPs5Clocks = 0x38;
inline constexpr uint32_t kSmartOffsetA1 = 0x41;    // A1..A6 every second byte
inline constexpr uint32_t kSmartOption = 0x4C;
inline constexpr uint32_t kSmartValue = 0x4D;
}  // namespace thermal
namespace protect {
inline constexpr uint32_t kFlags = 0x10;            // bit 2 write protect, bit 3 background scan
}  // namespace protect
namespace vdt {
inline constexpr uint32_t kFlags = 0x00;            // bit 2 2.7/2.3 V, bit 3 1.2 V
inline constexpr uint32_t kLevel27 = 0x01;
inline constexpr uint32_t kLevel23 = 0x02;
inline constexpr uint32_t kLevel12 = 0x04;
}  // namespace vdt
namespace feature {
inline constexpr uint32_t kWatchDog = 0x8C;
inline constexpr uint32_t kPowerDown = 0x8D;        // bit 0
inline constexpr uint32_t kFlags = 0x8E;            // bit 0 background/idle GC, 1 cache read/idle GC, 2 cache program, 3 read scrub
inline constexpr uint32_t kSeqReadTh = 0x8F;
inline constexpr uint32_t kMt1 = 0x90, kMt2 = 0x92, kMt3 = 0x93;
inline constexpr uint32_t kAsicShutdown = 0x95;
}  // namespace feature
namespace burnin {
inline constexpr uint32_t kSlcLoop = 0x00;
inline constexpr uint32_t kFlags = 0x01;            // 0 erase, 1 program, 2 read, 4 mode B4, 5 test mode, 6 no throttling, 7 sequence
inline constexpr uint32_t kRefMode = 0x04;
inline constexpr uint32_t kSlcEccTh = 0x05;
inline constexpr uint32_t kTlcEccTh = 0x06;
inline constexpr uint32_t kTemperatureTh = 0x07;
inline constexpr uint32_t kTotalFailTh = 0x08;      // words from here to 0x0E
inline constexpr uint32_t kEraseFailTh = 0x0A;
inline constexpr uint32_t kProgramFailTh = 0x0C;
inline constexpr uint32_t kReadFailTh = 0x0E;
inline constexpr uint32_t kMarker = 0x11;
inline constexpr uint32_t kTestBlockCount = 0x12;   // word
inline constexpr uint32_t kTestModeLoop = 0x14;
inline constexpr uint32_t kThrottleTemperature = 0x15;
inline constexpr uint32_t kDisturbance = 0x16;      // bit 1
inline constexpr uint32_t kTlcLoop = 0x20;
inline constexpr uint32_t kRetry = 0x21;
inline constexpr uint32_t kSlcDelayMin = 0x26;      // word
inline constexpr uint32_t kTlcDelayMin = 0x28;      // word
inline constexpr uint32_t kTProg = 0x40;            // bit 0 TLC, bit 1 SLC
inline constexpr uint32_t kTlcBlockNum = 0x44;      // words from here to 0x4E
inline constexpr uint32_t kSlcBlockNum = 0x46;
inline constexpr uint32_t kSlcTProgTh = 0x48;
inline constexpr uint32_t kTlcTProgTh = 0x4A;
inline constexpr uint32_t kSlcTProgBersTh = 0x4C;
inline constexpr uint32_t kTlcTProgBersTh = 0x4E;
}  // namespace burnin

// ---- MP information (second half)
inline constexpr Field kKeepBurnInResult{0x1010, 1};
inline constexpr Field kChipVersion{0x1011, 1};       // 0xAB or 0xAC from the pretest
inline constexpr Field kGradeMixCheck{0x1012, 1};
inline constexpr Field kFlashPartName{0x10C0, 72};
inline constexpr Field kFwAuthOffsets{0x11E0, 32};
inline constexpr Field kSerial{0x1200, 20};           // blank-filled serial number
inline constexpr Field kContentFlags{0x1214, 4};      // 32-bit word, see flag:: below
inline constexpr Field kIdentifierMode{0x121C, 4};    // 32-bit word, 1: 16-byte identifier at kIdentifier
inline constexpr Field kModelName{0x1220, 40};
inline constexpr Field kIeeeOui{0x1250, 3};           // least significant byte first
inline constexpr Field kEui64{0x1260, 8};             // least significant byte first
inline constexpr Field kIdentifier{0x1260, 16};       // the 16-byte identifier that replaces the EUI64
inline constexpr Field kIspRevision{0x1270, 8};
inline constexpr Field kPciIdentifiers{0x1280, 12};   // six words: PCI VID, DID, SSVID, SSID, NVMe VID, SSVID
inline constexpr Field kPpid{0x1290, 32};
inline constexpr Field kGuid{0x12B0, 16};
inline constexpr Field kComponentId{0x12D0, 8};
inline constexpr Field kMpIspVersion{0x1300, 16};
inline constexpr Field kBootIspA1Version{0x1310, 16};
inline constexpr Field kBootIspA2Version{0x1320, 16};
inline constexpr Field kLibraryVersion{0x1330, 16};
inline constexpr Field kToolVersion{0x1340, 8};
inline constexpr Field kCore0Size{0x1348, 4};         // decimal text of KiB, no terminator
inline constexpr Field kCore1Size{0x134C, 4};
inline constexpr Field kInfoData{0x1350, 40};         // run-length-encoded info data; ends where the PSID mask begins
inline constexpr Field kPsidMask{0x1378, 8};
inline constexpr Field kMsid{0x13D0, 16};
inline constexpr Field kMaskedPsid{0x13E0, 32};
inline constexpr Field kDriveSetting{0x1400, 1024};   // first 512: driving table, next 512: flash database record
inline constexpr Field kNqn{0x1800, 256};

// Bits of the content-flag word.
namespace flag {
inline constexpr uint32_t kSerial = 1u << 0;
inline constexpr uint32_t kOuiEui64 = (1u << 0) | (1u << 1);
inline constexpr uint32_t kIdentifier = (1u << 2) | (1u << 3) | (1u << 4);
inline constexpr uint32_t kFwRevision = 1u << 5;
inline constexpr uint32_t kRevisionAndIds = 0x7Fu << 5;  // bits 5..11
inline constexpr uint32_t kNqn = 1u << 13;
inline constexpr uint32_t kPpid = 1u << 14;
inline constexpr uint32_t kGuid = 1u << 15;
inline constexpr uint32_t kComponentId = 1u << 16;
}  // namespace flag

// Every field of the MP information, for the layout checks below.
inline constexpr Field kInfoFields[] = {
    kKeepBurnInResult, kChipVersion,    kGradeMixCheck,    kFlashPartName,    kFwAuthOffsets, kSerial,
    kContentFlags,     kIdentifierMode, kModelName,        kIeeeOui,          kIdentifier,    kIspRevision,      kPciIdentifiers,
    kPpid,             kGuid,           kComponentId,      kMpIspVersion,     kBootIspA1Version,
    kBootIspA2Version, kLibraryVersion, kToolVersion,      kCore0Size,        kCore1Size,     kInfoData,
    kPsidMask,         kMsid,           kMaskedPsid,       kDriveSetting,     kNqn,
};
// The option-table fields and packer sections with their extents.
inline constexpr Field kOptionFields[] = {
    kOptFwRevision, kOptSerial, kOptModelName, {kUartWearSection, 0x56}, {kPcieSection, 0x34},
    {kNvmeSection, 0x78}, {kSecuritySection, 0x06}, {kThermalClockSection, 0x4E}, {kProtectSection, 0x11},
    kOptPpid, {kVdtSection, 0x05}, {kFeatureSection, 0x96}, {kBurnInSection, 0x50},
};

template <size_t N>
constexpr bool FieldsApart(const Field (&fields)[N], uint32_t begin, uint32_t end) {
    for (size_t i = 0; i < N; ++i) {
        if (fields[i].length == 0 || fields[i].offset < begin || fields[i].end() > end) return false;
        for (size_t j = i + 1; j < N; ++j)
            if (fields[i].offset < fields[j].end() && fields[j].offset < fields[i].end()) return false;
    }
    return true;
}
static_assert(FieldsApart(kInfoFields, kInfoBase, kImageBytes), "MP-information fields overlap or leave the image");
static_assert(FieldsApart(kOptionFields, 0, kOptionTableBytes), "option-table fields overlap or leave the table");
static_assert(kEui64.offset == kIdentifier.offset && kEui64.length < kIdentifier.length);
static_assert(kInfoData.end() == kPsidMask.offset);
static_assert(kPciIdentifiers.length == 6 * 2);

// The image itself: a plain byte array with field access.
struct MPInfoImage {
    std::array<uint8_t, kImageBytes> bytes{};

    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }
    uint8_t* at(Field f) { return bytes.data() + f.offset; }
    const uint8_t* at(Field f) const { return bytes.data() + f.offset; }
    uint8_t* at(uint32_t offset) { return bytes.data() + offset; }
    const uint8_t* at(uint32_t offset) const { return bytes.data() + offset; }

    uint32_t Word32(Field f) const {
        const uint8_t* p = at(f);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    void SetWord32(Field f, uint32_t v) {
        uint8_t* p = at(f);
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    }
    // The writers only ever set content flags, never clear them.
    void SetContentFlags(uint32_t bits) { SetWord32(kContentFlags, Word32(kContentFlags) | bits); }
    uint32_t ContentFlags() const { return Word32(kContentFlags); }

    void Fill(Field f, uint8_t value) { std::memset(at(f), value, f.length); }
    // Copies at most the field's width.
    void Put(Field f, const void* src, size_t n) { std::memcpy(at(f), src, n < f.length ? n : f.length); }

    bool operator==(const MPInfoImage&) const = default;
};
static_assert(sizeof(MPInfoImage) == kImageBytes);

// The info-block step's run-length-encoded data. The field ends where the
// PSID mask begins: longer data is refused (false) and nothing is written.
inline constexpr char kInfoDataTooLongMessage[] =
    "Info data of %d bytes does not fit the 40 bytes of the MP information";
inline bool PutInfoData(MPInfoImage& image, const uint8_t* data, size_t length) {
    if (length > kInfoData.length || (length && !data)) return false;
    if (length) std::memcpy(image.at(kInfoData), data, length);
    return true;
}

}  // namespace mpinfo

using MPInfoImage = mpinfo::MPInfoImage;
