// Judging a burn-in result block, sorting its bad-block list, the version
// text, the device name of result files and the texts made from a block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/rdt_blocks.h"
#include "production/rdt_result.h"
#include "production/rdt_result_text.h"

namespace {

using testutil::FailedRdtBlock;
using testutil::PassedRdtBlock;
using testutil::Put16;

TEST(RdtJudge, SignatureFinishedAndErrorWord) {
    std::vector<uint8_t> b = PassedRdtBlock();
    EXPECT_TRUE(HasRDTSignature(b.data()));
    EXPECT_TRUE(IsRDTFinished(b.data()));
    EXPECT_TRUE(IsRDTErrorCodeZero(b.data()));
    b[3] = '#';  // "RDT#"
    EXPECT_FALSE(HasRDTSignature(b.data()));
    b[8] = 2;
    EXPECT_FALSE(IsRDTFinished(b.data()));
    Put16(b, 0x0A, 0x0100);  // the high byte alone counts
    EXPECT_FALSE(IsRDTErrorCodeZero(b.data()));
}

TEST(RdtJudge, ProgramTimeMaxima) {
    std::vector<uint8_t> b(testutil::kRdtBytes, 0);
    Put16(b, 0x820 + 2 * 5, 100);   // SLC equal to the threshold passes
    Put16(b, 0x820 + 2 * 6, 101);   // over it fails and stays out of the maximum
    uint32_t slc = 0, tlc = 0;
    uint8_t bits = 0;
    EXPECT_FALSE(CheckRDTProgramTime(b.data(), true, 100, false, 0, &slc, &tlc, &bits));
    EXPECT_EQ(slc, 100u);
    EXPECT_EQ(tlc, 0u);
    EXPECT_EQ(bits, 0x01);

    struct Case { uint16_t v[3]; uint32_t out; };
    for (const Case& c : {Case{{5, 9, 7}, (5u << 16) | 9}, Case{{9, 5, 7}, 9u}}) {
        std::vector<uint8_t> t(testutil::kRdtBytes, 0);
        for (int i = 0; i < 3; ++i) Put16(t, 0x8A0 + 2 * (10 + i), c.v[i]);
        EXPECT_TRUE(CheckRDTProgramTime(t.data(), false, 0, true, 1000, &slc, &tlc, &bits));
        EXPECT_EQ(tlc, c.out);
        EXPECT_EQ(slc, 0u);
    }
}

uint16_t EntryBlock(const std::vector<uint8_t>& b, int i) { return uint16_t(b[0x8000 + i * 32 + 6] | b[0x8000 + i * 32 + 7] << 8); }

TEST(RdtSort, ByBlockWordStableAndTailsStay) {
    std::vector<uint8_t> b = FailedRdtBlock(6);
    const uint16_t blocks[6] = {0x0200, 0x00FF, 0x0100, 0x00FF, 0x0001, 0x0300};
    for (int i = 0; i < 6; ++i) Put16(b, 0x8000 + i * 32 + 6, blocks[i]);
    std::vector<uint8_t> seq = b;
    SortRDTBadBlocks(seq.data(), 6, 1);  // "Sort by Bad Seq" keeps the drive's order
    EXPECT_EQ(seq, b);

    const uint8_t loop1 = b[0x8000 + 1 * 32], loop3 = b[0x8000 + 3 * 32];
    SortRDTBadBlocks(b.data(), 6, 4);
    const uint16_t sorted[6] = {0x0001, 0x00FF, 0x00FF, 0x0100, 0x0200, 0x0300};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(EntryBlock(b, i), sorted[i]) << i;
    EXPECT_EQ(b[0x8000 + 1 * 32], loop1);  // equal keys keep their order
    EXPECT_EQ(b[0x8000 + 2 * 32], loop3);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b[0x8000 + i * 32 + 16], 0xA0 + i);  // bytes 16-31 stay in place
}

TEST(RdtSort, CountAboveTheListIsTakenAs4096) {
    std::vector<uint8_t> b = FailedRdtBlock(1);
    Put16(b, 0x8000 + 4095 * 32 + 6, 0);  // the last entry sorts to... nowhere beyond the list
    SortRDTBadBlocks(b.data(), 5000, 4);
    EXPECT_EQ(b.size(), testutil::kRdtBytes);
    EXPECT_EQ(EntryBlock(b, 0), 0);
}

