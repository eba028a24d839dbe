/*
 * Checks how light-switch option rows end up as bytes in an image of kLightSwitchImageSize bytes.
 * A row of text columns is first turned into an item by FillLightSwitchItem, and
 * ApplyLightSwitchItem then writes that item at a base plus the row's byte offset. A list of cases
 * drives this path and compares the whole image afterwards, so a stray write fails as surely as a
 * wrong value. The other tests cover the base carried from table rows to option rows, the lookup
 * of a choice by its label, and the limits on stored choices.
 */
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "config/light_switch_file.h"
#include "config/light_switch_item.h"

namespace {

using Image = std::array<uint8_t, kLightSwitchImageSize>;

// Builds an option row with the first column empty and the choices appended after nine fixed
// columns. The choice count is taken from the list itself, so the two agree unless a test
// overwrites the count. For a drop or check row, shown is a label such as "Gen3", not the code in
// front of the slash.
LightSwitchRow Option(const char* name, const char* shown, const char* type, const char* offset, const char* pos,
                      const char* bits, const char* kind, std::vector<const char*> choices = {}) {
    LightSwitchRow row{QString(), QLatin1String(name), QLatin1String(shown), QLatin1String(type),
                       QLatin1String(offset), QLatin1String(pos), QLatin1String(bits), QLatin1String(kind),
                       QString::number(choices.size())};
    for (const char* c : choices) row << QLatin1String(c);
    return row;
}

// The base sits at index 4, the same column in which an option row has its byte offset. What sets
// the two apart here is the first column: filled in a table row, empty in an option row.
LightSwitchRow TableRow(const char* name, const char* base) {
    return LightSwitchRow{QLatin1String(name), QString(), QString(), QStringLiteral("x"), QLatin1String(base)};
}

// Each choice is a code, a slash and a label. The shown value is matched against the label and the
// code is what gets written, so "Gen3" writes 3.
const std::vector<const char*> kGen = {"1h/Gen1", "2h/Gen2", "3h/Gen3"};
const std::vector<const char*> kOnOffHex = {"0h/Disable", "1h/Enable"};
const std::vector<const char*> kOnOffDec = {"0/Disable", "1/Enable"};

// A fill of 0x00 reveals bits that were set and a fill of 0xFF reveals bits that were cleared; a
// case for a write that must keep its neighbours needs the latter.
struct ApplyCase {
    const char* name;
    // Added to the byte offset of the row: base 0x100 with offset "2h" addresses byte 0x102.
    uint64_t base;
    LightSwitchRow row;
    uint8_t fill;                                  // every byte before the write
    std::vector<std::pair<int, uint8_t>> changed;  // bytes that differ afterwards
};

// Bit fields keep their neighbours: Gen1 in two bits at bit 4 of 0xFF first clears 0x30, giving
// 0xCF, then adds 1 << 4, giving 0xDF. A bit position of 8 or more moves on by whole bytes, so
// position 12 is bit 4 of the next byte, 0x103 instead of 0x102.
std::vector<ApplyCase> ApplyCases() {
    // Byte fields overwrite whole bytes. Hex text rounds the bit count up: ABCh in 12 bits writes
    // 0xBC and 0x0A, and the upper half of the second byte is not kept. Decimal text rounds down:
    // 300 is 0x12C, and 12 bits write just 0x2C. The 32-bit decimal case also shows that its bit
    // position of 4 does not shift the value. An empty list of changes means the image must stay
    // exactly as filled.
    return {
        {"hex drop, two bits at bit 4", 0x100, Option("Speed", "Gen3", "hex", "2h", "4", "2", "drop", kGen), 0x00,
         {{0x102, 0x30}}},
        {"hex drop keeps the other bits", 0x100, Option("Speed", "Gen1", "hex", "2h", "4", "2", "drop", kGen), 0xFF,
         {{0x102, 0xDF}}},
        {"bit position 12 moves one byte on", 0x100, Option("Speed", "Gen3", "hex", "2h", "12", "2", "drop", kGen),
         0x00, {{0x103, 0x30}}},
        {"hex check sets bit 7", 0, Option("Flag", "Enable", "hex", "20h", "7", "1", "check", kOnOffHex), 0x00,
         {{0x20, 0x80}}},
        {"hex check clears bit 7", 0, Option("Flag", "Disable", "hex", "20h", "7", "1", "check", kOnOffHex), 0xFF,
         {{0x20, 0x7F}}},
        {"hex check at bit 9 moves one byte on", 0, Option("Flag", "Enable", "hex", "20h", "9", "1", "check", kOnOffHex),
         0x00, {{0x21, 0x02}}},
        {"hex text of 16 bits, little-endian", 0, Option("Id", "1234h", "hex", "10h", "0", "16", "text"), 0x00,
         {{0x10, 0x34}, {0x11, 0x12}}},
        {"hex text of 12 bits writes two bytes", 0, Option("Id", "ABCh", "hex", "10h", "0", "12", "text"), 0xFF,
         {{0x10, 0xBC}, {0x11, 0x0A}}},
        {"hex text with bit position 8 moves one byte on", 0, Option("Id", "1234h", "hex", "10h", "8", "16", "text"),
         0x00, {{0x11, 0x34}, {0x12, 0x12}}},
        {"hex text below 8 bits is a bit field", 0, Option("Id", "7h", "hex", "10h", "3", "3", "text"), 0x00,
         {{0x10, 0x38}}},
        {"hex text bits above the bit count are not written", 0, Option("Id", "FFh", "hex", "10h", "0", "2", "text"),
         0x00, {{0x10, 0x03}}},
        {"hex text of 64 bits uses all eight bytes", 0,
         Option("Id", "1122334455667788h", "hex", "40h", "0", "64", "text"), 0x00,
         {{0x40, 0x88}, {0x41, 0x77}, {0x42, 0x66}, {0x43, 0x55}, {0x44, 0x44}, {0x45, 0x33}, {0x46, 0x22},
          {0x47, 0x11}}},
        {"hex text without h counts as 0", 0, Option("Id", "12", "hex", "10h", "0", "8", "text"), 0xFF,
         {{0x10, 0x00}}},
        {"decimal text of 12 bits writes one byte", 0, Option("Count", "300", "dec", "10h", "0", "12", "text"), 0xFF,
         {{0x10, 0x2C}}},
        {"decimal text of 32 bits", 0, Option("Count", "4294967295", "dec", "10h", "4", "32", "text"), 0x00,
         {{0x10, 0xFF}, {0x11, 0xFF}, {0x12, 0xFF}, {0x13, 0xFF}}},
        {"decimal check is a bit field", 0, Option("Flag", "Enable", "dec", "30h", "2", "1", "check", kOnOffDec), 0x00,
         {{0x30, 0x04}}},
        {"decimal drop of 16 bits is a byte field", 0,
         Option("Size", "Big", "dec", "30h", "0", "16", "drop", {"256/Small", "4660/Big"}), 0x00,
         {{0x30, 0x34}, {0x31, 0x12}}},
        {"string of 64 bits is space-filled", 0, Option("Name", "ABC", "str", "50h", "0", "64", "text"), 0x00,
         {{0x50, 'A'}, {0x51, 'B'}, {0x52, 'C'}, {0x53, ' '}, {0x54, ' '}, {0x55, ' '}, {0x56, ' '}, {0x57, ' '}}},
        {"string longer than its field is cut", 0, Option("Name", "ABCDEF", "str", "50h", "0", "16", "text"), 0x00,
         {{0x50, 'A'}, {0x51, 'B'}}},
        {"a field reaching past the image is not written", 0, Option("Id", "1234h", "hex", "FFFh", "0", "16", "text"),
         0x00, {}},
        {"a base beyond the image is not written", 0x1000, Option("Id", "12h", "hex", "0h", "0", "8", "text"), 0x00,
         {}},
        {"a bit position moving past the image is not written", 0,
         Option("Flag", "Enable", "hex", "FFFh", "8", "1", "check", kOnOffHex), 0x00, {}},
        {"only the low 16 bits of the byte offset count", 0, Option("Id", "12h", "hex", "10010h", "0", "8", "text"),
         0x00, {{0x10, 0x12}}},
        {"a shown value that names no choice writes nothing", 0,
         Option("Speed", "Gen9", "hex", "2h", "0", "4", "drop", kGen), 0x5A, {}},
        {"a negative bit position writes nothing", 0, Option("Id", "1h", "hex", "2h", "-1", "1", "text"), 0x00, {}},
        {"an unknown editor kind of a hex option writes nothing", 0,
         Option("Id", "12h", "hex", "2h", "0", "8", "slider"), 0x00, {}},
    };
}

TEST(LightSwitchImage, ApplyPlacesEachFieldKind) {
    for (const ApplyCase& c : ApplyCases()) {
        SCOPED_TRACE(c.name);
        // Left uninitialised by the declaration; the fill on the next line has to come before
        // anything reads it.
        Image image;
        image.fill(c.fill);
        __LIGHT_SWITCH_ITEM item;
        FillLightSwitchItem(item, c.row);
        ApplyLightSwitchItem(image.data(), c.base, item);
        Image expected;
        expected.fill(c.fill);
        // Offsets index the array directly, so a case may list only offsets below
        // kLightSwitchImageSize.
        for (auto [offset, value] : c.changed) expected[size_t(offset)] = value;
        // Every byte is compared, not just the listed ones. The assertion leaves the test at the
        // first difference, so later cases do not run, and the trace names the case that failed.
        for (size_t i = 0; i < image.size(); ++i)
            ASSERT_EQ(image[i], expected[i]) << "byte 0x" << std::hex << i;
    }
}

TEST(LightSwitchImage, TableRowsSetTheBaseOfTheRowsAfterThem) {
    LightSwitchTable table;
    // "Before" has no table row in front of it and so uses base 0, landing at 0x001. The same
    // offset after "PCIe" lands at 0x200 + 1 = 0x201.
    table.rows = {Option("Before", "11h", "hex", "1h", "0", "8", "text"), TableRow("PCIe", "200h"),
                  Option("In PCIe", "22h", "hex", "1h", "0", "8", "text"), TableRow("Bad", "zz"),
                  Option("Still PCIe", "33h", "hex", "2h", "0", "8", "text")};
    Image image{};
    ApplyLightSwitchTable(image.data(), table);
    EXPECT_EQ(image[0x001], 0x11);
    EXPECT_EQ(image[0x201], 0x22);
    EXPECT_EQ(image[0x202], 0x33);  // a base that is no number keeps the one before
}

TEST(LightSwitchImage, ChoiceValueReadsTheCodeOfTheShownLabel) {
    __LIGHT_SWITCH_ITEM item;
    FillLightSwitchItem(item, Option("Speed", "Gen2", "hex", "0h", "0", "4", "drop", kGen));
    EXPECT_EQ(LightSwitchChoiceValue(item), 2u);
    // The same item is filled again, so the earlier match on "Gen2" must not survive the second
    // fill.
    FillLightSwitchItem(item, Option("Speed", "gen2", "hex", "0h", "0", "4", "drop", kGen));
    EXPECT_FALSE(LightSwitchChoiceValue(item).has_value());  // labels compare case-sensitively
    // The whole text before the slash is the code, read here as decimal: 11, where hexadecimal
    // would give 17.
    FillLightSwitchItem(item, Option("Size", "B", "dec", "0h", "0", "8", "drop", {"1/A", "11/B"}));
    EXPECT_EQ(LightSwitchChoiceValue(item), 11u);
}

TEST(LightSwitchImage, ItemKeepsAtMost32ChoicesOf255Characters) {
    LightSwitchRow row = Option("Many", "x", "dec", "0h", "0", "8", "drop");
    // Option was given no choices and wrote a count of 0. The count must be raised by hand because
    // the choices are appended to the finished row below.
    row[kLsColCount] = QStringLiteral("40");
    // Each choice is longer than 300 characters with its number and slash, so both the limit of 32
    // entries and that of 255 characters are exceeded.
    for (int i = 0; i < 40; ++i) row << QStringLiteral("%1/").arg(i) + QString(300, QLatin1Char('a'));
    __LIGHT_SWITCH_ITEM item;
    FillLightSwitchItem(item, row);
    EXPECT_EQ(LightSwitchItemChoiceCount(item), 32);
    EXPECT_EQ(LightSwitchChoice(item, 31).size(), 255);
    // Index 31 is the last one kept; an index past it gives an empty text.
    EXPECT_TRUE(LightSwitchChoice(item, 32).isEmpty());
}

TEST(LightSwitchImage, EditorKindAndCodeForms) {
    EXPECT_EQ(LightSwitchUiType(QStringLiteral("check")), kLsUiCheck);
    EXPECT_EQ(LightSwitchUiType(QStringLiteral("dropcheck")), kLsUiCheck);  // "check" is tested first
    EXPECT_EQ(LightSwitchUiType(QStringLiteral("drop")), kLsUiDrop);
    EXPECT_EQ(LightSwitchUiType(QStringLiteral("text")), kLsUiText);
    EXPECT_EQ(LightSwitchUiType(QString()), kLsUiUnknown);
    // Normalising drops the h in either case, drops leading zeros and turns letters to upper case,
    // so that "03h" and "3h" compare equal. A lone zero has to stay, or "0h" would become an empty
    // text.
    EXPECT_EQ(LightSwitchNormalisedCode(QStringLiteral("03h")), QStringLiteral("3"));
    EXPECT_EQ(LightSwitchNormalisedCode(QStringLiteral("aH")), QStringLiteral("A"));
    EXPECT_EQ(LightSwitchNormalisedCode(QStringLiteral("0h")), QStringLiteral("0"));
    // Only leading zeros may go: the zero in "10h" carries value.
    EXPECT_NE(LightSwitchNormalisedCode(QStringLiteral("0h")), LightSwitchNormalisedCode(QStringLiteral("10h")));
}

}  // namespace
