/*
 * Turns short texts into numbers, cuts pieces out of them, counts bits and filters typed keys. The
 * 8-bit number parsers clamp their reading range with SafeLength and Limit, then gather digits in
 * an unsigned value until some character ends the number. The percent functions build on this:
 * FindCharIndex locates the sign, and its position becomes the length limit for DecTextToInt. The
 * buffer splitters pair the same search with CopyOut, which truncates and terminates. Bad input
 * yields a default such as 0, -1 or an empty text.
 */
#include "hardware/text_helpers.h"

#include "hardware/drive_layouts.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

namespace {

size_t SafeLength(const char* text) { return text ? std::strlen(text) : 0; }

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A negative n must be caught before the cast, which would turn it into a huge size_t and lift the
// limit.
size_t Limit(size_t length, int n) { return n <= 0 ? 0 : std::min(length, static_cast<size_t>(n)); }

// Copies at most outSize - 1 characters, so the terminator always fits: "12345" into 4 bytes gives
// "123". A null source is fine as long as count is 0, because the copy is then skipped. The two
// ranges must not overlap, as memcpy is used.
void CopyOut(const char* from, size_t count, char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    const size_t k = std::min(count, outSize - 1);
    if (k) std::memcpy(out, from, k);
    out[k] = '\0';
}

}  // namespace

// ---------------------------------------------------------------- parsers

uint32_t HexTextToInt(const char* text, int n) {
    // Skipped prefix characters count toward n as well: "0x1F" gives 31 with n = 4 but only 1 with
    // n = 3.
    const size_t count = Limit(SafeLength(text), n);
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[i];
        const int d = HexDigitValue(c);
        // Digits are tested before the prefix, and an 'x' after a nonzero value ends the number,
        // so "1x2" gives 1.
        if (d >= 0) {
            value = value * 16u + static_cast<uint32_t>(d);
        } else if ((c == 'x' || c == 'X') && value == 0) {
            continue;
        } else {
            break;
        }
    }
    return value;
}

// The temporary Latin-1 array lives until the call returns, so the pointer stays valid for the
// whole parse.
uint32_t HexTextToInt(const QString& text, int n) { return HexTextToInt(text.toLatin1().constData(), n); }
uint32_t ParseHexText(const char* text, int n) { return HexTextToInt(text, n); }
uint32_t ParseHexText(const QString& text, int n) { return HexTextToInt(text, n); }

int32_t DecTextToInt(const char* text, int n) {
    if (!text || !text[0]) return 0;
    bool negative = false;
    const char* p = text;
    if (!IsDigit(*p)) {
        if (*p == '-')
            negative = true;
        else if (*p != '+')
            return 0;
        ++p;
    }
    // The limit is applied after the sign, so "-12" with n = 2 still gives -12.
    const size_t count = Limit(SafeLength(p), n);
    uint32_t value = 0;  // unsigned so that overflow wraps instead of being undefined
    for (size_t i = 0; i < count && IsDigit(p[i]); ++i) value = value * 10u + static_cast<uint32_t>(p[i] - '0');
    // Negating in unsigned arithmetic also covers the lowest value, -2147483648, which has no
    // positive int32_t counterpart.
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

int32_t DecTextToInt(const QString& text, int n) { return DecTextToInt(text.toLatin1().constData(), n); }

int64_t ParseDecimalText(const char* text, int n) {
    // The first character must already be a digit, so " 12" gives -1. The space rule in the loop
    // therefore only matters after leading zeros: "0 12" gives 12.
    if (!text || !IsDigit(text[0])) return -1;
    const size_t count = Limit(SafeLength(text), n);
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[i];
        if (IsDigit(c))
            value = value * 10u + static_cast<uint32_t>(c - '0');
        else if (c == ' ' && value == 0)
            continue;
        else
            break;
    }
    // Widening from uint32_t keeps the result non-negative, so it cannot be confused with the -1
    // above; "4294967296" wraps to 0.
    return static_cast<int64_t>(value);
}

int64_t ParseDecimalText(const QString& text, int n) { return ParseDecimalText(text.toLatin1().constData(), n); }

uint8_t HexPairToByte(char first, char second) {
    // 55 is 'A' - 10, so "1F" becomes 1 * 16 + 15 = 31. Characters are not checked.
    auto v = [](char c) { return IsDigit(c) ? c - '0' : c - 55; };
    return static_cast<uint8_t>(v(first) * 16 + v(second));
}

int PortIndexFromText(const QString& text, int testerKind, bool* ok) {
    bool good = false;
    int value = text.mid(5).trimmed().toInt(&good, 10);
    if (ok) *ok = good;
    if (!good) return -1;
    // With kind 12, "Port 12" gives 11 and "Port 0" gives -1 with ok still true, so ok and not the
    // value tells whether the text was a number.
    if (testerKind == 12) value -= 1;
    return value;
}

