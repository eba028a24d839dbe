// The standard NVMe pages of the ID-table page, decoded from byte images built here.
#include "info/info_rows.h"
#include "info/nvme_page_decoders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Page = std::vector<uint8_t>;

// Builds the expected text for bytes lo to hi of a page, highest address first because the fields
// are little-endian. Groups are counted from the low byte, so an uneven width leaves its short
// group in front: bytes 5..0 of a counting page give "0x0504 03020100".
std::string Hex(const Page& p, size_t lo, size_t hi) {
    // "0x" and the bytes hi..lo; fields wider than 4 bytes in groups of four.
    std::string s = "0x";
    const size_t width = hi - lo + 1;
    // The decrement sits inside the test, so the body runs for hi down to lo and still ends when
    // lo is 0, where an unsigned "i >= 0" would never turn false.
    for (size_t i = hi + 1; i-- > lo;) {
        char b[3];
        std::snprintf(b, sizeof b, "%.2X", p[i]);
        s += b;
        // No blank follows the lowest byte, which is how this text differs from the power state
        // rows, whose text ends in a blank.
        if (width > 4 && (i - lo) % 4 == 0 && i != lo) s += ' ';
    }
    return s;
}

// The decode rows right after the field row with this label.
std::vector<std::string> DecodesAfter(const InfoRows& rows, const std::string& label) {
    // A decode row is recognised by its empty item. Collection starts after the first row with the
    // label and ends at the next labelled row or the end of the list, so a caller sees the
    // complete set of decodes and an unexpected extra one makes a comparison fail.
    std::vector<std::string> out;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].item != label) continue;
        for (size_t j = i + 1; j < rows.size() && rows[j].item.empty(); ++j) out.push_back(rows[j].description);
        return out;
    }
    // A missing label is recorded as a failure here, so a mistyped label cannot pass as a field
    // that merely has no decodes. The test goes on with an empty list.
    ADD_FAILURE() << "no row " << label;
    return out;
}

// Returns the text of the first row with this label; a label that is not found fails the test and
// gives an empty string.
std::string ValueOf(const InfoRows& rows, const std::string& label) {
    for (const InfoRow& r : rows)
        if (r.item == label) return r.description;
    ADD_FAILURE() << "no row " << label;
    return {};
}

TEST(HexDump, LineFormatAndPrintableRange) {
    const uint8_t three[] = {0x41, 0x42, 0x00};
    // A short line is not padded to 16 bytes: the text column follows three blanks after the last
    // byte. The zero byte shows as a dot.
    EXPECT_EQ(info::HexDumpLines(three, 3), std::vector<std::string>{"0000 41 42 00   AB."});
    // These four values sit on both sides of the printable range: 0x20 and 0x7F are copied as they
    // are, while 0x1F and 0x80 become dots.
    const uint8_t edges[] = {0x7F, 0x80, 0x1F, 0x20};
    EXPECT_EQ(info::HexDumpLines(edges, 4), std::vector<std::string>{"0000 7F 80 1F 20   \x7F.. "});
}

TEST(HexDump, IdentifyPageGives256Lines) {
    Page page(4096);
    // The cast wraps at 256, so the pattern repeats every 16 lines and the last line holds F0 to
    // FF again.
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i);
    const auto lines = info::HexDumpLines(page.data(), page.size());
    // 4096 bytes at 16 per line make 256 lines. ASSERT stops the test here on a mismatch, since
    // the checks below index into the list.
    ASSERT_EQ(lines.size(), 256u);
    EXPECT_EQ(lines.front().substr(0, 5), "0000 ");
    // The last line starts at offset 4096 - 16 = 4080, which is 0FF0 in hex.
    EXPECT_EQ(lines.back(),
              "0FF0 F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF   ................");
    EXPECT_EQ(lines[4], "0040 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F   @ABCDEFGHIJKLMNO");
}

