/*
 * Runs the INI reader and writer on real files and compares the bytes on disk as well as the
 * values read back. A plain write goes to the file at once, while writes under an IniBatch leave
 * it untouched until Commit. The batch tests put the same list of writes through both ways and
 * count the file rewrites with an observer. A message sink catches what a refused write shows, so
 * its count tells how often the operator would be told.
 */
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "platform/messages.h"

using plat::IniFile;

namespace {

// GoogleTest makes a new fixture for each test, so no file or message carries over from one to the
// next.
struct IniFixture : ::testing::Test {
    testutil::TempDir dir;
    plat::MessageSink sink;
    QString Path(const QString& name = QStringLiteral("System.ini")) { return dir.File(name); }
};

// Blanks around keys and values are dropped and one matching pair of quotes is removed. A quote
// without its partner stays part of the value, as in Half.
TEST_F(IniFixture, ReadsWithoutRegardToCaseTrimsAndUnquotes) {
    dir.Write("System.ini",
              "; station\r\n[FUNCTION]\r\n  EnableLog = 1 \r\nName=\"Quoted Value\"\r\nSingle='x'\r\n"
              "Half=\"open\r\nEmpty=\r\n[Other]\r\nEnableLog=7\r\n");
    IniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("function", "ENABLELOG", 9), 1);
    EXPECT_EQ(ini.ReadString("FUNCTION", "name", "d"), "Quoted Value");
    EXPECT_EQ(ini.ReadString("FUNCTION", "Single", "d"), "x");
    EXPECT_EQ(ini.ReadString("FUNCTION", "Half", "d"), "\"open");
    EXPECT_EQ(ini.ReadString("FUNCTION", "Empty", "d"), "");  // present but empty is not the default
    EXPECT_EQ(ini.ReadString("FUNCTION", "Missing", "d"), "d");
    // The same key stands in two sections with different values, so a lookup that ignored the
    // section would return 1 here.
    EXPECT_EQ(ini.ReadInteger("Other", "EnableLog", 0), 7);
    EXPECT_EQ(ini.ReadInteger("Nope", "EnableLog", -3), -3);
}

// The default 42 marks a text that was refused. Decimal text must fit a signed 32-bit int:
// 2147483647 passes and 2147483648 gives 42. Hexadecimal text may fill all 32 bits and is taken as
// a bit pattern, so 0xFFFFFFFF is -1, while nine digits are too many. Trailing letters, a fraction
// or a $ prefix refuse the whole text instead of using its first digits.
TEST_F(IniFixture, IntegerConversionTable) {
    struct Row {
        const char* text;
        int expected;
    } rows[] = {
        {"12", 12},        {"-5", -5},          {"+5", 5},           {"0x1F", 31},   {"0X1f", 31},
        {"$10", 42},         {"0xFFFFFFFF", -1},  {"2147483647", 2147483647},         {"2147483648", 42},
        {"-2147483648", (int)0x80000000},        {"12abc", 42},       {"", 42},       {"abc", 42},
        {"0x", 42},        {" 7 ", 7},          {"1.5", 42},         {"0x123456789", 42},
    };
    for (const auto& r : rows) {
        dir.Write("a.ini", QByteArray("[S]\r\nK=") + r.text + "\r\n");
        EXPECT_EQ(IniFile(Path("a.ini")).ReadInteger("S", "K", 42), r.expected) << r.text;
    }
    // Any number other than 0 counts as true, hence the 2.
    dir.Write("a.ini", "[S]\r\nT=2\r\nF=0\r\nX=yes\r\n");
    IniFile ini(Path("a.ini"));
    EXPECT_TRUE(ini.ReadBool("S", "T", false));
    EXPECT_FALSE(ini.ReadBool("S", "F", true));
    EXPECT_TRUE(ini.ReadBool("S", "X", true));  // not a number: the default
    EXPECT_FALSE(ini.ReadBool("S", "X", false));
}

