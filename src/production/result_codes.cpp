/*
 * Turns the numeric step, error, sub and library codes of a port's run into the texts for the
 * progress display and the report. The step and error tables hold patterns with placeholders;
 * FindStep and FindError look a code up, and Fill puts the values in. ErrorProgressText first
 * handles the codes whose text depends on further bytes and takes the rest from the table.
 * FailureText joins the step and error parts into one message. Nothing here keeps state between
 * calls, and a code without a row still gets a text that shows its value.
 */
#include "production/result_codes.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// One step code with two patterns. Each pattern has a single "%.2X", which receives the step code
// itself, so a new row must not expect further values.
struct StepRow {
    uint8_t code;
    const char* progress;
    // Ends in CR LF in every row, unlike the progress text, which FailureText continues on the
    // same line.
    const char* report;
};

// Step texts, exactly as operators and stored reports know them.
constexpr StepRow kStepRows[] = {
    {0x01, "Init Memory Fail(%.2X)", "STEP : Init Memory Fail (0x%.2X)\r\n"},
    {0x10, "Force Rom Fail(%.2X)", "STEP : Force Rom Fail (0x%.2X)\r\n"},
    {0x11, "Unlock RSA Fail(%.2X)", "STEP : Unlock RSA Fail (0x%.2X)\r\n"},
    {0x20, "Download MPISP Fail(%.2X)", "STEP : Download MPISP Fail (0x%.2X)\r\n"},
    {0x21, "Download WD MPISP Fail(%.2X)", "STEP : Download WD MPISP Fail (0x%.2X)\r\n"},
    {0x30, "Pretest Fail(%.2X)", "STEP : Pretest Fail (0x%.2X)\r\n"},
    {0x31, "CheckRDT Fail(%.2X)", "STEP : Check RDT Result Fail (0x%.2X)\r\n"},
    {0x40, "Download ISP Fail(%.2X)", "STEP : Download ISP Fail (0x%.2X)\r\n"},
    {0x50, "Write InfoBlock Fail(%.2X)", "STEP : Write InfoBlock Fail (0x%.2X)\r\n"},
    {0x51, "Write MPInfo Fail(%.2X)", "STEP : Write MPInfo Fail (%.2X)\r\n"},
    {0x52, "Download eFuse Fail(%.2X)", "STEP : Download eFuse Fail(%.2X)\r\n"},
    {0x53, "Write eFuse Fail(%.2X)", "STEP : Write eFuse Fail(%.2X)\r\n"},
    {0x54, "Write production flag Fail(%.2X)", "STEP : Write production flag Fail(%.2X)\r\n"},
    {0x55, "Compare MPInfo Data Fail(%.2X)", "STEP : Compare MPInfo Data Fail(%.2X)\r\n"},
    {0x56, "Compare Info/MPInfo Data Fail(%.2X)", "STEP : Compare Info/MPInfo Data Fail(%.2X)\r\n"},
    {0x60, "Reset CPU Fail(%.2X)", "STEP : Reset CPU Fail (0x%.2X)\r\n"},
    {0x61, "ISP Mode Fail(%.2X)", "STEP : ISP Mode Fail (0x%.2X)\r\n"},
    {0x62, "QC Fail(%.2X)", "STEP : QC Fail (0x%.2X)\r\n"},
    {0x63, "Update Device Information Fail(%.2X)", "STEP : Update Device Information Fail (0x%.2X)\r\n"},
    {0x64, "Copy Compare Fail(%.2X)", "STEP : Copy Compare Fail (0x%.2X)\r\n"},
    {0x65, "Check PCIe Lane Fail(%.2X)", "STEP : Check PCIe Lane Fail (0x%.2X)\r\n"},
    {0x66, "Set PSID/MSID Fail(%.2X)", "STEP : PSID/MSID Set Fail (0x%.2X)\r\n"},
    {0x70, "Clear Smart Fail(%.2X)", "STEP : Clear Smart (0x%.2X)\r\n"},
    {0x71, "Erase System Block Fail(%.2X)", "STEP : Erase System Block (0x%.2X)\r\n"},
    {0x72, "Check B1x Same Grade Fail(%.2X)", "STEP : Check B1x Same Grade (0x%.2X)\r\n"},
    {0xF0, "TimeOut Fail(%.2X)", "STEP : TimeOut Fail (0x%.2X)\r\n"},
};

