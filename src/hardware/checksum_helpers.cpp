/*
 * Plain functions with no state kept between calls: checksums, drive-capacity arithmetic, a byte
 * packer, serial numbers and random bytes. The checksum path is layered, with the byte step
 * feeding the buffer loop, which the file reader calls piece by piece, carrying the running value
 * along. Both percentage rules meet in one fixed-point helper. The random functions build a
 * private generator from the clock on each call, so equal arguments within the same clock second
 * give equal results.
 */
#include "hardware/checksum_helpers.h"

#include "platform/clock.h"
#include "platform/files.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// CRC-16/ARC nibble table: entry n is n run through four reflected shift steps.
constexpr uint16_t kCrcNibbleTable[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                          0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};

constexpr uint64_t kIdemaHundredths50Gb = 9769636800ull;  // 97696368 x 100

// 0 for a count beyond 32 bits: a cut count would name a much smaller drive.
uint32_t IdemaLbaFromHundredths(uint64_t x) {
    // x is gigabytes times 100, so 5000 is the 50 GB pivot; the two branches keep the unsigned
    // subtraction from wrapping. For x = 3333 this is (9769636800 - 1953504 x 1667) / 100 =
    // 65131456. Even x = 0 stays positive and gives 21168, which is why the callers handle a zero
    // share themselves.
    uint64_t lba;
    if (x >= 5000u)
        lba = (kIdemaHundredths50Gb + uint64_t(kIdemaLbaPerGb) * (x - 5000u)) / 100u;
    else
        lba = (kIdemaHundredths50Gb - uint64_t(kIdemaLbaPerGb) * (5000u - x)) / 100u;
    if (lba > 0xFFFFFFFFull) return 0;
    // Clearing the low three bits rounds down to a multiple of 8.
    return static_cast<uint32_t>(lba) & ~7u;
}

uint32_t SeedFromClock(int64_t add) { return static_cast<uint32_t>(plat::clock().Seconds() + add); }

}  // namespace

// ------------------------------------------------------------ checksums

uint16_t Crc16UpdateByte(uint8_t byte, uint16_t crc) {
    uint16_t c = crc;
    // The low nibble goes first because the CRC is reflected. Byte 0x31 from 0 gives 0xCC01 here,
    // then table entry 2 (0xD801) ^ 0x0CC0 = 0xD4C1.
    c = kCrcNibbleTable[(byte ^ c) & 15] ^ (c >> 4);
    c = kCrcNibbleTable[((byte >> 4) ^ c) & 15] ^ (c >> 4);
    return c;
}

uint16_t Crc16(const uint8_t* buffer, int length, uint16_t start) {
    uint16_t c = start;
    if (!buffer || length <= 0) return c;
    for (int i = 0; i < length; ++i) c = Crc16UpdateByte(buffer[i], c);
    return c;
}

uint16_t FileCrc16(const QString& path, int64_t leaveOut) {
    QFile f(plat::NativePath(path));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // A negative leaveOut counts as 0, so the range never extends past the file's size.
    const int64_t remain = f.size() - std::max<int64_t>(leaveOut, 0);
    if (remain <= 0) return 0;
    uint16_t c = 0;
    std::vector<uint8_t> piece(4096);
    int64_t done = 0;
    while (done < remain) {
        const int64_t want = std::min<int64_t>(4096, remain - done);
        const int64_t got = f.read(reinterpret_cast<char*>(piece.data()), want);
        if (got <= 0) break;
        // Passing the running value back in as the start makes the result independent of how the
        // reads split the file.
        c = Crc16(piece.data(), static_cast<int>(got), c);
        done += got;
    }
    return c;
}

