/*
 * Pins the results of the CRC, capacity, run-length, random and serial-number helpers to fixed
 * values. Many cases sit in local tables that a loop walks, with the failing row's input printed.
 * File checks write to a temporary directory, then compare the helper's result with a known CRC or
 * with the bytes read back. The serial tests install a virtual clock first, because the generator
 * is seeded from its seconds. Several output buffers are prefilled, so that a write past the
 * permitted end shows.
 */
#include "hardware/checksum_helpers.h"

#include "common/temp_dir.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

const uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// 0xBB3D is the well-known check value of CRC-16/ARC over the digits 1 to 9; a wrong polynomial,
// bit order or start value would change it.
TEST(Checksum, Crc16Arc) {
    EXPECT_EQ(Crc16(kDigits, 9, 0), 0xBB3D);
    // With nothing to process, the start value must come back unchanged. A negative length read as
    // unsigned would run far past the nine digits.
    EXPECT_EQ(Crc16(kDigits, 0, 0x1234), 0x1234);
    EXPECT_EQ(Crc16(kDigits, -1, 0x1234), 0x1234);
    uint16_t c = 0;
    for (uint8_t b : kDigits) c = Crc16UpdateByte(b, c);
    EXPECT_EQ(c, 0xBB3D);
    EXPECT_EQ(Crc16(kDigits + 4, 5, Crc16(kDigits, 4, 0)), 0xBB3D);  // continues from a start value
}

TEST(Checksum, FileCrcAndCrcLine) {
    testutil::TempDir dir;
    dir.Write("empty.csv", QByteArray());
    dir.Write("digits.csv", QByteArray("123456789tail"));
    QByteArray big(10000, '\0');
    for (int i = 0; i < big.size(); ++i) big[i] = char(i * 7);
    dir.Write("big.bin", big);

    EXPECT_EQ(FileCrc16(dir.File("empty.csv"), 0), 0);
    // The second argument is the number of bytes left out at the file's end: 13 less the 4 of
    // "tail" leaves the digits. Leaving out 13 or 100 gives 0, as a missing file does, so a result
    // of 0 does not tell these cases apart.
    EXPECT_EQ(FileCrc16(dir.File("digits.csv"), 4), 0xBB3D);
    EXPECT_EQ(FileCrc16(dir.File("digits.csv"), 13), 0);
    EXPECT_EQ(FileCrc16(dir.File("digits.csv"), 100), 0);
    EXPECT_EQ(FileCrc16(dir.File("missing.csv"), 0), 0);
    EXPECT_EQ(FileCrc16(dir.File("big.bin"), 1),
              Crc16(reinterpret_cast<const uint8_t*>(big.constData()), big.size() - 1, 0));

    EXPECT_FALSE(AppendCrcLine(dir.File("empty.csv"), 0xFF));
    EXPECT_TRUE(dir.Read("empty.csv").isEmpty());
    EXPECT_FALSE(AppendCrcLine(dir.File("missing.csv"), 0xFF));

    dir.Write("table.csv", QByteArray("123456789"));
    // The CRC covers the bytes before the new line, which follows the last of them with no line
    // break added.
    ASSERT_TRUE(AppendCrcLine(dir.File("table.csv"), 0xFF));
    EXPECT_EQ(dir.Read("table.csv"), QByteArray("123456789CRC,BB3Dh,00FFh,\r\n"));
}