TEST(ListText, CaptionPaddedTo79ThenValueAndCrLf) {
    const InfoRows rows = {{"Block 0", "5"}, {"", "decode"}};
    // "Block 0" has 7 characters, so 72 blanks bring it to column 79. An empty caption becomes 79
    // blanks, which puts decode text under the values.
    EXPECT_EQ(info::ListText(rows), "Block 0" + std::string(72, ' ') + "5\r\n" + std::string(79, ' ') + "decode\r\n");
}

// Every hex field row of Identify Controller shows the bytes its label names: the page
// holds its own offsets (byte i = i mod 256), so each label's range fixes its value.
TEST(IdentifyController, EveryHexFieldShowsTheBytesItsLabelNames) {
    Page page(4096);
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i);
    const InfoRows rows = info::IdentifyControllerRows(page.data());
    int checked = 0;
    for (const InfoRow& r : rows) {
        // Labels name the high byte first, so the first number read goes to hi. A single-byte
        // label such as "Byte 512" yields one number in the first scan and is taken by the second,
        // with lo set equal to hi. Decode rows have an empty item, match neither and are skipped.
        unsigned hi = 0, lo = 0;
        if (std::sscanf(r.item.c_str(), "Byte %u-%u", &hi, &lo) == 2) {
        } else if (std::sscanf(r.item.c_str(), "Byte %u", &hi) == 1) {
            lo = hi;
        } else {
            continue;
        }
        // These rows are not in the plain hex form that Hex builds: the text fields print
        // characters, the IEEE row gives each byte its own 0x, and the power state rows end in a
        // blank. Other tests, or the check after the loop, cover them.
        if (r.item.find("Descriptor(PSD") != std::string::npos || r.item.find("(SN)") != std::string::npos ||
            r.item.find("(MN)") != std::string::npos || r.item.find("(FR)") != std::string::npos ||
            r.item.find("(IEEE)") != std::string::npos || r.item.find("(SUBNQN)") != std::string::npos)
            continue;
        EXPECT_EQ(r.description, Hex(page, lo, hi)) << r.item;
        ++checked;
    }
    // The table has 53 field rows, and five of them (SN, MN, FR, IEEE, SUBNQN) are skipped above,
    // leaving 48. Without this count the loop would also pass if no label could be parsed. Update
    // it together with the 53 in AllPowerStatesWhateverNpss when a field is added.
    EXPECT_EQ(checked, 48);
    EXPECT_EQ(ValueOf(rows, "Byte 75-73 IEEE OUI Identifier(IEEE)"), "0x4B 0x4A 0x49");
}

TEST(IdentifyController, TextFieldsStopAtNulAndKeepBlanks) {
    // The page starts zeroed, so a text shorter than its field is followed by NUL bytes. The
    // 15-character model name in its 40-byte field relies on this, while the serial number fills
    // its field with blanks that must survive.
    Page page(4096);
    const std::string sn = "SN0001              ";  // 20 bytes, trailing blanks
    std::copy(sn.begin(), sn.end(), page.begin() + 4);
    const std::string mn = "QV5520 NVMe SSD";
    std::copy(mn.begin(), mn.end(), page.begin() + 24);
    const std::string fr = "FW000001";  // all 8 bytes, no NUL
    std::copy(fr.begin(), fr.end(), page.begin() + 64);
    page[72] = 'X';  // the next field does not leak into the revision
    // The field is bytes 768 to 1023, exactly 256, so the decoder has to stop at the field's
    // length and not wait for a NUL.
    std::string nqn(256, 'n');  // a full field without NUL
    std::copy(nqn.begin(), nqn.end(), page.begin() + 768);
    const InfoRows rows = info::IdentifyControllerRows(page.data());
    EXPECT_EQ(ValueOf(rows, "Byte 23-4 Serial Number(SN)"), sn);
    EXPECT_EQ(ValueOf(rows, "Byte 63-24 Model Name(MN)"), mn);
    EXPECT_EQ(ValueOf(rows, "Byte 71-64 Firmware Revision(FR)"), fr);
    EXPECT_EQ(ValueOf(rows, "Byte 1023-768 NVM Subsystem NVMe Qualified Name(SUBNQN)"), nqn);
}