TEST(RdtText, VersionAndDeviceNames) {
    const std::vector<uint8_t> b = PassedRdtBlock();
    EXPECT_EQ(RdtFirmwareVersionText(b.data()), QStringLiteral("U0615"));
    EXPECT_EQ(DeviceNameFromCaption(QStringLiteral("[Port3]FW Rev:X\rMN:M\rSN:ABC123")), QStringLiteral("ABC123"));
    EXPECT_EQ(DeviceNameFromCaption(QStringLiteral("[Port3]FW Rev:X\rMN:M\rSN:")), QString());
    EXPECT_EQ(DeviceNameFromCaption(QStringLiteral("SN:SERIAL-0001         ")), QStringLiteral("SERIAL-0001"));
    EXPECT_EQ(DeviceNameFromCaption(QStringLiteral("..no serial")), QStringLiteral("no serial"));
    // Outside text never leaves the folder: separators become '_'.
    EXPECT_TRUE(RdtFilePath(QStringLiteral("RDT File\\"), QString(), QStringLiteral("_RDT.bin")).endsWith(QStringLiteral("_RDT.bin")));
    EXPECT_TRUE(RdtFilePath(QStringLiteral("RDT File\\"), QStringLiteral("..\\..\\x/y"), QStringLiteral("_RDT.bin"))
                    .endsWith(QStringLiteral("RDT File\\.._.._x_y_RDT.bin")));
    EXPECT_EQ(RDTReadFailText(2), QStringLiteral("Cannot Find RDT Block"));
    EXPECT_EQ(RDTReadFailText(0), QStringLiteral("(0x00) : Unknown Fail"));
}

TEST(RdtText, SummaryOfErrorWordsAndRunTime) {
    std::vector<uint8_t> b = PassedRdtBlock();
    RdtSummaryText s = RdtSummary(b.data());
    EXPECT_TRUE(s.pass);
    EXPECT_EQ(s.result, QStringLiteral("RDT Pass"));
    EXPECT_EQ(s.runTime, QStringLiteral("3:02:05"));
    EXPECT_EQ(s.maxTemperature, QStringLiteral("47'C"));
    Put16(b, 0x0A, 0x8002);
    s = RdtSummary(b.data());
    EXPECT_EQ(s.result, QStringLiteral("RDT Fail:Flash TimeOut,VDT Error"));
    EXPECT_EQ(s.errorCode, QStringLiteral("0x8002"));
    Put16(b, 0x0A, 0x0100);
    EXPECT_EQ(RdtSummary(b.data()).result, QStringLiteral("RDT Fail:"));
}

