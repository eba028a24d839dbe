/*
 * Builds the expected package bytes by hand and compares them with what PrepareCore0ForPackage,
 * AssembleIspPackage and BuildAuthPackage produce. The plain path patches core 0 in place and then
 * joins it behind core 1, so expectations are built before the calls. The authenticated path asks
 * ChooseAuthPlacement where a 256-byte block goes and which range is hashed, then hands that
 * placement to BuildAuthPackage. The layout offsets are restated here, so a changed offset in the
 * production code shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hardware/sha256.h"
#include "production/isp_packages.h"

namespace {

// Layout of a package as this test knows it.
constexpr int32_t kTableFromEnd = 65536;
constexpr int32_t kTableSize = 4096;
constexpr int32_t kRevisionAt = 0xFFF0;
constexpr int32_t kTableRevisionAt = 8;  // inside the option table, 8 bytes

// Byte i is seed + 31 * i + i / 512, cut to 8 bits. With seed 1 the first bytes are 1, 32, 63; the
// i >> 9 term makes byte 512 a 2 instead of another 1, so data shifted by one 512-byte block is
// noticed.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 9));
    return v;
}

TEST(IspPackages, GoldenPlainPackage) {
    struct Case {
        const char* name;
        bool ownRevision;
        const char* part;
        uint8_t maker;  // 0: no tail patch
        uint8_t kind;
    };
    const Case cases[] = {
        {"normal core 0, Micron", false, "Micron_B17", 0xDA, 3},
        {"A1 core 0 keeps its revision, Toshiba", true, "Toshiba_bics4", 0xA2, 7},
        {"no maker in the name", false, "B17A_TLC", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Core 0 is 16 bytes longer than 0x30000, so the table lands at 0x30010 - 0x10000 =
        // 0x20010, clear of the tag at 0x2000 and of the revision at 0xFFF0.
        const int32_t core1Length = 0x1C000, core0Length = 0x30010;
        const std::vector<uint8_t> core1 = Pattern(core1Length, 1);
        std::vector<uint8_t> core0 = Pattern(core0Length, 2);
        std::memcpy(core0.data() + 0x2000, "QV5520AABOOTTail", 16);
        const std::vector<uint8_t> table = Pattern(kTableSize, 3);

        // expected: core 1, then core 0 with its tail block, the table and the revision
        std::vector<uint8_t> expected(core1.begin(), core1.end());
        std::vector<uint8_t> expectedCore0 = core0;
        if (c.maker) {
            const int p = 0x2000;
            expectedCore0[p - 16] = c.maker;
            expectedCore0[p - 15] = 3;
            expectedCore0[p - 14] = c.kind;
            expectedCore0[p - 13] = 1;
            expectedCore0[p - 12] = 2;  // large core 1
            expectedCore0[p - 11] = 3;
            // Clears p - 9 to p - 6. Byte p - 10 is not part of the patch and must keep its
            // pattern value.
            std::memset(expectedCore0.data() + p - 9, 0, 4);
        }
        const int32_t tableAt = core0Length - kTableFromEnd;
        std::memcpy(expectedCore0.data() + tableAt, table.data(), kTableSize);
        // Has to follow the table copy, which would otherwise overwrite it: bytes 0xFFF0 to 0xFFF7
        // of core 0 land at 0x20018.
        if (c.ownRevision) std::memcpy(expectedCore0.data() + tableAt + kTableRevisionAt, core0.data() + kRevisionAt, 8);
        expected.insert(expected.end(), expectedCore0.begin(), expectedCore0.end());

        ASSERT_TRUE(PrepareCore0ForPackage(core0.data(), core0Length, table.data(), QLatin1String(c.part), true,
                                           c.ownRevision));
        EXPECT_EQ(AssembleIspPackage(core1.data(), core1Length, core0.data(), core0Length), expected);
    }
}

TEST(IspPackages, Core0TooShortForTheTableIsRefused) {
    // One byte short: 65535 - 65536 would put the table at -1, so the call must fail and leave
    // core 0 unchanged. With exactly 65536 bytes the table starts at byte 0.
    std::vector<uint8_t> core0 = Pattern(65535, 4);
    const std::vector<uint8_t> before = core0;
    const std::vector<uint8_t> table(4096, 0xAA);
    EXPECT_FALSE(PrepareCore0ForPackage(core0.data(), 65535, table.data(), QStringLiteral("Micron"), false, false));
    EXPECT_EQ(core0, before);
    std::vector<uint8_t> exact = Pattern(65536, 4);
    ASSERT_TRUE(PrepareCore0ForPackage(exact.data(), 65536, table.data(), QStringLiteral("Micron"), false, false));
    EXPECT_TRUE(std::equal(table.begin(), table.end(), exact.begin()));
}

TEST(IspPackages, AuthenticationPlacement) {
    struct Case {
        int32_t core0;
        bool largeCore1;
        int32_t blockAt, hashFrom, hashLength, fileLength;  // with T = core 1 (0x20000) + core 0
    };
    const int32_t c1 = 0x20000;
    // With a large core 1, 655360 bytes of core 0 is the last size that gets the block appended;
    // one byte more moves it inside the file. For 655361 the total is 786433, so the hash covers
    // 786433 - 16384 = 770049 bytes and the file does not grow.
    const Case cases[] = {
        {600000, false, c1 + 600000, 0, c1 + 600000, c1 + 600000 + 16384},
        {655360, true, c1 + 655360, 0, c1 + 655360, c1 + 655360 + 16384},
        {655361, true, 672, 16384, c1 + 655361 - 16384, c1 + 655361},
        {700000, true, 672, 16384, c1 + 700000 - 16384, c1 + 700000},
        {700000, false, c1 + 700000 - 16384, 0, c1 + 700000, c1 + 700000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.core0);
        const AuthPlacement p = ChooseAuthPlacement(c.core0, c1 + c.core0, c.largeCore1);
        EXPECT_EQ(p.blockAt, c.blockAt);
        EXPECT_EQ(p.hashFrom, c.hashFrom);
        EXPECT_EQ(p.hashLength, c.hashLength);
        EXPECT_EQ(p.fileLength, c.fileLength);
    }
}

TEST(IspPackages, GoldenAuthenticatedPackage) {
    struct Case {
        const char* name;
        int32_t core0;
        bool largeCore1;
        int32_t blockAt, hashFrom, hashTo, fileLength;
    };
    const int32_t c1 = 0x8000;
    const Case cases[] = {
        {"block after the package", 0x10000, false, c1 + 0x10000, 0, c1 + 0x10000, c1 + 0x10000 + 16384},
        {"block at 672", 700000, true, 672, 16384, c1 + 700000, c1 + 700000},
        {"block in the last 16 KiB", 700000, false, c1 + 700000 - 16384, 0, c1 + 700000, c1 + 700000},
    };
    uint8_t base[256], offsets[32];
    for (int i = 0; i < 256; ++i) base[i] = static_cast<uint8_t>(255 - i);
    for (int i = 0; i < 32; ++i) offsets[i] = static_cast<uint8_t>(i * 7);
    offsets[31] = offsets[3];  // a later equal offset overwrites the earlier digest byte
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t t = c1 + c.core0;
        std::vector<uint8_t> package = Pattern(static_cast<size_t>(t), 9);

        std::vector<uint8_t> expected = package;
        expected.resize(static_cast<size_t>(c.fileLength) > expected.size() ? c.fileLength : expected.size(), 0);
        if (static_cast<int32_t>(expected.size()) < c.blockAt + 256) expected.resize(c.blockAt + 256, 0);
        // The block area counts as zeros in the digest. This matters in the third case, whose
        // hashed range runs over the block itself; in the other two the range ends at the block or
        // starts after it.
        std::memset(expected.data() + c.blockAt, 0, 256);
        uint8_t digest[32];
        Sha256Digest(expected.data() + c.hashFrom, static_cast<uint32_t>(c.hashTo - c.hashFrom), digest);
        uint8_t block[256];
        std::memcpy(block, base, 256);
        for (int i = 0; i < 32; ++i) block[offsets[i]] = digest[i];
        std::memcpy(expected.data() + c.blockAt, block, 256);
        expected.resize(static_cast<size_t>(c.fileLength));

        uint8_t got[32];
        BuildAuthPackage(package, ChooseAuthPlacement(c.core0, t, c.largeCore1), base, offsets, got);
        EXPECT_EQ(package, expected);
        EXPECT_EQ(std::memcmp(got, digest, 32), 0);
        // digest byte 3 was overwritten by byte 31 at the same offset
        EXPECT_EQ(package[c.blockAt + offsets[3]], digest[31]);
    }
}

// One nonzero byte at the very end is enough, but only within the given length: length 0 and a
// null pointer both count as no content.
TEST(IspPackages, ContentTest) {
    const std::vector<uint8_t> zeros(100, 0);
    std::vector<uint8_t> one = zeros;
    one[99] = 1;
    EXPECT_FALSE(HasContent(zeros.data(), 100));
    EXPECT_TRUE(HasContent(one.data(), 100));
    EXPECT_FALSE(HasContent(one.data(), 0));
    EXPECT_FALSE(HasContent(nullptr, 10));
}

}  // namespace
