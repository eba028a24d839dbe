/*
 * Compares a finished drive with the production configuration and stops at the first item that
 * differs, leaving an error code in the port's context. The settings check reads the identify
 * data, the drive information and the MP information first and then compares in memory; only the
 * capacity item goes back to the drive for a fresh namespace identify. The QC-only flow lets that
 * check run once the flash ID shows ISP mode. The burn-in and link-width checks stand apart, read
 * their own data and leave no failure text. Multi-byte values from the drive are assembled from
 * little-endian bytes before they are compared.
 */
#include "production/qc_checks.h"

#include <nvme/types.h>

#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

#include "config/capacity_rules.h"
#include "hardware/drive_layouts.h"
#include "hardware/mp_info_image.h"
#include "hardware/nvme_controllers.h"
#include "hardware/text_helpers.h"
#include "production/drive_setting_table.h"
#include "production/mp_info_builder.h"
#include "production/mp_info_packer.h"
#include "production/port_worker.h"
#include "production/result_codes.h"

namespace {

// Error codes of the checks.
namespace qcerror {
constexpr uint8_t kFlashId = 0x1E;         // the drive is not in ISP mode
constexpr uint8_t kPretestReportText = 0x2F;
constexpr uint8_t kIdentify = 0x24;
constexpr uint8_t kDriveInfo = 0x25;
constexpr uint8_t kReadFlashId = 0x30;
constexpr uint8_t kMpInfo = 0x35;
constexpr uint8_t kPretestReport = 0x36;
constexpr uint8_t kBurnInSlcLoop = 0xE0;
constexpr uint8_t kBurnInTlcLoop = 0xE1;
}  // namespace qcerror

// An NVMe identify structure is 4096 bytes, for the controller and the namespace alike.
constexpr uint32_t kIdentifyBytes = 4096;
constexpr uint32_t kQcDriveInfoBytes = 1024;
constexpr uint32_t kPretestReportBytes = 512;
constexpr uint32_t kLinkWidthByte = 130;     // pretest report: bits 6-4 negotiated link width
constexpr uint8_t kOptionTablePageMode = 0x81;
constexpr uint8_t kOptionTableCopy = 2;      // address word of the option table in the information block

// Expected values by configuration index.
constexpr uint32_t kFormFactorCodes[] = {0, 1, 5, 6, 7, 4};
// Indexed by the configured NPSS; indices 4 and 5 both expect 4 in the drive.
constexpr uint8_t kPowerStateCounts[] = {0, 1, 2, 3, 4, 4};
// DiskSizeIndex is a position in this table, so inserting or reordering entries changes what
// stored configurations mean. The same index means another size in the short table: index 1 is 30
// GB here and 240 GB there.
constexpr int kQcIdemaMoreGb[] = {24,  30,  32,  48,  50,  56,  60,  64,  80,  100, 120, 128, 240,
                                  250, 256, 400, 480, 500, 512, 720, 750, 768, 960, 1000, 1024};
constexpr int kQcIdemaShortGb[] = {120, 240, 480};
constexpr uint64_t kQcSlcSizes[] = {159231744ull, 317465568ull, 634909968ull, 1269798768ull};

// The IDEMA rule for 512-byte sectors, anchored at 50 GB. For 120 GB it gives 97696368 + 1953504 *
// 70 = 234441648. A negative size makes the sum negative and returns 0, which keeps the conversion
// to unsigned from turning it into a huge count.
uint64_t IdemaCount(int64_t gb) {
    const int64_t v = 97696368LL + 1953504LL * (gb - 50);
    return v > 0 ? uint64_t(v) : 0;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Starts at byte 7, the most significant one, and shifts each lower byte in behind it, so the
// result doesn't depend on the host's byte order.
uint64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
bool Bit(uint8_t byte, int bit) { return (byte >> bit) & 1; }

// The value of two hexadecimal characters of a text (0 past its end).
uint8_t HexPair(const char* text, size_t width, size_t pair) {
    // Pairs are counted, not characters: pair 1 starts at character 2. The length is bounded by
    // the field width because a full field may carry no terminator.
    const size_t at = pair * 2;
    const size_t len = strnlen(text, width);
    if (at >= len) return 0;
    // With an odd number of characters the last pair has a single digit, and the terminator takes
    // the second place instead of a byte from behind the text.
    char two[3] = {text[at], at + 1 < len ? text[at + 1] : '\0', '\0'};
    return uint8_t(HexTextToInt(two, 2));
}

// Text bytes against identify bytes: each equal or a space.
bool SameOrSpace(const uint8_t* identify, const char* expected, size_t n) {
    // Only a space on the drive's side is let through, at whatever position. That lets a padded
    // field match a shorter text whose remaining bytes are zero, but it says nothing about equal
    // length, so the serial number gets a length comparison of its own.
    for (size_t i = 0; i < n; ++i)
        if (identify[i] != uint8_t(expected[i]) && identify[i] != ' ') return false;
    return true;
}

// The position of the first space (or end of text) within n bytes.
int FirstSpace(const char* text, int n) {
    // Gives the used length of a padded field: "ABC123" followed by spaces gives 6, and a field
    // without space or terminator gives n.
    for (int i = 0; i < n; ++i)
        if (text[i] == ' ' || text[i] == '\0') return i;
    return n;
}

bool Contains(const uint8_t* field, size_t width, const char* what) {
    // The field may fill its whole width without a terminator, so the copy is bounded by the
    // width. The search is case-sensitive.
    const std::string text(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), width));
    return text.find(what) != std::string::npos;
}

