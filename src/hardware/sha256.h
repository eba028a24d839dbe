#pragma once
// SHA-256 digest (FIPS 180-4) of a byte buffer. The running state belongs to
// the call, so workers of several ports may hash at the same time.
#include <cstdint>

// digest receives 32 bytes, the first hash word's most significant byte first.
// length 0 gives the digest of the empty message.
void Sha256Digest(const uint8_t* data, uint32_t length, uint8_t* digest);
