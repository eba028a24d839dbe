/*
 * Turns configuration values into option-table bytes, with one writer per section and
 * PackConfigIntoMpInfo choosing which writers run. The writers edit the image in place: a value
 * whose station switch is off, or whose list index is out of range, generally leaves the bytes
 * that were already there, so the result also depends on what the image held before. Numbers are
 * cut to the width of their byte or little-endian word, without a range check. HalcyonOptionLayout
 * is shared by the thermal and feature writers and decides which of the two sections receives MT1
 * to MT3.
 */
#include "production/mp_info_packer.h"

#include <cstring>
#include <string>

#include "hardware/text_helpers.h"
#include "platform/byte_order.h"

namespace {

// The position in the list is the index held in the configuration record, so reordering or
// inserting entries changes what an existing configuration means. No entry is 0, which leaves 0
// free to signal an index outside the list.
constexpr uint16_t kSystemClocks[] = {575, 550, 525, 500, 475, 450, 400, 350, 325, 250, 100, 50, 25};
constexpr uint16_t kLdpcFlashClocks[] = {400, 325, 266, 200, 166, 133, 100, 83, 66, 40, 33};
// Indices 4 and 5 both give 4.
constexpr uint8_t kNpssValues[] = {0, 1, 2, 3, 4, 4};

// Changes one bit and keeps the other seven, so several options can share a byte and be written in
// separate calls.
void PutBit(uint8_t& byte, int bit, bool on) {
    if (on)
        byte = uint8_t(byte | (1u << bit));
    else
        byte = uint8_t(byte & ~(1u << bit));
}

// Keeps the low 16 bits, low byte first: -1 is stored as FF FF, and 70000 as 4464.
void PutWord(uint8_t* p, int32_t value) { plat::StoreLe16(p, uint16_t(value)); }

// Sums of record values wrap like the stored byte or word instead of overflowing.
uint16_t Kelvin(int32_t celsius) { return uint16_t(uint32_t(celsius) + 273u); }
// Moves the range -50 to 205 onto 0 to 255, so that negative temperatures fit an unsigned byte:
// -50 gives 0 and 75 gives 125.
uint8_t Offset50(int32_t value) { return uint8_t(uint32_t(value) + 50u); }

// A fixed-width text field as a string, up to its NUL and never past its width.
template <size_t N>
std::string FieldString(const char (&field)[N]) {
    // The bounded length matters because a completely filled field has no NUL of its own.
    return std::string(field, strnlen(field, N));
}

// Goes through FieldString so that the conversion receives a terminated copy even when the field
// is full.
template <size_t N>
int32_t DecimalField(const char (&field)[N]) {
    return DecTextToInt(FieldString(field).c_str(), int(N));
}

// One power state's three clock words; an index outside its list leaves that word as it was.
void PutClocks(uint8_t* p, int32_t sys, int32_t ldpc, int32_t flash) {
    // The lookup returns 0 for an index outside the list, and the condition then skips the store.
    // With indices 0, 2 and 20 the first two words become 575 and 266, and the third keeps its old
    // value.
    if (uint16_t v = SystemClockMhz(sys)) plat::StoreLe16(p, v);
    if (uint16_t v = LdpcFlashClockMhz(ldpc)) plat::StoreLe16(p + 2, v);
    if (uint16_t v = LdpcFlashClockMhz(flash)) plat::StoreLe16(p + 4, v);
}

}  // namespace

uint16_t SystemClockMhz(int32_t index) {
    // The sign is tested before the index is used, so -1 gives 0, as does 13, the first index past
    // the end; 12 gives 25.
    return index >= 0 && index < int32_t(std::size(kSystemClocks)) ? kSystemClocks[index] : 0;
}

uint16_t LdpcFlashClockMhz(int32_t index) {
    return index >= 0 && index < int32_t(std::size(kLdpcFlashClocks)) ? kLdpcFlashClocks[index] : 0;
}

// Having Halcyon set is not enough: Marlow or a vendor firmware folder brings back the ordinary
// layout.
bool HalcyonOptionLayout(const __SYSTEM_INI& station) {
    return station.Halcyon && !station.Marlow && !station.VendorFirmwareFolderFound;
}