QV5520RN* PortController(InitZelDiskThread& t) {
    // Null when the port has no map entry or the entry has no device; the checks test for it
    // before the first command.
    return t.Context->MapEntry ? t.Context->MapEntry->Device : nullptr;
}

void Trace(InitZelDiskThread& t, const char* text) {
    t.WriteTraceLog(QString::fromLatin1(t.TraceLogPath), QString::fromLatin1(text));
}

// A failed check: error code and text, false.
bool Fail(InitZelDiskThread& t, uint8_t code, const char* text) {
    // The constant false lets a caller record the failure and leave in one return statement.
    t.Context->ErrorCode = code;
    t.QcFailText = QString::fromLatin1(text);
    return false;
}

// The failure text of an automatic flash clock (FlashClock 0) that differs:
// by the part record's maker code and the part name in the MP information (0x10C0).
const char* AutomaticClockText(InitZelDiskThread& t, uint32_t maker, const uint8_t* mp) {
    const uint8_t* name = mp + mpinfo::kFlashPartName.offset;
    const size_t width = mpinfo::kFlashPartName.length;
    switch (maker) {
    case 0x89:
    case 0x2C:
        // The order decides for a name that holds several of these marks: "1V8" wins over "B27",
        // and "B27" over "B17". A name with none of them gets the B16 text as well.
        if (Contains(name, width, "1V8")) return "QC:B16 Flash clock set wrong";
        if (Contains(name, width, "B27")) return "QC:B27 Flash clock set wrong";
        if (Contains(name, width, "B17")) return "QC:B17 Flash clock set wrong";
        return "QC:B16 Flash clock set wrong";
    case 0x98:
    case 0x45:
        // The edition flag alone is enough for the BiCS4 text; the part name is searched only when
        // the flag is clear.
        if (t.Context->MarlowEdition || Contains(name, width, "bics4")) return "QC:BiCS4 Flash clock set wrong";
        return "QC:BiCS3 Flash clock set wrong";
    case 0xAD:
        return "QC:Hynix Flash clock set wrong";
    case 0xEC:
        return "QC:Samsung Flash clock set wrong";
    default:
        return "QC:default Flash clock set wrong";
    }
}

// A 16-bit identifier text against its two bytes (first pair the high byte).
bool SameId(const char* text, size_t width, const uint8_t* low) {
    // The text is written high byte first while the drive stores the low byte first. "1234" needs
    // 0x12 in the second byte and 0x34 in the first.
    return HexPair(text, width, 0) == low[1] && HexPair(text, width, 1) == low[0];
}

}  // namespace

