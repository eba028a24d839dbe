#include "mainwindow/pages/window_gating.h"

#include <QAbstractButton>
#include <QComboBox>
#include <initializer_list>

#include "config/config_list.h"
#include "mainwindow/pages/config_list_page.h"
#include "mainwindow/pages/page_access.h"
#include "config/system_ini.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/parameter_page.h"

namespace {

constexpr int kWideClientWidth = 1330;
constexpr int kOneButtonRdtTop = 570;

void Show(TMainForm& f, std::initializer_list<const char*> names, bool visible) {
    for (const char* n : names) page::SetVisible(f.Ctl(n), visible);
}

void WidenClient(TMainForm& f) {
    if (QWidget* client = f.centralWidget()) client->setMinimumWidth(kWideClientWidth);
    f.resize(kWideClientWidth, f.height());
}

// A box preset from a station setting; true when its state changed (its
// reaction then ran through the state change).
bool Preset(TMainForm& f, const char* name, bool on) {
    auto* b = f.Ctl<QAbstractButton>(name);
    if (!b || b->isChecked() == on) return false;
    b->setChecked(on);
    return true;
}

// The debug panels, the log box and the run page's extras.
void DebugAndRunControls(TMainForm& f, const __SYSTEM_INI& s) {
    Show(f, {"PL_Guid"}, s.ShowGUID);
    if (s.ShowTesterDebug) {
        WidenClient(f);
        Show(f, {"GroupBox_TesterDebugSection"}, true);
    }
    page::SetChecked(f.Ctl("CB_EnableLog"), s.SaveLogFile != 0);
    if (s.ShowOneSlotTesterDebug) {
        WidenClient(f);
        Show(f, {"GroupBox_OneSlot871Tester"}, true);
    }
    Show(f, {"CB_DoNotPowerOff"}, s.ShowDoNotPowerOff);
    Show(f, {"Button_ShowBarcodeInput"}, s.ENABLEBARCODE || s.AutoBarCode);
    Show(f, {"CheckBox_RepeatMP"}, s.ShowRepeatMP);
    Show(f, {"CB_DisableTranAdj"}, s.ShowDisableTranAdj);
    Show(f, {"GroupBoxCHCEMap"}, s.ShowCHCEMap);
}

// The identity settings: PCIe and CID, spare ratio, firmware authentication.
void IdentityControls(TMainForm& f, const __SYSTEM_INI& s) {
    Show(f, {"Label_PCIeSpeed", "ComboBox_PCIeSpeed", "ComboBox_PCIeLane", "Label_IEEE", "Edit_IEEE", "GroupBox_CID"},
         s.ShowMostUsedCID);
    if (s.ShowSpareRatio) {
        Show(f, {"Label_SpareRatio"}, true);
        Show(f, {"EDT_SpareRatio", "LB_SpareRatio2"}, s.ManualSpareRatio);
        Show(f, {"ComboBox_SpareRatio"}, !s.ManualSpareRatio);
    } else {
        Show(f, {"Label_SpareRatio", "EDT_SpareRatio", "LB_SpareRatio2", "ComboBox_SpareRatio"}, false);
    }
    Show(f, {"Button_FWAuthentication", "CB_EnFWAuthentication"}, s.FWAuthentication);
}

// Burn-in saving, the tester tests, SMART clearing and the burn-in mode box.
void BurnInAndTesterControls(TMainForm& f, const __SYSTEM_INI& s) {
    if (s.ReadRDTThenPowerOff) Show(f, {"CheckBox_RDTResultSaveAll"}, false);
    Show(f, {"CheckBox_StopTestTester", "Button_TestTester", "Button_TestRDTPowerOnOff"}, s.ShowTestTester);
    if (s.ENABLECLEARSMARTFEATURE || s.ENABLECLEARSMARTTOOL) {
        Show(f, {"CheckBox_ClearSmart"}, true);
        Preset(f, "CheckBox_ClearSmart", s.DoClearSmart != 0);
    } else {
        Show(f, {"CheckBox_ClearSmart"}, false);
        SetDoClearSmart(false);
    }
    Show(f, {"CB_ChkRDTMode"}, !s.EnProductionMode);
}

// The one-button burn-in result, and the forced cut-off that follows from it.
void OneButtonBurnInResult(TMainForm& f, const __SYSTEM_INI& s) {
    const bool oneButton = s.ShowOneButtonShowRDTResult || s.MorvaneMPMode;
    if (oneButton) {
        QWidget* b = f.Ctl("Button_OneButtonRDTResult");
        page::SetVisible(b, true);
        if (b) b->move(b->x(), kOneButtonRdtTop);
        Show(f, {"GroupBox_PCIeTesterPowerRDTPage", "CheckBox_RDTResultSaveAll", "Button_SaveRDTResult",
                 "Button_ShowRDTResult"},
             false);
    } else {
        Show(f, {"Button_OneButtonRDTResult"}, false);
    }
    SetForceCutOffTimeOut(NormalizedForceCutOffTimeOut(s.ForceCutOffTimeOut, oneButton));
}

// The write-performance test.
void WritePerformanceControls(TMainForm& f, const __SYSTEM_INI& s) {
    if (s.EnCheckProgTime) {
        Show(f, {"CheckBox_TestWritePerformance", "Label_MinSpeed", "Edit_WritePerformanceRequire",
                 "Label_MBPerSecond"},
             true);
        if (!Preset(f, "CheckBox_TestWritePerformance", false)) f.Parameter().CheckBox_TestWritePerformanceClick(nullptr);
    } else {
        Show(f, {"CheckBox_TestWritePerformance", "Label_MinSpeed", "Edit_WritePerformanceRequire",
                 "Label_MBPerSecond"},
             false);
    }
}

// Option boxes of the parameter page.
void ParameterOptionBoxes(TMainForm& f, const __SYSTEM_INI& s) {
    Show(f, {"PL_StaticSlcCnt"}, s.ShowStaticSlcCnt);
    Show(f, {"Label_ScanBadCount", "ComboBox_ScanBadCount"}, s.ShowScanBadCount);
    if (s.ShowUseInboxDriver) {
        Show(f, {"CheckBox_SupportInboxDiver"}, true);
        if (!Preset(f, "CheckBox_SupportInboxDiver", s.UseInboxDriver != 0)) f.Parameter().CheckBox_SupportInboxDiverClick(nullptr);
    } else {
        Show(f, {"CheckBox_SupportInboxDiver"}, false);
        SetUseInboxDriver(false);
    }
    Show(f, {"Button_FFU"}, s.ShowFFU);
    Show(f, {"CB_CheckTProg"}, s.ShowCheckTProg);
    Show(f, {"CB_SlcTProgSorting", "EDT_SlcTprog", "LB_SlcTprog2"}, s.ShowSlcTProgSorting);
    Show(f, {"CB_TlcTProgSorting", "EDT_TlcTprog", "LB_TlcTprog2"}, s.ShowTlcTProgSorting);
    Show(f, {"CB_SlcNsPercentage", "CMB_SlcNsPercentage"}, s.ShowSlcNsPercentage);
    Show(f, {"CheckBox_CheckPCIeLane"}, s.ShowCheckPCIeLane);
    Show(f, {"CB_MpNoResetCPU"}, s.MpNoResetCPU);
    Show(f, {"CB_DownloadSPI"}, s.ShowDownloadSPI);
    Show(f, {"CB_DownloadEfuseKey", "CB_ProgramEfuseKey", "CB_ProgramProductionKey"}, s.ShowEfuseSecurity);
    Show(f, {"CB_AutoSaveRDTResult"}, s.ShowAutoSaveRDTResult);
    Show(f, {"CheckBox_EnableNameSpace"}, s.ShowMultiNameSpace);
    Show(f, {"CheckBox_Enable4KChunk"}, !s.EmberFirmware && s.Show4KChunk);
}

// The boxes of the Halcyon edition (not with a vendor firmware folder).
void HalcyonEditionBoxes(TMainForm& f, const __SYSTEM_INI& s) {
    if (s.Halcyon && !s.VendorFirmwareFolderFound) {
        Show(f, {"CheckBox_DownloadWDMPISP", "CheckBox_WatchDog", "CheckBox_BackgroundGC", "CheckBox_CacheRead",
                 "CheckBox_ReadScrub"},
             true);
        if (s.Marlow) {
            if (auto* b = f.Ctl<QAbstractButton>("CheckBox_Enable4KChunk")) b->setText(QStringLiteral("Enable Raid"));
        } else {
            Show(f, {"Label_ASIC_Level_SD", "ComboBox_ASIC_Level_SD"}, true);
        }
    }
}

// Drive features and the SMART temperature.
void DriveFeatureBoxes(TMainForm& f, const __SYSTEM_INI& s) {
    Show(f, {"CheckBox_CacheProgram"}, s.ShowCacheProgram);
    Show(f, {"CheckBox_ModifyISPCID"}, s.ShowModifyISPCID);
    Show(f, {"CheckBox_DisableHMB"}, s.ShowDisableHMB);
    Show(f, {"Label_SmartTemperature", "ComboBox_SmartTemperature", "Edit_SmartTemperatureValue",
             "Label_SmartTemperatureRange"},
         s.ShowSmartTemperature);
    Show(f, {"BTN_TemperatureOffsetSet"}, s.ShowSmartTemperatureOffset);
}

// The line host over TCP/IP.
void NetworkControls(TMainForm& f, const __SYSTEM_INI& s) {
    Show(f, {"GroupBox_TCPIP"}, s.ENABLENETCONNECT);
    if (s.ENABLENETCONNECT) f.TCPIPInit(nullptr);
}

// The system-block, whole-card and same-grade modes.
void SystemBlockAndGradeBoxes(TMainForm& f, const __SYSTEM_INI& s) {
    if (s.ShowEraseSystemBlock) {
        Show(f, {"CheckBox_EraseSysBlock"}, true);
        Preset(f, "CheckBox_EraseSysBlock", s.DoEraseSysBlock != 0);
    } else {
        Show(f, {"CheckBox_EraseSysBlock"}, false);
        SetDoEraseSysBlock(false);
    }
    Show(f, {"CB_EraseWholeCard"}, s.ShowEraseWholeCard);
    if (s.ShowDumpSysBlock) {
        Show(f, {"CB_DumpSystemBlock"}, true);
        Preset(f, "CB_DumpSystemBlock", s.DoDumpSysBlock != 0);
    } else {
        Show(f, {"CB_DumpSystemBlock"}, false);
        Preset(f, "CB_DumpSystemBlock", false);
    }
    if (s.ShowOnlyCheckB1xMix) {
        Show(f, {"CheckBox_OnlyCheckIfSameGrade"}, true);
        Preset(f, "CheckBox_OnlyCheckIfSameGrade", s.OnlyCheckB1xSameGrade != 0);
        Show(f, {"Label_DoNotCheckB1xMix"}, !s.CheckB1xMix);
    } else {
        Show(f, {"CheckBox_OnlyCheckIfSameGrade"}, false);
        SetOnlyCheckB1xSameGrade(false);
    }
}

// The configuration list from another folder.
void ConfigurationFromPath(TMainForm& f, const __SYSTEM_INI& s) {
    if (s.IsLoadConfigFrom && CopyConfigFromPath()) LoadConfigList(f);
}

// The remaining feature boxes.
void FeatureBoxes(TMainForm& f, const __SYSTEM_INI& s) {
    Show(f, {"CheckBox_WholeCardSLC"}, s.ShowWholeCardSLC);
    Show(f, {"CheckBox_ModifyVDT", "Button_SetVDT"}, s.ShowModifyVDT);
    Show(f, {"CheckBox_PreCR"}, s.ShowPreCR);
    Show(f, {"CheckBox_DisableODT"}, s.ShowDisableODT || s.ShowRWODTAlwaysOn);
    Show(f, {"Label_OEMSecurity", "ComboBox_OEMSecurity"}, s.ShowSecurity);
    Show(f, {"BTN_SetPSID"}, s.ShowSupportPSID);
    Show(f, {"CB_PsidFromFile"}, s.EnableLoadPSID);
    Show(f, {"CheckBox_SupportRPMB"}, s.ShowSupportRPMB);
    Show(f, {"CB_EnableAPSTA"}, s.ShowEnableAPSTA);
    Show(f, {"CB_SupportATAPassThrough"}, s.ShowATAPassThrough);
    Show(f, {"CB_IrstCmdEnable"}, s.ShowIrstPassthrough);
    Show(f, {"CB_IdleGC"}, s.ShowIdleGC);
    Show(f, {"CB_WriteProtect"}, s.ShowEnableWriteProtect);
    Show(f, {"CB_BdbScan"}, s.ShowEnableBdgScan);
    Show(f, {"PL_FixModeEraseCntTH"}, s.ShowFixModeEraseCntTH);
    Show(f, {"PL_SeqReadTH"}, s.ShowSeqReadTH);
    Show(f, {"PL_PeCycle"}, s.ShowPeCycle);
    Show(f, {"PL_WarningTemp"}, s.ShowWarningTemp);
    Show(f, {"PL_CriticalTemp"}, s.ShowCriticalTemp);
    Show(f, {"PL_PS4MaxPower"}, s.ShowPs4MaxPower);
    Show(f, {"CB_BypassExtPwrDn"}, s.ShowBypassExtPwrDn);
    Show(f, {"BTN_FixPort"}, s.FixPortEnable);
    Show(f, {"GB_FormatDisk", "CB_Format", "LB_FormatLabel", "EDT_FormatLabel"}, s.FormatEnable);
    Show(f, {"CB_MagTableFile", "EDT_MagTableFile", "BTN_LoadMagTable"}, s.ManualMagTable);
}

}  // namespace

