#pragma once
// Little- and big-endian loads and stores on byte buffers. Every byte-exact
// layout of the device layer (pass-through blocks, CDBs, command blocks) is
// read and written through these, never through casts of the buffer.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plat {

static_assert(std::endian::native == std::endian::little,
              "the device layouts are little-endian and copied as host structs");

inline uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LoadLe64(const uint8_t* p) { return uint64_t(LoadLe32(p)) | uint64_t(LoadLe32(p + 4)) << 32; }
inline void StoreLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void StoreLe64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline uint16_t LoadBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t LoadBe24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline uint32_t LoadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t LoadBe64(const uint8_t* p) { return uint64_t(LoadBe32(p)) << 32 | LoadBe32(p + 4); }
inline void StoreBe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void StoreBe24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 16); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v); }
inline void StoreBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
inline void StoreBe64(uint8_t* p, uint64_t v) { StoreBe32(p, uint32_t(v >> 32)); StoreBe32(p + 4, uint32_t(v)); }

// memcpy that accepts empty ranges with null pointers (an empty vector's data()).
inline void CopyBytes(void* dst, const void* src, size_t n) {
    if (n) std::memcpy(dst, src, n);
}

// Copies a packed layout struct out of / into a byte buffer.
template <class T>
T LoadStruct(const uint8_t* p) {
    T t;
    std::memcpy(&t, p, sizeof(T));
    return t;
}
template <class T>
void StoreStruct(uint8_t* p, const T& t) {
    std::memcpy(p, &t, sizeof(T));
}

}  // namespace plat