int ParsePercentText(const char* text) {
    const int pos = FindCharIndex(text, '%');
    if (pos < 0) return 100;
    // Passing the sign's position as the limit keeps the parser in front of it. "-5%" parses as -5
    // and falls back to 100, while "%" alone parses as 0 and is returned as such.
    const int value = DecTextToInt(text, pos);
    return (value >= 0 && value <= 100) ? value : 100;
}

int ParsePercentText(const QString& text) { return ParsePercentText(text.toLatin1().constData()); }

bool IsValidPercentText(const char* text) {
    const int pos = FindCharIndex(text, '%');
    if (pos < 0) return false;
    const int value = DecTextToInt(text, pos);
    if (value < 0 || value > 100) return false;
    // DecTextToInt also returns 0 for text that is no number, so "abc%" would pass the range test;
    // comparing the whole text leaves "0%" as the one accepted zero. "00%" is refused too.
    if (value == 0) return std::strcmp(text, "0%") == 0;
    return true;
}

bool IsValidPercentText(const QString& text) { return IsValidPercentText(text.toLatin1().constData()); }

// ------------------------------------------------- searches and splitters

int FindCharIndex(const char* text, char c) {
    if (!text) return c == '\0' ? 0 : -1;
    // strchr also matches the terminator, which is how a search for NUL yields the length; the
    // null case above returns 0 to agree with an empty text.
    const char* p = std::strchr(text, c);
    return p ? static_cast<int>(p - text) : -1;
}

int FindCharIndex(const QString& text, char c) { return FindCharIndex(text.toLatin1().constData(), c); }

int FindNthChar(const char* text, int n, int start, char c, int count) {
    if (!text || count <= 0 || n <= 0 || start < 0) return -1;
    const size_t length = SafeLength(text);
    if (static_cast<size_t>(start) >= length) return -1;
    // The sum is formed in size_t, so a large n cannot overflow int before it is clamped to the
    // text's end.
    const size_t end = std::min(length, static_cast<size_t>(start) + static_cast<size_t>(n));
    int seen = 0;
    for (size_t i = static_cast<size_t>(start); i < end; ++i) {
        // The count advances only on a match: in "a/b/c" from start 0, the second '/' is found at
        // index 3.
        if (text[i] == c && ++seen == count) return static_cast<int>(i);
    }
    return -1;
}

int FindNthChar(const QString& text, int n, int start, char c, int count) {
    return FindNthChar(text.toLatin1().constData(), n, start, c, count);
}

const uint8_t* FindBytes(const uint8_t* buffer, int length, int start, const uint8_t* pattern,
                         int patternLength) {
    if (!buffer || !pattern || start < 0 || patternLength < 0 || length < 0) return nullptr;
    // Ensures that at least one candidate position exists and that each comparison stays inside
    // the buffer. An empty pattern matches at start.
    if (length - start < patternLength) return nullptr;
    for (int p = start; p <= length - patternLength; ++p) {
        bool equal = true;
        for (int i = 0; i < patternLength; ++i) {
            const uint8_t a = buffer[p + i];
            const uint8_t b = pattern[i];
            if (a != b) {
                equal = false;
                break;
            }
            // The bytes are equal here, so a zero means both ended; pattern bytes after a NUL are
            // not compared.
            if (a == 0) break;  // both strings end here
        }
        if (equal) return buffer + p;
    }
    return nullptr;
}

QString StripHexSuffix(const QString& text) {
    const int pos = text.indexOf(QLatin1Char('h'));
    return pos < 0 ? QString() : text.left(pos);
}

QString TextBeforeSlash(const QString& text) {
    const int pos = text.indexOf(QLatin1Char('/'));
    return pos < 0 ? QString() : text.left(pos);
}

// Only the first slash splits, so "a/b/c" gives "b/c" here and "a" from TextBeforeSlash.
QString TextAfterSlash(const QString& text) {
    const int pos = text.indexOf(QLatin1Char('/'));
    return pos < 0 ? text : text.mid(pos + 1);
}

void StripHexSuffix(const char* text, char* out, size_t outSize) {
    const int pos = FindCharIndex(text, 'h');
    CopyOut(text, pos < 0 ? 0 : static_cast<size_t>(pos), out, outSize);
}

void TextBeforeSlash(const char* text, char* out, size_t outSize) {
    const int pos = FindCharIndex(text, '/');
    CopyOut(text, pos < 0 ? 0 : static_cast<size_t>(pos), out, outSize);
}