void StoreHexIdentifier(uint8_t* dst, int byteCount, const char* text, size_t textWidth) {
    // A null text becomes an empty string, so all byteCount bytes are still written and no old
    // identifier survives.
    const std::string t = text ? std::string(text, strnlen(text, textWidth)) : std::string();
    for (int k = 0; k < byteCount; ++k) {
        const size_t at = size_t(k) * 2;
        // The test comes before substr, which throws when its start lies beyond the end of the
        // string. Text with an odd number of digits ends in a one-character piece.
        const std::string pair = at < t.size() ? t.substr(at, 2) : std::string();
        // For "7A5D" and two bytes, pair 0 puts 7A in dst[1] and pair 1 puts 5D in dst[0], the
        // same bytes as a little-endian 0x7A5D.
        dst[byteCount - 1 - k] = uint8_t(HexTextToInt(pair.c_str(), 2));
    }
}

void PackUartWearOptions(const _TestProcedureStruct& c, const __SYSTEM_INI& s, uint8_t* p) {
    using namespace mpinfo::uart;
    PutBit(p[kOutput], 0, c.EnOutputUART);
    if (s.ShowFixModeEraseCntTH) PutWord(p + kEraseCountTh, c.FixModeEraseCntTH);
    if (s.ShowPeCycle) PutWord(p + kPeCycle, c.PeCycle);
}

void PackPcieOptions(const _TestProcedureStruct& c, const __SYSTEM_INI&, uint8_t* p) {
    using namespace mpinfo::pcie;
    StoreHexIdentifier(p + kVendorId, 2, c.PCIVendorID);
    StoreHexIdentifier(p + kDeviceId, 2, c.PCIDeviceID);
    uint8_t link = uint8_t(p[kLink] & 0xF0);
    // The low four bits hold the speed index plus one, so index 0 is stored as 1 and index 3 as 4.
    // The unsigned sum followed by the mask keeps any other value out of the lane bits.
    link = uint8_t(link | ((uint32_t(c.PCIeSpeedIndex) + 1u) & 0x0Fu));
    link = uint8_t(link & ~0x70);  // bit 7 (8 lanes) is not cleared
    // Lane index 0, 1, 2 or 3 sets bit 4, 5, 6 or 7. Speed index 3 with lane index 2 gives 0x44
    // when bit 7 was clear before. An index outside 0 to 3 sets no lane bit.
    if (c.PCIeLaneIndex >= 0 && c.PCIeLaneIndex <= 3) link = uint8_t(link | ((1u << c.PCIeLaneIndex) << 4));
    p[kLink] = link;
    // Only bits 2 and 3 are replaced, by the low two bits of the setting: 3 gives 0x0C, 1 gives
    // 0x04.
    p[kAspm] = uint8_t((p[kAspm] & ~0x0C) | ((uint32_t(c.ASPMSupport) & 0x03u) << 2));
    PutBit(p[kClockPm], 2, c.ClockPowerManagement);
    PutBit(p[kL1Substates], 2, c.ASPM_L1_2);
    PutBit(p[kL1Substates], 3, c.ASPM_L1_1);
    StoreHexIdentifier(p + kSubsystemVendorId, 2, c.PCISubsystemVendorID);
    StoreHexIdentifier(p + kSubsystemId, 2, c.PCISubSystemID);
}