TEST(Checksum, IdemaRules) {
    // The values fit 50 + (lba - 97696368) / 1953504 with the division cut toward zero: one sector
    // below the 50 GB count still gives 50, a whole step below gives 49.
    const struct {
        uint32_t lba, gb;
    } gbCases[] = {
        {97696368u, 50}, {97696368u + 1953504u - 1u, 50}, {97696368u + 1953504u, 51},
        {0, 0},          {1000215216u, 512},              {97696368u - 1u, 50},
        {97696368u - 1953504u, 49}, {0xFFFFFFFFu, 2198},
    };
    for (const auto& c : gbCases) EXPECT_EQ(IdemaGbFromLba(c.lba), c.gb) << c.lba;

    // The percentage comes off the size in hundredths of a GB: 512 less 30 % is 35840, (9769636800
    // + 1953504 x 30840) / 100 = 700157001, and clearing the low three bits gives 700157000. The
    // third works on 512 x 30 / 3 = 5120 hundredths.
    const struct {
        uint32_t gb, p, percent, third;
    } lbaCases[] = {
        {512, 0, 1000215216u, 0},
        {512, 100, 0, 0},
        {512, 30, 700157000u, 100040568u},
        {50, 0, 97696368u, 0},
        {512, 150, 0, 0},  // more than the whole drive leaves nothing
        {2198, 0, 4293822960u, 0},  // the largest size a 32-bit count holds
        {2199, 0, 0, 0},            // beyond 32 bits: no count, never a wrapped one
        {4000, 0, 0, 0},            // (a cut count would give 3,519,069,872)
    };
    for (const auto& c : lbaCases) {
        EXPECT_EQ(IdemaLbaForPercent(c.gb, c.p), c.percent) << c.gb << "/" << c.p;
        if (c.p <= 30) {
            EXPECT_EQ(IdemaLbaForThirdPercent(c.gb, c.p), c.third) << c.gb << "/" << c.p;
        }
    }
    EXPECT_EQ(IdemaLbaForThirdPercent(3, 1), 40696u);  // x = 1 hundredth: (9769636800 - 1953504 x 4999) / 100, & ~7
    EXPECT_EQ(IdemaLbaForThirdPercent(512, 30) % 8, 0u);

    uint32_t slc = 0, rest = 0;
    EXPECT_EQ(SplitCapacityForSlc(1000215216u, &slc, &rest, 30), 700157000u);
    EXPECT_EQ(slc, 100040568u);
    EXPECT_EQ(rest, 700157000u);
    EXPECT_EQ(SplitCapacityForSlc(1000215216u, nullptr, nullptr, 0), 1000215216u);
}

TEST(Checksum, RunLengthEncode) {
    // Each run becomes a value and a count from 1 to 255, and the pair 255, 0 ends the output. 300
    // nines split into 255 + 45, so with the end pair they need 6 bytes and a capacity of 5 gives
    // -1.
    const struct {
        std::vector<uint8_t> in;
        int capacity;
        int result;
        std::vector<uint8_t> out;
    } cases[] = {
        {{5, 5, 5, 7}, 64, 6, {5, 3, 7, 1, 255, 0}},
        {std::vector<uint8_t>(300, 9), 64, 6, {9, 255, 9, 45, 255, 0}},
        {std::vector<uint8_t>(300, 9), 5, -1, {}},
        {std::vector<uint8_t>(300, 9), 4, -1, {}},
        {{4}, 4, 4, {4, 1, 255, 0}},
        {{4}, 3, -1, {}},
        {{1, 2}, 4, -1, {}},
        {std::vector<uint8_t>(255, 1), 4, 4, {1, 255, 255, 0}},
    };
    for (const auto& c : cases) {
        // Eight guard bytes behind the capacity must stay 0xEE, also in the rows that fail for
        // lack of room.
        std::vector<uint8_t> out(static_cast<size_t>(c.capacity) + 8, 0xEE);
        const int r = RunLengthEncode(c.in.data(), int(c.in.size()), out.data(), c.capacity);
        EXPECT_EQ(r, c.result) << "input of " << c.in.size();
        for (size_t i = static_cast<size_t>(c.capacity); i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
        if (r > 0) {
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + r), c.out);
        }
    }
    uint8_t b[4];
    const uint8_t s[1] = {1};
    EXPECT_EQ(RunLengthEncode(s, 0, b, 4), 0);
    EXPECT_EQ(RunLengthEncode(s, 1, b, 0), 0);
    EXPECT_EQ(RunLengthEncode(nullptr, 1, b, 4), 0);
    EXPECT_EQ(RunLengthEncode(s, 1, nullptr, 4), 0);
}

TEST(Checksum, RuntimeRandomSequence) {
    // state = state x 22695477 + 1, result bits 16..30
    RuntimeRandom r(1);
    // Seed 1 gives the state 22695478, and 22695478 >> 16 = 346.
    EXPECT_EQ(r.Next(), 346);
    EXPECT_EQ(r.Next(), 130);
    EXPECT_EQ(r.Next(), 10982);
    EXPECT_EQ(r.Next(), 1090);
}

