/*
 * Turns a port's result record into the report text for a pass or a fail. ReportPassText joins the
 * block totals with the bad-block tables; ReportFailText starts from the step and error texts,
 * adds tables picked by the error and step codes, then describes the library call. That call is
 * looked up in two constant tables, first by sub code, then by sub code and return code, and the
 * line found can pull in further tables. PretestTable has two readings, words in GoodBlockSummary
 * and per-die flags in DieMapText, so the path taken decides which one applies.
 */
#include "info/report_status_text.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <QStringList>

#include "production/result_codes.h"

namespace info {

namespace {

constexpr int kChannels = 4;
constexpr int kCes = 4;
constexpr size_t kFlashIdEntry = 16;                                       // FlashIdTable[CH][CE]
// Derived from the declared size of the map, so the stride follows when the per-die part changes;
// with 32 bytes per die the entry of CH1 CE2 starts at 6 x 32 = 192.
constexpr size_t kShallowEraseEntry = sizeof(PortResultRecord::ShallowEraseMap) / (kChannels * kCes);  // [CH][CE][32]
constexpr size_t kGradeModeByte = 240;         // drive information: 0x89 in grade mode
constexpr uint8_t kGradeMode = 0x89;
constexpr size_t kShallowChannelMask = 0x10;   // drive information: channels with shallow-erase fixing
constexpr size_t kShallowCeMask = 0x11;        // and their CEs

// The mask keeps the value to two hex digits; a negative int would otherwise print as eight. The
// pattern is used as a format string and must hold exactly one unsigned placeholder.
QString Hex2(const char* pattern, int value) { return QString::asprintf(pattern, unsigned(value) & 0xFFu); }

// One row per CE introduced by "CE%d  ", one cell per channel, each row ended by CR LF.
QString Grid(const std::function<QString(int ch, int ce)>& cell) {
    // Rows are CEs and columns are channels, the reverse of the record's [CH][CE] order, so the
    // callback gets both numbers and does its own indexing. Each cell brings its own padding,
    // which has to match the column width in the caller's heading; the row label takes five
    // characters.
    QString out;
    for (int ce = 0; ce < kCes; ++ce) {
        out += QString::asprintf("CE%d  ", ce);
        for (int ch = 0; ch < kChannels; ++ch) out += cell(ch, ce);
        out += QStringLiteral("\r\n");
    }
    return out;
}

// Builds the word from single bytes, low byte first, so neither host byte order nor alignment
// matters: bytes F4 01 give 0x01F4, which is 500.
uint16_t LeWord(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// ------------------------------------------------------------ library calls

// What follows the header line of an entry.
enum class After : uint8_t {
    ReturnLine,       // the return code's line
    EmptyLine,        // CR LF only
    Nothing,
    EmptyLineNotice,  // CR LF and the controller notice
};

// What a return code's line brings along.
enum class Extra : uint8_t { None, DieMap, BlockReport, ShallowErase };

// unlistedEmpty matters only together with After::ReturnLine, because the other kinds end the
// description before a return code is looked up.
struct LibraryEntry {
    uint8_t sub;
    const char* exportName;
    After after;
    bool unlistedEmpty;  // an unlisted return code gives an empty line instead of "Unknown Fail"
};

// Sub codes have to stay unique, as the first match wins. A sub code without a row, such as 0x22,
// gets no description at all.
constexpr LibraryEntry kEntries[] = {
    {0x01, "_ZelPtestCheckRunMode", After::ReturnLine, false},
    {0x02, "_ZelDataInVendorCmdReadGlobEraseCnt", After::EmptyLine, false},
    {0x03, "_ZelPtestDownloadMpisp", After::ReturnLine, false},
    {0x04, "_ZelPtestReadRomVersion", After::EmptyLine, false},
    {0x05, "_ZelPtestChkGPIOSetting", After::ReturnLine, false},
    {0x06, "_ZelPtestSramTest", After::ReturnLine, false},
    {0x07, "_ZelPtestFlashConnectivityTest", After::ReturnLine, false},
    {0x08, "_ZelPtestSetChCeMap", After::ReturnLine, false},
    {0x09, "_ZelPtestTranDriveSettingTableToParamTable", After::ReturnLine, false},
    {0x0A, "_ZelPtestSetCardMode", After::ReturnLine, false},
    {0x0B, "_ZelPtestTranRTC", After::EmptyLineNotice, false},
    {0x0C, "_ZelPtestSetPMIC", After::Nothing, false},
    {0x0D, "_ZelPtestTranAdj", After::ReturnLine, false},
    {0x0E, "_ZelPtestCheckRDTReport", After::ReturnLine, false},
    {0x0F, "_ZelPtestScanEraseBadBlock", After::ReturnLine, true},
    {0x10, "_ZelPtestGenBadBlockBitMap", After::EmptyLine, false},
    {0x11, "_ZelPtestCalBadBlockCnt", After::ReturnLine, false},
    {0x12, "_ZelPtestScanOrgBadBlock", After::ReturnLine, false},
    {0x13, "_ZelPtestSetSystemBlockAndBoundaryBlock", After::ReturnLine, false},
    {0x14, "_ZelPtestGenDiffAddrTable", After::ReturnLine, false},
    {0x15, "_ZelPtestSetDiskCapacity", After::ReturnLine, false},
    {0x16, "_ZelPtestDownloadIsp", After::ReturnLine, false},
    {0x17, "_ZelPtestCalculateInfoBlockBufSize", After::ReturnLine, false},
    {0x18, "_ZelPtestGenInfoBlockBuf", After::ReturnLine, false},
    {0x19, "_ZelPtestSaveInfoBlock", After::ReturnLine, false},
    {0x1A, "_ZelPtestWriteMpInfo", After::ReturnLine, false},
    {0x1B, "_ZelPtestResetDrive", After::ReturnLine, false},
    {0x1C, "_ZelNVMeIdentifyDevice", After::EmptyLine, false},
    {0x1D, "_ZelPtestReadDriveInfo", After::ReturnLine, false},
    {0x1E, "_ZelDataOutVendorCmdProgSpiRom", After::Nothing, false},
    {0x1F, "_ZelPtestDumpSysBlock", After::ReturnLine, false},
    {0x20, "_ZelPtestRefRTLastBad", After::ReturnLine, false},
    {0x21, "_ZelPtestCompareInfoCheckSum", After::ReturnLine, false},
    {0x23, "_ZelPtestShallowEraseFix", After::ReturnLine, false},
    {0x3A, "_ZelPtestCalBadBlockCnt2", After::ReturnLine, false},
};

// A whole text is used as a format string and supplies its own prefix and line ends. Other texts
// are appended literally, so a percent sign prints as it stands there but would be read as a
// placeholder in a whole text.
struct ReturnLine {
    uint8_t sub;
    uint8_t code;
    const char* text;  // "(0x%.2X) : " + text + CR LF, unless whole
    Extra extra = Extra::None;
    bool whole = false;  // text is the whole line's pattern with the code's placeholder
};

// A return code has meaning only within its sub code: 0x27 has one text under 0x09 and others
// under 0x17 and 0x18. Code 0 gets no special treatment and has its own text under 0x09 and 0x19.
// A row takes effect only if kEntries marks its sub code After::ReturnLine.
constexpr ReturnLine kReturnLines[] = {
    {0x01, 0x02, "Issue Read Drive Info Vendor Command Fail"},
    {0x03, 0x02, "Vendor Command Flow Fail when Download Code"},
    {0x03, 0x03, "Vendor Command Flow Fail when Check Mode"},
    {0x03, 0x04, "Vendor Command Flow Fail when CPU Reset"},
    {0x05, 0x01, "GPIO Toggle Pin Error"},
    {0x05, 0x02, "GPIO Reliable Pin Error"},
    {0x05, 0x03, "Check GPIO Setting Vendor Command Fail"},
    {0x06, 0x01, "Test SRAM Vendor Command Fail"},
    {0x06, 0x02, "SRAM Test has Error"},
    {0x07, 0x03, "Dll Not Support the Nand Now, Please inform the DLL RD"},
    {0x07, 0x0A, "Read Flash ID Vendor Command Fail"},
    {0x07, 0x0B, "Vendor Command Flow Fail when Read Connectivity Test"},
    {0x07, 0x12, "Flash ID is Different with Flash Database", Extra::DieMap},
    {0x08, 0x0C, "Die Numbers per CE is different with Flash Database", Extra::DieMap},
    {0x08, 0x0D, "(0x%.2X) :CE Location per CH is different\r\n", Extra::DieMap, true},
    {0x08, 0x0E, "CE Map Mismatch Setting"},
    {0x08, 0x0F, "CH Map Mismatch Setting"},
    {0x08, 0x10, "(0x%.2X) : The Number of CH or CE is Zero\r\nPlease Check Flash ID CH/CE Map", Extra::None, true},
    {0x09, 0x00, "SLC Block Over Bound"},
    {0x09, 0x01, "Calculate SLC Bank Error"},
    {0x09, 0x02, "Calculate SLC Bank Error"},
    {0x09, 0x03, "Get FlashType Error, FalshType is 0. Need to Add Support"},
    {0x09, 0x27, "It's not TLC Flash"},
    {0x09, 0x28, "Parameter Table is not Correctness"},
    {0x0A, 0x01, "Set Card Mode Vendor Command Fail"},
    {0x0D, 0x01, "No Good Window for Read", Extra::DieMap},
    {0x0D, 0x02, "No Good Window for Program", Extra::DieMap},
    {0x0D, 0x03, "Program All Fail in Training Read Procedure", Extra::DieMap},
    {0x0D, 0x04, "Read All Fail in Training Read Procedure", Extra::DieMap},
    {0x0D, 0x05, "Program All Fail in Training Program Procedure", Extra::DieMap},
    {0x0D, 0x06, "Read All Fail in Training Program Procedure", Extra::DieMap},
    {0x0D, 0x07, "High Program High Read Fail", Extra::DieMap},
    {0x0E, 0x01, "Seed Table Error"},
    {0x0E, 0x02, "Cannot Find RDT Block"},
    {0x0E, 0x03, "Read RDT Result Vendor Command Fail"},
    {0x0E, 0x04, "Read Ram Fail in Step1"},
    {0x0E, 0x05, "Read Ram Fail in Step2"},
    {0x0E, 0x06, "Read Ram Fail in Step3"},
    {0x0E, 0x07, "Read Ram Fail in Step4"},
    {0x0F, 0x01, "Erase Nand Timeout"},
    {0x0F, 0x02, "Erase Block Erase Block Over"},
    {0x0F, 0x03, "Erase Block Address Error"},
    {0x0F, 0x04, "Nand Erase Command Fail"},
    {0x0F, 0x05, "Write Backup Error"},
    {0x0F, 0x06, "Write Last SLC Map Error"},
    {0x11, 0x01, "Cann't Find Any Bad Block"},
    {0x12, 0x01, "Nand Flash Time When Read"},
    {0x12, 0x02, "Block Address is Overflow"},
    {0x12, 0x03, "Block Address is Error"},
    {0x12, 0x04, "Maybe is SRAM problem, Please Check TSB SRAM"},
    {0x12, 0x05, "FBlock Number Per Die By Plane > Max FBlock Number"},
    {0x13, 0x01, "System Block is Over Range"},
    {0x13, 0x02, "First Block is Different"},
    {0x14, 0x01, "Diff Address Table Error Number Over Bound"},
    {0x14, 0x02, "Different ReMapping Fail"},
    {0x14, 0x03, "Phy Block Over Bound Fail, > Total FBlock"},
    {0x14, 0x04, "Build Type2 Fail: Type2 is not Align"},
    {0x14, 0x05, "Build Type2 Fail: Remain Good Plane is Over FBlock"},
    {0x14, 0x06, "Type2 Number is Over Bound"},
    {0x14, 0x07, "Diffent Address Table Error Number of Bit Map is Over Bound"},
    {0x14, 0x08, "Type2 Bit Counts is Over Bound"},
    {0x14, 0x09, "Diffent Address Table Error Number of RT Pool is Over Bound"},
    {0x15, 0x01, "Too much Bad Block", Extra::BlockReport},
    {0x15, 0x02,
     "(0x%.2X) : (Sector Per FBlock * MaxDataFBlock) < Total Data Sector\r\n"
     "         Disk Size is not Enough to Meet the Required Capacity",
     Extra::BlockReport, true},
    {0x15, 0x03, "Total Good Block Counts < Minimum required Good Block Counts", Extra::BlockReport},
    {0x15, 0x04, "Used FBlock != Total FBlock", Extra::BlockReport},
    {0x15, 0x05, "Spare Ratio is Zero", Extra::BlockReport},
    {0x16, 0x01, "Erase Block Flow has Fail"},
    {0x16, 0x02, "Program Block Flow has Fail"},
    {0x16, 0x03, "ISP Check Sum Fail"},
    {0x17, 0x17, "Get Total Plane of BootIspExt Fail"},
    {0x17, 0x18, "Get Total Plane of BootIsp Retry Fail"},
    {0x17, 0x19, "Get Total Plane of BootIsp Fail"},
    {0x17, 0x20, "Get Total Plane of SeedTable Fail"},
    {0x17, 0x21, "Get Total Plane of Parameter Table Fail"},
    {0x17, 0x22, "Get Total Plane of Org Bad Block Status Table Fail"},
    {0x17, 0x23, "Get Total Plane of Bad Block Bit Map Table Fail"},
    {0x17, 0x24, "Get Total Plane of Total Diff Address Table Fail"},
    {0x17, 0x25, "Get Total Plane of ISP Block Fail"},
    {0x17, 0x26, "Diffent Address Table Error Number of RT Pool is Over Bound"},
    {0x17, 0x27, "Get Total Plane of Option Rom Fail"},
    {0x17, 0x28, "Get Total Plane of RDT Result Fail"},
    {0x17, 0x29, "Data is Over Flow"},
    {0x18, 0x26, "Parameter Table Doesn't Exist"},
    {0x18, 0x27, "Fill PS4 Info Bank Fail, it's SieveTest.dll will not match ISP bin issue"},
    {0x19, 0x00, "Erase Block(Info) Fail"},
    {0x19, 0x01, "Program Flash Page Fail"},
    {0x19, 0x02, "Read Info Block and Compare Mismatch"},
    {0x19, 0x03, "Erase Block(Index) Fail"},
    {0x19, 0x04, "Erase Block(Index) Fail"},
    {0x19, 0x05, "CompareISPCSErrNumForDifferent"},
    {0x19, 0x06, "ECC Fail"},
    {0x19, 0x07, "Vendor Command when Read Fail"},
    {0x19, 0x08, "Get Checksum Vendor Command Fail"},
    {0x19, 0x09, "Checksum is Mismatch"},
    {0x1A, 0x01, "Erase Block Vendor Command Fail"},
    {0x1A, 0x02, "Program Flash Page Vendor Command Fail"},
    {0x1A, 0x03, "Read MpInfo Back and Compare is MisMatch"},
    {0x1B, 0x02, "Issue Reset CPU Vendor Command Fail"},
    {0x1D, 0x01, "Issue Read Drive Info Vendor Command Fail"},
    {0x1F, 0x02, "Read Drive Info Vendor Command Fail"},
    {0x20, 0x01, "Parameter Table is Lost but uDumpSysBlockSucsFlag bit0 is High"},
    {0x21, 0x08, "Vendor Command Get Info Block Checksum Fail"},
    {0x21, 0x09, "Info Block Checksum is Different"},
    {0x23, 0x01, "Shallow Erase Fix Vendor Command Fail"},
    {0x23, 0x02, "Mixed Different Flash Fail", Extra::ShallowErase},
    {0x23, 0x03, "Page Read Fail", Extra::ShallowErase},
    {0x3A, 0x01, "Bad Blocks Per Plane Over Threshold"},
};

// The result points into the constant table, so it stays valid and is not to be freed; null means
// the sub code is unlisted.
const LibraryEntry* FindEntry(uint8_t sub) {
    for (const LibraryEntry& e : kEntries)
        if (e.sub == sub) return &e;
    return nullptr;
}

// Both keys must match. Null is an expected result, which LibraryCallDescription turns into its
// fallback line.
const ReturnLine* FindReturnLine(uint8_t sub, uint8_t code) {
    for (const ReturnLine& l : kReturnLines)
        if (l.sub == sub && l.code == code) return &l;
    return nullptr;
}

// Burn-in failure bits in the order the description lists them.
struct FailBit {
    // Position counted from the lowest bit, 0 to 15, because the flags tested are a 16-bit word.
    int bit;
    const char* name;
};
// Table order, not bit number, sets the order of the names: flags 0x8012 give "Flash TimeOut,VDT
// Error,Total Fail Count Over TH". Set bits without a row here add nothing to the text.
constexpr FailBit kRdtFailBits[] = {
    {1, "Flash TimeOut"},
    {15, "VDT Error"},
    {4, "Total Fail Count Over TH"},
    {5, "Erase Fail Count Over TH"},
    {6, "Program Fail Count Over TH"},
    {7, "Read Fail Count Over TH"},
    {14, "Temperature Over TH"},
};

}  // namespace

// Reads the first six bytes of PretestTable as three little-endian words, so it fits only records
// in which that table holds block counts and not die flags. The leading line break sets the
// summary apart from whatever text comes before it.
QString GoodBlockSummary(const PortResultRecord& r) {
    const uint8_t* a = r.PretestTable;
    return QString::asprintf("\r\nCurrent Device Good Block      : %d\r\n", LeWord(a)) +
           QString::asprintf("FW Min. Require Good Block     : %d\r\n", LeWord(a + 2)) +
           QString::asprintf("Current Device Later Bad Block : %d\r\n", LeWord(a + 4));
}

// The per-channel totals are always written; the flag adds one further grid per plane. Counts are
// zero-padded to three digits, so 7 prints as "007" and the columns stay aligned up to 999.
QString BadBlockTables(const PortResultRecord& r, bool showBadBlockByPlane) {
    const QString header = QStringLiteral("     CH0     CH1     CH2     CH3\r\n");
    QString out = QStringLiteral("\r\nEach CH/CE Total Physical Bad Block:\r\n") + header +
                  Grid([&r](int ch, int ce) { return QString::asprintf("%03d     ", int(r.ChCeBadTotals[ch][ce])); }) +
                  QStringLiteral("\r\n");
    if (!showBadBlockByPlane) return out;
    out += QString::asprintf("Each CH/CE Total Physical Bad Block by Plane:(%u)\r\n", r.PlaneCount);
    // The heading above prints the record's own plane count, while the loop stops at
    // kReportPlanes, so a larger count shows in the heading without indexing past that limit.
    const uint32_t planes = std::min(r.PlaneCount, kReportPlanes);
    for (uint32_t p = 0; p < planes; ++p) {
        out += QString::asprintf("Plane%u\r\n", p) + header +
               Grid([&r, p](int ch, int ce) {
                   return QString::asprintf("%03d     ", int(r.ChCeUnitBadCounts[p][ch][ce]));
               }) +
               QStringLiteral("\r\n");
    }
    return out;
}

// With none of the listed bits set, the heading stands alone. No line break is added at the end,
// so the text that follows has to bring its own.
QString BurnInFailDescription(uint16_t rdtFailFlags) {
    QStringList names;
    for (const FailBit& b : kRdtFailBits)
        if (rdtFailFlags & (1u << b.bit)) names << QString::fromLatin1(b.name);
    return QStringLiteral("\r\nRDT Fail Description:") + names.join(QLatin1Char(','));
}

// Prints the requirement beside the measured speeds but does not compare them; the caller decides
// by error code when this table belongs in the report.
QString WriteSpeedTableText(const PortResultRecord& r) {
    return QStringLiteral("\r\n\r\nProgram one SLC Block Speed for each CH/CE: \r\n") +
           QString::asprintf("Test Speed Requirement: %d MB/S\r\n\r\n", int(r.MinProgSpeed)) +
           QStringLiteral("     CH0   CH1   CH2   CH3\r\n") + Grid([&r](int ch, int ce) {
               // Only the first value of the die's entry is shown. Zero prints as dashes rather
               // than "000", in the same six-character width.
               const uint32_t speed = r.WriteSpeedTable[ch][ce][0];
               return speed == 0 ? QStringLiteral("---   ") : QString::asprintf("%03d   ", int(speed));
           });
}

// The mode byte in the drive information picks both the heading and the cell form, and the two
// must agree: columns are 5 characters wide in grade mode and 14 otherwise.
QString FlashIdTableText(const PortResultRecord& r) {
    const bool grade = r.DriveInfo[kGradeModeByte] == kGradeMode;
    QString out = QStringLiteral("\r\n\r\nDifferent Grade Die: \r\n");
    out += grade ? QStringLiteral("     CH0  CH1  CH2  CH3\r\n")
                 : QStringLiteral("     CH0           CH1           CH2           CH3\r\n");
    out += Grid([&r, grade](int ch, int ce) {
        // Flat offset into a channel-major table: CH2 CE1 is entry 2 x 4 + 1 = 9 and starts at
        // byte 144.
        const uint8_t* id = r.FlashIdTable + size_t(ch * kCes + ce) * kFlashIdEntry;
        // This test has to come before the number forms: the letter X is 88, so such an entry
        // would print as 134 in grade mode and as hex bytes 5858 otherwise.
        if (id[0] == 'X' && id[1] == 'X') return grade ? QStringLiteral("--   ") : QStringLiteral("--            ");
        // In grade mode the first byte is shown as a decimal number with 46 added, so a byte of 5
        // prints as 51.
        if (grade) return QString::asprintf("%02d   ", id[0] + 46);
        // Five of the entry's 16 bytes are shown: ten hex digits and four blanks make up the
        // 14-character column.
        return QString::asprintf("%.2X%.2X%.2X%.2X%.2X    ", id[0], id[1], id[2], id[3], id[4]);
    });
    return out;
}

// Shows the same flags twice, first as a list of names and then as a grid. It needs a record whose
// PretestTable holds one flag byte per die, 16 in all.
QString DieMapText(const PortResultRecord& r) {
    const uint8_t* flags = r.PretestTable;  // CH x 4 + CE
    QString out = QStringLiteral("\r\nThe Below Dies are Different: ");
    // Division and remainder undo the flat index: flag 6 is Ch1_Ce2. The list therefore runs
    // channel by channel, while the grid below runs CE by CE.
    for (int i = 0; i < kChannels * kCes; ++i)
        if (flags[i]) out += QString::asprintf("Ch%d_Ce%d, ", i / kCes, i % kCes);
    out += QStringLiteral("\r\n\r\nCH/CE Die Map :\r\n") + QStringLiteral("    CH0    CH1    CH2    CH3\r\n");
    out += Grid([flags](int ch, int ce) {
        // The seven blanks match the width of a marked cell; a shorter filler would shift later
        // marks under the wrong channel.
        return flags[ch * kCes + ce] ? QStringLiteral("X      ") : QString(7, QLatin1Char(' '));
    });
    return out;
}

// Combines two sources: the masks in the drive information say which dies took part, and the map
// gives the result for each of them.
QString ShallowEraseTableText(const PortResultRecord& r) {
    const uint8_t channels = r.DriveInfo[kShallowChannelMask];
    const uint8_t ces = r.DriveInfo[kShallowCeMask];
    QString out = QStringLiteral("\r\n\r\nShallow Erase Fixed for each CH/CE: \r\n") +
                  QStringLiteral("     CH0   CH1   CH2   CH3\r\n");
    out += Grid([&r, channels, ces](int ch, int ce) {
        // Both masks must have the die's bit set. With channels 0x03 and CEs 0x01, only CH0 CE0
        // and CH1 CE0 show a result; the rest get a dash and their map bytes are not read.
        if (!(channels & (1u << ch)) || !(ces & (1u << ce))) return QStringLiteral(" -    ");
        // Only the first byte of the die's entry counts. Values other than 1 and 2, zero included,
        // fall through to "Not Fixed".
        switch (r.ShallowEraseMap[size_t(ch * kCes + ce) * kShallowEraseEntry]) {
        case 2: return QStringLiteral(" N    ");
        case 1: return QStringLiteral(" O    ");
        default: return QStringLiteral(" X    ");
        }
    });
    out += QStringLiteral("\r\nN : Read Fail\r\nO : Fixed\r\nX : Not Fixed\r\n");
    return out;
}

// Returns an empty string for an unlisted sub code. Otherwise it writes the header line, then
// whatever the entry's After value asks for, and last the tables tied to the return code.
QString LibraryCallDescription(const PortResultRecord& r, bool showBadBlockByPlane) {
    const LibraryEntry* e = FindEntry(r.SubCode);
    if (!e) return {};
    QString out = Hex2("(0x%.2X) : ", r.SubCode) + QLatin1String(e->exportName) + QStringLiteral(" Report Fail\r\n");
    // Three of the four kinds return here, so the record's return code is left out of their text
    // whatever its value.
    switch (e->after) {
    case After::Nothing: return out;
    case After::EmptyLine: return out + QStringLiteral("\r\n");
    case After::EmptyLineNotice:
        return out + QStringLiteral("\r\n") +
               QStringLiteral("\r\nNotice:Controller issue, need to remount controller or send back to analyze\r\n");
    case After::ReturnLine: break;
    }
    const uint8_t code = r.LibraryReturnCode;
    const ReturnLine* line = FindReturnLine(r.SubCode, code);
    // An unlisted code ends the description without extra tables. Sub code 0x06 with code 0x07
    // gives "(0x07) : Unknown Fail", while 0x0F, the one entry with unlistedEmpty set, gives just
    // a line break.
    if (!line) return out + (e->unlistedEmpty ? QStringLiteral("\r\n") : Hex2("(0x%.2X) : Unknown Fail\r\n", code));
    // Only whole texts go through the formatter as patterns; for the others the prefix is
    // formatted separately and the text is appended unchanged.
    out += line->whole ? Hex2(line->text, code)
                       : Hex2("(0x%.2X) : ", code) + QLatin1String(line->text) + QStringLiteral("\r\n");
    switch (line->extra) {
    case Extra::None: break;
    case Extra::DieMap: out += DieMapText(r); break;
    // The flag reaches this point from the report's caller, so a capacity failure shows plane
    // tables under the same choice as a pass report.
    case Extra::BlockReport: out += GoodBlockSummary(r) + BadBlockTables(r, showBadBlockByPlane); break;
    case Extra::ShallowErase: out += ShallowEraseTableText(r); break;
    }
    return out;
}

// Uses the same block summary and tables as a capacity failure, so a change to those helpers
// alters both reports.
QString ReportPassText(const PortResultRecord& r, bool showBadBlockByPlane) {
    return QString::asprintf("Total Pretest Bad (FBlock) : %d\r\n", int(r.PretestBad)) +
           QString::asprintf("Total Spare FBlock         : %d\r\n\r\n", int(r.SpareBlocks)) + GoodBlockSummary(r) +
           BadBlockTables(r, showBadBlockByPlane);
}

// Sections are appended in a fixed order: step, error, tables for the error code, die table for
// the step, library call. The order matters because the length limit at the end cuts from the
// back.
QString ReportFailText(const PortResultRecord& r, bool showBadBlockByPlane) {
    QString out = StepReportText(r.StepCode) + ErrorReportText(r.ErrorCode, r.TProgFailKind);
    switch (r.ErrorCode) {
    case 0x21: out += BurnInFailDescription(r.RdtFailFlags); break;
    case 0x33: out += WriteSpeedTableText(r); break;
    case 0x39: out += FlashIdTableText(r); break;
    default: break;
    }
    // Tests the step and not the error, so the die table is also added when this step ends with an
    // error code other than 0x39.
    if (r.StepCode == stepcode::kCheckSameGrade) out += FlashIdTableText(r);
    // Sub code 0 means there is no library call to describe. For a nonzero code that kEntries does
    // not list, the title appears with nothing below it.
    if (r.SubCode != 0) {
        out += QStringLiteral("\r\n\r\n========   DLL Error Description   ========\r\n");
        out += LibraryCallDescription(r, showBadBlockByPlane);
    }
    // Shorter texts pass unchanged; in longer ones the step and error texts at the front survive
    // and the last tables are lost first. The cut may fall in the middle of a row.
    return out.left(kFailReportLimit);
}

}  // namespace info
