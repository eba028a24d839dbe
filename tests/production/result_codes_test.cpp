// Result texts from the code tables: every listed step and error code gives
// its text exactly (typos included), the codes with additions follow their
// extra bytes, unlisted codes give the default texts.
#include <gtest/gtest.h>

#include "production/result_codes.h"

namespace {

// One step code with both of its texts. They are stored as full literals and not built from the
// code and a common name, because the two wordings differ for some codes.
struct StepCase {
    uint8_t code;
    const char* progress;
    const char* report;
};

// The spellings are deliberate expected values, not to be made uniform. Codes 0x51 to 0x56 lack
// the "0x" in the report text, 0x31 is worded differently in the two columns, and 0x70 to 0x72
// drop the word "Fail" from the report text. A new step code needs a row here, since the test
// checks just the rows it finds.
const StepCase kSteps[] = {
// Step code, progress text, report window text.
    {0x01, "Init Memory Fail(01)", "STEP : Init Memory Fail (0x01)\r\n"},
    {0x10, "Force Rom Fail(10)", "STEP : Force Rom Fail (0x10)\r\n"},
    {0x11, "Unlock RSA Fail(11)", "STEP : Unlock RSA Fail (0x11)\r\n"},
    {0x20, "Download MPISP Fail(20)", "STEP : Download MPISP Fail (0x20)\r\n"},
    {0x21, "Download WD MPISP Fail(21)", "STEP : Download WD MPISP Fail (0x21)\r\n"},
    {0x30, "Pretest Fail(30)", "STEP : Pretest Fail (0x30)\r\n"},
    {0x31, "CheckRDT Fail(31)", "STEP : Check RDT Result Fail (0x31)\r\n"},
    {0x40, "Download ISP Fail(40)", "STEP : Download ISP Fail (0x40)\r\n"},
    {0x50, "Write InfoBlock Fail(50)", "STEP : Write InfoBlock Fail (0x50)\r\n"},
    {0x51, "Write MPInfo Fail(51)", "STEP : Write MPInfo Fail (51)\r\n"},
    {0x52, "Download eFuse Fail(52)", "STEP : Download eFuse Fail(52)\r\n"},
    {0x53, "Write eFuse Fail(53)", "STEP : Write eFuse Fail(53)\r\n"},
    {0x54, "Write production flag Fail(54)", "STEP : Write production flag Fail(54)\r\n"},
    {0x55, "Compare MPInfo Data Fail(55)", "STEP : Compare MPInfo Data Fail(55)\r\n"},
    {0x56, "Compare Info/MPInfo Data Fail(56)", "STEP : Compare Info/MPInfo Data Fail(56)\r\n"},
    {0x60, "Reset CPU Fail(60)", "STEP : Reset CPU Fail (0x60)\r\n"},
    {0x61, "ISP Mode Fail(61)", "STEP : ISP Mode Fail (0x61)\r\n"},
    {0x62, "QC Fail(62)", "STEP : QC Fail (0x62)\r\n"},
    {0x63, "Update Device Information Fail(63)", "STEP : Update Device Information Fail (0x63)\r\n"},
    {0x64, "Copy Compare Fail(64)", "STEP : Copy Compare Fail (0x64)\r\n"},
    {0x65, "Check PCIe Lane Fail(65)", "STEP : Check PCIe Lane Fail (0x65)\r\n"},
    {0x66, "Set PSID/MSID Fail(66)", "STEP : PSID/MSID Set Fail (0x66)\r\n"},
    {0x70, "Clear Smart Fail(70)", "STEP : Clear Smart (0x70)\r\n"},
    {0x71, "Erase System Block Fail(71)", "STEP : Erase System Block (0x71)\r\n"},
    {0x72, "Check B1x Same Grade Fail(72)", "STEP : Check B1x Same Grade (0x72)\r\n"},
    {0xF0, "TimeOut Fail(F0)", "STEP : TimeOut Fail (0xF0)\r\n"},
};

// One error code whose texts need nothing beyond the code itself and, for some codes, the sub code
// and library code. Codes that depend on further fields have their own tests below.
struct ErrorCase {
    uint8_t code;
    const char* report;
    // The two extra bytes are printed in hex after the error code, so 0x02 gives "(02/03.07)".
    // Many codes print the error code alone even though the bytes are set, which is why the same
    // pair is passed for every row.
    const char* progress;  // with SubCode 0x03 and LibraryReturnCode 0x07
};

// The progress texts come in several forms: with the extra bytes, as in 0x02, without them, as in
// 0x21, with "0x" in the brackets for 0x29 and 0x2A, and with no leading slash for 0xE0 and 0xE1.
// Codes 0x08, 0x09, 0x0A, 0x0C, 0x1D, 0x1F, 0x41 and 0xB0 are left out because their texts vary or
// carry additions, and 0x42 to 0x44 because they have no text.
const ErrorCase kErrors[] = {
    {0x01, "ERROR : Malloc MEM Fail (0x01)", "/(01) Malloc MEM Fail"},
    {0x02, "ERROR : Check Run Mode Fail (0x02)", "/(02/03.07)Check Run Mode Fail"},
    {0x03, "ERROR : Read Global Erase Count Fail (0x03)", "/(03/03.07)Read Global Erase Count Fail"},
    {0x04, "ERROR : Download MPISP Fail (0x04)", "/(04/03.07)Download MPISP Fail"},
    {0x05, "ERROR : Not MPISP Fail (0x05)", "/(05/03.07)Not MPISP Fail"},
    {0x06, "ERROR : GPIO Setting Fail (0x06)", "/(06/03.07)GPIO Setting Fail"},
    {0x07, "ERROR : Sram Test Fail (0x07)", "/(07/03.07)Sram Test Fail"},
    {0x0B, "ERROR : Set Card Mode Fail (0x0B)", "/(0B/03.07)Set Card Mode Fail"},
    {0x0D, "ERROR : Scan Erase Bad Block Fail (0x0D)", "/(0D/03.07)Scan Erase Bad Block Fail"},
    {0x0E, "ERROR : Gen Erase Bad BitMap Fail (0x0E)", "/(0E/03.07)Gen Erase Bad BitMap Fail"},
    {0x0F, "ERROR : Calculate Erase Bad Count Fail (0x0F)", "/(0F/03.07)Calculate Erase Bad Count Fail"},
    {0x10, "ERROR : Scan Original Bad Fail (0x10)", "/(10/03.07)Scan Original Bad Fail"},
    {0x11, "ERROR : Gen Original Bad BitMap Fail (0x11)", "/(11/03.07)Gen Original Bad BitMap Fail"},
    {0x12, "ERROR : Calculate Original Bad Count Fail (0x12)", "/(12/03.07)Calculate Original Bad Count Fail"},
    {0x13, "ERROR : Set System Block Fail (0x13)", "/(13/03.07)Set System Block Fail"},
    {0x14, "ERROR : Gen Diff Addr Table Fail (0x14)", "/(14/03.07)Gen Diff Addr Table Fail"},
    {0x15, "ERROR : Set Disk Size Fail (0x15)", "/(15/03.07)Set Disk Size Fail"},
    {0x16, "ERROR : Download ISP Fail (0x16)", "/(16/03.07)Download ISP Fail"},
    {0x17, "ERROR : Calculate InfoBlock Size Fail (0x17)", "/(17/03.07)Calculate InfoBlock Size Fail"},
    {0x18, "ERROR : Alloc InfoBlock MEM Fail (0x18)", "/(18/03.07)Alloc InfoBlock MEM Fail"},
    {0x19, "ERROR : Alloc Data Type MEM Fail (0x19)", "/(19/03.07)Alloc Data Type MEM Fail"},
    {0x1A, "ERROR : Gen InfoBlock Fail (0x1A)", "/(1A/03.07)Gen InfoBlock Fail"},
    {0x1B, "ERROR : Save InfoBlock Fail (0x1B)", "/(1B/03.07)Save InfoBlock Fail"},
    {0x1C, "ERROR : Write MPInfo Fail (0x1C)", "/(1C/03.07)Write MPInfo Fail"},
    {0x1E, "ERROR : Not ISP Mode Fail (0x1E)", "/(1E/03.07)Not ISP Mode Fail"},
    {0x20, "ERROR : Cannot Find RDT Block (0x20)", "/(20/03.07)Cannot Find RDT Block"},
    {0x21, "ERROR : RDT Result Fail (0x21)", "/(21)RDT Result Fail"},
    {0x22, "ERROR : Set PMIC Fail (0x22)", "/(22/03.07)Set PMIC Fail"},
    {0x23, "ERROR : Check IC Rom Fail (0x23)", "/(23/03.07)Check IC Rom Fail"},
    {0x24, "ERROR : Identify Fail (0x24)", "/(24/03.07)Identify Fail"},
    {0x25, "ERROR : Read Drive Info Fail (0x25)", "/(25/03.07)Read Drive Info Fail"},
    {0x26, "ERROR : Dump System Block Fail (0x26)", "/(26/03.07)Dump System Block Fail"},
    {0x27, "ERROR : Reference Last Bad Fail (0x27)", "/(27/03.07)Ref Last Block Fail"},
    {0x28, "ERROR : Compare Info Block Checksum Fail (0x28)", "/(28/03.07)Compare Info Checksum Fail"},
    {0x29, "ERROR : Device is Not 4CH Fail (0x29)\r\nCurrent Only Support 4Ch 1Way/2Way/4Way Configuration!", "/(0x29)Device is Not 4CH Fail"},
    {0x2A, "ERROR : Device CE Configuration Fail (0x2A)\r\nCurrent Only Support 4Ch 1Way/2Way/4Way Configuration!", "/(0x2A)Device CE Configuration Fail"},
    {0x2B, "ERROR : RDT Not Finish(0x2B)", "/(2B)RDT Not Finish"},
    {0x2C, "ERROR : RDT Result no exist(No RDT Signature)(0x2C)", "/(2C)RDT Result no exist"},
    {0x2D, "ERROR : Force Rom Fail(0x2D)", "/(2D)Force Rom Fail"},
    {0x2E, "ERROR : Clear Smart Fail(0x2E)", "/(2E)Clear Smart Fail"},
    {0x2F, "ERROR : FW Not Support(0x2F)", "/(2F)FW Not Support"},
    {0x30, "ERROR : Read Flash ID(0x30)", "/(30)Read FlashID Fail"},
    {0x31, "ERROR : Secure Erase(0x31)", "/(31)Secure Erase Fail"},
    {0x32, "ERROR : Test Write Performance Command Fail(0x32)", "/(32)Test Write Performance Command Fail"},
    {0x33, "ERROR : Test Write Performance Not Enough Fail(0x33)", "/(33)Test Write Performance Not Enough"},
    {0x34, "ERROR : Shadow Erase Fix Fail(0x34)", "/(34)Shadow Erase Fix Fail"},
    {0x35, "ERROR : Read LightSwitch Fail(0x35)", "/(35)Read LightSwitch Fail"},
    {0x36, "ERROR : Read PCIe Config Fail(0x36)", "/(36)Read PCIe Config Fail"},
    {0x37, "ERROR : Erase Physical Block Fail(0x37)", "/(37)Erase Physical Block Fail"},
    {0x38, "ERROR : Distinguish B1x Grade Fail(0x38)", "/(38)Distinguish B1x Grade Fail"},
    {0x39, "ERROR : B1x Mixed Different Grade Fail(0x39)", "/(39)B1x Mixed Different Grade Fail"},
    {0x3A, "ERROR : Write Ram Fail(0x3A)", "/(3A)Write Ram Fail"},
    {0x3B, "ERROR : Read Ram Fail(0x3B)", "/(3B)Read Ram Fail"},
    {0x3C, "ERROR : WD MPISP Test Function Fail(0x3C)", "/(3C)WD MPISP Function Test Fail"},
    {0x3D, "ERROR : Get Challenge Data Fail(0x3D)", "/(3D)Get Challenge Data Fail"},
    {0x3E, "ERROR : Warden RSA Unlock Fail(0x3E)", "/(3E)Warden RSA Unlock Fail"},
    {0x3F, "ERROR : Authentication Unlock Fail(0x3F)", "/(3F)Authentication Unlock Fail"},
    {0x40, "ERROR : Set Rom Code Tag Fail(0x40)", "/(40)Set Rom Code Tag Fail"},
    {0x45, "ERROR : Read Flash Page Fail(0x45)", "/(45)Read Flash Page Fail"},
    {0x46, "ERROR : MPInfo Block Singature Mismatch(0x46)", "/(46)MPInfo Block Singature Mismatch"},
    {0x47, "ERROR : Info Block LS Singature Mismatch(0x47)", "/(47)Info LS Singature Mismatch"},
    {0x50, "ERROR : Model Name Fail(0x50)", "/(50)Model Name Fail"},
    {0x51, "ERROR : SN Length Fail(0x51)", "/(51)SN Length Fail"},
    {0x52, "ERROR : SN Fail(0x52)", "/(52)SN Fail"},
    {0x53, "ERROR : FW Version Fail(0x53)", "/(53)FW Version Fail"},
    {0x54, "ERROR : IEEE Fail(0x54)", "/(54)IEEE Fail"},
    {0x55, "ERROR : Disk Size Fail(0x55)", "/(55)Disk Size Fail"},
    {0x56, "ERROR : PCIe Speed Fail(0x56)", "/(56)PCIe Speed Fail"},
    {0x57, "ERROR : PCIe Lane Fail(0x57)", "/(57)PCIe Lane Fail"},
    {0x58, "ERROR : Spare Ratio Fail(0x58)", "/(58)Spare Ratio Fail"},
    {0x59, "ERROR : Form Factor Fail(0x59)", "/(59)Form Factor Fail"},
    {0x5A, "ERROR : Flash Clock Fail(0x5A)", "/(5A)Flash Clock Fail"},
    {0x5B, "ERROR : PCI VID Fail(0x5B)", "/(5B)PCI VID Fail"},
    {0x5C, "ERROR : PCI DID Fail(0x5C)", "/(5C)PCI DID Fail"},
    {0x5D, "ERROR : PCI SSVID Fail(0x5D)", "/(5D)PCI SSVID Fail"},
    {0x5E, "ERROR : PCI SSID Fail(0x5E)", "/(5E)PCI SSID Fail"},
    {0x5F, "ERROR : Output UART Fail(0x5F)", "/(5F)Output UART Fail"},
    {0x60, "ERROR : PreCR Fail(0x60)", "/(60)PreCR Fail"},
    {0x61, "ERROR : ASPM Support Fail(0x61)", "/(61)ASPM Support Fail"},
    {0x62, "ERROR : ASPM L1.1 Support Fail(0x62)", "/(62)ASPM L1.1 Support Fail"},
    {0x63, "ERROR : ASPM L1.2 Support Fail(0x63)", "/(63)ASPM L1.2 Support Fail"},
    {0x64, "ERROR : Thermal Throttling Fail(0x64)", "/(64)Thermal Throttling Fail"},
    {0x65, "ERROR : PS0-Sys Clock Fail(0x65)", "/(65)PS0-Sys Clock Fail"},
    {0x66, "ERROR : PS0-LDPC Clock Fail(0x66)", "/(66)PS0-LDPC Clock Fail"},
    {0x67, "ERROR : PS0-Flash Clock Fail(0x67)", "/(67)PS0-Flash Clock Fail"},
    {0x68, "ERROR : MT1 Fail(0x68)", "/(68)MT1 Fail"},
    {0x69, "ERROR : MT2 Fail(0x69)", "/(69)MT2 Fail"},
    {0x6A, "ERROR : MT3 Fail(0x6A)", "/(6A)MT3 Fail"},
    {0x6B, "ERROR : Num of Power State Fail(0x6B)", "/(6B)Num of Power State Fail"},
    {0x6C, "ERROR : EUI64 Fail(0x6C)", "/(6C)EUI64 Fail"},
    {0x6D, "ERROR : Disable HMB Fail(0x6D)", "/(6D)Disable HMB Fail"},
    {0x6E, "ERROR : Multi NameSpace Fail(0x6E)", "/(6E)Multi NameSpace Fail"},
    {0x6F, "ERROR : NVMe VID Fail(0x6F)", "/(6F)NVMe VID Fail"},
    {0x70, "ERROR : NVMe SSVID Fail(0x70)", "/(70)NVMe SSVID Fail"},
    {0x71, "ERROR : Clock Power Management Fail(0x71)", "/(71)Clock Power Management Fail"},
    {0x72, "ERROR : Smart Temperature Option Fail(0x72)", "/(72)Smart Temperature Option Fail"},
    {0x73, "ERROR : Smart Temperature Value Fail(0x73)", "/(73)Smart Temperature Value Fail"},
    {0x90, "ERROR : Time is Up (0x90)", "/(90)Timer is Up"},
    {0x91, "ERROR : Warden RSA ISP Fail (0x91)", "/(91)Warden RSA ISP Fail"},
    {0xA0, "ERROR : Write Sector Fail(0xA0)", "/(A0)Write Secotr Fail"},
    {0xA1, "ERROR : Read Secotr Fail(0xA1)", "/(A1)Read Secotr Fail"},
    {0xA2, "ERROR : Compare Fail(0xA2)", "/(A2)Compare Fail"},
    {0xA3, "ERROR : Clear Copy Compare Fail(0xA3)", "/(A3)Clear Copy Compare Fail"},
    {0xE0, "ERROR : RDT SLC test loop over max value(0xE0)", "ERROR : RDT SLC test loop over max value(0xE0)"},
    {0xE1, "ERROR : RDT TLC test loop over max value(0xE1)", "ERROR : RDT TLC test loop over max value(0xE1)"},
};

// The default sub code and library code are the pair the progress column of kErrors was written
// for, so changing them breaks that table. Fields not set here keep the values PortResultCodes
// starts with. Tests that need the channel map, the RDT flag, the tProg kind or the lane values
// set them on the returned copy.
PortResultCodes Codes(uint8_t step, uint8_t error, uint8_t sub = 0x03, uint8_t lib = 0x07) {
    PortResultCodes c;
    c.StepCode = step;
    c.ErrorCode = error;
    c.SubCode = sub;
    c.LibraryReturnCode = lib;
    return c;
}

TEST(ResultCodes, EveryStepCodeHasItsTexts) {
    for (const StepCase& s : kSteps) {
        // The code is cast to int for the failure message, because a uint8_t would be streamed as
        // a character. The message therefore shows the code in decimal: 0x31 appears as 49.
        EXPECT_EQ(StepProgressText(s.code), QString::fromLatin1(s.progress)) << int(s.code);
        EXPECT_EQ(StepReportText(s.code), QString::fromLatin1(s.report)) << int(s.code);
    }
    // An unlisted step still shows its code, so a failure can be traced. The value is printed as
    // two upper case hex digits with a leading zero, 0x0A giving "0A", and the report form adds
    // "0x" and the line end.
    EXPECT_EQ(StepProgressText(0x99), QStringLiteral("Unkown Fail(99)"));
    EXPECT_EQ(StepReportText(0x0A), QStringLiteral("STEP : Unkown Fail (0x0A)\r\n"));
}

TEST(ResultCodes, EveryPlainErrorCodeHasItsTexts) {
    for (const ErrorCase& e : kErrors) {
        // The second argument is the tProg kind. It changes the text for code 0x41, which is not
        // in the table, so 0 is passed for all rows.
        EXPECT_EQ(ErrorReportText(e.code, 0), QString::fromLatin1(e.report)) << int(e.code);
        // The step 0x30 does not appear in any expected text: ErrorProgressText gives the error
        // part alone, and FailureText is what puts the step text in front of it.
        EXPECT_EQ(ErrorProgressText(Codes(0x30, e.code)), QString::fromLatin1(e.progress)) << int(e.code);
    }
}

TEST(ResultCodes, UnlistedAndSilentCodes) {
    EXPECT_EQ(ErrorReportText(0x80, 0), QStringLiteral("ERROR : (0x80)"));
    // The default progress text has neither a name nor the leading slash that most listed codes
    // have, but it does show both extra bytes.
    EXPECT_EQ(ErrorProgressText(Codes(0x30, 0x80)), QStringLiteral("(80/03.07)"));
    // These three codes are known but silent. They must give an empty text and not the default one
    // with the number, so that the final text is the step text alone, without a trailing slash or
    // an empty bracket.
    for (uint8_t code : {0x42, 0x43, 0x44}) {
        EXPECT_EQ(ErrorReportText(code, 0), QString());
        EXPECT_EQ(FailureText(Codes(0x40, code)), QStringLiteral("Download ISP Fail(40)"));
    }
}

TEST(ResultCodes, ErrorsWithAdditions) {
    // The map has one byte for each chip enable, four to a channel, so the index is channel * 4 +
    // CE. Index 6 is channel 1, CE 2, and index 15 is channel 3, CE 3. The three entries cover the
    // first position, one in the middle and the last.
    uint8_t failed[16] = {};
    failed[0] = 1;       // CH0 CE0
    failed[4 + 2] = 1;   // CH1 CE2
    failed[15] = 1;      // CH3 CE3
    // The list keeps its separator after the last entry too. The expected texts below append this
    // string unchanged, so trimming it would break them as well.
    const QString list = QStringLiteral("Ch0_Ce0, Ch1_Ce2, Ch3_Ce3, ");
    EXPECT_EQ(FailedChCeList(failed), list);

    struct Case {
        uint8_t error, lib, programRdt;
        QString progress;
    };
    // For errors 0x08 and 0x09 the library code selects the addition. With 0x09, the codes 0x0C
    // and 0x0D add the list of failed positions, 0x10 adds a hint to check the map, and 0x07 adds
    // nothing. For 0x1D it is ProgramRdt that decides whether the text names RDT or ISP as the
    // target of the failed run.
    const Case cases[] = {
        {0x08, 0x03, 0, QStringLiteral("/(08/03.03)DLL not Support the Nand Now")},
        {0x08, 0x05, 0, QStringLiteral("/(08/03.05)Flash Connect(DataBase Mismatch) Fail\r\n") + list},
        {0x09, 0x0C, 0, QStringLiteral("/(09/03.0C)Generate CH/CE Fail\r\n") + list},
        {0x09, 0x0D, 0, QStringLiteral("/(09/03.0D)Generate CH/CE Fail\r\n") + list},
        {0x09, 0x10, 0, QStringLiteral("/(09/03.10)Generate CH/CE Fail\r\nPlease Check Flash ID CH/CE Map")},
        {0x09, 0x07, 0, QStringLiteral("/(09/03.07)Generate CH/CE Fail")},
        {0x0A, 0x07, 0,
         QStringLiteral("/(0A/03.07)Driving Setting to Parameter Fail\r\nPlease Check Flash ID CH/CE, Maybe Someone is "
                        "not good welding")},
        {0x0C, 0x07, 0, QStringLiteral("/(0C/03.07)Tran. Adj. Fail\r\n") + list},
        {0x1D, 0x07, 1, QStringLiteral("/(1D/03.07)Reset CPU Fail\r\n<MPISP -> RDT run fail>")},
        {0x1D, 0x07, 0, QStringLiteral("/(1D/03.07)Reset CPU Fail\r\n<MPISP -> ISP run fail>")},
        {0x1F, 0x07, 0,
         QStringLiteral("/(1F/03.07)Tran RTC Fail\r\nController issue, need to remount controller or send back to "
                        "anlyze")},
    };
    for (const Case& c : cases) {
        PortResultCodes codes = Codes(0x30, c.error, 0x03, c.lib);
        // Every case gets the same filled map, including those whose text must not show it. A
        // missing list is therefore the result of the codes and not of an empty map.
        codes.FailedChCe = failed;
        codes.ProgramRdt = c.programRdt;
        EXPECT_EQ(ErrorProgressText(codes), c.progress) << int(c.error) << " " << int(c.lib);
    }
    // The report window form stays short for these codes: it carries neither the library code nor
    // the list or the hints.
    EXPECT_EQ(ErrorReportText(0x08, 0), QStringLiteral("ERROR : Flash Connect Fail (0x08)"));
    EXPECT_EQ(ErrorReportText(0x1F, 0), QStringLiteral("ERROR : Tran RTC Fail (0x1F)"));
}

TEST(ResultCodes, TProgKindsAndLaneMismatch) {
    // The position in the array is the kind. Kinds 0 and 3 share the text that names both TLC and
    // SLC, 1 stands for SLC alone and 2 for TLC alone.
    const QString kinds[] = {QStringLiteral("/(41)RDT Check TLC & SLC tProg Fail"),
                             QStringLiteral("/(41)RDT Check SLC tProg Fail"),
                             QStringLiteral("/(41)RDT Check TLC tProg Fail"),
                             QStringLiteral("/(41)RDT Check TLC & SLC tProg Fail")};
    for (uint8_t kind = 0; kind < 4; ++kind) {
        PortResultCodes c = Codes(0x31, 0x41);
        c.TProgFailKind = kind;
        EXPECT_EQ(ErrorProgressText(c), kinds[kind]);
        // Code 0x41 has the same text in both places, so here the report form also starts with a
        // slash and lacks the usual "ERROR : " prefix.
        EXPECT_EQ(ErrorReportText(0x41, kind), kinds[kind]);
    }
    PortResultCodes lane = Codes(0x65, 0xB0);
    // Both fields hold 2 but mean different things. LaneResult is printed as the lane count
    // itself, X2, while PCIeLaneIndex is an index that stands for X4. Mixing up the two fields or
    // printing the index directly would fail here.
    lane.LaneResult = 2;
    lane.PCIeLaneIndex = 2;
    EXPECT_EQ(ErrorProgressText(lane), QStringLiteral("/(B0)Lane Mismatch(Current:X2, Q:X4)"));
    EXPECT_EQ(ErrorReportText(0xB0, 0), QStringLiteral("ERROR : Lane Mismatch (0xB0)"));
}

TEST(ResultCodes, FinalTexts) {
    // The slash between the two parts belongs to the error text, so FailureText joins the step
    // text and the error text without adding a separator.
    EXPECT_EQ(FailureText(Codes(0x40, 0x16, 0x03, 0x07)), QStringLiteral("Download ISP Fail(40)/(16/03.07)Download ISP Fail"));
    // The timeout text shows no extra bytes, so the zero sub code and library code leave no
    // "00.00" behind.
    EXPECT_EQ(FailureText(Codes(0xF0, 0x90, 0, 0)), QStringLiteral("TimeOut Fail(F0)/(90)Timer is Up"));
    PortResultCodes tprog = Codes(0x31, 0x41);
    tprog.TProgFailKind = 3;
    EXPECT_EQ(FailureText(tprog), QStringLiteral("CheckRDT Fail(31)/(41)RDT Check TLC & SLC tProg Fail"));
    // The array holds 16 characters and the terminator. Just the first 8 belong in the pass text,
    // so the letters from A to H must not show up in it; they would if the text were copied up to
    // the terminator.
    const char revision[17] = "EIFM31.6ABCDEFGH";
    EXPECT_EQ(PassText(revision, 12, 345),
              QStringLiteral("Pass! Firmware : EIFM31.6 \r\nPretest Total FBlock Bad:12, Spare FBlock:345"));
    // Runs that do a single job have their own pass text, chosen by step code. A step without one,
    // such as 0x40, gives an empty string, which a caller can tell apart from a real text.
    EXPECT_EQ(SinglePurposePassText(0x70), QStringLiteral("Clear Smart Pass!"));
    EXPECT_EQ(SinglePurposePassText(0x62), QStringLiteral("QC Pass!"));
    EXPECT_EQ(SinglePurposePassText(0x71), QStringLiteral("Erase System Block Pass!"));
    EXPECT_EQ(SinglePurposePassText(0x72), QStringLiteral("Check B1x Same Grade Pass!"));
    EXPECT_EQ(SinglePurposePassText(0x40), QString());
}

}  // namespace
