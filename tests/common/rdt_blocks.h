#pragma once
// Burn-in result blocks for tests, written at the offsets of the block's
// layout as the burn-in firmware writes them (the table here, not the
// system's layout header): passed, failed, unfinished and garbage.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace testutil {

inline constexpr size_t kRdtBytes = 0x28000;

struct RdtBadEntry {
    uint8_t loop, failType, mode, ch, ce, lun, plane, maxEcc;
    uint16_t block, page;
    uint8_t temperature, timeOut;
};

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

inline void PutEntry(std::vector<uint8_t>& b, uint32_t index, const RdtBadEntry& e) {
    const size_t at = 0x8000 + size_t(index) * 32;
    b[at + 0] = e.loop;
    b[at + 1] = e.failType;
    b[at + 2] = e.mode;
    b[at + 3] = uint8_t(e.ch << 4 | e.ce);
    b[at + 4] = uint8_t(e.lun << 4 | e.plane);
    b[at + 5] = e.maxEcc;
    Put16(b, at + 6, e.block);
    Put16(b, at + 8, e.page);
    b[at + 10] = e.temperature;
    b[at + 15] = e.timeOut;
    b[at + 16] = uint8_t(0xA0 + index);  // the tail that stays in place when sorted
}

// A finished block with a passed result and the usual settings.
inline std::vector<uint8_t> PassedRdtBlock() {
    std::vector<uint8_t> b(kRdtBytes, 0);
    std::memcpy(b.data(), "RDT@", 4);
    b[4] = 0x20; b[5] = 0x21; b[6] = 0x06; b[7] = 0x15;  // 2021-06-15
    b[8] = 1;                                             // finished
    b[9] = 47;                                            // max temperature
    Put16(b, 0x0C, 3);                                    // 3 h
    Put16(b, 0x0E, 125);                                  // 2 min 5 s
    for (int i = 0; i < 64; ++i) b[0x30 + i] = uint8_t(10 + i);
    b[0x290] = 2;            // SLC loop
    b[0x291] = 0x87;         // erase, program, read, write all then read
    b[0x294] = 0;            // reference total bad
    b[0x295] = 40;
    b[0x296] = 60;
    b[0x297] = 85;           // temperature threshold
    Put16(b, 0x298, 200);
    Put16(b, 0x29A, 0);      // no limit
    Put16(b, 0x29C, 50);
    Put16(b, 0x29E, 60);
    b[0x2B0] = 1;            // TLC loop
    return b;
}

// Failed: flash time-out and VDT error, with bad blocks listed.
inline std::vector<uint8_t> FailedRdtBlock(uint16_t entries = 25) {
    std::vector<uint8_t> b = PassedRdtBlock();
    Put16(b, 0x0A, 0x8002);
    Put16(b, 0x20, entries);
    Put16(b, 0x22, 5);
    Put16(b, 0x24, 15);
    Put16(b, 0x26, uint16_t(entries > 20 ? entries - 20 : 0));
    for (uint16_t i = 0; i < entries && i < 4096; ++i) {
        RdtBadEntry e{};
        e.loop = uint8_t(i % 3);
        e.failType = uint8_t(i % 3);
        e.mode = i % 2 ? 2 : 0;
        e.ch = uint8_t(i % 4);
        e.ce = uint8_t((i / 4) % 4);
        e.maxEcc = uint8_t(30 + i);
        e.block = uint16_t(0x0300 - i * 7);
        e.page = uint16_t(0x0100 + i);
        e.temperature = 50;
        e.timeOut = i == 1 ? 1 : 0;
        PutEntry(b, i, e);
    }
    return b;
}

inline std::vector<uint8_t> UnfinishedRdtBlock() {
    std::vector<uint8_t> b = PassedRdtBlock();
    b[8] = 0;
    return b;
}

// Bytes of no meaning, the counts included (no signature).
inline std::vector<uint8_t> GarbageRdtBlock(uint32_t seed = 7) {
    std::vector<uint8_t> b(kRdtBytes);
    std::mt19937 rng(seed);
    for (auto& v : b) v = uint8_t(rng());
    b[0] = 'X';
    Put16(b, 0x20, 0xFFFF);  // a count far beyond the list
    return b;
}

}  // namespace testutil