// The two texts stand in the opposite order to StepRow: report first, then progress. Both are
// plain strings, so swapping them in a new row would compile without complaint.
struct ErrorRow {
    uint8_t code;
    // Takes the error code as its one value. An empty text is allowed and gives an empty result,
    // as for 0x42 to 0x44.
    const char* report;
    // Has either one placeholder, for the error code, or three, for error, sub and library code in
    // that order. Null means that the table has no progress text and the switch in
    // ErrorProgressText builds it.
    const char* progress;
};

// Error texts with a fixed progress text. Codes whose progress text depends on
// further bytes (0x08, 0x09, 0x0A, 0x0C, 0x1D, 0x1F, 0x41, 0xB0) and the codes
// without text (0x42 to 0x44) are handled in code below.
constexpr ErrorRow kErrorRows[] = {
    {0x01, "ERROR : Malloc MEM Fail (0x%.2X)", "/(%.2X) Malloc MEM Fail"},
    {0x02, "ERROR : Check Run Mode Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Check Run Mode Fail"},
    {0x03, "ERROR : Read Global Erase Count Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Read Global Erase Count Fail"},
    {0x04, "ERROR : Download MPISP Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Download MPISP Fail"},
    {0x05, "ERROR : Not MPISP Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Not MPISP Fail"},
    {0x06, "ERROR : GPIO Setting Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)GPIO Setting Fail"},
    {0x07, "ERROR : Sram Test Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Sram Test Fail"},
    {0x0B, "ERROR : Set Card Mode Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Set Card Mode Fail"},
    {0x0D, "ERROR : Scan Erase Bad Block Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Scan Erase Bad Block Fail"},
    {0x0E, "ERROR : Gen Erase Bad BitMap Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Gen Erase Bad BitMap Fail"},
    {0x0F, "ERROR : Calculate Erase Bad Count Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Calculate Erase Bad Count Fail"},
    {0x10, "ERROR : Scan Original Bad Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Scan Original Bad Fail"},
    {0x11, "ERROR : Gen Original Bad BitMap Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Gen Original Bad BitMap Fail"},
    {0x12, "ERROR : Calculate Original Bad Count Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Calculate Original Bad Count Fail"},
    {0x13, "ERROR : Set System Block Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Set System Block Fail"},
    {0x14, "ERROR : Gen Diff Addr Table Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Gen Diff Addr Table Fail"},
    {0x15, "ERROR : Set Disk Size Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Set Disk Size Fail"},
    {0x16, "ERROR : Download ISP Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Download ISP Fail"},
    {0x17, "ERROR : Calculate InfoBlock Size Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Calculate InfoBlock Size Fail"},
    {0x18, "ERROR : Alloc InfoBlock MEM Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Alloc InfoBlock MEM Fail"},
    {0x19, "ERROR : Alloc Data Type MEM Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Alloc Data Type MEM Fail"},
    {0x1A, "ERROR : Gen InfoBlock Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Gen InfoBlock Fail"},
    {0x1B, "ERROR : Save InfoBlock Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Save InfoBlock Fail"},
    {0x1C, "ERROR : Write MPInfo Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Write MPInfo Fail"},
    {0x1E, "ERROR : Not ISP Mode Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Not ISP Mode Fail"},
    {0x20, "ERROR : Cannot Find RDT Block (0x%.2X)", "/(%.2X/%.2X.%.2X)Cannot Find RDT Block"},
    {0x21, "ERROR : RDT Result Fail (0x%.2X)", "/(%.2X)RDT Result Fail"},
    {0x22, "ERROR : Set PMIC Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Set PMIC Fail"},
    {0x23, "ERROR : Check IC Rom Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Check IC Rom Fail"},
    {0x24, "ERROR : Identify Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Identify Fail"},
    {0x25, "ERROR : Read Drive Info Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Read Drive Info Fail"},
    {0x26, "ERROR : Dump System Block Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Dump System Block Fail"},
    {0x27, "ERROR : Reference Last Bad Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Ref Last Block Fail"},
    {0x28, "ERROR : Compare Info Block Checksum Fail (0x%.2X)", "/(%.2X/%.2X.%.2X)Compare Info Checksum Fail"},
    {0x29, "ERROR : Device is Not 4CH Fail (0x%.2X)\r\nCurrent Only Support 4Ch 1Way/2Way/4Way Configuration!", "/(0x%.2X)Device is Not 4CH Fail"},
    {0x2A, "ERROR : Device CE Configuration Fail (0x%.2X)\r\nCurrent Only Support 4Ch 1Way/2Way/4Way Configuration!", "/(0x%.2X)Device CE Configuration Fail"},
    {0x2B, "ERROR : RDT Not Finish(0x%.2X)", "/(%.2X)RDT Not Finish"},
    {0x2C, "ERROR : RDT Result no exist(No RDT Signature)(0x%.2X)", "/(%.2X)RDT Result no exist"},
    {0x2D, "ERROR : Force Rom Fail(0x%.2X)", "/(%.2X)Force Rom Fail"},
    {0x2E, "ERROR : Clear Smart Fail(0x%.2X)", "/(%.2X)Clear Smart Fail"},
    {0x2F, "ERROR : FW Not Support(0x%.2X)", "/(%.2X)FW Not Support"},
    {0x30, "ERROR : Read Flash ID(0x%.2X)", "/(%.2X)Read FlashID Fail"},
    {0x31, "ERROR : Secure Erase(0x%.2X)", "/(%.2X)Secure Erase Fail"},
    {0x32, "ERROR : Test Write Performance Command Fail(0x%.2X)", "/(%.2X)Test Write Performance Command Fail"},
    {0x33, "ERROR : Test Write Performance Not Enough Fail(0x%.2X)", "/(%.2X)Test Write Performance Not Enough"},
    {0x34, "ERROR : Shadow Erase Fix Fail(0x%.2X)", "/(%.2X)Shadow Erase Fix Fail"},
    {0x35, "ERROR : Read LightSwitch Fail(0x%.2X)", "/(%.2X)Read LightSwitch Fail"},
    {0x36, "ERROR : Read PCIe Config Fail(0x%.2X)", "/(%.2X)Read PCIe Config Fail"},
    {0x37, "ERROR : Erase Physical Block Fail(0x%.2X)", "/(%.2X)Erase Physical Block Fail"},
    {0x38, "ERROR : Distinguish B1x Grade Fail(0x%.2X)", "/(%.2X)Distinguish B1x Grade Fail"},
    {0x39, "ERROR : B1x Mixed Different Grade Fail(0x%.2X)", "/(%.2X)B1x Mixed Different Grade Fail"},
    {0x3A, "ERROR : Write Ram Fail(0x%.2X)", "/(%.2X)Write Ram Fail"},
    {0x3B, "ERROR : Read Ram Fail(0x%.2X)", "/(%.2X)Read Ram Fail"},
    {0x3C, "ERROR : WD MPISP Test Function Fail(0x%.2X)", "/(%.2X)WD MPISP Function Test Fail"},
    {0x3D, "ERROR : Get Challenge Data Fail(0x%.2X)", "/(%.2X)Get Challenge Data Fail"},
    {0x3E, "ERROR : Warden RSA Unlock Fail(0x%.2X)", "/(%.2X)Warden RSA Unlock Fail"},
    {0x3F, "ERROR : Authentication Unlock Fail(0x%.2X)", "/(%.2X)Authentication Unlock Fail"},
    {0x40, "ERROR : Set Rom Code Tag Fail(0x%.2X)", "/(%.2X)Set Rom Code Tag Fail"},
    {0x45, "ERROR : Read Flash Page Fail(0x%.2X)", "/(%.2X)Read Flash Page Fail"},
    {0x46, "ERROR : MPInfo Block Singature Mismatch(0x%.2X)", "/(%.2X)MPInfo Block Singature Mismatch"},
    {0x47, "ERROR : Info Block LS Singature Mismatch(0x%.2X)", "/(%.2X)Info LS Singature Mismatch"},
    {0x50, "ERROR : Model Name Fail(0x%.2X)", "/(%.2X)Model Name Fail"},
    {0x51, "ERROR : SN Length Fail(0x%.2X)", "/(%.2X)SN Length Fail"},
    {0x52, "ERROR : SN Fail(0x%.2X)", "/(%.2X)SN Fail"},
    {0x53, "ERROR : FW Version Fail(0x%.2X)", "/(%.2X)FW Version Fail"},
    {0x54, "ERROR : IEEE Fail(0x%.2X)", "/(%.2X)IEEE Fail"},
    {0x55, "ERROR : Disk Size Fail(0x%.2X)", "/(%.2X)Disk Size Fail"},
    {0x56, "ERROR : PCIe Speed Fail(0x%.2X)", "/(%.2X)PCIe Speed Fail"},
    {0x57, "ERROR : PCIe Lane Fail(0x%.2X)", "/(%.2X)PCIe Lane Fail"},
    {0x58, "ERROR : Spare Ratio Fail(0x%.2X)", "/(%.2X)Spare Ratio Fail"},
    {0x59, "ERROR : Form Factor Fail(0x%.2X)", "/(%.2X)Form Factor Fail"},
    {0x5A, "ERROR : Flash Clock Fail(0x%.2X)", "/(%.2X)Flash Clock Fail"},
    {0x5B, "ERROR : PCI VID Fail(0x%.2X)", "/(%.2X)PCI VID Fail"},
    {0x5C, "ERROR : PCI DID Fail(0x%.2X)", "/(%.2X)PCI DID Fail"},
    {0x5D, "ERROR : PCI SSVID Fail(0x%.2X)", "/(%.2X)PCI SSVID Fail"},
    {0x5E, "ERROR : PCI SSID Fail(0x%.2X)", "/(%.2X)PCI SSID Fail"},
    {0x5F, "ERROR : Output UART Fail(0x%.2X)", "/(%.2X)Output UART Fail"},
    {0x60, "ERROR : PreCR Fail(0x%.2X)", "/(%.2X)PreCR Fail"},
    {0x61, "ERROR : ASPM Support Fail(0x%.2X)", "/(%.2X)ASPM Support Fail"},
    {0x62, "ERROR : ASPM L1.1 Support Fail(0x%.2X)", "/(%.2X)ASPM L1.1 Support Fail"},
    {0x63, "ERROR : ASPM L1.2 Support Fail(0x%.2X)", "/(%.2X)ASPM L1.2 Support Fail"},
    {0x64, "ERROR : Thermal Throttling Fail(0x%.2X)", "/(%.2X)Thermal Throttling Fail"},
    {0x65, "ERROR : PS0-Sys Clock Fail(0x%.2X)", "/(%.2X)PS0-Sys Clock Fail"},
    {0x66, "ERROR : PS0-LDPC Clock Fail(0x%.2X)", "/(%.2X)PS0-LDPC Clock Fail"},
    {0x67, "ERROR : PS0-Flash Clock Fail(0x%.2X)", "/(%.2X)PS0-Flash Clock Fail"},
    {0x68, "ERROR : MT1 Fail(0x%.2X)", "/(%.2X)MT1 Fail"},
    {0x69, "ERROR : MT2 Fail(0x%.2X)", "/(%.2X)MT2 Fail"},
    {0x6A, "ERROR : MT3 Fail(0x%.2X)", "/(%.2X)MT3 Fail"},
    {0x6B, "ERROR : Num of Power State Fail(0x%.2X)", "/(%.2X)Num of Power State Fail"},
    {0x6C, "ERROR : EUI64 Fail(0x%.2X)", "/(%.2X)EUI64 Fail"},
    {0x6D, "ERROR : Disable HMB Fail(0x%.2X)", "/(%.2X)Disable HMB Fail"},
    {0x6E, "ERROR : Multi NameSpace Fail(0x%.2X)", "/(%.2X)Multi NameSpace Fail"},
    {0x6F, "ERROR : NVMe VID Fail(0x%.2X)", "/(%.2X)NVMe VID Fail"},
    {0x70, "ERROR : NVMe SSVID Fail(0x%.2X)", "/(%.2X)NVMe SSVID Fail"},
    {0x71, "ERROR : Clock Power Management Fail(0x%.2X)", "/(%.2X)Clock Power Management Fail"},
    {0x72, "ERROR : Smart Temperature Option Fail(0x%.2X)", "/(%.2X)Smart Temperature Option Fail"},
    {0x73, "ERROR : Smart Temperature Value Fail(0x%.2X)", "/(%.2X)Smart Temperature Value Fail"},
    {0x90, "ERROR : Time is Up (0x%.2X)", "/(%.2X)Timer is Up"},
    {0x91, "ERROR : Warden RSA ISP Fail (0x%.2X)", "/(%.2X)Warden RSA ISP Fail"},
    {0xA0, "ERROR : Write Sector Fail(0x%.2X)", "/(%.2X)Write Secotr Fail"},
    {0xA1, "ERROR : Read Secotr Fail(0x%.2X)", "/(%.2X)Read Secotr Fail"},
    {0xA2, "ERROR : Compare Fail(0x%.2X)", "/(%.2X)Compare Fail"},
    {0xA3, "ERROR : Clear Copy Compare Fail(0x%.2X)", "/(%.2X)Clear Copy Compare Fail"},
    {0xE0, "ERROR : RDT SLC test loop over max value(0x%.2X)", "ERROR : RDT SLC test loop over max value(0x%.2X)"},
    {0xE1, "ERROR : RDT TLC test loop over max value(0x%.2X)", "ERROR : RDT TLC test loop over max value(0x%.2X)"},
    {0x08, "ERROR : Flash Connect Fail (0x%.2X)", nullptr},
    {0x09, "ERROR : Generate CH/CE Fail (0x%.2X)", nullptr},
    {0x0A, "ERROR : Driving Setting to Parameter Fail (0x%.2X)", nullptr},
    {0x0C, "ERROR : Tran. Adj. Fail (0x%.2X)", nullptr},
    {0x1D, "ERROR : Reset CPU Fail (0x%.2X)", nullptr},
    {0x1F, "ERROR : Tran RTC Fail (0x%.2X)", nullptr},
    {0x41, nullptr, nullptr},
    {0x42, "", ""},
    {0x43, "", ""},
    {0x44, "", ""},
    {0xB0, "ERROR : Lane Mismatch (0x%.2X)", nullptr},
};

