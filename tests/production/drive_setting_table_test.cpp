/*
 * Checks the 2048-byte drive setting table against expectations worked out by hand. Inputs gathers
 * the settings, the flash record and the firmware lengths, and its Build runs the table builder
 * over a table pre-filled with a known byte pattern. The golden tests start from the same pattern,
 * overwrite the words they expect to change and compare all bytes, so a stray write fails as
 * surely as a wrong value. The edge cases look at one word each. The last tests cover the drive's
 * mode, the adjustment made for it and the two saved files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "common/station_folder.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "production/drive_setting_table.h"
#include "config/flash_database.h"

namespace {

// The table's layout as this test knows it: word offsets.
enum : size_t {
    // These offsets are written out here instead of being taken from the builder, so a word that
    // moves there fails the tests. The four per-channel blocks from kCtrlIo to kSchmitt are 0x10
    // apart, one 4-byte word for each of four channels.
    kClock = 0x000, kFormFactor = 0x008, kMarkA = 0x00C, kMarkB = 0x010, kCapacity = 0x014, kPretest = 0x018,
    kSpare = 0x01C, kZero20 = 0x020, kChannels = 0x024, kChipEnables = 0x028, kZero30 = 0x030, kEraseBad = 0x034,
    kScanBad = 0x03C, kW40 = 0x040, kW44 = 0x044, kTranAdj = 0x054, kDrivingSource = 0x058, kDrivingSel = 0x05C,
    kW64 = 0x064, kW68 = 0x068, kFeatures = 0x06C, kWholeSlc = 0x070, kType = 0x074, kW78 = 0x078, kOdt = 0x07C,
    kCtrlIo = 0x080, kData = 0x090, kCtrlOdt = 0x0A0, kSchmitt = 0x0B0, kSpecial = 0x0C0, kWC4 = 0x0C4,
    kCore0Sectors = 0x0C8, kCore1Sectors = 0x0CC, kStaticSlc = 0x0D0, kRecord = 0x200,
};

// A non-constant filling shows the difference between a word the builder left alone and one it
// cleared. Byte 0 is 5, byte 1 is 18, and since 13 is odd the pattern repeats only after 256
// bytes.
std::vector<uint8_t> BaseTable() {
    std::vector<uint8_t> t(2048);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 13 + 5);
    return t;
}
uint32_t Word(const std::vector<uint8_t>& t, size_t at) {
    // Low byte first, whatever the host's byte order. Each byte is widened to uint32_t before its
    // shift, because a uint8_t would be promoted to a signed int and a byte of 0x80 or more would
    // not fit it after a shift by 24.
    return uint32_t(t[at]) | uint32_t(t[at + 1]) << 8 | uint32_t(t[at + 2]) << 16 | uint32_t(t[at + 3]) << 24;
}
// The inverse of Word: 0x1AB is stored as AB 01 00 00. There is no bounds check, so at + 3 must
// lie inside the table.
void Put(std::vector<uint8_t>& t, size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) t[at + b] = static_cast<uint8_t>(v >> (8 * b));
}

struct Inputs {
    _TestProcedureStruct procedure;
    __SYSTEM_INI station;
    uint32_t record[128] = {};
    QString listText;
    int32_t core0 = 0, core1 = 0, bootA1 = 0, bootA2 = 0;

    // Each call starts from a fresh pattern, so nothing carries over from an earlier build. The
    // builder gets pointers into this object, which therefore has to outlive the call.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> t = BaseTable();
        DriveSettingInputs in;
        in.procedure = &procedure;
        in.station = &station;
        in.flashRecord = record;
        in.flashListText = listText;
        in.ispCore0Length = core0;
        in.ispCore1Length = core1;
        in.bootIspA1Length = bootA1;
        in.bootIspA2Length = bootA2;
        BuildDriveSettingTable(t.data(), in);
        return t;
    }
};

// The flash part's record as the test sets it.
void RecordFields(Inputs& in, std::map<int, uint32_t> fields) {
    // Rewrites the whole record, so a second call discards the fields of the first. Fields 0 to 68
    // get a value that tells their number (field 44 is 0x102C), which makes a read of the wrong
    // field show up; the rest are 0.
    for (int i = 0; i < 128; ++i) in.record[i] = i < 69 ? 0x1000u + static_cast<uint32_t>(i) : 0;
    for (auto [n, v] : fields) in.record[n] = v;
}

// Golden table: a Micron part, automatic clock, driving from the record.
TEST(DriveSettingTable, GoldenFromTheRecord) {
    Inputs in;
    std::strcpy(in.procedure.FlashPartNum, "B17A_TLC_512Gb_8CE");
    in.procedure.FormFactor = 2;
    in.procedure.CapacitySectors = 1000215216;
    in.procedure.Enable4KChunk = 1;
    in.procedure.EnableEndToEnd = 1;
    in.bootA2 = 20480;
    // Far above 20480, yet bit 16 of kFeatures is expected clear: with an A2 length given, here
    // exactly 20480, A1 is not consulted.
    in.bootA1 = 65536;
    // Several values are wider than the part used, to prove the masking: 0x1AB must arrive as
    // 0xAB. Field 68 serves two words, its low nibble 5 as 0x50 in kDrivingSel and its high nibble
    // 3 in kCtrlOdt.
    RecordFields(in, {{0, 0x2C}, {38, 0x10}, {40, 3}, {54, 0xE}, {68, 0x35}, {44, 0x44}, {61, 0x1AB}, {62, 0xCD}});

    std::vector<uint8_t> expected = BaseTable();
    // An untouched copy, needed for words in which only some bits change. At kWholeSlc the
    // pattern's low byte is 0xB5, and clearing bit 0 must give 0xB4 with the other bits kept.
    const std::vector<uint8_t> base = BaseTable();
    const std::pair<size_t, uint32_t> words[] = {
        {kClock, 333},  // Micron, field 40 = 3, "B17" names type 7
        {kFormFactor, 5}, {kMarkA, 0x80000000u}, {kMarkB, 0x80000000u}, {kCapacity, 1000215216}, {kPretest, 0},
        {kSpare, 0}, {kZero20, 0}, {kChannels, 0}, {kChipEnables, 0}, {kZero30, 0}, {kEraseBad, 64},
        {kScanBad, 64}, {kW40, 1}, {kW44, 0}, {kTranAdj, 0}, {kDrivingSource, 0},
        {kDrivingSel, 0x50 | 0x44},  // ODT 5 from field 68, driving field 42 + 2
        {kW64, 1}, {kFeatures, 0x0F}, {kWholeSlc, Word(base, kWholeSlc) & ~1u}, {kType, 7},
        {kW78, Word(base, kW78) | 1u}, {kStaticSlc, 0},
    };
    for (auto [at, v] : words) Put(expected, at, v);
    for (int ch = 0; ch < 4; ++ch) {
        Put(expected, kCtrlIo + 4 * ch, 0xAB);  // low byte of field 61
        Put(expected, kData + 4 * ch, 0xCD);    // field 62
        Put(expected, kCtrlOdt + 4 * ch, 3);    // high nibble of field 68
        Put(expected, kSchmitt + 4 * ch, 3);    // bits 3-2 of field 54
    }
    // 128 fields of 4 bytes fill 0x200 to 0x3FF, so the record ends exactly at byte 1024.
    for (int f = 0; f < 128; ++f) Put(expected, kRecord + 4 * f, in.record[f]);
    EXPECT_EQ(in.Build(), expected);
}

// Golden table: manual driving, the large firmware and the pretest firmware.
TEST(DriveSettingTable, GoldenManualDriving) {
    Inputs in;
    _TestProcedureStruct& c = in.procedure;
    __SYSTEM_INI& s = in.station;
    std::strcpy(c.FlashPartNum, "Toshiba_bics4_TLC");
    c.FlashClock = 8;
    c.FormFactor = 5;
    c.PretestOption = 2;
    c.SpareRatioIndex = 3;
    c.EnableChCeMap = 1;
    // Channels 0 and 2 become bits 0 and 2 of kChannels, giving 0x5.
    c.CHSelect[0] = c.CHSelect[2] = 1;
    for (int& ce : c.CESelect) ce = 1;
    c.ScanBadCount = 4;
    c.DisableTranAdj = 1;
    c.ManualDriving = 1;
    // An index, not a value: it counts from record field 42, so 2 selects field 44, set to 0x44
    // below. The ODT index 3 goes into the next nibble as 0x30, and the word becomes 0x74.
    c.FlashDriving = 2;
    c.FlashODT = 3;
    for (int i = 0; i < 4; ++i) {
        c.ControlIODrivingCH[i] = i;
        c.DataDrivingCH[i] = 12;
        c.ControllerODTCH[i] = 7;
        c.SchmittWindowCH[i] = i;
    }
    c.Security = 2;
    c.SupportRPMB = 1;
    c.EnableWholeCardSLC = 1;
    c.KeepRDTResult = 1;
    c.DisableODT = 1;
    c.StaticSlcCnt = 77;
    s.ShowSpareRatio = s.ShowCHCEMap = s.DoNotEraseBad = s.ShowScanBadCount = s.ShowDisableTranAdj = 1;
    s.EmberFirmware = s.LargeCore1Image = s.EmberLargeCore1 = s.EnableFWPretest = 1;
    s.ShowSecurity = s.ShowSupportRPMB = s.ShowDisableODT = s.BypassB16SpecialID = s.ShowStaticSlcCnt = 1;
    s.FlashSetLoaded = 1;  // the configuration's driving comes first
    in.listText = QStringLiteral("QV5520RN_S2 part");
    // One byte more than a whole number of sectors. The expected division rounds down: 0xA0001 /
    // 512 is 1280, and 0x20001 / 512 is 256.
    in.core0 = 0xA0001;
    in.core1 = 0x20001;
    // One byte over the 20480 limit, which is what sets bit 16 of kFeatures here.
    in.bootA2 = 20481;
    RecordFields(in, {{0, 0x98}, {44, 0x44}});

    std::vector<uint8_t> expected = BaseTable();
    const std::vector<uint8_t> base = BaseTable();
    const std::pair<size_t, uint32_t> words[] = {
        {kClock, 133}, {kFormFactor, 4}, {kMarkA, 0x80000000u}, {kMarkB, 0x80000000u}, {kCapacity, 0},
        {kPretest, 2}, {kSpare, 32}, {kZero20, 0}, {kChannels, 0x5}, {kChipEnables, 0xF}, {kZero30, 0},
        {kEraseBad, 0}, {kScanBad, 512}, {kW40, 1}, {kW44, 1}, {kTranAdj, 1}, {kDrivingSource, 1},
        {kDrivingSel, 0x44 + 0x30}, {kW64, 1}, {kW68, 1},
        {kFeatures, 0x0E | 1u << 5 | 1u << 13 | 1u << 14 | 1u << 15 | 1u << 16},
        {kWholeSlc, Word(base, kWholeSlc) | 1u}, {kType, 12}, {kW78, Word(base, kW78) | 1u},
        {kOdt, Word(base, kOdt) | 1u}, {kSpecial, Word(base, kSpecial) | 5u}, {kWC4, 0},
        {kCore0Sectors, 0xA0001 / 512}, {kCore1Sectors, 0x20001 / 512}, {kStaticSlc, 77},
    };
    for (auto [at, v] : words) Put(expected, at, v);
    for (int ch = 0; ch < 4; ++ch) {
        // Driving index i stands for 0x33 + 0x11 * i, so channels 0 to 3 expect 0x33, 0x44, 0x55
        // and 0x66. Data index 12 gives 0x33 + 0xCC = 0xFF by the same rule.
        Put(expected, kCtrlIo + 4 * ch, 0x33 + 0x11 * static_cast<uint32_t>(ch));
        Put(expected, kData + 4 * ch, 0xFF);
        Put(expected, kCtrlOdt + 4 * ch, 7);
        Put(expected, kSchmitt + 4 * ch, static_cast<uint32_t>(ch));
    }
    for (int f = 0; f < 128; ++f) Put(expected, kRecord + 4 * f, in.record[f]);
    EXPECT_EQ(in.Build(), expected);
}

// Single words of the rules' edge cases.
TEST(DriveSettingTable, RuleEdges) {
    struct Case {
        const char* name;
        std::function<void(Inputs&)> set;
        size_t at;
        uint32_t value;
    };
    // Replaces the whole record, so a case has to call it before changing single fields.
    auto micron = [](Inputs& in, uint32_t field40) { RecordFields(in, {{0, 0x2C}, {40, field40}}); };
    const Case cases[] = {
        {"B17 Micron field 40 = 3, automatic clock",
         [&](Inputs& in) { micron(in, 3); std::strcpy(in.procedure.FlashPartNum, "B17A"); }, kClock, 333},
        {"the same with clock 6", [&](Inputs& in) { micron(in, 3); in.procedure.FlashClock = 6; }, kClock, 333},
        {"the same with clock 8", [&](Inputs& in) { micron(in, 3); in.procedure.FlashClock = 8; }, kClock, 133},
        {"Micron field 40 = 1", [&](Inputs& in) { micron(in, 1); }, kClock, 266},
        {"Micron field 40 = 3, other type", [&](Inputs& in) { micron(in, 3); }, kClock, 325},
        {"Toshiba bics4 (type 12)",
         [](Inputs& in) { RecordFields(in, {{0, 0x98}}); std::strcpy(in.procedure.FlashPartNum, "x_bics4"); }, kClock,
         333},
        {"Samsung", [](Inputs& in) { RecordFields(in, {{0, 0xEC}}); }, kClock, 266},
        {"other maker", [](Inputs& in) { RecordFields(in, {{0, 0x01}}); }, kClock, 200},
        {"clock index out of range is automatic", [](Inputs& in) { RecordFields(in, {{0, 0x01}}); in.procedure.FlashClock = 99; },
         kClock, 200},
        {"pretest option 1 clears word 0x40", [](Inputs& in) { in.procedure.PretestOption = 1; }, kW40, 0},
        {"pretest option 1 scans no bad blocks",
         [](Inputs& in) { in.procedure.PretestOption = 1; in.station.ShowScanBadCount = 1; in.procedure.ScanBadCount = 3; },
         kScanBad, 0},
        {"pretest option 3 always erases bad blocks",
         [](Inputs& in) { in.procedure.PretestOption = 3; in.station.DoNotEraseBad = 1; }, kEraseBad, 64},
        {"form factor 4 takes driving field 59", [](Inputs& in) { RecordFields(in, {{59, 0x159}}); in.procedure.FormFactor = 4; },
         kCtrlIo + 12, 0x59},
        {"form factor 4 takes data field 60", [](Inputs& in) { RecordFields(in, {{60, 0x160}}); in.procedure.FormFactor = 4; },
         kData, 0x60},
        {"form factor 4, field 40 = 3 takes field 65",
         [](Inputs& in) { RecordFields(in, {{40, 3}, {65, 0x65}}); in.procedure.FormFactor = 4; }, kCtrlIo, 0x65},
        {"form factor 3 turns ODT off", [](Inputs& in) { RecordFields(in, {{68, 0xFF}, {42, 1}, {54, 0}}); in.procedure.FormFactor = 3; },
         kDrivingSel, 1},
        {"station driving set", [](Inputs& in) { in.station.FlashSetLoaded = 1; in.station.DataDrivingCH[2] = 0x1F; },
         kData + 8, 0x1F},
        {"boot-ISP A2 of 20480 bytes", [](Inputs& in) { in.bootA2 = 20480; in.bootA1 = 30000; }, kFeatures, 6},
        {"boot-ISP A2 of 20481 bytes", [](Inputs& in) { in.bootA2 = 20481; }, kFeatures, 6 | 1u << 16},
        {"boot-ISP A1 decides without A2", [](Inputs& in) { in.bootA1 = 20481; }, kFeatures, 6 | 1u << 16},
        {"4K chunk in the Marlow edition",
         [](Inputs& in) { in.procedure.Enable4KChunk = 1; in.station.Halcyon = in.station.Marlow = 1; }, kFeatures, 0x1E},
        {"Marlow edition, large blocks",
         [](Inputs& in) {
             in.station.Halcyon = in.station.Marlow = 1;
             // Field 11 divided by field 14 is 1025 here and 1024 in the next case. That one step
             // moves the word from 120 to 60.
             RecordFields(in, {{11, 4100}, {14, 4}});
         },
         kW78, 120},
        {"Marlow edition, small blocks",
         [](Inputs& in) {
             in.station.Halcyon = in.station.Marlow = 1;
             RecordFields(in, {{11, 4096}, {14, 4}});
         },
         kW78, 60},
        {"Marlow edition, record without divisor",
         [](Inputs& in) {
             in.station.Halcyon = in.station.Marlow = 1;
             // A zero field 14 must not be divided by; the word falls back to 60, the small-block
             // value.
             RecordFields(in, {{11, 4096}, {14, 0}});
         },
         kW78, 60},
        {"driving index outside the record reads 0",
         [](Inputs& in) { in.procedure.ManualDriving = 1; in.procedure.FlashDriving = 1000; }, kDrivingSel, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in;
        // The default record has to come before the case's own changes, since filling it
        // afterwards would wipe them.
        RecordFields(in, {});
        c.set(in);
        EXPECT_EQ(Word(in.Build(), c.at), c.value);
    }
}

TEST(DriveSettingTable, BytesFrom1024AreNeverChanged) {
    Inputs in;
    RecordFields(in, {});
    const std::vector<uint8_t> built = in.Build();
    const std::vector<uint8_t> base = BaseTable();
    // The second half lies past the record and must come back with the pattern intact, whatever
    // the inputs.
    EXPECT_TRUE(std::equal(built.begin() + 1024, built.end(), base.begin() + 1024));
}

// A drive whose two information blocks can each be made unreadable. A failed read returns before
// touching the caller's block; a good one clears it first, so the caller must supply 2048 bytes
// for the flash ID and 1024 for the drive information.
class FakeDrive : public FlashIdSource {
public:
    bool DriveReady() override { return true; }
    bool ReadFlashIdBlock(uint8_t* block) override {
        if (!idOk) return false;
        std::memset(block, 0, 2048);
        block[4] = runMode;
        return true;
    }
    bool ReadDriveInfoBlock(uint8_t* block) override {
        if (!infoOk) return false;
        std::memset(block, 0, 1024);
        // Three letters copied without a terminator. They count only in run mode 2: the MPISP case
        // has them too and still expects mode 0.
        if (rdt) std::memcpy(block + 518, "RDT", 3);
        return true;
    }
    bool idOk = true, infoOk = true, rdt = false;
    uint8_t runMode = 2;
};

TEST(DriveSettingTable, DriveModeAndProductionAdjustment) {
    struct Case {
        const char* name;
        bool idOk, infoOk, rdt;
        uint8_t runMode;
        int mode;
    };
    const Case cases[] = {
        {"ISP with burn-in firmware", true, true, true, 2, 4},
        {"ISP", true, true, false, 2, 2},
        {"ISP, information unreadable", true, false, true, 2, 2},
        {"MPISP", true, true, true, 1, 0},
        {"flash ID unreadable", false, true, true, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrive d;
        d.idOk = c.idOk;
        d.infoOk = c.infoOk;
        d.rdt = c.rdt;
        d.runMode = c.runMode;
        EXPECT_EQ(GetDriveModeForTable(d), c.mode);
    }

    struct Adjust {
        int mode;
        bool doNotEraseBad;
        std::vector<std::pair<size_t, uint32_t>> words;
        int32_t pretest;
    };
    const std::vector<uint8_t> base = BaseTable();
    // Words missing from a row must keep the pattern; mode 4, for example, leaves kScanBad alone.
    // The pretest word has bits added, not replaced: in mode 4 its low byte goes from 0x3D to 0x3F
    // and its top byte from 0x64 to 0xE4.
    const Adjust adjusts[] = {
        {4, false, {{kPretest, Word(base, kPretest) | 0x80000003u}, {kW40, 1}, {kEraseBad, 0}, {kW64, 1}}, 3},
        {2, true,
         {{kPretest, Word(base, kPretest) | 0x80000002u}, {kW40, 1}, {kEraseBad, 0}, {kScanBad, 64}, {kW64, 1}, {kW68, 1}},
         1},
        {0, false, {{kPretest, Word(base, kPretest) | 0x80000000u}, {kW40, 1}, {kEraseBad, 64}, {kScanBad, 64}, {kW64, 1}},
         1},
    };
    for (const auto& a : adjusts) {
        SCOPED_TRACE(a.mode);
        std::vector<uint8_t> t = BaseTable(), expected = BaseTable();
        for (auto [at, v] : a.words) Put(expected, at, v);
        // Passed in and read back: mode 4 turns it into 3, the other modes leave the 1. It is set
        // anew for each row.
        int32_t pretest = 1;
        ApplyAutoDriveSetting(t.data(), a.mode, a.doNotEraseBad, pretest);
        EXPECT_EQ(t, expected);
        EXPECT_EQ(pretest, a.pretest);
    }
}

TEST(DriveSettingTable, FilesOfTheLastTable) {
    testutil::StationFolder station;
    station.Folder(QStringLiteral("DriveSetting"));
    std::vector<uint8_t> t = BaseTable();
    ASSERT_TRUE(SaveModifiedDriveSettingTable(t.data()));
    ASSERT_TRUE(SaveAutoDriveSettingTable(t.data(), 3));
    // The length must be given, because the pattern contains zero bytes (byte 39 is the first, as
    // 39 * 13 + 5 = 512) and a plain C string would end there.
    const QByteArray bytes(reinterpret_cast<const char*>(t.data()), 2048);
    EXPECT_EQ(station.Read(QStringLiteral("DriveSetting/DriveSettingTable_modify.bin")), bytes);
    EXPECT_EQ(station.Read(QStringLiteral("DriveSetting/DriveSettingTable_Auto_Port3.bin")), bytes);
}

}  // namespace