TEST(RdtText, SettingWordsOfPageReportAndEightPortPage) {
    const std::vector<uint8_t> b = PassedRdtBlock();
    const auto rows = RdtSettingRows(b.data());
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[5].second, QStringLiteral("Enable"));
    EXPECT_EQ(rows[8].second, QStringLiteral("Write All Block Then Read"));
    EXPECT_EQ(rows[9].second, QStringLiteral("85'C"));
    EXPECT_EQ(rows[11].second, QStringLiteral("Don't Care"));
    const QString report = QString::fromLatin1(RdtReportText(b.data(), QString()));
    EXPECT_TRUE(report.contains(QStringLiteral("Erase Mode             :Enabled\r\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("Temperature TH         :85 'C\r\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("Total Fail TH          :200 Counts\r\n")));
    const QStringList eight = RdtSettingMemoLines(b.data());
    EXPECT_EQ(eight[0], QStringLiteral("Ref Mode : Reference total bad"));
    EXPECT_EQ(eight[11], QStringLiteral("Erase fail threshold : Don't care"));
}

TEST(RdtText, DetailChunksOf25Entries) {
    const std::vector<uint8_t> b = FailedRdtBlock(25);
    const RdtDetailText d = RdtDetail(b.data(), nullptr);
    ASSERT_EQ(d.memoChunks.size(), 3);  // max ECC, entries 1-20, entries 21-25
    EXPECT_TRUE(d.memoChunks[0].contains(QStringLiteral("<<<   RDT Max ECC by Die   >>>")));
    EXPECT_TRUE(d.memoChunks[1].startsWith(QStringLiteral("<<<   Bad Block Information   >>>\r\nFail type")));
    EXPECT_TRUE(d.memoChunks[1].endsWith(QStringLiteral("\r\n  ")));
    EXPECT_TRUE(d.memoChunks[2].startsWith(QStringLiteral("Fail type          Seq")));
    EXPECT_EQ(d.countText, QStringLiteral("25"));
    // Entry 1: an erase failure; entry 2: a program failure of page 0x0101 that timed out.
    const QStringList lines = d.memoChunks[1].split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines[3], QStringLiteral("Erase Fail 1          1     0  SLC     0x0300 / 768   xx                  30   0   0    0      0   50'C  No"));
    EXPECT_EQ(lines[4], QStringLiteral("Program Fail 1        2     1  TLC     0x02F9 / 761   0x0101 / 257        31   1   0    0      0   50'C  Yes"));
    int total = 0;
    for (auto& row : d.badCounts)
        for (int v : row) total += v;
    EXPECT_EQ(total, 25);
}

TEST(RdtText, EmptyListAndGarbageCounts) {
    const std::vector<uint8_t> passed = PassedRdtBlock();
    EXPECT_EQ(RdtDetail(passed.data(), nullptr).memoChunks.size(), 1);
    EXPECT_FALSE(QString::fromLatin1(RdtReportText(passed.data(), QString())).contains(QStringLiteral("Bad Block Information")));
    // A garbage count is listed as 4096 entries at most; nibbles above 3 lie outside the table.
    const std::vector<uint8_t> g = testutil::GarbageRdtBlock();
    const RdtDetailText d = RdtDetail(g.data(), nullptr);
    EXPECT_EQ(d.countText, QStringLiteral("65535"));
    int total = 0;
    for (auto& row : d.badCounts)
        for (int v : row) total += v;
    EXPECT_LE(total, 4096);
    EXPECT_EQ(d.memoChunks.size(), 1 + 4096 / 20 + 1);
}

// Each sort key orders the list by its own field: the entries below carry a
// different order in every field, so a key that compares another field (CH for
// CE, say) gives another list. Entry bytes (this test's table): 0 loop, 1 fail
// type, 2 mode, 3 CH<<4|CE, 4 LUN<<4|plane, 5 max ECC, 6-7 block, 8-9 page,
// 10 temperature, 15 time-out; bytes 16-31 stay in place.
TEST(RdtSort, EveryKeyComparesItsOwnField) {
    // rank of entry 0..3 in each field
    const int failType[4] = {3, 0, 2, 1}, loop[4] = {1, 3, 0, 2}, mode[4] = {2, 1, 3, 0}, block[4] = {3, 2, 0, 1},
              page[4] = {1, 0, 3, 2}, maxEcc[4] = {0, 3, 1, 2}, ch[4] = {2, 0, 1, 3}, ce[4] = {1, 2, 3, 0},
              lun[4] = {3, 1, 0, 2}, plane[4] = {0, 1, 3, 2}, temp[4] = {2, 3, 0, 1}, timeOut[4] = {1, 0, 2, 3};
    const uint16_t blockValue[4] = {0x0001, 0x00FF, 0x0100, 0x0200};  // ordered as words, not by the low byte
    const uint16_t pageValue[4] = {0x0002, 0x00FE, 0x0101, 0x0300};
    std::vector<uint8_t> b = FailedRdtBlock(4);
    for (int i = 0; i < 4; ++i) {
        uint8_t* e = &b[0x8000 + i * 32];
        e[0] = uint8_t(loop[i]);
        e[1] = uint8_t(failType[i]);
        e[2] = uint8_t(mode[i]);
        e[3] = uint8_t(ch[i] << 4 | ce[i]);
        e[4] = uint8_t(lun[i] << 4 | plane[i]);
        e[5] = uint8_t(maxEcc[i]);
        Put16(b, 0x8000 + i * 32 + 6, blockValue[block[i]]);
        Put16(b, 0x8000 + i * 32 + 8, pageValue[page[i]]);
        e[10] = uint8_t(temp[i]);
        e[15] = uint8_t(timeOut[i]);
    }
    struct Case {
        int key;
        const int* rank;  // null: the drive's order stays
    };
    const Case cases[] = {{0, failType}, {1, nullptr}, {2, loop},   {3, mode},   {4, block},  {5, page}, {6, maxEcc},
                          {7, ch},       {8, ce},      {9, lun},    {10, plane}, {11, temp},  {12, timeOut}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::vector<uint8_t> sorted = b;
        SortRDTBadBlocks(sorted.data(), 4, c.key);
        for (int i = 0; i < 4; ++i) {
            const int at = c.rank ? c.rank[i] : i;  // where entry i belongs
            EXPECT_TRUE(std::equal(b.begin() + 0x8000 + i * 32, b.begin() + 0x8000 + i * 32 + 16,
                                   sorted.begin() + 0x8000 + at * 32))
                << "entry " << i << " not at " << at;
            EXPECT_EQ(sorted[0x8000 + i * 32 + 16], 0xA0 + i);  // the tails stay
        }
    }
}

// The bad-block count table is indexed [CH][CE]; the report prints one line per
// CE with the CH columns.
TEST(RdtText, BadCountTableByChannelAndChipEnable) {
    int counts[4][4] = {};  // [CH][CE]
    counts[0][1] = 1;
    counts[1][0] = 2;
    counts[2][3] = 3;
    counts[3][2] = 4;
    counts[1][3] = 5;
    int n = 0;
    for (auto& row : counts)
        for (int v : row) n += v;
    std::vector<uint8_t> b = FailedRdtBlock(uint16_t(n));
    int i = 0;
    for (int c = 0; c < 4; ++c)
        for (int e = 0; e < 4; ++e)
            for (int k = 0; k < counts[c][e]; ++k, ++i) b[0x8000 + i * 32 + 3] = uint8_t(c << 4 | e);
    const RdtDetailText d = RdtDetail(b.data(), nullptr);
    for (int c = 0; c < 4; ++c)
        for (int e = 0; e < 4; ++e) EXPECT_EQ(d.badCounts[c][e], counts[c][e]) << "CH" << c << " CE" << e;
    const QString report = QString::fromLatin1(RdtReportText(b.data(), QString()));
    EXPECT_TRUE(report.contains(QStringLiteral("        CH0   CH1   CH2   CH3\r\n"
                                               "CE0       0     2     0     0\r\n"
                                               "CE1       1     0     0     0\r\n"
                                               "CE2       0     0     0     4\r\n"
                                               "CE3       0     5     3     0\r\n")))
        << report.toStdString();
}

}  // namespace
