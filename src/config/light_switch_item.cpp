/*
 * Converts one option row into an item of texts and writes that item's value into the option
 * image. FillLightSwitchItem copies the row, the scan functions turn its texts into numbers, and
 * ApplyLightSwitchItem picks a bit, byte or text field by value type and editor kind. Check and
 * drop items hold the label of a choice as their value, so LightSwitchChoiceValue must find the
 * code belonging to it first. Numbers travel as 64-bit patterns, with negative ones in two's
 * complement.
 */
#include "config/light_switch_item.h"

#include <cstring>

#include "hardware/text_helpers.h"

__LIGHT_SWITCH_ITEM LightSwitchItem;

void ClearLightSwitchItem(__LIGHT_SWITCH_ITEM& item) {
    item.ItemName.clear();
    item.ItemValue.clear();
    item.ValueType.clear();
    item.ByteOffset.clear();
    item.BitPosition.clear();
    item.BitCount.clear();
    item.UIType.clear();
    item.ItemCount.clear();
    // The zeros also serve as terminators: FillLightSwitchItem copies choice texts without adding
    // a NUL.
    std::memset(item.ItemList, 0, sizeof item.ItemList);
}

void FillLightSwitchItem(__LIGHT_SWITCH_ITEM& item, const LightSwitchRow& row) {
    // Callers reuse one item for many rows, so choices of the row before must not remain.
    ClearLightSwitchItem(item);
    item.ItemName = row.value(kLsColName);
    item.ItemValue = row.value(kLsColValue);
    // A table row leaves the item cleared; its type and offset columns are not copied.
    if (IsLightSwitchTableRow(item)) return;
    item.ValueType = row.value(kLsColType);
    item.ByteOffset = row.value(kLsColOffset);
    item.BitPosition = row.value(kLsColBitPos);
    item.BitCount = row.value(kLsColBitCount);
    item.UIType = row.value(kLsColUiType);
    item.ItemCount = row.value(kLsColCount);
    const int n = LightSwitchItemChoiceCount(item);
    for (int i = 0; i < n; ++i) {
        const QByteArray text = row.value(kLsColChoices + i).toLatin1();
        // A longer choice is cut so that the last byte of its slot stays 0.
        const size_t len = std::min<size_t>(size_t(text.size()), kLightSwitchChoiceSize - 1);
        std::memcpy(item.ItemList[i], text.constData(), len);
    }
}

QString LightSwitchChoice(const __LIGHT_SWITCH_ITEM& item, int i) {
    if (i < 0 || i >= kLightSwitchMaxChoices) return QString();
    const char* slot = item.ItemList[i];
    return QString::fromLatin1(slot, int(strnlen(slot, kLightSwitchChoiceSize)));
}

int LightSwitchItemChoiceCount(const __LIGHT_SWITCH_ITEM& item) {
    // The count comes from the file's text and may exceed the slots of ItemList; the limit keeps
    // every loop over the choices inside the array.
    return std::min(LightSwitchChoiceCountOf(item.ItemCount), kLightSwitchMaxChoices);
}

bool IsLightSwitchTableRow(const __LIGHT_SWITCH_ITEM& item) {
    return item.ItemName.isEmpty() && item.ItemValue.isEmpty();
}

bool IsLightSwitchTableRow(const LightSwitchRow& row) {
    return row.value(kLsColName).isEmpty() && row.value(kLsColValue).isEmpty();
}

int LightSwitchUiType(const QString& text) {
    // The words are searched in this order and in lower case only, so a text with both "check" and
    // "drop" counts as check.
    if (text.contains(QLatin1String("check"))) return kLsUiCheck;
    if (text.contains(QLatin1String("drop"))) return kLsUiDrop;
    if (text.contains(QLatin1String("text"))) return kLsUiText;
    return kLsUiUnknown;
}

bool LightSwitchIsHexType(const QString& valueType) { return valueType.contains(QLatin1String("hex")); }

bool LightSwitchIsStrType(const QString& valueType) {
    return !LightSwitchIsHexType(valueType) && valueType.contains(QLatin1String("str"));
}

// ---------------------------------------------------------------- texts

namespace {

int SkipBlanks(const QString& t, int i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r' || t[i] == '\v' ||
                            t[i] == '\f'))
        ++i;
    return i;
}

int HexDigit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

}  // namespace

