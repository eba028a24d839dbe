/*
 * Fills the drive setting table from the test procedure, the station settings and a flash record.
 * BuildDriveSettingTable copies the record into the table first, and helpers such as Driving then
 * read its fields back from there. ApplyAutoDriveSetting can afterwards adjust a built table to
 * the mode that GetDriveModeForTable found on the drive. The two save functions write a table to a
 * file, one of them under a name with the port number. Words are stored little-endian at byte
 * offsets.
 */
#include "production/drive_setting_table.h"

#include <QByteArray>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/drive_layouts.h"
#include "hardware/program_folder.h"
#include "hardware/text_helpers.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "config/flash_database.h"

namespace {

namespace ds = drive_setting;

// Index tables of the configuration's list choices.
constexpr uint32_t kClockMhz[] = {0, 50, 100, 200, 266, 325, 333, 400, 133};  // index 0: automatic
constexpr uint32_t kFormFactorCode[] = {0, 1, 5, 6, 7, 4};
constexpr uint32_t kSpareRatio[] = {4, 8, 16, 32, 64, 96};
constexpr uint32_t kScanBadCount[] = {0, 64, 128, 256, 512, 1024};

// Negative indexes are rejected before the cast makes them unsigned. In kScanBadCount index 3
// gives 256, while index 6 gives the fallback.
template <size_t N>
uint32_t Pick(const uint32_t (&table)[N], int32_t index, uint32_t otherwise) {
    return index >= 0 && static_cast<size_t>(index) < N ? table[index] : otherwise;
}

// Each step raises both hex digits by one: 0 gives 0x33, 1 gives 0x44 and 2 gives 0x55.
uint32_t DrivingLevel(int32_t k) { return static_cast<uint32_t>(0x33 + 0x11 * k); }

// A view on the caller's buffer, which it neither owns nor checks for size. Positions are byte
// offsets, while Field takes word numbers of the record.
class Table {
public:
    explicit Table(uint8_t* t) : t_(t) {}
    uint32_t Get(size_t at) const { return plat::LoadLe32(t_ + at); }
    void Set(size_t at, uint32_t v) { plat::StoreLe32(t_ + at, v); }
    void SetBit(size_t at, int bit, bool on) {
        const uint32_t m = 1u << bit;
        Set(at, on ? (Get(at) | m) : (Get(at) & ~m));
    }
    void Or(size_t at, uint32_t bits) { Set(at, Get(at) | bits); }
    // Record field n (0 for a field number outside the record).
    uint32_t Field(int64_t n) const {
        return n >= 0 && static_cast<size_t>(n) < ds::kFlashRecordWords ? Get(ds::kFlashRecord + 4 * n) : 0;
    }

private:
    uint8_t* t_;
};

// Chooses one of three sources, in this order: manual settings of the procedure, a flash set
// loaded with the station settings, the flash record. The first that applies fills all driving
// words and the others are ignored.
void Driving(Table& t, const _TestProcedureStruct& c, const __SYSTEM_INI& s) {
    const bool large = s.EmberFirmware != 0;
    auto selector = [&](int32_t driving, int32_t odt) {
        // The driving choice picks a field from 42 up, so 2 reads field 44. With large set, the
        // low four bits of odt go into bits 4 to 7: 3 adds 0x30.
        return t.Field(42 + static_cast<int64_t>(driving)) + (large ? ((static_cast<uint32_t>(odt) * 16) & 0xF0) : 0);
    };
    if (c.ManualDriving) {
        t.Set(ds::kDrivingFromSettings, 1);
        t.Set(ds::kDrivingSelector, selector(c.FlashDriving, c.FlashODT));
        for (int i = 0; i < 4; ++i) {
            t.Set(ds::kControlIoDriving + 4 * i, DrivingLevel(c.ControlIODrivingCH[i]));
            t.Set(ds::kDataDriving + 4 * i, DrivingLevel(c.DataDrivingCH[i]));
            t.Set(ds::kControllerOdt + 4 * i, static_cast<uint32_t>(c.ControllerODTCH[i]));
            t.Set(ds::kSchmittWindow + 4 * i, static_cast<uint32_t>(c.SchmittWindowCH[i]));
        }
        return;
    }
    if (s.FlashSetLoaded) {
        t.Set(ds::kDrivingFromSettings, 1);
        t.Set(ds::kDrivingSelector, selector(s.FlashDriving, s.FlashODT));
        for (int i = 0; i < 4; ++i) {
            // These values go in as they are, unlike the manual ones above, which are steps that
            // DrivingLevel converts.
            t.Set(ds::kControlIoDriving + 4 * i, static_cast<uint32_t>(s.ControlIODrivingCH[i]));
            t.Set(ds::kDataDriving + 4 * i, static_cast<uint32_t>(s.DataDrivingCH[i]));
            t.Set(ds::kControllerOdt + 4 * i, static_cast<uint32_t>(s.ControllerODTCH[i]));
            t.Set(ds::kSchmittWindow + 4 * i, static_cast<uint32_t>(s.SchmittWindowCH[i]));
        }
        return;
    }
    t.Set(ds::kDrivingFromSettings, 0);
    const uint32_t f54 = t.Field(54);
    // Bits 0 and 1 select the driving field, bits 2 and 3 are the Schmitt value. For f54 = 0x0E, d
    // is 2 and schmitt is 3.
    const uint32_t d = f54 & 3;
    const uint32_t schmitt = (f54 & 0xC) >> 2;
    const bool odtOff = c.FormFactor == 3 || c.FormFactor == 5 || s.FlashChipODTOff;
    // Field 68 carries two values: 0x42 gives o = 2, which adds 0x20 to the selector, and odt = 4
    // for the controller words.
    const uint32_t o = odtOff ? 0 : (t.Field(68) & 0xF);
    const uint32_t odt = odtOff ? 0 : (t.Field(68) & 0xF0) >> 4;
    t.Set(ds::kDrivingSelector, (o * 16) | t.Field(42 + d));
    // Finds the pair of record fields for the two driving words. With field 40 equal to 3 and form
    // factor 4, n is 61 + 4, so fields 65 and 66 are used for all four channels.
    int n = t.Field(40) == 3 ? 61 : 55;
    if (c.FormFactor == 3 || c.FormFactor == 5) n += 2;
    if (c.FormFactor == 4) n += 4;
    for (int i = 0; i < 4; ++i) {
        t.Set(ds::kControlIoDriving + 4 * i, t.Field(n) & 0xFF);
        t.Set(ds::kDataDriving + 4 * i, t.Field(n + 1) & 0xFF);
        t.Set(ds::kControllerOdt + 4 * i, odt);
        t.Set(ds::kSchmittWindow + 4 * i, schmitt);
    }
}

uint32_t FeatureBits(const _TestProcedureStruct& c, const __SYSTEM_INI& s, const DriveSettingInputs& in) {
    uint32_t v;
    if (s.EmberFirmware) {
        // Bits 1 to 3 are the base here. The other branch starts with bits 1 and 2 and may add bit
        // 3, or bits 3 and 4.
        v = 0x0E;
    } else {
        v = 6;
        if (c.Enable4KChunk) v |= (s.Halcyon && s.Marlow && !s.VendorFirmwareFolderFound) ? 0x18 : 8;
    }
    auto bit = [&v](int b, bool on) { v = on ? (v | (1u << b)) : (v & ~(1u << b)); };
    bit(0, c.EnableEndToEnd != 0);
    if (s.ShowSecurity) {
        if (c.Security == 0) bit(5, false);
        else if (c.Security >= 1 && c.Security <= 3) bit(5, true);
    }
    if (s.ShowSupportRPMB) bit(13, c.SupportRPMB != 0);
    bit(14, s.LargeCore1Image != 0);
    bit(15, s.EmberLargeCore1 != 0);
    bool bootIspLarge = false;
    // The A2 length decides when there is one, and A1 counts only without it. Exactly 20480 is not
    // yet large.
    if (in.bootIspA2Length > 0) bootIspLarge = in.bootIspA2Length > 20480;
    else if (in.bootIspA1Length > 0) bootIspLarge = in.bootIspA1Length > 20480;
    bit(16, bootIspLarge);
    return v;
}

}  // namespace