TEST_F(IniFixture, WriteUpdatesInPlaceKeepsUnknownKeysAndCommentsWithCrLf) {
    dir.Write("c.ini", "; head\n[TESTPROCEDURE]\nUnknown=keep\nSNMask=AB####\n\n[PSID]\nPSID=x\n");
    IniFile ini(Path("c.ini"));
    // The key is found whatever its case, and the line keeps the spelling the file had: SNMask,
    // not snmask.
    ASSERT_TRUE(ini.WriteString("testprocedure", "snmask", "CD####"));
    // A new key goes after the last line with content in its section, ahead of the blank line that
    // separates it from [PSID].
    ASSERT_TRUE(ini.WriteInteger("TESTPROCEDURE", "NewKey", 5));
    ASSERT_TRUE(ini.WriteBool("NewSection", "Flag", true));
    // The file began with bare LF line ends; a rewrite turns all of them into CR LF, also on lines
    // it did not otherwise change.
    EXPECT_EQ(dir.Read("c.ini"),
              "; head\r\n[TESTPROCEDURE]\r\nUnknown=keep\r\nSNMask=CD####\r\nNewKey=5\r\n\r\n[PSID]\r\nPSID=x\r\n"
              "\r\n[NewSection]\r\nFlag=1\r\n");
    EXPECT_EQ(ini.ReadSection("TESTPROCEDURE"), (QStringList{"Unknown", "SNMask", "NewKey"}));
    EXPECT_EQ(ini.ReadSections(), (QStringList{"TESTPROCEDURE", "PSID", "NewSection"}));
    EXPECT_TRUE(ini.DeleteKey("PSID", "psid"));
    EXPECT_FALSE(ini.ValueExists("PSID", "PSID"));
    EXPECT_TRUE(ini.EraseSection("NewSection"));
    EXPECT_FALSE(ini.SectionExists("newsection"));
    EXPECT_EQ(sink.Count(), 0u);
}

TEST_F(IniFixture, WriteCreatesMissingFileAndValuesAreBounded) {
    IniFile ini(Path("new.ini"));
    EXPECT_FALSE(ini.Exists());
    ASSERT_TRUE(ini.WriteString("A", "B", QString(3000, 'z')));
    EXPECT_TRUE(ini.Exists());
    // The limit applies to reading only: the file holds all 3000 characters, as the next check
    // shows.
    EXPECT_EQ(ini.ReadString("A", "B", "").size(), IniFile::kMaxValueLength);
    EXPECT_EQ(dir.Read("new.ini"), "[A]\r\nB=" + QByteArray(3000, 'z') + "\r\n");
}

TEST_F(IniFixture, RefusedWriteReportsTheFileAndKeepsItUnchanged) {
    dir.Write("ro.ini", "[S]\r\nK=1\r\n");
    // The directory stays writable, so the refusal has to come from the file's own permissions. A
    // writer that simply swapped in a new file could get past them.
    QFile::setPermissions(Path("ro.ini"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    IniFile ini(Path("ro.ini"));
    EXPECT_FALSE(ini.WriteInteger("S", "K", 2));
    EXPECT_EQ(ini.LastError(), "Unable to write to " + Path("ro.ini"));
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Last().caption, "Error");
    EXPECT_EQ(sink.Last().text, "Unable to write to " + Path("ro.ini"));
    EXPECT_EQ(dir.Read("ro.ini"), "[S]\r\nK=1\r\n");
    // The refused 2 must not linger in the object either; a read still gives what the file holds.
    EXPECT_EQ(ini.ReadInteger("S", "K", 0), 1);

    // A missing folder is not created for the write; it is refused and reported like a read-only
    // file.
    IniFile missingFolder(Path("no/such/dir.ini"));
    EXPECT_FALSE(missingFolder.WriteString("S", "K", "v"));
    EXPECT_EQ(sink.Count(), 2u);
}

// A write names its section and key in one line each; a name that a read
// would not find again (the lone CR in a section name came from the fuzzer)
// is refused with the file's message and the file left as it was.
TEST_F(IniFixture, NamesThatCannotBeReadBackAreRefused) {
    // The lone CR is not a line end to the reader, so the first line is a single section header
    // with a CR in its name.
    const QByteArray text = "[A\rB]\r\nK=1\r\n[S]\r\nK=2\r\n";
    struct Row {
        QString section, key;
    } rows[] = {
        {"A\rB", "FuzzKey"}, {"A\nB", "K"}, {"S", "K\rX"}, {"S\r", "K"}, {"S]x", "K"},
        {"S", "K=x"},        {"S", ";K"},   {"S", "[K]"},   {"S", " "},
    };
    // Each name would change its meaning once written: K=x would split at the equals sign, ;K
    // would be a comment, [K] a section header, a blank key would be trimmed to nothing, and S]x
    // would end at the bracket.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.section.toStdString() + " / " + r.key.toStdString());
        dir.Write("n.ini", text);
        IniFile ini(Path("n.ini"));
        // The sink keeps the messages of earlier rows, so each row is measured against the count
        // before it.
        const size_t before = sink.Count();
        EXPECT_FALSE(ini.WriteString(r.section, r.key, "value 1"));
        EXPECT_EQ(ini.LastError(), "Unable to write to " + Path("n.ini"));
        EXPECT_EQ(sink.Count(), before + 1);
        EXPECT_EQ(dir.Read("n.ini"), text);
    }
    // The section with the CR is still read as it stands; a plain name writes as ever.
    IniFile ini(Path("n.ini"));
    EXPECT_EQ(ini.ReadInteger("A\rB", "K", 0), 1);
    // Values are treated differently from names: a line break in one is replaced by a blank and
    // the write succeeds.
    ASSERT_TRUE(ini.WriteString("S", "K", "A\rB"));
    EXPECT_EQ(ini.ReadString("S", "K", ""), "A B");
}

