// Loading Config\<name>.ini: file text and station flags -> record fields.
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "config/config_fixture.h"
#include "config/test_procedure_keys.h"
#include "platform/debug_output.h"

namespace {

using testutil::ConfigFixture;
using Station = std::function<void(__SYSTEM_INI&)>;
using Getter = std::function<int(const _TestProcedureStruct&)>;

// The expression is pasted after "r.", so nested and indexed fields work too, for example
// GET(RDTBlock.SLCLoop) or GET(CHSelect[2]). The cast brings byte and integer fields to one type
// for the comparison in RunIntCases.
#define GET(expr) [](const _TestProcedureStruct& r) { return static_cast<int>(r.expr); }
// Several flags can be set in one row by parting the statements with semicolons. A comma outside
// parentheses would split the macro argument and not compile.
#define ST(stmts) [](__SYSTEM_INI& s) { stmts; }
// For rows that run with the station flags just as SystemIni.clear() leaves them.
#define NONE [](__SYSTEM_INI&) {}

// The rows are brace-initialised by position, so a new or moved member means changing each table
// that uses this type.
struct IntCase {
    const char* name;
    const char* file;
    Station station;
    Getter get;
    int expected;
};

// Each row starts from cleared globals, so rows do not depend on their order. The station flags
// are set before the load because they decide which keys are read and which defaults apply. An
// expected value of a key that is not read is therefore either a fixed value from the loader or
// the cleared one.
void RunIntCases(ConfigFixture& f, const std::vector<IntCase>& cases) {
    for (const auto& c : cases) {
        SystemIni.clear();
        TestProcedure.clear();
        c.station(SystemIni);
        // A failed load returns from this helper and skips the remaining rows, as the record could
        // be half filled. A wrong value, by contrast, is only recorded and the next row still
        // runs.
        ASSERT_TRUE(f.Load(c.file)) << c.name;
        EXPECT_EQ(c.get(TestProcedure), c.expected) << c.name;
    }
}

// Adds nothing to the fixture; it only gives these tests their own suite name.
class LoadTest : public ConfigFixture {};

// With no keys in the file and no station flags set, the values below are the loader's defaults.
// Rows marked "(not read)" belong to keys under a flag that is off, so they show the cleared field
// and not the key's default: MT3Delta, for one, defaults to 6 once its flag is on, while MT1Delta
// here stays 0.
TEST_F(LoadTest, EmptyFileLoadsDefaultsAndMigratesSerialIndex) {
    ASSERT_TRUE(Load(""));
    const _TestProcedureStruct& r = TestProcedure;
    // A missing SNINDEX is derived as SNLEN + 6, and with SNLEN missing as well that gives 0 + 6 =
    // 6. The serial number length is then SNINDEX + 4 = 10.
    EXPECT_EQ(r.SNINDEX, 6);
    EXPECT_EQ(r.SerialNumberLength, 10);
    EXPECT_EQ(Read(), "[TESTPROCEDURE]\r\nSNINDEX=6\r\n");  // the only write a load makes

    // The values are copied when the array is built, so it has to come after the load.
    const struct {
        const char* field;
        int actual;
        int expected;
    } ints[] = {
        {"CHSelect3", r.CHSelect[3], 1},  {"CESelect0", r.CESelect[0], 0},
        {"ScanBadCount", r.ScanBadCount, 1}, {"SpareRatioIndex", r.SpareRatioIndex, 32},
        {"SpareRatio", r.SpareRatio, 32},   {"PCIeSpeedIndex", r.PCIeSpeedIndex, 2},
        {"PCIeLaneIndex", r.PCIeLaneIndex, 2}, {"FormatFS", r.FormatFS, 2},
        {"SlcNsPercentage", r.SlcNsPercentage, 50}, {"SLCTProgTime", r.SLCTProgTime, 0},
        {"SLCLoop", r.RDTBlock.SLCLoop, 1}, {"SLCECCBitTH", r.RDTBlock.SLCECCBitTH, 30},
        {"TLCECCBitTH", r.RDTBlock.TLCECCBitTH, 100}, {"Erase", r.RDTBlock.Erase, 1},
        {"EraseDisturbance (not read)", r.RDTBlock.EraseDisturbance, 0},
        {"SLCBlockNum (not read)", r.RDTBlock.SLCBlockNum, 0},
        {"EnThermalThrottle", r.EnThermalThrottle, 1}, {"ASPMSupport", r.ASPMSupport, 2},
        {"PS1SysClock", r.PS1SysClock, 9},  {"PS2LDPCClock", r.PS2LDPCClock, 5},
        {"PS5SysClock", r.PS5SysClock, 12}, {"MT1", r.MT1, 31}, {"MT2", r.MT2, 35}, {"MT3", r.MT3, 40},
        {"MT1Delta (not read)", r.MT1Delta, 0}, {"ModifyISPCID", r.ModifyISPCID, 1},
        {"CacheProgram", r.CacheProgram, 1}, {"EnableAPSTA", r.EnableAPSTA, 1},
        {"WatchDog", r.WatchDog, 0},        {"AsicShutdown", r.AsicShutdown, 70},
        {"EnableWriteProtect", r.EnableWriteProtect, 0}, {"EnableBdgScan", r.EnableBdgScan, 0},
        {"PeCycle (not read)", r.PeCycle, 0}, {"ClearCopyCompare", r.CopyCompareSetting.ClearCopyCompare, 1},
        {"RangeType", r.CopyCompareSetting.RangeType, 1}, {"Percentage", r.CopyCompareSetting.Percentage, 1},
        {"MB", r.CopyCompareSetting.MB, 50}, {"CapLevel1", r.CapLevel1, 64}, {"CapLevel2", r.CapLevel2, 32},
        {"TLCLoop", r.RDTBlock.TLCLoop, 1}, {"Program", r.RDTBlock.Program, 1}, {"Read", r.RDTBlock.Read, 1},
        {"EnOutputUART", r.EnOutputUART, 1}, {"ASPM_L1_1", r.ASPM_L1_1, 1}, {"ASPM_L1_2", r.ASPM_L1_2, 1},
        {"FFUKeepCID", r.FFUKeepCID, 1}, {"ClockPowerManagement", r.ClockPowerManagement, 1},
        {"PS0SysClock", r.PS0SysClock, 0}, {"PS0LDPCClock", r.PS0LDPCClock, 1}, {"PS0FlashClock", r.PS0FlashClock, 1},
        {"PS1LDPCClock", r.PS1LDPCClock, 3}, {"PS1FlashClock", r.PS1FlashClock, 3},
        {"PS2SysClock", r.PS2SysClock, 10}, {"PS2FlashClock", r.PS2FlashClock, 5},
        {"PS5LDPCClock", r.PS5LDPCClock, 5}, {"PS5FlashClock", r.PS5FlashClock, 5},
        {"NPSS (not read)", r.NPSS, 0}, {"Pattern", r.CopyCompareSetting.Pattern, 0},
    };
    // Non-fatal checks, so one run lists each default that differs, by its label.
    for (const auto& i : ints) EXPECT_EQ(i.actual, i.expected) << i.field;

    // Text fields go through FieldText because a fixed-width field may be full and have no
    // terminator. Blanks count in the comparison: the default OrrinComponentID begins with two
    // spaces.
    const struct {
        const char* field;
        QString actual;
        const char* expected;
    } texts[] = {
        {"FailTimeOut", FieldText(r.FailTimeOut), "0"},
        {"MinProgSpeed", FieldText(r.MinProgSpeed), "50"},
        {"SERIALBEGIN", FieldText(r.SERIALBEGIN), "AA000000000000000001"},
        {"SERIALEND", FieldText(r.SERIALEND), "AA999999999999999999"},
        {"SERIALMASK", FieldText(r.SERIALMASK), "AA##################"},
        {"MaskStartPos", FieldText(r.MaskStartPos), "1"},
        {"MaskEndPos", FieldText(r.MaskEndPos), "20"},
        {"IEEE", FieldText(r.IEEE), "000000"},
        {"ExtID", FieldText(r.ExtID), "0000000000"},
        {"VsExtID", FieldText(r.VsExtID), "0000000000000000"},
        {"OrrinComponentID", FieldText(r.OrrinComponentID), "  108739"},
        {"EUI64", FieldText(r.EUI64), "0000000000000001"},
        {"GUID", FieldText(r.GUID), "00000000000000000000000000000000"},
        {"PCIVendorID", FieldText(r.PCIVendorID), "7A5D"},
        {"PCIDeviceID", FieldText(r.PCIDeviceID), "5520"},
        {"PCISubsystemVendorID", FieldText(r.PCISubsystemVendorID), "5520"},
        {"PCISubSystemID", FieldText(r.PCISubSystemID), "5520"},
        {"NVMeVendorID", FieldText(r.NVMeVendorID), "7A5D"},
        {"NVMeSSVID", FieldText(r.NVMeSSVID), "5520"},
        {"TestBlockCnt (not read)", FieldText(r.RDTBlock.TestBlockCnt), ""},
        {"SmartTemperatureValue (not read)", FieldText(r.SmartTemperatureValue), ""},
    };
    for (const auto& t : texts) EXPECT_EQ(t.actual, QString::fromLatin1(t.expected)) << t.field;
    // Filling in defaults and writing the migrated index must not raise a message.
    EXPECT_EQ(sink.Count(), 0u);
}

// A missing file has to fail before any field is touched; otherwise the defaults would replace the
// settings already in the record.
TEST_F(LoadTest, MissingFileLeavesTheRecord) {
    CopyToField(TestProcedure.ModelName, QStringLiteral("Kept"));
    TestProcedure.SNINDEX = 3;
    // Calls the loader directly, since Load() takes file contents and would create a file to read.
    EXPECT_FALSE(LoadConfigIni(Path("Nope")));
    EXPECT_EQ(FieldText(TestProcedure.ModelName), "Kept");
    EXPECT_EQ(TestProcedure.SNINDEX, 3);
    // The migration writes SNINDEX when it is missing, so this makes sure that step does not
    // create the file.
    EXPECT_FALSE(QFile::exists(Path("Nope")));
}

// SNLEN is the old form of the setting. Without SNINDEX, the load turns SNLEN=10 into SNINDEX 10 +
// 6 = 16 and a length of 16 + 4 = 20, removes SNLEN from the file and adds SNINDEX at the end of
// the section. Unrelated keys such as Other stay in place.
TEST_F(LoadTest, SerialIndexMigration) {
    ASSERT_TRUE(Load("[TESTPROCEDURE]\r\nSNLEN=10\r\nOther=x\r\n"));
    EXPECT_EQ(TestProcedure.SNINDEX, 16);
    EXPECT_EQ(TestProcedure.SerialNumberLength, 20);
    EXPECT_EQ(Read(), "[TESTPROCEDURE]\r\nOther=x\r\nSNINDEX=16\r\n");

    // It is the presence of SNINDEX that counts, not its value: 0 is a valid index and gives
    // length 0 + 4 = 4. SNLEN is then ignored and stays in the file.
    ASSERT_TRUE(Load("[TESTPROCEDURE]\r\nSNINDEX=0\r\nSNLEN=10\r\n"));
    EXPECT_EQ(TestProcedure.SNINDEX, 0);
    EXPECT_EQ(TestProcedure.SerialNumberLength, 4);
    EXPECT_EQ(Read(), "[TESTPROCEDURE]\r\nSNINDEX=0\r\nSNLEN=10\r\n");  // no migration, no write
}

// Many options obey the file only while a station flag shows them; otherwise the load sets a fixed
// value, such as 50 for SlcNsPercentage or 0 for DisableODT. Production mode forces PretestOption
// and CheckRDTResult to 0. Enable4KChunk is special: while hidden it is computed, giving 1 when
// Halcyon and Marlow are both set and no vendor firmware folder was found, whatever the file says.
// With Show4KChunk set, the file decides again.
TEST_F(LoadTest, TestProcedureKeys) {
    // Number rules covered here: a negative FlashClock becomes 0, 258 (0x102) in FormatFS leaves
    // its low byte 2, hex with 0x is accepted, a flag turns any non-zero number into 1, and an
    // empty flag takes its default. Section and key names match in any case.
    RunIntCases(*this, {
        {"FlashClock negative", "[TESTPROCEDURE]\nFlashClock=-3\n", NONE, GET(FlashClock), 0},
        {"FlashClock", "[TESTPROCEDURE]\nFlashClock=4\n", NONE, GET(FlashClock), 4},
        {"FormatFS low byte", "[TESTPROCEDURE]\nFormatFS=258\n", NONE, GET(FormatFS), 2},
        {"PretestOption hex", "[TESTPROCEDURE]\nPretestOption=0x10\n", NONE, GET(PretestOption), 16},
        {"PretestOption no number", "[TESTPROCEDURE]\nPretestOption=abc\n", NONE, GET(PretestOption), 0},
        {"PretestOption in production mode", "[TESTPROCEDURE]\nPretestOption=3\n",
         ST(s.EnProductionMode = 1), GET(PretestOption), 0},
        {"CheckRDTResult in production mode", "[TESTPROCEDURE]\nCheckRDTResult=1\n",
         ST(s.EnProductionMode = 1), GET(CheckRDTResult), 0},
        {"CheckRDTResult", "[TESTPROCEDURE]\nCheckRDTResult=1\n", NONE, GET(CheckRDTResult), 1},
        {"flag non-zero is 1", "[TESTPROCEDURE]\nDoPretest=7\n", NONE, GET(DoPretest), 1},
        {"flag empty is default", "[TESTPROCEDURE]\nDoQC=\n", NONE, GET(DoQC), 0},
        {"key case", "[testprocedure]\ndoqc=1\n", NONE, GET(DoQC), 1},
        {"4K chunk follows editions", "[TESTPROCEDURE]\nEnable4KChunk=0\n",
         ST(s.Halcyon = 1; s.Marlow = 1), GET(Enable4KChunk), 1},
        {"4K chunk vendor folder", "[TESTPROCEDURE]\nEnable4KChunk=1\n",
         ST(s.Halcyon = 1; s.Marlow = 1; s.VendorFirmwareFolderFound = 1), GET(Enable4KChunk), 0},
        {"4K chunk Halcyon only", "[TESTPROCEDURE]\nEnable4KChunk=1\n", ST(s.Halcyon = 1), GET(Enable4KChunk), 0},
        {"4K chunk shown", "[TESTPROCEDURE]\nEnable4KChunk=0\n",
         ST(s.Show4KChunk = 1; s.Halcyon = 1; s.Marlow = 1), GET(Enable4KChunk), 0},
        {"whole card SLC hidden", "[TESTPROCEDURE]\nEnableWholeCardSLC=1\n", NONE, GET(EnableWholeCardSLC), 0},
        {"whole card SLC shown", "[TESTPROCEDURE]\nEnableWholeCardSLC=1\n", ST(s.ShowWholeCardSLC = 1),
         GET(EnableWholeCardSLC), 1},
        {"ODT by RW ODT", "[TESTPROCEDURE]\nDisableODT=1\n", ST(s.ShowRWODTAlwaysOn = 1), GET(DisableODT), 1},
        {"ODT hidden", "[TESTPROCEDURE]\nDisableODT=1\n", NONE, GET(DisableODT), 0},
        {"SLC time hidden", "[TESTPROCEDURE]\nSLCTProgTime=40\n", NONE, GET(SLCTProgTime), 0},
        {"SLC time default", "", ST(s.ShowSlcTProgSorting = 1), GET(SLCTProgTime), 1},
        {"TLC time shown", "[TESTPROCEDURE]\nTLCTProgTime=40\n", ST(s.ShowTlcTProgSorting = 1), GET(TLCTProgTime),
         40},
        {"NS percentage hidden", "[TESTPROCEDURE]\nSlcNsPercentage=70\n", NONE, GET(SlcNsPercentage), 50},
        {"NS percentage shown", "[TESTPROCEDURE]\nSlcNsPercentage=70\n", ST(s.ShowSlcNsPercentage = 1),
         GET(SlcNsPercentage), 70},
        {"WD MPISP Halcyon", "[TESTPROCEDURE]\nDownloadWDMPISP=1\n", ST(s.Halcyon = 1), GET(DownloadWDMPISP), 1},
        {"WD MPISP Marlow", "[TESTPROCEDURE]\nDownloadWDMPISP=1\n", ST(s.Halcyon = 1; s.Marlow = 1),
         GET(DownloadWDMPISP), 0},
        {"eFuse hidden", "[TESTPROCEDURE]\nProgramEfuseKey=1\n", NONE, GET(ProgramEfuseKey), 0},
        {"eFuse shown", "[TESTPROCEDURE]\nProgramProductionKey=1\n", ST(s.ShowEfuseSecurity = 1),
         GET(ProgramProductionKey), 1},
        {"CH select", "[TESTPROCEDURE]\nCHSelect2=0\n", NONE, GET(CHSelect[2]), 0},
        {"schmitt window", "[TESTPROCEDURE]\nSchmittWindowCH3=5\n", NONE, GET(SchmittWindowCH[3]), 5},
    });
}

// Text longer than its field is cut, not refused. Quotes protect blanks at the ends of a value,
// while an unquoted value is trimmed.
TEST_F(LoadTest, TextsAreCutToTheirFieldAndQuotesDropped) {
    ASSERT_TRUE(Load("[TESTPROCEDURE]\r\nModelName=" + QByteArray(60, 'M') +
                     "\r\nFWRevision=ABCDEFGHIJ\r\nOrrinComponentID=\" 1\"2\"3\"\r\nFormatLabel=  DATA  \r\n"));
    // The model name fills its 40 characters without a terminator.
    EXPECT_EQ(FieldText(TestProcedure.ModelName), QString(40, 'M'));
    // Ten characters in the file, of which the first eight fit.
    EXPECT_EQ(FieldText(TestProcedure.FWRevision), "ABCDEFGH");
    // Each double quote is dropped, the inner ones included, but the blank after the opening quote
    // stays.
    EXPECT_EQ(FieldText(TestProcedure.OrrinComponentID), " 123");
    EXPECT_EQ(ConfigHooks().formatLabel(), "DATA");

    // A reload without clearing leaves only the shorter text.
    ASSERT_TRUE(Load("[TESTPROCEDURE]\r\nOrrinComponentID=\"7\"\r\nModelName=ab\r\n"));
    // The record is deliberately not cleared between the two loads, so it still holds " 123" when
    // "7" is stored.
    EXPECT_EQ(FieldText(TestProcedure.OrrinComponentID), "7");
    // Compares the raw bytes because a text comparison can miss old characters behind the first
    // zero byte. The load must zero the rest of the field.
    EXPECT_EQ(QByteArray(TestProcedure.OrrinComponentID, 9), QByteArray("7\0\0\0\0\0\0\0\0", 9));
    EXPECT_EQ(FieldText(TestProcedure.ModelName), "ab");
}

// Some results of a load go to the settings page through callbacks instead of, or in addition to,
// the record. The lambdas capture local variables by reference, so they may only be called while
// this test body is running.
TEST_F(LoadTest, PageHooksTakeCapacityLabelAndSeqReadList) {
    // The start value -2 is not a possible selection, whereas -1 is, so it shows whether the
    // callback ran.
    int capacityCalls = 0, selected = -2;
    QString label;
    // This callback works from the record and not from the file, so ManualSize must already be
    // stored when the loader calls it.
    ConfigHooks().calcCapacitySectors = [&] {
        ++capacityCalls;
        TestProcedure.CapacitySectors = static_cast<uint32_t>(FieldText(TestProcedure.ManualSize).toUInt());
    };
    ConfigHooks().setFormatLabel = [&](const QString& t) { label = t; };
    // Four items make 0 to 3 the valid indexes for the rows below.
    ConfigHooks().seqReadThItemCount = [] { return 4; };
    ConfigHooks().selectSeqReadTh = [&](int i) { selected = i; };
    SystemIni.ShowSeqReadTH = 1;

    // An index past the end of the list falls back to 0: 4 is the first one outside, 3 the last
    // one inside. The value -1 is kept as it is.
    const struct {
        const char* value;
        int expected;
    } rows[] = {{"4", 0}, {"3", 3}, {"-1", -1}, {"9", 0}};
    for (const auto& row : rows) {
        ASSERT_TRUE(Load(QByteArray("[TESTPROCEDURE]\nManualSize=1000\nFormatLabel=VOL\n[CID]\nSeqReadTH=") +
                         row.value + "\n"));
        // The field and the list selection must agree, so both are compared with the same
        // corrected value.
        EXPECT_EQ(TestProcedure.SeqReadTH, row.expected) << row.value;
        EXPECT_EQ(selected, row.expected) << row.value;
    }
    // One call for each of the four rows. This has to be checked before the further load below,
    // which could add to the count.
    EXPECT_EQ(capacityCalls, 4);
    EXPECT_EQ(TestProcedure.CapacitySectors, 1000u);
    EXPECT_EQ(label, "VOL");

    // Without the station flag the field and the list stay as they are.
    SystemIni.ShowSeqReadTH = 0;
    // The last row left 0 here, which is also the value in the next file, so without this reset an
    // unwanted call would go unnoticed.
    selected = -2;
    // Differs from the file's 0, so reading the key would show.
    TestProcedure.SeqReadTH = 1;
    ASSERT_TRUE(Load("[CID]\nSeqReadTH=0\n"));
    EXPECT_EQ(TestProcedure.SeqReadTH, 1);
    EXPECT_EQ(selected, -2);
}

// PSIDCheck from the file survives only if the PSID and MSID have fitting lengths. The rows accept
// 32 with 16 characters and turn the check off for 31 with 16, 32 with 17, and 32 with an empty
// MSID. The PSID text itself is stored in each case, even when the check is turned off.
TEST_F(LoadTest, PsidRuleAndNoSecretsInDebugOutput) {
    const QByteArray psid32(32, 'P'), msid16(16, 'S');
    const struct {
        QByteArray psid, msid;
        int expected;
    } rows[] = {
        {QByteArray(31, 'P'), msid16, 0},
        {psid32, msid16, 1},
        {psid32, QByteArray(17, 'S'), 0},
        {psid32, QByteArray(), 0},
    };
    // Must exist before the first load so that the debug lines of all rows are captured.
    plat::DebugCapture capture;
    for (const auto& row : rows) {
        ASSERT_TRUE(Load("[PSID]\nPSIDCheck=1\nPSIDInfo=" + row.psid + "\nMSIDInfo=" + row.msid +
                         "\nPSIDFromFile=1\n"));
        EXPECT_EQ(TestProcedure.PSIDCheck, row.expected) << row.psid.size() << "/" << row.msid.size();
        EXPECT_EQ(TestProcedure.PSIDInfo, QString::fromLatin1(row.psid));
        EXPECT_EQ(TestProcedure.PSIDFromFile, 1);
    }
    // The keys are runs of one letter, so looking for four in a row also finds a shortened or
    // partly printed key.
    for (const QString& line : capture.Lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("PPPP"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("SSSS"))) << line.toStdString();
    }
    for (const auto& m : sink.Messages()) EXPECT_FALSE(m.text.contains(QStringLiteral("PPPP")));
}