uint32_t ConfiguredFlashClock(int32_t flashClock) { return Pick(kClockMhz, flashClock, 0); }

// A configured clock wins. Index 0 and an index out of range both give 0, and the clock then
// follows from the low byte of the record's first word. The record must reach at least to word 40.
uint32_t DriveSettingClock(const _TestProcedureStruct& c, const uint32_t* record) {
    const uint32_t configured = ConfiguredFlashClock(c.FlashClock);
    if (configured != 0) return configured;
    const uint32_t maker = record[0] & 0xFF;
    if (maker == 0x89 || maker == 0x2C) {
        if (record[40] == 3) return FlashTypeFromName(FieldText(c.FlashPartNum)) == 7 ? 333 : 325;
        return 266;
    }
    if (maker == 0x98 || maker == 0x45) return FlashTypeFromName(FieldText(c.FlashPartNum)) == 12 ? 333 : 266;
    if (maker == 0xAD || maker == 0xEC) return 266;
    return 200;
}

uint32_t DriveSettingSpareRatio(const _TestProcedureStruct& c, const __SYSTEM_INI& s) {
    if (!s.ShowSpareRatio) return 0;
    // The manual value is the ratio itself, the other is an index: index 2 gives 16. A station
    // that hides the option gets 0.
    return s.ManualSpareRatio ? static_cast<uint32_t>(c.SpareRatio) : Pick(kSpareRatio, c.SpareRatioIndex, 0);
}