void PackNvmeOptions(const _TestProcedureStruct& c, const __SYSTEM_INI& s, uint8_t* p) {
    using namespace mpinfo::nvme;
    // The setting is a list index, not the stored number; an index outside the list keeps the byte
    // as it was.
    if (c.NPSS >= 0 && c.NPSS < int32_t(std::size(kNpssValues))) p[kNpss] = kNpssValues[c.NPSS];
    if (s.ShowEnableAPSTA) PutBit(p[kApst], 0, c.EnableAPSTA);
    // The record holds degrees Celsius and the table Kelvin: 85 is stored as 358.
    if (s.ShowWarningTemp) plat::StoreLe16(p + kWarningTemp, Kelvin(c.WarningTemp));
    if (s.ShowCriticalTemp) plat::StoreLe16(p + kCriticalTemp, Kelvin(c.CriticalTemp));
    StoreHexIdentifier(p + mpinfo::nvme::kVendorId, 2, c.NVMeVendorID);
    StoreHexIdentifier(p + mpinfo::nvme::kSubsystemVendorId, 2, c.NVMeSSVID);
    StoreHexIdentifier(p + kIeee, 3, c.IEEE);
    StoreHexIdentifier(p + kEui64, 8, c.EUI64);
    if (s.ShowPs4MaxPower) PutWord(p + kPs4MaxPower, c.PS4MaxPower);
    PutBit(p[kPreCr], 0, c.EnPreCR);
    PutBit(p[kFeatures], 0, c.DisableHMB);
    PutBit(p[kFeatures], 1, c.MultiNameSpace);
    PutBit(p[kFeatures], 2, c.EnabledIrstPassthrough);
}

void PackSecurityOptions(const _TestProcedureStruct& c, const __SYSTEM_INI& s, uint8_t* p) {
    using namespace mpinfo::security;
    if (s.ShowSecurity) {
        // Clears bits 0, 1, 2 and 4 before the choice is applied. Bit 4 is the pass-through bit
        // written further down, so this block has to run before that PutBit. It also means that
        // bit 4 ends up clear when ShowSecurity is on and ShowATAPassThrough is off.
        uint8_t b = uint8_t(p[kFlags] & ~0x17);
        switch (c.Security) {
        // Choice 0 zeroes the whole byte, whereas choices 1 to 3 keep the bits outside the 0x17
        // mask.
        case 0: b = 0; break;
        case 1: b |= 0x01; break;
        case 2: b |= 0x03; break;
        case 3: b |= 0x05; break;
        default: break;
        }
        p[kFlags] = b;
    }
    if (s.ShowATAPassThrough) PutBit(p[kFlags], 4, c.SupportATAPassthrough);
    if (s.ShowSupportRPMB) PutBit(p[kRpmb], 0, c.SupportRPMB);
    if (s.ShowSecurity) {
        // Choices 1 and 2 store 1 and choice 3 stores 0; for any other choice, 0 included, the
        // mode byte keeps its value.
        if (c.Security == 1 || c.Security == 2) p[kMode] = 1;
        else if (c.Security == 3) p[kMode] = 0;
    }
    PutBit(p[kFwAuth], 0, c.EnableFWAuth);
}

void PackThermalClockOptions(const _TestProcedureStruct& c, const __SYSTEM_INI& s, uint8_t* p) {
    using namespace mpinfo::thermal;
    PutBit(p[kFlags], 0, c.EnThermalThrottle);
    PutBit(p[kFlags], 3, c.FFUKeepCID);
    const bool halcyon = HalcyonOptionLayout(s);
    // In the Halcyon layout these three limits go to the feature section instead, written by
    // PackFeatureOptions. Both places must use the same test, or the limits would land in both
    // sections or in neither.
    if (!halcyon) {
        p[kMt1] = Offset50(c.MT1);
        p[kMt2] = Offset50(c.MT2);
        p[kMt3] = Offset50(c.MT3);
        if (s.ShowThermalThrottlingSet) {
            p[kMt1Delta] = uint8_t(c.MT1Delta);
            p[kMt2Delta] = uint8_t(c.MT2Delta);
            p[kMt3Delta] = uint8_t(c.MT3Delta);
        }
    }
    // The first power state's clocks are written on every station, the other three sets only with
    // SetFullPowerClock.
    PutClocks(p + kPs0Clocks, c.PS0SysClock, c.PS0LDPCClock, c.PS0FlashClock);
    if (s.SetFullPowerClock) {
        PutClocks(p + kPs1Clocks, c.PS1SysClock, c.PS1LDPCClock, c.PS1FlashClock);
        PutClocks(p + kPs2Clocks, c.PS2SysClock, c.PS2LDPCClock, c.PS2FlashClock);
        PutClocks(p + kPs5Clocks, c.PS5SysClock, c.PS5LDPCClock, c.PS5FlashClock);
    }
    if (s.ShowSmartTemperatureOffset) {
        const int32_t offsets[] = {c.SmartTemperatureOffsetA1, c.SmartTemperatureOffsetA2, c.SmartTemperatureOffsetA3,
                                   c.SmartTemperatureOffsetA4, c.SmartTemperatureOffsetA5, c.SmartTemperatureOffsetA6};
        // The offsets take every second byte, from +0 to +10, and the bytes between them are not
        // touched. A negative offset is stored in two's complement: -5 becomes 0xFB.
        for (int i = 0; i < 6; ++i) p[kSmartOffsetA1 + 2 * i] = uint8_t(offsets[i]);
    }
    // This tests Halcyon alone, not HalcyonOptionLayout: a station with both Halcyon and Marlow
    // gets MT1 to MT3 above but not these two bytes.
    if (s.ShowSmartTemperature && !s.Halcyon) {
        p[kSmartOption] = uint8_t(c.SmartTemperatureOption);
        p[kSmartValue] = uint8_t(DecimalField(c.SmartTemperatureValue));
    }
}

