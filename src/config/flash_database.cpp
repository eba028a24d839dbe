/*
 * Reads the flash database, an INI-style text file whose first line is the section header, and
 * finds the flash parts that match a drive's flash ID. Within the section, numbered keys starting
 * with A or B hold part names, and each part name is in turn a key whose value is the record of
 * numbers. LookupFlashRecord goes from a part name to its parsed fields. AutoSelectFlash goes the
 * other way: it reads the ID through a port, compares it with the start of each listed record and
 * fills the part list for the user to choose from.
 */
#include "config/flash_database.h"

#include <QFile>
#include <algorithm>
#include <cstring>

#include "hardware/drive_layouts.h"
#include "hardware/msg_box.h"
#include "hardware/program_folder.h"
#include "platform/files.h"
#include "platform/ini_file.h"

FlashDatabaseRecord FlashDbRecord = {};

namespace {

// The first 16 characters of "QV5520RN-DataBase-" that the header must carry.
const char kHeaderStem[] = "QV5520RN-DataBas";
constexpr int kMaxListKeys = 100000;  // a list ends long before this

// The first line of the database, at most maxChars characters; false when the
// file does not open.
bool ReadFirstLine(int maxChars, QByteArray& line) {
    QFile f(plat::NativePath(FlashDatabasePath()));
    if (!f.open(QIODevice::ReadOnly)) return false;
    // An empty file still counts as read and gives an empty line, so callers must check the
    // content themselves.
    line = f.readLine(maxChars + 1);
    while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r'))) line.chop(1);
    return true;
}

// The section name when the first line is the database's header, else empty.
QString HeaderSection() {
    QByteArray line;
    if (!ReadFirstLine(259, line)) return QString();
    // The length test comes first so that indexing the bracket and the 16 stem characters stays
    // inside the line.
    if (line.size() < 1 + 16 || line[0] != '[' || line.mid(1, 16) != kHeaderStem) return QString();
    const int close = line.indexOf(']');
    if (close < 0) return QString();
    return plat::From8Bit(line.mid(1, close - 1));
}

// Decides how the same text is read: "10" is 16 in field 5 but 10 in field 6. A change here alters
// the meaning of existing records.
bool IsHexField(int index) {
    return index <= 5 || index == 13 || index == 18 || index == 20 || (index >= 22 && index <= 27) ||
           (index >= 35 && index <= 38) || (index >= 42 && index <= 45) || index >= 49;
}

// A whole token as a number of the field's radix; false when it is not one.
bool ConvertToken(const QByteArray& token, bool hex, uint32_t& out) {
    if (token.isEmpty()) return false;
    if (hex) {
        // Eight hex digits fill 32 bits exactly, so the loop cannot overflow. Signs and a "0x"
        // prefix are refused as non-digits.
        if (token.size() > 8) return false;
        uint32_t v = 0;
        for (char c : token) {
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        out = v;
        return true;
    }
    int i = 0;
    bool negative = false;
    if (token[0] == '-' || token[0] == '+') {
        negative = token[0] == '-';
        i = 1;
    }
    if (i >= token.size()) return false;
    long long v = 0;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Tested after every digit, so a long run of digits is refused before the 64-bit value can
        // overflow.
        if (v > 0xFFFFFFFFLL) return false;
    }
    if (negative) {
        // Negative numbers go down to -2147483648 and are stored in two's complement: "-1" becomes
        // 0xFFFFFFFF.
        if (v > 0x80000000LL) return false;
        v = -v;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// Splits a record at blanks, tabs and commas and converts fields 0 to 68;
// false when a token is not a number of its field's radix.
bool ParseRecord(const QByteArray& value, uint32_t fields[kFlashRecordFieldCount]) {
    int index = 0;
    QByteArray token;
    // Ends the current token. An empty token is not counted, so "12,,34" fills two neighbouring
    // fields and a blank column does not hold its place.
    auto flush = [&]() -> bool {
        if (token.isEmpty()) return true;
        // Tokens past the fields kept in the file are counted but neither converted nor checked,
        // so trailing text does not fail the record.
        if (index < kFlashRecordFileFields) {
            if (!ConvertToken(token, IsHexField(index), fields[index])) return false;
        }
        ++index;
        token.clear();
        return true;
    };
    for (char c : value) {
        if (c == ' ' || c == '\t' || c == ',') {
            if (!flush()) return false;
        } else {
            token.append(c);
        }
    }
    // The last token has no separator after it and is converted here. Fields the record does not
    // reach keep the value the caller gave them.
    return flush();
}

// Hexadecimal value of at most two characters of text from offset; stops at
// the first other character.
uint8_t IdByteAt(const QByteArray& text, int offset) {
    // Text that ends before the offset gives 0, so a short record reads as if its missing ID bytes
    // were zero.
    uint32_t v = 0;
    for (int i = offset; i < offset + 2 && i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return static_cast<uint8_t>(v);
}

// Compares the raw text rather than parsed fields: byte i is expected at character i x 3, that is
// two hex digits and one separator, as in "2C A4 64". A one-digit byte or a double separator would
// shift all later bytes and the part would not match.
bool RecordCarriesId(const QString& record, const uint8_t id[6]) {
    const QByteArray text = plat::To8Bit(record);
    for (int i = 0; i < 6; ++i)
        if (IdByteAt(text, i * 3) != id[i]) return false;
    return true;
}

}  // namespace

QString FlashDatabasePath() { return ProgramFolderPath + QStringLiteral("FlashDB\\Flash.SET"); }

// Returns 0 when the file or its header cannot be read, 1 when list A has a first entry, 2 when
// only list B has one, and -1 when the header is right but both lists are empty. List A wins when
// both exist.
int GetFlashDatabaseKind() {
    const QString section = HeaderSection();
    if (section.isEmpty()) return 0;
    plat::IniFile ini(FlashDatabasePath());
    if (!ini.ReadString(section, QStringLiteral("A0"), QString()).isEmpty()) return 1;
    if (!ini.ReadString(section, QStringLiteral("B0"), QString()).isEmpty()) return 2;
    return -1;
}

// Leaves the buffer unchanged when the line cannot be read or has no closing bracket, so the
// caller must initialise it. Unlike HeaderSection it accepts any section name, and it cuts a long
// one to size - 1 characters.
void ReadFlashDatabaseSection(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    QByteArray line;
    if (!ReadFirstLine(127, line)) return;
    const int close = line.indexOf(']');
    if (close < 0) return;
    const QByteArray name = close >= 1 ? line.mid(1, close - 1) : QByteArray();
    const size_t n = std::min(static_cast<size_t>(name.size()), size - 1);
    std::memcpy(buffer, name.constData(), n);
    buffer[n] = '\0';
}

// Takes record.PartName as input and fills SectionName and Fields.
bool LookupFlashRecord(FlashDatabaseRecord& record) {
    char section[64] = {};
    ReadFlashDatabaseSection(section, sizeof(section));
    std::memset(record.SectionName, 0, sizeof(record.SectionName));
    std::memcpy(record.SectionName, section, std::min(std::strlen(section), sizeof(record.SectionName) - 1));
    // Cleared before the search, so a failed lookup leaves zeros and not the numbers of the
    // previous part.
    std::fill(std::begin(record.Fields), std::end(record.Fields), 0u);

    // Guarantees an end to the text before it is read as a string, whatever the caller put into
    // the field.
    record.PartName[sizeof(record.PartName) - 1] = '\0';
    const QString part = plat::From8Bit(record.PartName);
    const QString path = FlashDatabasePath();
    plat::IniFile ini(path);
    const QString sectionName = plat::From8Bit(section);
    const QString value = part.isEmpty() ? QString() : ini.ReadString(sectionName, part, QString());
    if (value.isEmpty()) {
        // Separates a part that is listed with an empty value from one that is missing, as each
        // has its own message.
        const bool present = !part.isEmpty() && ini.ValueExists(sectionName, part);
        const QString format = present ? QStringLiteral("Can't find flash db content for %1 at %2 file")
                                       : QStringLiteral("Can't find flash information for %1 at %2 file");
        ShowError(format.arg(part, path));
        return false;
    }

    // Parsed into a local array because ParseRecord may fail halfway; the caller's record receives
    // all fields or none.
    uint32_t fields[kFlashRecordFieldCount] = {};
    // A field 14 of 0 is a record like any other: the drive-setting table
    // guards its one division by it.
    if (!ParseRecord(plat::To8Bit(value), fields)) {
        ShowError(QStringLiteral("Can't find flash db content for %1 at %2 file").arg(part, path));
        return false;
    }
    std::copy(std::begin(fields), std::end(fields), std::begin(record.Fields));
    return true;
}

QStringList FindFlashPartsById(const uint8_t id[6], bool releaseList) {
    QStringList parts;
    const QString section = HeaderSection();
    if (section.isEmpty()) return parts;
    plat::IniFile ini(FlashDatabasePath());
    const QChar list = releaseList ? QLatin1Char('A') : QLatin1Char('B');
    for (int n = 0; n < kMaxListKeys; ++n) {
        // The keys must be numbered without gaps: if A3 is missing or empty, A4 and later entries
        // are never read.
        const QString name = ini.ReadString(section, list + QString::number(n), QString());
        if (name.isEmpty() || name == QStringLiteral("[END]")) break;
        // The name just read from the list is itself the key of the part's record in the same
        // section.
        if (RecordCarriesId(ini.ReadString(section, name, QString()), id)) parts.append(name);
    }
    return parts;
}

// The tests are case-sensitive and the first hit wins, so their order matters: a name with both
// "B16" and "Hynix" is type 0 or 13, never 8. A name that matches nothing gives 0, the same as a
// plain B16.
int FlashTypeFromPartName(const QString& name) {
    auto has = [&name](const char* word) { return name.contains(QLatin1String(word)); };
    if (has("B16")) return has("(1V8)") ? 13 : 0;
    if (has("B17")) return 1;
    if (has("B27A")) return 15;
    if (has("B27B")) return 16;
    if (has("Sandisk")) return has("bics4") ? 4 : has("bics2") ? 2 : 3;
    if (has("Toshiba")) return has("bics4") ? 7 : has("bics3") ? 6 : 5;
    if (has("Hynix")) return has("V4") ? 9 : 8;
    if (has("Samsung")) return has("V5") ? 11 : has("V3") ? 17 : 10;
    if (has("N18")) return 12;
    return 0;
}

int FindDwordIndex(const uint32_t* array, int count, uint32_t value) {
    if (!array) return -1;
    for (int i = 0; i < count; ++i)
        if (array[i] == value) return i;
    return -1;
}

int FindRecordIndex(const void* array, int count, const void* key, int recordSize) {
    // Refuses sizes outside 1 to 512 bytes. The comparison covers every byte of a record, so
    // padding inside a structure must match as well.
    if (!array || !key || recordSize <= 0 || recordSize > 512) return -1;
    const auto* bytes = static_cast<const uint8_t*>(array);
    for (int i = 0; i < count; ++i)
        if (std::memcmp(bytes + static_cast<size_t>(i) * static_cast<size_t>(recordSize), key,
                        static_cast<size_t>(recordSize)) == 0)
            return i;
    return -1;
}

int SearchFlashDatabase(const uint8_t id[6], bool releaseList, FlashPartList& list) {
    // Clears even when nothing will match, so entries of an earlier search cannot stay on offer.
    list.Clear();
    const QStringList parts = FindFlashPartsById(id, releaseList);
    for (const QString& p : parts) list.Add(p);
    return static_cast<int>(parts.size());
}

// The block must reach to the end of the ID entries. The ID is all zeros when no source supplies
// one.
void FlashIdFromBlock(const uint8_t* block, FlashIdSource& source, uint8_t id[6]) {
    std::memset(id, 0, 6);
    // The tag stands where the first entry would be and says that the block has no ID table; the
    // ID is then taken from the drive information block.
    if (std::memcmp(block + flashid::kIds, flashid::kNoTableTag, flashid::kNoTableTagBytes) == 0) {
        uint8_t info[1024] = {};
        static_assert(driveinfo::kFlashId + flashid::kIdBytes <= sizeof info);
        if (source.ReadDriveInfoBlock(info)) {
            std::memcpy(id, info + driveinfo::kFlashId, flashid::kIdBytes);
            return;
        }
    }
    for (uint32_t e = 0; e < flashid::kIdEntries; ++e) {
        const uint8_t* entry = block + flashid::kIds + e * flashid::kIdEntryBytes;
        // A second byte of 0x00 or 0xFF marks the entry as unusable; the first entry that passes
        // supplies the ID.
        if (entry[1] != 0x00 && entry[1] != 0xFF) {
            std::memcpy(id, entry, flashid::kIdBytes);
            return;
        }
    }
}

bool AutoSelectFlashForPort(FlashIdSource& port, FlashPartList& list) {
    // A port without a ready drive is passed over without a message.
    if (!port.DriveReady()) return false;
    uint8_t block[flashid::kReadBytes] = {};
    if (!port.ReadFlashIdBlock(block)) {
        ShowError(QStringLiteral("Read Flash ID fail!"));
        return false;
    }
    uint8_t id[6];
    FlashIdFromBlock(block, port, id);
    if (!plat::FileExists(FlashDatabasePath())) {
        ShowError(QStringLiteral("Flash database Flash.set not found!"));
        return false;
    }
    int count = SearchFlashDatabase(id, true, list);
    // List B is searched only when list A has no match, so parts of the two lists are never mixed.
    if (count < 1) count = SearchFlashDatabase(id, false, list);
    if (count > 0) {
        ShowInformation(QStringLiteral("%1 flash(es) match, Please select your flash!").arg(count));
        list.DropDown();
        return true;
    }
    ShowWarning(QStringLiteral("No Flash found! Please Check Flash ID or Flash Database!"));
    return false;
}

// Bit p of either mask stands for ports[p], and null ports are skipped. With autoFlash the found
// ports are tried in rising order up to the first match: a mask of 5 tries port 0, then port 2 if
// port 0 gave nothing.
void AutoSelectFlash(FlashIdSource* const ports[12], uint32_t foundMask, uint32_t currentMask, bool autoFlash,
                     FlashPartList& list) {
    for (int p = 0; p < 12; ++p) {
        if (!ports[p]) continue;
        if (autoFlash) {
            if ((foundMask >> p) & 1u)
                if (AutoSelectFlashForPort(*ports[p], list)) return;
        } else if ((currentMask >> p) & 1u) {
            // The result is not used here: every port in currentMask is tried, and a later search
            // replaces the list of an earlier one.
            AutoSelectFlashForPort(*ports[p], list);
        }
    }
}