TEST(Checksum, GenerateRandomSerial) {
    plat::VirtualClock vc;
    plat::ScopedClock scope(&vc);

    char out[16];
    std::memset(out, 'z', sizeof out);
    // Length 0 writes just the terminator, so a buffer needs one byte more than the length.
    EXPECT_TRUE(GenerateRandomSerial(out, 0, 3));
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'z');

    char a[13], b[13], c[13];
    GenerateRandomSerial(a, 12, 0);
    GenerateRandomSerial(b, 12, 0);
    GenerateRandomSerial(c, 12, 1);
    EXPECT_EQ(std::strlen(a), 12u);
    EXPECT_STREQ(a, b);  // same second, same salt
    EXPECT_STRNE(a, c);  // another port in the same second
    for (char ch : std::string(a)) EXPECT_TRUE((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) << ch;

    // Port k discards n x k draws of the generator seeded with seconds + k.
    RuntimeRandom ref(static_cast<uint32_t>(plat::clock().Seconds() + 2));
    for (int i = 0; i < 4 * 2; ++i) ref.Next();
    std::string expected;
    for (int i = 0; i < 4; ++i) {
        // 0 to 25 map to letters and 26 to 35 to digits, so 26 becomes '0'.
        const int r = ref.Next() % 36;
        expected += r < 26 ? char('A' + r) : char('0' + r - 26);
    }
    char d[5];
    GenerateRandomSerial(d, 4, 2);
    EXPECT_EQ(std::string(d), expected);
}

TEST(Checksum, IncreaseMaskedSerial) {
    // Counting starts at the rightmost '#' and carries left over the other positions; a carry out
    // of the leftmost '#' is dropped, as in AB9999 to AB0000.
    const struct {
        bool hex;
        const char* serial;
        const char* mask;
        const char* expected;
    } cases[] = {
        {false, "AB0199", "AB####", "AB0200"}, {false, "AB9999", "AB####", "AB0000"},
        {true, "09", "##", "0A"},              {true, "0F", "##", "10"},
        {true, "FF", "##", "00"},              {false, "A1B9", "#X##", "0100"},  // letters lie above '9' and wrap
        {false, "1X9", "#X#", "2X0"},          {false, "123", "ABC", "123"},
        {false, "129", "##", "139"},           // past the mask's end counts as not '#'
        {false, "", "##", ""},                 {true, "9", "#", "A"},
        {false, "9", "#", "0"},
    };
    for (const auto& c : cases) {
        char buf[32];
        std::strcpy(buf, c.serial);
        IncreaseMaskedSerial(c.hex, buf, c.mask);
        EXPECT_STREQ(buf, c.expected) << c.serial << " " << c.mask;
    }
}

TEST(Checksum, RandomDistinctBytes) {
    plat::VirtualClock vc;
    plat::ScopedClock scope(&vc);
    const struct {
        int range, count;
    } cases[] = {{128, 8}, {256, 256}, {256, 32}, {1, 1}, {10, 10}};
    // Where count equals range, as in 256 of 256, every value has to occur exactly once.
    for (const auto& c : cases) {
        std::vector<uint8_t> out(static_cast<size_t>(c.count));
        RandomDistinctBytes(c.range, c.count, out.data());
        std::set<uint8_t> seen(out.begin(), out.end());
        EXPECT_EQ(seen.size(), out.size()) << c.range << "/" << c.count;
        for (uint8_t v : out) EXPECT_LT(int(v), c.range);
    }

    // Counts past the table stay inside the output and the table.
    std::vector<uint8_t> big(700, 0xEE);
    RandomDistinctBytes(256, 600, big.data());
    for (size_t i = 512; i < 600; ++i) EXPECT_EQ(big[i], 0);
    for (size_t i = 600; i < 700; ++i) EXPECT_EQ(big[i], 0xEE);

    uint8_t untouched[4] = {9, 9, 9, 9};
    RandomDistinctBytes(0, 4, untouched);
    EXPECT_EQ(untouched[0], 9);
}

}  // namespace

TEST(Checksum, IdemaLimitOf32BitCounts) {
    EXPECT_EQ(kIdemaMaxGb32, 2198u);
    EXPECT_EQ(IdemaLbaForPercent(kIdemaMaxGb32, 0), 4293822960u);
    EXPECT_EQ(IdemaLbaForPercent(kIdemaMaxGb32 + 1, 0), 0u);
    EXPECT_EQ(IdemaLbaForPercent(4000, 10), 0u);            // 90 % of 4000 GB is beyond 32 bits as well
    EXPECT_EQ(IdemaLbaForPercent(4000, 50), 3907029168u);   // half of it fits
    // 0xFFFFFFFF x 3 / 3 hundredths is about 42.9 million GB, far beyond a 32-bit sector count,
    // hence 0.
    EXPECT_EQ(IdemaLbaForThirdPercent(0xFFFFFFFFu, 3), 0u);  // the product no longer wraps in 32 bits
}