// Returns a pointer into the constant table, so it stays valid and is not to be freed; null means
// that the code is not listed, and each caller has to supply its own fallback text.
const StepRow* FindStep(uint8_t code) {
    for (const StepRow& r : kStepRows)
        if (r.code == code) return &r;
    return nullptr;
}

// Searches from the start because the rows are not in code order: 0x08 and 0x09, for example,
// stand near the end. If a code were listed twice, the first row would win. A row that is found
// may still hold null texts.
const ErrorRow* FindError(uint8_t code) {
    for (const ErrorRow& r : kErrorRows)
        if (r.code == code) return &r;
    return nullptr;
}

// Fills the placeholders "%.2X" (two upper-case hexadecimal digits) and "%d"
// of a table text with the values in order. The table texts are never handed
// to printf.
QString Fill(const char* pattern, std::initializer_list<int> values) {
    // One pass from left to right. "/(%.2X)Lane Mismatch(Current:X%d, Q:X%d)" with the values
    // 0xB0, 2 and 4 becomes "/(B0)Lane Mismatch(Current:X2, Q:X4)". The pattern must not be null.
    QString out;
    auto next = values.begin();
    for (const char* p = pattern; *p;) {
        // strncmp stops at the terminator, so a pattern that ends in a lone "%" is not read past
        // its end.
        if (std::strncmp(p, "%.2X", 4) == 0) {
            // Both kinds of placeholder draw from the same list. When the values run out, 0 is
            // used instead of reading past the list; surplus values are ignored.
            const int v = next != values.end() ? *next++ : 0;
            char buf[8];
            // The mask keeps the result at two digits for any int: 5 gives "05", and -1 gives "FF"
            // rather than "FFFFFFFF".
            std::snprintf(buf, sizeof buf, "%.2X", unsigned(v) & 0xFFu);
            out += QLatin1String(buf);
            p += 4;
        } else if (std::strncmp(p, "%d", 2) == 0) {
            const int v = next != values.end() ? *next++ : 0;
            out += QString::number(v);
            p += 2;
        } else {
            // Any other character is copied as it is, a "%" that starts neither placeholder
            // included, so a percent sign in a table text needs no doubling.
            out += QLatin1Char(*p++);
        }
    }
    return out;
}

