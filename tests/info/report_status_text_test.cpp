// The report status texts of one port, from result records built here; the
// expected texts are written out in full.
#include "info/report_status_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Converts to UTF-8, so expected texts can be plain string literals and a failed comparison prints
// readably.
std::string S(const QString& s) { return s.toStdString(); }

// The braces value-initialise the record, so each test sets just the fields its text depends on;
// the expected zeros, such as "Good Block      : 0", rest on this.
PortResultRecord Record() {
    PortResultRecord r{};
    return r;
}

// A 4 x 4 grid: rows "CE0  ".."CE3  " with the cells of each channel.
std::string Grid(const char* const cells[4][4]) {  // cells[ce][ch]
    std::string out;
    for (int ce = 0; ce < 4; ++ce) {
        // The label takes five characters, which matches the five leading blanks of the heading
        // lines above these tables; the die map's heading has four.
        out += "CE" + std::to_string(ce) + "  ";
        // Cells are joined with nothing between them, so each cell text must bring its own
        // trailing blanks. Those blanks are part of the comparison, also in the last column.
        for (int ch = 0; ch < 4; ++ch) out += cells[ce][ch];
        out += "\r\n";
    }
    return out;
}

// Puts the same pointer into all sixteen cells and lets Grid format them, for a table in which no
// cell stands out.
std::string SameGrid(const char* cell) {
    const char* cells[4][4];
    for (auto& row : cells)
        for (auto& c : row) c = cell;
    return Grid(cells);
}

TEST(ReportStatusText, PassedPortListsTotalsAndOnePlaneTablePerPlane) {
    PortResultRecord r = Record();
    r.PretestBad = 12;
    r.SpareBlocks = 345;
    // Each value is a 16-bit number with its low byte first: 0x10, 0x27 is 0x2710, which is 10000.
    const uint8_t summary[6] = {0x10, 0x27, 0xE8, 0x03, 0x05, 0x00};  // 10000, 1000, 5
    std::memcpy(r.PretestTable, summary, sizeof summary);
    // The record is indexed channel first, while the text has a row per CE. Entry [2][1] therefore
    // prints as "007" in row CE1, third column.
    r.ChCeBadTotals[2][1] = 7;     // CH2, CE1
    // The per-plane counts are a separate source from the totals: this 42 shows up as "042" under
    // Plane1, while the totals table still prints 000 for CH0, CE3. Nothing is summed between the
    // two.
    r.ChCeUnitBadCounts[1][0][3] = 42;  // plane 1, CH0, CE3
    r.PlaneCount = 2;

    const std::string head =
        "Total Pretest Bad (FBlock) : 12\r\n"
        "Total Spare FBlock         : 345\r\n\r\n"
        "\r\nCurrent Device Good Block      : 10000\r\n"
        "FW Min. Require Good Block     : 1000\r\n"
        "Current Device Later Bad Block : 5\r\n"
        "\r\nEach CH/CE Total Physical Bad Block:\r\n"
        "     CH0     CH1     CH2     CH3\r\n"
        "CE0  000     000     000     000     \r\n"
        "CE1  000     000     007     000     \r\n"
        "CE2  000     000     000     000     \r\n"
        "CE3  000     000     000     000     \r\n"
        "\r\n";
    // With the flag false the text ends after the totals table, although the record holds plane
    // counts.
    EXPECT_EQ(S(info::ReportPassText(r, false)), head);

    const std::string planes =
        "Each CH/CE Total Physical Bad Block by Plane:(2)\r\n"
        "Plane0\r\n     CH0     CH1     CH2     CH3\r\n" + SameGrid("000     ") + "\r\n" +
        "Plane1\r\n     CH0     CH1     CH2     CH3\r\n"
        "CE0  000     000     000     000     \r\n"
        "CE1  000     000     000     000     \r\n"
        "CE2  000     000     000     000     \r\n"
        "CE3  042     000     000     000     \r\n"
        "\r\n";
    // The flag only appends: the text before the plane tables must stay the same to the byte.
    EXPECT_EQ(S(info::ReportPassText(r, true)), head + planes);
}