// Turns the configured capacity into an LBA count by the selected method. Unknown methods, indices
// outside the table and manual sizes that are not positive all give 0, and CheckDiskCapacity then
// accepts whatever size the drive reports.
uint64_t QcExpectedLbaCount(const _TestProcedureStruct& c, bool moreIdemaSizes) {
    const int index = c.DiskSizeIndex;
    switch (c.CapacityMethod) {
    case 1:
        if (moreIdemaSizes)
            return index >= 0 && index < int(std::size(kQcIdemaMoreGb)) ? IdemaCount(kQcIdemaMoreGb[index]) : 0;
        return index >= 0 && index < int(std::size(kQcIdemaShortGb)) ? IdemaCount(kQcIdemaShortGb[index]) : 0;
    case 2: {
        // The manual value is already an LBA count here, whereas method 3 takes it as gigabytes
        // and converts it.
        const int64_t v = ManualSizeValue(c.ManualSize);
        return v > 0 ? uint64_t(v) : 0;
    }
    case 3: {
        const int64_t gb = ManualSizeValue(c.ManualSize);
        // The upper limit keeps the multiplication in IdemaCount within 64 signed bits: 1953504 *
        // 2^40 is about 2.1e18, below the limit of about 9.2e18.
        return gb > 0 && gb < (int64_t(1) << 40) ? IdemaCount(gb) : 0;
    }
    case 4:
        // These entries are LBA counts, not gigabytes, so they bypass IdemaCount.
        return index >= 0 && index < int(std::size(kQcSlcSizes)) ? kQcSlcSizes[index] : 0;
    default:
        return 0;
    }
}

// Sets an error code only when the identify command can't be done. For a size that is too small it
// just returns false, and the caller chooses the code.
bool CheckDiskCapacity(InitZelDiskThread& t) {
    QV5520RN* device = PortController(t);
    std::vector<uint8_t> ns(kIdentifyBytes, 0);
    // Namespace 1 is asked for with the controller flag false; the controller identify in
    // CheckQcSettings passes 0 and true.
    if (!device || !device->NvmeIdentify(ns.data(), 1, false)) {
        t.Context->ErrorCode = qcerror::kIdentify;
        return false;
    }
    const uint64_t size = Le64(ns.data() + offsetof(struct nvme_id_ns, nsze));
    const uint64_t expected = QcExpectedLbaCount(t.Snapshot().procedure, t.Context->ShowMoreIdema != 0);
    // The configured count is a lower bound, so a larger drive passes. With 234441648 expected, a
    // namespace of 234441647 blocks fails.
    return expected <= size;
}