// Does not clear the table first. Words that are set under a condition, and bits added with Or,
// build on what the caller's buffer already holds, so its content must be defined beforehand.
void BuildDriveSettingTable(uint8_t* table, const DriveSettingInputs& in) {
    if (!table) return;
    const _TestProcedureStruct& c = in.procedure ? *in.procedure : TestProcedure;
    const __SYSTEM_INI& s = in.station ? *in.station : SystemIni;
    const uint32_t* record = in.flashRecord ? in.flashRecord : FlashDbRecord.Fields;
    Table t(table);

    // Has to come first, because Field reads this copy and not the record passed in.
    for (size_t i = 0; i < ds::kFlashRecordWords; ++i) t.Set(ds::kFlashRecord + 4 * i, record[i]);

    t.Set(ds::kClock, DriveSettingClock(c, record));
    t.Set(ds::kFormFactor, Pick(kFormFactorCode, c.FormFactor, 0));
    t.Set(ds::kMarkA, 0x80000000u);
    t.Set(ds::kMarkB, 0x80000000u);
    t.Set(ds::kCapacity, c.CapacitySectors);
    t.Set(ds::kPretestOption, static_cast<uint32_t>(c.PretestOption));
    t.Set(ds::kSpareRatio, DriveSettingSpareRatio(c, s));
    t.Set(ds::kZero20, 0);
    uint32_t channels = 0, chipEnables = 0;
    if (s.ShowCHCEMap && c.EnableChCeMap) {
        for (int i = 0; i < 4; ++i) {
            // Entry i becomes bit i, so channels 0 and 2 give the mask 5. A hidden or disabled map
            // leaves both masks at 0.
            if (c.CHSelect[i]) channels |= 1u << i;
            if (c.CESelect[i]) chipEnables |= 1u << i;
        }
    }
    t.Set(ds::kChannelMask, channels);
    t.Set(ds::kChipEnableMask, chipEnables);
    t.Set(ds::kZero30, 0);
    // Pretest option 3 writes 0 only if the station does not ask to keep bad marks from being
    // erased; that request has effect for the other options.
    t.Set(ds::kEraseBad, (s.DoNotEraseBad && c.PretestOption != 3) ? 0 : 64);
    uint32_t scanBad = s.ShowScanBadCount ? Pick(kScanBadCount, c.ScanBadCount, 64) : 64;
    // Comes after the choice above because option 1 overrides it.
    if (c.PretestOption == 1) scanBad = 0;
    t.Set(ds::kScanBadCount, scanBad);
    t.Set(ds::kWord40, c.PretestOption == 1 ? 0 : 1);
    t.Set(ds::kWord44, (t.Field(38) & 0x10) ? 0 : 1);
    t.Set(ds::kDisableTranAdj, s.ShowDisableTranAdj ? static_cast<uint32_t>(c.DisableTranAdj) : 0);
    Driving(t, c, s);
    if (c.PretestOption != 1) t.Set(ds::kWord64, 1);
    if (c.PretestOption == 2) t.Set(ds::kWord68, 1);
    t.Set(ds::kFeatureBits, FeatureBits(c, s, in));
    t.SetBit(ds::kWholeCardSlc, 0, c.EnableWholeCardSLC != 0);
    t.Set(ds::kFlashType, static_cast<uint32_t>(FlashTypeFromName(FieldText(c.FlashPartNum))));

    if (s.Halcyon && s.Marlow && !s.VendorFirmwareFolderFound) {
        // The quotient decides: 4608 / 2 = 2304 is above 1024 and gives 120. The zero test comes
        // first and prevents a division by zero.
        const uint32_t divisor = t.Field(14);
        // A record without its divisor counts as the small block size.
        t.Set(ds::kWord78, divisor != 0 && t.Field(11) / divisor > 1024 ? 120 : 60);
    } else if (!s.EnableFWPretest) {
        t.Or(ds::kWord78, 1);
    }
    // Must follow the block above, whose Set would wipe this bit. On 120 the result is 121.
    if (s.EnableFWPretest && c.KeepRDTResult) t.Or(ds::kWord78, 1);

    if ((s.ShowDisableODT || s.ShowRWODTAlwaysOn) && c.DisableODT) t.Or(ds::kDisableOdt, 1);
    if (s.BypassB16SpecialID) t.Or(ds::kSpecialId, 1);
    if (in.flashListText.contains(QLatin1String("20RN_S2"))) t.Or(ds::kSpecialId, 4);
    if (s.EmberFirmware || s.EnableFWPretest) {
        t.Set(ds::kIspWordC4, 0);
        // Lengths are given in whole sectors of 512 bytes, so 1024 bytes become 2.
        t.Set(ds::kIspCore0Sectors, static_cast<uint32_t>(in.ispCore0Length / 512));
        t.Set(ds::kIspCore1Sectors, static_cast<uint32_t>(in.ispCore1Length / 512));
    }
    t.Set(ds::kStaticSlcCount, s.ShowStaticSlcCnt ? static_cast<uint32_t>(c.StaticSlcCnt) : 0);
}

