// The controller family's own pages, decoded from byte images built here.
#include "info/mp_info_decoder.h"
#include "info/vendor_page_decoders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Page = std::vector<uint8_t>;

// Stores the low byte first, so 300 (0x012C) becomes 2C 01. The index is not checked: both at and
// at + 1 must lie inside the page.
void Le16(Page& p, size_t at, uint16_t v) {
    p[at] = uint8_t(v);
    p[at + 1] = uint8_t(v >> 8);
}

TEST(C6Page, ElevenRows) {
    // Parentheses give 1024 zero bytes; braces would make a page with a single element.
    Page page(1024);
    // Bytes 0x10 to 0x17 at rising addresses must print as 0x17161514 13121110. That proves a
    // 64-bit little-endian value, shown as two 32-bit halves with the high half first.
    for (size_t i = 0; i < 8; ++i) page[8 + i] = uint8_t(0x10 + i);  // reallocated sectors
    page[376] = 0x2A;                                                // max erase count
    Le16(page, 624, 300);                                            // NAND PE cycles
    const InfoRows rows = info::C6PageRows(page.data());
    // Stops here on a wrong count, because the lines below index up to row 10.
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0], (InfoRow{"Reallocated Sector Count", "0x17161514 13121110"}));
    EXPECT_EQ(rows[6], (InfoRow{"Max Erase Count", "0x00000000 0000002A"}));
    EXPECT_EQ(rows[10], (InfoRow{"NAND Pe Cycle", "300(0x012c)"}));
    const char* labels[] = {"Reallocated Sector Count", "Total Host Write Sector Count", "Total Host Read Sector Count",
                            "Total TLC Write Sector Count", "Total SLC Write Sector Count", "Average Erase Count",
                            "Max Erase Count", "Min Erase Count", "WAI Integer", "WAI Decimal", "NAND Pe Cycle"};
    // The order of the rows is part of what is checked, not just their presence.
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].item, labels[i]);
}

TEST(C6Page, FieldOffsets) {
    // each counter at its own offset: the lowest byte marks it
    const std::pair<size_t, size_t> at[] = {{96, 1}, {104, 2}, {240, 3}, {248, 4}, {368, 5}, {384, 7}, {592, 8}, {600, 9}};
    Page page(1024);
    // Each counter holds its own row number, so two exchanged offsets would show the wrong digit.
    // Rows 0, 6 and 10 are covered by the test above.
    for (auto [offset, row] : at) page[offset] = uint8_t(row);
    const InfoRows rows = info::C6PageRows(page.data());
    // Adding the row to '0' gives one digit, which works because the rows here stay below ten.
    for (auto [offset, row] : at) EXPECT_EQ(rows[row].description, "0x00000000 000000" + std::string(1, '0') + char('0' + row));
}

TEST(EraseCount, EntriesAndBounds) {
    // Two bytes per block make 4096 entries.
    Page table(8192);
    // The top bit is not part of the count, so 0x8005 reads as 5.
    Le16(table, 0, 0x8005);
    // The bad mark has to be tested before the top bit is dropped: 0xFFFF without that bit is
    // 32767, the same as the valid count in the next entry.
    Le16(table, 2, 0xFFFF);
    Le16(table, 4, 0x7FFF);
    const InfoRows rows = info::EraseCountRows(table.data(), table.size(), 3);
    EXPECT_EQ(rows, (InfoRows{{"Block 0", "5"}, {"Block 1", "Marked Bad or no exist"}, {"Block 2", "32767"}}));
    // A block count of zero gives no rows, even though the table has data.
    EXPECT_TRUE(info::EraseCountRows(table.data(), table.size(), 0).empty());
    // a block count beyond what the table holds is cut to the table's 4096 entries
    const InfoRows all = info::EraseCountRows(table.data(), table.size(), 0xFFFF);
    // The size has to hold before back() is used, since calling it on an empty list is undefined.
    ASSERT_EQ(all.size(), 4096u);
    EXPECT_EQ(all.back().item, "Block 4095");
}

// Builds a block with the run mode in byte 4 and sixteen 8-byte entries from byte 48, six bytes of
// each filled. Entries run CE first, e * 4 + c, unlike the channel-first tables of the port result
// record.
Page FlashIdBlock(uint8_t runMode) {
    Page block(2048);
    block[4] = runMode;
    // A byte tells where it came from: CE in bits 4 and 5, channel in bits 2 and 3, position
    // modulo 4 below, and 0x80 on the first byte. CE 2, channel 1 starts at 48 + 9 * 8 = 120 and
    // reads A4 25 26 27 24 25.
    for (int e = 0; e < 4; ++e)
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 6; ++i) block[48 + (e * 4 + c) * 8 + i] = uint8_t(e << 4 | c << 2 | i % 4) + uint8_t(0x80 * (i == 0));
    return block;
}

