/*
 * Checks the text, bit, key and fixed-width field helpers by running tables of inputs through them
 * and comparing the results. A row usually pairs an input with the expected value, often with a
 * length limit, and the loops add the input to the failure message so that a failing row can be
 * found. Many rows sit at an edge, such as an empty text, a limit of zero or a value that wraps.
 * The tests share no state and can run in any order.
 */
#include "hardware/text_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct HexCase {
    const char* text;
    int n;
    uint32_t expected;
};

TEST(TextHelpers, HexTextToIntTable) {
    // Leading zeros and an x are passed over, so "00x1F" gives 31, but an x after a nonzero digit
    // ends the number: "1x2" gives 1. Nine digits overflow 32 bits, and the leading 1 of
    // "1FFFFFFFF" is shifted out. A zero or negative limit gives 0.
    const HexCase cases[] = {
        {"0x1F", 4, 31},         {"0x", 2, 0},        {"x10", 3, 16},          {"1x2", 3, 1},
        {"1234", 2, 0x12},       {"", 5, 0},          {"ffFF", 8, 0xFFFF},     {"12G4", 4, 0x12},
        {"1FFFFFFFF", 9, 0xFFFFFFFF},  // wraps
        {"0X0a", 10, 10},        {"00x1F", 5, 31},    {"12", 0, 0},            {"12", -3, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexTextToInt(c.text, c.n), c.expected) << c.text << " n=" << c.n;
        EXPECT_EQ(ParseHexText(c.text, c.n), c.expected) << c.text << " n=" << c.n;
    }
    EXPECT_EQ(HexTextToInt(static_cast<const char*>(nullptr), 4), 0u);
    EXPECT_EQ(HexTextToInt(QStringLiteral("0x1F"), 4), 31u);
}

