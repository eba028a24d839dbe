// The configuration list, Save, Save As and "Load Config From" on the main window.
#include "config/config_list.h"
#include "mainwindow/pages/config_list_page.h"
#include "mainwindow/pages/edit_gate.h"
#include "mainwindow/pages/window_gating.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/parameter_page_fixture.h"
#include "platform/ini_file.h"

#include <QPushButton>
#include <QTreeWidget>

namespace {

// Adds a Config folder with small configuration files to the parameter page fixture, and helpers
// that read back what reached the disk. The tests compare three places that must agree: the list,
// the page and the files.
class ConfigListWindowTest : public ParameterPageTest {
protected:
    void SetUp() override {
        ParameterPageTest::SetUp();
        // The hooks are global, so one left by an earlier test would answer this test's file
        // dialogs.
        ResetConfigListHooks();
        station.Folder("Config");
    }
    void TearDown() override {
        // Several hooks capture locals of the test body by reference. They must be gone before
        // anything else could call them.
        ResetConfigListHooks();
        SystemIni.clear();
        ParameterPageTest::TearDown();
    }
    // The model name equals the file name, so the page's model box tells which file was loaded.
    // The extra lines join the TESTPROCEDURE section, which is still open at the end of the text.
    void Config(const QString& name, const QByteArray& extra = {}) const {
        station.Text("Config/" + name + ".ini",
                     "[TESTPROCEDURE]\nModelName=" + name.toLatin1() + "\nSNINDEX=8\n" + extra);
    }
    QString IniName() const {
        return plat::IniFile(station.File("System.ini")).ReadString("INITIAL", "IniName", "<none>");
    }
    QString FileModel(const QString& name) const {
        return plat::IniFile(station.File("Config/" + name + ".ini")).ReadString("TESTPROCEDURE", "ModelName", "");
    }
    // Window with three configurations, Line1 current, shown and locked.
    void OpenWithList() {
        // The files must exist before the list is loaded, as the list is filled from the folder.
        for (const char* n : {"Alpha", "Line1", "Line2"}) Config(QLatin1String(n));
        // Written in lower case on purpose: the entry Line1 must still be found, and a test can
        // tell an untouched System.ini from one rewritten as "Line1".
        station.Text("System.ini", "[INITIAL]\nIniName=line1\n");
        Open();
        // The list comes first because it settles the current configuration; then the page shows
        // it, and last the gate closes.
        form->ConfigList->LoadConfigList();
        form->Parameter().UpdateParameterPageUI();
        form->Gate->ParameterItemEnableOrNot(nullptr, false);
    }
    int IndexOf(const char* name) const { return C<QComboBox>("CMB_ConfigList")->findText(QLatin1String(name)); }
};

TEST_F(ConfigListWindowTest, ChoosingAConfigurationLoadsItAndLocksThePage) {
    OpenWithList();
    EXPECT_EQ(Text("CMB_ConfigList"), QStringLiteral("Line1"));
    EXPECT_EQ(Text("EDT_ModelName"), QStringLiteral("Line1"));
    // Opened here so that the closed gate checked below can be credited to the load.
    form->Gate->ParameterItemEnableOrNot(nullptr, true);
    Pick("CMB_ConfigList", IndexOf("Line2"));
    EXPECT_EQ(Text("EDT_ModelName"), QStringLiteral("Line2"));
    EXPECT_EQ(IniName(), QStringLiteral("Line2"));
    EXPECT_FALSE(form->Gate->IsOpen());
    EXPECT_EQ(sink.Count(), 0u);
}

TEST_F(ConfigListWindowTest, VanishedFileKeepsListAndPageInStep) {
    OpenWithList();
    // Removed after the list was filled, so the entry can still be chosen although its file is
    // gone.
    QFile::remove(station.File("Config/Line2.ini"));
    Pick("CMB_ConfigList", IndexOf("Line2"));
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Last().text, QStringLiteral("config file not found"));
    EXPECT_EQ(Text("CMB_ConfigList"), QStringLiteral("Line1"));
    EXPECT_EQ(Text("EDT_ModelName"), QStringLiteral("Line1"));
    EXPECT_EQ(FieldText(TestProcedure.ModelName), QStringLiteral("Line1"));
    // Still in lower case: the failed choice did not write the name back to System.ini.
    EXPECT_EQ(IniName(), QStringLiteral("line1"));
}