void TextAfterSlash(const char* text, char* out, size_t outSize) {
    const int pos = FindCharIndex(text, '/');
    // For a null text the search gives -1, so from stays null and CopyOut writes an empty string.
    const char* from = pos < 0 ? text : text + pos + 1;
    CopyOut(from, SafeLength(from), out, outSize);
}

bool IsAllSpaces(const uint8_t* field, int length) {
    if (length < 0) return false;
    // Length is judged before the pointer, so a null field of length 0 still counts as blank.
    if (length == 0) return true;
    if (!field) return false;
    for (int i = 0; i < length; ++i)
        if (field[i] != ' ') return false;
    return true;
}

bool IsAllSpaces(const char* field, int length) {
    return IsAllSpaces(reinterpret_cast<const uint8_t*>(field), length);
}

// ------------------------------------------------------- fixed-width fields

QString FieldText(const char* field, size_t width) {
    // strnlen stops at width, so a full field without a NUL is not read beyond its end.
    return field ? QString::fromLatin1(field, qsizetype(strnlen(field, width))) : QString();
}

// Only trailing blanks go; leading and inner ones stay and take part in comparisons.
std::string SerialText(const char* field, size_t width) {
    std::string s = field ? std::string(field, strnlen(field, width)) : std::string();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// ------------------------------------------------ bits, flags, key filters

int CountBits(uint32_t word, bool flag) {
    int ones = 0;
    int highest = -1;
    for (int i = 0; i < 32; ++i) {
        if (word & (1u << i)) {
            ++ones;
            highest = i;
        }
    }
    if (flag) return ones;
    // For 0b10100 the highest bit is 4 and two bits are set, so 5 - 2 = 3 zeros lie below the top.
    // A zero word has no top bit and gives 0.
    return highest < 0 ? 0 : (highest + 1) - ones;
}

int CountBitsInByte(uint8_t byte, bool flag) {
    int ones = 0;
    for (int i = 0; i < 8; ++i) ones += (byte >> i) & 1;
    return flag ? ones : 8 - ones;
}

uint16_t MakeWord(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high * 256u + low); }

bool HasRdtTag(const uint8_t* block, size_t size) {
    // The size must reach the third tag byte, since memcmp reads all three.
    return block && size > driveinfo::kBurnInTag + 2 && std::memcmp(block + driveinfo::kBurnInTag, "RDT", 3) == 0;
}

bool IsDriveInfoBit3Set(const uint8_t* block, size_t size) {
    return block && size > driveinfo::kFlags && (block[driveinfo::kFlags] & 0x08);
}

bool IsDriveInfoBit0Set(const uint8_t* block, size_t size) {
    return block && size > driveinfo::kFlags && (block[driveinfo::kFlags] & 0x01);
}

void FilterDecimalKey(char* key) {
    if (!key) return;
    if (!IsDigit(*key) && *key != 8) *key = 0;
}

void FilterDecimalKey(QChar* key) {
    if (!key) return;
    // Compares the full UTF-16 code, so digits of other scripts are dropped.
    const char16_t u = key->unicode();
    if (!(u >= u'0' && u <= u'9') && u != 8) *key = QChar(0);
}

void FilterHexKey(char* key) {
    if (!key) return;
    const char c = *key;
    // Upper-case letters, digits and backspace leave before the conversion, so only a-f is
    // rewritten and the rest becomes 0.
    if (IsDigit(c) || (c >= 'A' && c <= 'F') || c == 8) return;
    if (c >= 'a' && c <= 'f')
        *key = static_cast<char>(c - 'a' + 'A');
    else
        *key = 0;
}

void FilterHexKey(QChar* key) {
    if (!key) return;
    const char16_t u = key->unicode();
    if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || u == 8) return;
    if (u >= u'a' && u <= u'f')
        *key = QChar(static_cast<char16_t>(u - u'a' + u'A'));
    else
        *key = QChar(0);
}

// ----------------------------------------------------------- flash kind

int FlashTypeFromName(const QString& name) {
    auto has = [&name](const char* s) { return name.contains(QLatin1String(s), Qt::CaseSensitive); };
    if (has("B16")) return 5;
    if (has("B17")) return 7;
    if (has("B27B")) return 11;
    if (has("B27A")) return 10;
    if (has("bics2")) return 3;
    if (has("bics3")) return 4;
    if (has("bics4")) return 12;
    if (has("Hynix")) return has("V3") ? 6 : 0;
    if (has("Samsung")) {
        if (has("V5")) return 13;
        if (has("V3")) return 10;
        return 8;
    }
    if (has("N18")) return 9;
    return 0;
}