// Two ways of handling a number out of range appear here. The loop counts fall back to their
// default: SLCLoop takes 0 to 127, and both 128 and -5 give 1. The throttle temperature and test
// mode loop are moved to the nearest limit: 10 becomes 25 and 95 becomes 90, while 1 becomes 2 and
// 300 becomes 255. EraseDisturbance depends on Read: with Read=0 it is 0 even if the file sets it.
TEST_F(LoadTest, RdtKeys) {
    RunIntCases(*this, {
        {"SLCLoop 127", "[RDT]\nSLCLoop=127\n", NONE, GET(RDTBlock.SLCLoop), 127},
        {"SLCLoop 128", "[RDT]\nSLCLoop=128\n", NONE, GET(RDTBlock.SLCLoop), 1},
        {"SLCLoop -5", "[RDT]\nSLCLoop=-5\n", NONE, GET(RDTBlock.SLCLoop), 1},
        {"SLCLoop 0", "[RDT]\nSLCLoop=0\n", NONE, GET(RDTBlock.SLCLoop), 0},
        {"TLCLoop 200", "[RDT]\nTLCLoop=200\n", NONE, GET(RDTBlock.TLCLoop), 1},
        {"throttle temperature low", "[RDT]\nDisableThermalThrottleTemperature=10\n",
         ST(s.ShowRDTDisableThermalThrottle = 1), GET(RDTBlock.DisableThermalThrottleTemperature), 25},
        {"throttle temperature high", "[RDT]\nDisableThermalThrottleTemperature=95\n",
         ST(s.ShowRDTDisableThermalThrottle = 1), GET(RDTBlock.DisableThermalThrottleTemperature), 90},
        {"throttle temperature default", "", ST(s.ShowRDTDisableThermalThrottle = 1),
         GET(RDTBlock.DisableThermalThrottleTemperature), 25},
        {"test mode loop low", "[RDT]\nRdtTestModeLoop=1\n", ST(s.ShowRdtTestMode = 1), GET(RDTBlock.RdtTestModeLoop),
         2},
        {"test mode loop high", "[RDT]\nRdtTestModeLoop=300\n", ST(s.ShowRdtTestMode = 1),
         GET(RDTBlock.RdtTestModeLoop), 255},
        {"erase disturbance without read", "[RDT]\nRead=0\nEraseDisturbance=1\n", ST(s.ShowRDTEraseDisturbance = 1),
         GET(RDTBlock.EraseDisturbance), 0},
        {"erase disturbance default", "", ST(s.ShowRDTEraseDisturbance = 1), GET(RDTBlock.EraseDisturbance), 1},
        {"erase disturbance from file", "[RDT]\nEraseDisturbance=0\n", ST(s.ShowRDTEraseDisturbance = 1),
         GET(RDTBlock.EraseDisturbance), 0},
        {"WD BIST shown", "[RDT]\nEnableWDBIST=1\n", ST(s.ShowWDBIST = 1), GET(RDTBlock.EnableWDBIST), 1},
        {"tProg block default", "", ST(s.ShowTProg = 1), GET(RDTBlock.SLCBlockNum), 1},
        {"delay shown", "[RDT]\nRdtTlcDelayMin=60\n", ST(s.ShowRdtNandDelayMin = 1), GET(RDTBlock.RdtTlcDelayMin), 60},
        {"retry shown", "[RDT]\nRdtRetryEnable=1\n", ST(s.ShowRdtRetryEnable = 1), GET(RDTBlock.RdtRetryEnable), 1},
    });
}