TEST(FlashMap, RomCodeShowsEveryEntry) {
    const Page ids = FlashIdBlock(0);
    // With both masks zero each line would be dashes if the masks were applied, so the real IDs
    // expected below show that run mode 0 ignores them.
    Page driveInfo(1024);  // masks 0: not read in ROM code
    const auto lines = info::FlashMapLines(ids.data(), driveInfo.data(), 1);
    EXPECT_EQ(lines[0], "CE0  84 05 06 07 04 05");
    EXPECT_EQ(lines[3], "CE3  B4 35 36 37 34 35");
}

TEST(FlashMap, MasksOfTheDriveInformation) {
    // Run mode 2 with the same IDs: now the masks decide which entries are shown.
    const Page ids = FlashIdBlock(2);
    Page driveInfo(1024);
    driveInfo[16] = 0x03;  // channels 0 and 1
    driveInfo[17] = 0x01;  // CE 0
    // The leading blank joins the one after the CE label, which gives the two blanks of a normal
    // line.
    const std::string dashes = " -- -- -- -- -- --";
    for (int c = 0; c < 4; ++c) {
        const auto lines = info::FlashMapLines(ids.data(), driveInfo.data(), c);
        if (c < 2)
            EXPECT_EQ(lines[0], c == 0 ? "CE0  80 01 02 03 00 01" : "CE0  84 05 06 07 04 05");
        else
            EXPECT_EQ(lines[0], "CE0 " + dashes);
        // CE 1 to 3 are outside the CE mask, so they stay dashes even on the two enabled channels.
        for (int e = 1; e < 4; ++e) EXPECT_EQ(lines[e], "CE" + std::to_string(e) + " " + dashes);
    }
}

TEST(FlashIdTable, CeAndChannelEntriesAndAllIdsText) {
    const Page ids = FlashIdBlock(2);
    // The table is built from the ID block alone, without the drive information, so no mask hides
    // an entry although the run mode is 2.
    const info::FlashIdTable table = info::FlashIdTableOf(ids.data());
    // CE 2, channel 1 is entry 9
    EXPECT_EQ(table[2][1], (info::FlashIdentifier{ids[48 + 72], ids[49 + 72], ids[50 + 72], ids[51 + 72], ids[52 + 72], ids[53 + 72]}));
    // The second argument is the channel. The text has one line per CE, as the first bytes 80, 90,
    // A0 and B0 show.
    EXPECT_EQ(info::AllFlashIdText(table, 0),
              "80, 01, 02, 03, 00, 01\r\n90, 11, 12, 13, 10, 11\r\nA0, 21, 22, 23, 20, 21\r\nB0, 31, 32, 33, 30, 31\r\n");
}