// Counts "%.2X" and ignores "%d". The result tells ErrorProgressText whether a table text wants
// the error code alone or all three codes.
int CountPlaceholders(const char* pattern) {
    int n = 0;
    // The step of 4 moves past the match just counted; without it strstr would find the same one
    // for ever. A null from strstr ends the loop before that step is taken.
    for (const char* p = pattern; (p = std::strstr(p, "%.2X")); p += 4) ++n;
    return n;
}

// Shared by ErrorReportText and ErrorProgressText, so both show the same words for this error. Any
// kind other than 1 and 2, 0 included, gives the text that names both TLC and SLC. Each pattern
// takes one value.
const char* TProgText(uint8_t kind) {
    switch (kind) {
    case 1: return "/(%.2X)RDT Check SLC tProg Fail";
    case 2: return "/(%.2X)RDT Check TLC tProg Fail";
    default: return "/(%.2X)RDT Check TLC & SLC tProg Fail";
    }
}

}  // namespace

QString StepProgressText(uint8_t step) {
    const StepRow* r = FindStep(step);
    // An unlisted step still shows its code: 0x99 gives "Unkown Fail(99)".
    return Fill(r ? r->progress : "Unkown Fail(%.2X)", {step});
}

QString StepReportText(uint8_t step) {
    const StepRow* r = FindStep(step);
    // The fallback ends in CR LF like the table texts, so whatever follows it starts on a new line
    // for unlisted steps as well.
    return Fill(r ? r->report : "STEP : Unkown Fail (0x%.2X)\r\n", {step});
}