TEST_F(LoadTest, KeysUnderAnOffFlagKeepTheirField) {
    // Fields whose keys are read only under a station flag keep their value
    // when the flag is off, whatever the file holds.
    _TestProcedureStruct& r = TestProcedure;
    // This 10 and the 300 below lie outside the limits of 25 to 90 and 2 to 255 on purpose: a
    // clamp applied without reading the key would change them.
    r.RDTBlock.DisableThermalThrottleTemperature = 10;
    r.RDTBlock.RdtTestModeLoop = 300;
    r.RDTBlock.EraseDisturbance = 1;
    r.RDTBlock.SLCTProgTH = 77;
    CopyToField(r.RDTBlock.TestBlockCnt, QStringLiteral("12"));
    r.MT1Delta = 3;
    r.PeCycle = 1234;
    r.EnableFWAuth = 1;
    // The file numbers the offsets from 1, the array from 0, so this element belongs to
    // FWAuthenticationOffset1.
    r.FWAuthenticationOffset[0] = 9;
    r.SmartTemperatureOption = 2;
    // Each value differs from the one preset above. The offset ZZ is not valid hex and would stop
    // the load if it were parsed, so success also shows that the section is skipped while its flag
    // is off.
    ASSERT_TRUE(Load("[RDT]\nDisableThermalThrottleTemperature=50\nRdtTestModeLoop=5\nEraseDisturbance=0\n"
                     "SLCTProgTH=5\nTestBlockCnt=99\n[CID]\nMT1Delta=1\nPeCycle=5\nSmartTemperatureOption=1\n"
                     "[FWAuth]\nEnableFWAuth=0\nFWAuthenticationOffset1=ZZ\n"));
    EXPECT_EQ(r.RDTBlock.DisableThermalThrottleTemperature, 10);  // no clamp when not read
    EXPECT_EQ(r.RDTBlock.RdtTestModeLoop, 300);
    EXPECT_EQ(r.RDTBlock.EraseDisturbance, 1);
    EXPECT_EQ(r.RDTBlock.SLCTProgTH, 77);
    EXPECT_EQ(FieldText(r.RDTBlock.TestBlockCnt), "12");
    EXPECT_EQ(r.MT1Delta, 3);
    EXPECT_EQ(r.PeCycle, 1234);
    EXPECT_EQ(r.EnableFWAuth, 1);
    EXPECT_EQ(r.FWAuthenticationOffset[0], 9);
    EXPECT_EQ(r.SmartTemperatureOption, 2);
    EXPECT_EQ(sink.Count(), 0u);

    // Halcyon hides the SMART temperature option even with its flag on.
    SystemIni.Halcyon = 1;
    SystemIni.ShowSmartTemperature = 1;
    // The record is not cleared first, so the 2 set at the start must survive this load as well.
    ASSERT_TRUE(Load("[CID]\nSmartTemperatureOption=1\n"));
    EXPECT_EQ(r.SmartTemperatureOption, 2);
}

