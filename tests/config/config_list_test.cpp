/*
 * Checks how a station picks its configuration: from the list, from the command line, or by
 * copying an ini file in from another folder, and which names are accepted on the way. The tests
 * work in a station folder of their own, and two results are compared after most steps: what
 * System.ini holds on disk and what the globals TestProcedure, SystemIni and the two flags hold in
 * memory. Messages are collected in a sink, so a test can also require that nothing was reported.
 * The fixture resets TestProcedure and the flags but not SystemIni, so tests that depend on
 * SystemIni fill it first.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QSignalSpy>

#include "common/station_folder.h"
#include "config/config_list.h"
#include "mainwindow/pages/config_list_page.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "platform/ini_file.h"
#include "platform/messages.h"

namespace {

struct ConfigListFixture : ::testing::Test {
    testutil::StationFolder station;
    plat::MessageSink sink;

    // TestProcedure and the flags are globals that outlive a test, so they are reset on both sides
    // of it; otherwise a model name left by one test could pass for a load in the next.
    void SetUp() override {
        station.Folder("Config");
        TestProcedure.clear();
        AutoStartFlag = NoCloseFlag = 0;
    }
    void TearDown() override {
        TestProcedure.clear();
        AutoStartFlag = NoCloseFlag = 0;
    }
    // A configuration whose model name tells which file was loaded.
    void Config(const QString& name) const {
        station.Text("Config/" + name + ".ini", "[TESTPROCEDURE]\nModelName=" + name.toLatin1() + "\n");
    }
    QString Model() const { return FieldText(TestProcedure.ModelName); }
    QString IniName() const {
        return plat::IniFile(station.File("System.ini")).ReadString("INITIAL", "IniName", "<none>");
    }
    void SetIniName(const QByteArray& name) const { station.Text("System.ini", "[INITIAL]\nIniName=" + name + "\n"); }
};

// The name in System.ini is matched without regard to case, and the file is rewritten only when it
// gives no name at all. So "default" selects Default but stays "default" on disk, and "Gone" stays
// although Alpha is loaded instead, while an empty name or a missing file ends up as "Alpha".
TEST_F(ConfigListFixture, SelectionByIniName) {
    struct Case {
        const char* what;
        const char* systemIni;  // nullptr: no System.ini
        const char* selected;
        const char* iniNameAfter;
    } cases[] = {
        {"letter case does not matter", "default", "Default", "default"},
        {"a name that names no file: first entry, System.ini unchanged", "Gone", "Alpha", "Gone"},
        {"empty: first entry becomes current", "", "Alpha", "Alpha"},
        {"no System.ini: first entry, written into a new file", nullptr, "Alpha", "Alpha"},
        {"exact name", "Line1", "Line1", "Line1"},
    };
    for (const Case& c : cases) {
        // Earlier cases leave a System.ini behind; without this the nullptr case would not start
        // without one.
        QFile::remove(station.File("System.ini"));
        if (c.systemIni) SetIniName(c.systemIni);
        // Created out of alphabetical order, so that Alpha at index 0 below shows the list is
        // sorted.
        for (const char* n : {"Line1", "Default", "Alpha"}) Config(QLatin1String(n));
        TestProcedure.clear();
        QComboBox list;
        // Connected before the load, so signals sent while the box is filled would be counted.
        // Both must stay at 0: a slot on either signal would otherwise take the filling for a
        // choice by the operator.
        QSignalSpy activated(&list, &QComboBox::activated);
        QSignalSpy changed(&list, &QComboBox::currentIndexChanged);
        EXPECT_TRUE(LoadConfigList(&list)) << c.what;
        EXPECT_EQ(list.count(), 3);
        EXPECT_EQ(list.itemText(0), QStringLiteral("Alpha"));
        EXPECT_EQ(list.currentText(), QLatin1String(c.selected)) << c.what;
        // Filling the list also loads the selected file: Model() can only be "Alpha" here if
        // Alpha.ini was read into the record cleared above.
        EXPECT_EQ(Model(), QLatin1String(c.selected)) << c.what;
        EXPECT_EQ(IniName(), QLatin1String(c.iniNameAfter)) << c.what;
        EXPECT_EQ(activated.count() + changed.count(), 0) << c.what;
    }
    EXPECT_EQ(sink.Count(), 0u);
}

// The extension counts in any letter case (c.INI is listed as "c"), a folder named like an ini
// file does not count, and the order ignores case: a plain byte order would put "B" before "a".
TEST_F(ConfigListFixture, OnlyReadableIniFilesAreListed) {
    Config("B");
    Config("a");
    station.Text("Config/c.INI", "[TESTPROCEDURE]\n");
    station.Text("Config/Notes.txt", "x");
    station.Text("Config/a_LightSwitch.csv", "x");
    station.Folder("Config/Sub.ini");
    Config("v1..2");
    // The backslash is an ordinary character in a POSIX file name, so this is one file inside
    // Config. It is left out because names with a backslash are not plain configuration names.
    station.Text("Config/x\\y.ini", "[TESTPROCEDURE]\n");  // no start could take it
    EXPECT_EQ(ListConfigNames(), (QStringList{"a", "B", "c", "v1..2"}));
    if (geteuid() != 0) {  // root reads every file
        // Leaves the owner the right to write but not to read, so B has to drop out of the list
        // while its file still exists.
        QFile::setPermissions(station.File("Config/B.ini"), QFileDevice::WriteOwner);
        EXPECT_EQ(ListConfigNames(), (QStringList{"a", "c", "v1..2"}));
    }
}

TEST_F(ConfigListFixture, EmptyOrMissingFolderLoadsNothing) {
    SetIniName("Line1");
    // A marker in the record: a failed load must leave the previous configuration in place.
    CopyToField(TestProcedure.ModelName, QStringLiteral("kept"));
    QComboBox list;
    // An old entry shows that the box is emptied even when there is nothing to put into it.
    list.addItem(QStringLiteral("stale"));
    EXPECT_FALSE(LoadConfigList(&list));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(Model(), QStringLiteral("kept"));
    // The first call saw an empty folder, this one sees none. Both return false without a message,
    // and System.ini keeps its name because no entry could replace it.
    QDir(station.File("Config")).removeRecursively();
    EXPECT_FALSE(LoadConfigList(&list));
    EXPECT_EQ(IniName(), QStringLiteral("Line1"));
    EXPECT_EQ(sink.Count(), 0u);
}

// The folder and the extension are cut off before the name is stored, so
// C:\Station\Config\Line7.ini becomes Line7. The file and SystemIni.IniName are updated together.
TEST_F(ConfigListFixture, WriteIniNameCreatesSystemIni) {
    WriteIniNameToSystemIni(QStringLiteral("C:\\Station\\Config\\Line7.ini"));
    EXPECT_EQ(IniName(), QStringLiteral("Line7"));
    EXPECT_EQ(SystemIni.IniName, QStringLiteral("Line7"));
    // A file without an INITIAL section: the new key must be added behind the existing text, whose
    // line ends become CR LF.
    station.Text("System.ini", "[FUNCTION]\nSN16=1\n");
    WriteIniNameToSystemIni(QStringLiteral("Default.ini"));
    EXPECT_EQ(IniName(), QStringLiteral("Default"));
    EXPECT_TRUE(station.Read("System.ini").startsWith("[FUNCTION]\r\nSN16=1\r\n"));
}

// Both switches are case-sensitive. "/S" is ignored as a whole, while "/noclose" after a valid
// "/s" only loses the no-close flag and the start goes on. Whenever the result is Quit, both flags
// stay 0 and System.ini keeps its name. A lone "/s" is treated as an empty file name, which is why
// its message has two spaces in a row.
TEST_F(ConfigListFixture, CommandLine) {
    Config("Line1");
    Config("v1..2");  // the list offers it
    SetIniName("Default");
    struct Case {
        QStringList args;
        CommandLineResult result;
        int autoStart, noClose;
        const char* iniName;
        const char* message;
    } cases[] = {
        {{}, CommandLineResult::Ignored, 0, 0, "Default", nullptr},
        {{"/S", "Line1.ini", "/noClose"}, CommandLineResult::Ignored, 0, 0, "Default", nullptr},
        {{"/x"}, CommandLineResult::Ignored, 0, 0, "Default", nullptr},
        {{"/s", "Line1.ini"}, CommandLineResult::AutoStart, 1, 0, "Line1", nullptr},
        {{"/s", "Line1.ini", "/noclose"}, CommandLineResult::AutoStart, 1, 0, "Line1", nullptr},
        {{"/s", "v1..2.ini"}, CommandLineResult::AutoStart, 1, 0, "v1..2", nullptr},
        {{"/s", "Line1.ini", "/noClose"}, CommandLineResult::AutoStart, 1, 1, "Line1", nullptr},
        {{"/s", "Missing.ini", "/noClose"}, CommandLineResult::Quit, 0, 0, "Default",
         "Error!There is no Missing.ini file in ./Config\r\n"},
        {{"/s"}, CommandLineResult::Quit, 0, 0, "Default", "Error!There is no  file in ./Config\r\n"},
        {{"/s", "../Config/Line1.ini"}, CommandLineResult::Quit, 0, 0, "Default",
         "Error!There is no ../Config/Line1.ini file in ./Config\r\n"},
        {{"/s", "..\\System.ini"}, CommandLineResult::Quit, 0, 0, "Default",
         "Error!There is no ..\\System.ini file in ./Config\r\n"},
        {{"/s", "C:Line1.ini"}, CommandLineResult::Quit, 0, 0, "Default",
         "Error!There is no C:Line1.ini file in ./Config\r\n"},
    };
    for (const Case& c : cases) {
        // An accepted case writes its own name and sets flags, so each case has to start again
        // from Default and 0.
        SetIniName("Default");
        AutoStartFlag = NoCloseFlag = 0;
        sink.Clear();
        EXPECT_EQ(GetCommandLineParameter(c.args), c.result) << c.args.join(' ').toStdString();
        EXPECT_EQ(AutoStartFlag, c.autoStart);
        EXPECT_EQ(NoCloseFlag, c.noClose);
        EXPECT_EQ(IniName(), QLatin1String(c.iniName));
        if (c.message) {
            // ASSERT and not EXPECT, because Last() is read next and needs a message to be there.
            ASSERT_EQ(sink.Count(), 1u);
            EXPECT_EQ(sink.Last().caption, QStringLiteral("Error"));
            EXPECT_EQ(sink.Last().text, QLatin1String(c.message));
        } else {
            EXPECT_EQ(sink.Count(), 0u);
        }
    }
}

// What the command line does not take is named (the program prints it on
// standard error and ignores it).
TEST(CommandLine, ArgumentsItDoesNotTakeAreNamed) {
    // A file name is only understood after a leading "/s"; with "/S" in front both arguments are
    // reported. Matching is as strict as in the parser, so "/noclose" is named here even though
    // the start itself is accepted.
    const struct {
        QStringList args;
        QStringList unknown;
    } cases[] = {
        {{}, {}},
        {{"/s", "Line1.ini"}, {}},
        {{"/s", "Line1.ini", "/noClose"}, {}},
        {{"/s", "Line1.ini", "/noclose"}, {"/noclose"}},
        {{"/s", "Line1.ini", "/noClose", "x"}, {"x"}},
        {{"/S", "Line1.ini"}, {"/S", "Line1.ini"}},
        {{"-s"}, {"-s"}},
        {{"--help"}, {"--help"}},
    };
    for (const auto& c : cases) EXPECT_EQ(UnknownCommandLineArguments(c.args), c.unknown) << c.args.join(' ').toStdString();
}

// The work is split in two: RememberLoadConfigFrom stores the source path, the bare name and the
// flag, and CopyConfigFromPath later copies from what was stored. The copy also makes the file the
// current configuration, so IniName changes from Default to Line9.
TEST_F(ConfigListFixture, CopyFromAnotherFolder) {
    SetIniName("Default");
    station.Text("outside/Line9.ini", "[TESTPROCEDURE]\nModelName=Outside\n");
    Config("Line9");  // replaced by the copy
    RememberLoadConfigFrom(station.File("outside/Line9.ini"), true);
    EXPECT_EQ(SystemIni.LoadConfigName, QStringLiteral("Line9"));
    EXPECT_EQ(SystemIni.IsLoadConfigFrom, 1);
    plat::IniFile ini(station.File("System.ini"));
    EXPECT_EQ(ini.ReadString("INITIAL", "ConfigFromPath", ""), station.File("outside/Line9.ini"));
    EXPECT_EQ(ini.ReadString("INITIAL", "LoadConfigName", ""), QStringLiteral("Line9"));
    EXPECT_EQ(ini.ReadInteger("INITIAL", "IsLoadConfigFrom", 0), 1);

    ASSERT_TRUE(CopyConfigFromPath());
    EXPECT_EQ(station.Read("Config/Line9.ini"), station.Read("outside/Line9.ini"));
    EXPECT_EQ(IniName(), QStringLiteral("Line9"));
    EXPECT_EQ(sink.Count(), 0u);
}

// Each failure gives two messages in a fixed order, a heading and then the reason, and leaves
// IniName alone. A missing source is reported with code 2 and a missing Config folder with code 3;
// a name that is not plain is refused before any copy is reported.
TEST_F(ConfigListFixture, CopyFailures) {
    SetIniName("Default");
    const QString dest = station.Root() + QStringLiteral("Config\\Line9.ini");
    struct Case {
        const char* what;
        QString source;
        QString name;
        bool removeConfig;
        QStringList messages;
    } cases[] = {
        {"source missing", station.File("outside/None.ini"), "Line9", false,
         {"Load Config From Fail", "Can't copy file from " + station.File("outside/None.ini") + " to " + dest +
                                       ", s32ErrorCode = 2\r\n"}},
        {"Config folder missing", station.File("outside/Line9.ini"), "Line9", true,
         {"Load Config From Fail", "Can't copy file from " + station.File("outside/Line9.ini") + " to " + dest +
                                       ", s32ErrorCode = 3\r\n"}},
        {"name leaves the folder", station.File("outside/Line9.ini"), "../Line9", false,
         {"Load Config From Fail", "config file not found"}},
        {"drive letter", station.File("outside/Line9.ini"), "C:Line9", false,
         {"Load Config From Fail", "config file not found"}},
    };
    for (const Case& c : cases) {
        station.Text("outside/Line9.ini", "[TESTPROCEDURE]\n");
        if (c.removeConfig) QDir(station.File("Config")).removeRecursively();
        // The fields are set directly, since RememberLoadConfigFrom derives the name from the path
        // and would not produce one like "../Line9".
        CopyToField(SystemIni.ConfigFromPath, c.source);
        SystemIni.LoadConfigName = c.name;
        sink.Clear();
        EXPECT_FALSE(CopyConfigFromPath()) << c.what;
        QStringList texts;
        for (const auto& m : sink.Messages()) texts << m.text;
        EXPECT_EQ(texts, c.messages) << c.what;
        EXPECT_EQ(IniName(), QStringLiteral("Default")) << c.what;
        // Puts back the folder that a case may have removed, so the next case fails for its own
        // reason.
        station.Folder("Config");
    }
    // "../Line9" seen from Config would land here, in the station folder itself.
    EXPECT_FALSE(QFile::exists(station.File("Line9.ini")));
}

// Unlike WriteIniNameToSystemIni, these two calls do not create System.ini. The copy still
// succeeds, because the path and name are also kept in SystemIni.
TEST_F(ConfigListFixture, OutsideFileWithoutSystemIniSkipsTheWrites) {
    station.Text("outside/Line9.ini", "[TESTPROCEDURE]\n");
    RememberLoadConfigFrom(station.File("outside/Line9.ini"), true);
    EXPECT_TRUE(CopyConfigFromPath());
    EXPECT_FALSE(QFile::exists(station.File("System.ini")));
    EXPECT_TRUE(QFile::exists(station.File("Config/Line9.ini")));
}

// Only the last part of the chosen path is used, and it is placed in the station's own folder, so
// D:\Lines\New.INI loses its drive and directory. ".ini" is added unless the name already ends
// with it in any letter case: New.txt becomes New.txt.ini. What remains without the extension must
// be a plain name; ".ini" leaves nothing and ".." is no file.
TEST_F(ConfigListFixture, SaveAsPath) {
    const QString config = station.Root() + QStringLiteral("config\\");
    struct Case {
        QString chosen;
        QString expected;  // empty: refused with "config file not found"
    } cases[] = {
        {station.File("elsewhere/New.ini"), config + "New.ini"},
        {QStringLiteral("D:\\Lines\\New.INI"), config + "New.INI"},
        {QStringLiteral("New.txt"), config + "New.txt.ini"},
        {QStringLiteral("New"), config + "New.ini"},
        {QStringLiteral("C:\\x\\.."), QString()},
        {QStringLiteral("C:\\x\\.ini"), QString()},
        {QString(), QString()},
        {QStringLiteral("a..b.ini"), config + "a..b.ini"},
    };
    for (const Case& c : cases) {
        sink.Clear();
        EXPECT_EQ(ConfigSaveAsPath(c.chosen), c.expected) << c.chosen.toStdString();
        EXPECT_EQ(sink.Count(), c.expected.isEmpty() ? 1u : 0u);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(sink.Last().text, QStringLiteral("config file not found"));
        }
    }
}

TEST_F(ConfigListFixture, PlainNames) {
    // Dots are harmless as long as the name is not exactly "." or "..", so "..x" and "..." pass.
    for (const char* good : {"Default", "Line 1", "a.b", "x-y_z", "v1..2", "..x", "x..", "...", "..ini"})
        EXPECT_TRUE(IsPlainConfigName(good)) << good;
    // Blanks around the name do not hide it: " .. " is refused like "..". A slash, backslash or
    // colon is refused wherever it stands, because it could lead out of the folder.
    for (const char* bad : {"", " ", ".", "..", " .. ", "a/b", "a\\b", "C:x", "../x", "x\\.."})
        EXPECT_FALSE(IsPlainConfigName(bad)) << bad;
}

}  // namespace
