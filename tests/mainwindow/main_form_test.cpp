/*
 * Builds the real main window and checks what other code relies on when it reaches controls by
 * name. The name tables are grouped by the widget class each name is used as, and the first test
 * looks up every entry, then does the same for the layout tables. The remaining tests cover the
 * tab sheets, locking, and the limits of the numeric fields. Each test creates its own TMainForm,
 * so a sheet hidden or a form locked in one does not reach the next. The last test saves pictures
 * and is skipped unless a folder is given.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/parameter_page.h"
#include "mainwindow/parameter_page_builder.h"

namespace {

// The names the window's users reach by name, with the kind each is used as.
const char* const kCheckBoxes[] = {
    "CB_ASPM_L11Support", "CB_ASPM_L12Support", "CB_AutoSaveRDTResult", "CB_BdbScan", "CB_BypassExtPwrDn",
    "CB_CE0", "CB_CE1", "CB_CE2", "CB_CE3", "CB_CH0", "CB_CH1", "CB_CH2", "CB_CH3", "CB_ChCeMap",
    "CB_CheckTProg", "CB_ChkRDTMode", "CB_DisableTranAdj", "CB_DoPretest", "CB_DownloadEfuseKey",
    "CB_DownloadSPI", "CB_EnFWAuthentication", "CB_EnThermalThrottle", "CB_EnableAPSTA", "CB_EnableLog",
    "CB_ExternalIntv", "CB_Format", "CB_IdleGC", "CB_InternalIntv", "CB_IrstCmdEnable", "CB_ManualDriving",
    "CB_OutputUART", "CB_ProgramEfuseKey", "CB_ProgramIsp", "CB_ProgramProductionKey", "CB_PsidFromFile",
    "CB_PsidSet", "CB_RDT", "CB_SlcNsPercentage", "CB_SlcTProgSorting", "CB_SupportATAPassThrough",
    "CB_TlcTProgSorting", "CB_WriteProtect", "CB_MagTableFile", "CB_DoNotPowerOff", "CheckBox_AutoDateMask",
    "CheckBox_BackgroundGC", "CheckBox_CCCleanCopyCompare", "CheckBox_CacheProgram", "CheckBox_CacheRead",
    "CheckBox_CheckPCIeLane", "CheckBox_ClearSmart", "CheckBox_ClockPowerManagement", "CheckBox_DisableHMB",
    "CheckBox_DisableODT", "CheckBox_DoCopyCompare", "CheckBox_DownloadWDMPISP", "CheckBox_Enable4KChunk",
    "CheckBox_EnableE2E", "CheckBox_EnableNameSpace", "CheckBox_EnableRS232", "CheckBox_EraseSysBlock",
    "CheckBox_KeepCID", "CheckBox_KeepRDTResult", "CheckBox_LoadConfigFrom", "CheckBox_ModifyISPCID",
    "CheckBox_ModifyVDT", "CheckBox_OnlyCheckIfSameGrade", "CheckBox_PreCR", "CheckBox_QC",
    "CheckBox_ReadScrub", "CheckBox_SupportRPMB", "CheckBox_TestWritePerformance", "CheckBox_WatchDog",
    "CheckBox_WholeCardSLC", "CheckBox_SupportInboxDiver", "CheckBox_RepeatMP"};

// These are looked up as QComboBox. findChild matches both name and class, so a list rebuilt as
// some other widget fails here just like one that was renamed.
const char* const kLists[] = {
    "CMB_ConfigList", "CMB_FlashList", "CMB_RdtSortType", "CMB_SeqReadTH", "CMB_SlcNsPercentage",
    "CMB_UpdateSN", "ComboBox_ASIC_Level_SD", "ComboBox_ASPMSupport", "ComboBox_CCPattern",
    "ComboBox_CapacityMethod", "ComboBox_COMPort", "ComboBox_DiskSize", "ComboBox_ExternalIntv",
    "ComboBox_FlashClock", "ComboBox_FormFactor", "ComboBox_InternalIntv", "ComboBox_MT1", "ComboBox_MT2",
    "ComboBox_MT3", "ComboBox_NPSS", "ComboBox_OEMSecurity", "ComboBox_PCIeLane", "ComboBox_PCIeSpeed",
    "ComboBox_PS0FlashClock", "ComboBox_PS0FlashClock_B", "ComboBox_PS0LDPCClock", "ComboBox_PS0LDPCClock_B",
    "ComboBox_PS0SysClock", "ComboBox_PS0SysClock_B", "ComboBox_PS1SysClock", "ComboBox_PS1LDPCClock",
    "ComboBox_PS1FlashClock", "ComboBox_PS2SysClock", "ComboBox_PS2LDPCClock", "ComboBox_PS2FlashClock",
    "ComboBox_PS5SysClock", "ComboBox_PS5LDPCClock", "ComboBox_PS5FlashClock", "ComboBox_PretestOption",
    "ComboBox_RDTDiskIndex", "ComboBox_RS232Parity", "ComboBox_SNLength", "ComboBox_ScanBadCount",
    "ComboBox_SmartTemperature", "ComboBox_SpareRatio"};

// These must be QLineEdit, since callers read and write their text through that class. The names
// are matched exactly, including the mix of EDT_ and Edit_ prefixes.
const char* const kEdits[] = {
    "EDT_CriticalTemp", "EDT_DecDigital", "EDT_ExtId", "EDT_FixModeEraseCntTH", "EDT_Guid", "EDT_ModelName",
    "EDT_MsidSet", "EDT_OrrinComponentId", "EDT_Oui", "EDT_PS4MaxPower", "EDT_PeCycle", "EDT_PsidSet",
    "EDT_SNEnd", "EDT_SNMask", "EDT_SNStart", "EDT_SeqReadTH", "EDT_SlcTprog", "EDT_SpareRatio",
    "EDT_StaticSlcCnt", "EDT_TemperatureOffsetA1", "EDT_TemperatureOffsetA2", "EDT_TemperatureOffsetA3",
    "EDT_TemperatureOffsetA4", "EDT_TemperatureOffsetA5", "EDT_TemperatureOffsetA6", "EDT_TlcTprog",
    "EDT_VsExtId", "EDT_WarningTemp", "EDT_FormatLabel", "EDT_MagTableFile", "Edit1", "Edit_ConfigPath",
    "Edit_DataBaseVer", "Edit_EUI64", "Edit_FWRevision", "Edit_FailTimeOut", "Edit_HexChar", "Edit_IEEE",
    "Edit_IP1", "Edit_IP2", "Edit_IP3", "Edit_IP4", "Edit_InitialCardTime", "Edit_ManualCapacitySectors",
    "Edit_MaskEndPos", "Edit_MaskStartPos", "Edit_NVMeSSVID", "Edit_NVMeVID", "Edit_PciDID", "Edit_PciSSID",
    "Edit_PciSSVID", "Edit_PciVID", "Edit_SmartTemperatureValue", "Edit_TCPIPPort",
    "Edit_WritePerformanceRequire"};

// Buttons, labels, group boxes, panels, sliders and tab sheets are mixed here, so they are looked
// up as plain QWidget. A change of class among them goes unnoticed by this table; only the name is
// held fixed.
const char* const kOthers[] = {
    "BTN_PowerStateClock", "BTN_SetPSID", "BTN_TemperatureOffsetSet", "BTN_ThermalThrotllingSet",
    "BTN_ConfigSave", "BTN_ConfigSaveAs", "BTN_EditConfig", "BTN_AutoSelectFlash", "BTN_LoadMagTable",
    "BTN_ClockPowerManagementOK", "BTN_ClockPowerManagementClose", "BTN_PsidSet", "BTN_PsidSetClose",
    "Button_FWAuthentication", "Button_RDTSet", "Button_SetManualDriving", "Button_SetVDT",
    "Button_LoadConfigFile", "Button_GenLinuxFile", "GroupBox_CID", "GroupBox_PowerThermal",
    "GroupBox_PretestOption", "GroupBox_GenLinux", "GroupBox_SNAutoDate", "GroupBoxCHCEMap", "GB_FormatDisk",
    "GroupBox_TCPIP", "LB_WarningSecurityKeyProgram", "Label_DoNotCheckB1xMix", "Label_RDTListViewSorting",
    "Label_Beta", "Label_MT1", "Label_MT2", "Label_MT3", "Label_Sectors", "Label_DiskSize",
    "Label_SetCapacityManual", "Label_CCPattern", "Label_CCRangeByMB", "Label_CCRangeByPercent",
    "Label_ConfigList", "PL_ClockPowerManagement", "PL_TemperatureOffsetSet", "PL_PsidSet", "PL_PsidSetTitle",
    "PL_FormBase", "PL_Eui64ByNvme", "PL_OrrinComponentId", "PL_Guid", "PL_StaticSlcCnt", "PL_SeqReadTH",
    "PL_FixModeEraseCntTH", "PL_PeCycle", "PL_WarningTemp", "PL_CriticalTemp", "PL_PS4MaxPower",
    "PL_SetPowerClock", "PL_ThermalThrotllingSet", "RB_FAT32", "RB_NTFS", "RB_exFAT",
    "RadioButton_CCRangeByMB", "RadioButton_CCRangeByPercent", "TrackBar_CCRangeByMB",
    "TrackBar_CCRangeByPercent", "TS_IDTable", "TS_KestraQOR", "TS_MultiDevice", "TS_Parameter", "TS_RDT",
    "TS_LightSwitch", "TS_8PortRdtInfo", "PC_Main"};

// The lookups use EXPECT and print the name, so one run lists all the names that are gone instead
// of stopping at the first.
TEST(MainFormWindow, OpensWithEveryNamedControlFindable) {
    TMainForm form;
    for (const char* n : kCheckBoxes) EXPECT_NE(form.findChild<QCheckBox*>(n), nullptr) << n;
    for (const char* n : kLists) EXPECT_NE(form.findChild<QComboBox*>(n), nullptr) << n;
    for (const char* n : kEdits) EXPECT_NE(form.findChild<QLineEdit*>(n), nullptr) << n;
    for (const char* n : kOthers) EXPECT_NE(form.findChild<QWidget*>(n), nullptr) << n;
    // A QTimer is a QObject but not a QWidget, so it cannot sit in the tables above and is looked
    // up on its own.
    EXPECT_NE(form.findChild<QTimer*>("TM_WarningTimer"), nullptr);

    // every row of the layout tables is reachable by its name, and names are unique
    for (auto rows : {ParameterPageLayout(), FloatingPanelLayout()})
        for (const form::Spec& s : rows)
            EXPECT_EQ(form.findChildren<QWidget*>(s.name).size(), 1) << s.name;

    // The minimum is set on the central widget, so the constants describe the client area without
    // the window frame or a status bar.
    EXPECT_EQ(form.centralWidget()->minimumWidth(), TMainForm::kClientWidth);
    EXPECT_EQ(form.centralWidget()->minimumHeight(), TMainForm::kClientHeight);
}

// Code finds a sheet by its object name while the operator sees the caption, so the test ties the
// two together and then hides and activates sheets by name.
TEST(MainFormWindow, TabSheetsWithTheirCaptions) {
    TMainForm form;
    QTabWidget* pages = form.PageControl();
    ASSERT_NE(pages, nullptr);
    // The captions are listed apart from the names because they do not follow from them:
    // TS_8PortRdtInfo is shown as "8P RDT Result".
    const struct {
        form::ControlName name;
        const char* caption;
    } sheets[] = {
        {"TS_Parameter", "Parameter"}, {"TS_RDT", "RDTResult"}, {"TS_IDTable", "ID Table"},
        {"TS_8PortRdtInfo", "8P RDT Result"}, {"TS_LightSwitch", "LightSwitch(CID)"}};
    for (auto [name, caption] : sheets) {
        // indexOf gives -1 for a widget that is not a page of this tab widget. The ASSERT stops
        // there, before a caption is asked for with that index.
        int i = pages->indexOf(form.Ctl(name));
        ASSERT_GE(i, 0) << name;
        EXPECT_EQ(pages->tabText(i), caption);
    }
    // A sheet is hidden and another one activated, both by name, and each change is read back
    // through the form's own query.
    form.SetTabSheetVisible("TS_RDT", false);
    EXPECT_FALSE(form.TabSheetVisible("TS_RDT"));
    form.SetActivePage("TS_Parameter");
    EXPECT_EQ(form.ActivePageName(), "TS_Parameter");
}

// Locking works through the parent: in Qt a widget counts as disabled while one of its ancestors
// is. Disabling the base panel therefore greys CB_RDT without touching its own flag, while
// BTN_PsidSet lies outside that panel and stays usable.
TEST(MainFormWindow, LockDisablesTheBasePanelButNotTheFloatingPanels) {
    TMainForm form;
    form.LockMainForm();
    EXPECT_FALSE(form.Ctl("CB_RDT")->isEnabled());
    EXPECT_TRUE(form.Ctl("BTN_PsidSet")->isEnabled());
    EXPECT_TRUE(form::OwnEnabled(form.Ctl("CB_RDT")));  // its own state is kept
    // Because the own flag was kept, unlocking needs no list of earlier states; the control is
    // enabled again once its parent is.
    form.UnlockMainForm();
    EXPECT_TRUE(form.Ctl("CB_RDT")->isEnabled());
}

// A field's limits travel in its hint as text, the upper limit first and then the lower: "150,1"
// stands for 1 to 150. A hint such as "255" gives the upper limit alone.
TEST(MainFormWindow, NumericFieldsCarryTheirRangeInTheHint) {
    TMainForm form;
    const struct {
        form::ControlName name;
        const char* hint;
        // This limits the number of characters, not the value. EDT_SlcTprog takes 5 characters
        // although its upper limit, 9999, has 4 digits, so the range still has to be checked from
        // the hint.
        int maxLength;
        const char* text;
    } fields[] = {
        {"EDT_SpareRatio", "999,4", 3, "32"},     {"EDT_StaticSlcCnt", "255", 3, "0"},
        {"EDT_SlcTprog", "9999,1", 5, "9999"},    {"EDT_TlcTprog", "9999,1", 5, "9999"},
        {"EDT_SeqReadTH", "255", 3, "0"},         {"EDT_PeCycle", "65535,1", 5, "7000"},
        {"EDT_WarningTemp", "150,1", 3, "81"},    {"EDT_CriticalTemp", "150,1", 3, "90"},
        {"EDT_TemperatureOffsetA1", "255", 3, "0"}, {"EDT_TemperatureOffsetA6", "255", 3, "0"},
        {"EDT_DecDigital", "100,1", 3, "100"}};
    for (auto [name, hint, maxLength, text] : fields) {
        auto* e = form.Ctl<QLineEdit>(name);
        // The pointer is used in the next three checks, so a lookup that fails has to end the test
        // here.
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(form::Hint(e), hint) << name;
        EXPECT_EQ(e->maxLength(), maxLength) << name;
        EXPECT_EQ(e->text(), text) << name;
    }
    // The two sliders that choose a copy range have different scales: percent ends at 100 and MB
    // at 1000.
    auto* percent = form.Ctl<QSlider>("TrackBar_CCRangeByPercent");
    EXPECT_EQ(percent->maximum(), 100);
    EXPECT_EQ(form.Ctl<QSlider>("TrackBar_CCRangeByMB")->maximum(), 1000);
}

// Writes a picture of the parameter page when MP_SCREENSHOT_DIR is set (for looking at the layout).
TEST(MainFormWindow, ParameterPagePicture) {
    const QString dir = qEnvironmentVariable("MP_SCREENSHOT_DIR");
    // GTEST_SKIP returns from the test and reports it as skipped, so an ordinary run builds no
    // window here and writes no file.
    if (dir.isEmpty()) GTEST_SKIP() << "MP_SCREENSHOT_DIR not set";
    TMainForm form;
    // a station that shows most of the optional controls
    for (auto rows : {ParameterPageLayout()})
        for (const form::Spec& s : rows)
            if (QWidget* w = form.Ctl(QString::fromLatin1(s.name))) w->setHidden(false);
    // Everything in the layout table was just shown, including controls that share a place or
    // belong to other stations. These are hidden again so that they do not cover the rest. The
    // pointers are used unchecked, so each name has to exist.
    for (form::ControlName n : form::ControlNames{"ComboBox_SpareRatio", "PL_Eui64ByNvme", "BTN_PowerStateClock",
                          "BTN_ThermalThrotllingSet", "GroupBox_Interleave", "EDT_SeqReadTH"})
        form.Ctl(n)->setHidden(true);
    // The page init runs after the manual showing and hiding, so what it decides about a control
    // is what ends up in the picture.
    form.Parameter().ParameterPageInit();
    form.SetActivePage("TS_Parameter");
    form.show();
    // save() returns false when the folder does not exist, because it does not create one. That is
    // the usual reason for a failure here.
    EXPECT_TRUE(form.grab().save(QDir(dir).filePath("parameter_page.png")));
    // Each floating panel is shown and grabbed by itself, which draws the panel and its children
    // without the page behind it. The file takes the panel's name, for example PL_PsidSet.png.
    for (form::ControlName panel : form::ControlNames{"PL_ClockPowerManagement", "PL_TemperatureOffsetSet", "PL_PsidSet"}) {
        form.Ctl(panel)->setHidden(false);
        EXPECT_TRUE(form.Ctl(panel)->grab().save(QDir(dir).filePath(panel.String() + ".png")));
    }
}

}  // namespace