// The plane count comes from a byte of the drive's parameter table; the record
// holds four planes, and a larger count must not read past them.
TEST(ReportStatusText, PlaneCountBeyondTheRecordListsOnlyItsPlanes) {
    PortResultRecord r = Record();
    // Four is the last count that fits, five the first that does not, 255 the largest byte value,
    // and 0xFFFFFFFF would turn negative if it were taken as a signed int.
    for (uint32_t count : {4u, 5u, 255u, 0xFFFFFFFFu}) {
        r.PlaneCount = count;
        const std::string text = S(info::BadBlockTables(r, true));
        // The heading prints the count as the record has it, here even 4294967295; the limit
        // applies to the tables below it and not to this number.
        EXPECT_NE(text.find("by Plane:(" + std::to_string(count) + ")\r\n"), std::string::npos) << count;
        // Plane3 present and Plane4 absent together pin the cut at exactly four tables.
        EXPECT_NE(text.find("Plane3\r\n"), std::string::npos) << count;
        EXPECT_EQ(text.find("Plane4\r\n"), std::string::npos) << count;
    }
}

// A port failed in a vendor-command step, one failed in a library call and the
// decoders' variations, as whole texts.
TEST(ReportStatusText, FailTexts) {
    // The cases are filled by position, so the order of these members must match the rows below.
    // The name serves just to identify a failing row.
    struct Case {
        const char* name;
        uint8_t step, error, sub, ret, tprog;
        const char* text;
    };
    // Step and error give the first two lines; a sub code other than zero adds the library
    // section. In that section the sub code picks the function line and the return code the line
    // after it. Sub code 0x22 has no function line, so its section stops at the heading, whereas a
    // known sub code with an unlisted return code gives "Unknown Fail", an empty line or nothing,
    // depending on the sub code.
    const Case cases[] = {
        {"vendor step", 0x60, 0x1D, 0x00, 0x00, 0, "STEP : Reset CPU Fail (0x60)\r\nERROR : Reset CPU Fail (0x1D)"},
        {"library call", 0x30, 0x06, 0x05, 0x01, 0,
         "STEP : Pretest Fail (0x30)\r\nERROR : GPIO Setting Fail (0x06)"
         "\r\n\r\n========   DLL Error Description   ========\r\n"
         "(0x05) : _ZelPtestChkGPIOSetting Report Fail\r\n(0x01) : GPIO Toggle Pin Error\r\n"},
        {"unlisted return code", 0x30, 0x07, 0x06, 0x09, 0,
         "STEP : Pretest Fail (0x30)\r\nERROR : Sram Test Fail (0x07)"
         "\r\n\r\n========   DLL Error Description   ========\r\n"
         "(0x06) : _ZelPtestSramTest Report Fail\r\n(0x09) : Unknown Fail\r\n"},
        {"no return-code line", 0x30, 0x03, 0x02, 0x05, 0,
         "STEP : Pretest Fail (0x30)\r\nERROR : Read Global Erase Count Fail (0x03)"
         "\r\n\r\n========   DLL Error Description   ========\r\n"
         "(0x02) : _ZelDataInVendorCmdReadGlobEraseCnt Report Fail\r\n\r\n"},
        {"notice", 0x30, 0x1F, 0x0B, 0x01, 0,
         "STEP : Pretest Fail (0x30)\r\nERROR : Tran RTC Fail (0x1F)"
         "\r\n\r\n========   DLL Error Description   ========\r\n"
         "(0x0B) : _ZelPtestTranRTC Report Fail\r\n\r\n"
         "\r\nNotice:Controller issue, need to remount controller or send back to analyze\r\n"},
        {"nothing after the first line", 0x30, 0x22, 0x0C, 0x01, 0,
         "STEP : Pretest Fail (0x30)\r\nERROR : Set PMIC Fail (0x22)"
         "\r\n\r\n========   DLL Error Description   ========\r\n(0x0C) : _ZelPtestSetPMIC Report Fail\r\n"},
        {"unlisted code, empty line", 0x30, 0x0D, 0x0F, 0x33, 0,
         "STEP : Pretest Fail (0x30)\r\nERROR : Scan Erase Bad Block Fail (0x0D)"
         "\r\n\r\n========   DLL Error Description   ========\r\n"
         "(0x0F) : _ZelPtestScanEraseBadBlock Report Fail\r\n\r\n"},
        {"line without its end", 0x30, 0x09, 0x08, 0x10, 0,
         "STEP : Pretest Fail (0x30)\r\nERROR : Generate CH/CE Fail (0x09)"
         "\r\n\r\n========   DLL Error Description   ========\r\n"
         "(0x08) : _ZelPtestSetChCeMap Report Fail\r\n"
         "(0x10) : The Number of CH or CE is Zero\r\nPlease Check Flash ID CH/CE Map"},
        {"sub code without a row", 0x30, 0x09, 0x22, 0x01, 0,
         "STEP : Pretest Fail (0x30)\r\nERROR : Generate CH/CE Fail (0x09)"
         "\r\n\r\n========   DLL Error Description   ========\r\n"},
        {"tProg kind", 0x31, 0x41, 0x00, 0x00, 3,
         "STEP : Check RDT Result Fail (0x31)\r\n/(41)RDT Check TLC & SLC tProg Fail"},
        {"unknown step and error", 0x99, 0xEE, 0x00, 0x00, 0, "STEP : Unkown Fail (0x99)\r\nERROR : (0xEE)"},
        {"burn-in flags", 0x31, 0x21, 0x00, 0x00, 0,
         "STEP : Check RDT Result Fail (0x31)\r\nERROR : RDT Result Fail (0x21)"
         "\r\nRDT Fail Description:Flash TimeOut,Total Fail Count Over TH"},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps the codes of one row from reaching the next.
        PortResultRecord r = Record();
        r.State = 2;
        r.StepCode = c.step;
        r.ErrorCode = c.error;
        r.SubCode = c.sub;
        r.LibraryReturnCode = c.ret;
        r.TProgFailKind = c.tprog;
        // Bits 1 and 4 are set in every case, but their two phrases appear just in the burn-in
        // row. The tProg row shares step 0x31 and must not show them, so the error code decides.
        r.RdtFailFlags = 0x0012;
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
        EXPECT_EQ(S(info::ReportFailText(r, false)), c.text) << c.name;
    }
}

