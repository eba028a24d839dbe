/*
 * Checks the flash part database and the choice of a part from a drive's flash ID. The tests write
 * FlashDB/Flash.Set as a bracketed header line followed by key=value lines, where A0, A1 and so on
 * list release parts, B0 and so on list beta parts, and each part name is itself a key for its
 * record. Lookups work on the shared FlashDbRecord, which carries the part name in and the parsed
 * fields out, so SetPart has to run first. For automatic selection, FakePort supplies the ID bytes
 * and FakeList records what the selection does to the list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "common/station_folder.h"
#include "platform/messages.h"
#include "config/flash_database.h"

namespace {

using testutil::StationFolder;

// 69 fields of a plausible record: the flash ID, then parameters in the radix
// of their field.
const char kB17Record[] =
    "2C C3 08 32 E6 00 16 2 1 4 2 2304 1 1F 2 3 16384 18 3C 9 A 1 11 22 33 44 55 66 "
    "7 8 9 10 11 12 13 AA BB CC DD 39 40 41 01 02 03 04 46 47 48 "
    "49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 58 59 5A 5B 5C";

// Puts the body under a header line that the reader accepts by default. Tests of a refused
// database pass their own header.
QByteArray Database(const QByteArray& body, const QByteArray& header = "[QV5520RN-DataBase-V1.02]") {
    return header + "\n" + body;
}

// Clears the whole record, fields and section name included, before setting the name. That zeroing
// also supplies the terminator, as strncpy is held to one byte less than the array. A test that
// wants a leftover value must plant it after this call.
void SetPart(const char* name) {
    std::memset(&FlashDbRecord, 0, sizeof(FlashDbRecord));
    std::strncpy(FlashDbRecord.PartName, name, sizeof(FlashDbRecord.PartName) - 1);
}

TEST(FlashDatabase, Kind) {
    struct Case {
        const char* name;
        QByteArray file;  // empty: no file
        // 0 stands for no usable database, 1 for a release list, 2 for a beta list alone, and -1
        // for a good header with neither list.
        int kind;
    };
    // The first 16 characters after the bracket must match, including case. "QV5520RN-DataBas" is
    // exactly 16 long, so an X behind it is accepted, while "Databas" differs at the 14th
    // character and is refused. An A0 with an empty value counts as no release list.
    const Case cases[] = {
        {"no file", QByteArray(), 0},
        {"release list", Database("A0=P1\nB0=P2\n"), 1},
        {"beta list only", Database("B0=P2\n"), 2},
        {"empty A0 with B0", Database("A0=\nB0=P2\n"), 2},
        {"neither list", Database("P1=2C 00\n"), -1},
        {"header differs after 16 characters", Database("A0=P1\n", "[QV5520RN-DataBasX-2]"), 1},
        {"header differs within 16 characters", Database("A0=P1\n", "[QV5520RN-Databas-V1]"), 0},
        {"header without closing bracket", Database("A0=P1\n", "[QV5520RN-DataBase-V1"), 0},
        {"no header line", QByteArray("A0=P1\n"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationFolder station;
        if (!c.file.isEmpty()) station.Text("FlashDB/Flash.Set", c.file);
        EXPECT_EQ(GetFlashDatabaseKind(), c.kind);
    }
}

TEST(FlashDatabase, SectionNameIsBounded) {
    StationFolder station;
    char buffer[64];
    // Filled with a character that is neither a terminator nor part of the header, so a read that
    // should leave the buffer alone can be recognised.
    std::memset(buffer, '#', sizeof(buffer));
    ReadFlashDatabaseSection(buffer, sizeof(buffer));  // no file: untouched
    EXPECT_EQ(buffer[0], '#');

    station.Text("FlashDB/Flash.Set", "[no closing bracket\n");
    ReadFlashDatabaseSection(buffer, sizeof(buffer));
    EXPECT_EQ(buffer[0], '#');

    station.Text("FlashDB/Flash.Set", Database("A0=P1\n"));
    ReadFlashDatabaseSection(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "QV5520RN-DataBase-V1.02");

    // Eight bytes hold seven characters and the terminator, so the name is cut to "QV5520R".
    char small[8];
    ReadFlashDatabaseSection(small, sizeof(small));
    EXPECT_STREQ(small, "QV5520R");
}

TEST(FlashDatabase, LookupParsesTheRecordByFieldRadix) {
    StationFolder station;
    plat::MessageSink sink;
    // The two values appended to the 69 of the record would land in fields 69 and 70, and must be
    // dropped without an error.
    station.Text("FlashDB/Flash.Set", Database(QByteArray("A0=B17A_TLC\nB17A_TLC=") + kB17Record + " 99 98\n"));
    SetPart("B17A_TLC");
    FlashDbRecord.Fields[100] = 5;  // cleared before the parse
    ASSERT_TRUE(LookupFlashRecord(FlashDbRecord));
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_STREQ(FlashDbRecord.SectionName, "QV5520RN-DataBase-V1.02");
    // The same kind of text gives different numbers by position: "39" in field 39 is decimal 39,
    // but "49" in field 49 is hexadecimal and gives 73. Reading a field in the wrong radix
    // therefore fails here.
    const std::map<int, uint32_t> expected = {
        {0, 0x2C}, {1, 0xC3}, {5, 0x00},          // flash ID, hexadecimal
        {6, 16},   {11, 2304}, {12, 1},           // decimal
        {13, 0x1F}, {14, 2}, {17, 18},            // 13 hexadecimal, 14-17 decimal
        {18, 0x3C}, {19, 9}, {20, 0xA}, {21, 1},  // alternating radix
        {22, 0x11}, {27, 0x66}, {28, 7}, {34, 13}, {35, 0xAA}, {38, 0xDD},
        {39, 39}, {41, 41}, {42, 1}, {45, 4}, {46, 46}, {48, 48}, {49, 0x49}, {68, 0x5C},
        {69, 0}, {100, 0},  // beyond field 68: ignored and zero
    };
    for (const auto& [index, value] : expected) EXPECT_EQ(FlashDbRecord.Fields[index], value) << "field " << index;
}

TEST(FlashDatabase, LookupSplitsAtBlanksTabsAndCommas) {
    StationFolder station;
    plat::MessageSink sink;
    // A run of mixed separators counts as one. If the comma and tab after 2C produced an empty
    // value between them, C3 would not end up in field 1.
    station.Text("FlashDB/Flash.Set", Database("P=2C,\tC3 , 08 32 E6 01 7 1 1 1 1 1 1 FF 4\n"));
    SetPart("P");
    ASSERT_TRUE(LookupFlashRecord(FlashDbRecord));
    EXPECT_EQ(FlashDbRecord.Fields[1], 0xC3u);
    EXPECT_EQ(FlashDbRecord.Fields[5], 0x01u);
    EXPECT_EQ(FlashDbRecord.Fields[13], 0xFFu);
    EXPECT_EQ(FlashDbRecord.Fields[14], 4u);
    EXPECT_EQ(FlashDbRecord.Fields[15], 0u);  // fewer fields: the rest stay zero
}

// A field 14 of 0, written or left out, is a record like any other.
TEST(FlashDatabase, LookupTakesARecordWhoseField14IsZero) {
    for (const QByteArray& body : {QByteArray("P=2C C3 08 32 E6 01 7 1 1 1 1 1 1 FF 0 1\n"),
                                  QByteArray("P=2C C3 08 32 E6 01\n")}) {
        SCOPED_TRACE(body.constData());
        StationFolder station;
        plat::MessageSink sink;
        station.Text("FlashDB/Flash.Set", Database(body));
        SetPart("P");
        EXPECT_TRUE(LookupFlashRecord(FlashDbRecord));
        EXPECT_EQ(sink.Count(), 0u);
        // Shows that the record was really parsed, since a field 14 of zero would look the same in
        // an empty record.
        EXPECT_EQ(FlashDbRecord.Fields[0], 0x2Cu);
        EXPECT_EQ(FlashDbRecord.Fields[14], 0u);
    }
}

TEST(FlashDatabase, LookupFailures) {
    struct Case {
        const char* name;
        QByteArray body;
        const char* format;
    };
    // "7x" starts with a digit but must be refused as a whole. The value 100000000 in hexadecimal
    // is 2 to the power of 32, one more than a 32-bit field can hold.
    const Case cases[] = {
        {"missing key", "Other=2C C3\n", "Can't find flash information for %1 at %2 file"},
        {"empty value", "P=\n", "Can't find flash db content for %1 at %2 file"},
        {"a token that is no number", "P=2C C3 08 32 E6 01 7x 1 1 1 1 1 1 FF 4\n",
         "Can't find flash db content for %1 at %2 file"},
        {"a hexadecimal field out of range", "P=2C C3 08 32 E6 100000000 7 1 1 1 1 1 1 FF 4\n",
         "Can't find flash db content for %1 at %2 file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationFolder station;
        plat::MessageSink sink;
        station.Text("FlashDB/Flash.Set", Database(c.body));
        SetPart("P");
        // Planted after SetPart so that the zero check at the end proves the lookup clears old
        // fields, even when the key is missing and nothing gets parsed.
        FlashDbRecord.Fields[0] = 0x77;
        EXPECT_FALSE(LookupFlashRecord(FlashDbRecord));
        ASSERT_EQ(sink.Count(), 1u);
        EXPECT_EQ(sink.Last().caption, QStringLiteral("Error"));
        EXPECT_EQ(sink.Last().text, QString::fromLatin1(c.format).arg(QStringLiteral("P"), FlashDatabasePath()));
        for (uint32_t f : FlashDbRecord.Fields) EXPECT_EQ(f, 0u);  // nothing half-filled
    }
}

TEST(FlashDatabase, SearchByFlashId) {
    const uint8_t b17[6] = {0x2C, 0xC3, 0x08, 0x32, 0xE6, 0x00};
    const uint8_t other[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72};
    // PartA, PartB and PartC share one ID, PartB in lower-case digits. A release search finds A
    // and B and stops at [END], so PartC behind it turns up in the beta search alone.
    const QByteArray body =
        "A0=PartA\nA1=PartB\nA2=[END]\nA3=PartC\n"
        "B0=BetaOther\nB1=PartC\n"
        "PartA=2C C3 08 32 E6 00 1\nPartB=2c c3 08 32 e6 00 2\nPartC=2C C3 08 32 E6 00 3\n"
        "BetaOther=98 3C 98 B3 76 72 4\n";
    StationFolder station;
    station.Text("FlashDB/Flash.Set", Database(body));
    EXPECT_EQ(FindFlashPartsById(b17, true), QStringList({"PartA", "PartB"}));  // [END] ends the list
    EXPECT_EQ(FindFlashPartsById(b17, false), QStringList({"PartC"}));
    EXPECT_EQ(FindFlashPartsById(other, true), QStringList());
    EXPECT_EQ(FindFlashPartsById(other, false), QStringList({"BetaOther"}));

    // The list is read from index 0 upwards, so an A1 without an A0 is never reached, even though
    // its record matches.
    station.Text("FlashDB/Flash.Set", Database("A1=PartA\nPartA=2C C3 08 32 E6 00\n"));
    EXPECT_EQ(FindFlashPartsById(b17, true), QStringList());  // no A0: nothing
    station.Text("FlashDB/Flash.Set", Database("A0=PartA\nPartA=2C C3 08 32 E6 00\n", "[Other-DataBase]"));
    EXPECT_EQ(FindFlashPartsById(b17, true), QStringList());
}

// A port's drive with a scripted flash-ID block.
class FakePort : public FlashIdSource {
public:
    bool ready = true;
    bool idReadOk = true;
    bool infoReadOk = true;
    uint8_t block[2048] = {};
    uint8_t info[1024] = {};
    // Counts attempts, failed ones included, so a test can tell which ports were asked.
    int idReads = 0;

    bool DriveReady() override { return ready; }
    bool ReadFlashIdBlock(uint8_t* out) override {
        ++idReads;
        // The block is copied out even when the read is set to fail, so a caller that ignores the
        // result would see plausible data.
        std::memcpy(out, block, sizeof(block));
        return idReadOk;
    }
    bool ReadDriveInfoBlock(uint8_t* out) override {
        std::memcpy(out, info, sizeof(info));
        return infoReadOk;
    }
    // Entries are 8 bytes apart from offset 48, so entry 2 starts at 64. Only the given bytes are
    // written and the rest of the entry keeps what it held.
    void Entry(int index, std::initializer_list<uint8_t> id) {
        std::copy(id.begin(), id.end(), block + 48 + index * 8);
    }
};

class FakeList : public FlashPartList {
public:
    QStringList items;
    int clears = 0;
    // Stays true once set, so it is meaningful only with a fresh list.
    bool dropped = false;
    void Clear() override {
        ++clears;
        items.clear();
    }
    void Add(const QString& p) override { items.append(p); }
    void DropDown() override { dropped = true; }
};

// Two release parts share one ID and a single beta part has another, which gives a double match, a
// beta match and, for any other ID, no match.
const QByteArray kSearchBody =
    "A0=RelB17\nA1=RelB17b\nA2=[END]\n"
    "B0=BetaToshiba\n"
    "RelB17=2C C3 08 32 E6 00 1\nRelB17b=2C C3 08 32 E6 00 2\n"
    "BetaToshiba=98 3C 98 B3 76 72 3\n";

TEST(FlashAutoSelect, FlashIdFromTheBlock) {
    FakePort port;
    uint8_t id[6];
    // Entry 0 is blank and entry 1 has 0xFF as its second byte. Both must be passed over in favour
    // of entry 2.
    port.Entry(0, {0x00, 0x00});
    port.Entry(1, {0x2C, 0xFF});
    port.Entry(2, {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72});
    FlashIdFromBlock(port.block, port, id);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(id), 6), QByteArray("\x98\x3C\x98\xB3\x76\x72", 6));

    // With this text in place of entry 0, the ID is taken from offset 240 of the drive information
    // block instead of from the entries.
    std::memcpy(port.block + 48, "QV5520P", 7);
    std::memcpy(port.info + 240, "\x2C\xC3\x08\x32\xE6\x00", 6);
    FlashIdFromBlock(port.block, port, id);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(id), 6), QByteArray("\x2C\xC3\x08\x32\xE6\x00", 6));

    port.infoReadOk = false;  // falls back to the block's entries
    FlashIdFromBlock(port.block, port, id);
    // The text itself now passes as the first usable entry, because its bytes are neither blank
    // nor 0xFF. The fallback therefore yields the letters as an ID.
    EXPECT_EQ(id[0], 'Q');
    EXPECT_EQ(id[1], 'V');

    FakePort empty;
    // The array still holds the previous ID, so the zeros show that it is overwritten when no
    // entry is usable.
    FlashIdFromBlock(empty.block, empty, id);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(id), 6), QByteArray(6, '\0'));
}

TEST(FlashAutoSelect, OnePort) {
    struct Case {
        const char* name;
        bool ready, idReadOk, database;
        std::vector<uint8_t> id;
        bool result;
        QStringList items;
        // A missing drive is the one failure without a message; a failed read, a missing database
        // and an unmatched ID are each reported once.
        const char* caption;  // nullptr: no message
        const char* text;
    };
    const Case cases[] = {
        {"no drive", false, true, true, {0x2C, 0xC3, 0x08, 0x32, 0xE6, 0x00}, false, {}, nullptr, nullptr},
        {"read fails", true, false, true, {}, false, {}, "Error", "Read Flash ID fail!"},
        {"no database", true, true, false, {0x2C, 0xC3, 0x08, 0x32, 0xE6, 0x00}, false, {}, "Error",
         "Flash database Flash.set not found!"},
        {"two release matches", true, true, true, {0x2C, 0xC3, 0x08, 0x32, 0xE6, 0x00}, true,
         {"RelB17", "RelB17b"}, "INFORMATION", "2 flash(es) match, Please select your flash!"},
        {"beta match only", true, true, true, {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72}, true, {"BetaToshiba"},
         "INFORMATION", "1 flash(es) match, Please select your flash!"},
        {"no match", true, true, true, {0xEC, 0x3C, 0x00, 0x00, 0x00, 0x00}, false, {}, "WARNING",
         "No Flash found! Please Check Flash ID or Flash Database!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationFolder station;
        plat::MessageSink sink;
        if (c.database) station.Text("FlashDB/Flash.Set", Database(kSearchBody));
        FakePort port;
        port.ready = c.ready;
        port.idReadOk = c.idReadOk;
        std::copy(c.id.begin(), c.id.end(), port.block + 48);
        FakeList list;
        // An old entry that must be gone once the search has run, including when it finds nothing.
        list.items = {QStringLiteral("stale")};
        EXPECT_EQ(AutoSelectFlashForPort(port, list), c.result);
        // The rows that fail before the search say nothing about the list, so its contents are not
        // checked for them.
        if (c.database && c.ready && c.idReadOk) {
            EXPECT_EQ(list.items, c.items);
        }
        EXPECT_EQ(list.dropped, c.result);
        if (c.caption) {
            ASSERT_EQ(sink.Count(), 1u);
            EXPECT_EQ(sink.Last().caption, QLatin1String(c.caption));
            EXPECT_EQ(sink.Last().text, QLatin1String(c.text));
        } else {
            EXPECT_EQ(sink.Count(), 0u);
        }
    }
}

TEST(FlashAutoSelect, AutoFlashStopsAtTheFirstMatchingPort) {
    StationFolder station;
    plat::MessageSink sink;
    station.Text("FlashDB/Flash.Set", Database(kSearchBody));
    FakePort p2, p5;
    p2.Entry(0, {0x2C, 0xC3, 0x08, 0x32, 0xE6, 0x00});
    p5.Entry(0, {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72});
    // The bits of the two masks are indexes into this array, and the unused places stay null. Bits
    // 2 and 5 give 0x24.
    FlashIdSource* ports[12] = {};
    ports[2] = &p2;
    ports[5] = &p5;
    FakeList list;
    // With the flag true the first mask selects the ports. Port 2 matches, so port 5 must not even
    // be read.
    AutoSelectFlash(ports, (1u << 2) | (1u << 5), 0, true, list);
    EXPECT_EQ(p2.idReads, 1);
    EXPECT_EQ(p5.idReads, 0);
    EXPECT_EQ(list.items, QStringList({"RelB17", "RelB17b"}));

    // Without AutoFlash every current port is tried.
    AutoSelectFlash(ports, 0, (1u << 2) | (1u << 5), false, list);
    // The counters run on from the first call: port 2 is now at two reads and port 5 at its first.
    EXPECT_EQ(p2.idReads, 2);
    EXPECT_EQ(p5.idReads, 1);
    // Each port rebuilds the list, so after both have been tried it shows the matches of port 5
    // alone, not the two sets joined.
    EXPECT_EQ(list.items, QStringList({"BetaToshiba"}));
}

TEST(FlashDatabase, FlashTypeFromPartName) {
    // Case matters: "Sandisk_bics4" gives 4, but "Sandisk_BiCS4" falls back to 3. Samsung outranks
    // N18, so "Samsung_N18" gives 10. B16A needs the "(1V8)" suffix for 13 and otherwise gives 0,
    // the same code an unknown name gets.
    const std::pair<const char*, int> cases[] = {
        {"B16A_TLC(1V8)", 13}, {"B16A_TLC", 0},          {"B17A_TLC_512Gb", 1}, {"B27A_TLC", 15},
        {"B27B_TLC", 16},      {"Sandisk_bics4_TLC", 4}, {"Sandisk_bics2", 2},  {"Sandisk_BiCS4", 3},
        {"Toshiba_bics4", 7},  {"Toshiba_bics3", 6},     {"Toshiba_TLC", 5},    {"Hynix_V4_TLC", 9},
        {"Hynix_V3", 8},       {"Samsung_V5", 11},       {"Samsung_V3", 17},    {"Samsung_V4", 10},
        {"N18A_QLC", 12},      {"Samsung_N18", 10},      {"Unknown", 0},        {"B17_B16", 0},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(FlashTypeFromPartName(QLatin1String(name)), code) << name;
}

TEST(FlashDatabase, SearchFunctions) {
    // The repeated 7 checks that the first index wins. The last word has the same bits as -1, so
    // finding it at 3 and missing it with a count of 3 keeps a stored value apart from the "not
    // found" result.
    const uint32_t words[] = {5, 7, 7, 0xFFFFFFFF};
    EXPECT_EQ(FindDwordIndex(words, 4, 7), 1);
    EXPECT_EQ(FindDwordIndex(words, 4, 0xFFFFFFFF), 3);
    EXPECT_EQ(FindDwordIndex(words, 3, 0xFFFFFFFF), -1);
    EXPECT_EQ(FindDwordIndex(words, 0, 5), -1);
    EXPECT_EQ(FindDwordIndex(words, -1, 5), -1);

    // Six characters and a 16-bit number fill 8 bytes without padding, so comparing records byte
    // by byte has no undefined bytes in it.
    struct Rec {
        char text[6];
        uint16_t n;
    };
    const Rec recs[] = {{"abc", 1}, {"abc", 2}, {"xyz", 2}};
    const Rec key{"abc", 2};
    // Record 0 has the same text but another number, so index 1 shows that the whole record is
    // compared.
    EXPECT_EQ(FindRecordIndex(recs, 3, &key, sizeof(Rec)), 1);
    const Rec missing{"abd", 2};
    EXPECT_EQ(FindRecordIndex(recs, 3, &missing, sizeof(Rec)), -1);
    EXPECT_EQ(FindRecordIndex(recs, 0, &key, sizeof(Rec)), -1);
    // Both records are all zero and equal to the key, so the size is the one possible reason for
    // the -1.
    static uint8_t big[2][513] = {};
    EXPECT_EQ(FindRecordIndex(big, 2, big[0], 513), -1);  // records are at most 512 bytes
    EXPECT_EQ(FindRecordIndex(big, 2, big[0], 512), 0);
}

}  // namespace