TEST(CardMode, Text) {
    struct Case {
        uint8_t card, param, option;
        std::string modeLines;
    };
    // Card mode 0x12 has bits 1 and 4 set and names interleave and SLC mode; 0x96 adds bits 2 and
    // 7 and with them two more lines. A clear option bit prints a "Disable" line, except for ONFI
    // Mode, which appears just when set. Clear parameter bits print nothing.
    const Case cases[] = {
        {0x12, 0x00, 0x00,
         "Card Mode = 0x12\r\nEnable Interleave\r\nEnable SLC Mode\r\n_____________________________\r\n"
         "Flash Param = 0x00\r\n_____________________________\r\n"
         "Flash Option = 0x00\r\nDisable Multi-Plane Read\r\nDisable Multi-Plane Program\r\nDisable Cache Read\r\n"
         "Disable Cache Program\r\nDisable Snap Read\r\n"},
        {0x00, 0xFF, 0xFF,
         "Card Mode = 0x00\r\nDisble Interleave\r\n_____________________________\r\n"
         "Flash Param = 0xFF\r\nTLC Flash\r\nSync Mode\r\nToggle Mode\r\nReliable Mode\r\nMulti-Plane Mode\r\n"
         "With Primary Command\r\nLSB Plane Bit\r\n_____________________________\r\n"
         "Flash Option = 0xFF\r\nEnable Multi-Plane Read\r\nEnable Multi-Plane Program\r\nEnable Cache Read\r\n"
         "Enable Cache Program\r\nONFI Mode\r\nEnable Snap Read\r\n"},
        {0x96, 0x00, 0x00,
         "Card Mode = 0x96\r\nEnable Interleave\r\nEnable Multi-Die\r\nEnable SLC Mode\r\nEnable Sandisk Dynamic Read\r\n"
         "_____________________________\r\nFlash Param = 0x00\r\n_____________________________\r\n"
         "Flash Option = 0x00\r\nDisable Multi-Plane Read\r\nDisable Multi-Plane Program\r\nDisable Cache Read\r\n"
         "Disable Cache Program\r\nDisable Snap Read\r\n"},
    };
    for (const Case& c : cases) {
        Page d(1024);
        // These three bytes vary by case. The geometry bytes below are the same each time, so the
        // expected text up to the double rule is shared.
        d[11] = c.card;
        d[12] = c.param;
        d[13] = c.option;
        d[19] = 2;
        d[20] = 4;
        d[21] = 2;
        d[22] = 8;
        d[23] = 1;
        d[66] = 16;
        // Page count and block count take 16 bits each; 1152 and 1010 would not fit in one byte.
        Le16(d, 70, 1152);
        Le16(d, 50, 1010);
        EXPECT_EQ(info::CardModeText(d.data()),
                  "Total 4 Channel\r\nTotal 2 CE\r\nTotal 1 Die Per CE\r\n2 Plane\r\nTotal 8 Intlv Ch Num\r\n"
                  "16K Page Flash\r\nPage Number: 1152\r\nTotal FBlock Number: 1010\r\n"
                  "=============================\r\n" +
                      c.modeLines);
    }
}

TEST(DeviceInfo, FieldsOfIdentifyAndDriveInformation) {
    Page id(4096), d(1024);
    // The serial number is padded with blanks to its full 20 bytes, and those blanks are expected
    // back. The version fills its 16 bytes with no room for a closing zero.
    const std::string sn = "SN12345678          ", mn = "QV5520 NVMe SSD", isp = "R0905A01ISPVER16";
    std::copy(sn.begin(), sn.end(), id.begin() + 4);
    // The model starts at byte 24, directly behind the serial's 20 bytes from byte 4, so the
    // serial has to end by its length. The model is shorter than its field and ends at the first
    // zero byte.
    std::copy(mn.begin(), mn.end(), id.begin() + 24);
    std::copy(isp.begin(), isp.end(), d.begin() + 512);
    d[528] = 'X';  // past the 16 bytes of the version
    Le16(d, 60, 12);
    Le16(d, 62, 34);
    const info::DeviceInfoFields f = info::DeviceInfoOf(id.data(), d.data());
    EXPECT_EQ(f.serial, sn);
    EXPECT_EQ(f.model, mn);
    // The firmware field was left zero, which must give an empty text rather than blanks.
    EXPECT_EQ(f.firmware, "");
    EXPECT_EQ(f.ispVersion, isp);
    EXPECT_EQ(f.originalBad, "12");
    EXPECT_EQ(f.pretestBad, "34");
}

// ---------------------------------------------------------------- MP information page
// Page offsets (image offset - 0x1000) of the MP information layout.
constexpr size_t kKeep = 0x10, kChip = 0x11, kMixed = 0x12, kPart = 0xC0, kPpid = 0x290, kGuid = 0x2B0,
                 kMpIsp = 0x300, kA1 = 0x310, kA2 = 0x320, kLib = 0x330, kTool = 0x340, kMask = 0x378,
                 kMsid = 0x3D0, kPsid = 0x3E0, kDriving = 0x400, kFlashDb = 0x600;

// Copies the characters without a closing zero; short texts end because the page starts out
// zeroed. The caller must make sure that the text fits, as nothing is checked.
void Put(Page& p, size_t at, const std::string& s) { std::copy(s.begin(), s.end(), p.begin() + at); }