// Each case sets one byte of a zeroed page and lists the full decode of one label. The byte need
// not be the first of its field: byte 93 holds bits 15:8 of the OAES value at 92, so 0x03 there
// sets bits 9 and 8.
TEST(IdentifyController, DecodeRows) {
    struct Case {
        size_t byte;
        uint8_t value;
        const char* label;
        std::vector<std::string> decodes;
    };
    // Decodes are listed from the highest bit down. FRMW 0x17 is 0001 0111: bit 4 gives activation
    // without reset, bits 3:1 give 3 slots, bit 0 makes slot 1 read only. In the queue entry sizes
    // the upper four bits are the maximum and the lower four the required size, so CQES 0x42 gives
    // 4 and 2. Bit fields such as OACS list just the supported commands, whereas FRMW also has a
    // text for a clear bit.
    const Case cases[] = {
        {260, 0x17, "Byte 260 Firmware Updates(FRMW)",
         {"Supports firmware activation without a reset", "Controller supports 0x3 firmware slots",
          "First firmware slot (slot 1) is read only"}},
        {260, 0x00, "Byte 260 Firmware Updates(FRMW)",
         {"Controller requires a reset for firmware to be activated", "Controller supports 0x0 firmware slots",
          "First firmware slot (slot 1) is read/write"}},
        {93, 0x03, "Byte 95-92 Optional Asynchronous Events Supported(OAES)",
         {"Supports sending Firmware Activation Notices",
          "Supports sending Namespace Attribute Notices and associated Changed Namespace List log page"}},
        {256, 0x0A, "Byte 257-256 Optional Admin Command Support(OACS)",
         {"Supports Namespace Management and Namespace Attachment commands", "Supports Format NVM command"}},
        {261, 0x00, "Byte 261 Log Page Attributes(LPA)", {"Does not support extended data for Get Log Page"}},
        {264, 0x00, "Byte 264 Admin Vendor Specific Command Configuration(AVSCC)",
         {"All Admin Vendor Specific Commands use Vendor Specific Format"}},
        {512, 0x66, "Byte 512 Submission Queue Entry Size (SQES)",
         {"Max Submission Queue entry size = 0x6 when using NVM Command Set",
          "Required Submission Queue entry size = 0x6 when using NVM Command Set"}},
        {513, 0x42, "Byte 513 Completion Queue Entry Size(CQES)",
         {"Max Completion Queue entry size = 0x4 when using NVM Command Set",
          "Required Completion Queue entry size = 0x2 when using NVM Command Set"}},
        {328, 0x05, "Byte 331-328 Sanitize Capabilities (SANICAP)",
         {"Supports Overwrite sanitize operation", "Supports Crypto Erase sanitize operation"}},
        {520, 0x44, "Byte 521-520 Optional NVM Command Support(ONCS)",
         {"Supports Timestamp feature", "Supports Dataset Management command"}},
        // a volatile write cache does not change the NVSCC decode
        {525, 0x01, "Byte 525 Volatile Write Cache(VWC)", {"A volatile write cache is present."}},
        {525, 0x01, "Byte 530 NVM Vendor Command Configuration(NVSCC)",
         {"The format of all NVM Vendor Commands are vendor specific"}},
        {530, 0x01, "Byte 530 NVM Vendor Command Configuration(NVSCC)",
         {"All NVM Vendor Commands use the format defined in spec."}},
    };
    for (const Case& c : cases) {
        // A new page for every case keeps bits of an earlier one from adding decodes.
        Page page(4096);
        page[c.byte] = c.value;
        const InfoRows rows = info::IdentifyControllerRows(page.data());
        EXPECT_EQ(DecodesAfter(rows, c.label), c.decodes) << c.label << " = " << int(c.value);
    }
}

