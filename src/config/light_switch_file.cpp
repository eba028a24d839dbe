/*
 * Reads the light-switch table from its CSV file into rows, turns the rows back into text, and
 * applies them to the 4096-byte option image. On loading, check and drop options have their stored
 * code replaced by the label of the matching choice; saving turns the label into the code again.
 * UpdateLightSwitchBinary joins the steps: read the image, apply the rows, take the checksum, save
 * the CSV with it, then write the image. The row order matters throughout, since a table row gives
 * the base offset for the option rows after it.
 */
#include "config/light_switch_file.h"

#include <QFile>
#include <cstdio>

#include "hardware/checksum_helpers.h"
#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/program_folder.h"
#include "hardware/text_helpers.h"
#include "platform/files.h"

namespace {

// A field as it is kept in the list: without the line end that the reader
// leaves attached to the last field.
QString WithoutLineEnd(QString field) {
    while (field.endsWith('\n') || field.endsWith('\r')) field.chop(1);
    return field;
}

// The file's lines, each with its line end as "\n" (a CR before it dropped);
// the last line has none when the file does not end with one.
QStringList FileLines(const QByteArray& bytes) {
    QStringList lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        // bytes.indexOf finds no line end in an unfinished last line; that line is kept as it is
        // and ends the loop.
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) {
            lines << QString::fromLatin1(bytes.mid(start));
            break;
        }
        QByteArray line = bytes.mid(start, end - start);
        if (line.endsWith('\r')) line.chop(1);
        lines << QString::fromLatin1(line) + QLatin1Char('\n');
        start = end + 1;
    }
    return lines;
}

bool ReadLines(const QString& path, QStringList& lines) {
    QByteArray bytes;
    if (!plat::ReadWholeFile(path, bytes)) return false;
    lines = FileLines(bytes);
    return true;
}

// A line without fields gives an empty text here, because value(0) does not need the field to
// exist.
QString FirstField(const QString& line) { return WithoutLineEnd(SplitLightSwitchLine(line).value(0)); }

}  // namespace

QString LightSwitchCsvFileName(const QString& configName) {
    return ProgramFolderPath + QStringLiteral("Config\\") + configName + QStringLiteral("_LightSwitch.csv");
}

QString LightSwitchImageFileName() { return ProgramFolderPath + QStringLiteral("Firmware\\LightSwitch5520.bin"); }

QStringList SplitLightSwitchLine(const QString& line) {
    // The line "ZEL-1,,,\n" gives two fields, "ZEL-1" and "\n". Code that counts fields has to
    // allow for that extra one, and code that reads them takes the line end off.
    QStringList fields = line.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return fields;
}

bool CheckLightSwitchCsvVersion(const QString& path) {
    QStringList lines;
    if (!ReadLines(path, lines) || lines.isEmpty()) return false;
    return FirstField(lines.first()).startsWith(QLatin1String("ZEL-"));
}

// A table line "Name,x,100h,\n" has four fields with its line end, so it still stays below the
// limit of five.
bool IsLightSwitchBigItem(const QString& line) { return SplitLightSwitchLine(line).size() < 5; }

bool ParseLightSwitchBigItem(const QString& line, LightSwitchTable& table) {
    const QStringList f = SplitLightSwitchLine(line);
    // A blank line arrives as "\n" and is empty once the line end is off, so it is refused and the
    // caller shows the message for it.
    const QString name = WithoutLineEnd(f.value(0));
    if (name.isEmpty()) return false;
    // The empty second and third columns, name and value, are what IsLightSwitchTableRow later
    // recognises a table row by.
    table.rows.push_back(LightSwitchRow{name, QString(), QString(), WithoutLineEnd(f.value(1)),
                                       WithoutLineEnd(f.value(2))});
    return true;
}