// Backslashes and a different case must lead to the existing Config/Default.ini, for writing too.
// The last check reads the file under its original name, so a second file made beside it would
// show up as an unchanged A=3.
TEST_F(IniFixture, WindowsStylePathsResolveWithoutRegardToCase) {
    dir.Write("Config/Default.ini", "[TESTPROCEDURE]\r\nA=3\r\n");
    IniFile ini(dir.Path() + "config\\DEFAULT.INI");
    EXPECT_EQ(ini.ReadInteger("TESTPROCEDURE", "A", 0), 3);
    ASSERT_TRUE(ini.WriteInteger("TESTPROCEDURE", "A", 4));
    EXPECT_EQ(dir.Read("Config/Default.ini"), "[TESTPROCEDURE]\r\nA=4\r\n");
}

// The writes of one save, as a configuration or station save makes them.
void WriteOneSave(IniFile& ini) {
    // The list mixes what a batch could get wrong: SNMask is written twice in different cases so
    // that EF must win, NewSection is created and then extended, and one value contains a line
    // break.
    ASSERT_TRUE(ini.WriteString("testprocedure", "snmask", "CD####"));
    ASSERT_TRUE(ini.WriteInteger("TESTPROCEDURE", "NewKey", 5));
    ASSERT_TRUE(ini.WriteBool("NewSection", "Flag", true));
    // The value brings its own quotes, which keep the leading blanks from being trimmed on a later
    // read.
    ASSERT_TRUE(ini.WriteString("Rdt", "Loop", "\"  x\""));
    ASSERT_TRUE(ini.WriteString("TESTPROCEDURE", "SnMask", "EF"));
    ASSERT_TRUE(ini.WriteString("newsection", "Other", "line\nbreak"));
    // Has to succeed on the start files without a PSID section as well, so deleting an absent key
    // is no failure.
    ASSERT_TRUE(ini.DeleteKey("PSID", "psid"));
    ASSERT_TRUE(ini.WriteInteger("CID", "MT1", -3));
    ASSERT_TRUE(ini.WriteString("Empty", "Text", ""));
}

// Counts file rewrites while it exists. The observer captures this object, so the destructor must
// take it out again before the object is gone.
struct RewriteCounter {
    int count = 0;
    RewriteCounter() {
        plat::SetIniRewriteObserver([this](const QString&) { ++count; });
    }
    ~RewriteCounter() { plat::SetIniRewriteObserver({}); }
};