TEST(TextHelpers, DecTextToIntTable) {
    // A sign is not counted against n, as "+7" with a limit of 1 still gives 7. A leading blank
    // ends the number at once, so " 12" gives 0, which a caller cannot tell from a real zero.
    const struct {
        const char* text;
        int n;
        int32_t expected;
    } cases[] = {
        {"-12ab", 10, -12}, {" 12", 10, 0}, {"+7", 1, 7},   {"123", 2, 12}, {"", 3, 0},
        {"-", 3, 0},        {"abc", 3, 0},  {"42", 10, 42}, {"-0", 2, 0},   {"+", 1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(DecTextToInt(c.text, c.n), c.expected) << c.text << " n=" << c.n;
    EXPECT_EQ(DecTextToInt(QStringLiteral("-35"), 5), -35);
}

TEST(TextHelpers, ParseDecimalTextTable) {
    // Here -1 reports that the text does not start with a digit, which keeps failure apart from a
    // real 0. A blank ends the number once it is nonzero but is passed over after a leading zero:
    // "0 12" and "12 3" both give 12. The 64-bit result leaves room for 4294967295 beside the -1.
    const struct {
        const char* text;
        int n;
        int64_t expected;
    } cases[] = {
        {"0 12", 10, 12}, {"12 3", 10, 12}, {" 12", 10, -1}, {"", 3, -1},  {"x", 3, -1},
        {"123", 2, 12},   {"4294967295", 10, 4294967295LL},  {"007", 3, 7}, {"5ab", 3, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDecimalText(c.text, c.n), c.expected) << c.text << " n=" << c.n;
}

TEST(TextHelpers, HexPairAndPortIndex) {
    EXPECT_EQ(HexPairToByte('1', 'F'), 0x1F);
    EXPECT_EQ(HexPairToByte('A', '0'), 0xA0);
    EXPECT_EQ(HexPairToByte('F', 'F'), 0xFF);

    EXPECT_EQ(PortIndexFromText(QStringLiteral("Port 3"), 8), 3);
    // With 12 as the second argument the number comes back one lower, 3 as 2; with 8 or 4 it comes
    // back unchanged.
    EXPECT_EQ(PortIndexFromText(QStringLiteral("Port 3"), 12), 2);
    EXPECT_EQ(PortIndexFromText(QStringLiteral("Port 12"), 4), 12);
    bool ok = true;
    EXPECT_EQ(PortIndexFromText(QStringLiteral("Port x"), 12, &ok), -1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(PortIndexFromText(QString(), 8, &ok), -1);
    EXPECT_FALSE(ok);
}

TEST(TextHelpers, PercentTexts) {
    // The parsed number alone does not show whether the text was good: "00%" gives 0 and "55"
    // gives 100, both possible real percentages. Callers that care have to ask IsValidPercentText,
    // which also turns down a trailing blank.
    const struct {
        const char* text;
        int parsed;
        bool valid;
    } cases[] = {
        {"55%", 55, true},  {"101%", 100, false}, {"abc%", 0, false}, {"55", 100, false}, {"0%", 0, true},
        {"00%", 0, false},  {"100%", 100, true},  {"%", 0, false},    {"-5%", 100, false}, {"", 100, false},
        {"0% ", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParsePercentText(c.text), c.parsed) << c.text;
        EXPECT_EQ(IsValidPercentText(c.text), c.valid) << c.text;
    }
    EXPECT_EQ(ParsePercentText(QStringLiteral("30%")), 30);
}

TEST(TextHelpers, CharSearches) {
    EXPECT_EQ(FindCharIndex("", '%'), -1);
    EXPECT_EQ(FindCharIndex("ab%c", '%'), 2);
    EXPECT_EQ(FindCharIndex("abc", '%'), -1);
    EXPECT_EQ(FindCharIndex("abc", '\0'), 3);

    const char* path = "C:\\a\\b\\c";
    // The backslashes stand at 2, 4 and 6. count is one-based, so 0 finds nothing, and n bounds
    // the absolute index: with n = 4 the second backslash at index 4 is out of reach, with n = 5
    // it is found.
    const struct {
        int n, start, count, expected;
    } cases[] = {
        {256, 0, 1, 2}, {256, 0, 2, 4}, {256, 0, 3, 6}, {256, 0, 4, -1}, {256, 0, 0, -1},
        {256, 3, 1, 4},  // from the offset, index still from the text's start
        {4, 0, 2, -1},   // the second one lies beyond the first n characters
        {5, 0, 2, 4},    {256, 50, 1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindNthChar(path, c.n, c.start, '\\', c.count), c.expected)
            << "n=" << c.n << " start=" << c.start << " count=" << c.count;
    EXPECT_EQ(FindNthChar("-1-", 3, 0, '-', 2), 2);
}

TEST(TextHelpers, FindBytes) {
    const uint8_t buf[] = {'x', 'N', 'V', 'M', 'e', ' ', 'E', 'x', 'p'};
    const uint8_t exp[] = {'E', 'x', 'p'};
    EXPECT_EQ(FindBytes(buf, 9, 0, exp, 3), buf + 6);  // ends exactly at the end
    EXPECT_EQ(FindBytes(buf, 8, 0, exp, 3), nullptr);
    EXPECT_EQ(FindBytes(buf, 9, 7, exp, 3), nullptr);  // remaining shorter than pattern
    EXPECT_EQ(FindBytes(buf, 9, 1, reinterpret_cast<const uint8_t*>("NVMe"), 4), buf + 1);
    EXPECT_EQ(FindBytes(buf, 9, 2, reinterpret_cast<const uint8_t*>("NVMe"), 4), nullptr);
    // String comparison: stops where both hold a NUL.
    const uint8_t withNul[] = {'a', 'b', 0, 'z', 'q'};
    // Its last byte differs from the buffer's 'z', yet the match stands because the comparison
    // ended at the zero before it.
    const uint8_t pat[] = {'b', 0, 'y'};
    EXPECT_EQ(FindBytes(withNul, 5, 0, pat, 3), withNul + 1);
}

TEST(TextHelpers, Splitters) {
    EXPECT_EQ(StripHexSuffix(QStringLiteral("1Fh")), QStringLiteral("1F"));
    EXPECT_EQ(StripHexSuffix(QStringLiteral("1F")), QString());
    EXPECT_EQ(TextBeforeSlash(QStringLiteral("01/Enable")), QStringLiteral("01"));
    // The two halves treat a missing slash differently: the part before is empty, the part after
    // is the whole text. With several slashes the first one splits.
    EXPECT_EQ(TextBeforeSlash(QStringLiteral("Enable")), QString());
    EXPECT_EQ(TextAfterSlash(QStringLiteral("01/Enable/x")), QStringLiteral("Enable/x"));
    EXPECT_EQ(TextAfterSlash(QStringLiteral("Enable")), QStringLiteral("Enable"));

    char out[4];
    StripHexSuffix("1Fh", out, sizeof out);
    EXPECT_STREQ(out, "1F");
    TextAfterSlash("1/abcdef", out, sizeof out);  // truncated to fit
    EXPECT_STREQ(out, "abc");
    TextBeforeSlash("abc", out, sizeof out);
    EXPECT_STREQ(out, "");

    EXPECT_TRUE(IsAllSpaces("   ", 3));
    EXPECT_FALSE(IsAllSpaces("  x", 3));
    EXPECT_TRUE(IsAllSpaces("x", 0));
    EXPECT_FALSE(IsAllSpaces("   ", -1));
}

TEST(TextHelpers, BitsAndFlags) {
    // The second count takes in just the zeros below the highest set bit: 0b1010 has its top at
    // bit 3 and zeros at bits 2 and 0, hence 2. A zero word has no top bit and gives 0.
    const struct {
        uint32_t word;
        int ones, zerosBelowTop;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {0b1010, 2, 2}, {0x80000000u, 1, 31}, {0xFFFFFFFFu, 32, 0}, {0xFFFu, 12, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CountBits(c.word, true), c.ones) << c.word;
        EXPECT_EQ(CountBits(c.word, false), c.zerosBelowTop) << c.word;
    }
    // The byte version counts zeros over all eight bits, so 0 gives 8 here where the word version
    // gives 0.
    EXPECT_EQ(CountBitsInByte(0x81, true), 2);
    EXPECT_EQ(CountBitsInByte(0x81, false), 6);
    EXPECT_EQ(CountBitsInByte(0, false), 8);
    EXPECT_EQ(MakeWord(0x12, 0x34), 0x1234);

    std::vector<uint8_t> info(1024, 0);
    EXPECT_FALSE(HasRdtTag(info.data(), info.size()));
    std::memcpy(&info[518], "RDT", 3);
    EXPECT_TRUE(HasRdtTag(info.data(), info.size()));
    EXPECT_FALSE(HasRdtTag(info.data(), 520));  // too short to hold the tag
    info[208] = 0x08;
    EXPECT_TRUE(IsDriveInfoBit3Set(info.data(), info.size()));
    EXPECT_FALSE(IsDriveInfoBit0Set(info.data(), info.size()));
    info[208] = 0x01;
    EXPECT_FALSE(IsDriveInfoBit3Set(info.data(), info.size()));
    EXPECT_TRUE(IsDriveInfoBit0Set(info.data(), info.size()));
}

TEST(TextHelpers, KeyFilters) {
    // A refused key becomes 0 in place, and the hex filter turns a lower-case digit into a
    // capital. Code 8, backspace, passes both filters so that editing still works.
    const struct {
        char in, dec, hex;
    } cases[] = {{'5', '5', '5'}, {'a', 0, 'A'}, {'F', 0, 'F'}, {'g', 0, 0},
                 {'G', 0, 0},     {8, 8, 8},     {'-', 0, 0},   {' ', 0, 0}};
    for (const auto& c : cases) {
        char d = c.in, h = c.in;
        FilterDecimalKey(&d);
        FilterHexKey(&h);
        EXPECT_EQ(d, c.dec) << int(c.in);
        EXPECT_EQ(h, c.hex) << int(c.in);
        QChar qd(c.in), qh(c.in);
        FilterDecimalKey(&qd);
        FilterHexKey(&qh);
        EXPECT_EQ(qd, QChar(c.dec)) << int(c.in);
        EXPECT_EQ(qh, QChar(c.hex)) << int(c.in);
    }
}

TEST(TextHelpers, FlashTypeFromName) {
    // Matching is case-sensitive, so "TSB BiCS4" gives 0. The maker matters for the V names: V3 is
    // 6 for Hynix and 10 for Samsung. When two names occur, position does not decide: in "B27A
    // B27B" the second one wins and gives 11.
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"MT29F B16A", 5},  {"B17A_x", 7},        {"B27B", 11},           {"B27A", 10},
        {"WD_bics2", 3},    {"TSB bics3", 4},     {"TSB bics4", 12},      {"TSB BiCS4", 0},
        {"Hynix V4", 0},    {"Hynix V3", 6},      {"Samsung V5", 13},     {"Samsung V3", 10},
        {"Samsung V4", 8},  {"IMFT N18A", 9},     {"unknown", 0},         {"", 0},
        {"B16 B17", 5},     {"B27A B27B", 11},    {"Hynix bics3", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(FlashTypeFromName(QString::fromLatin1(c.name)), c.code) << c.name;
}

TEST(TextHelpers, FixedWidthFields) {
    // A 20-byte serial number field: the text ends at the first NUL or at the width.
    const struct {
        std::string field;  // exactly the bytes of the field
        size_t width;
        const char* text;    // FieldText
        const char* serial;  // SerialText
    } cases[] = {
        {"QV5520SN0001        ", 20, "QV5520SN0001        ", "QV5520SN0001"},  // blank-padded
        {"ABCDEFGHIJKLMNOPQRST", 20, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},  // full, no NUL
        {std::string("AB\0CD  ", 7) + std::string(13, ' '), 20, "AB", "AB"},  // ends at an embedded NUL
        {std::string("SN1 \0", 5) + std::string(15, 'X'), 20, "SN1 ", "SN1"},
        {std::string(20, ' '), 20, "                    ", ""},  // all blanks
        {std::string(20, '\0'), 20, "", ""},
        {"  LEAD  ", 8, "  LEAD  ", "  LEAD"},  // leading blanks stay
        {"ABCDEFGHIJ", 4, "ABCD", "ABCD"},  // never past the width
        {"A B", 0, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FieldText(c.field.data(), c.width), QString::fromLatin1(c.text)) << c.field;
        // SerialText ends at the NUL or the width first and then drops trailing blanks, so "SN1 "
        // before a NUL becomes "SN1".
        EXPECT_EQ(SerialText(c.field.data(), c.width), std::string(c.serial)) << c.field;
    }
    // Latin-1 bytes keep their values; no pointer gives an empty text.
    const char latin[] = "S\xE9R";
    EXPECT_EQ(FieldText(latin, 3), QString(QChar(0x53)) + QChar(0xE9) + QChar(0x52));
    EXPECT_EQ(SerialText(latin, 3), std::string("S\xE9R"));
    EXPECT_TRUE(FieldText(nullptr, 20).isEmpty());
    EXPECT_TRUE(SerialText(nullptr, 20).empty());
}

}  // namespace