// All four reads must succeed before any item is compared, even for a configuration that later
// skips the MP information items. The comparisons run in a fixed order and the first mismatch
// returns, so reordering them changes which code an operator sees for a drive with several faults.
bool CheckQcSettings(InitZelDiskThread& t) {
    PortContext& ctx = *t.Context;
    const _TestProcedureStruct& c = t.Snapshot().procedure;
    const __SYSTEM_INI& s = t.Snapshot().systemIni;
    QV5520RN* device = PortController(t);
    // Clears the text of an earlier run, since a pass writes none.
    t.QcFailText.clear();

    std::vector<uint8_t> ctrl(kIdentifyBytes, 0), ns(kIdentifyBytes, 0), info(kQcDriveInfoBytes, 0),
        mp(mpinfo::kImageBytes, 0);
    Trace(t, "       <1>IdnefityController()\r\n");
    if (!device || !device->NvmeIdentify(ctrl.data(), 0, true))
        return Fail(t, qcerror::kIdentify, "QC:IdentifyController fail");
    Trace(t, "       <2>IdnefityNamespace()\r\n");
    if (!device->NvmeIdentify(ns.data(), 1, false)) return Fail(t, qcerror::kIdentify, "QC:IdentifyNamespace fail");
    Trace(t, "       <3>ReadDriveInfo()\r\n");
    if (device->VendorReadDriveInfo(info.data(), kQcDriveInfoBytes) != 0)
        return Fail(t, qcerror::kDriveInfo, "QC:ReadDriveInfo(Parameter table) fail");
    Trace(t, "       <4>ReadLightSwitch()\r\n");
    if (device->VendorReadMpInfo(mp.data(), mpinfo::kImageBytes) != 0)
        return Fail(t, qcerror::kMpInfo, "QC:ReadLightSwitch fail");

    const uint8_t* sn = ctrl.data() + offsetof(struct nvme_id_ctrl, sn);
    const uint8_t* mn = ctrl.data() + offsetof(struct nvme_id_ctrl, mn);
    const uint8_t* fr = ctrl.data() + offsetof(struct nvme_id_ctrl, fr);
    const uint8_t* ieee = ctrl.data() + offsetof(struct nvme_id_ctrl, ieee);
    const uint8_t* eui64 = ns.data() + offsetof(struct nvme_id_ns, eui64);

    // A nonzero setting skips the model name, the serial number and the serial length together.
    if (s.ENSNINDICATOR == 0) {
        if (!SameOrSpace(mn, c.ModelName, sizeof c.ModelName)) return Fail(t, 0x50, "QC:Model Name not match");
        if (!SameOrSpace(sn, ctx.SerialNumber, 20)) return Fail(t, 0x52, "QC:Serial Number not match");
        // The length is compared separately because SameOrSpace accepts a space anywhere: a drive
        // serial cut short by padding would otherwise pass.
        const int driveLength = FirstSpace(reinterpret_cast<const char*>(sn), 20);
        // The index selects an entry in barcodeSerials, so one outside the port range falls back
        // to 0 to stay within the array.
        const int port = int(ctx.PortIndex) < kPortCount ? int(ctx.PortIndex) : 0;
        const RunInputs& in = t.Inputs();
        // With an accepted barcode the scanned serial decides the length; otherwise the length
        // comes from the configuration.
        const int expected = in.barcodeAccepted ? FirstSpace(in.barcodeSerials[port].data(), 20) : SerialLengthOf(c);
        if (driveLength != expected) return Fail(t, 0x51, "QC:Serial Number length wrong");
    }

    // A configured revision counts as given when either of its first two characters is set. If
    // both are zero, the drive must still carry the revision held in the port's FwRevisionIn.
    if (c.FWRevision[0] || c.FWRevision[1]) {
        if (!SameOrSpace(fr, c.FWRevision, 8)) return Fail(t, 0x53, "QC:Fw Revision not match");
    } else if (!SameOrSpace(fr, ctx.FwRevisionIn, 8)) {
        return Fail(t, 0x53, "QC:Fw Revision not match(original)");
    }

    // The capacity of namespace 1 is not compared in a multi-namespace configuration. A failed
    // identify inside the capacity check sets its own code first, but Fail then replaces it with
    // 0x55.
    if (!c.MultiNameSpace && !CheckDiskCapacity(t)) return Fail(t, 0x55, "QC:disk size not match");

    // Everything below concerns settings that are compared only when ModifyISPCID is set, so
    // without it the check has passed at this point.
    if (!c.ModifyISPCID) return true;

    if (!s.Eui64ByNvme) {
        // The identify bytes run in the opposite order to the text: for "001122" the pair 00 is
        // compared with ieee[2] and 22 with ieee[0].
        for (size_t i = 0; i < 3; ++i)
            if (HexPair(c.IEEE, sizeof c.IEEE, i) != ieee[2 - i]) return Fail(t, 0x54, "QC:IEEE not match");
        // The drive reports the EUI64 as its MP information holds it, least
        // significant byte first: the text's first pair is byte 127.
        for (size_t i = 0; i < 8; ++i)
            if (HexPair(c.EUI64, sizeof c.EUI64, i) != eui64[7 - i]) return Fail(t, 0x6C, "QC:EUI64 not match");
    }

    using namespace mpinfo;
    const uint8_t* pcie = mp.data() + kPcieSection;
    const uint8_t* nvme = mp.data() + kNvmeSection;
    const uint8_t* therm = mp.data() + kThermalClockSection;
    const uint8_t* setting = mp.data() + kDriveSetting.offset;

    const uint8_t link = pcie[pcie::kLink];
    // The low four bits count speeds from 1 while the configuration counts from 0, so index 2
    // needs the value 3.
    if ((link & 0x0F) != uint32_t(c.PCIeSpeedIndex + 1)) return Fail(t, 0x56, "QC:PCIe Speed set wrong");
    // The lane index is a power of two: 0, 1 and 2 stand for widths 1, 2 and 4. The range test
    // comes first because shifting by a negative amount or by the full width of the type is
    // undefined.
    const uint32_t lanes = c.PCIeLaneIndex >= 0 && c.PCIeLaneIndex < 31 ? 1u << c.PCIeLaneIndex : 0;
    if (uint32_t((link >> 4) & 7) != lanes) return Fail(t, 0x57, "QC:PCIe lane set wrong");

    // Spare ratio and flash clock: what the drive-setting table gave the drive
    // for this configuration and the port's flash part record (one rule for
    // the table and its check).
    const uint32_t spare = Le32(setting + drive_setting::kSpareRatio);
    if (spare != DriveSettingSpareRatio(c, s)) {
        // Only the text differs between these two failures; the error code is 0x58 either way.
        if (!s.ManualSpareRatio && s.Halcyon && s.Marlow && !s.VendorFirmwareFolderFound)
            return Fail(t, 0x58, "QC:Spare ratio not match(Marlow)");
        return Fail(t, 0x58, "QC:Spare ratio not match");
    }

    const int ff = c.FormFactor;
    // The index is tested before it is used on the table. An accepted index is translated, for
    // example form factor 2 expects the code 5 in the drive's setting.
    if (ff < 0 || ff >= int(std::size(kFormFactorCodes)) ||
        Le32(setting + drive_setting::kFormFactor) != kFormFactorCodes[ff])
        return Fail(t, 0x59, "QC:Formfactor not match");

    // The flash part record comes from the port's own drive-setting table, not from the drive, and
    // is put together from bytes so that alignment and host byte order don't matter.
    uint32_t record[drive_setting::kFlashRecordWords];
    for (size_t i = 0; i < drive_setting::kFlashRecordWords; ++i)
        record[i] = Le32(ctx.DriveSettingTable + drive_setting::kFlashRecord + 4 * i);
    if (Le32(setting + drive_setting::kClock) != DriveSettingClock(c, record)) {
        // A nonzero clock was chosen explicitly and gets one general text. With 0 the clock
        // follows from the flash part, so the text is picked by the maker code in the low byte of
        // the record's first word.
        if (ConfiguredFlashClock(c.FlashClock) != 0) return Fail(t, 0x5A, "QC:Flash clock set wrong");
        return Fail(t, 0x5A, AutomaticClockText(t, record[0] & 0xFF, mp.data()));
    }

    if (!SameId(c.PCIVendorID, sizeof c.PCIVendorID, pcie + pcie::kVendorId))
        return Fail(t, 0x5B, "QC:PCI VID not match");
    if (!SameId(c.PCIDeviceID, sizeof c.PCIDeviceID, pcie + pcie::kDeviceId))
        return Fail(t, 0x5C, "QC:PCI DID not match");
    if (!SameId(c.PCISubsystemVendorID, sizeof c.PCISubsystemVendorID, pcie + pcie::kSubsystemVendorId))
        return Fail(t, 0x5D, "QC:PCI SSVID not match");
    if (!SameId(c.PCISubSystemID, sizeof c.PCISubSystemID, pcie + pcie::kSubsystemId))
        return Fail(t, 0x5E, "QC:PCI SSID not match");

    // The configuration value is reduced to true or false before the comparison, so any nonzero
    // setting matches a set bit.
    if (Bit(mp[kUartWearSection + uart::kOutput], 0) != (c.EnOutputUART != 0))
        return Fail(t, 0x5F, "QC:UART enable fail");
    if (Bit(nvme[nvme::kPreCr], 0) != (c.EnPreCR != 0)) return Fail(t, 0x60, "QC:PerCR was wrong");
    // ASPM support sits in bits 3-2, hence the factor 4: a setting of 3 expects 0x0C and 0 expects
    // both bits clear.
    if (uint32_t(pcie[pcie::kAspm] & 0x0C) != uint32_t(c.ASPMSupport) * 4) return Fail(t, 0x61, "QC:ASPM was wrong");
    // L1.1 is bit 3 and L1.2 is bit 2 of the same byte.
    if (Bit(pcie[pcie::kL1Substates], 3) != (c.ASPM_L1_1 != 0)) return Fail(t, 0x62, "QC:L1_1 was wrong");
    if (Bit(pcie[pcie::kL1Substates], 2) != (c.ASPM_L1_2 != 0)) return Fail(t, 0x63, "QC:L1_2 was wrong");
    if (Bit(therm[thermal::kFlags], 0) != (c.EnThermalThrottle != 0))
        return Fail(t, 0x64, "QC:Thermal throttle set fail");

    // Three 16-bit little-endian values follow each other here: system clock, LDPC clock and flash
    // clock, at offsets 0, 2 and 4. The configured options are converted to clock values before
    // they are compared.
    const uint8_t* ps0 = therm + thermal::kPs0Clocks;
    if (Le16(ps0) != SystemClockMhz(c.PS0SysClock)) return Fail(t, 0x65, "QC:PS0 system clock set fail");
    if (Le16(ps0 + 2) != LdpcFlashClockMhz(c.PS0LDPCClock)) return Fail(t, 0x66, "QC:PS0 LDPC clock set fail");
    if (Le16(ps0 + 4) != LdpcFlashClockMhz(c.PS0FlashClock)) return Fail(t, 0x67, "QC:PS0 Flash clock set fail");

    if (!HalcyonOptionLayout(s)) {
        // The configuration stores these temperatures less 50, so an MT1 of 20 expects 70 in the
        // drive. The whole group is left out for the Halcyon option layout.
        if (therm[thermal::kMt1] != uint8_t(c.MT1 + 50)) return Fail(t, 0x68, "QC:MT1 set fail");
        if (therm[thermal::kMt2] != uint8_t(c.MT2 + 50)) return Fail(t, 0x69, "QC:MT2 set fail");
        if (therm[thermal::kMt3] != uint8_t(c.MT3 + 50)) return Fail(t, 0x6A, "QC:MT3 set fail");
    }

    // The range test protects the table access, so an NPSS outside the table fails like a wrong
    // count does.
    if (c.NPSS < 0 || c.NPSS >= int(std::size(kPowerStateCounts)) || nvme[nvme::kNpss] != kPowerStateCounts[c.NPSS])
        return Fail(t, 0x6B, "QC:NPSS set fail");

    // The bit has the sense of the setting: set means that HMB is disabled.
    if (Bit(nvme[nvme::kFeatures], 0) != (c.DisableHMB != 0)) return Fail(t, 0x6D, "QC:HMB set fail");
    if (Bit(nvme[nvme::kFeatures], 1) != (c.MultiNameSpace != 0))
        return Fail(t, 0x6E, "QC:Enable multi namespace fail");

    if (!SameId(c.NVMeVendorID, sizeof c.NVMeVendorID, nvme + nvme::kVendorId))
        return Fail(t, 0x6F, "QC:NVMe VID not match");
    if (!SameId(c.NVMeSSVID, sizeof c.NVMeSSVID, nvme + nvme::kSubsystemVendorId))
        return Fail(t, 0x70, "QC:NVMe SSVID not match");

    if (Bit(pcie[pcie::kClockPm], 2) != (c.ClockPowerManagement != 0))
        return Fail(t, 0x71, "QC:Power management set fail");

    if (ctx.ShowSmartTemperature && !ctx.HalcyonEdition) {
        if (therm[thermal::kSmartOption] != uint8_t(c.SmartTemperatureOption))
            return Fail(t, 0x72, "QC:Smart temperature option set fail");
        // One byte longer than the field and zeroed, so the text is terminated even when the field
        // is full.
        char text[sizeof c.SmartTemperatureValue + 1] = {};
        std::memcpy(text, c.SmartTemperatureValue, sizeof c.SmartTemperatureValue);
        const int32_t value = DecTextToInt(text, int(sizeof text));
        // Only the low byte is stored and compared: a configured 300 expects 44.
        if (therm[thermal::kSmartValue] != uint8_t(value & 0xFF))
            return Fail(t, 0x73, "QC:Smart temperature value set fail");
    }
    return true;
}