TEST_F(ConfigListWindowTest, MissingLightSwitchTableAfterTheLoad) {
    OpenWithList();
    SystemIni.UseLightSwitchPage = 1;
    QStringList loaded;
    // Records the path instead of reading a table, so the test sees whether and with what the
    // loader is called.
    ConfigListHooks().loadLightSwitchCsv = [&](const QString& path) { loaded << path; };
    Pick("CMB_ConfigList", IndexOf("Line2"));
    // The missing table is reported, but the configuration itself stays loaded.
    EXPECT_EQ(Text("EDT_ModelName"), QStringLiteral("Line2"));
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Last().text, QStringLiteral("Light switch file not found"));
    station.Text("Config/Alpha_LightSwitch.csv", "x\n");
    Pick("CMB_ConfigList", IndexOf("Alpha"));
    // One call after two choices: the loader was not called for Line2, which had no table.
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(loaded[0].endsWith("Config/Alpha_LightSwitch.csv"));
}

TEST_F(ConfigListWindowTest, SaveWritesThePageAndLocks) {
    OpenWithList();
    form->Gate->ParameterItemEnableOrNot(nullptr, true);
    C<QLineEdit>("EDT_ModelName")->setText(QStringLiteral("Edited"));
    C<QAbstractButton>("BTN_ConfigSave")->click();
    // The file is named by the list entry, so changing the model name does not create or rename a
    // file.
    EXPECT_EQ(FileModel("Line1"), QStringLiteral("Edited"));
    EXPECT_FALSE(form->Gate->IsOpen());
    EXPECT_EQ(Text("EDT_ModelName"), QStringLiteral("Edited"));

    // a hand-edited IniName wins at the reload
    form->Gate->ParameterItemEnableOrNot(nullptr, true);
    // Changed behind the window's back while Line1 is shown; after the save the window must follow
    // the file and move to Alpha.
    station.Text("System.ini", "[INITIAL]\nIniName=Alpha\n");
    C<QAbstractButton>("BTN_ConfigSave")->click();
    EXPECT_EQ(Text("CMB_ConfigList"), QStringLiteral("Alpha"));
    EXPECT_EQ(Text("EDT_ModelName"), QStringLiteral("Alpha"));
}

TEST_F(ConfigListWindowTest, SaveRefusedByTheCheckWritesNothing) {
    Config("Line1", "FlashPartNum=Hynix_V6_512Gb\nFlashClock=6\n");
    station.Text("System.ini", "[INITIAL]\nIniName=Line1\n");
    Open();
    form->ConfigList->LoadConfigList();
    form->Parameter().UpdateParameterPageUI();
    // Taken before the edit and compared whole below, so even a partial write would be noticed.
    const QByteArray before = station.Read("Config/Line1.ini");
    form->Gate->ParameterItemEnableOrNot(nullptr, true);
    C<QLineEdit>("EDT_ModelName")->setText(QStringLiteral("Edited"));
    // This clock together with the part number in the file is the combination that the save check
    // refuses.
    C<QComboBox>("ComboBox_FlashClock")->setCurrentIndex(6);
    C<QAbstractButton>("BTN_ConfigSave")->click();
    EXPECT_EQ(station.Read("Config/Line1.ini"), before);
    // After a refusal the edit stays on the page and the gate stays open, so the operator can
    // correct it and save again.
    EXPECT_EQ(Text("EDT_ModelName"), QStringLiteral("Edited"));
    EXPECT_TRUE(form->Gate->IsOpen());
    // At least one message rather than exactly one, because the test depends just on the last.
    ASSERT_GE(sink.Count(), 1u);
    EXPECT_TRUE(sink.Last().text.startsWith(QStringLiteral("Hynix flash cannot support")));
}

