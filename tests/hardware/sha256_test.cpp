/*
 * Checks Sha256Digest against fixed reference digests, with a null pointer and from several
 * threads at once. Digest turns the 32 raw bytes into lower-case hex so that results compare
 * directly with the reference strings. Pattern supplies repeatable input of a chosen length.
 */
#include "hardware/sha256.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

QByteArray Digest(const QByteArray& data) {
    uint8_t d[32];
    Sha256Digest(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<uint32_t>(data.size()), d);
    return QByteArray(reinterpret_cast<const char*>(d), 32).toHex();
}

// Bytes (i x 31 + 7) mod 256; the references were computed with sha256sum.
QByteArray Pattern(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char((i * 31 + 7) & 255);
    return b;
}

// Padding adds one marker byte and an 8-byte length, so 55 bytes still fit one 64-byte block (55 +
// 1 + 8 = 64) while 56 need a second. Lengths 63, 64 and 65 surround the block edge itself.
TEST(Sha256, PaddingBoundaries) {
    const struct {
        int length;
        const char* hex;
    } cases[] = {
        {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {55, "8aa994584139d128848eeebc4e815639ba5ab6e6e39574195a63ac4f14f7c43b"},
        {56, "ad574708f75c044c9b85de64cb568ee7711ff4f36448c6242f053ba8f6cc2b63"},
        {63, "280ed3e8ff1df845b2e7dfe6ac6cee817bef20e783cc65abc41b818b4d2fe076"},
        {64, "c6ab9724ade5b6a7a1edfffb12f3aa9181351355af8fd08c919952ad211339dd"},
        {65, "788367c73c7ddf4c53f65e68cc0d943e6227ab55b0e78ba63ace822b1c6301c0"},
        {1000, "5097e7d587352f5097062ae679f37bda5802d9f875aba14c8cb4d1a188ada179"},
    };
    for (const auto& c : cases) EXPECT_EQ(Digest(Pattern(c.length)), QByteArray(c.hex)) << c.length;
}

TEST(Sha256, StandardExampleAndNullData) {
    EXPECT_EQ(Digest("abc"), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    uint8_t d[32];
    // Length 0 with no buffer must give the same digest as the empty input in the table above.
    Sha256Digest(nullptr, 0, d);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d), 32).toHex(),
              QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(Sha256, ConcurrentCallsDoNotInterfere) {
    const QByteArray data = Pattern(1000);
    const QByteArray expected = Digest(data);
    std::vector<std::thread> threads;
    std::vector<QByteArray> results(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread assigns only its own slot of a vector sized beforehand, so no lock is
            // needed; the slots are read after the joins.
            for (int i = 0; i < 50; ++i) results[t] = Digest(data);
        });
    for (auto& th : threads) th.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