// The key-by-key file serves as the reference: both files start with the same bytes and receive
// the same writes, so any difference at the end comes from the batch.
TEST_F(IniFixture, BatchGivesTheBytesOfKeyByKeyWritesAndRewritesOnce) {
    const struct {
        const char* name;
        const char* start;  // nullptr: no file
    } starts[] = {
        {"missing", nullptr},
        {"empty", ""},
        {"comment only", "; only a comment\r\n"},
        {"plain", "[TESTPROCEDURE]\r\nSNMask=AB\r\n"},
        {"odd case and blanks", "  [testProcedure]  \r\n  snMASK = AB  \r\nunknown=1\r\n\r\n[psid]\r\nPSID=x\r\n"},
        {"comments, unknown keys, LF", "; head\n[TESTPROCEDURE]\nUnknown=keep\n;SNMask=no\nSNMask=AB####\n\n\n[PSID]\nPSID=x\n"},
        {"no last line end", "[RDT]\r\nLoop=1"},
        {"section twice", "[CID]\r\nMT1=1\r\n[cid]\r\nMT1=2\r\n"},
        {"garbage lines", "garbage line\r\n[Broken\r\n=novalue\r\n[TESTPROCEDURE]\r\n"},
        {"lone CR and blank end", "[A]\r\nK=v\rw\r\n\r\n\r\n"},
        {"missing sections only", "[Other]\r\nX=1\r\n; tail comment\r\n"},
    };
    for (const auto& st : starts) {
        SCOPED_TRACE(st.name);
        if (st.start) {
            dir.Write("one.ini", st.start);
            dir.Write("batch.ini", st.start);
        } else {
            // Each row leaves both files behind, so a row that starts without them has to remove
            // them to be independent of its place in the table.
            QFile::remove(Path("one.ini"));
            QFile::remove(Path("batch.ini"));
        }
        RewriteCounter rewrites;
        IniFile oneByOne(Path("one.ini"));
        WriteOneSave(oneByOne);
        EXPECT_GT(rewrites.count, 1);

        rewrites.count = 0;
        IniFile ini(Path("batch.ini"));
        {
            plat::IniBatch batch(ini);
            WriteOneSave(ini);
            EXPECT_EQ(ini.ReadInteger("TestProcedure", "NewKey", 0), 5);  // reads see the batch
            EXPECT_EQ(rewrites.count, 0);
            // Until Commit the disk still holds the starting bytes, and a file that did not exist
            // is not created early.
            if (st.start) {
                EXPECT_EQ(dir.Read("batch.ini"), QByteArray(st.start));
            }
            EXPECT_EQ(QFile::exists(Path("batch.ini")), st.start != nullptr);
            EXPECT_TRUE(batch.Commit());
        }
        // Counted after the batch object is gone, so its destructor must not write a second time
        // after a successful Commit.
        EXPECT_EQ(rewrites.count, 1);
        EXPECT_EQ(dir.Read("batch.ini"), dir.Read("one.ini"));
        EXPECT_FALSE(ini.InBatch());
    }
    EXPECT_EQ(sink.Count(), 0u);
}

TEST_F(IniFixture, BatchWithoutChangesOrDiscardedWritesNothing) {
    RewriteCounter rewrites;
    IniFile ini(Path("none.ini"));
    {
        plat::IniBatch batch(ini);
        EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
        // A batch that only read has nothing to save: Commit succeeds without creating the file.
        EXPECT_TRUE(batch.Commit());
    }
    {
        plat::IniBatch batch(ini);
        ASSERT_TRUE(ini.WriteString("S", "K", "v"));
    }  // not committed
    EXPECT_FALSE(QFile::exists(Path("none.ini")));
    // Covers both batches above, the empty one and the one dropped without Commit.
    EXPECT_EQ(rewrites.count, 0);
    ASSERT_TRUE(ini.WriteString("S", "K", "w"));  // after the batch: straight to the file
    EXPECT_EQ(dir.Read("none.ini"), "[S]\r\nK=w\r\n");
    EXPECT_EQ(rewrites.count, 1);
}

TEST_F(IniFixture, RefusedBatchReportsOnceAndKeepsTheOldFile) {
    dir.Write("ro.ini", "[S]\r\nK=1\r\n");
    QFile::setPermissions(Path("ro.ini"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    IniFile ini(Path("ro.ini"));
    plat::IniBatch batch(ini);
    // Inside a batch a write is only noted, so it succeeds even on a read-only file; the refusal
    // comes from Commit, once for both keys.
    EXPECT_TRUE(ini.WriteInteger("S", "K", 2));
    EXPECT_TRUE(ini.WriteInteger("S", "L", 3));
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_FALSE(batch.Commit());
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Last().text, "Unable to write to " + Path("ro.ini"));
    EXPECT_EQ(ini.LastError(), "Unable to write to " + Path("ro.ini"));
    EXPECT_EQ(dir.Read("ro.ini"), "[S]\r\nK=1\r\n");
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"ro.ini"});  // no temporary file left

    IniFile missingFolder(Path("no/such/dir.ini"));
    // The first batch is still open here; this one belongs to another IniFile, and its refusal
    // adds one message of its own.
    plat::IniBatch other(missingFolder);
    EXPECT_TRUE(missingFolder.WriteString("S", "K", "v"));
    EXPECT_FALSE(other.Commit());
    EXPECT_EQ(sink.Count(), 2u);
}

}  // namespace