// The defaults depend on the station here. EmberFirmware changes clock defaults, such as
// PS5SysClock from 12 to 11, and ChannelFW2 brings that one back to 12; a value in the file still
// wins. For MT1 to MT3, Halcyon without Marlow is tested first, then ShowThermalThrottlingSet,
// then the general case, so MT3 is 55 with both flags on. The deltas are read only in the second
// case.
TEST_F(LoadTest, CidKeys) {
    // WatchDog, ReadScrub and AsicShutdown are read only with Halcyon; without it they get fixed
    // values, 70 for AsicShutdown even though the file says 5. Rows with an empty file check the
    // default under the given flags.
    RunIntCases(*this, {
        {"ModifyISPCID hidden", "[CID]\nModifyISPCID=0\n", NONE, GET(ModifyISPCID), 1},
        {"ModifyISPCID shown", "[CID]\nModifyISPCID=0\n", ST(s.ShowModifyISPCID = 1), GET(ModifyISPCID), 0},
        {"WatchDog without Halcyon", "[CID]\nWatchDog=1\n", NONE, GET(WatchDog), 0},
        {"ReadScrub without Halcyon", "[CID]\nReadScrub=1\n", NONE, GET(ReadScrub), 0},
        {"AsicShutdown without Halcyon", "[CID]\nAsicShutdown=5\n", NONE, GET(AsicShutdown), 70},
        {"BackgroundGC Halcyon default", "", ST(s.Halcyon = 1), GET(BackgroundGC), 1},
        {"AsicShutdown Halcyon", "[CID]\nAsicShutdown=5\n", ST(s.Halcyon = 1), GET(AsicShutdown), 5},
        {"write protect hidden", "", NONE, GET(EnableWriteProtect), 0},
        {"write protect shown", "", ST(s.ShowEnableWriteProtect = 1), GET(EnableWriteProtect), 1},
        {"APSTA hidden", "[CID]\nEnableAPSTA=0\n", NONE, GET(EnableAPSTA), 1},
        {"cache program shown", "[CID]\nCacheProgram=0\n", ST(s.ShowCacheProgram = 1), GET(CacheProgram), 0},
        {"PreCR hidden", "[CID]\nEnPreCR=1\n", NONE, GET(EnPreCR), 0},
        {"NPSS shown", "[CID]\nNPSS=3\n", ST(s.EnModifyNPSS = 1), GET(NPSS), 3},
        {"PS2 LDPC Ember", "", ST(s.EmberFirmware = 1), GET(PS2LDPCClock), 6},
        {"PS5 sys Ember", "", ST(s.EmberFirmware = 1), GET(PS5SysClock), 11},
        {"PS5 flash Ember", "", ST(s.EmberFirmware = 1), GET(PS5FlashClock), 7},
        {"PS5 sys Ember FW2", "", ST(s.EmberFirmware = 1; s.ChannelFW2 = 1), GET(PS5SysClock), 12},
        {"PS2 flash from file", "[CID]\nPS2FlashClock=2\n", ST(s.EmberFirmware = 1), GET(PS2FlashClock), 2},
        {"MT1 Halcyon", "", ST(s.Halcyon = 1), GET(MT1), 33},
        {"MT3 Halcyon", "", ST(s.Halcyon = 1; s.ShowThermalThrottlingSet = 1), GET(MT3), 55},
        {"MT2 throttling set", "", ST(s.ShowThermalThrottlingSet = 1), GET(MT2), 31},
        {"MT3 Marlow", "", ST(s.Halcyon = 1; s.Marlow = 1), GET(MT3), 40},
        {"MT2 from file", "[CID]\nMT2=44\n", NONE, GET(MT2), 44},
        {"delta read in second case", "", ST(s.ShowThermalThrottlingSet = 1), GET(MT3Delta), 6},
        {"delta file in second case", "[CID]\nMT1Delta=2\n", ST(s.ShowThermalThrottlingSet = 1), GET(MT1Delta), 2},
        {"delta not read in first case", "[CID]\nMT1Delta=2\n", ST(s.Halcyon = 1; s.ShowThermalThrottlingSet = 1),
         GET(MT1Delta), 0},
        {"SMART offset shown", "[CID]\nSmartTemperatureOffsetA6=9\n", ST(s.ShowSmartTemperatureOffset = 1),
         GET(SmartTemperatureOffsetA6), 9},
        {"fix mode default", "", ST(s.ShowFixModeEraseCntTH = 1), GET(FixModeEraseCntTH), 499},
        {"PS4 default", "", ST(s.ShowPs4MaxPower = 1), GET(PS4MaxPower), 120},
        {"bypass hidden", "[CID]\nBypassExtPwrDn=1\n", NONE, GET(BypassExtPwrDn), 0},
    });
}

