#pragma once
// Checksums, capacity and serial helpers of the common services: the 16-bit
// checksum of the option-table files and their checksum line, the IDEMA
// capacity rule, the run-length encoder of the info block, random serial
// numbers, the masked serial increment and distinct random byte values.
#include <QString>
#include <cstdint>

// ------------------------------------------------------------ checksums

// CRC-16/ARC (reflected 0x8005, no final inversion) from the given start
// value, four bits at a time; the start value when length <= 0.
uint16_t Crc16(const uint8_t* buffer, int length, uint16_t start);
// The checksum after one more byte.
uint16_t Crc16UpdateByte(uint8_t byte, uint16_t crc);
// Crc16 from 0 over the file without its last leaveOut bytes; 0 when the file
// cannot be opened or nothing remains.
uint16_t FileCrc16(const QString& path, int64_t leaveOut);
// Appends the line "CRC,<file checksum>h,<second>h," (4 upper-case hex digits
// each) and CR LF. False, writing nothing, when the file's checksum is 0 or the
// file cannot be opened; false as well when the line could not be written.
bool AppendCrcLine(const QString& path, uint16_t second);

// ------------------------------------------------------ IDEMA capacity
// LBA count = 97696368 + 1953504 x (GB - 50).

constexpr uint32_t kIdemaLba50Gb = 97696368u;
constexpr uint32_t kIdemaLbaPerGb = 1953504u;
// The largest size whose LBA count fits the drive's 32-bit count (2198 GB); larger
// drives (from 2 TiB on) cannot be described by these rules.
constexpr uint32_t kIdemaMaxGb32 = 50u + (0xFFFFFFFFu - kIdemaLba50Gb) / kIdemaLbaPerGb;

// Capacity in whole GB (truncating toward 50).
uint32_t IdemaGbFromLba(uint32_t lba);
// LBA count of (100 - p) % of the GB size, a multiple of 8; 0 when p >= 100, and 0
// when the count does not fit 32 bits (never a wrapped count).
uint32_t IdemaLbaForPercent(uint32_t gb, uint32_t p);
// LBA count of p/3 % of the GB size, a multiple of 8; 0 when p is 0 or when the count
// does not fit 32 bits.
uint32_t IdemaLbaForThirdPercent(uint32_t gb, uint32_t p);
// Both rules applied to the IDEMA GB size of the LBA count: *slcShare gets the
// third-percent count, *rest the (100 - p) % count; returns *rest.
// Either output may be null.
uint32_t SplitCapacityForSlc(uint32_t lba, uint32_t* slcShare, uint32_t* rest, uint32_t p);

// ------------------------------------------------------ run-length code

// (value, count) pairs, counts 1..255, ended by (255, 0). Returns the bytes
// written (end mark included), -1 when they would not fit the capacity, 0 for
// a length or capacity below 1 or a missing buffer.
int RunLengthEncode(const uint8_t* source, int length, uint8_t* dest, int capacity);

// ---------------------------------------------------- random and serials

// The C runtime's linear congruential generator (state x 22695477 + 1, result
// bits 16..30), one instance per call so that threads do not share state.
class RuntimeRandom {
public:
    explicit RuntimeRandom(uint32_t seed) : state_(seed) {}
    int Next() {
        state_ = state_ * 22695477u + 1u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }

private:
    uint32_t state_;
};

// Writes n random characters 'A'..'Z', '0'..'9' and a NUL into output (n + 1
// bytes). Seeded with the clock's seconds plus spread; n x spread draws are
// discarded first so that ports started in one second differ. Always true.
bool GenerateRandomSerial(char* output, int n, int spread);

// Adds one to the digits at the positions where the mask holds '#', rightmost
// first, with carry to the left; the top digit is '9', or 'F' in hexadecimal
// mode. A carry out of the leftmost '#' is dropped. The serial (at most 20
// characters) is changed in place; other positions never change.
void IncreaseMaskedSerial(bool hexadecimal, char* serial, const char* mask);
// The same increase without the wrap: false, with serial unchanged, when the
// carry would go out of the leftmost "#" (every counter digit at its top) or
// the mask has no "#" over the serial number, so the number has no successor.
bool IncreaseMaskedSerialNoWrap(bool hexadecimal, char* serial, const char* mask);

// Draws count distinct byte values below range (when count <= range <= 256)
// into output. Never touches more than count bytes of output; a count above
// the 512-entry table fills the remainder with 0; a range below 1 does nothing.
void RandomDistinctBytes(int range, int count, uint8_t* output);
