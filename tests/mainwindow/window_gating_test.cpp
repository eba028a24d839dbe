// Station settings applied to the main window at start-up: visibility, presets
// written back to System.ini, control packing and the run-mode options.
#include <QTabWidget>

#include "mainwindow/pages/window_gating.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/pages/parameter_page.h"
#include "mainwindow/parameter_page_fixture.h"
#include "mainwindow/run_panel.h"
#include "platform/ini_file.h"

namespace {

using Flags = std::function<void(__SYSTEM_INI&)>;

class WindowGatingTest : public ParameterPageTest {
protected:
    // Runs the start-up steps in their needed order: the form is opened with the flags, the first
    // gating call applies them to the controls, and the second packs the controls left visible.
    // Tests that must change a control between the two gating calls make the calls themselves.
    void Apply(const Flags& flags) {
        Open(flags);
        form->Gating->DependSystemIniToUpdateUIorOption();
        form->Gating->InitPageShowOrHideOption();
    }
    bool Shown(form::ControlName name) const { return form::IsShown(C(name)); }
    int Top(form::ControlName name) const { return C(name)->y(); }
    plat::IniFile SystemFile() const { return plat::IniFile(station.File("System.ini")); }
    // The default of -1 tells a key that was not written from one written as 0, a difference the
    // preset tests depend on.
    int Function(const char* key) const { return SystemFile().ReadInteger("FUNCTION", key, -1); }
};

// One flag (or two) and the controls it shows; each row also checks that the
// controls stay hidden with the flags off.
struct ShowCase {
    // Names the row in failure messages, since all rows run inside one test.
    const char* what;
    Flags on;
    std::vector<form::ControlName> shown;
    std::vector<form::ControlName> hidden;  // hidden with the flags on
};

TEST_F(WindowGatingTest, FlagsShowTheirControls) {
    // Some rows pair flags to show which one wins. ShowSpareRatio alone offers the list, but with
    // ManualSpareRatio the edit box takes its place; EmberFirmware keeps the 4K chunk box hidden
    // even with Show4KChunk set; and a found vendor folder hides controls that Halcyon alone would
    // show.
    const std::vector<ShowCase> cases = {
        {"GUID", [](__SYSTEM_INI& s) { s.ShowGUID = 1; }, {"PL_Guid"}, {}},
        {"barcode", [](__SYSTEM_INI& s) { s.AutoBarCode = 1; }, {"Button_ShowBarcodeInput"}, {}},
        {"most used CID", [](__SYSTEM_INI& s) { s.ShowMostUsedCID = 1; },
         {"Label_PCIeSpeed", "ComboBox_PCIeSpeed", "ComboBox_PCIeLane", "Label_IEEE", "Edit_IEEE", "GroupBox_CID"},
         {}},
        {"manual spare ratio", [](__SYSTEM_INI& s) { s.ShowSpareRatio = s.ManualSpareRatio = 1; },
         {"Label_SpareRatio", "EDT_SpareRatio", "LB_SpareRatio2"}, {"ComboBox_SpareRatio"}},
        {"listed spare ratio", [](__SYSTEM_INI& s) { s.ShowSpareRatio = 1; }, {"Label_SpareRatio", "ComboBox_SpareRatio"},
         {"EDT_SpareRatio", "LB_SpareRatio2"}},
        {"test tester", [](__SYSTEM_INI& s) { s.ShowTestTester = 1; },
         {"CheckBox_StopTestTester", "Button_TestTester", "Button_TestRDTPowerOnOff"}, {}},
        {"production mode hides the burn-in check", [](__SYSTEM_INI& s) { s.EnProductionMode = 1; }, {},
         {"CB_ChkRDTMode"}},
        {"write performance", [](__SYSTEM_INI& s) { s.EnCheckProgTime = 1; },
         {"CheckBox_TestWritePerformance", "Label_MinSpeed", "Edit_WritePerformanceRequire", "Label_MBPerSecond"}, {}},
        {"one-button burn-in page", [](__SYSTEM_INI& s) { s.MorvaneMPMode = 1; }, {"Button_OneButtonRDTResult"},
         {"GroupBox_PCIeTesterPowerRDTPage", "CheckBox_RDTResultSaveAll", "Button_SaveRDTResult",
          "Button_ShowRDTResult"}},
        {"read then power off", [](__SYSTEM_INI& s) { s.ReadRDTThenPowerOff = 1; }, {}, {"CheckBox_RDTResultSaveAll"}},
        {"Ember hides the 4K chunk", [](__SYSTEM_INI& s) { s.EmberFirmware = s.Show4KChunk = 1; }, {},
         {"CheckBox_Enable4KChunk"}},
        {"4K chunk", [](__SYSTEM_INI& s) { s.Show4KChunk = 1; }, {"CheckBox_Enable4KChunk"}, {}},
        {"Halcyon without vendor folder, Marlow off",
         [](__SYSTEM_INI& s) { s.Halcyon = 1; },
         {"CheckBox_DownloadWDMPISP", "CheckBox_WatchDog", "CheckBox_BackgroundGC", "CheckBox_CacheRead",
          "CheckBox_ReadScrub", "Label_ASIC_Level_SD", "ComboBox_ASIC_Level_SD"},
         {}},
        {"Halcyon with vendor folder", [](__SYSTEM_INI& s) { s.Halcyon = s.VendorFirmwareFolderFound = 1; }, {},
         {"CheckBox_WatchDog", "Label_ASIC_Level_SD"}},
        {"ODT by either flag", [](__SYSTEM_INI& s) { s.ShowRWODTAlwaysOn = 1; }, {"CheckBox_DisableODT"}, {}},
        {"network", [](__SYSTEM_INI& s) { s.ENABLENETCONNECT = 1; }, {"GroupBox_TCPIP"}, {}},
        {"security and PSID", [](__SYSTEM_INI& s) { s.ShowSecurity = s.ShowSupportPSID = s.EnableLoadPSID = 1; },
         {"Label_OEMSecurity", "ComboBox_OEMSecurity", "BTN_SetPSID", "CB_PsidFromFile"}, {}},
        {"format", [](__SYSTEM_INI& s) { s.FormatEnable = 1; },
         {"GB_FormatDisk", "CB_Format", "LB_FormatLabel", "EDT_FormatLabel"}, {}},
        {"mag table", [](__SYSTEM_INI& s) { s.ManualMagTable = 1; },
         {"CB_MagTableFile", "EDT_MagTableFile", "BTN_LoadMagTable"}, {}},
        {"station options", [](__SYSTEM_INI& s) {
             // Eight flags share this row, so a failure has to be traced by the control name in
             // the message, not by the row's text.
             s.ShowFFU = s.FixPortEnable = s.MpNoResetCPU = s.ShowEraseWholeCard = s.ShowPeCycle = 1;
             s.ShowSmartTemperature = s.ShowSmartTemperatureOffset = s.ShowDownloadSPI = 1;
         },
         {"Button_FFU", "BTN_FixPort", "CB_MpNoResetCPU", "CB_EraseWholeCard", "PL_PeCycle", "Label_SmartTemperature",
          "ComboBox_SmartTemperature", "Edit_SmartTemperatureValue", "Label_SmartTemperatureRange",
          "BTN_TemperatureOffsetSet", "CB_DownloadSPI"},
         {}},
    };
    // Each row is run twice on a fresh form, first without flags and then with them. The first
    // pass shows that the controls appear because of the flags and are not simply visible by
    // default. The settings record is cleared before both passes so that one row's flags cannot
    // reach the next.
    for (const ShowCase& c : cases) {
        SystemIni.clear();
        Apply({});
        for (form::ControlName n : c.shown) EXPECT_FALSE(Shown(n)) << c.what << ": " << n << " with the flags off";
        form.reset();
        SystemIni.clear();
        Apply(c.on);
        for (form::ControlName n : c.shown) EXPECT_TRUE(Shown(n)) << c.what << ": " << n;
        for (form::ControlName n : c.hidden) EXPECT_FALSE(Shown(n)) << c.what << ": " << n;
        form.reset();
    }
    SystemIni.clear();
}

// Each station option a page answers for shows and hides controls of the page
// (an option without controls would leave its setting without effect).
TEST_F(WindowGatingTest, EveryStationOptionOfThePagesShowsAndHidesItsControls) {
    Open();
    const auto hiddenControls = [this] {
        int n = 0;
        // isHidden() reads a child's own state, whereas isVisible() would also need its parents to
        // be on screen.
        for (const QWidget* w : form->findChildren<QWidget*>()) n += w->isHidden() ? 1 : 0;
        return n;
    };
    // Options are walked by number from 0 up to and including last, so the enumerators must be
    // consecutive. Comparing counts avoids listing the controls: switching an option from off to
    // on must leave fewer hidden widgets, and an option wired to nothing gives equal counts and
    // fails.
    const auto check = [&](auto setShown, int last, const char* page) {
        for (int i = 0; i <= last; ++i) {
            setShown(i, false);
            const int hidden = hiddenControls();
            setShown(i, true);
            EXPECT_LT(hiddenControls(), hidden) << page << " option " << i;
        }
    };
    check([this](int i, bool on) { form->Parameter().SetStationOptionShown(ParameterPage::StationOption(i), on); },
          int(ParameterPage::StationOption::MagTableFile), "parameter page");
    check([this](int i, bool on) { form->Run->SetStationOptionShown(RunPanel::StationOption(i), on); },
          int(RunPanel::StationOption::FixPort), "run panel");
}

// Two independent flags are set together: one puts the burn-in result button at 570, the other
// widens the window to 1330 and shows the tester debug group, while the one-slot tester group
// stays hidden.
TEST_F(WindowGatingTest, OneButtonPageMovesItsButtonAndTesterDebugWidens) {
    Apply([](__SYSTEM_INI& s) {
        s.ShowOneButtonShowRDTResult = 1;
        s.ShowTesterDebug = 1;
    });
    EXPECT_EQ(Top("Button_OneButtonRDTResult"), 570);
    EXPECT_EQ(form->width(), 1330);
    EXPECT_TRUE(Shown("GroupBox_TesterDebugSection"));
    EXPECT_FALSE(Shown("GroupBox_OneSlot871Tester"));
}

// Marlow changes what Halcyon shows: the chunk box gets a new caption and the ASIC level label,
// visible with Halcyon alone, is hidden, while the read scrub box stays.
TEST_F(WindowGatingTest, HalcyonMarlowCaptionsTheChunkBoxEnableRaid) {
    Apply([](__SYSTEM_INI& s) { s.Halcyon = s.Marlow = 1; });
    EXPECT_EQ(C<QAbstractButton>("CheckBox_Enable4KChunk")->text(), QStringLiteral("Enable Raid"));
    EXPECT_FALSE(Shown("Label_ASIC_Level_SD"));
    EXPECT_TRUE(Shown("CheckBox_ReadScrub"));
}

TEST(ForceCutOffTimeOut, Normalisation) {
    // Zero stands for the default, 600 or 60 in one-button mode. A nonzero value under the
    // minimum, 40 or 30 in one-button mode, becomes 150, and a value from the minimum upward is
    // kept. So 39 gives 150 and 40 stays 40, while in one-button mode 29 gives 150 and 30 stays
    // 30.
    struct Case {
        int in;
        bool oneButton;
        int out;
    } cases[] = {{0, false, 600}, {39, false, 150}, {40, false, 40}, {1, false, 150},
                 {0, true, 60},   {29, true, 150},  {30, true, 30},  {900, true, 900}};
    for (const Case& c : cases) EXPECT_EQ(NormalizedForceCutOffTimeOut(c.in, c.oneButton), c.out) << c.in;
}

TEST_F(WindowGatingTest, TimeOutNormalisedInTheRecordOnly) {
    // The file starts with 0 and the record with 29, so a write of either 29 or the normalised 150
    // would show up in the file.
    station.Text("System.ini", "[OPTION]\nForceCutOffTimeOut=0\n");
    Apply([](__SYSTEM_INI& s) {
        s.ForceCutOffTimeOut = 29;
        s.MorvaneMPMode = 1;
    });
    EXPECT_EQ(SystemIni.ForceCutOffTimeOut, 150);
    EXPECT_EQ(SystemFile().ReadInteger("OPTION", "ForceCutOffTimeOut", -1), 0);
    SystemIni.clear();
}

TEST_F(WindowGatingTest, ClearSmartHiddenResetsTheSetting) {
    station.Text("System.ini", "[OPTION]\nDoClearSmart=1\n");
    // No flag that shows the clear-SMART box is set, so the preset is dropped from the record: an
    // operator could not see or undo it.
    Apply([](__SYSTEM_INI& s) { s.DoClearSmart = 1; });
    EXPECT_FALSE(Shown("CheckBox_ClearSmart"));
    EXPECT_EQ(SystemIni.DoClearSmart, 0);
    EXPECT_EQ(SystemFile().ReadInteger("OPTION", "DoClearSmart", -1), 1);  // the file keeps it
    SystemIni.clear();
}

// Presets cascade through the reactions in rule order; System.ini ends with the
// state of the last reaction of each key.
TEST_F(WindowGatingTest, CascadedPresetsAndSystemIni) {
    // The four booleans are the final check states; the four numbers are what System.ini holds
    // afterwards. Erase, dump and same-grade are also compared with the record.
    struct Case {
        const char* what;
        Flags flags;
        bool clearSmart, erase, dump, sameGrade;
        int fileClearSmart, fileErase, fileDump, fileSameGrade;  // -1: not written
    } cases[] = {
        {"dump preset unchecks the others",
         [](__SYSTEM_INI& s) {
             // Clear SMART and erase start preset but lose to the dump preset, so their keys end
             // as 0 and the dump key as 1. The same-grade box has no preset and does not change,
             // which leaves its key unwritten at -1.
             s.ENABLECLEARSMARTFEATURE = s.ShowEraseSystemBlock = s.ShowDumpSysBlock = s.ShowOnlyCheckB1xMix = 1;
             s.DoClearSmart = s.DoEraseSysBlock = s.DoDumpSysBlock = 1;
         },
         false, false, true, false, 0, 0, 1, -1},
        {"all four on",
         [](__SYSTEM_INI& s) {
             s.ENABLECLEARSMARTFEATURE = s.ShowEraseSystemBlock = s.ShowDumpSysBlock = s.ShowOnlyCheckB1xMix = 1;
             // Dump and same-grade may both stay checked, because checking same-grade clears erase
             // but not dump.
             s.DoClearSmart = s.DoEraseSysBlock = s.DoDumpSysBlock = s.OnlyCheckB1xSameGrade = 1;
         },
         false, false, true, true, 0, 0, 1, 1},
        {"clear SMART alone",
         [](__SYSTEM_INI& s) {
             s.ENABLECLEARSMARTTOOL = 1;
             s.DoClearSmart = 1;
         },
         true, false, false, false, 1, -1, -1, -1},
        {"erase with the box hidden is cleared, not written",
         [](__SYSTEM_INI& s) {
             // The erase flag is preset but its box is not shown. The record goes back to 0 while
             // the file key stays at -1, so clearing a hidden preset does not pass through the
             // reaction that writes.
             s.DoEraseSysBlock = 1;
             s.ShowOnlyCheckB1xMix = 1;
             s.OnlyCheckB1xSameGrade = 1;
         },
         false, false, false, true, -1, -1, -1, 1},
    };
    for (const Case& c : cases) {
        // The file must exist or nothing would be written, and it starts without keys so that an
        // untouched one reads as -1.
        station.Text("System.ini", "[FUNCTION]\n");
        SystemIni.clear();
        Apply(c.flags);
        EXPECT_EQ(On("CheckBox_ClearSmart"), c.clearSmart) << c.what;
        EXPECT_EQ(On("CheckBox_EraseSysBlock"), c.erase) << c.what;
        EXPECT_EQ(On("CB_DumpSystemBlock"), c.dump) << c.what;
        EXPECT_EQ(On("CheckBox_OnlyCheckIfSameGrade"), c.sameGrade) << c.what;
        EXPECT_EQ(SystemIni.DoEraseSysBlock, c.erase ? 1 : 0) << c.what;
        EXPECT_EQ(SystemIni.DoDumpSysBlock, c.dump ? 1 : 0) << c.what;
        EXPECT_EQ(SystemIni.OnlyCheckB1xSameGrade, c.sameGrade ? 1 : 0) << c.what;
        // The clear-SMART key lives in the OPTION section; the other three are in FUNCTION and go
        // through the helper.
        const int clearSmartInFile = SystemFile().ReadInteger("OPTION", "DoClearSmart", -1);
        EXPECT_EQ(clearSmartInFile, c.fileClearSmart) << c.what;
        EXPECT_EQ(Function("DoEraseSysBlock"), c.fileErase) << c.what;
        EXPECT_EQ(Function("DoDumpSysBlock"), c.fileDump) << c.what;
        EXPECT_EQ(Function("OnlyCheckB1xSameGrade"), c.fileSameGrade) << c.what;
        form.reset();
    }
    SystemIni.clear();
}

TEST_F(WindowGatingTest, OperatorChangesWriteAtOnceOnlyWhenSystemIniExists) {
    Apply([](__SYSTEM_INI& s) { s.ShowEraseSystemBlock = s.ShowDumpSysBlock = s.ShowOnlyCheckB1xMix = 1; });
    // no System.ini: the record follows, no file appears
    Click("CB_DumpSystemBlock");
    EXPECT_EQ(SystemIni.DoDumpSysBlock, 1);
    EXPECT_FALSE(QFile::exists(station.File("System.ini")));

    station.Text("System.ini", "[FUNCTION]\n");
    Click("CheckBox_EraseSysBlock");
    // The dump box was checked by the earlier click. Checking erase unchecks it, and both keys are
    // written: 1 for erase and 0 for dump.
    EXPECT_FALSE(On("CB_DumpSystemBlock"));
    EXPECT_EQ(Function("DoEraseSysBlock"), 1);
    EXPECT_EQ(Function("DoDumpSysBlock"), 0);

    Click("CheckBox_OnlyCheckIfSameGrade");
    EXPECT_FALSE(On("CheckBox_EraseSysBlock"));
    EXPECT_EQ(Function("OnlyCheckB1xSameGrade"), 1);
    EXPECT_EQ(Function("DoEraseSysBlock"), 0);
    // the dump box is left as it is by the same-grade box
    Click("CB_DumpSystemBlock");
    // The exclusion works one way only. Checking dump clears same-grade, but checking same-grade
    // again leaves dump on, so the order of these two clicks decides the end state.
    EXPECT_FALSE(On("CheckBox_OnlyCheckIfSameGrade"));
    Click("CheckBox_OnlyCheckIfSameGrade");
    EXPECT_TRUE(On("CB_DumpSystemBlock"));
    SystemIni.clear();
}

TEST_F(WindowGatingTest, ParityWritesTheFileButNotTheRecord) {
    Apply([](__SYSTEM_INI& s) { s.RS232Parity = 0; });
    // Picked without a System.ini first, to show that a choice does not create the file. The same
    // entry is picked again once the file exists, and only then is 2 stored.
    Pick("ComboBox_RS232Parity", 2);
    EXPECT_FALSE(QFile::exists(station.File("System.ini")));
    station.Text("System.ini", "[RS232]\nRS232Parity=0\n");
    Pick("ComboBox_RS232Parity", 2);
    EXPECT_EQ(SystemFile().ReadInteger("RS232", "RS232Parity", -1), 2);
    // Unlike the check boxes above, the parity list leaves the record at its start-up value, so
    // code that reads the record does not see the new choice.
    EXPECT_EQ(SystemIni.RS232Parity, 0);
}

TEST_F(WindowGatingTest, TabsByEdition) {
    Apply([](__SYSTEM_INI& s) { s.UseLightSwitchPage = 0; });
    EXPECT_FALSE(form->TabSheetVisible("TS_LightSwitch"));
    EXPECT_FALSE(form->TabSheetVisible("TS_KestraQOR"));
    form.reset();
    Apply([](__SYSTEM_INI& s) {
        s.UseLightSwitchPage = 1;
        s.QORMPMode = 1;
    });
    EXPECT_TRUE(form->TabSheetVisible("TS_LightSwitch"));
    EXPECT_TRUE(form->TabSheetVisible("TS_KestraQOR"));
    // The QOR mode swaps tabs: its own sheet appears and the multi-device sheet goes.
    EXPECT_FALSE(form->TabSheetVisible("TS_MultiDevice"));
    SystemIni.clear();
}

TEST_F(WindowGatingTest, PackingOfTheTwoColumns) {
    // The top is the y position within the control's parent, as returned by Top().
    struct NameAndTop {
        form::ControlName name;
        int top;
    };
    struct Case {
        const char* what;
        Flags flags;
        std::vector<NameAndTop> tops;
    } cases[] = {
        {"nothing extra: UART first, NPSS at 10",
         [](__SYSTEM_INI&) {},
         {{"CB_OutputUART", 15}, {"Label_NPSS", 10}, {"ComboBox_NPSS", 10}}},
        {"first column without gaps",
         [](__SYSTEM_INI& s) { s.ShowDisableHMB = s.ShowIdleGC = s.ShowEnableBdgScan = 1; },
         {{"CB_OutputUART", 15}, {"CheckBox_DisableHMB", 30}, {"CB_IdleGC", 45}, {"CB_BdbScan", 60}}},
        {"second column in order",
         [](__SYSTEM_INI& s) {
             // Controls of one row need not share a top: Button_SetVDT sits 3 above its check box
             // (49 and 52) and the percentage list 2 above its label box (84 and 82). Row
             // distances differ too: 10 to 31 is 21, while 52 to 68 is 16. Background GC and read
             // scrub share 102, and the two cache boxes share 118.
             s.ShowSecurity = s.ShowModifyVDT = s.ShowMultiNameSpace = s.ShowSlcNsPercentage = 1;
             s.Halcyon = 1;  // background GC, read scrub, cache read
             s.ShowSeqReadTH = s.ShowPs4MaxPower = 1;
         },
         {{"Label_NPSS", 10}, {"Label_OEMSecurity", 31}, {"ComboBox_OEMSecurity", 31}, {"BTN_SetPSID", 31},
          {"CheckBox_ModifyVDT", 52}, {"Button_SetVDT", 49}, {"CheckBox_EnableNameSpace", 68},
          {"CB_SlcNsPercentage", 84}, {"CMB_SlcNsPercentage", 82}, {"CheckBox_BackgroundGC", 102},
          {"CheckBox_ReadScrub", 102}, {"CheckBox_CacheProgram", 118}, {"CheckBox_CacheRead", 118},
          {"PL_SeqReadTH", 130}, {"PL_PS4MaxPower", 151}}},
    };
    for (const Case& c : cases) {
        SystemIni.clear();
        Apply(c.flags);
        // Only the listed controls are compared, so a new row in either column needs its own entry
        // here to be checked.
        for (auto [name, top] : c.tops) EXPECT_EQ(Top(name), top) << c.what << ": " << name;
        form.reset();
    }
    // NPSS hidden: the second column starts at 10 with the next visible row
    SystemIni.clear();
    // Apply cannot be used here, because the label has to be hidden after the flags are applied
    // and before the columns are packed.
    Open([](__SYSTEM_INI& s) { s.ShowMultiNameSpace = 1; });
    form->Gating->DependSystemIniToUpdateUIorOption();
    C("Label_NPSS")->setHidden(true);
    form->Gating->InitPageShowOrHideOption();
    EXPECT_EQ(Top("CheckBox_EnableNameSpace"), 10);
    SystemIni.clear();
}

TEST_F(WindowGatingTest, NoFirstColumnControlVisibleLeavesTopsAlone) {
    Open();
    form->Gating->DependSystemIniToUpdateUIorOption();
    C("CB_OutputUART")->setHidden(true);
    // Taken after the flags are applied but before packing, so the comparison covers the packing
    // step alone. With the UART box hidden and no option flags set, that step has no first-column
    // row to place and must not move this box.
    const int before = Top("CheckBox_PreCR");
    form->Gating->InitPageShowOrHideOption();
    EXPECT_EQ(Top("CheckBox_PreCR"), before);
}

}  // namespace
