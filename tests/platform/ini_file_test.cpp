#include "platform/ini_file.h"

#include <QFile>
#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "platform/messages.h"

using plat::IniFile;

namespace {

struct IniFixture : ::testing::Test {
    testutil::TempDir dir;
    plat::MessageSink sink;
    QString Path(const QString& name = QStringLiteral("System.ini")) { return dir.File(name); }
};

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
    EXPECT_EQ(ini.ReadInteger("Other", "EnableLog", 0), 7);
    EXPECT_EQ(ini.ReadInteger("Nope", "EnableLog", -3), -3);
}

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
    ASSERT_TRUE(ini.WriteString("testprocedure", "snmask", "CD####"));
    ASSERT_TRUE(ini.WriteInteger("TESTPROCEDURE", "NewKey", 5));
    ASSERT_TRUE(ini.WriteBool("NewSection", "Flag", true));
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
    EXPECT_EQ(ini.ReadString("A", "B", "").size(), IniFile::kMaxValueLength);
    EXPECT_EQ(dir.Read("new.ini"), "[A]\r\nB=" + QByteArray(3000, 'z') + "\r\n");
}

TEST_F(IniFixture, RefusedWriteReportsTheFileAndKeepsItUnchanged) {
    dir.Write("ro.ini", "[S]\r\nK=1\r\n");
    QFile::setPermissions(Path("ro.ini"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    IniFile ini(Path("ro.ini"));
    EXPECT_FALSE(ini.WriteInteger("S", "K", 2));
    EXPECT_EQ(ini.LastError(), "Unable to write to " + Path("ro.ini"));
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Last().caption, "Error");
    EXPECT_EQ(sink.Last().text, "Unable to write to " + Path("ro.ini"));
    EXPECT_EQ(dir.Read("ro.ini"), "[S]\r\nK=1\r\n");
    EXPECT_EQ(ini.ReadInteger("S", "K", 0), 1);

    IniFile missingFolder(Path("no/such/dir.ini"));
    EXPECT_FALSE(missingFolder.WriteString("S", "K", "v"));
    EXPECT_EQ(sink.Count(), 2u);
}

TEST_F(IniFixture, WindowsStylePathsResolveWithoutRegardToCase) {
    dir.Write("Config/Default.ini", "[TESTPROCEDURE]\r\nA=3\r\n");
    IniFile ini(dir.Path() + "config\\DEFAULT.INI");
    EXPECT_EQ(ini.ReadInteger("TESTPROCEDURE", "A", 0), 3);
    ASSERT_TRUE(ini.WriteInteger("TESTPROCEDURE", "A", 4));
    EXPECT_EQ(dir.Read("Config/Default.ini"), "[TESTPROCEDURE]\r\nA=4\r\n");
}

}  // namespace