void PackProtectOptions(const _TestProcedureStruct& c, const __SYSTEM_INI& s, uint8_t* p) {
    using namespace mpinfo::protect;
    if (s.ShowEnableWriteProtect) PutBit(p[kFlags], 2, c.EnableWriteProtect);
    if (s.ShowEnableBdgScan) PutBit(p[kFlags], 3, c.EnableBdgScan);
}

void PackVdtOptions(const _TestProcedureStruct& c, const __SYSTEM_INI&, uint8_t* p) {
    using namespace mpinfo::vdt;
    const VDTBlockStruct& v = c.VDTBlock;
    PutBit(p[kFlags], 2, v.VDT27_23Enable);
    PutBit(p[kFlags], 3, v.VDT12Enable);
    // The enable bits are always written, but a level only when its detector is on, so switching
    // one off leaves the old level in the image.
    if (v.VDT27_23Enable) {
        p[kLevel27] = uint8_t(v.VDT27Level);
        p[kLevel23] = uint8_t(v.VDT23Level);
    }
    if (v.VDT12Enable) p[kLevel12] = uint8_t(v.VDT12Level);
}

void PackFeatureOptions(const _TestProcedureStruct& c, const __SYSTEM_INI& s, uint8_t* p) {
    using namespace mpinfo::feature;
    if (s.ShowBypassExtPwrDn) PutBit(p[kPowerDown], 0, c.BypassExtPwrDn);
    if (!s.EmberFirmware) PutBit(p[kFlags], 2, c.CacheProgram);
    if (s.ShowSeqReadTH) p[kSeqReadTh] = uint8_t(c.SeqReadTH);
    // Bits 0 and 1 of the flags depend on the layout: here they carry two separate settings, while
    // in the other branch both follow the single EnabledIdleGC.
    if (HalcyonOptionLayout(s)) {
        p[kWatchDog] = uint8_t(c.WatchDog);
        PutBit(p[kFlags], 0, c.BackgroundGC);
        PutBit(p[kFlags], 1, c.CacheRead);
        PutBit(p[kFlags], 3, c.ReadScrub);
        p[kMt1] = Offset50(c.MT1);
        p[kMt2] = Offset50(c.MT2);
        p[kMt3] = Offset50(c.MT3);
        p[kAsicShutdown] = Offset50(c.AsicShutdown);
    } else if (s.ShowIdleGC) {
        PutBit(p[kFlags], 0, c.EnabledIdleGC);
        PutBit(p[kFlags], 1, c.EnabledIdleGC);
    }
}