QString ErrorReportText(uint8_t error, uint8_t tprogFailKind) {
    // Handled before the table, because the wording depends on tprogFailKind, which a table row
    // cannot express. The result has the progress form with the leading slash, not the "ERROR : "
    // form of the other report texts.
    if (error == errorcode::kRdtTProg) return Fill(TProgText(tprogFailKind), {error});
    const ErrorRow* r = FindError(error);
    // An unlisted code such as 0x80 gives "ERROR : (0x80)". The codes 0x42 to 0x44 are listed with
    // an empty text and give an empty string instead.
    return Fill(r ? r->report : "ERROR : (0x%.2X)", {error});
}

// The array is ordered by channel first: entry CH*4 + CE, so a nonzero entry 6 gives "Ch1_Ce2, ".
// The unique IDs passed to RdtDetail are ordered the other way round, CE*4 + CH. Each item keeps
// its trailing comma and space, the last one too. A null array or one without marks gives an empty
// string.
QString FailedChCeList(const uint8_t* failedChCe16) {
    QString out;
    if (!failedChCe16) return out;
    for (int i = 0; i < 16; ++i)
        if (failedChCe16[i]) out += QStringLiteral("Ch%1_Ce%2, ").arg(i / 4).arg(i % 4);
    return out;
}

QString ErrorProgressText(const PortResultCodes& c) {
    // Widened to int once, so that the values can go into Fill's list without narrowing or casts.
    const int e = c.ErrorCode, s = c.SubCode, l = c.LibraryReturnCode;
    // The common prefix with all three codes. It is used below for codes without a progress text
    // of their own.
    const char* three = "/(%.2X/%.2X.%.2X)";
    switch (c.ErrorCode) {
    case 0x08:
        // Library code 3 has its own message and no CH/CE list; every other library code is shown
        // as a database mismatch, with the marked positions on the next line.
        if (c.LibraryReturnCode == 3) return Fill("/(%.2X/%.2X.%.2X)DLL not Support the Nand Now", {e, s, l});
        return Fill("/(%.2X/%.2X.%.2X)Flash Connect(DataBase Mismatch) Fail\r\n", {e, s, l}) +
               FailedChCeList(c.FailedChCe);
    case 0x09: {
        QString t = Fill("/(%.2X/%.2X.%.2X)Generate CH/CE Fail", {e, s, l});
        // The hint depends on the library code: 0x0C and 0x0D list the marked CH/CE positions,
        // 0x10 points to the CH/CE map, and other values leave the plain text.
        if (l == 0x0C || l == 0x0D) t += QStringLiteral("\r\n") + FailedChCeList(c.FailedChCe);
        else if (l == 0x10) t += QStringLiteral("\r\nPlease Check Flash ID CH/CE Map");
        return t;
    }
    case 0x0A:
        return Fill("/(%.2X/%.2X.%.2X)Driving Setting to Parameter Fail", {e, s, l}) +
               QStringLiteral("\r\nPlease Check Flash ID CH/CE, Maybe Someone is not good welding");
    case 0x0C:
        return Fill("/(%.2X/%.2X.%.2X)Tran. Adj. Fail\r\n", {e, s, l}) + FailedChCeList(c.FailedChCe);
    case 0x1D:
        // The same error is worded by what was to be started after the MPISP: the RDT when
        // ProgramRdt is set, otherwise the ISP.
        return Fill(c.ProgramRdt ? "/(%.2X/%.2X.%.2X)Reset CPU Fail\r\n<MPISP -> RDT run fail>"
                                 : "/(%.2X/%.2X.%.2X)Reset CPU Fail\r\n<MPISP -> ISP run fail>",
                    {e, s, l});
    case 0x1F:
        return Fill("/(%.2X/%.2X.%.2X)Tran RTC Fail", {e, s, l}) +
               QStringLiteral("\r\nController issue, need to remount controller or send back to anlyze");
    case 0x41:
        // The wording comes from TProgFailKind; the sub and library codes are not shown.
        return Fill(TProgText(c.TProgFailKind), {e});
    case 0xB0: {
        const int index = c.PCIeLaneIndex;
        // The index is the power of two of the lane count: 0 gives X1, 2 gives X4. The limit of 31
        // keeps the shift inside a positive int, as 1 << 31 would overflow; an index outside the
        // range shows X0.
        const int expected = index >= 0 && index < 31 ? 1 << index : 0;
        return Fill("/(%.2X)Lane Mismatch(Current:X%d, Q:X%d)", {e, c.LaneResult, expected});
    }
    default:
        break;
    }
    const ErrorRow* r = FindError(c.ErrorCode);
    // Adding 1 to the pointer skips the slash, so error 0x80 with sub code 0x01 and library code
    // 0x02 gives "(80/01.02)". The null test must come before CountPlaceholders, which cannot take
    // a null pattern.
    if (!r || !r->progress) return Fill(three + 1, {e, s, l});  // unlisted: without the leading slash
    // The table text decides how much is shown: 0x10 has three placeholders and prints all three
    // codes, 0x21 has one and prints just the error code. An empty text, as for 0x42, stays empty.
    if (CountPlaceholders(r->progress) == 3) return Fill(r->progress, {e, s, l});
    return Fill(r->progress, {e});
}