// Reads the drive information as a proof that the drive answers, then the option table from its
// flash page, and looks at the two burn-in loop bytes there. Each failure has its own error code,
// but QcFailText stays untouched.
bool CheckBurnInQc(InitZelDiskThread& t) {
    QV5520RN* device = PortController(t);
    std::vector<uint8_t> info(kQcDriveInfoBytes, 0), table(mpinfo::kImageBytes, 0);
    Trace(t, "       <1>ReadDriveInfoForRDT()\r\n");
    if (!device || device->VendorReadDriveInfo(info.data(), kQcDriveInfoBytes) != 0) {
        t.Context->ErrorCode = qcerror::kDriveInfo;
        return false;
    }
    Trace(t, "       <2>ReadLightSwitchForRDT()\r\n");
    FlashPageAddress at;
    at.a = kOptionTableCopy;
    if (device->VendorReadFlashPage(table.data(), mpinfo::kImageBytes, at, kOptionTablePageMode) != 0) {
        t.Context->ErrorCode = qcerror::kMpInfo;
        return false;
    }
    // The largest loop value that passes is 0x7F; the TLC loop below has the same limit.
    if (table[mpinfo::kBurnInSection + mpinfo::burnin::kSlcLoop] >= 0x80) {
        t.Context->ErrorCode = qcerror::kBurnInSlcLoop;
        return false;
    }
    if (table[mpinfo::kBurnInSection + mpinfo::burnin::kTlcLoop] >= 0x80) {
        t.Context->ErrorCode = qcerror::kBurnInTlcLoop;
        return false;
    }
    return true;
}

