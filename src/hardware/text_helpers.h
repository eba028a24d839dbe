#pragma once
// Text and number helpers of the common services: length-limited parsers,
// searches and splitters, percent texts, key filters for edit fields, bit
// counters, drive-information flag tests and the flash-kind code of a part name.
// All of them are stateless and safe to call from any thread.
//
// The 8-bit forms take NUL-terminated texts; a null pointer counts as an empty
// text. The QString overloads convert to 8-bit (Latin-1) and call them.
#include <QChar>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------- parsers

// Hexadecimal value of at most min(length, n) characters. "x"/"X" is skipped
// while the value is still 0 (so "0x1F" gives 31); any other non-hex
// character ends the number; overflow wraps.
uint32_t HexTextToInt(const char* text, int n);
uint32_t HexTextToInt(const QString& text, int n);
// Same behaviour as HexTextToInt (kept as a second name for its callers).
uint32_t ParseHexText(const char* text, int n);
uint32_t ParseHexText(const QString& text, int n);

// Signed decimal value. A first character that is no digit must be '-' or '+'
// and is skipped (any other gives 0); then at most min(length of the rest, n)
// digits are read up to the first non-digit.
int32_t DecTextToInt(const char* text, int n);
int32_t DecTextToInt(const QString& text, int n);

// Unsigned decimal value (0 .. 0xFFFFFFFF), or -1 when the first character is
// no digit. Reads at most min(length, n) characters; a space is skipped while
// the value is still 0; any other non-digit ends the number.
int64_t ParseDecimalText(const char* text, int n);
int64_t ParseDecimalText(const QString& text, int n);

// first x 16 + second; a letter counts as its code minus 55 ('A' = 10), a
// digit as its value. Callers pass upper-case hexadecimal text.
uint8_t HexPairToByte(char first, char second);

// Port number of a port-list text such as "Port 3": the first five characters
// are dropped and the rest converted as a whole decimal number; minus 1 when
// the tester kind (slots per board) is 12. A rest that is no number gives -1
// and *ok = false.
int PortIndexFromText(const QString& text, int testerKind, bool* ok = nullptr);

// The number before the first '%' when it lies in 0..100; 100 when there is no
// '%' or the number lies outside.
int ParsePercentText(const char* text);
int ParsePercentText(const QString& text);
// True when the text has a '%', the number before it lies in 0..100 and, when
// that number is 0, the whole text is exactly "0%".
bool IsValidPercentText(const char* text);
bool IsValidPercentText(const QString& text);

// ------------------------------------------------- searches and splitters

// Index of the first occurrence of c, -1 when absent; for c == 0 the length.
int FindCharIndex(const char* text, char c);
int FindCharIndex(const QString& text, char c);

// Index (from the start of the text) of the count-th occurrence of c at or
// after the start offset, looking at no more than n characters from there and
// never past the end of the text; -1 when there are fewer or count is 0.
int FindNthChar(const char* text, int n, int start, char c, int count);
int FindNthChar(const QString& text, int n, int start, char c, int count);

// Address of the first position p in [start, length - patternLength] at which
// the pattern compares equal as a string of at most patternLength characters
// (the comparison stops early where both hold a NUL); nullptr when none.
const uint8_t* FindBytes(const uint8_t* buffer, int length, int start, const uint8_t* pattern,
                         int patternLength);

// The text before the first 'h' ("1Fh" gives "1F"); empty when there is no 'h'.
QString StripHexSuffix(const QString& text);
// The text before the first '/'; empty when there is no '/'.
QString TextBeforeSlash(const QString& text);
// The text after the first '/'; the whole text when there is no '/'.
QString TextAfterSlash(const QString& text);
// 8-bit forms writing into a caller's buffer of outSize bytes (always
// terminated, truncated to fit).
void StripHexSuffix(const char* text, char* out, size_t outSize);
void TextBeforeSlash(const char* text, char* out, size_t outSize);
void TextAfterSlash(const char* text, char* out, size_t outSize);

// True when all length bytes are spaces; true for 0, false for a negative length.
bool IsAllSpaces(const uint8_t* field, int length);
bool IsAllSpaces(const char* field, int length);

// ------------------------------------------------------- fixed-width fields

// A fixed-width text field (a serial number, model name, PSID ...) as text:
// its characters up to the first NUL, never more than `width` (a full field
// carries no NUL); Latin-1.
QString FieldText(const char* field, size_t width);
template <size_t N>
inline QString FieldText(const char (&field)[N]) {
    return FieldText(field, N);
}
// A serial-number field as the text serial numbers are compared by: the
// characters FieldText takes, without trailing blanks (the drive's 20-byte
// serial number is blank-padded); empty for a field of blanks.
std::string SerialText(const char* field, size_t width);

// ------------------------------------------------ bits, flags, key filters

// flag set: number of 1 bits; flag clear: number of 0 bits below the highest 1 bit.
int CountBits(uint32_t word, bool flag);
// Number of 1 bits (flag set) or 0 bits (flag clear) among all 8 bits.
int CountBitsInByte(uint8_t byte, bool flag);
// high x 256 + low.
uint16_t MakeWord(uint8_t high, uint8_t low);

// Drive-information block tests; a block shorter than the byte tested gives false.
bool HasRdtTag(const uint8_t* block, size_t size);        // "RDT" at bytes 518..520
bool IsDriveInfoBit3Set(const uint8_t* block, size_t size);  // bit 3 of byte 208
bool IsDriveInfoBit0Set(const uint8_t* block, size_t size);  // bit 0 of byte 208

// Key filters of numeric edit fields: the typed character is kept, changed or
// set to 0 (dropped). Backspace (8) always passes.
void FilterDecimalKey(char* key);
void FilterDecimalKey(QChar* key);
void FilterHexKey(char* key);  // a-f become A-F
void FilterHexKey(QChar* key);

// ----------------------------------------------------------- flash kind

// Flash kind code of a flash part name (case-sensitive, first rule wins):
// "B16" 5, "B17" 7, "B27B" 11, "B27A" 10, "bics2" 3, "bics3" 4, "bics4" 12,
// "Hynix" 6 with "V3" else 0, "Samsung" 13 with "V5", 10 with "V3", else 8,
// "N18" 9, else 0.
int FlashTypeFromName(const QString& partName);