QString FailureText(const PortResultCodes& codes) {
    // The slash that opens most error texts separates the two parts. Step 0x30 with error 0x10,
    // sub code 0x02 and library code 0x00 gives "Pretest Fail(30)/(10/02.00)Scan Original Bad
    // Fail".
    return StepProgressText(codes.StepCode) + ErrorProgressText(codes);
}

QString PassText(const char* fwRevision17, uint16_t pretestBad, uint16_t spareBlocks) {
    // Ample for the longest result: the fixed words, 8 characters of revision and two numbers of
    // at most 5 digits each, as both counts are 16 bits wide.
    char buf[160];
    // "%.8s" reads no further than 8 characters, so the revision needs no terminator after them. A
    // null revision prints as nothing, and the two counts still appear.
    std::snprintf(buf, sizeof buf, "Pass! Firmware : %.8s \r\nPretest Total FBlock Bad:%d, Spare FBlock:%d",
                  fwRevision17 ? fwRevision17 : "", int(pretestBad), int(spareBlocks));
    return QString::fromLatin1(buf);
}

// A step outside these four gives a null QString, which callers can test with isEmpty() to tell
// that the step has no pass text of its own.
QString SinglePurposePassText(uint8_t step) {
    switch (step) {
    case stepcode::kClearSmart: return QStringLiteral("Clear Smart Pass!");
    case stepcode::kQc: return QStringLiteral("QC Pass!");
    case stepcode::kEraseSystemBlock: return QStringLiteral("Erase System Block Pass!");
    case stepcode::kCheckSameGrade: return QStringLiteral("Check B1x Same Grade Pass!");
    default: return QString();
    }
}

// Tells a listed step from one for which StepProgressText and StepReportText use their fallback.
bool IsListedStepCode(uint8_t step) { return FindStep(step) != nullptr; }
// True for each code with a row, even one with empty or null texts such as 0x41 to 0x44, so it
// does not promise that the table holds words for the code.
bool IsListedErrorCode(uint8_t error) { return FindError(error) != nullptr; }