// Offsets are written in hex without a prefix, in upper or lower case, and key number n goes to
// array index n - 1. Each one is stored in a byte.
TEST_F(LoadTest, FirmwareAuthenticationOffsets) {
    SystemIni.FWAuthentication = 1;
    ASSERT_TRUE(Load("[FWAuth]\nEnableFWAuth=1\nFWAuthenticationOffset1=FF\nFWAuthenticationOffset2=1A\n"
                     "FWAuthenticationOffset3=100\nFWAuthenticationOffset32=7f\n"));
    EXPECT_EQ(TestProcedure.EnableFWAuth, 1);
    EXPECT_EQ(TestProcedure.FWAuthenticationOffset[0], 255);
    EXPECT_EQ(TestProcedure.FWAuthenticationOffset[1], 26);
    EXPECT_EQ(TestProcedure.FWAuthenticationOffset[2], 0);  // low 8 bits of 256
    EXPECT_EQ(TestProcedure.FWAuthenticationOffset[3], 0);  // missing: "0"
    // Key 32 is the last element, which checks the far end of the numbering.
    EXPECT_EQ(TestProcedure.FWAuthenticationOffset[31], 0x7F);
    EXPECT_EQ(sink.Count(), 0u);
}

// An offset that cannot be converted ends the load with one message and a false result. Nothing is
// rolled back: fields read earlier keep their new values and later ones their old values, so the
// order of keys and sections matters.
TEST_F(LoadTest, BadOffsetStopsTheLoadAtThatKey) {
    SystemIni.FWAuthentication = 1;
    // Three ways to fail: no hex digits, a key that is present but empty (a missing key would
    // count as "0"), and a value that brings its own 0x although the loader already puts one in
    // front.
    for (const char* bad : {"ZZ", "", "0x10"}) {
        // Without this the message count below would add up over the rounds.
        sink.Clear();
        TestProcedure.clear();
        // Presets on both sides of the section border, set after the clear, show that neither the
        // next offset nor the next section is read.
        TestProcedure.FWAuthenticationOffset[2] = 7;
        TestProcedure.CopyCompareSetting.MB = 3;
        EXPECT_FALSE(Load(QByteArray("[FWAuth]\nFWAuthenticationOffset1=2\nFWAuthenticationOffset2=") + bad +
                          "\nFWAuthenticationOffset3=5\n[CopyCompare]\nMB=9\n"))
            << bad;
        EXPECT_EQ(TestProcedure.FWAuthenticationOffset[0], 2);  // read before: new value
        EXPECT_EQ(TestProcedure.FWAuthenticationOffset[2], 7);  // after: old value
        EXPECT_EQ(TestProcedure.CopyCompareSetting.MB, 3);
        // Still the cleared 0 and not the default 64, so later sections do not even get their
        // defaults.
        EXPECT_EQ(TestProcedure.CapLevel1, 0);
        ASSERT_EQ(sink.Count(), 1u);
        EXPECT_EQ(sink.Last().caption, "Error");
        // The message shows the text after the prefix was added: the empty value gives '0x' and
        // the last one '0x0x10'.
        EXPECT_EQ(sink.Last().text, QStringLiteral("'0x%1' is not a valid integer value").arg(bad));
    }
}

