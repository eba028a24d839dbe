// Lists, capacity controls, interlocks, key filters, the save check, the warning
// blink and the copy-compare controls of the parameter page.
#include <QTest>
#include <vector>

#include "mainwindow/run_panel.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/parameter_page_fixture.h"

namespace {

// Checks the parameter page by opening the form with chosen station settings, working its controls
// by name and comparing control states, the shared records and the collected messages. Settings
// that decide how lists are filled go in before the form is built; those read by a handler may
// change between clicks. Values travel both ways: UpdateParameterPageUI shows the record in the
// controls, and ReadParameterPageToConfig writes the controls back. Operator actions are kept
// apart from changes made by code, because some reactions belong to the operator's choice alone.
QStringList Items(QComboBox* c) {
    QStringList items;
    for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
    return items;
}

// ---- lists ----

TEST_F(ParameterPageTest, ListsFilledByEditionAndStationFlags) {
    Open([](__SYSTEM_INI& s) {
        s.ShowSLCModeSize = 1;
        s.EnProductionMode = 1;
        s.EmberFirmware = 1;
        s.ChannelFW2 = 1;
    });
    EXPECT_EQ(C<QComboBox>("ComboBox_CapacityMethod")->count(), 5);
    EXPECT_EQ(Items(C<QComboBox>("ComboBox_PretestOption")), QStringList({"Auto Judge Pretest Ref. Mode"}));
    EXPECT_EQ(C<QComboBox>("ComboBox_FlashClock")->count(), 9);
    EXPECT_EQ(C<QComboBox>("ComboBox_FlashClock")->currentIndex(), 0);
    EXPECT_EQ(C<QComboBox>("ComboBox_SNLength")->count(), 17);
    // The last index, 16, carries length 20, so index and length differ by four there.
    EXPECT_EQ(C<QComboBox>("ComboBox_SNLength")->itemText(16), "20");
    EXPECT_EQ(C<QComboBox>("ComboBox_SpareRatio")->currentText(), "1/64");
    EXPECT_EQ(C<QComboBox>("ComboBox_FormFactor")->currentText(), "M.2");
    EXPECT_EQ(C<QComboBox>("ComboBox_PCIeSpeed")->currentText(), "Gen 3");
    EXPECT_EQ(C<QComboBox>("ComboBox_PCIeLane")->currentText(), "X4");
    EXPECT_EQ(C<QComboBox>("ComboBox_PS0SysClock")->itemText(12), " 25 Mhz");
    EXPECT_EQ(C<QComboBox>("ComboBox_PS5FlashClock")->itemText(0), "400 Mhz");
    EXPECT_EQ(C<QComboBox>("ComboBox_PS5FlashClock")->count(), 11);
    EXPECT_EQ(Items(C<QComboBox>("ComboBox_CCPattern")),
              QStringList({"0~255", "0x00", "0xFF", "0x55", "0xAA", "0x5A", "0xA5", "Random"}));
    // Until a capacity method is picked, the size list holds just this one entry.
    EXPECT_EQ(Items(C<QComboBox>("ComboBox_DiskSize")), QStringList({"Auto"}));
    // other edition: thresholds as designed
    EXPECT_EQ(C<QComboBox>("ComboBox_MT1")->count(), 66);
    EXPECT_EQ(C<QComboBox>("ComboBox_MT3")->count(), 81);
    EXPECT_EQ(Text("Label_MT1"), "MT1");
    // This list is filled in the Halcyon edition and stays empty here.
    EXPECT_EQ(C<QComboBox>("ComboBox_ASIC_Level_SD")->count(), 0);
}

TEST_F(ParameterPageTest, HalcyonEditionThresholds) {
    Open([](__SYSTEM_INI& s) { s.Halcyon = 1; });
    EXPECT_EQ(C<QComboBox>("ComboBox_MT1")->count(), 76);
    EXPECT_EQ(C<QComboBox>("ComboBox_MT2")->count(), 86);
    // 86 entries, the last at index 85 for 135 C: an offset of 50 between index and temperature at
    // that end.
    EXPECT_EQ(C<QComboBox>("ComboBox_MT2")->itemText(85), "135 C");
    EXPECT_EQ(Text("Label_MT2"), "Nand Lvl SD");
    EXPECT_EQ(C<QComboBox>("ComboBox_ASIC_Level_SD")->count(), 86);
    EXPECT_EQ(C<QComboBox>("ComboBox_FlashClock")->count(), 8);
    // This edition has one clock fewer and starts with nothing selected, so code reading the index
    // must expect -1.
    EXPECT_EQ(C<QComboBox>("ComboBox_FlashClock")->currentIndex(), -1);
    EXPECT_EQ(C<QComboBox>("ComboBox_PretestOption")->count(), 4);
}

TEST_F(ParameterPageTest, SlcNamespaceItemsFromTheStationFile) {
    // Three situations: a valid list, a list whose second item lacks the percent sign, and a file
    // without the section. The bad item is dropped with a message while the good one before it
    // stays; the missing section gives the built-in seven items silently.
    const struct {
        const char* file;
        QStringList items;
        bool message;
    } cases[] = {
        {"[SLCNSSET]\nITEM0=20%\nITEM1=40%\n", {"20%", "40%"}, false},
        {"[SLCNSSET]\nITEM0=20%\nITEM1=40\n", {"20%"}, true},
        {"[OPTION]\nShowMoreIDEMA=0\n", {"0%", "10%", "20%", "30%", "40%", "50%", "100%"}, false},
    };
    for (const auto& c : cases) {
        // Written before Open, because the list is filled from the file while the form is set up.
        station.Text("System.ini", c.file);
        sink.Clear();
        Open();
        EXPECT_EQ(Items(C<QComboBox>("CMB_SlcNsPercentage")), c.items) << c.file;
        EXPECT_EQ(sink.Contains("SLC Namespace Percentage Setting in System.ini Fail"), c.message) << c.file;
        // Destroys the form so that the next round builds a new one from the next file.
        form.reset();
    }
}

TEST_F(ParameterPageTest, DatabaseSectionShownAsItsVersion) {
    // The section name itself is the version text; the page shows it without the brackets.
    station.Text("FlashDB/Flash.Set", "[FlashDB_V1.23]\nA0=\n");
    Open();
    EXPECT_EQ(Text("Edit_DataBaseVer"), "FlashDB_V1.23");
}

// ---- capacity ----

TEST_F(ParameterPageTest, CapacityMethodRefillsTheSizeList) {
    Open([](__SYSTEM_INI& s) { s.ShowMoreIDEMA = 1; });
    // Stored before the pick, because method 1 selects this index after refilling the list. With
    // 25 entries, 20 is in range.
    TestProcedure.DiskSizeIndex = 20;
    Pick("ComboBox_CapacityMethod", 1);
    EXPECT_EQ(C<QComboBox>("ComboBox_DiskSize")->count(), 25);
    EXPECT_EQ(C<QComboBox>("ComboBox_DiskSize")->currentIndex(), 20);
    EXPECT_TRUE(Enabled("ComboBox_DiskSize"));
    EXPECT_FALSE(Enabled("Edit_ManualCapacitySectors"));

    // Manual entry: the size list shrinks to "Auto" and is greyed, and the edit for the capacity
    // takes over.
    Pick("ComboBox_CapacityMethod", 2);
    EXPECT_EQ(Items(C<QComboBox>("ComboBox_DiskSize")), QStringList({"Auto"}));
    EXPECT_EQ(C<QComboBox>("ComboBox_DiskSize")->currentIndex(), 0);
    EXPECT_FALSE(Enabled("ComboBox_DiskSize"));
    EXPECT_FALSE(Enabled("Label_DiskSize"));
    EXPECT_TRUE(Enabled("Edit_ManualCapacitySectors"));
    EXPECT_TRUE(Enabled("Label_Sectors"));
    EXPECT_EQ(Text("Label_Sectors"), "sectors");

    // Methods 2 and 3 share the same edit; the label tells which unit the number is in.
    Pick("ComboBox_CapacityMethod", 3);
    EXPECT_EQ(Text("Label_Sectors"), "GB");

    // method 1 selects the stored index without a bound check
    TestProcedure.DiskSizeIndex = 30;
    Pick("ComboBox_CapacityMethod", 1);
    EXPECT_EQ(C<QComboBox>("ComboBox_DiskSize")->currentIndex(), -1);
}

TEST_F(ParameterPageTest, ConfigurationLoadComputesTheCapacity) {
    Open();
    station.Text("Config/Cap.ini", "[TESTPROCEDURE]\nCapacityMethod=3\nManualSize=256\n");
    ASSERT_TRUE(LoadConfigIni(ConfigFilePath("Cap")));
    // The load itself computes this, with no control touched. 256 GB follows the IDEMA count for
    // 512-byte sectors: 97696368 + 1953504 * (256 - 50) = 500118192.
    EXPECT_EQ(TestProcedure.CapacitySectors, 500118192u);
}

TEST_F(ParameterPageTest, FlashClockPresetsRunOnlyOnTheOperatorsChoice) {
    Open();
    auto* flash = C<QComboBox>("CMB_FlashList");
    // The preset for the default clock depends on the selected part, so a Hynix part has to be
    // current first.
    flash->addItem("Hynix_V5_TLC");
    flash->setCurrentIndex(0);
    C<QComboBox>("ComboBox_FlashClock")->setCurrentIndex(6);  // from code: nothing
    EXPECT_EQ(C<QComboBox>("ComboBox_PS0LDPCClock")->currentIndex(), 0);
    Pick("ComboBox_FlashClock", 6);  // "333 Mhz(DDR-666)"
    // The presets take a clock from their own lists: 333 Mhz in the flash clock list leads to 325
    // Mhz here.
    EXPECT_EQ(C<QComboBox>("ComboBox_PS0LDPCClock")->currentText(), "325 Mhz");
    EXPECT_EQ(C<QComboBox>("ComboBox_PS0FlashClock")->currentText(), "325 Mhz");
    EXPECT_EQ(C<QComboBox>("ComboBox_PS0FlashClock_B")->currentIndex(), 0);  // the panel copy is not touched
    Pick("ComboBox_FlashClock", 0);  // Default with a Hynix part
    EXPECT_EQ(C<QComboBox>("ComboBox_PS0LDPCClock")->currentText(), "266 Mhz");
}

// ---- interlocks ----

TEST_F(ParameterPageTest, DoRdtExcludesCopyCompare) {
    Open();
    Set("CheckBox_DoCopyCompare", true);
    // Starts unchecked, so the check further down proves that Do RDT turned it on.
    Set("CB_ProgramIsp", false);
    Click("CB_RDT");
    EXPECT_TRUE(On("CB_RDT"));
    EXPECT_FALSE(On("CheckBox_DoCopyCompare"));
    EXPECT_FALSE(Enabled("CheckBox_DoCopyCompare"));
    EXPECT_TRUE(On("CB_ProgramIsp"));
    EXPECT_TRUE(Enabled("Button_RDTSet"));
    // These make no sense together with Do RDT: they are unchecked as well as greyed, so no old
    // check mark survives in a disabled box.
    for (form::ControlName n : form::ControlNames{"CheckBox_EnableE2E", "CheckBox_KeepRDTResult", "CB_AutoSaveRDTResult"}) {
        EXPECT_FALSE(On(n)) << n;
        EXPECT_FALSE(Enabled(n)) << n;
    }
    // with Do RDT checked, clicking Copy Compare leaves it unchecked and greyed
    C<QAbstractButton>("CheckBox_DoCopyCompare")->setEnabled(true);
    Click("CheckBox_DoCopyCompare");
    EXPECT_FALSE(On("CheckBox_DoCopyCompare"));
    EXPECT_FALSE(Enabled("CheckBox_DoCopyCompare"));
    EXPECT_FALSE(Enabled("TrackBar_CCRangeByPercent"));

    // Unchecking Do RDT releases Copy Compare but does not bring back the check mark it had
    // before.
    Click("CB_RDT");
    EXPECT_TRUE(Enabled("CheckBox_DoCopyCompare"));
    EXPECT_FALSE(On("CheckBox_DoCopyCompare"));
    EXPECT_FALSE(Enabled("Button_RDTSet"));
}

TEST_F(ParameterPageTest, OnlyDownloadSpiAndDownloadIsp) {
    Open();
    // All three start checked so that the click has something to clear.
    Set("CB_DoPretest", true);
    Set("CB_ProgramIsp", true);
    Set("CB_RDT", true);
    Click("CB_DownloadSPI");
    EXPECT_FALSE(On("CB_DoPretest"));
    EXPECT_FALSE(On("CB_ProgramIsp"));
    EXPECT_FALSE(On("CB_RDT"));  // unchecking Download ISP unchecks Do RDT
    // Unchecking the box again puts Pretest and Download ISP back to checked.
    Click("CB_DownloadSPI");
    EXPECT_TRUE(On("CB_DoPretest"));
    EXPECT_TRUE(On("CB_ProgramIsp"));
}

TEST_F(ParameterPageTest, DoRdtPresetsTheWritePerformanceTest) {
    Open([](__SYSTEM_INI& s) { s.EnCheckProgTime = 1; });
    Click("CB_RDT");
    EXPECT_TRUE(On("CheckBox_TestWritePerformance"));
    // The record follows at the click, without the page being read back first.
    EXPECT_EQ(TestProcedure.TestWritePerformance, 1);
    EXPECT_TRUE(form::IsShown(C("Edit_WritePerformanceRequire")));
    EXPECT_TRUE(Enabled("Edit_WritePerformanceRequire"));
    Click("CB_RDT");
    EXPECT_EQ(TestProcedure.TestWritePerformance, 0);
    // The speed fields are hidden again along with the option, not merely greyed.
    EXPECT_FALSE(form::IsShown(C("Label_MinSpeed")));
}

TEST_F(ParameterPageTest, KeepRdtResultOnlyWithoutDoRdt) {
    Open();
    Click("CheckBox_KeepRDTResult");
    EXPECT_TRUE(On("CheckBox_KeepRDTResult"));
    Set("CB_RDT", true);
    // Do RDT has greyed the box; it is enabled by hand so that the click gets through and the
    // handler's own refusal is tested.
    C("CheckBox_KeepRDTResult")->setEnabled(true);
    Click("CheckBox_KeepRDTResult");
    EXPECT_FALSE(On("CheckBox_KeepRDTResult"));
    EXPECT_FALSE(Enabled("CB_AutoSaveRDTResult"));
}

TEST_F(ParameterPageTest, DownloadWdMpispKeepsThePortsPowered) {
    // The flag becomes 1 only for Halcyon with the power-off option not shown, Pretest and
    // Download ISP unchecked and the WD box checked. The other cases that pass the first two
    // conditions write 0. In the last two rows the handler must not write at all, which the marker
    // 7 reveals.
    const struct {
        bool halcyon, showDoNotPowerOff, pretest, isp, wd;
        int flag;
    } cases[] = {
        {true, false, false, false, true, 1}, {true, false, true, false, true, 0},
        {true, false, false, true, true, 0},  {true, false, false, false, false, 0},
        {false, false, false, false, true, 7}, {true, true, false, false, true, 7},
    };
    for (const auto& c : cases) {
        SystemIni.Halcyon = c.halcyon;
        SystemIni.ShowDoNotPowerOff = c.showDoNotPowerOff;
        // One form serves all cases: the handler reads the station settings at the click, so
        // changing them in between is enough.
        if (!form) Open();
        Set("CB_DoPretest", c.pretest);
        Set("CB_ProgramIsp", c.isp);
        // Set to the opposite, because the click below flips it to the wanted state.
        Set("CheckBox_DownloadWDMPISP", !c.wd);
        // Placed after the boxes are set, so that a reaction to those changes cannot overwrite the
        // marker before the click under test.
        form->Run->Flags().DoNotPowerOffFlag = 7;
        Click("CheckBox_DownloadWDMPISP");
        EXPECT_EQ(form->Run->Flags().DoNotPowerOffFlag, c.flag) << c.halcyon << c.showDoNotPowerOff << c.pretest << c.isp << c.wd;
    }
    form->Run->Flags().DoNotPowerOffFlag = 0;
}

TEST_F(ParameterPageTest, ModifyCidEnablesItsControls) {
    Open([](__SYSTEM_INI& s) {
        s.ShowSecurity = 1;
        s.ShowIdleGC = 1;
    });
    auto* modify = C<QAbstractButton>("CheckBox_ModifyISPCID");
    // Enabled by hand, so that finding it enabled later shows that the reaction left it alone.
    C("CB_WriteProtect")->setEnabled(true);
    // The percentage list also depends on this box; without the check mark it would stay greyed
    // when Modify CID is checked.
    Set("CB_SlcNsPercentage", true);
    // Checked first to force a change: setting an unchecked box to unchecked emits no signal, and
    // nothing would react.
    modify->setChecked(true);
    modify->setChecked(false);  // the reaction runs on the change
    for (form::ControlName n : form::ControlNames{"Edit_PciVID", "Label_MT3", "ComboBox_SmartTemperature", "ComboBox_OEMSecurity", "CB_IdleGC",
                          "CMB_SlcNsPercentage", "ComboBox_NPSS", "Label_NPSS"})
        EXPECT_FALSE(Enabled(n)) << n;
    EXPECT_TRUE(Enabled("CB_WriteProtect"));  // its station setting is off: untouched
    modify->setChecked(true);
    for (form::ControlName n : form::ControlNames{"Edit_PciVID", "Label_MT3", "ComboBox_SmartTemperature", "ComboBox_OEMSecurity", "CB_IdleGC",
                          "CMB_SlcNsPercentage"})
        EXPECT_TRUE(Enabled(n)) << n;
    EXPECT_FALSE(Enabled("ComboBox_NPSS"));  // only with EnModifyNPSS
    // a disabled box counts as unchecked
    modify->setEnabled(false);
    // Called directly because disabling a box emits no toggle. The box is still checked here, yet
    // its dependants are greyed.
    form->Parameter().CheckBox_ModifyISPCIDClick();
    EXPECT_FALSE(Enabled("Edit_PciVID"));
}

TEST_F(ParameterPageTest, PlainEnableRules) {
    Open();
    // Pairs in which the second control is enabled exactly while the first is checked; both
    // directions are tried.
    const struct {
        form::ControlName box;
        form::ControlName dependant;
    } rules[] = {
        {"CB_ChCeMap", "CB_CE3"},
        {"CB_InternalIntv", "ComboBox_InternalIntv"},
        {"CB_ExternalIntv", "ComboBox_ExternalIntv"},
        {"CB_ManualDriving", "Button_SetManualDriving"},
        {"CB_EnFWAuthentication", "Button_FWAuthentication"},
        {"CheckBox_ModifyVDT", "Button_SetVDT"},
        {"CB_Format", "EDT_FormatLabel"},
    };
    for (const auto& r : rules) {
        Set(r.box, true);
        EXPECT_TRUE(Enabled(r.dependant)) << r.box;
        Set(r.box, false);
        EXPECT_FALSE(Enabled(r.dependant)) << r.box;
    }
    Click("CB_SlcNsPercentage");
    EXPECT_TRUE(Enabled("CMB_SlcNsPercentage"));
    Pick("ComboBox_OEMSecurity", 1);
    EXPECT_TRUE(Enabled("BTN_SetPSID"));
    Pick("ComboBox_OEMSecurity", 0);
    EXPECT_FALSE(Enabled("BTN_SetPSID"));
    Pick("ComboBox_SmartTemperature", 1);
    EXPECT_TRUE(Enabled("Edit_SmartTemperatureValue"));
    // Only the middle choice takes a typed value; moving on to index 2 greys the edit again.
    Pick("ComboBox_SmartTemperature", 2);
    EXPECT_FALSE(Enabled("Edit_SmartTemperatureValue"));
}

TEST_F(ParameterPageTest, EfuseKeyProgrammingNeedsTheDownload) {
    Open([](__SYSTEM_INI& s) { s.ShowEfuseSecurity = 1; });
    // The boxes must be visible, because the warning text counts visible boxes only.
    for (form::ControlName n : form::ControlNames{"CB_DownloadEfuseKey", "CB_ProgramEfuseKey", "CB_ProgramProductionKey"})
        C(n)->setHidden(false);
    // Programming the key needs it downloaded, so the download box is checked and locked for as
    // long as programming stays on.
    Click("CB_ProgramEfuseKey");
    EXPECT_TRUE(On("CB_DownloadEfuseKey"));
    EXPECT_FALSE(Enabled("CB_DownloadEfuseKey"));
    EXPECT_EQ(Text("LB_WarningSecurityKeyProgram"), "Warning:eFuse Key program active");
    Click("CB_ProgramProductionKey");
    EXPECT_EQ(Text("LB_WarningSecurityKeyProgram"), "Warning:Production/eFuse Key program active");
    // With the eFuse key off, the download box is released and the caption names just the
    // production key.
    Click("CB_ProgramEfuseKey");
    EXPECT_TRUE(Enabled("CB_DownloadEfuseKey"));
    EXPECT_EQ(Text("LB_WarningSecurityKeyProgram"), "Warning:Production Key program active");
    C("CB_ProgramProductionKey")->setHidden(true);  // a hidden box does not count
    Click("CB_ProgramProductionKey");
    // Two clicks run the handler while leaving the box checked, so the empty caption comes from
    // its being hidden and not from its state.
    Click("CB_ProgramProductionKey");
    EXPECT_EQ(Text("LB_WarningSecurityKeyProgram"), "");
    // a configuration shown from the record leaves the caption as it was
    TestProcedure.ProgramEfuseKey = 1;
    // Showing the record does not rebuild the caption; that happens in the reactions to clicks.
    form->Parameter().UpdateParameterPageUI();
    EXPECT_EQ(Text("LB_WarningSecurityKeyProgram"), "");
}

TEST_F(ParameterPageTest, WarningBlinksInOnePhaseOfEachCycle) {
    Open([](__SYSTEM_INI& s) { s.ShowEfuseSecurity = 1; });
    Set("CB_ProgramEfuseKey", true);
    QWidget* label = C("LB_WarningSecurityKeyProgram");
    const QColor colours[3] = {QColor(255, 0, 0), QColor(128, 0, 0), QColor(128, 0, 128)};
    // A cycle has three phases of 15 ticks, each with its own colour, and the blinking phase moves
    // on by one per cycle. Tick 0 is shown and tick 1 hidden, ticks 15 to 44 are steady; in the
    // second cycle ticks 60 to 74 blink. After 135 ticks each phase has blinked once.
    for (int c = 0; c < 135; ++c) {  // three cycles of 45 ticks
        // The handler is called directly, so no real seconds pass.
        form->TM_WarningTimerTimer();
        const int p = (c % 45) / 15;
        const int b = (c / 45) % 3;
        EXPECT_EQ(form::FontColor(label), colours[p]) << c;
        // Within the blinking phase the label shows when the counter, already raised by this tick,
        // is odd.
        const bool visible = p == b ? ((c + 1) % 2 == 1) : true;
        EXPECT_EQ(form::IsShown(label), visible) << "tick " << c;
    }
    EXPECT_EQ(form->Parameter().WarningBlinkCounter(), 135);
    // inactive: the label goes
    Set("CB_ProgramEfuseKey", false);
    // This tick hides the label but is still counted, taking the counter from 135 to 136.
    form->TM_WarningTimerTimer();
    EXPECT_FALSE(form::IsShown(label));
    // the B1x warning takes the place: nothing changes and the counter stays
    Set("CB_ProgramEfuseKey", true);
    C("Label_DoNotCheckB1xMix")->setHidden(false);
    form->TM_WarningTimerTimer();
    EXPECT_FALSE(form::IsShown(label));
    // Still 136: of the two ticks since the loop, only the one without the other warning was
    // counted.
    EXPECT_EQ(form->Parameter().WarningBlinkCounter(), 136);
}

TEST_F(ParameterPageTest, WarningTimerTicksEverySecond) {
    Open();
    EXPECT_EQ(form->TM_WarningTimer->interval(), 1000);
    form->TM_WarningTimer->start();
    EXPECT_TRUE(form->TM_WarningTimer->isActive());
    // Emits the signal at once instead of waiting a second; the counter then proves that timer and
    // handler are connected.
    QMetaObject::invokeMethod(form->TM_WarningTimer, "timeout", Qt::DirectConnection);
    EXPECT_EQ(form->Parameter().WarningBlinkCounter(), 1);
}

// ---- key filters and numeric fields ----

TEST_F(ParameterPageTest, KeyFilters) {
    Open();
    // The result is the character the filter lets through, with 0 for a swallowed key. Hex fields
    // raise letters to upper case and drop the rest, while Backspace (8) passes. Enter (13) in
    // EDT_Oui is used up by its handler. The combo boxes swallow letters and digits, so typing
    // cannot change the selection.
    const struct {
        form::ControlName control;
        char16_t key;
        char16_t result;
    } cases[] = {
        {"Edit_PciVID", u'a', u'A'},        {"Edit_PciVID", u'g', 0},          {"Edit_PciVID", u'7', u'7'},
        {"Edit_NVMeSSVID", u'f', u'F'},     {"Edit_PciVID", 8, 8},             {"Edit_IEEE", u'c', u'C'},
        {"EDT_Guid", u'z', 0},              {"EDT_VsExtId", u'E', u'E'},       {"EDT_Oui", 13, 0},
        {"Edit_ManualCapacitySectors", u'5', u'5'}, {"Edit_ManualCapacitySectors", u'a', 0},
        {"Edit_SmartTemperatureValue", u'-', 0},    {"ComboBox_CapacityMethod", u'M', 0},
        {"CMB_FlashList", u'1', 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Type(c.control, c.key), c.result) << c.control << " " << int(c.key);
    auto* vid = C<QLineEdit>("Edit_PciVID");
    vid->clear();
    // The same filter with real key events: d is raised, g is dropped, and the digits stay.
    QTest::keyClicks(vid, "1dg7");
    EXPECT_EQ(vid->text(), "1D7");
    auto* method = C<QComboBox>("ComboBox_CapacityMethod");
    method->setCurrentIndex(0);
    QTest::keyClick(method, Qt::Key_Down);
    QTest::keyClick(method, 'M');
    // Neither the arrow key nor the letter may move the selection.
    EXPECT_EQ(method->currentIndex(), 0);
}

TEST_F(ParameterPageTest, OuiEnterRecomputesTheExtensionIdentifier) {
    Open();
    // The identifier is built from the serial number as well, so its digits 1234 end up at the end
    // of the result.
    C<QLineEdit>("EDT_SNStart")->setText("SN1234");
    Type("EDT_Oui", 13);
    EXPECT_EQ(Text("EDT_ExtId"), "0100001234");
}

TEST_F(ParameterPageTest, NumericFieldsFollowTheirHint) {
    Open();
    // The hint is the range, written as maximum, then minimum after the comma: here 4 to 999.
    auto* spare = C<QLineEdit>("EDT_SpareRatio");  // "999,4"
    spare->setText("99");
    // The filter judges the text as it would be after the key, so the cursor position counts: 9
    // appended to 99 gives 999.
    spare->setCursorPosition(2);
    EXPECT_EQ(Type("EDT_SpareRatio", u'9'), u'9');
    EXPECT_EQ(spare->text(), "999");
    EXPECT_EQ(Type("EDT_SpareRatio", u'9'), 0);  // 9999 exceeds 999
    EXPECT_EQ(spare->text(), "999");
    spare->setText("2");
    // The minimum is applied on leaving the field and not per key; otherwise a number such as 25
    // could not be started with a 2.
    form->Events().Exit(spare);
    EXPECT_EQ(spare->text(), "4");
    spare->clear();
    form->Events().Exit(spare);
    EXPECT_EQ(spare->text(), "4");
    // A lone sign is no number and is treated like an empty field: the minimum replaces it.
    spare->setText("-");
    form->Events().Exit(spare);
    EXPECT_EQ(spare->text(), "4");

    auto* slc = C<QLineEdit>("EDT_StaticSlcCnt");  // "255"
    slc->setText("25");
    slc->setCursorPosition(2);
    // 25 followed by 6 would be 256, one above the maximum, while 5 gives exactly 255 and is let
    // in.
    EXPECT_EQ(Type("EDT_StaticSlcCnt", u'6'), 0);
    EXPECT_EQ(slc->text(), "25");
    EXPECT_EQ(Type("EDT_StaticSlcCnt", u'5'), u'5');
    EXPECT_EQ(slc->text(), "255");
    // The key replaces the selection, so the new text is 7 and not 2557, which would be refused.
    slc->selectAll();
    EXPECT_EQ(Type("EDT_StaticSlcCnt", u'7'), u'7');
    EXPECT_EQ(slc->text(), "7");
    // The range has no negative part, so the sign is refused.
    EXPECT_EQ(Type("EDT_StaticSlcCnt", u'-'), 0);
    EXPECT_EQ(Type("EDT_StaticSlcCnt", u'x'), 0);
    slc->clear();
    Type("EDT_StaticSlcCnt", 13);  // Enter runs the exit rule at once
    // A hint without a comma and without a sign has 0 as its minimum.
    EXPECT_EQ(slc->text(), "0");

    // a negative range lets the sign through, first only
    auto* dec = C<QLineEdit>("EDT_DecDigital");
    // A negative hint without a comma spans both signs, here -50 to 50.
    form::SetHint(dec, "-50");
    dec->clear();
    EXPECT_EQ(Type("EDT_DecDigital", u'-'), u'-');
    EXPECT_EQ(dec->text(), "-");
    EXPECT_EQ(Type("EDT_DecDigital", u'5'), u'5');
    EXPECT_EQ(Type("EDT_DecDigital", u'1'), 0);  // -51 is outside -50..50
    // The text is -5 by now, so a second sign is no longer at the front and is dropped.
    EXPECT_EQ(Type("EDT_DecDigital", u'-'), 0);
    dec->setText("-70");
    form->Events().Exit(dec);
    EXPECT_EQ(dec->text(), "-50");  // a negative hint without a comma is also the minimum
    // Setting the text from code goes around the key filter, which is how a value above the
    // maximum gets in.
    slc->setText("300");
    form->Events().Exit(slc);
    EXPECT_EQ(slc->text(), "300");  // the maximum is not applied on exit
    dec->setText("-90");
    form::SetHint(dec, "100,-80");
    form->Events().Exit(dec);
    // With a comma the minimum comes from the second number: -90 is raised to -80.
    EXPECT_EQ(dec->text(), "-80");
}

// ---- check before saving ----

TEST_F(ParameterPageTest, CheckBeforeSave) {
    Open();
    // For Toshiba bics3, clock index 6 is refused while 0, 5 and 8 pass. The bics4 parts and B17A
    // are exempt. The temperature limits are inclusive: 100 passes, 101 does not, and empty or
    // negative text is refused. That check is skipped for Halcyon or when the field is not shown.
    // The Hynix row breaks both rules but expects one message, so the clock check comes first and
    // ends the run.
    const struct {
        const char* part;
        int clock;
        bool showSmart, halcyon;
        const char* smart;
        int result;
        const char* message;  // nullptr: none
    } cases[] = {
        {"Toshiba_bics4_TLC", 7, false, false, "", 1, nullptr},
        {"Toshiba_bics3_TLC", 5, false, false, "", 1, nullptr},
        {"Toshiba_bics3_TLC", 8, false, false, "", 1, nullptr},
        {"Toshiba_bics3_TLC", 0, false, false, "", 1, nullptr},
        {"Toshiba_bics3_TLC", 6, false, false, "", 0,
         "Toshiba flash cannot support Flash Clock > 325Mhz, please select other setting!"},
        {"Hynix_V4", 7, true, false, "150", 0,
         "Hynix flash cannot support Flash Clock > 325Mhz, please select other setting!"},
        {"Sandisk_bics4", 6, false, false, "", 1, nullptr},
        {"Sandisk_bics3", 6, false, false, "", 0,
         "Sandisk flash cannot support Flash Clock > 325Mhz, please select other setting!"},
        {"Samsung_V5", 7, false, false, "", 0,
         "Samsung flash cannot support Flash Clock > 325Mhz, please select other setting!"},
        {"B17A", 7, false, false, "", 1, nullptr},
        {"B17A", 0, true, false, "100", 1, nullptr},
        {"B17A", 0, true, false, "101", 0, "Smart Temperature Value Must be 0~100, Please Modify Setting!"},
        {"B17A", 0, true, false, "", 0, "Smart Temperature Value Must be 0~100, Please Modify Setting!"},
        {"B17A", 0, true, false, "-1", 0, "Smart Temperature Value Must be 0~100, Please Modify Setting!"},
        {"B17A", 0, true, true, "150", 1, nullptr},
        {"B17A", 0, false, false, "150", 1, nullptr},
    };
    for (const auto& c : cases) {
        sink.Clear();
        SystemIni.ShowSmartTemperature = c.showSmart;
        SystemIni.Halcyon = c.halcyon;
        // The check works on the record, so the cases fill it directly and leave the controls
        // alone.
        CopyToField(TestProcedure.FlashPartNum, QString(c.part));
        TestProcedure.FlashClock = c.clock;
        CopyToField(TestProcedure.SmartTemperatureValue, QString(c.smart));
        EXPECT_EQ(form->Parameter().CheckParameterBeforeSave(), c.result) << c.part << " " << c.clock << " " << c.smart;
        // Asserted, because Last below needs a message to be there.
        ASSERT_EQ(sink.Count(), c.message ? 1u : 0u) << c.part;
        if (c.message) {
            EXPECT_EQ(sink.Last().text, c.message);
            EXPECT_EQ(sink.Last().caption, "WARNING");
        }
    }
}

// ---- copy compare ----

TEST_F(ParameterPageTest, CopyCompareRangeLabelsAndLimits) {
    Open();
    TestProcedure.CopyCompareSetting.Percentage = 5;
    TestProcedure.CopyCompareSetting.MB = 50;
    form->Parameter().UpdateParameterPageUI();
    // The percentage is padded to three places so that the label keeps its width; the MB value is
    // not.
    EXPECT_EQ(Text("Label_CCRangeByPercent"), "  5 %");
    EXPECT_EQ(Text("Label_CCRangeByMB"), "50 MB");
    // Both exceed their track bars, which stop at 100 and 1000.
    TestProcedure.CopyCompareSetting.Percentage = 150;
    TestProcedure.CopyCompareSetting.MB = 2000;
    form->Parameter().UpdateParameterPageUI();
    EXPECT_EQ(Text("Label_CCRangeByPercent"), "100 %");
    // The limited positions are read back, so a value out of range is corrected in the record at
    // this point and not when it is shown.
    form->Parameter().ReadParameterPageToConfig();
    EXPECT_EQ(TestProcedure.CopyCompareSetting.Percentage, 100);
    EXPECT_EQ(TestProcedure.CopyCompareSetting.MB, 1000);
}

TEST_F(ParameterPageTest, CopyCompareRangeButtons) {
    Open();
    // Shown as 0 first, so that switching to 1 is a real change of the radio buttons.
    TestProcedure.CopyCompareSetting.RangeType = 0;
    form->Parameter().UpdateParameterPageUI();
    TestProcedure.CopyCompareSetting.RangeType = 1;
    form->Parameter().UpdateParameterPageUI();  // copy compare itself is unchecked
    EXPECT_TRUE(On("RadioButton_CCRangeByMB"));
    // The enabled track bar follows the selected range even though copy compare is off.
    EXPECT_TRUE(Enabled("TrackBar_CCRangeByMB"));
    EXPECT_TRUE(Enabled("Label_CCRangeByMB"));
    EXPECT_FALSE(Enabled("TrackBar_CCRangeByPercent"));
    EXPECT_FALSE(Enabled("Label_CCRangeByPercent"));

    const form::ControlName nine[] = {"CheckBox_CCCleanCopyCompare", "ComboBox_CCPattern", "Label_CCPattern",
                                "RadioButton_CCRangeByMB", "RadioButton_CCRangeByPercent", "TrackBar_CCRangeByMB",
                                "TrackBar_CCRangeByPercent", "Label_CCRangeByMB", "Label_CCRangeByPercent"};
    Click("CheckBox_DoCopyCompare");
    // Checking copy compare enables all nine at once, including the percent controls that the
    // range choice had greyed.
    for (form::ControlName n : nine) EXPECT_TRUE(Enabled(n)) << n;
    Click("CheckBox_DoCopyCompare");
    for (form::ControlName n : nine) EXPECT_FALSE(Enabled(n)) << n;
}

// ---- burn-in result sort ----

TEST_F(ParameterPageTest, BurnInResultSortThroughThePage) {
    Open();
    // Owned by the test and handed out as a pointer by the hook, so it must live as long as the
    // form uses it. The fill value shows whether anybody wrote to it.
    std::vector<uint8_t> stored(TMainForm::kRdtResultCopySize, 0x11);
    struct Calls {
        // -1 means not called, which keeps a real 0, such as the save flag, apart from no call.
        int shown = 0, sortedKey = -1, sortedCount = -1, detailPort = -1, saved = -1;
        bool lockedWhileSorting = false;
    } calls;
    form->Hooks.showRDTResult = [&] { ++calls.shown; };
    form->Hooks.rdtResultCopy = [&](int port) { return port == 3 ? stored.data() : nullptr; };
    form->Hooks.sortRDTBadBlocks = [&](uint8_t* buffer, int count, int key) {
        calls.sortedCount = count;
        calls.sortedKey = key;
        // Recorded inside the hook, because the window is unlocked again by the time Pick returns.
        calls.lockedWhileSorting = !C("PL_FormBase")->isEnabled();
        buffer[0] = 0x22;  // the stored copy is not touched
    };
    form->Hooks.showRDTDetail = [&](uint8_t*, int port) { calls.detailPort = port; };
    form->Hooks.saveRDTResultText = [&](int flag) { calls.saved = flag; };
    form->Hooks.slotsPerBoard = [] { return 4; };
    auto* ports = C<QComboBox>("ComboBox_RDTDiskIndex");
    // The port number is taken from the item's text: index 0 is selected, yet port 3 is used.
    ports->addItem("Port 3");
    ports->setCurrentIndex(0);

    // Edit1 holds the number of listed entries that the sort is given as its count.
    C<QLineEdit>("Edit1")->setText("0");
    Pick("CMB_RdtSortType", 3);
    EXPECT_EQ(calls.sortedKey, -1);  // nothing shown: nothing to sort

    C<QLineEdit>("Edit1")->setText("12");
    Pick("CMB_RdtSortType", 3);
    // The key is the list index less one, since index 0 is "No Sorting": 3 becomes 2.
    EXPECT_EQ(calls.sortedKey, 2);
    EXPECT_EQ(calls.sortedCount, 12);
    EXPECT_TRUE(calls.lockedWhileSorting);
    EXPECT_EQ(calls.detailPort, 3);
    EXPECT_EQ(calls.saved, 0);
    // The sort wrote 0x22 into a working copy, so the stored result can be shown unsorted later.
    EXPECT_EQ(stored[0], 0x11);
    EXPECT_TRUE(C("PL_FormBase")->isEnabled());
    EXPECT_FALSE(form::IsShown(C("Label_RDTListViewSorting")));

    // Back to "not called", so the next checks do not pass on values from the previous pick.
    calls = {};
    Pick("CMB_RdtSortType", 0);  // "No Sorting" shows the result again, unsorted
    EXPECT_EQ(calls.shown, 1);
    EXPECT_EQ(calls.sortedKey, -1);
    // The detail view is still refreshed for the port, only without a sort before it.
    EXPECT_EQ(calls.detailPort, 3);

    // a port text that names no port: the window is unlocked again
    calls = {};
    // The hook would have data for port 3 only; with no port in the text, the detail view is not
    // reached.
    ports->setItemText(0, "none");
    Pick("CMB_RdtSortType", 2);
    EXPECT_EQ(calls.detailPort, -1);
    // Leaving early must still unlock the form, or the operator would be left with a dead window.
    EXPECT_TRUE(C("PL_FormBase")->isEnabled());
}

}  // namespace