// Reads blanks, a sign, an optional "0x" and hex digits, and ignores what follows: "1A,x" gives
// 26. Without a digit it returns false and leaves *value untouched.
bool LightSwitchScanHex(const QString& text, uint64_t* value) {
    int i = SkipBlanks(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The prefix is skipped only when a hex digit follows it; "0x" alone is read as the digit 0.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && HexDigit(text[i + 2]) >= 0)
        i += 2;
    uint64_t v = 0;
    int digits = 0;
    // Beyond 16 significant digits the upper ones are shifted out and the low 64 bits remain.
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i, ++digits) v = (v << 4) | uint64_t(HexDigit(text[i]));
    if (digits == 0) return false;
    *value = negative ? uint64_t(0) - v : v;
    return true;
}

bool LightSwitchScanDec(const QString& text, int64_t* value) {
    int i = SkipBlanks(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Summing unsigned lets an overlong number wrap around, where signed overflow would be
    // undefined. For "-1" v is 1, and 0 - 1 gives all ones, which is -1 as int64_t.
    uint64_t v = 0;
    int digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
        v = v * 10 + uint64_t(text[i].unicode() - '0');
    if (digits == 0) return false;
    *value = int64_t(negative ? uint64_t(0) - v : v);
    return true;
}

bool LightSwitchHexValue(const QString& text, uint64_t* value) {
    return LightSwitchScanHex(StripHexSuffix(text), value);
}

int LightSwitchChoiceCountOf(const QString& text) {
    // A negative result becomes 0, so loops over the choices do not run.
    const int64_t n = ParseDecimalText(text, 3);
    return n < 0 ? 0 : int(n);
}

// Brings different spellings of a code to one form: "0ah" becomes "0AH", then "0A", then "A". The
// last character is kept even when it is a zero, so "00h" gives "0" and not an empty text.
QString LightSwitchNormalisedCode(const QString& code) {
    QString c = code.trimmed().toUpper();
    if (c.endsWith('H')) c.chop(1);
    int z = 0;
    while (z + 1 < c.size() && c[z] == '0') ++z;
    return c.mid(z);
}

int LightSwitchChoiceIndexOfCode(const __LIGHT_SWITCH_ITEM& item, const QString& value) {
    const QString want = LightSwitchNormalisedCode(value);
    // An empty code would otherwise match a choice that has no code.
    if (want.isEmpty()) return -1;
    const int n = LightSwitchItemChoiceCount(item);
    for (int i = 0; i < n; ++i)
        if (LightSwitchNormalisedCode(TextBeforeSlash(LightSwitchChoice(item, i))) == want) return i;
    return -1;
}

// The label must match exactly, case and blanks included; of equal labels the first wins.
int LightSwitchChoiceIndexOfLabel(const __LIGHT_SWITCH_ITEM& item, const QString& label) {
    const int n = LightSwitchItemChoiceCount(item);
    for (int i = 0; i < n; ++i)
        if (TextAfterSlash(LightSwitchChoice(item, i)) == label) return i;
    return -1;
}

std::optional<uint64_t> LightSwitchChoiceValue(const __LIGHT_SWITCH_ITEM& item) {
    // With the choice "5h/Fast" and the value "Fast" the result is 5. A value that is no label, or
    // a code that is no number, gives nullopt, and the callers then leave the image or the text as
    // it was.
    const int i = LightSwitchChoiceIndexOfLabel(item, item.ItemValue);
    if (i < 0) return std::nullopt;
    const QString code = TextBeforeSlash(LightSwitchChoice(item, i));
    if (LightSwitchIsHexType(item.ValueType)) {
        uint64_t v = 0;
        if (!LightSwitchHexValue(code, &v)) return std::nullopt;
        return v;
    }
    int64_t v = 0;
    if (!LightSwitchScanDec(code, &v)) return std::nullopt;
    return uint64_t(v);
}

// ---------------------------------------------------------------- image

namespace {

int64_t DecimalOrZero(const QString& text) {
    int64_t v = 0;
    return LightSwitchScanDec(text, &v) ? v : 0;
}

// Bits p to p + b - 1 of one byte (bits above bit 7 are not touched); a bit
// position of 8 or more moves to a later byte first.
void WriteBitField(uint8_t* image, uint64_t o, int64_t p, int64_t b, uint64_t v) {
    // Bit position 10 becomes bit 2 of the next byte. The range check must follow this step,
    // because it can move the offset past the image.
    o += uint64_t(p / 8);
    p %= 8;
    if (o >= uint64_t(kLightSwitchImageSize)) return;
    // For p = 2, b = 3 and v = 5 the value mask is 7, the mask 0x1C and the bits 0x14; the other
    // bits of the byte stay. A width of 0 changes nothing, and widths from 8 up avoid the shift,
    // which would be undefined from 32 on.
    const uint32_t valueMask = b >= 8 ? 0xFFu : ((1u << b) - 1u);
    const uint32_t mask = (valueMask << p) & 0xFFu;
    const uint32_t bits = ((uint32_t(v) & valueMask) << p) & 0xFFu;
    image[o] = uint8_t((image[o] & ~mask) | bits);
}

// Little-endian over the given number of bytes; bytes past the 64 bits of the
// value receive 0.
void WriteByteField(uint8_t* image, uint64_t o, int64_t bytes, uint64_t v) {
    // The offset is tested first so that the subtraction cannot wrap. A field reaching past the
    // end is not written at all, rather than in part.
    if (bytes <= 0 || o >= uint64_t(kLightSwitchImageSize) ||
        uint64_t(bytes) > uint64_t(kLightSwitchImageSize) - o)
        return;
    // The value 0x1234 over two bytes is stored as 34 12. The test for i < 8 avoids a shift by 64
    // or more, which is undefined.
    for (int64_t i = 0; i < bytes; ++i) image[o + uint64_t(i)] = i < 8 ? uint8_t(v >> (8 * i)) : 0;
}

}  // namespace

void ApplyLightSwitchItem(uint8_t* image, uint64_t baseOffset, const __LIGHT_SWITCH_ITEM& item) {
    if (!image || IsLightSwitchTableRow(item)) return;
    uint64_t offsetValue = 0;
    if (!LightSwitchHexValue(item.ByteOffset, &offsetValue)) offsetValue = 0;
    uint64_t o = baseOffset + (offsetValue & 0xFFFF);
    const int64_t p = DecimalOrZero(item.BitPosition);
    const int64_t b = DecimalOrZero(item.BitCount);
    // Negative positions or widths would lead to invalid shifts, and the string branch below
    // relies on o lying inside the image.
    if (p < 0 || b < 0 || o >= uint64_t(kLightSwitchImageSize)) return;
    int64_t bytes = b / 8;
    const int k = LightSwitchUiType(item.UIType);

    if (LightSwitchIsHexType(item.ValueType)) {
        if (k == kLsUiCheck) {
            const auto v = LightSwitchChoiceValue(item);
            // A check option writes a single bit, whatever its bit count says.
            if (v) WriteBitField(image, o, p, 1, *v);
        } else if (k == kLsUiDrop) {
            const auto v = LightSwitchChoiceValue(item);
            if (v) WriteBitField(image, o, p, b, *v);
        } else if (k == kLsUiText) {
            uint64_t v = 0;
            if (!LightSwitchHexValue(item.ItemValue, &v)) v = 0;
            if (b < 8) {
                WriteBitField(image, o, p, b, v);
            } else {
                o += uint64_t(p / 8);
                // A width that is no multiple of 8 is rounded up to whole bytes: 12 bits take two.
                if (b % 8 != 0) ++bytes;
                WriteByteField(image, o, bytes, v);
            }
        }
        return;
    }

    if (LightSwitchIsStrType(item.ValueType)) {
        if (bytes <= 0 || uint64_t(bytes) > uint64_t(kLightSwitchImageSize) - o) return;
        // Blanks fill the field before the text goes in: "AB" in 32 bits gives 41 42 20 20. Longer
        // text is cut to the field, and no NUL is added.
        std::memset(image + o, 0x20, size_t(bytes));
        const QByteArray text = item.ItemValue.toLatin1();
        std::memcpy(image + o, text.constData(), size_t(std::min<int64_t>(bytes, text.size())));
        return;
    }

    // Types that are neither hex nor str are read as decimal. A text value of -2 in 16 bits is
    // stored as FE FF, and one that cannot be read as 0.
    uint64_t v = 0;
    if (k == kLsUiCheck || k == kLsUiDrop) {
        const auto choice = LightSwitchChoiceValue(item);
        if (!choice) return;
        v = *choice;
    } else {
        int64_t d = 0;
        if (LightSwitchScanDec(item.ItemValue, &d)) v = uint64_t(d);
    }
    if (b < 8)
        WriteBitField(image, o, p, b, v);
    else
        WriteByteField(image, o, bytes, v);
}
