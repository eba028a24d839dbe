// Window services: the floating panels, the edition layouts, the run options that
// write back into System.ini, and what the station settings load sets on the window.
#include <QGroupBox>
#include <QSignalBlocker>
#include <QTabWidget>

#include "mainwindow/form_builder.h"
#include "mainwindow/pages/port_panels.h"
#include "mainwindow/parameter_page_fixture.h"
#include "platform/ini_file.h"
#include "config/flash_database.h"

namespace {

// The page lists and the panel's "_B" lists are two sets of controls. Opening the panel carries
// the page's choice over (PS0 system clock 4 shows up in the "_B" list), OK carries it back (6),
// and Close discards what changed since the panel was opened.
TEST_F(ParameterPageTest, PowerStateClockPanelOkAndClose) {
    Open();
    auto list = [this](form::ControlName n) { return C<QComboBox>(n); };
    list("ComboBox_PS0SysClock")->setCurrentIndex(4);
    list("ComboBox_PS1FlashClock")->setCurrentIndex(2);
    C<QAbstractButton>("BTN_PowerStateClock")->click();
    EXPECT_TRUE(form::IsShown(C("PL_ClockPowerManagement")));
    EXPECT_EQ(list("ComboBox_PS0SysClock_B")->currentIndex(), 4);
    // OK copies the panel's PS0 choice back to the page
    list("ComboBox_PS0SysClock_B")->setCurrentIndex(6);
    // Hiding the panel and copying its choice both belong to the OK handler, so the page list goes
    // from 4 to 6 while the panel disappears.
    C<QAbstractButton>("BTN_ClockPowerManagementOK")->click();
    EXPECT_FALSE(form::IsShown(C("PL_ClockPowerManagement")));
    EXPECT_EQ(list("ComboBox_PS0SysClock")->currentIndex(), 6);
    // Close puts every list back
    form->Parameter().BTN_PowerStateClockClick();
    // One change is made on the panel (PS0 to 1) and one on the page (PS1 flash clock to 9) while
    // the panel is open. Close must undo both. The expected 6 and 2 are the values held when the
    // panel was opened this second time, so the 4 from the first opening must not come back.
    list("ComboBox_PS0SysClock_B")->setCurrentIndex(1);
    list("ComboBox_PS1FlashClock")->setCurrentIndex(9);
    form->Parameter().BTN_ClockPowerManagementCloseClick();
    EXPECT_EQ(list("ComboBox_PS0SysClock")->currentIndex(), 6);
    EXPECT_EQ(list("ComboBox_PS0SysClock_B")->currentIndex(), 6);
    EXPECT_EQ(list("ComboBox_PS1FlashClock")->currentIndex(), 2);
}

// These six offset fields have no second copy as the clock lists do: the same edits are changed
// while the panel is open, so Close has to restore the texts they had at opening, and OK just
// leaves them as typed.
TEST_F(ParameterPageTest, TemperatureOffsetPanel) {
    Open();
    for (int i = 1; i <= 6; ++i) form->Ctl<QLineEdit>(QString::asprintf("EDT_TemperatureOffsetA%d", i))->setText("50");
    // A3 gets a value of its own, so the later check can tell a restored text (12) from the 50 its
    // neighbours hold.
    C<QLineEdit>("EDT_TemperatureOffsetA3")->setText("12");
    C<QAbstractButton>("BTN_TemperatureOffsetSet")->click();
    EXPECT_TRUE(form::IsShown(C("PL_TemperatureOffsetSet")));
    EXPECT_EQ(C("PL_TemperatureOffsetSet")->geometry().topLeft(), QPoint(315, 456));
    C<QLineEdit>("EDT_TemperatureOffsetA3")->setText("40");
    form->Parameter().BTN_TemperatureOffsetSet_CloseClick();
    EXPECT_EQ(Text("EDT_TemperatureOffsetA3"), "12");
    EXPECT_FALSE(form::IsShown(C("PL_TemperatureOffsetSet")));
    // The panel is opened again because the earlier Close ended that round of editing. The same
    // edit to 40 is now confirmed with OK and has to survive.
    form->Parameter().BTN_TemperatureOffsetSetClick();
    C<QLineEdit>("EDT_TemperatureOffsetA3")->setText("40");
    for (int i = 4; i <= 6; ++i) form->Ctl<QLineEdit>(QString::asprintf("EDT_TemperatureOffsetA%d", i))->setText("30");
    form->Parameter().BTN_TemperatureOffsetSetOKClick();
    EXPECT_EQ(Text("EDT_TemperatureOffsetA3"), "40");
    EXPECT_FALSE(form::IsShown(C("PL_TemperatureOffsetSet")));
}

// FormatSet decides whether the file system choices can be used, and FormatFS decides which radio
// button is on. The two are independent: with FormatSet 0 the choice is still shown, but greyed
// out.
TEST_F(ParameterPageTest, FormatOptionEnablesTheFileSystems) {
    Open();
    TestProcedure.FormatSet = 1;
    TestProcedure.FormatFS = 1;
    form->Parameter().UpdateParameterPageUI();  // the box's reaction runs when the page sets it
    EXPECT_TRUE(On("RB_NTFS"));
    for (form::ControlName n : form::ControlNames{"RB_FAT32", "RB_NTFS", "RB_exFAT", "LB_FormatLabel", "EDT_FormatLabel"})
        EXPECT_TRUE(Enabled(n)) << n;
    // FormatFS 9 ends on exFAT while 1 gave NTFS, so a stored number well above the other choices
    // still selects a button.
    TestProcedure.FormatSet = 0;
    TestProcedure.FormatFS = 9;
    form->Parameter().UpdateParameterPageUI();
    EXPECT_TRUE(On("RB_exFAT"));
    EXPECT_FALSE(Enabled("RB_FAT32"));
}

// The tool layout turns the clear option on whatever the station file says. The file starts with
// DoClearSmart=0, and after the init the box, the record and the file must agree on 1.
TEST_F(ParameterPageTest, ClearSmartToolLayout) {
    station.Text("System.ini", "[OPTION]\nDoClearSmart=0\n");
    Open();
    form->ClearSmartToolInit();
    for (form::ControlName sheet : form::ControlNames{"TS_Parameter", "TS_RDT", "TS_IDTable"}) EXPECT_FALSE(form->TabSheetVisible(sheet));
    EXPECT_TRUE(form->TabSheetVisible("TS_MultiDevice"));
    EXPECT_FALSE(form::IsShown(C("CMB_ConfigList")));
    EXPECT_TRUE(form::IsShown(C("CheckBox_ClearSmart")));
    EXPECT_TRUE(On("CheckBox_ClearSmart"));
    // The box is checked and locked, so the operator cannot switch off the one job this layout is
    // for.
    EXPECT_FALSE(Enabled("CheckBox_ClearSmart"));
    EXPECT_EQ(SystemIni.DoClearSmart, 1);
    // The fallback is 0, so a key that was lost fails this check just as an unchanged one does.
    EXPECT_EQ(plat::IniFile(station.File("System.ini")).ReadInteger("OPTION", "DoClearSmart", 0), 1);
}

// The QC tool edition: only this published operation shows the QC button.
TEST_F(ParameterPageTest, IndependentQcToolLayout) {
    Open();
    ASSERT_TRUE(C("Button_QC")->isHidden());  // the window as built never shows it
    // The list of failed lookups is static, shared by the whole class. It is emptied here so that
    // the check at the end covers just the names asked for from this point on, not those from
    // opening the window.
    TMainForm::ClearMissingControlLookups();
    form->IndependentQCToolInit();
    EXPECT_TRUE(form::IsShown(C("Button_QC")));
    EXPECT_EQ(C("Button_QC")->pos(), QPoint(5, 583));
    QTabWidget* pages = form->PageControl();
    // The two sheets that stay are renamed. Their tabs are found through the page widget, because
    // an index would shift if the sheets were reordered.
    EXPECT_EQ(pages->tabText(pages->indexOf(C("TS_MultiDevice"))), QStringLiteral("QC"));
    EXPECT_EQ(pages->tabText(pages->indexOf(C("TS_Parameter"))), QStringLiteral("QC Setting"));
    EXPECT_EQ(C("GroupBox_PretestOption")->y(), 20);
    EXPECT_FALSE(form->TabSheetVisible("TS_RDT"));
    EXPECT_FALSE(form->TabSheetVisible("TS_IDTable"));
    EXPECT_TRUE(form->TabSheetVisible("TS_MultiDevice"));
    EXPECT_TRUE(form->TabSheetVisible("TS_Parameter"));
    for (form::ControlName n :
         form::ControlNames         {"BTN_MultiDeviceStart2", "Label_FlashSelect", "CMB_FlashList", "BTN_AutoSelectFlash", "Edit_DataBaseVer",
          "Label_FailTimeout", "Edit_FailTimeOut", "Label_FailTimeoutSecs", "GroupBox_GenLinux", "CB_DoPretest",
          "ComboBox_PretestOption", "CB_ChkRDTMode", "CheckBox_TestWritePerformance", "Label_MinSpeed",
          "Edit_WritePerformanceRequire", "Label_MBPerSecond", "CheckBox_EnableE2E", "CB_ManualDriving",
          "Button_SetManualDriving", "CheckBox_KeepRDTResult", "CheckBox_Enable4KChunk", "CheckBox_WholeCardSLC",
          "CB_DownloadSPI", "CB_ProgramIsp", "CB_RDT", "Button_RDTSet", "CheckBox_QC", "CheckBox_DownloadWDMPISP",
          "CheckBox_DoCopyCompare", "CheckBox_CCCleanCopyCompare", "Label_CCPattern", "ComboBox_CCPattern",
          "RadioButton_CCRangeByPercent", "TrackBar_CCRangeByPercent", "Label_CCRangeByPercent",
          "RadioButton_CCRangeByMB", "TrackBar_CCRangeByMB", "Label_CCRangeByMB"})
        EXPECT_FALSE(form::IsShown(C(n))) << n;
    // A misspelt or removed control name is recorded by the lookup, so this catches one inside the
    // init as well as one in the list above. The names are printed in the failure.
    EXPECT_TRUE(TMainForm::MissingControlLookups().isEmpty())
        << TMainForm::MissingControlLookups().join(QLatin1Char(' ')).toStdString();
}

// "Clear Smart &" over "Unformat", whole in its box (and the tool layout shows it).
TEST_F(ParameterPageTest, ClearSmartBoxHasItsTwoLineCaption) {
    Open();
    auto* box = C<QAbstractButton>("CheckBox_ClearSmart");
    // Qt reads a single ampersand in a button text as the shortcut marker, so the literal one is
    // written twice; the screen shows "Clear Smart &" on the first line.
    EXPECT_EQ(box->text(), QStringLiteral("Clear Smart &&\nUnformat"));
    form->ClearSmartToolInit();
    // The size hint covers both caption lines, so a box smaller than it would clip the text. The
    // check runs after the init, when the tool layout has placed the box.
    EXPECT_GE(box->height(), box->sizeHint().height());
    EXPECT_GE(box->width(), box->sizeHint().width());
    EXPECT_TRUE(box->parentWidget()->rect().contains(box->geometry()));
    // the row it lies in sits between the port strip and the status bar
    const QRect row(box->parentWidget()->mapTo(form.get(), QPoint(0, 0)), box->parentWidget()->size());
    // The three rectangles belong to different parents, so their origins are mapped to the form
    // before they are compared.
    const QRect strip(form->Ports->DeviceStrip()->mapTo(form.get(), QPoint(0, 0)), form->Ports->DeviceStrip()->size());
    const QRect bar(C("SB_Status")->mapTo(form.get(), QPoint(0, 0)), C("SB_Status")->size());
    // QRect::bottom() is top + height - 1, so for neighbours that just touch it is one less than
    // the next top.
    EXPECT_LE(strip.bottom(), row.top());
    EXPECT_LE(row.bottom(), bar.top());
}

// A click on a run option has three effects to follow: conflicting boxes are cleared, the record
// and System.ini take the new value, and a port rescan is asked for through the hook.
TEST_F(ParameterPageTest, RunOptionsWriteBackIntoTheStationFile) {
    station.Text("System.ini", "[FUNCTION]\nUseInboxDriver=0\n");
    Open();
    int rescans = 0;
    // The hook is replaced by a counter, which shows how often a rescan is requested without
    // touching a port.
    form->Hooks.rescanPorts = [&] { ++rescans; };
    Set("CheckBox_EraseSysBlock", true);
    Set("CheckBox_OnlyCheckIfSameGrade", true);
    // Both boxes were switched on just before, so finding them off afterwards shows that the clear
    // option excludes them.
    Click("CheckBox_ClearSmart");
    EXPECT_FALSE(On("CheckBox_EraseSysBlock"));
    EXPECT_FALSE(On("CheckBox_OnlyCheckIfSameGrade"));
    Click("CheckBox_SupportInboxDiver");
    EXPECT_EQ(rescans, 1);
    EXPECT_EQ(SystemIni.UseInboxDriver, 1);
    // The same object is read again at the end, after another click has changed the file. Each
    // fallback is the opposite of the expected value, so a lost key cannot pass.
    plat::IniFile ini(station.File("System.ini"));
    EXPECT_EQ(ini.ReadInteger("FUNCTION", "UseInboxDriver", 0), 1);
    EXPECT_EQ(ini.ReadInteger("OPTION", "DoClearSmart", 0), 1);
    // the erase box is bound to the same handler: it applies the inbox-driver box again and rescans
    {
        const QSignalBlocker quiet(C("CheckBox_SupportInboxDiver"));  // the box changed, its reaction not run
        Set("CheckBox_SupportInboxDiver", false);
    }
    // The record must still hold 1 here. Otherwise the 0 found below could come from the silent
    // change of the box and not from the erase box's handler.
    ASSERT_EQ(SystemIni.UseInboxDriver, 1);
    C("CB_EraseWholeCard")->show();
    Click("CB_EraseWholeCard");
    EXPECT_EQ(rescans, 2);
    EXPECT_EQ(SystemIni.UseInboxDriver, 0);
    EXPECT_EQ(ini.ReadInteger("FUNCTION", "UseInboxDriver", 1), 0);
}

// With no System.ini at the station the click still changes the record, but the write back must
// not create the file.
TEST_F(ParameterPageTest, RunOptionsWithoutAStationFile) {
    Open();
    Click("CheckBox_SupportInboxDiver");
    EXPECT_EQ(SystemIni.UseInboxDriver, 1);
    EXPECT_FALSE(QFile::exists(station.File("System.ini")));
}

// The record is filled after the window has opened, so the texts can come just from TCPIPInit,
// which puts the numbers into the edits as plain decimals.
TEST_F(ParameterPageTest, LineHostAddress) {
    Open();
    SystemIni.IPHigh = 192;
    SystemIni.IPMid1 = 168;
    SystemIni.IPMid2 = 1;
    SystemIni.IPLow = 20;
    SystemIni.Port = 5000;
    form->TCPIPInit();
    EXPECT_EQ(Text("Edit_IP1"), "192");
    EXPECT_EQ(Text("Edit_IP4"), "20");
    EXPECT_EQ(Text("Edit_TCPIPPort"), "5000");
}

TEST_F(ParameterPageTest, CustomerProductionPageComesFirst) {
    Open([](__SYSTEM_INI& s) {
        s.RS232Parity = 2;
        s.ComportIndex = 4;
        s.EnableUART = 1;
    });
    // The init moves the customer page to the front, makes it active and hides the multi-device
    // sheet. Its lists take the stored numbers as zero-based indexes: ComportIndex 4 shows "COM
    // 5".
    form->QORMPModePageInit();
    QTabWidget* pages = form->PageControl();
    EXPECT_EQ(pages->indexOf(C("TS_KestraQOR")), 0);
    EXPECT_EQ(form->ActivePageName(), "TS_KestraQOR");
    EXPECT_FALSE(form->TabSheetVisible("TS_MultiDevice"));
    EXPECT_TRUE(form->TabSheetVisible("TS_KestraQOR"));
    EXPECT_EQ(Text("ComboBox_RS232Parity"), "Even Parity");
    EXPECT_EQ(Text("ComboBox_COMPort"), "COM 5");
    EXPECT_EQ(pages->tabText(0), "Main");
    EXPECT_TRUE(On("CheckBox_EnableRS232"));
}

TEST_F(ParameterPageTest, StationLoadSetsThePageControls) {
    // The station file is written before the window opens, and the load is then run explicitly.
    // ReadSystemIni is a free function, yet its results are checked on the window's controls.
    station.Text("System.ini",
                 "[OPTION]\nShowThermalThrottlingSet=1\nShowModifyISPCID=0\n[FUNCTION]\nSetFullPowerClock=1\n"
                 "Eui64ByNvme=1\nManualExtID=1\n");
    Open();
    ReadSystemIni();
    // For both options the page shows the button that opens the settings, while the matching
    // inline panel stays hidden.
    EXPECT_TRUE(form::IsShown(C("BTN_ThermalThrotllingSet")));
    EXPECT_FALSE(form::IsShown(C("PL_ThermalThrotllingSet")));
    EXPECT_TRUE(form::IsShown(C("BTN_PowerStateClock")));
    EXPECT_FALSE(form::IsShown(C("PL_SetPowerClock")));
    EXPECT_EQ(C<QGroupBox>("GroupBox_CID")->title(), " CID(Lightswitch) Setting ");
    EXPECT_FALSE(form->TabSheetVisible("TS_8PortRdtInfo"));
}

}  // namespace

namespace {

TEST_F(ParameterPageTest, FlashSearchFillsTheFlashList) {
    Open();
    // This is a reference to the form's own list object. What is added or cleared through it has
    // to appear in the CMB_FlashList box, which is checked directly.
    FlashPartList& list = form->FlashList();
    list.Clear();
    list.Add("B17A_TLC");
    list.Add("B27A_TLC");
    list.DropDown();  // not shown: no popup
    EXPECT_EQ(C<QComboBox>("CMB_FlashList")->count(), 2);
    list.Clear();
    EXPECT_EQ(C<QComboBox>("CMB_FlashList")->count(), 0);
    // An empty list must also leave no text behind, or the last part name would still look
    // selected.
    EXPECT_EQ(Text("CMB_FlashList"), "");
}

}  // namespace
