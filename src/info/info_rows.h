#pragma once
// The row model of the drive information pages: one row per list item, a caption
// (column "Item") and one value (column "Description"). Field rows carry a label
// and a formatted value; decode rows have an empty caption and explain the field
// row before them. Texts are the program's 8-bit texts, byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct InfoRow {
    std::string item;
    std::string description;
    bool operator==(const InfoRow&) const = default;
};
using InfoRows = std::vector<InfoRow>;

namespace info {

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "0x" and two upper-case hex digits per byte, from the field's highest byte down to
// its lowest: 1, 2, 4 bytes in one group; 8 bytes in two and 16 bytes in four groups of
// four bytes separated by one blank.
std::string HexValue(const uint8_t* field, size_t width);

// The bytes of a text field up to its first NUL (at most `width`), blanks kept.
std::string TextValue(const uint8_t* field, size_t width);

// The hex dump of `length` bytes: one line per 16 bytes, "%04X" offset, " %02X" per
// byte, three blanks, then the bytes 0x20 to 0x7F as characters and "." for the rest.
std::vector<std::string> HexDumpLines(const uint8_t* data, size_t length);

// The text that a page save writes for the rows: each caption padded with blanks to
// 79 characters (a longer one is kept whole), the value, then CR LF.
std::string ListText(const InfoRows& rows);
inline constexpr size_t kListTextCaptionWidth = 79;

}  // namespace info