int NormalizedForceCutOffTimeOut(int seconds, bool oneButtonPage) {
    if (oneButtonPage) {
        if (seconds == 0) return 60;
        return seconds < 30 ? 150 : seconds;
    }
    if (seconds == 0) return 600;
    return seconds < 40 ? 150 : seconds;
}

// The window follows the station settings group by group, in this order: a
// preset box's reaction runs where its group stands.
void DependSystemIniToUpdateUIorOption(TMainForm& f, QObject*) {
    const __SYSTEM_INI& s = SystemIni;
    DebugAndRunControls(f, s);
    IdentityControls(f, s);
    BurnInAndTesterControls(f, s);
    OneButtonBurnInResult(f, s);
    WritePerformanceControls(f, s);
    ParameterOptionBoxes(f, s);
    HalcyonEditionBoxes(f, s);
    DriveFeatureBoxes(f, s);
    NetworkControls(f, s);
    SystemBlockAndGradeBoxes(f, s);
    ConfigurationFromPath(f, s);
    FeatureBoxes(f, s);
}

void InitPageShowOrHideOption(TMainForm& f, QObject*) {
    f.SetTabSheetVisible("TS_LightSwitch", SystemIni.UseLightSwitchPage != 0);
    if (SystemIni.QORMPMode)
        f.QORMPModePageInit(nullptr);
    else
        f.SetTabSheetVisible("TS_KestraQOR", false);
    if (SystemIni.ENABLECLEARSMARTTOOL) f.ClearSmartToolInit(nullptr);

    auto shown = [&f](const char* n) { return form::IsShown(f.Ctl(n)); };
    auto place = [&f](const char* n, int top) {
        if (QWidget* w = f.Ctl(n)) w->move(w->x(), top);
    };

    int y = 15;
    for (const char* n : {"CB_OutputUART", "CheckBox_PreCR", "CheckBox_DisableHMB", "CheckBox_WatchDog",
                          "CheckBox_SupportRPMB", "CB_SupportATAPassThrough", "CB_BypassExtPwrDn", "CB_EnableAPSTA",
                          "CB_IrstCmdEnable", "CB_IdleGC", "CB_WriteProtect", "CB_BdbScan"}) {
        if (!shown(n)) continue;
        place(n, y);
        y += 15;
    }

    y = 10;
    if (shown("Label_NPSS")) {
        place("Label_NPSS", y);
        place("ComboBox_NPSS", y);
        y += 21;
    }
    if (shown("Label_OEMSecurity")) {
        for (const char* n : {"Label_OEMSecurity", "ComboBox_OEMSecurity", "BTN_SetPSID"}) place(n, y);
        y += 21;
    }
    if (shown("CheckBox_ModifyVDT")) {
        place("CheckBox_ModifyVDT", y);
        place("Button_SetVDT", y - 3);
        y += 16;
    }
    if (shown("CheckBox_EnableNameSpace")) {
        place("CheckBox_EnableNameSpace", y);
        y += 16;
    }
    if (shown("CB_SlcNsPercentage")) {
        place("CB_SlcNsPercentage", y);
        place("CMB_SlcNsPercentage", y - 2);
        y += 18;
    }
    if (shown("CheckBox_BackgroundGC") || shown("CheckBox_ReadScrub")) {
        place("CheckBox_BackgroundGC", y);
        place("CheckBox_ReadScrub", y);
        y += 16;
    }
    if (shown("CheckBox_CacheProgram") || shown("CheckBox_CacheRead")) {
        place("CheckBox_CacheProgram", y);
        place("CheckBox_CacheRead", y);
        y += 12;
    }
    for (const char* n : {"PL_SeqReadTH", "PL_FixModeEraseCntTH", "PL_PS4MaxPower"}) {
        if (!shown(n)) continue;
        place(n, y);
        y += 21;
    }
}