TEST(ReportStatusText, ChCeLocationLineHasNoBlankAfterTheColonAndTheDieMap) {
    PortResultRecord r = Record();
    r.StepCode = 0x30;
    r.ErrorCode = 0x09;
    r.SubCode = 0x08;
    r.LibraryReturnCode = 0x0D;
    // The same table that held the block summary in the pass text holds die marks here, one per
    // die at channel * 4 + CE: this is entry 6, the next one entry 12.
    r.PretestTable[1 * 4 + 2] = 1;  // CH1, CE2
    r.PretestTable[3 * 4 + 0] = 1;  // CH3, CE0
    // Rows are CEs and columns channels, the reverse of the record's order: the mark for CH1, CE2
    // belongs in row 2, column 1.
    const char* cells[4][4] = {
        {"       ", "       ", "       ", "X      "},
        {"       ", "       ", "       ", "       "},
        {"       ", "X      ", "       ", "       "},
        {"       ", "       ", "       ", "       "},
    };
    // The list of dies runs by channel, so Ch1_Ce2 comes before Ch3_Ce0 although the grid shows
    // CE0 first. A comma and a blank follow each name, the last one included.
    const std::string expected =
        "(0x08) : _ZelPtestSetChCeMap Report Fail\r\n"
        "(0x0D) :CE Location per CH is different\r\n"
        "\r\nThe Below Dies are Different: Ch1_Ce2, Ch3_Ce0, "
        "\r\n\r\nCH/CE Die Map :\r\n    CH0    CH1    CH2    CH3\r\n" +
        Grid(cells);
    EXPECT_EQ(S(info::LibraryCallDescription(r, false)), expected);
}

TEST(ReportStatusText, DiskCapacityLinesBringTheBlockReport) {
    PortResultRecord r = Record();
    r.SubCode = 0x15;
    r.LibraryReturnCode = 0x02;
    r.PlaneCount = 1;
    // The flag is passed on to the block report, which is why the plane table is expected further
    // down.
    const std::string text = S(info::LibraryCallDescription(r, true));
    const std::string start =
        "(0x15) : _ZelPtestSetDiskCapacity Report Fail\r\n"
        "(0x02) : (Sector Per FBlock * MaxDataFBlock) < Total Data Sector\r\n"
        "         Disk Size is not Enough to Meet the Required Capacity"
        "\r\nCurrent Device Good Block      : 0\r\n";
    // Only the beginning is compared. A text shorter than the expected start makes substr return
    // less, so the check fails without an exception.
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_NE(text.find("by Plane:(1)\r\nPlane0\r\n"), std::string::npos);
}