// RangeType knows only 0 and 1, so 2 falls back to the default 1. Text without a number in
// CapLevel2 gives its default 32.
TEST_F(LoadTest, CopyCompareAndCapSort) {
    RunIntCases(*this, {
        {"RangeType 2", "[CopyCompare]\nRangeType=2\n", NONE, GET(CopyCompareSetting.RangeType), 1},
        {"RangeType 0", "[CopyCompare]\nRangeType=0\n", NONE, GET(CopyCompareSetting.RangeType), 0},
        {"Pattern", "[CopyCompare]\nPattern=3\n", NONE, GET(CopyCompareSetting.Pattern), 3},
        {"ClearCopyCompare", "[CopyCompare]\nClearCopyCompare=0\n", NONE, GET(CopyCompareSetting.ClearCopyCompare),
         0},
        {"CapLevel1", "[CAPSORT]\nCapLevel1=128\n", NONE, GET(CapLevel1), 128},
        {"CapLevel2 no number", "[CAPSORT]\nCapLevel2=x\n", NONE, GET(CapLevel2), 32},
    });
}

// The missing SNINDEX forces a write, which fails on a read-only file. The migration runs before
// FWRevision is read, so the old text must still be there afterwards.
TEST_F(LoadTest, ReadOnlyFileWithoutSerialIndexStopsAtTheMigration) {
    Write("[TESTPROCEDURE]\r\nSNLEN=10\r\nFWRevision=NEW\r\n");
    // Has to follow Write(), which could not fill the file otherwise. For the same reason the
    // loader is called directly below and not through Load().
    SetReadOnly();
    CopyToField(TestProcedure.FWRevision, QStringLiteral("OLD"));
    EXPECT_FALSE(LoadConfigIni(Path()));
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Last().text, "Unable to write to " + Path());
    EXPECT_EQ(FieldText(TestProcedure.FWRevision), "OLD");  // the load stopped before it
    // Neither the removal of SNLEN nor the new key may reach the file in part.
    EXPECT_EQ(Read(), "[TESTPROCEDURE]\r\nSNLEN=10\r\nFWRevision=NEW\r\n");
}