TEST(MpInfo, RowsOfThePage) {
    Page page(2560);
    page[kKeep] = 1;
    page[kChip] = 0xAB;
    // Fills the field to its last byte, so the text can end by length alone.
    Put(page, kPart, std::string(72, 'P'));
    page[kPart + 72] = 'Z';  // next field not shown
    // The eight extra characters land on the start of the GUID at 0x290 + 32 = 0x2B0, so the GUID
    // must be written afterwards. Its first byte, 0xF0, then still follows the ePPID without a
    // zero between them.
    Put(page, kPpid, std::string(32, 'E') + "overflow");
    for (int i = 0; i < 16; ++i) page[kGuid + i] = uint8_t(0xF0 + i);
    Put(page, kMpIsp, "MPISP-1");
    Put(page, kA1, "BOOTA1");
    Put(page, kA2, "BOOTA2");
    Put(page, kLib, "LIB");
    Put(page, kTool, "D0905I");
    // Sixteen characters reach right up to the PSID at 0x3E0, again without a closing zero.
    Put(page, kMsid, "MSID0123456789AB");
    const std::string psid = "PSID-0123456789-ABCDEFGHIJKLMNOP";
    const uint8_t mask[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 8; ++i) page[kMask + i] = mask[i];
    // The PSID is stored XORed with the 8-byte mask, repeated four times, and the same XOR brings
    // it back. The first 'P', 0x50, is stored as 0x51.
    for (int i = 0; i < 32; ++i) page[kPsid + i] = uint8_t(psid[i] ^ mask[i % 8]);
    for (int i = 0; i < 512; ++i) {
        page[kDriving + i] = uint8_t(i);
        page[kFlashDb + i] = uint8_t(0xFF - i);
    }
    const InfoRows rows = info::MpInfoRows(page.data(), info::Secrets::Revealed);
    // Thirteen single rows, then two tables of 512 bytes at 16 bytes a row, 32 rows each: 77 in
    // total.
    ASSERT_EQ(rows.size(), 13u + 32u + 32u);
    const InfoRows head = {
        {"Keep RDT Result(Forge R0312A start support)", "Yes"},
        {"Chip Version(Forge R0409A start support)", "AB"},
        {"Check B1x Mixed(Forge R0411A start support)", "No"},
        {"Flash Part Name", std::string(72, 'P')},
        {"ePPID", std::string(32, 'E')},
        {"GUID", "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF"},
        {"MPISP Version", "MPISP-1"},
        {"BootISP A1 Version", "BOOTA1"},
        {"BootISP A2 Version", "BOOTA2"},
        {"SieveTest DLL Version", "LIB"},
        {"Forge Version", "D0905I"},
        {"MSID", "MSID0123456789AB"},
        {"PSID", psid},
    };
    EXPECT_EQ(InfoRows(rows.begin(), rows.begin() + 13), head);
    // Only the first row of a table carries its title; row 44, the last of the 32, has an empty
    // item and offset 0x1F0.
    EXPECT_EQ(rows[13], (InfoRow{"Driving Setting Table", "0x000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"}));
    EXPECT_EQ(rows[44], (InfoRow{"", "0x1F0: F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF"}));
    EXPECT_EQ(rows[45], (InfoRow{"Flash Database", "0x000: FF FE FD FC FB FA F9 F8 F7 F6 F5 F4 F3 F2 F1 F0"}));
    EXPECT_EQ(rows[76].item, "");
    EXPECT_EQ(rows[76].description.substr(0, 7), "0x1F0: ");
}

TEST(MpInfo, SecretsMaskedUnlessRevealed) {
    Page page(2560);
    Put(page, kMsid, "MSID0123456789AB");
    Put(page, kPsid, "PSIDPSIDPSIDPSIDPSIDPSIDPSID9876");  // mask of zeros: shown as stored
    const InfoRows rows = info::MpInfoRows(page.data(), info::Secrets::Masked);
    // The length stays visible and the last four characters are shown: 12 stars for 16 characters,
    // 28 for the 32 of the PSID.
    EXPECT_EQ(rows[11].description, std::string(12, '*') + "89AB");
    EXPECT_EQ(rows[12].description, std::string(28, '*') + "9876");
    // A text of three characters is hidden whole, since its last four would be everything.
    EXPECT_EQ(info::MaskedSecret("abc"), "***");
    EXPECT_EQ(info::MaskedSecret(""), "");
}

TEST(MpInfo, PsidCharacterEqualToItsMaskDropsOut) {
    Page page(2560);
    for (int i = 0; i < 8; ++i) page[kMask + i] = uint8_t(0x40 + i);
    const std::string psid = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    for (int i = 0; i < 32; ++i) page[kPsid + i] = uint8_t(psid[i] ^ (0x40 + i % 8));
    // A stored byte equal to its mask gives zero after the XOR; here it takes the place of the
    // 'D'.
    page[kPsid + 3] = page[kMask + 3];  // unmasks to 0
    // The zero is skipped and does not end the text: the 28 characters after it are still
    // expected.
    EXPECT_EQ(info::UnmaskedPsid(page.data()), psid.substr(0, 3) + psid.substr(4));
}

}  // namespace