TEST(IdentifyController, AllPowerStatesWhateverNpss) {
    Page page(4096);  // NPSS = 0
    const InfoRows rows = info::IdentifyControllerRows(page.data());
    // Eight groups of four bytes make up one 32-byte descriptor, with a blank after the last group
    // as well.
    const std::string zero = "0x00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 ";
    EXPECT_EQ(ValueOf(rows, "Byte 2079-2048 Power State 0 Descriptor(PSD0)"), zero);
    // Descriptor n starts at 2048 + 32 * n, so number 31 covers 3040 to 3071. It must be listed
    // even though NPSS is 0.
    EXPECT_EQ(ValueOf(rows, "Byte 3071-3040 Power State 31 Descriptor(PSD31)"), zero);
    EXPECT_EQ(DecodesAfter(rows, "Byte 3071-3040 Power State 31 Descriptor(PSD31)").size(), 14u);
    // the 53 field rows of the table and their decodes, then 32 x (1 + 14)
    size_t fieldRows = 0;
    for (const InfoRow& r : rows) fieldRows += !r.item.empty();
    EXPECT_EQ(fieldRows, 53u + 32u);
    // Maximum Power is the last detail row of a descriptor, so the list ends with that row of
    // state 31.
    EXPECT_EQ(rows.back().description, "Maximum Power (MP): 0x0000");
}

// The descriptor bytes are chosen so that neighbouring fields differ and bits outside a field are
// set, which shows a wrong offset, byte order or mask in the decoded rows.
TEST(IdentifyController, PowerStateDescriptor) {
    uint8_t d[32] = {};
    d[0] = 0x20; d[1] = 0x03;                          // MP 0x0320
    d[3] = 0x03;                                       // no I/O, 0.0001 W
    d[4] = 0x01; d[5] = 0x02; d[6] = 0x03; d[7] = 0x04;  // ENLAT
    d[8] = 0x11; d[11] = 0x44;                         // EXLAT
    // The four relative values use the low five bits of their bytes: 0xE1 must read as 0x01 and
    // 0x24 as 0x04, while 0x1F is the largest value that fits.
    d[12] = 0xE1; d[13] = 0x02; d[14] = 0x1F; d[15] = 0x24;
    d[16] = 0x34; d[17] = 0x12; d[18] = 0x80;          // IDLP, IPS 0.01W
    // Byte 22 holds two fields. 0x46 is 0100 0110: the top two bits are 1, the 0.0001W scale, and
    // the low three bits are 6, a workload value shown as reserved.
    d[20] = 0x78; d[21] = 0x56; d[22] = 0x46;          // ACTP, APS 0.0001W, APW reserved (6)
    // Byte 28 appears in the raw value but has no detail row, so it proves that the raw text
    // covers the whole descriptor.
    d[28] = 0xAA;
    EXPECT_EQ(info::PowerStateRawValue(d),
              "0x000000AA 00000000 00465678 00801234 241F02E1 44000011 04030201 03000320 ");
    // Rows run from the high bytes of the descriptor to the low ones, the same direction as the
    // raw value. Their empty items mark them as decodes, which DecodesAfter depends on.
    const InfoRows expected = {
        {"", "Active Power Scale (APS): 0.0001W"},
        {"", "Active Power Workload(APW): Reserved"},
        {"", "Active Power (ACTP): 0x5678"},
        {"", "Idle Power Scale (IPS): 0.01W"},
        {"", "Idle Power (IDLP): 0x1234"},
        {"", "Relative Write Latency (RWL): 0x04"},
        {"", "Relative Write Throughput (RWT): 0x1F"},
        {"", "Relative Read Latency (RRL): 0x02"},
        {"", "Relative Read Throughput (RRT): 0x01"},
        {"", "Exit Latency (EXLAT): 0x44000011"},
        {"", "Entry Latency (ENLAT): 0x04030201"},
        {"", "Controller does not process I/O commands in this power state"},
        {"", "The scale of the Maximum Power field is in 0.0001W"},
        {"", "Maximum Power (MP): 0x0320"},
    };
    EXPECT_EQ(info::PowerStateDetailRows(d), expected);
    // An all-zero descriptor checks the other side of the choices: scale 0 is not reported for
    // active power, but for maximum power a clear scale bit means 0.01W. The indexes follow the
    // row order listed above.
    uint8_t zero[32] = {};
    const InfoRows z = info::PowerStateDetailRows(zero);
    EXPECT_EQ(z[0].description, "Active Power Scale (APS): Not reported");
    EXPECT_EQ(z[1].description, "Active Power Workload(APW): No Workload");
    EXPECT_EQ(z[11].description, "Controller process I/O commands in this power state");
    EXPECT_EQ(z[12].description, "The scale of the Maximum Power field is in 0.01W");
}

