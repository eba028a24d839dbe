#pragma once
// Decoder of the MP-information view: the identity and version fields of the first
// 2560 bytes of a drive's MP information.
#include "info/info_rows.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace info {

inline constexpr size_t kMpInfoImageBytes = 8192;
inline constexpr size_t kMpInfoPageOffset = 0x1000;  // the page starts here in the image
inline constexpr size_t kMpInfoPageBytes = 2560;

// Secrets (PSID, MSID) show their last four characters only, unless revealed.
enum class Secrets { Masked, Revealed };

// The PSID of the page, unmasked with its mask bytes; a character that unmasks to 0
// adds nothing.
std::string UnmaskedPsid(const uint8_t* page);
// A secret as shown while masked: '*' for every character but the last four.
std::string MaskedSecret(const std::string& secret);

// Rows of a 2560-byte MP-information page (image bytes 0x1000 to 0x19FF).
InfoRows MpInfoRows(const uint8_t* page, Secrets secrets);
// Hides the secrets in the page's own bytes (for its hex dump) as the list
// masks them: the PSID field holds the list's masked PSID text, the PSID mask
// bytes become '*', the MSID shows its last four characters only.
void MaskSecretsInPage(uint8_t* page);

}  // namespace info