bool SaveModifiedDriveSettingTable(const uint8_t* table) {
    return plat::WriteWholeFileAtomic(ProgramPath(QStringLiteral("DriveSetting\\DriveSettingTable_modify.bin")),
                                      QByteArray(reinterpret_cast<const char*>(table), kDriveSettingTableSize));
}

// Returns 0 when the flash ID cannot be read or the drive is not in ISP mode, 4 when the drive
// info carries the RDT tag, and otherwise 2. A failed read of the drive info therefore also gives
// 2.
int GetDriveModeForTable(FlashIdSource& drive) {
    uint8_t block[flashid::kReadBytes] = {};
    if (!drive.ReadFlashIdBlock(block)) return 0;
    if (block[flashid::kRunMode] != runmode::kIsp) return 0;
    uint8_t info[1024] = {};
    if (drive.ReadDriveInfoBlock(info) && HasRdtTag(info, sizeof(info))) return 4;
    return 2;
}

void ApplyAutoDriveSetting(uint8_t* table, int driveMode, bool doNotEraseBad, int32_t& portPretestOption) {
    if (!table) return;
    Table t(table);
    // Sets the top bit and keeps the option number in the low bits.
    t.Or(ds::kPretestOption, 0x80000000u);
    if (driveMode == 4) {
        // Mode 4 also changes the caller's pretest option; the other modes leave it untouched.
        portPretestOption = 3;
        t.Or(ds::kPretestOption, 3);
        t.Set(ds::kWord40, 1);
        t.Set(ds::kEraseBad, 0);
        t.Set(ds::kWord64, 1);
        return;
    }
    t.Set(ds::kWord40, 1);
    t.Set(ds::kEraseBad, doNotEraseBad ? 0 : 64);
    t.Set(ds::kScanBadCount, 64);
    t.Set(ds::kWord64, 1);
    if (driveMode == 2) {
        t.Set(ds::kWord68, 1);
        t.Or(ds::kPretestOption, 2);
    }
}

// The port number in the name keeps ports from overwriting each other's table. The buffer must
// hold kDriveSettingTableSize bytes.
bool SaveAutoDriveSettingTable(const uint8_t* table, int portNumber) {
    return plat::WriteWholeFileAtomic(
        ProgramPath(QStringLiteral("DriveSetting\\DriveSettingTable_Auto_Port%1.bin").arg(portNumber)),
        QByteArray(reinterpret_cast<const char*>(table), kDriveSettingTableSize));
}