TEST(ReportStatusText, FlashIdTableInBothModes) {
    PortResultRecord r = Record();
    r.StepCode = 0x30;
    r.ErrorCode = 0x39;
    const uint8_t id[5] = {0x89, 0xD3, 0xAC, 0x32, 0xC6};
    // Each die has 16 bytes, of which five are filled; the die's place is channel * 4 + CE.
    for (int cell = 0; cell < 16; ++cell) std::memcpy(r.FlashIdTable + cell * 16, id, sizeof id);
    // Two 'X' characters at the start of the entry, here bytes 64 and 65, mark the die as absent,
    // and both modes print "--" for it.
    r.FlashIdTable[(1 * 4 + 0) * 16] = 'X';  // CH1, CE0: no die
    r.FlashIdTable[(1 * 4 + 0) * 16 + 1] = 'X';
    // Just the first byte changes, at offset 11 * 16 = 176. The ID table then shows 07D3AC32C6 and
    // the grade table 7 + 46 = 53.
    r.FlashIdTable[(2 * 4 + 3) * 16] = 7;  // CH2, CE3: grade 7 + 46

    const char* idCells[4][4];
    const char* gradeCells[4][4];
    for (int ce = 0; ce < 4; ++ce)
        for (int ch = 0; ch < 4; ++ch) {
            idCells[ce][ch] = "89D3AC32C6    ";
            gradeCells[ce][ch] = "183   ";  // 0x89 + 46
        }
    // In the ID table "--" is padded to the full 14 characters of a cell. In the grade table three
    // blanks follow whatever is printed, so "--" and "53" make narrower cells than "183".
    idCells[0][1] = "--            ";
    gradeCells[0][1] = "--   ";
    idCells[3][2] = "07D3AC32C6    ";
    gradeCells[3][2] = "53   ";
    const std::string head = "STEP : Pretest Fail (0x30)\r\nERROR : B1x Mixed Different Grade Fail(0x39)"
                             "\r\n\r\nDifferent Grade Die: \r\n";
    EXPECT_EQ(S(info::ReportFailText(r, false)),
              head + "     CH0           CH1           CH2           CH3\r\n" + Grid(idCells));
    // This byte alone switches the same record from IDs to grades, so the ID text has to be
    // checked before it is set.
    r.DriveInfo[240] = 0x89;
    EXPECT_EQ(S(info::ReportFailText(r, false)), head + "     CH0  CH1  CH2  CH3\r\n" + Grid(gradeCells));
}

TEST(ReportStatusText, WriteSpeedAndShallowEraseTables) {
    PortResultRecord r = Record();
    r.MinProgSpeed = 40;
    // Indexed by channel, then CE. A zero speed prints as "---", others with three digits, so 9
    // becomes "009" in row CE1 under CH3.
    r.WriteSpeedTable[0][0][0] = 55;
    r.WriteSpeedTable[3][1][0] = 9;
    const char* speed[4][4] = {
        {"055   ", "---   ", "---   ", "---   "},
        {"---   ", "---   ", "---   ", "009   "},
        {"---   ", "---   ", "---   ", "---   "},
        {"---   ", "---   ", "---   ", "---   "},
    };
    EXPECT_EQ(S(info::WriteSpeedTableText(r)), "\r\n\r\nProgram one SLC Block Speed for each CH/CE: \r\n"
                                                "Test Speed Requirement: 40 MB/S\r\n\r\n"
                                                "     CH0   CH1   CH2   CH3\r\n" +
                                                    Grid(speed));

    // The two bytes are bit masks, and a die is reported when both its channel bit and its CE bit
    // are set. Here that leaves CH0 and CH1 at CE0.
    r.DriveInfo[0x10] = 0x03;  // channels 0 and 1
    r.DriveInfo[0x11] = 0x01;  // CE 0
    // A die's mark is the first byte of its 32-byte entry: 2 prints N and 1 prints O.
    r.ShallowEraseMap[(0 * 4 + 0) * 32] = 2;
    r.ShallowEraseMap[(1 * 4 + 0) * 32] = 1;
    // The mark is the same 1 that gives O for channel 1, but bit 2 of the channel mask is clear,
    // so the cell shows "-".
    r.ShallowEraseMap[(2 * 4 + 0) * 32] = 1;  // channel 2 is not fixed here
    const char* shallow[4][4] = {
        {" N    ", " O    ", " -    ", " -    "},
        {" -    ", " -    ", " -    ", " -    "},
        {" -    ", " -    ", " -    ", " -    "},
        {" -    ", " -    ", " -    ", " -    "},
    };
    EXPECT_EQ(S(info::ShallowEraseTableText(r)), "\r\n\r\nShallow Erase Fixed for each CH/CE: \r\n"
                                                  "     CH0   CH1   CH2   CH3\r\n" +
                                                      Grid(shallow) +
                                                      "\r\nN : Read Fail\r\nO : Fixed\r\nX : Not Fixed\r\n");
}

}  // namespace