TEST(IdentifyNamespace, EveryHexFieldShowsTheBytesItsLabelNames) {
    Page page(4096);
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i);
    // No label is excluded here, unlike in the controller test: each "Byte" row, LBA formats
    // included, must match Hex exactly.
    const InfoRows rows = info::IdentifyNamespaceRows(page.data());
    int checked = 0;
    for (const InfoRow& r : rows) {
        unsigned hi = 0, lo = 0;
        if (std::sscanf(r.item.c_str(), "Byte %u-%u", &hi, &lo) == 2) {
        } else if (std::sscanf(r.item.c_str(), "Byte %u", &hi) == 1) {
            lo = hi;
        } else {
            continue;
        }
        EXPECT_EQ(r.description, Hex(page, lo, hi)) << r.item;
        ++checked;
    }
    // 23 fields plus 16 LBA format rows. Format 15 starts at 128 + 4 * 15 = 188, hence the bytes
    // BF to BC in the next check.
    EXPECT_EQ(checked, 23 + 16);
    EXPECT_EQ(ValueOf(rows, "Byte 191-188 LBA Format 15 Support(LBAF15)"), "0xBFBEBDBC");
}

TEST(IdentifyNamespace, DecodeRows) {
    struct Case {
        size_t byte;
        uint8_t value;
        const char* label;
        std::vector<std::string> decodes;
    };
    const char* dps = "Byte 29 End-to-end Data Protection Type Settings(DPS)";
    const char* fpi = "Byte 32 Format Progress Indicator(FPI)";
    const char* dlfeat = "Byte 33 Deallocate Logical Block Features (DLFEAT)";
    // DPS 0x0A is 1010: bit 3 puts the protection data first and bits 2:0 give type 2; with type 0
    // a single row remains. FPI 0x32 is 50 in decimal with bit 7 clear, so the support row is
    // absent. DLFEAT 0x19 sets bits 4 and 3, and its bits 2:0 hold 1, the 00h case. In the RESCAP
    // texts the escape ends before the V, which is no hex digit, so byte A1 and a V must match
    // exactly.
    const Case cases[] = {
        {29, 0x0A, dps,
         {"Protection information, if enabled, is transferred as the first 8 bytes of metadata",
          "Protection information is enabled, Type 2"}},
        {29, 0x00, dps, {"Protection information is not enabled"}},
        {32, 0x80, fpi,
         {"Supports Format Progress Indicator defined by bits 6:0 in this field",
          "Namespace is formatted with the format specified by the FLBAS and DPS fields in the data structure"}},
        {32, 0x32, fpi, {"50 percentage of the namespace that remains to be formatted"}},
        {33, 0x00, dlfeat, {"A deallocated logical block and its metadata not reported"}},
        {33, 0x19, dlfeat,
         {"Guard field for deallocated logical blocks that contain protection information is set to the CRC for "
          "the value read from the deallocated logical block and its metadata",
          "Supports Deallocate bit in the Write Zeros command for this namespace",
          "A deallocated logical block and its metadata all bytes set to 00h"}},
        {33, 0x02, dlfeat, {"A deallocated logical block and its metadata all bytes set to FFh"}},
        {33, 0x07, dlfeat, {"A deallocated logical block and its metadata reserved"}},
        {31, 0x48, "Byte 31 Reservation Capabilities(RESCAP)",
         {"Supports the Exclusive Access \xA1VAll Registrants reservation type",
          "Supports the Write Exclusive \xA1VRegistrants Only reservation type"}},
        {24, 0x05, "Byte 24 Namespace Features(NSFEAT)",
         {"Supports Deallocated or Unwritten Logical Block error for this namespace",
          "The namespace supports thin provisioning."}},
    };
    for (const Case& c : cases) {
        Page page(4096);
        page[c.byte] = c.value;
        EXPECT_EQ(DecodesAfter(info::IdentifyNamespaceRows(page.data()), c.label), c.decodes)
            << c.label << " = " << int(c.value);
    }
}