TEST_F(ConfigListWindowTest, SaveAsIntoConfig) {
    OpenWithList();
    form->Gate->ParameterItemEnableOrNot(nullptr, true);
    QString initialFolder;
    ConfigListHooks().chooseSaveAsFile = [&](QWidget*, const QString& folder) {
        initialFolder = folder;
        // The answer lies in another folder on purpose: just the name New is used, and the file
        // goes into Config.
        return station.File("elsewhere/New.ini");
    };
    C<QLineEdit>("EDT_ModelName")->setText(QStringLiteral("Fresh"));
    C<QAbstractButton>("BTN_ConfigSaveAs")->click();
    EXPECT_EQ(initialFolder, station.Root() + QStringLiteral("Config"));
    EXPECT_EQ(FileModel("New"), QStringLiteral("Fresh"));
    EXPECT_FALSE(QFile::exists(station.File("elsewhere/New.ini")));
    EXPECT_EQ(IniName(), QStringLiteral("New"));
    EXPECT_EQ(Text("CMB_ConfigList"), QStringLiteral("New"));
    // The three original entries and the new one, so the list was read again without doubling any.
    EXPECT_EQ(C<QComboBox>("CMB_ConfigList")->count(), 4);
    EXPECT_FALSE(form->Gate->IsOpen());
    // The edited page was saved under the new name, so the source configuration keeps its model
    // name.
    EXPECT_EQ(FileModel("Line1"), QStringLiteral("Line1"));

    // cancelled, and a name that would leave the folder
    for (const QString& chosen : {QString(), QStringLiteral("C:\\x\\..")}) {
        sink.Clear();
        // Captured by value, because the hook outlives this turn of the loop.
        ConfigListHooks().chooseSaveAsFile = [chosen](QWidget*, const QString&) { return chosen; };
        form->Gate->ParameterItemEnableOrNot(nullptr, true);
        C<QAbstractButton>("BTN_ConfigSaveAs")->click();
        EXPECT_EQ(IniName(), QStringLiteral("New"));
        // Cancelling is silent, while a refused name gives one message; in both cases New stays
        // current.
        EXPECT_EQ(sink.Count(), chosen.isEmpty() ? 0u : 1u);
    }
}

TEST_F(ConfigListWindowTest, SaveAsWithTheLightSwitchPage) {
    OpenWithList();
    SystemIni.UseLightSwitchPage = 1;
    QStringList calls;
    ConfigListHooks().loadLightSwitchCsv = [&](const QString& p) { calls << "load " + p.section('/', -1); };
    // Reads the list at the moment of the call, which shows whether the table is saved before or
    // after the list moves on.
    ConfigListHooks().saveNewLightSwitchCsv = [&] { calls << "save " + Text("CMB_ConfigList"); };
    ConfigListHooks().chooseSaveAsFile = [&](QWidget*, const QString&) { return QString(); };
    form->Gate->ParameterItemEnableOrNot(nullptr, true);
    C<QAbstractButton>("BTN_ConfigSaveAs")->click();
    // Cancelling the file dialog does not stop the light switch part: the table is loaded and
    // saved, still under Line1.
    EXPECT_EQ(calls, (QStringList{"load Line1_LightSwitch.csv", "save Line1"}));
    calls.clear();
    ConfigListHooks().chooseSaveAsFile = [&](QWidget*, const QString&) { return QStringLiteral("Next.ini"); };
    form->Gate->ParameterItemEnableOrNot(nullptr, true);
    C<QAbstractButton>("BTN_ConfigSaveAs")->click();
    // The old configuration's table is loaded before the switch and saved after it, so the new
    // name receives the old table. The other order would look for a Next table that does not exist
    // yet.
    EXPECT_EQ(calls, (QStringList{"load Line1_LightSwitch.csv", "save Next"}));
}

