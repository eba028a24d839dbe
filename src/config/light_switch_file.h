#pragma once
// The light-switch table file Config\<name>_LightSwitch.csv and the option
// table image Firmware\LightSwitch5520.bin written from it.
//
// File lines, in order: the version line ("ZEL-..." then ",,,"), then table
// lines (fewer than five fields: name, a second field carried unchanged, the
// base offset "100h") and option lines (five or more fields: "1", name, value,
// value type, byte offset, bit position, bit count, editor kind, number of
// choices, the choices "code/label"), ended by the checksum line "CRC,...".
// Fields are split at commas with empty fields skipped; the line end counts as
// a field of its own when the line ends with a comma.
#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

#include "config/light_switch_item.h"

// The option list in memory: the version text and the rows in list order.
struct LightSwitchTable {
    QString version;
    std::vector<LightSwitchRow> rows;
};

// The link of seven options to the production configuration record. On load
// valueFromConfig (when set) may give the value text of an option by its name;
// on save valueToConfig (when set) is told every option row that was written.
struct LightSwitchConfigLink {
    std::function<bool(const QString& name, QString* value)> valueFromConfig;
    std::function<void(const __LIGHT_SWITCH_ITEM& item)> valueToConfig;
};

// "<program folder>Config\<name>_LightSwitch.csv" (the name as shown in the
// configuration list, without extension).
QString LightSwitchCsvFileName(const QString& configName);
// "<program folder>Firmware\LightSwitch5520.bin".
QString LightSwitchImageFileName();

// Fields of one line as the reader sees them (empty fields skipped; a line
// end, when given, stays attached to the last field or forms a field alone).
QStringList SplitLightSwitchLine(const QString& line);

// True when the first field of the file's first line begins with "ZEL-".
bool CheckLightSwitchCsvVersion(const QString& path);

bool IsLightSwitchBigItem(const QString& line);
// Adds a table row; false (no row) when the line has no first field.
bool ParseLightSwitchBigItem(const QString& line, LightSwitchTable& table);
// Adds an option row; false (no row) when the line has no first field.
bool ParseLightSwitchSubItem(const QString& line, LightSwitchTable& table, const LightSwitchConfigLink& link);

// Reads the file into the table (version and rows, appended); stops at the
// "CRC" line. False when a line failed (its message has been shown) or the
// file cannot be read.
bool ParseLightSwitchCsv(const QString& path, LightSwitchTable& table, const LightSwitchConfigLink& link);

// Clears the table and loads the configuration's file with its checks and
// messages ("%s file not found", "LightSwitch File version is not correct",
// "Parsing ... Fail"). False when the file is missing, of another version or
// has a line that did not parse (the rows that parsed are in the table).
bool LoadLightSwitchTable(const QString& configName, LightSwitchTable& table, const LightSwitchConfigLink& link);

// The file text of the table without the checksum line (lines end with CR LF).
QByteArray LightSwitchCsvText(const LightSwitchTable& table);

// Writes the table and its checksum line (second value imageCrc) through a
// temporary file that replaces the old file. Tells the link of every option
// row once the file is in place. False, after its message, when the file could
// not be written; the old file is then kept.
bool SaveLightSwitchCsv(const QString& path, const LightSwitchTable& table, uint16_t imageCrc,
                        const LightSwitchConfigLink& link);

// Applies every option row to the image (4096 bytes) from base offset 0, a
// table row setting the base for the rows after it.
void ApplyLightSwitchTable(uint8_t* image, const LightSwitchTable& table);

// Reads the image file, applies the table, saves the table to the
// configuration's file with the image checksum and writes the image back.
// 1 when both were written; 0 when the image file is missing or larger than
// 4096 bytes ("Cannot Open %s"), when the table file could not be saved (the
// image is then left as it was) or the image could not be written.
int UpdateLightSwitchBinary(const QString& configName, const LightSwitchTable& table,
                            const LightSwitchConfigLink& link);