void PackBurnInOptions(const _TestProcedureStruct& c, const __SYSTEM_INI& s, uint8_t* p) {
    using namespace mpinfo::burnin;
    const RDTBlockStruct& r = c.RDTBlock;
    p[kSlcLoop] = uint8_t(r.SLCLoop);
    PutBit(p[kFlags], 0, r.Erase);
    PutBit(p[kFlags], 1, r.Program);
    PutBit(p[kFlags], 2, r.Read);
    PutBit(p[kFlags], 4, r.RdtTestModeB4);
    if (s.ShowRdtTestMode) {
        PutBit(p[kFlags], 5, r.RdtTestMode);
        // With the test mode off the loop count is a fixed 2, whatever the record holds. The
        // throttle temperature below works the same way, with 90.
        p[kTestModeLoop] = r.RdtTestMode ? uint8_t(r.RdtTestModeLoop) : 2;
    }
    if (s.ShowRDTDisableThermalThrottle) {
        PutBit(p[kFlags], 6, r.DisableThermalThrottle);
        p[kThrottleTemperature] = r.DisableThermalThrottle ? uint8_t(r.DisableThermalThrottleTemperature) : 90;
    }
    // The bit is set for the value 1 alone; any other value clears it.
    PutBit(p[kFlags], 7, r.ReadWriteSeq == 1);
    p[kRefMode] = uint8_t(r.RefMode);
    // A threshold of 0 is stored as 0xFF, the largest value of the byte, so a plain 0 in the
    // record never reaches the table as 0.
    p[kSlcEccTh] = r.SLCECCBitTH == 0 ? 0xFF : uint8_t(r.SLCECCBitTH);
    p[kTlcEccTh] = r.TLCECCBitTH == 0 ? 0xFF : uint8_t(r.TLCECCBitTH);
    p[kTemperatureTh] = uint8_t(r.TemperatureTH);
    PutWord(p + kTotalFailTh, r.TotalFailTH);
    PutWord(p + kEraseFailTh, r.EraseFailTH);
    PutWord(p + kProgramFailTh, r.ProgramFailTH);
    PutWord(p + kReadFailTh, r.ReadFailTH);
    p[kMarker] = 1;
    // Zeroed first so that a count already in the image cannot survive when ShowRDTDebugSetting is
    // off.
    PutWord(p + kTestBlockCount, 0);
    if (s.ShowRDTDebugSetting) PutWord(p + kTestBlockCount, DecimalField(r.TestBlockCnt));
    if (s.ShowRDTEraseDisturbance) PutBit(p[kDisturbance], 1, r.EraseDisturbance);
    p[kTlcLoop] = uint8_t(r.TLCLoop);
    if (s.ShowRdtNandDelayMin) {
        p[kRetry] = r.RdtRetryEnable ? 1 : 0;
        PutWord(p + kSlcDelayMin, r.RdtSlcDelayMin);
        PutWord(p + kTlcDelayMin, r.RdtTlcDelayMin);
    }
    if (s.ShowTProg) {
        PutBit(p[kTProg], 0, r.TLCTProgEnable);
        PutBit(p[kTProg], 1, r.SLCTProgEnable);
        PutWord(p + kTlcBlockNum, r.TLCBlockNum);
        PutWord(p + kSlcBlockNum, r.SLCBlockNum);
        PutWord(p + kSlcTProgTh, r.SLCTProgTH);
        PutWord(p + kTlcTProgTh, r.TLCTProgTH);
        PutWord(p + kSlcTProgBersTh, r.SLCTProgBersTH);
        PutWord(p + kTlcTProgBersTh, r.TLCTProgBersTH);
    }
}

// With both ModifyISPCID and ProgramRDT off the image is left unchanged.
void PackConfigIntoMpInfo(const _TestProcedureStruct& c, const __SYSTEM_INI& s, MPInfoImage& image) {
    if (c.ModifyISPCID) {
        PackUartWearOptions(c, s, image.at(mpinfo::kUartWearSection));
        PackPcieOptions(c, s, image.at(mpinfo::kPcieSection));
        PackNvmeOptions(c, s, image.at(mpinfo::kNvmeSection));
        PackSecurityOptions(c, s, image.at(mpinfo::kSecuritySection));
        PackThermalClockOptions(c, s, image.at(mpinfo::kThermalClockSection));
        PackProtectOptions(c, s, image.at(mpinfo::kProtectSection));
        if (c.ModifyVDT) PackVdtOptions(c, s, image.at(mpinfo::kVdtSection));
        PackFeatureOptions(c, s, image.at(mpinfo::kFeatureSection));
    }
    if (c.ProgramRDT) PackBurnInOptions(c, s, image.at(mpinfo::kBurnInSection));
}