void ComboBox_RS232ParityChange(TMainForm& f) {
    WriteBackRS232Parity(page::Index(f.Ctl<QComboBox>("ComboBox_RS232Parity")));
}

void CheckBox_EraseSysBlockClick(TMainForm& f) {
    const bool on = page::IsChecked(f.Ctl("CheckBox_EraseSysBlock"));
    if (!ChangeDoEraseSysBlock(on) || !on) return;
    for (const char* n : {"CheckBox_ClearSmart", "CheckBox_OnlyCheckIfSameGrade", "CB_DumpSystemBlock"})
        page::SetChecked(f.Ctl(n), false);
}

void CheckBox_OnlyCheckIfSameGradeClick(TMainForm& f) {
    const bool on = page::IsChecked(f.Ctl("CheckBox_OnlyCheckIfSameGrade"));
    if (!ChangeOnlyCheckB1xSameGrade(on) || !on) return;
    for (const char* n : {"CheckBox_ClearSmart", "CheckBox_EraseSysBlock"}) page::SetChecked(f.Ctl(n), false);
}

void CB_DumpSystemBlockClick(TMainForm& f) {
    const bool on = page::IsChecked(f.Ctl("CB_DumpSystemBlock"));
    if (!ChangeDoDumpSysBlock(on) || !on) return;
    for (const char* n : {"CheckBox_ClearSmart", "CheckBox_OnlyCheckIfSameGrade", "CheckBox_EraseSysBlock"})
        page::SetChecked(f.Ctl(n), false);
}
