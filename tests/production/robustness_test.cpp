// A damaged flash database: truncated records, garbage tokens, a header
// without "]". Every reader survives it; a refused record says so and leaves
// no half-filled fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/garbage.h"
#include "common/station_folder.h"
#include "platform/messages.h"
#include "config/flash_database.h"

namespace {

using testutil::Garbage;

// Stands in for the real list by collecting the added names in memory, so the search runs without
// a window.
struct NullPartList : FlashPartList {
    void Clear() override { parts.clear(); }
    void Add(const QString& p) override { parts << p; }
    void DropDown() override {}
    QStringList parts;
};

// Joins random tokens with blanks or commas; about half the records get 60 to 80 tokens, the rest
// at most 20, so short records are common. Several tokens sit just past a 32-bit limit: 100000000
// in hex is FFFFFFFF plus one, and -2147483649 is one below the smallest signed value.
QByteArray Record(Garbage& g) {
    static const QList<QByteArray> tokens = {"2C", "C3", "0", "1", "16", "FFFFFFFF", "100000000", "-1",
                                             "-2147483649", "4294967296", "zz", "0x10", "+", "-", "", ",", "\t"};
    QByteArray r;
    const int n = g.Chance(50) ? g.Int(60, 80) : g.Int(0, 20);
    for (int i = 0; i < n; ++i) r += (g.Chance(90) ? g.Pick(tokens) : g.Value()) + (g.Chance(80) ? " " : ",");
    return r;
}

TEST(FlashDatabaseRobustness, DamagedDatabaseIsReadSafely) {
    plat::MessageSink sink;
    const QList<QByteArray> headers = {"[QV5520RN-DataBase-V1]",  "[QV5520RN-DataBase-V1",  "[QV5520RN-DataBas]",
                                       "QV5520RN-DataBase-V1]",   "[",                       "",
                                       "[QV5520RN-DataBase-" + QByteArray(300, 'V') + "]"};
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        // Names the seed in a failure message, so the same damaged file can be built again.
        SCOPED_TRACE(seed);
        testutil::StationFolder station;
        Garbage g(seed);
        QByteArray file = g.Chance(10) ? g.Bytes(500) : g.Pick(headers) + "\r\n";
        const int parts = g.Int(0, 5);
        for (int i = 0; i < parts; ++i) {
            const QByteArray name = "P" + QByteArray::number(i);
            file += (g.Chance(50) ? "A" : "B") + QByteArray::number(i) + "=" + (g.Chance(90) ? name : g.Value()) + "\r\n";
            if (g.Chance(90)) file += name + (g.Chance(95) ? "=" : "") + Record(g) + "\r\n";
        }
        // The cut can take anything from one byte to the whole file, so it may end inside a
        // record, a name or the header.
        if (g.Chance(30) && !file.isEmpty()) file.chop(g.Int(1, int(file.size())));
        station.Bytes("FlashDB/Flash.SET", file);

        GetFlashDatabaseKind();
        // The 0x7F filler shows whether the reader reached the last byte; if it did, a terminating
        // zero must lie somewhere in the buffer.
        std::vector<char> section(size_t(g.Int(1, 64)), '\x7f');
        ReadFlashDatabaseSection(section.data(), section.size());
        if (section.back() != '\x7f') { EXPECT_NE(std::memchr(section.data(), 0, section.size()), nullptr); }

        FlashDatabaseRecord record;
        std::memset(&record, 'X', sizeof record);  // a part name without its terminating zero
        if (g.Chance(80)) {
            std::memset(record.PartName, 0, sizeof record.PartName);
            std::strcpy(record.PartName, g.Chance(50) ? "P0" : "P1");
        }
        // Drops messages from the earlier readers, so the count below belongs to this lookup
        // alone.
        sink.Clear();
        if (!LookupFlashRecord(record)) {
            EXPECT_EQ(sink.Count(), 1u);
            // The fields started as 0x58585858, so zeros here prove that the refused lookup
            // cleared them.
            EXPECT_TRUE(std::all_of(std::begin(record.Fields), std::end(record.Fields), [](uint32_t v) { return v == 0; }));
        } else {
            EXPECT_NE(record.Fields[14], 0u);
        }
        // This holds for both outcomes: the name began as all 'X', so the zero can only come from
        // the lookup.
        EXPECT_NE(std::memchr(record.SectionName, 0, sizeof record.SectionName), nullptr);

        const uint8_t id[6] = {0x2C, 0xC3, 0x00, 0x01, 0x16, 0xFF};
        NullPartList list;
        EXPECT_EQ(SearchFlashDatabase(id, g.Chance(50), list), list.parts.size());
    }
}

}  // namespace
