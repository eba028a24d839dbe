/*
 * Checks the light switch list, a CSV file of firmware options that is loaded into a table, saved
 * again, and used to patch a 4096-byte binary image. Loading turns codes into the choice texts a
 * user sees, and saving turns them back, so an untouched table must reproduce its file byte for
 * byte. The last line of the CSV carries two checksums, one of the text before it and one of the
 * image, which ties both files together. The tests therefore also cover failures half way, where
 * neither file may change without the other.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "common/temp_dir.h"
#include "config/light_switch_file.h"
#include "hardware/checksum_helpers.h"
#include "hardware/program_folder.h"
#include "platform/messages.h"

namespace {

// The file as the program writes it: canonical codes, CR LF, the CRC line.
const char kSampleBody[] =
    "ZEL-5520-CID-V1.02,,,\r\n"
    "UART,Section,180h,\r\n"
    "1,OutputUART,1h,hex,2h,0,1,check,2,0h/Disable,1h/Enable,\r\n"
    "1,Fix Mode Erase Count,1000,dec,50h,0,16,text,0,\r\n"
    "PCIe,Section,200h,\r\n"
    "1,Maximum Link Speed,3h,hex,14h,0,4,drop,3,1h/Gen1,2h/Gen2,3h/Gen3,\r\n"
    "1,Maximum Link Width,4h,hex,14h,4,3,drop,3,1h/x1,2h/x2,4h/x4,\r\n"
    "1,Subsystem ID,1B4Bh,hex,32h,0,16,text,0,\r\n"
    "1,Power Level,2,dec,40h,0,8,drop,3,0/Low,1/Mid,2/High,\r\n"
    "1,Model Tag,ZEL SSD,str,60h,0,64,text,0,\r\n";

// The first checksum covers the body up to, but not including, the CRC line; the second is
// whatever the caller passes. Both are written as four upper-case hex digits, so 0 appears as
// 0000h.
QByteArray WithCrcLine(const QByteArray& body, uint16_t second) {
    const uint16_t crc = Crc16(reinterpret_cast<const uint8_t*>(body.constData()), int(body.size()), 0);
    return body + QString::asprintf("CRC,%04Xh,%04Xh,\r\n", unsigned(crc), unsigned(second)).toLatin1();
}

class LightSwitchFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The code under test finds its files through this global, so it is pointed at the
        // temporary folder and cleared again before that folder goes away.
        ProgramFolderPath = dir.Path();
        QDir().mkpath(dir.File("Config"));
        QDir().mkpath(dir.File("Firmware"));
    }
    void TearDown() override { ProgramFolderPath.clear(); }

    void WriteCsv(const QByteArray& text, const QString& name = QStringLiteral("Default")) {
        dir.Write(QStringLiteral("Config/%1_LightSwitch.csv").arg(name), text);
    }
    QByteArray ReadCsv(const QString& name = QStringLiteral("Default")) {
        return dir.Read(QStringLiteral("Config/%1_LightSwitch.csv").arg(name));
    }
    // Drops the return value, so a test using it has to judge the load by the table and the sink.
    LightSwitchTable Load(const QString& name = QStringLiteral("Default"), const LightSwitchConfigLink& link = {}) {
        LightSwitchTable table;
        LoadLightSwitchTable(name, table, link);
        return table;
    }
    // Joins caption, name and value of each row. A section row has only a caption ("UART||") and
    // an option row has none ("|OutputUART|Enable").
    static QStringList Shown(const LightSwitchTable& t) {
        QStringList out;
        for (const auto& row : t.rows) out << row.value(kLsColCaption) + '|' + row.value(kLsColName) + '|' + row.value(kLsColValue);
        return out;
    }

    testutil::TempDir dir;
    plat::MessageSink sink;
};

// The table holds "Gen3" where the file has 3h, so equal bytes at the end show that each choice
// text was turned back into its code.
TEST_F(LightSwitchFile, SampleFileRoundTripsByteIdentical) {
    const QByteArray original = WithCrcLine(kSampleBody, 0);
    WriteCsv(original);
    const LightSwitchTable table = Load();
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_EQ(table.version, QStringLiteral("ZEL-5520-CID-V1.02"));
    EXPECT_EQ(Shown(table), (QStringList{"UART||", "|OutputUART|Enable", "|Fix Mode Erase Count|1000", "PCIe||",
                                         "|Maximum Link Speed|Gen3", "|Maximum Link Width|x4",
                                         "|Subsystem ID|1B4Bh", "|Power Level|High", "|Model Tag|ZEL SSD"}));
    // The image checksum is passed as 0, as in the original line; another value would change the
    // last line.
    ASSERT_TRUE(SaveLightSwitchCsv(LightSwitchCsvFileName(QStringLiteral("Default")), table, 0, {}));
    EXPECT_EQ(ReadCsv(), original);
    // The text is written beside the target first, and nothing of that may remain after a
    // successful save.
    EXPECT_FALSE(QFile::exists(dir.File("Config/Default_LightSwitch.csv.tmp")));
}

// The line ends are normalised on saving, so the checksum is that of the CR LF text and not of the
// text that was read.
TEST_F(LightSwitchFile, ReadsLinesEndingWithLfAlone) {
    QByteArray lf = WithCrcLine(kSampleBody, 0);
    lf.replace("\r\n", "\n");
    WriteCsv(lf);
    const LightSwitchTable table = Load();
    ASSERT_TRUE(SaveLightSwitchCsv(LightSwitchCsvFileName(QStringLiteral("Default")), table, 0, {}));
    EXPECT_EQ(ReadCsv(), WithCrcLine(kSampleBody, 0));
}

TEST_F(LightSwitchFile, SaveWritesTheCrcOfTheBytesBeforeItAndTheImageCrc) {
    WriteCsv(WithCrcLine(kSampleBody, 0));
    const LightSwitchTable table = Load();
    ASSERT_TRUE(SaveLightSwitchCsv(LightSwitchCsvFileName(QStringLiteral("Default")), table, 0xBEEF, {}));
    EXPECT_EQ(ReadCsv(), WithCrcLine(kSampleBody, 0xBEEF));
    EXPECT_TRUE(ReadCsv().endsWith("h,BEEFh,\r\n"));
}

// The number of fields decides what a line is: four make a table line, five or more an option. The
// last line follows the CRC line and must not appear, hence three rows.
TEST_F(LightSwitchFile, LineKindsAndFieldSplitting) {
    WriteCsv(
        "ZEL-1,,,\n"
        "Four,a,b,10h\n"        // four fields: a table line
        "Five,a,b,10h,\n"       // the line end after the last comma is a fifth field
        "1,Shift,,5,hex,1h,0,8,text,0,\n"  // consecutive commas count as one
        "CRC,0000h,0000h,\n"
        "1,After,1,dec,0h,0,8,text,0,\n");
    const LightSwitchTable table = Load();
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0], (LightSwitchRow{"Four", "", "", "a", "b"}));
    EXPECT_EQ(table.rows[1].value(kLsColName), QStringLiteral("a"));
    EXPECT_EQ(table.rows[1].value(kLsColValue), QStringLiteral("b"));
    EXPECT_EQ(table.rows[1].value(kLsColType), QStringLiteral("10h"));
    // The empty field between the two commas is skipped; if it were kept, the value would be empty
    // and 5 would land in the type column.
    EXPECT_EQ(table.rows[2].value(kLsColValue), QStringLiteral("5"));
    EXPECT_EQ(table.rows[2].value(kLsColType), QStringLiteral("hex"));
    EXPECT_EQ(table.rows[2].value(kLsColUiType), QStringLiteral("text"));
}

// The last line has neither a CRC line nor a line end after it and must still give a complete row.
TEST_F(LightSwitchFile, FileWithoutCrcLineIsReadToItsEnd) {
    WriteCsv("ZEL-1,,,\r\nT,x,0h,\r\n1,A,1,dec,0h,0,8,text,0,");
    const LightSwitchTable table = Load();
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[1].value(kLsColValue), QStringLiteral("1"));
    EXPECT_EQ(table.rows[1].value(kLsColCount), QStringLiteral("0"));
}

// A search for part of the text would go wrong here: 0h is contained in 10h, and 1 in 11. Codes
// are compared by value, so 3H finds the choice written 03h.
TEST_F(LightSwitchFile, ChoiceCodesMatchExactlyNotAsSubstrings) {
    WriteCsv(
        "ZEL-1,,,\r\n"
        "1,Mode,10h,hex,0h,0,8,drop,2,0h/Off,10h/High,\r\n"
        "1,Mode2,0h,hex,0h,0,8,drop,2,10h/High,0h/Off,\r\n"
        "1,Level,11,dec,0h,0,8,drop,2,1/A,11/B,\r\n"
        "1,Lower,3H,hex,0h,0,8,drop,2,1h/One,03h/Three,\r\n"
        "1,Unknown,7h,hex,0h,0,8,drop,2,1h/One,3h/Three,\r\n");
    const LightSwitchTable table = Load();
    EXPECT_EQ(Shown(table), (QStringList{"|Mode|High", "|Mode2|Off", "|Level|B", "|Lower|Three", "|Unknown|7h"}));
    // A value that names no choice is written back as it was read.
    ASSERT_TRUE(SaveLightSwitchCsv(LightSwitchCsvFileName(QStringLiteral("Default")), table, 0, {}));
    EXPECT_TRUE(ReadCsv().contains("1,Unknown,7h,hex,"));
    // The code is written in its canonical form, neither as read (3H) nor as the choice list
    // spells it (03h).
    EXPECT_TRUE(ReadCsv().contains("1,Lower,3h,hex,"));
}

TEST_F(LightSwitchFile, RefusedFilesLeaveTheListEmpty) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        const char* message;
    };
    const QString missing = ProgramFolderPath + QStringLiteral("Config\\Default_LightSwitch.csv file not found");
    const Case cases[] = {
        {"missing", nullptr, nullptr},
        {"empty", "", "LightSwitch File version is not correct"},
        {"other version", "V1.0,,,\r\nT,x,0h,\r\n", "LightSwitch File version is not correct"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.File("Config/Default_LightSwitch.csv"));
        if (c.content) WriteCsv(c.content);
        sink.Clear();
        LightSwitchTable table;
        // A row from an earlier load. A refused file must clear it, or the user would see old
        // options under the new name.
        table.rows.push_back(LightSwitchRow{"old"});
        EXPECT_FALSE(LoadLightSwitchTable(QStringLiteral("Default"), table, {}));
        EXPECT_TRUE(table.rows.empty());
        ASSERT_EQ(sink.Count(), 1u);
        EXPECT_EQ(sink.Last().text, c.message ? QString::fromLatin1(c.message) : missing);
        EXPECT_EQ(sink.Last().caption, QStringLiteral("Error"));
    }
    sink.Clear();
    LightSwitchTable table;
    // A name that leads out of the Config folder is refused as well, with a single message.
    EXPECT_FALSE(LoadLightSwitchTable(QStringLiteral("..\\Default"), table, {}));
    EXPECT_EQ(sink.Count(), 1u);
}

// A bad line costs only itself: it is reported, and the option after it is still loaded.
TEST_F(LightSwitchFile, BlankLineReportsABigItemFailureAndParsingGoesOn) {
    WriteCsv("ZEL-1,,,\r\n\r\n1,A,1,dec,0h,0,8,text,0,\r\n");
    const LightSwitchTable table = Load();
    EXPECT_TRUE(sink.Contains(QStringLiteral("Parsing Big Item String Fail")));
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0].value(kLsColName), QStringLiteral("A"));
}

TEST_F(LightSwitchFile, LinkGivesValuesOnLoadAndHearsEveryOptionRowOnSave) {
    WriteCsv(WithCrcLine(kSampleBody, 0));
    LightSwitchConfigLink link;
    // Returning false keeps the value from the file. For the one name answered here, 2h replaces
    // the file's 3h and is shown as Gen2.
    link.valueFromConfig = [](const QString& name, QString* value) {
        if (name != QLatin1String("Maximum Link Speed")) return false;
        *value = QStringLiteral("2h");
        return true;
    };
    QStringList heard;
    link.valueToConfig = [&](const __LIGHT_SWITCH_ITEM& item) { heard << item.ItemName + '=' + item.ItemValue; };
    const LightSwitchTable table = Load(QStringLiteral("Default"), link);
    EXPECT_EQ(table.rows[4].value(kLsColValue), QStringLiteral("Gen2"));
    // Loading only asks for values; valueToConfig must not be called before a save.
    EXPECT_TRUE(heard.isEmpty());
    ASSERT_TRUE(SaveLightSwitchCsv(LightSwitchCsvFileName(QStringLiteral("Default")), table, 0, link));
    // The nine rows include two sections, UART and PCIe, which are not reported. The callback
    // receives the shown text, Gen2, while the file receives the code 2h.
    EXPECT_EQ(heard.size(), 7);
    EXPECT_TRUE(heard.contains(QStringLiteral("Maximum Link Speed=Gen2")));
    EXPECT_TRUE(ReadCsv().contains("1,Maximum Link Speed,2h,hex,"));
}

TEST_F(LightSwitchFile, FailedSaveKeepsTheOldFileAndTellsNoOne) {
    WriteCsv(WithCrcLine(kSampleBody, 0));
    const LightSwitchTable table = Load();
    int heard = 0;
    LightSwitchConfigLink link;
    link.valueToConfig = [&](const __LIGHT_SWITCH_ITEM&) { ++heard; };
    // A folder in the way of the file: the new text cannot replace it.
    QDir().mkpath(dir.File("Config/Busy_LightSwitch.csv/inside"));
    // The folder made above bears the name of the target file and is not empty, so the finished
    // text cannot take its place.
    const QString busy = LightSwitchCsvFileName(QStringLiteral("Busy"));
    EXPECT_FALSE(SaveLightSwitchCsv(busy, table, 0, link));
    EXPECT_EQ(sink.Last().text,
              busy + QStringLiteral(" Cannot Access!\nMaybe you open this file, please close it and try again"));
    // The callback may run only once the file is in place; otherwise the configuration would hold
    // values that the CSV does not.
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(QDir(dir.File("Config/Busy_LightSwitch.csv/inside")).exists());
    // The failed attempt must also clear away its temporary file.
    EXPECT_FALSE(QFile::exists(dir.File("Config/Busy_LightSwitch.csv.tmp")));
    // No folder at all.
    sink.Clear();
    EXPECT_FALSE(SaveLightSwitchCsv(ProgramFolderPath + QStringLiteral("Nowhere\\X_LightSwitch.csv"), table, 0, {}));
    EXPECT_EQ(sink.Count(), 1u);
}

// ---------------------------------------------------------------- image update

class LightSwitchUpdate : public LightSwitchFile {
protected:
    QByteArray ReadImage() { return dir.Read(QStringLiteral("Firmware/LightSwitch5520.bin")); }
    void WriteImage(const QByteArray& b) { dir.Write(QStringLiteral("Firmware/LightSwitch5520.bin"), b); }
};

// An option's address is the start of its section plus its own offset, and its bit position and
// width select the bits to change there. A successful update returns 1 and leaves the new image's
// checksum in the CSV.
TEST_F(LightSwitchUpdate, WritesTheImageAndTheCsvWithTheImageCrc) {
    WriteCsv(WithCrcLine(kSampleBody, 0));
    // Starts with zeros and two marked bytes, so anything written outside the described bits would
    // show.
    QByteArray start(4096, '\0');
    start[0x214] = char(0x80);  // bit 7 is outside both PCIe fields
    start[0xFFF] = char(0x5A);  // bytes the list does not describe stay
    WriteImage(start);
    const LightSwitchTable table = Load();
    ASSERT_EQ(UpdateLightSwitchBinary(QStringLiteral("Default"), table, {}), 1);
    const QByteArray image = ReadImage();
    ASSERT_EQ(image.size(), 4096);
    // Section 180h plus offset 2h; Enable is code 1.
    EXPECT_EQ(uint8_t(image[0x182]), 0x01);
    // 1000 is 03E8h, and the low byte comes first: E8h at 1D0h, 03h at 1D1h.
    EXPECT_EQ(uint8_t(image[0x1D0]), 0xE8);  // 1000
    EXPECT_EQ(uint8_t(image[0x1D1]), 0x03);
    // 3 + (4 << 4) + 80h = C3h. Two options share this byte, so each must be merged into it and
    // not overwrite it.
    EXPECT_EQ(uint8_t(image[0x214]), 0xC3);  // speed 3 in bits 0-3, width 4 in bits 4-6, bit 7 kept
    EXPECT_EQ(uint8_t(image[0x232]), 0x4B);
    EXPECT_EQ(uint8_t(image[0x233]), 0x1B);
    EXPECT_EQ(uint8_t(image[0x240]), 2);
    // The field is 64 bits, or 8 bytes, wide; the 7 characters of the text are filled up with a
    // space.
    EXPECT_EQ(image.mid(0x260, 8), QByteArray("ZEL SSD "));
    EXPECT_EQ(uint8_t(image[0xFFF]), 0x5A);
    // Taken over the whole patched image, so it can only be computed after the last option is in.
    const uint16_t crc = Crc16(reinterpret_cast<const uint8_t*>(image.constData()), 4096, 0);
    EXPECT_EQ(ReadCsv(), WithCrcLine(kSampleBody, crc));

    // The same list gives the same image.
    ASSERT_EQ(UpdateLightSwitchBinary(QStringLiteral("Default"), table, {}), 1);
    EXPECT_EQ(ReadImage(), image);
}

// The first 100 bytes keep their 11h because the lowest option in the sample lies at 182h, in the
// part that was added.
TEST_F(LightSwitchUpdate, ShortImageIsPaddedWithZeros) {
    WriteCsv(WithCrcLine(kSampleBody, 0));
    WriteImage(QByteArray(100, char(0x11)));
    ASSERT_EQ(UpdateLightSwitchBinary(QStringLiteral("Default"), Load(), {}), 1);
    const QByteArray image = ReadImage();
    ASSERT_EQ(image.size(), 4096);
    EXPECT_EQ(image.left(100), QByteArray(100, char(0x11)));
    EXPECT_EQ(uint8_t(image[0x1000 - 1]), 0);
}

// Both cases return 0 with the same message. A missing image is not created, and one of 4097
// bytes, a single byte too long, is neither cut nor patched.
TEST_F(LightSwitchUpdate, MissingOrOversizedImageChangesNothing) {
    const QByteArray csv = WithCrcLine(kSampleBody, 0);
    WriteCsv(csv);
    const LightSwitchTable table = Load();
    const QString message = QStringLiteral("Cannot Open ") + ProgramFolderPath + QStringLiteral("Firmware\\LightSwitch5520.bin");
    EXPECT_EQ(UpdateLightSwitchBinary(QStringLiteral("Default"), table, {}), 0);
    EXPECT_EQ(sink.Last().text, message);
    EXPECT_FALSE(QFile::exists(dir.File("Firmware/LightSwitch5520.bin")));

    WriteImage(QByteArray(4097, '\x01'));
    sink.Clear();
    EXPECT_EQ(UpdateLightSwitchBinary(QStringLiteral("Default"), table, {}), 0);
    EXPECT_EQ(sink.Last().text, message);
    EXPECT_EQ(ReadImage(), QByteArray(4097, '\x01'));
    // The CSV must keep its old image checksum, since no new image was written.
    EXPECT_EQ(ReadCsv(), csv);
}

// The table is loaded under a good name and saved under a blocked one, so only the CSV step can
// fail. The sample would set byte 182h to 1, so an image still full of zeros shows that the update
// did not stay half done.
TEST_F(LightSwitchUpdate, FailedCsvSaveLeavesTheImageAsItWas) {
    WriteCsv(WithCrcLine(kSampleBody, 0));
    const LightSwitchTable table = Load();
    WriteImage(QByteArray(4096, '\0'));
    QDir().mkpath(dir.File("Config/Busy_LightSwitch.csv/inside"));
    EXPECT_EQ(UpdateLightSwitchBinary(QStringLiteral("Busy"), table, {}), 0);
    EXPECT_EQ(ReadImage(), QByteArray(4096, '\0'));
}

}  // namespace