bool AppendCrcLine(const QString& path, uint16_t second) {
    // Taken before the line is appended, so it covers the old content only. The line is 18 bytes
    // long, so FileCrc16 with leaveOut 18 gives the same value afterwards.
    const uint16_t fileCrc = FileCrc16(path, 0);
    if (fileCrc == 0) return false;
    QFile f(plat::NativePath(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    char line[32];
    std::snprintf(line, sizeof line, "CRC,%04Xh,%04Xh,\r\n", unsigned(fileCrc), unsigned(second));
    const qint64 len = static_cast<qint64>(std::strlen(line));
    const bool written = f.write(line, len) == len;
    // A full count from write may only mean the bytes are buffered; the flush brings a failure to
    // light.
    const bool flushed = f.flush();
    f.close();
    return written && flushed && f.error() == QFileDevice::NoError;
}

// ------------------------------------------------------ IDEMA capacity

uint32_t IdemaGbFromLba(uint32_t lba) {
    if (lba >= kIdemaLba50Gb) return 50u + (lba - kIdemaLba50Gb) / kIdemaLbaPerGb;
    return 50u - (kIdemaLba50Gb - lba) / kIdemaLbaPerGb;
}

uint32_t IdemaLbaForPercent(uint32_t gb, uint32_t p) {
    // At exactly 100 the formula would still give 21168 sectors, not 0.
    if (p >= 100u) return 0;  // above 100 the share would be negative
    return IdemaLbaFromHundredths(uint64_t(100u - p) * gb);
}

uint32_t IdemaLbaForThirdPercent(uint32_t gb, uint32_t p) {
    if (p == 0) return 0;
    return IdemaLbaFromHundredths(uint64_t(gb) * p / 3u);
}

uint32_t SplitCapacityForSlc(uint32_t lba, uint32_t* slcShare, uint32_t* rest, uint32_t p) {
    // Both shares derive from whole gigabytes, not from lba itself. For 1953525168 and p = 10, gb
    // is 1000, the first share 65131456 and the second 1758174768.
    const uint32_t gb = IdemaGbFromLba(lba);
    const uint32_t first = IdemaLbaForThirdPercent(gb, p);
    const uint32_t second = IdemaLbaForPercent(gb, p);
    if (slcShare) *slcShare = first;
    if (rest) *rest = second;
    return second;
}

// ------------------------------------------------------ run-length code

int RunLengthEncode(const uint8_t* source, int length, uint8_t* dest, int capacity) {
    if (!source || !dest || length < 1 || capacity < 1) return 0;
    int out = 0;
    int i = 0;
    while (i < length) {
        const uint8_t value = source[i];
        int count = 1;
        while (i + count < length && count < 255 && source[i + count] == value) ++count;
        // Checked before each pair, so dest may already hold earlier pairs when -1 is returned.
        if (out + 2 > capacity) return -1;
        dest[out++] = value;
        dest[out++] = static_cast<uint8_t>(count);
        i += count;
    }
    if (out + 2 > capacity) return -1;
    // A real run of 255 has a count of at least 1, so the zero count makes the end mark
    // unambiguous. The input 5, 5, 5, 7 becomes 5, 3, 7, 1, 255, 0.
    dest[out++] = 255;
    dest[out++] = 0;
    return out;
}

// ---------------------------------------------------- random and serials

bool GenerateRandomSerial(char* output, int n, int spread) {
    if (!output) return true;
    if (n < 0) n = 0;
    RuntimeRandom rnd(SeedFromClock(spread));
    // With n = 8 and spread = 2, 16 draws are skipped. A zero or negative spread skips none and
    // only shifts the seed.
    const int64_t discard = spread > 0 ? int64_t(n) * spread : 0;
    for (int64_t i = 0; i < discard; ++i) rnd.Next();
    for (int i = 0; i < n; ++i) {
        const int r = rnd.Next() % 36;
        output[i] = r < 26 ? static_cast<char>('A' + r) : static_cast<char>('0' + (r - 26));
    }
    output[n] = '\0';
    return true;
}

void IncreaseMaskedSerial(bool hexadecimal, char* serial, const char* mask) {
    // False also covers a mask without '#' over the serial; the loop below then changes nothing.
    if (IncreaseMaskedSerialNoWrap(hexadecimal, serial, mask) || !serial || !mask) return;
    // Every counter digit was at its top: the carry leaves the leftmost one and they all turn to '0'.
    const int length = static_cast<int>(strnlen(serial, 20));
    const int maskLength = static_cast<int>(std::strlen(mask));
    for (int i = 0; i < length && i < maskLength; ++i)
        if (mask[i] == '#') serial[i] = '0';
}

bool IncreaseMaskedSerialNoWrap(bool hexadecimal, char* serial, const char* mask) {
    if (!serial || !mask) return false;
    const int length = static_cast<int>(strnlen(serial, 20));
    const int maskLength = static_cast<int>(std::strlen(mask));
    const char top = hexadecimal ? 'F' : '9';
    // The carry works on this copy, so serial stays untouched unless a digit takes the increase.
    char next[21] = {};
    std::memcpy(next, serial, static_cast<size_t>(length));
    for (int i = length - 1; i >= 0; --i) {
        if (i >= maskLength || mask[i] != '#') continue;
        char c = next[i];
        if (hexadecimal && c == '9') c = '@';  // so that the increase gives 'A'
        ++c;
        // A digit past the top becomes '0' and the loop carries on to the next '#' on the left.
        // With all positions masked, hexadecimal "1FF" becomes "200".
        if (c > top) {
            next[i] = '0';
            continue;
        }
        next[i] = c;
        std::memcpy(serial, next, static_cast<size_t>(length));
        return true;
    }
    return false;  // the carry left the leftmost counter digit, or there is none
}

void RandomDistinctBytes(int range, int count, uint8_t* output) {
    if (!output || range < 1 || count < 1) return;
    uint8_t table[512];
    for (int i = 0; i < 512; ++i) table[i] = static_cast<uint8_t>(i & 255);
    RuntimeRandom rnd(SeedFromClock(0));
    const int copied = std::min(count, 512);  // draws past the table change nothing
    // A partial shuffle: swapping only reorders the table, so no value is lost or doubled. With
    // count <= range <= 256 both indices stay below range, and the copied values are distinct and
    // below range.
    for (int i = 0; i < copied; ++i) {
        const int r = rnd.Next() % range;
        // A range above 512 can draw an index outside the table; that draw is skipped and entry i
        // stays as it is.
        if (r < 512) std::swap(table[i], table[r]);
    }
    std::memcpy(output, table, static_cast<size_t>(copied));
    if (count > copied) std::memset(output + copied, 0, static_cast<size_t>(count - copied));
}
