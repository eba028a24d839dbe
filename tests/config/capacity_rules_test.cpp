/*
 * Checks the capacity calculation, the size lists behind it, the flash clock presets and the
 * pairwise reversal of hex text against fixed expected values. The capacity test passes its input
 * and takes its result through the global SystemIni and TestProcedure records, so it clears both
 * around its cases. The other tests work on arguments and return values alone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "config/capacity_rules.h"
#include "mainwindow/pages/parameter_page.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"

namespace {

struct CapacityCase {
    const char* name;
    bool moreIdema;
    int method;
    int diskSizeIndex;
    const char* manualSize;
    uint32_t expected;  // kUnchanged: the value before stays
};
// A start value no case expects as a computed result. Zero would not do, since unreadable or
// oversized manual sizes give 0.
constexpr uint32_t kBefore = 12345u;

TEST(CapacityRules, SectorsFollowTheMethodAndTheLists) {
    // The IDEMA rows follow 97696368 + 1953504 * (GB - 50): 480 gives 97696368 + 430 * 1953504 =
    // 937703088. The 1TB item counts as 1024 GB, and 81.25GB uses the same formula. For 9999 the
    // result no longer fits in 32 bits, and 0 is expected.
    const CapacityCase cases[] = {
        {"default", false, 0, 0, "", 0u},
        {"IDEMA long list 480GB", true, 1, 16, "", 937703088u},
        {"IDEMA long list first", true, 1, 0, "", 46905264u},
        {"IDEMA long list 1TB", true, 1, 24, "", 2000409264u},
        {"IDEMA short list 120GB", false, 1, 0, "", 234441648u},
        {"IDEMA short list 240GB", false, 1, 1, "", 468862128u},
        {"IDEMA short list 480GB", false, 1, 2, "", 937703088u},
        {"IDEMA short list beyond", false, 1, 16, "", kBefore},
        {"IDEMA negative index", true, 1, -1, "", kBefore},
        {"manual", false, 2, 0, "1000215216", 1000215216u},
        {"manual with blanks and sign", false, 2, 0, "  +500x", 500u},
        {"manual no number", false, 2, 0, "abc", 0u},
        {"manual beyond 32 bits", false, 2, 0, "9999999999", 0u},
        {"manual negative", false, 2, 0, "-5", 0u},
        {"manual IDEMA 256", false, 3, 0, "256", 500118192u},
        {"manual IDEMA 50", false, 3, 0, "50", 97696368u},
        {"manual IDEMA too large", false, 3, 0, "9999", 0u},
        {"SLC mode 81.25GB", false, 4, 0, "", 158743368u},
        {"SLC mode 650GB", false, 4, 3, "", 1269798768u},
        {"SLC mode beyond", false, 4, 4, "", kBefore},
        {"unknown method", false, 7, 0, "", kBefore},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemIni.clear();
        SystemIni.ShowMoreIDEMA = c.moreIdema;
        TestProcedure.clear();
        TestProcedure.CapacityMethod = c.method;
        TestProcedure.DiskSizeIndex = c.diskSizeIndex;
        CopyToField(TestProcedure.ManualSize, QString::fromLatin1(c.manualSize));
        // Has to follow the clear above, which would wipe it.
        TestProcedure.CapacitySectors = kBefore;
        CalcCapacitySectors();
        EXPECT_EQ(TestProcedure.CapacitySectors, c.expected);
    }
    SystemIni.clear();
    TestProcedure.clear();
}

TEST(CapacityRules, SizeLists) {
    // With 25 items the last index is 24, the one the 1TB capacity case uses.
    EXPECT_EQ(IdemaSizeItems(true).size(), 25);
    EXPECT_EQ(IdemaSizeItems(true).last(), "1TB");
    EXPECT_EQ(IdemaSizeItems(false), QStringList({"120GB", "240GB", "480GB"}));
    EXPECT_EQ(SlcModeSizeItems(), QStringList({"81.25GB", "162.5GB", "325GB", "650GB"}));
}

TEST(CapacityRules, FlashClockPresets) {
    // flash clock item -> PS0 clock index (flash type 0 and 7 for the Default item)
    const int expectedType0[9] = {1, 9, 6, 3, 2, 1, 1, 0, -1};
    // Only item 0 depends on the flash type; index 8 lies past the last preset and gives -1, as a
    // negative index does.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(FlashClockPresetIndex(i, 0), expectedType0[i]) << i;
    for (int type : {1, 12, 15}) EXPECT_EQ(FlashClockPresetIndex(0, type), 1) << type;
    for (int type : {5, 8, 13}) EXPECT_EQ(FlashClockPresetIndex(0, type), 2) << type;
    EXPECT_EQ(FlashClockPresetIndex(-1, 0), -1);
}

// An odd length is rounded down to whole pairs: 5 swaps AB and CD and leaves EF, and 1 changes
// nothing.
TEST(ReverseHexBytePairs, ReversesByPairs) {
    const struct {
        const char* in;
        int length;
        const char* out;
    } cases[] = {
        {"ABCDEF", 6, "EFCDAB"},
        {"ABCDEF", 5, "CDABEF"},
        {"ABCDEF", 1, "ABCDEF"},
        {"ABCDEF", 0, "ABCDEF"},
        {"0011223344556677", 16, "7766554433221100"},
    };
    for (const auto& c : cases) {
        char buffer[80] = {};
        std::strcpy(buffer, c.in);
        ReverseHexBytePairs(buffer, c.length);
        EXPECT_STREQ(buffer, c.out) << c.in << " " << c.length;
    }
    // at most 64 characters take part
    char longText[80];
    // Makes AABBCC and so on, 35 pairs. Both letters of a pair are equal, so the order inside a
    // pair rests on the short cases.
    for (int i = 0; i < 70; ++i) longText[i] = char('A' + (i / 2) % 26);
    longText[70] = 0;
    char expected[80];
    // Supplies the tail and terminator that the loop leaves alone: pair 31 (FF) moves to the
    // front, while characters 64 to 69 (GGHHII) stay.
    std::memcpy(expected, longText, sizeof(longText));
    for (int i = 0; i < 64; i += 2) {
        expected[i] = longText[62 - i];
        expected[i + 1] = longText[63 - i];
    }
    ReverseHexBytePairs(longText, 70);
    EXPECT_STREQ(longText, expected);
}

}  // namespace