// Checks the key tables themselves without loading a file, so a mistake in a new table row shows
// up here by its key name.
TEST_F(LoadTest, TablesAreConsistent) {
    using namespace cfgkeys;
    const ConfigSection* sections[] = {&PsidSection(),   &TestProcedureSection(), &RdtSection(),
                                       &CidSection(),    &FwAuthSection(),        &CopyCompareSection(),
                                       &CapSortSection()};
    // The field functions need a record to point into; only the kind and width of the result
    // matter, not the values.
    _TestProcedureStruct probe;
    for (const ConfigSection* s : sections) {
        // One set per section, as the same key name may occur in different sections. Names are
        // lowered first because the lookup ignores case, so two keys that differ only in case
        // would collide.
        std::set<std::string> keys;
        for (size_t i = 0; i < s->count; ++i) {
            const ConfigKey& k = s->keys[i];
            EXPECT_TRUE(keys.insert(QByteArray(k.key).toLower().toStdString()).second) << s->name << " " << k.key;
            // A key without a field function gets an empty reference, which is what a page text
            // must have, since its value goes to the page and not to the record.
            const FieldRef f = k.field ? k.field(probe) : FieldRef{};
            switch (k.type) {
            case Type::Flag:
            case Type::Integer:
            case Type::HexByte: EXPECT_TRUE(f.kind == FieldRef::I32 || f.kind == FieldRef::U8) << k.key; break;
            case Type::Text:
            case Type::QuotedText: EXPECT_TRUE(f.kind == FieldRef::Chars || f.kind == FieldRef::Str) << k.key; break;
            case Type::PageText: EXPECT_EQ(f.kind, FieldRef::None) << k.key; break;
            }
            // Narrower than the switch above, which also lets a 32-bit field through for this
            // type.
            if (k.type == Type::HexByte) {
                EXPECT_EQ(f.kind, FieldRef::U8) << k.key;
            }
            if (k.defText && f.kind == FieldRef::Chars) {
                // Strictly shorter than the field, so a default leaves room for the terminator,
                // although text from a file may fill the whole width.
                EXPECT_LT(std::strlen(k.defText), f.width) << k.key;
            }
        }
        // A second pass, because saveAfter may name a key that stands later in the table and the
        // set must be complete first.
        for (size_t i = 0; i < s->count; ++i) {
            if (s->keys[i].saveAfter) {
                EXPECT_TRUE(keys.count(QByteArray(s->keys[i].saveAfter).toLower().toStdString())) << s->keys[i].key;
            }
        }
    }
}

}  // namespace