bool ParseLightSwitchSubItem(const QString& line, LightSwitchTable& table, const LightSwitchConfigLink& link) {
    const QStringList f = SplitLightSwitchLine(line);
    if (f.isEmpty() || WithoutLineEnd(f.value(0)).isEmpty()) return false;
    auto field = [&](int i) { return WithoutLineEnd(f.value(i)); };

    LightSwitchRow row;
    // The leading "1" of the line is not stored; the caption column stays empty and
    // LightSwitchCsvText writes the "1" again.
    row << QString() << field(1);
    QString value;
    // The configuration's value goes before the one in the file. The name must already be in the
    // row, as it is the key of the question.
    if (!link.valueFromConfig || !link.valueFromConfig(row[kLsColName], &value)) value = field(2);
    row << value;
    // Fields the line lacks become empty texts, so the row has its nine fixed columns, 0 to 8,
    // even when the line is short, and the choices start behind them.
    for (int i = 3; i <= 8; ++i) row << field(i);
    // The count column decides how many choices are taken, not the number of fields left; choices
    // that are absent are added as empty texts.
    const int n = LightSwitchChoiceCountOf(row[kLsColCount]);
    for (int i = 0; i < n; ++i) row << field(9 + i);

    // A check or drop option shows the label of the choice its code names.
    const int kind = LightSwitchUiType(row[kLsColUiType]);
    if (kind == kLsUiCheck || kind == kLsUiDrop) {
        for (int i = 0; i < n; ++i) {
            const QString choice = row[kLsColChoices + i];
            // Both codes are compared in normalised form: the value "05h" meets the choice
            // "5/Fast" as "5", and the cell then shows "Fast". An empty value is kept from
            // matching a choice without a code. With no match the value stays as read.
            if (LightSwitchNormalisedCode(TextBeforeSlash(choice)) == LightSwitchNormalisedCode(value) &&
                !LightSwitchNormalisedCode(value).isEmpty()) {
                row[kLsColValue] = TextAfterSlash(choice);
                break;
            }
        }
    }
    table.rows.push_back(row);
    return true;
}

bool ParseLightSwitchCsv(const QString& path, LightSwitchTable& table, const LightSwitchConfigLink& link) {
    QStringList lines;
    if (!ReadLines(path, lines)) return false;
    // An empty file counts as parsed here; LoadLightSwitchTable has already turned it away in its
    // version check.
    if (lines.isEmpty()) return true;
    table.version = FirstField(lines.first());
    bool allParsed = true;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // This test has to come before the field count, or the checksum line would be taken for a
        // row.
        if (line.startsWith(QLatin1String("CRC"))) break;
        if (IsLightSwitchBigItem(line)) {
            if (!ParseLightSwitchBigItem(line, table)) {
                // The loop goes on after a bad line, so each one gets its message and the good
                // lines around it are still added.
                ShowError(QStringLiteral("Parsing Big Item String Fail"));
                allParsed = false;
            }
        } else if (!ParseLightSwitchSubItem(line, table, link)) {
            ShowError(QStringLiteral("Parsing Sub Item String Fail"));
            allParsed = false;
        }
    }
    return allParsed;
}

bool LoadLightSwitchTable(const QString& configName, LightSwitchTable& table, const LightSwitchConfigLink& link) {
    // Parsing appends rows, so the old ones must go first; a failed check below therefore leaves
    // the caller with an empty table.
    table = LightSwitchTable{};
    const QString path = LightSwitchCsvFileName(configName);
    // The name comes from the configuration list: it never names another folder.
    const bool plainName = !configName.isEmpty() && !configName.contains(QLatin1Char('/')) &&
                           !configName.contains(QLatin1Char('\\'));
    if (!plainName || !plat::FileExists(path)) {
        ShowError(QStringLiteral("%1 file not found").arg(path));
        return false;
    }
    if (!CheckLightSwitchCsvVersion(path)) {
        ShowError(QStringLiteral("LightSwitch File version is not correct"));
        return false;
    }
    // A line that did not parse has shown its message; the rows that did are
    // kept for the list, but the table is not whole.
    return ParseLightSwitchCsv(path, table, link);
}

