#pragma once
// One controller option of the light-switch table as it travels between the
// option list, the option editors and the writer of the option table image,
// and the placement of its value in the 4096-byte image.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

constexpr int kLightSwitchMaxChoices = 32;
constexpr int kLightSwitchChoiceSize = 256;  // NUL included
constexpr int kLightSwitchImageSize = 4096;

// List columns of a row (the caption is column 0).
enum LightSwitchColumn {
    kLsColCaption = 0,   // table name (table rows)
    kLsColName = 1,      // option name
    kLsColValue = 2,     // shown value
    kLsColType = 3,      // value type / second field of a table line
    kLsColOffset = 4,    // byte offset / base offset of a table
    kLsColBitPos = 5,
    kLsColBitCount = 6,
    kLsColUiType = 7,
    kLsColCount = 8,     // number of choices
    kLsColChoices = 9,   // first choice
};

// A row of the option list: its texts by column. Table rows hold columns 0 to 4.
using LightSwitchRow = QStringList;

struct __LIGHT_SWITCH_ITEM {
    QString ItemName;
    QString ItemValue;
    QString ValueType;
    QString ByteOffset;
    QString BitPosition;
    QString BitCount;
    QString UIType;
    QString ItemCount;
    char ItemList[kLightSwitchMaxChoices][kLightSwitchChoiceSize];
};

// The instance shared by the option editors.
extern __LIGHT_SWITCH_ITEM LightSwitchItem;

void ClearLightSwitchItem(__LIGHT_SWITCH_ITEM& item);

// Clears the item and fills it from a row: name and shown value always; the
// other fields and the choices only for an option row. At most 32 choices of
// at most 255 characters are kept.
void FillLightSwitchItem(__LIGHT_SWITCH_ITEM& item, const LightSwitchRow& row);

// Choice i of the item as text (empty beyond the slots).
QString LightSwitchChoice(const __LIGHT_SWITCH_ITEM& item, int i);
// Number of choices the item holds (its ItemCount, at most 32).
int LightSwitchItemChoiceCount(const __LIGHT_SWITCH_ITEM& item);

// True when the option name and the shown value are both empty.
bool IsLightSwitchTableRow(const __LIGHT_SWITCH_ITEM& item);
bool IsLightSwitchTableRow(const LightSwitchRow& row);

// Editor kind: 0 "check", 1 "drop", 2 "text" (tested in this order, anywhere
// in the text), 3 otherwise.
enum { kLsUiCheck = 0, kLsUiDrop = 1, kLsUiText = 2, kLsUiUnknown = 3 };
int LightSwitchUiType(const QString& text);

bool LightSwitchIsHexType(const QString& valueType);  // contains "hex"
bool LightSwitchIsStrType(const QString& valueType);  // contains "str" (and not "hex")

// ---- text conventions of the option table files

// Reads a number the way "%X" reads it: leading blanks, an optional sign, an
// optional "0x", then hexadecimal digits (at least one). 64-bit, wrapping.
bool LightSwitchScanHex(const QString& text, uint64_t* value);
// Reads a number the way "%d" reads it: leading blanks, an optional sign and
// decimal digits (at least one). 64-bit.
bool LightSwitchScanDec(const QString& text, int64_t* value);
// The hexadecimal number of a text: the text before its first 'h' read as
// above. A text without 'h' has no number.
bool LightSwitchHexValue(const QString& text, uint64_t* value);
// Number of choices given by a count column: a decimal number of at most three
// characters; no number gives 0.
int LightSwitchChoiceCountOf(const QString& text);

// A choice code in a form that compares equal for "3h", "3H", "03h" and "3":
// trimmed, upper case, one trailing 'H' dropped, leading zeros dropped.
QString LightSwitchNormalisedCode(const QString& code);
// Position of the first choice whose code is the given value (compared in the
// normalised form above); -1 when none is.
int LightSwitchChoiceIndexOfCode(const __LIGHT_SWITCH_ITEM& item, const QString& value);
// Position of the first choice whose label equals the text exactly; -1 when none.
int LightSwitchChoiceIndexOfLabel(const __LIGHT_SWITCH_ITEM& item, const QString& label);

// The code of the choice whose label equals the shown value, as an integer:
// hexadecimal (text before 'h') for a "hex" value type, decimal otherwise.
// Empty when no label equals the shown value or the code is no number.
std::optional<uint64_t> LightSwitchChoiceValue(const __LIGHT_SWITCH_ITEM& item);

// Writes one option into the 4096-byte image placed from the given table base.
// A field that would reach beyond the image, a negative bit position or bit
// count, and a check/drop value that names no choice leave the image unchanged.
void ApplyLightSwitchItem(uint8_t* image, uint64_t baseOffset, const __LIGHT_SWITCH_ITEM& item);