TEST(IdentifyNamespace, AllLbaFormatsWhateverNlbaf) {
    Page page(4096);  // NLBAF = 0
    // Byte 2 of a format entry is the data size as a power of two, so 9 means 512-byte blocks. In
    // the raw value it is the second byte from the left, 0x00090000.
    page[128 + 2] = 9;
    const InfoRows rows = info::IdentifyNamespaceRows(page.data());
    EXPECT_EQ(DecodesAfter(rows, "Byte 131-128 LBA Format 0 Support(LBAF0)"),
              (std::vector<std::string>{"Relative Performance (RP): Best performance", "LBA Data Size (LBADS): 2^9 ",
                                        "Metadata Size (MS): 0x0000 "}));
    EXPECT_EQ(ValueOf(rows, "Byte 131-128 LBA Format 0 Support(LBAF0)"), "0x00090000");
    EXPECT_EQ(DecodesAfter(rows, "Byte 191-188 LBA Format 15 Support(LBAF15)").size(), 3u);
    // Metadata size is little-endian, so 0x08, 0x01 reads as 0x0108. The third byte, 12, means
    // 4096-byte blocks, and 3 in the last byte is the lowest performance grade.
    const uint8_t lbaf[4] = {0x08, 0x01, 12, 0x03};
    EXPECT_EQ(info::LbaFormatDetailRows(lbaf),
              (InfoRows{{"", "Relative Performance (RP): Degraded performance"},
                        {"", "LBA Data Size (LBADS): 2^12 "},
                        {"", "Metadata Size (MS): 0x0108 "}}));
}

TEST(Smart, RowsAndNumbers) {
    // Just a few bytes are set, each at an end of its field, so a wrong offset or a reversed byte
    // order changes the printed number.
    Page page(512);
    page[0] = 0x04;
    page[1] = 0x3F;
    page[2] = 0x01;
    page[3] = 100;
    page[32] = 0x01;  // data units read, lowest byte
    page[47] = 0xFF;  // ... highest byte
    page[192] = 0x10;
    page[195] = 0x80;  // printed with %d
    page[214] = 0x2C;
    page[215] = 0x01;
    const InfoRows rows = info::SmartRows(page.data());
    // Indexing up to rows[24] below needs this count, so a mismatch ends the test here.
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], (InfoRow{"Byte 0 Critical Warning", "0x04 (4)"}));
    // The field starts at odd offset 1 with its low byte first: 0x01 * 256 + 0x3F = 319.
    EXPECT_EQ(rows[1], (InfoRow{"Byte 2-1 Composite Temperature", "0x013F (319)"}));
    EXPECT_EQ(rows[2], (InfoRow{"Byte 3 Available Spare", "0x64 (100)"}));
    // A 16-byte counter is shown as hex groups without the decimal value in brackets that the
    // narrower fields checked here carry.
    EXPECT_EQ(rows[5], (InfoRow{"Byte 47-32 Data Units Read", "0xFF000000 00000000 00000000 00000001"}));
    EXPECT_EQ(rows[6].item, "Byte 63-48 Data Units Write");
    // With the top bit set the value reads as negative: -2147483648 + 16 = -2147483632. Printing
    // it as unsigned would change this text.
    EXPECT_EQ(rows[15], (InfoRow{"Byte 195-192 Warning Composite Temperature Time", "0x80000010 (-2147483632)"}));
    EXPECT_EQ(rows[24], (InfoRow{"Byte 215-214 Temperature Sensor 8", "0x012C (300)"}));
    // DecodesAfter would therefore return an empty list for any SMART label; the numbers stand in
    // the field row itself.
    for (const InfoRow& r : rows) EXPECT_FALSE(r.item.empty());  // no decode rows
}

}  // namespace