bool CheckPcieLane(InitZelDiskThread& t) {
    QV5520RN* device = PortController(t);
    std::vector<uint8_t> report(kPretestReportBytes, 0);
    if (!device || device->VendorReadPretestReport(report.data(), kPretestReportBytes) != 0) {
        t.Context->ErrorCode = qcerror::kPretestReport;
        return false;
    }
    // The report can begin with this text in place of data. It must be caught before the width
    // byte is taken from the report.
    if (std::memcmp(report.data(), "UNKNOWN", 7) == 0) {
        t.Context->ErrorCode = qcerror::kPretestReportText;
        return false;
    }
    const uint8_t width = (report[kLinkWidthByte] >> 4) & 7;
    // Stored before the comparison so that the port's report also shows the width of a drive that
    // fails.
    t.Context->Report.LaneResult = width;
    const int lane = t.Snapshot().procedure.PCIeLaneIndex;
    // The lane index is a power of two as in the settings check: index 2 expects 4, which a width
    // byte such as 0x43 satisfies, since (0x43 >> 4) & 7 is 4.
    const uint32_t expected = lane >= 0 && lane < 31 ? 1u << lane : 0;
    if (width != expected) {
        t.Context->ErrorCode = errorcode::kLaneMismatch;
        return false;
    }
    return true;
}

bool RunQcOnlyFlow(InitZelDiskThread& t) {
    // Clears the results of the previous run before anything can set a code for this one.
    t.ResetPortStatus();
    t.Context->StepCode = stepcode::kQc;
    // The checks trace into the port's log: name it (and start the day's file)
    // as the production flows do, or the lines would go to no file at all.
    if (t.Context->TraceLogEnabled) t.OpenTraceLog();
    QV5520RN* device = PortController(t);
    std::vector<uint8_t> id(flashid::kReadBytes, 0);
    bool pass = false;
    // The run mode is taken from the flash ID buffer, so the read must succeed before that byte
    // means anything. The settings check starts only when both tests hold.
    if (!device || device->VendorReadFlashId(id.data(), flashid::kReadBytes, 0) != 0)
        t.Context->ErrorCode = qcerror::kReadFlashId;
    else if (id[flashid::kRunMode] != runmode::kIsp)
        t.Context->ErrorCode = qcerror::kFlashId;
    else
        pass = CheckQcSettings(t);
    // Only a pass sets the result here; the report below is made on every path, with the error
    // code as the failing step left it.
    if (pass) t.Context->Report.Result = reportstatus::kPass;
    t.ReportPortResult();
    return pass;
}