TEST_F(ConfigListWindowTest, LightSwitchPageFollowsTheChosenConfiguration) {
    OpenWithList();
    SystemIni.UseLightSwitchPage = 1;
    station.Text("Config/Line2_LightSwitch.csv",
                 "ZEL-5520-CID-V1.02,,,\r\nPCIe,Section,200h,\r\n1,Flag,1h,hex,2h,3,1,check,2,0h/Off,1h/On,\r\n");
    // one page only, built once with the window
    ASSERT_EQ(form->findChildren<QTreeWidget*>(QStringLiteral("ListView_LightSwitch")).size(), 1);
    // Looked up once: the page is not rebuilt, so both pointers stay valid through the changes of
    // configuration and tab below.
    auto* list = form->findChild<QTreeWidget*>(QStringLiteral("ListView_LightSwitch"));
    auto* save = form->findChild<QPushButton*>(QStringLiteral("Button_LightSwitchSave"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(save, nullptr);
    Pick("CMB_ConfigList", IndexOf("Line2"));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // The value 1h is shown by its name from the entry "1h/On".
    EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("On"));

    // entering the tab drops unsaved edits and locks the save buttons
    list->clear();
    // The list and the button are put into a state that entering the tab has to undo.
    save->setEnabled(true);
    form->SetActivePage("TS_LightSwitch");
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_FALSE(save->isEnabled());

    // Save As on the parameter page writes the table under the new name
    ConfigListHooks().chooseSaveAsFile = [](QWidget*, const QString&) { return QStringLiteral("Next.ini"); };
    form->SetActivePage("TS_Parameter");
    form->Gate->ParameterItemEnableOrNot(nullptr, true);
    C<QAbstractButton>("BTN_ConfigSaveAs")->click();
    // This test replaces neither of the table hooks, so the file comes from the real load and
    // save.
    EXPECT_TRUE(QFile::exists(station.File("Config/Next_LightSwitch.csv")));
    EXPECT_EQ(sink.Count(), 0u);
}

TEST_F(ConfigListWindowTest, LoadConfigFromNeedsTheOpenGate) {
    OpenWithList();
    station.Text("System.ini", "[INITIAL]\nIniName=Line1\n");
    station.Text("outside/Remote.ini", "[TESTPROCEDURE]\nModelName=Remote\n");
    // Counts how often the file dialog is asked for, so the test can tell a refused click from a
    // cancelled choice.
    int asked = 0;
    ConfigListHooks().chooseConfigToLoad = [&](QWidget*) {
        ++asked;
        return station.File("outside/Remote.ini");
    };
    // closed gate: the box and the button are locked, a direct call does nothing
    EXPECT_FALSE(form::OwnEnabled(C("CheckBox_LoadConfigFrom")));
    Set("CheckBox_LoadConfigFrom", true);  // as the page refresh may do
    EXPECT_FALSE(form::OwnEnabled(C("Button_LoadConfigFile")));
    EXPECT_FALSE(form::OwnEnabled(C("CMB_ConfigList")));
    // Called directly, past the disabled button, so the handler itself has to look at the gate.
    form->ConfigList->Button_LoadConfigFileClick();
    EXPECT_EQ(asked, 0);

    form->Gate->ParameterItemEnableOrNot(nullptr, true);
    // The box was ticked while the gate was closed; opening the gate is enough to release the
    // button.
    EXPECT_TRUE(form::OwnEnabled(C("Button_LoadConfigFile")));
    C<QAbstractButton>("Button_LoadConfigFile")->click();
    EXPECT_EQ(asked, 1);
    // The chosen file was copied into Config under its own name, while the path box goes on
    // showing where it came from.
    EXPECT_EQ(FileModel("Remote"), QStringLiteral("Remote"));
    EXPECT_EQ(Text("CMB_ConfigList"), QStringLiteral("Remote"));
    EXPECT_EQ(Text("EDT_ModelName"), QStringLiteral("Remote"));
    EXPECT_EQ(Text("Edit_ConfigPath"), station.File("outside/Remote.ini"));
    plat::IniFile ini(station.File("System.ini"));
    EXPECT_EQ(ini.ReadString("INITIAL", "IniName", ""), QStringLiteral("Remote"));
    EXPECT_EQ(ini.ReadString("INITIAL", "LoadConfigName", ""), QStringLiteral("Remote"));
    // The default is the opposite of the expected value, here and in the later check for 0, so a
    // missing key fails the test.
    EXPECT_EQ(ini.ReadInteger("INITIAL", "IsLoadConfigFrom", 0), 1);

    // the box cleared: the list again
    Set("CheckBox_LoadConfigFrom", false);
    EXPECT_TRUE(form::OwnEnabled(C("CMB_ConfigList")));
    EXPECT_FALSE(form::OwnEnabled(C("Button_LoadConfigFile")));
    EXPECT_EQ(ini.ReadInteger("INITIAL", "IsLoadConfigFrom", 1), 0);
    // The setting in memory must change with the file, or the two would disagree until the next
    // start.
    EXPECT_EQ(SystemIni.IsLoadConfigFrom, 0);
}

TEST_F(ConfigListWindowTest, StartUpCopyFromAnotherFolder) {
    for (const char* n : {"Alpha", "Line1"}) Config(QLatin1String(n));
    station.Text("outside/Remote.ini", "[TESTPROCEDURE]\nModelName=Remote\n");
    station.Text("System.ini", "[INITIAL]\nIniName=Line1\n");
    // Sets the values in memory as if System.ini had held them, while the file itself still names
    // Line1.
    Open([&](__SYSTEM_INI& s) {
        s.IsLoadConfigFrom = 1;
        s.LoadConfigName = QStringLiteral("Remote");
        CopyToField(s.ConfigFromPath, station.File("outside/Remote.ini"));
    });
    // This step makes the start-up copy; Remote is in the list and loaded afterwards, ahead of the
    // IniName in the file.
    form->Gating->DependSystemIniToUpdateUIorOption();
    EXPECT_EQ(Text("CMB_ConfigList"), QStringLiteral("Remote"));
    EXPECT_EQ(FieldText(TestProcedure.ModelName), QStringLiteral("Remote"));
}

}  // namespace