QByteArray LightSwitchCsvText(const LightSwitchTable& table) {
    QString out = table.version + QStringLiteral(",,,\r\n");
    __LIGHT_SWITCH_ITEM item;
    for (const LightSwitchRow& row : table.rows) {
        if (IsLightSwitchTableRow(row)) {
            out += row.value(kLsColCaption) + ',' + row.value(kLsColType) + ',' + row.value(kLsColOffset) +
                   QStringLiteral(",\r\n");
            continue;
        }
        FillLightSwitchItem(item, row);
        QString value = row.value(kLsColValue);
        // Check and drop rows hold a label, which must become a code again for the file. With a
        // hex type the code 26 is written as "1Ah"; otherwise it is written as a signed number, so
        // that -1 stays "-1" instead of a 20-digit unsigned value.
        if (LightSwitchUiType(item.UIType) != kLsUiText) {
            // A value that names no choice is kept as it stands.
            if (const auto code = LightSwitchChoiceValue(item)) {
                value = LightSwitchIsHexType(item.ValueType)
                            ? QString::number(*code, 16).toUpper() + QLatin1Char('h')
                            : QString::number(qint64(*code));
            }
        }
        out += QStringLiteral("1,") + row.value(kLsColName) + ',' + value + ',';
        for (int c = kLsColType; c <= kLsColCount; ++c) out += row.value(c) + ',';
        const int n = LightSwitchChoiceCountOf(row.value(kLsColCount));
        // Every field ends with a comma, so on reading back the line end forms a field of its own
        // and does not stick to the last choice.
        for (int i = 0; i < n; ++i) out += row.value(kLsColChoices + i) + ',';
        out += QStringLiteral("\r\n");
    }
    // FileLines decodes the bytes as Latin-1, so the two encodings have to stay the same.
    return out.toLatin1();
}

bool SaveLightSwitchCsv(const QString& path, const LightSwitchTable& table, uint16_t imageCrc,
                        const LightSwitchConfigLink& link) {
    const QString target = plat::NativePath(path);
    // The temporary file lies in the target's own folder, which lets a plain rename put it in
    // place.
    const QString temp = target + QStringLiteral(".tmp");
    const QByteArray body = LightSwitchCsvText(table);
    auto cannotAccess = [&] {
        QFile::remove(temp);
        ShowError(
            QStringLiteral("%1 Cannot Access!\nMaybe you open this file, please close it and try again").arg(path));
        return false;
    };
    {
        // The inner block closes the file before the checksum line is appended by name and the
        // file is renamed.
        QFile f(temp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(body) != body.size() || !f.flush())
            return cannotAccess();
    }
    if (!AppendCrcLine(temp, imageCrc)) ShowError(QStringLiteral("Insert CRC to file Fail"));
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0)
        return cannotAccess();

    // The configuration is told only after the rename, so it does not take over values from a
    // table that was not stored.
    if (link.valueToConfig) {
        __LIGHT_SWITCH_ITEM item;
        for (const LightSwitchRow& row : table.rows) {
            if (IsLightSwitchTableRow(row)) continue;
            FillLightSwitchItem(item, row);
            link.valueToConfig(item);
        }
    }
    return true;
}

void ApplyLightSwitchTable(uint8_t* image, const LightSwitchTable& table) {
    uint64_t base = 0;
    __LIGHT_SWITCH_ITEM item;
    for (const LightSwitchRow& row : table.rows) {
        if (IsLightSwitchTableRow(row)) {
            uint64_t v = 0;
            // A base offset that cannot be read leaves the previous base in force. With base 100h,
            // an option at offset 10h lands at byte 0x110.
            if (LightSwitchHexValue(row.value(kLsColOffset), &v)) base = v;
            continue;
        }
        FillLightSwitchItem(item, row);
        ApplyLightSwitchItem(image, base, item);
    }
}

int UpdateLightSwitchBinary(const QString& configName, const LightSwitchTable& table,
                            const LightSwitchConfigLink& link) {
    const QString imageName = LightSwitchImageFileName();
    QByteArray image(kLightSwitchImageSize, '\0');
    if (ReadFileToBuffer(imageName, image.data(), kLightSwitchImageSize) < 0) {
        ShowError(QStringLiteral("Cannot Open %1").arg(imageName));
        return 0;
    }
    ApplyLightSwitchTable(reinterpret_cast<uint8_t*>(image.data()), table);
    // The checksum covers all 4096 bytes after the options were applied, so the value stored in
    // the CSV belongs to the new image.
    const uint16_t crc = Crc16(reinterpret_cast<const uint8_t*>(image.constData()), kLightSwitchImageSize, 0);
    if (!SaveLightSwitchCsv(LightSwitchCsvFileName(configName), table, crc, link)) return 0;
    if (!plat::WriteWholeFileAtomic(imageName, image)) {
        ShowError(QStringLiteral("Unable to write to %1").arg(imageName));
        return 0;
    }
    return 1;
}
