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
#include "mainwindow/run_panel.h"

namespace {

constexpr int kWideClientWidth = 1330;
constexpr int kOneButtonRdtTop = 570;

void Show(std::initializer_list<QWidget*> widgets, bool visible) {
    for (QWidget* w : widgets) page::SetVisible(w, visible);
}

void WidenClient(TMainForm& f) {
    if (QWidget* client = f.centralWidget()) client->setMinimumWidth(kWideClientWidth);
    f.resize(kWideClientWidth, f.height());
}

// A box preset from a station setting; true when its state changed (its
// reaction then ran through the state change).
bool Preset(QAbstractButton* b, bool on) {
    if (!b || b->isChecked() == on) return false;
    b->setChecked(on);
    return true;
}

template <class T>
void Bind(const TMainForm& form, T*& widget, form::ControlName name) {
    QWidget* w = form.Control(name.Latin1());  // a name the window lacks is reported
    widget = qobject_cast<T*>(w);
    if (w && !widget) qCritical("WindowGating: control \"%s\" is not a %s", name.c_str(), T::staticMetaObject.className());
}

}  // namespace

WindowGating::WindowGating(TMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("WindowGating"));
#define BIND(name) Bind(form, c_.name, #name)
    BIND(PL_Guid);
    BIND(GroupBox_TesterDebugSection);
    BIND(CB_EnableLog);
    BIND(GroupBox_OneSlot871Tester);
    BIND(CB_DoNotPowerOff);
    BIND(Button_ShowBarcodeInput);
    BIND(CheckBox_RepeatMP);
    BIND(CB_DisableTranAdj);
    BIND(GroupBoxCHCEMap);
    BIND(Label_PCIeSpeed);
    BIND(ComboBox_PCIeSpeed);
    BIND(ComboBox_PCIeLane);
    BIND(Label_IEEE);
    BIND(Edit_IEEE);
    BIND(GroupBox_CID);
    BIND(Label_SpareRatio);
    BIND(EDT_SpareRatio);
    BIND(LB_SpareRatio2);
    BIND(ComboBox_SpareRatio);
    BIND(Button_FWAuthentication);
    BIND(CB_EnFWAuthentication);
    BIND(CheckBox_RDTResultSaveAll);
    BIND(CheckBox_StopTestTester);
    BIND(Button_TestTester);
    BIND(Button_TestRDTPowerOnOff);
    BIND(CheckBox_ClearSmart);
    BIND(CB_ChkRDTMode);
    BIND(Button_OneButtonRDTResult);
    BIND(GroupBox_PCIeTesterPowerRDTPage);
    BIND(Button_SaveRDTResult);
    BIND(Button_ShowRDTResult);
    BIND(CheckBox_TestWritePerformance);
    BIND(Label_MinSpeed);
    BIND(Edit_WritePerformanceRequire);
    BIND(Label_MBPerSecond);
    BIND(PL_StaticSlcCnt);
    BIND(Label_ScanBadCount);
    BIND(ComboBox_ScanBadCount);
    BIND(CheckBox_SupportInboxDiver);
    BIND(Button_FFU);
    BIND(CB_CheckTProg);
    BIND(CB_SlcTProgSorting);
    BIND(EDT_SlcTprog);
    BIND(LB_SlcTprog2);
    BIND(CB_TlcTProgSorting);
    BIND(EDT_TlcTprog);
    BIND(LB_TlcTprog2);
    BIND(CB_SlcNsPercentage);
    BIND(CMB_SlcNsPercentage);
    BIND(CheckBox_CheckPCIeLane);
    BIND(CB_MpNoResetCPU);
    BIND(CB_DownloadSPI);
    BIND(CB_DownloadEfuseKey);
    BIND(CB_ProgramEfuseKey);
    BIND(CB_ProgramProductionKey);
    BIND(CB_AutoSaveRDTResult);
    BIND(CheckBox_EnableNameSpace);
    BIND(CheckBox_Enable4KChunk);
    BIND(CheckBox_DownloadWDMPISP);
    BIND(CheckBox_WatchDog);
    BIND(CheckBox_BackgroundGC);
    BIND(CheckBox_CacheRead);
    BIND(CheckBox_ReadScrub);
    BIND(Label_ASIC_Level_SD);
    BIND(ComboBox_ASIC_Level_SD);
    BIND(CheckBox_CacheProgram);
    BIND(CheckBox_ModifyISPCID);
    BIND(CheckBox_DisableHMB);
    BIND(Label_SmartTemperature);
    BIND(ComboBox_SmartTemperature);
    BIND(Edit_SmartTemperatureValue);
    BIND(Label_SmartTemperatureRange);
    BIND(BTN_TemperatureOffsetSet);
    BIND(GroupBox_TCPIP);
    BIND(CheckBox_EraseSysBlock);
    BIND(CB_EraseWholeCard);
    BIND(CB_DumpSystemBlock);
    BIND(CheckBox_OnlyCheckIfSameGrade);
    BIND(Label_DoNotCheckB1xMix);
    BIND(CheckBox_WholeCardSLC);
    BIND(CheckBox_ModifyVDT);
    BIND(Button_SetVDT);
    BIND(CheckBox_PreCR);
    BIND(CheckBox_DisableODT);
    BIND(Label_OEMSecurity);
    BIND(ComboBox_OEMSecurity);
    BIND(BTN_SetPSID);
    BIND(CB_PsidFromFile);
    BIND(CheckBox_SupportRPMB);
    BIND(CB_EnableAPSTA);
    BIND(CB_SupportATAPassThrough);
    BIND(CB_IrstCmdEnable);
    BIND(CB_IdleGC);
    BIND(CB_WriteProtect);
    BIND(CB_BdbScan);
    BIND(PL_FixModeEraseCntTH);
    BIND(PL_SeqReadTH);
    BIND(PL_PeCycle);
    BIND(PL_WarningTemp);
    BIND(PL_CriticalTemp);
    BIND(PL_PS4MaxPower);
    BIND(CB_BypassExtPwrDn);
    BIND(BTN_FixPort);
    BIND(GB_FormatDisk);
    BIND(CB_Format);
    BIND(LB_FormatLabel);
    BIND(EDT_FormatLabel);
    BIND(CB_MagTableFile);
    BIND(EDT_MagTableFile);
    BIND(BTN_LoadMagTable);
    BIND(CB_OutputUART);
    BIND(Label_NPSS);
    BIND(ComboBox_NPSS);
    BIND(ComboBox_RS232Parity);
#undef BIND

    if (c_.ComboBox_RS232Parity)
        connect(c_.ComboBox_RS232Parity, &QComboBox::activated, this, [this] { ComboBox_RS232ParityChange(); });
    if (c_.CheckBox_EraseSysBlock)
        connect(c_.CheckBox_EraseSysBlock, &QAbstractButton::toggled, this, [this] { CheckBox_EraseSysBlockClick(); });
    if (c_.CheckBox_OnlyCheckIfSameGrade)
        connect(c_.CheckBox_OnlyCheckIfSameGrade, &QAbstractButton::toggled, this,
                [this] { CheckBox_OnlyCheckIfSameGradeClick(); });
    if (c_.CB_DumpSystemBlock)
        connect(c_.CB_DumpSystemBlock, &QAbstractButton::toggled, this, [this] { CB_DumpSystemBlockClick(); });
}

// The debug panels, the log box and the run page's extras.
void WindowGating::DebugAndRunControls(const __SYSTEM_INI& s) {
    Show({c_.PL_Guid}, s.ShowGUID);
    if (s.ShowTesterDebug) {
        WidenClient(form_);
        Show({c_.GroupBox_TesterDebugSection}, true);
    }
    page::SetChecked(c_.CB_EnableLog, s.SaveLogFile != 0);
    if (s.ShowOneSlotTesterDebug) {
        WidenClient(form_);
        Show({c_.GroupBox_OneSlot871Tester}, true);
    }
    Show({c_.CB_DoNotPowerOff}, s.ShowDoNotPowerOff);
    Show({c_.Button_ShowBarcodeInput}, s.ENABLEBARCODE || s.AutoBarCode);
    Show({c_.CheckBox_RepeatMP}, s.ShowRepeatMP);
    Show({c_.CB_DisableTranAdj}, s.ShowDisableTranAdj);
    Show({c_.GroupBoxCHCEMap}, s.ShowCHCEMap);
}

// The identity settings: PCIe and CID, spare ratio, firmware authentication.
void WindowGating::IdentityControls(const __SYSTEM_INI& s) {
    Show({c_.Label_PCIeSpeed, c_.ComboBox_PCIeSpeed, c_.ComboBox_PCIeLane, c_.Label_IEEE, c_.Edit_IEEE, c_.GroupBox_CID},
         s.ShowMostUsedCID);
    if (s.ShowSpareRatio) {
        Show({c_.Label_SpareRatio}, true);
        Show({c_.EDT_SpareRatio, c_.LB_SpareRatio2}, s.ManualSpareRatio);
        Show({c_.ComboBox_SpareRatio}, !s.ManualSpareRatio);
    } else {
        Show({c_.Label_SpareRatio, c_.EDT_SpareRatio, c_.LB_SpareRatio2, c_.ComboBox_SpareRatio}, false);
    }
    Show({c_.Button_FWAuthentication, c_.CB_EnFWAuthentication}, s.FWAuthentication);
}

// Burn-in saving, the tester tests, SMART clearing and the burn-in mode box.
void WindowGating::BurnInAndTesterControls(const __SYSTEM_INI& s) {
    if (s.ReadRDTThenPowerOff) Show({c_.CheckBox_RDTResultSaveAll}, false);
    Show({c_.CheckBox_StopTestTester, c_.Button_TestTester, c_.Button_TestRDTPowerOnOff}, s.ShowTestTester);
    if (s.ENABLECLEARSMARTFEATURE || s.ENABLECLEARSMARTTOOL) {
        Show({c_.CheckBox_ClearSmart}, true);
        Preset(c_.CheckBox_ClearSmart, s.DoClearSmart != 0);
    } else {
        Show({c_.CheckBox_ClearSmart}, false);
        SetDoClearSmart(false);
    }
    Show({c_.CB_ChkRDTMode}, !s.EnProductionMode);
}

// The one-button burn-in result, and the forced cut-off that follows from it.
void WindowGating::OneButtonBurnInResult(const __SYSTEM_INI& s) {
    const bool oneButton = s.ShowOneButtonShowRDTResult || s.MorvaneMPMode;
    if (oneButton) {
        QWidget* b = c_.Button_OneButtonRDTResult;
        page::SetVisible(b, true);
        if (b) b->move(b->x(), kOneButtonRdtTop);
        Show({c_.GroupBox_PCIeTesterPowerRDTPage, c_.CheckBox_RDTResultSaveAll, c_.Button_SaveRDTResult,
                 c_.Button_ShowRDTResult},
             false);
    } else {
        Show({c_.Button_OneButtonRDTResult}, false);
    }
    SetForceCutOffTimeOut(NormalizedForceCutOffTimeOut(s.ForceCutOffTimeOut, oneButton));
}

// The write-performance test.
void WindowGating::WritePerformanceControls(const __SYSTEM_INI& s) {
    if (s.EnCheckProgTime) {
        Show({c_.CheckBox_TestWritePerformance, c_.Label_MinSpeed, c_.Edit_WritePerformanceRequire,
                 c_.Label_MBPerSecond},
             true);
        if (!Preset(c_.CheckBox_TestWritePerformance, false)) form_.Parameter().CheckBox_TestWritePerformanceClick(nullptr);
    } else {
        Show({c_.CheckBox_TestWritePerformance, c_.Label_MinSpeed, c_.Edit_WritePerformanceRequire,
                 c_.Label_MBPerSecond},
             false);
    }
}

// Option boxes of the parameter page.
void WindowGating::ParameterOptionBoxes(const __SYSTEM_INI& s) {
    Show({c_.PL_StaticSlcCnt}, s.ShowStaticSlcCnt);
    Show({c_.Label_ScanBadCount, c_.ComboBox_ScanBadCount}, s.ShowScanBadCount);
    if (s.ShowUseInboxDriver) {
        Show({c_.CheckBox_SupportInboxDiver}, true);
        if (!Preset(c_.CheckBox_SupportInboxDiver, s.UseInboxDriver != 0)) {
            if (form_.Run) form_.Run->CheckBox_SupportInboxDiverClick();
        }
    } else {
        Show({c_.CheckBox_SupportInboxDiver}, false);
        SetUseInboxDriver(false);
    }
    Show({c_.Button_FFU}, s.ShowFFU);
    Show({c_.CB_CheckTProg}, s.ShowCheckTProg);
    Show({c_.CB_SlcTProgSorting, c_.EDT_SlcTprog, c_.LB_SlcTprog2}, s.ShowSlcTProgSorting);
    Show({c_.CB_TlcTProgSorting, c_.EDT_TlcTprog, c_.LB_TlcTprog2}, s.ShowTlcTProgSorting);
    Show({c_.CB_SlcNsPercentage, c_.CMB_SlcNsPercentage}, s.ShowSlcNsPercentage);
    Show({c_.CheckBox_CheckPCIeLane}, s.ShowCheckPCIeLane);
    Show({c_.CB_MpNoResetCPU}, s.MpNoResetCPU);
    Show({c_.CB_DownloadSPI}, s.ShowDownloadSPI);
    Show({c_.CB_DownloadEfuseKey, c_.CB_ProgramEfuseKey, c_.CB_ProgramProductionKey}, s.ShowEfuseSecurity);
    Show({c_.CB_AutoSaveRDTResult}, s.ShowAutoSaveRDTResult);
    Show({c_.CheckBox_EnableNameSpace}, s.ShowMultiNameSpace);
    Show({c_.CheckBox_Enable4KChunk}, !s.EmberFirmware && s.Show4KChunk);
}

// The boxes of the Halcyon edition (not with a vendor firmware folder).
void WindowGating::HalcyonEditionBoxes(const __SYSTEM_INI& s) {
    if (s.Halcyon && !s.VendorFirmwareFolderFound) {
        Show({c_.CheckBox_DownloadWDMPISP, c_.CheckBox_WatchDog, c_.CheckBox_BackgroundGC, c_.CheckBox_CacheRead,
                 c_.CheckBox_ReadScrub},
             true);
        if (s.Marlow) {
            if (auto* b = c_.CheckBox_Enable4KChunk) b->setText(QStringLiteral("Enable Raid"));
        } else {
            Show({c_.Label_ASIC_Level_SD, c_.ComboBox_ASIC_Level_SD}, true);
        }
    }
}

// Drive features and the SMART temperature.
void WindowGating::DriveFeatureBoxes(const __SYSTEM_INI& s) {
    Show({c_.CheckBox_CacheProgram}, s.ShowCacheProgram);
    Show({c_.CheckBox_ModifyISPCID}, s.ShowModifyISPCID);
    Show({c_.CheckBox_DisableHMB}, s.ShowDisableHMB);
    Show({c_.Label_SmartTemperature, c_.ComboBox_SmartTemperature, c_.Edit_SmartTemperatureValue,
             c_.Label_SmartTemperatureRange},
         s.ShowSmartTemperature);
    Show({c_.BTN_TemperatureOffsetSet}, s.ShowSmartTemperatureOffset);
}

// The line host over TCP/IP.
void WindowGating::NetworkControls(const __SYSTEM_INI& s) {
    Show({c_.GroupBox_TCPIP}, s.ENABLENETCONNECT);
    if (s.ENABLENETCONNECT) form_.TCPIPInit(nullptr);
}

// The system-block, whole-card and same-grade modes.
void WindowGating::SystemBlockAndGradeBoxes(const __SYSTEM_INI& s) {
    if (s.ShowEraseSystemBlock) {
        Show({c_.CheckBox_EraseSysBlock}, true);
        Preset(c_.CheckBox_EraseSysBlock, s.DoEraseSysBlock != 0);
    } else {
        Show({c_.CheckBox_EraseSysBlock}, false);
        SetDoEraseSysBlock(false);
    }
    Show({c_.CB_EraseWholeCard}, s.ShowEraseWholeCard);
    if (s.ShowDumpSysBlock) {
        Show({c_.CB_DumpSystemBlock}, true);
        Preset(c_.CB_DumpSystemBlock, s.DoDumpSysBlock != 0);
    } else {
        Show({c_.CB_DumpSystemBlock}, false);
        Preset(c_.CB_DumpSystemBlock, false);
    }
    if (s.ShowOnlyCheckB1xMix) {
        Show({c_.CheckBox_OnlyCheckIfSameGrade}, true);
        Preset(c_.CheckBox_OnlyCheckIfSameGrade, s.OnlyCheckB1xSameGrade != 0);
        Show({c_.Label_DoNotCheckB1xMix}, !s.CheckB1xMix);
    } else {
        Show({c_.CheckBox_OnlyCheckIfSameGrade}, false);
        SetOnlyCheckB1xSameGrade(false);
    }
}

// The configuration list from another folder.
void WindowGating::ConfigurationFromPath(const __SYSTEM_INI& s) {
    if (s.IsLoadConfigFrom && CopyConfigFromPath() && form_.ConfigList) form_.ConfigList->LoadConfigList();
}

// The remaining feature boxes.
void WindowGating::FeatureBoxes(const __SYSTEM_INI& s) {
    Show({c_.CheckBox_WholeCardSLC}, s.ShowWholeCardSLC);
    Show({c_.CheckBox_ModifyVDT, c_.Button_SetVDT}, s.ShowModifyVDT);
    Show({c_.CheckBox_PreCR}, s.ShowPreCR);
    Show({c_.CheckBox_DisableODT}, s.ShowDisableODT || s.ShowRWODTAlwaysOn);
    Show({c_.Label_OEMSecurity, c_.ComboBox_OEMSecurity}, s.ShowSecurity);
    Show({c_.BTN_SetPSID}, s.ShowSupportPSID);
    Show({c_.CB_PsidFromFile}, s.EnableLoadPSID);
    Show({c_.CheckBox_SupportRPMB}, s.ShowSupportRPMB);
    Show({c_.CB_EnableAPSTA}, s.ShowEnableAPSTA);
    Show({c_.CB_SupportATAPassThrough}, s.ShowATAPassThrough);
    Show({c_.CB_IrstCmdEnable}, s.ShowIrstPassthrough);
    Show({c_.CB_IdleGC}, s.ShowIdleGC);
    Show({c_.CB_WriteProtect}, s.ShowEnableWriteProtect);
    Show({c_.CB_BdbScan}, s.ShowEnableBdgScan);
    Show({c_.PL_FixModeEraseCntTH}, s.ShowFixModeEraseCntTH);
    Show({c_.PL_SeqReadTH}, s.ShowSeqReadTH);
    Show({c_.PL_PeCycle}, s.ShowPeCycle);
    Show({c_.PL_WarningTemp}, s.ShowWarningTemp);
    Show({c_.PL_CriticalTemp}, s.ShowCriticalTemp);
    Show({c_.PL_PS4MaxPower}, s.ShowPs4MaxPower);
    Show({c_.CB_BypassExtPwrDn}, s.ShowBypassExtPwrDn);
    Show({c_.BTN_FixPort}, s.FixPortEnable);
    Show({c_.GB_FormatDisk, c_.CB_Format, c_.LB_FormatLabel, c_.EDT_FormatLabel}, s.FormatEnable);
    Show({c_.CB_MagTableFile, c_.EDT_MagTableFile, c_.BTN_LoadMagTable}, s.ManualMagTable);
}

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
void WindowGating::DependSystemIniToUpdateUIorOption(QObject*) {
    const __SYSTEM_INI& s = SystemIni;
    DebugAndRunControls(s);
    IdentityControls(s);
    BurnInAndTesterControls(s);
    OneButtonBurnInResult(s);
    WritePerformanceControls(s);
    ParameterOptionBoxes(s);
    HalcyonEditionBoxes(s);
    DriveFeatureBoxes(s);
    NetworkControls(s);
    SystemBlockAndGradeBoxes(s);
    ConfigurationFromPath(s);
    FeatureBoxes(s);
}

void WindowGating::InitPageShowOrHideOption(QObject*) {
    form_.SetTabSheetVisible("TS_LightSwitch", SystemIni.UseLightSwitchPage != 0);
    if (SystemIni.QORMPMode)
        form_.QORMPModePageInit(nullptr);
    else
        form_.SetTabSheetVisible("TS_KestraQOR", false);
    if (SystemIni.ENABLECLEARSMARTTOOL) form_.ClearSmartToolInit(nullptr);

    auto shown = [](const QWidget* w) { return form::IsShown(w); };
    auto place = [](QWidget* w, int top) {
        if (w) w->move(w->x(), top);
    };

    int y = 15;
    for (QWidget* n : {c_.CB_OutputUART, c_.CheckBox_PreCR, c_.CheckBox_DisableHMB, c_.CheckBox_WatchDog,
                          c_.CheckBox_SupportRPMB, c_.CB_SupportATAPassThrough, c_.CB_BypassExtPwrDn, c_.CB_EnableAPSTA,
                          c_.CB_IrstCmdEnable, c_.CB_IdleGC, c_.CB_WriteProtect, c_.CB_BdbScan}) {
        if (!shown(n)) continue;
        place(n, y);
        y += 15;
    }

    y = 10;
    if (shown(c_.Label_NPSS)) {
        place(c_.Label_NPSS, y);
        place(c_.ComboBox_NPSS, y);
        y += 21;
    }
    if (shown(c_.Label_OEMSecurity)) {
        for (QWidget* n : {c_.Label_OEMSecurity, c_.ComboBox_OEMSecurity, c_.BTN_SetPSID}) place(n, y);
        y += 21;
    }
    if (shown(c_.CheckBox_ModifyVDT)) {
        place(c_.CheckBox_ModifyVDT, y);
        place(c_.Button_SetVDT, y - 3);
        y += 16;
    }
    if (shown(c_.CheckBox_EnableNameSpace)) {
        place(c_.CheckBox_EnableNameSpace, y);
        y += 16;
    }
    if (shown(c_.CB_SlcNsPercentage)) {
        place(c_.CB_SlcNsPercentage, y);
        place(c_.CMB_SlcNsPercentage, y - 2);
        y += 18;
    }
    if (shown(c_.CheckBox_BackgroundGC) || shown(c_.CheckBox_ReadScrub)) {
        place(c_.CheckBox_BackgroundGC, y);
        place(c_.CheckBox_ReadScrub, y);
        y += 16;
    }
    if (shown(c_.CheckBox_CacheProgram) || shown(c_.CheckBox_CacheRead)) {
        place(c_.CheckBox_CacheProgram, y);
        place(c_.CheckBox_CacheRead, y);
        y += 12;
    }
    for (QWidget* n : {c_.PL_SeqReadTH, c_.PL_FixModeEraseCntTH, c_.PL_PS4MaxPower}) {
        if (!shown(n)) continue;
        place(n, y);
        y += 21;
    }
}

void WindowGating::ComboBox_RS232ParityChange() {
    WriteBackRS232Parity(page::Index(c_.ComboBox_RS232Parity));
}

void WindowGating::CheckBox_EraseSysBlockClick() {
    const bool on = page::IsChecked(c_.CheckBox_EraseSysBlock);
    if (!ChangeDoEraseSysBlock(on) || !on) return;
    for (QWidget* n : {c_.CheckBox_ClearSmart, c_.CheckBox_OnlyCheckIfSameGrade, c_.CB_DumpSystemBlock})
        page::SetChecked(n, false);
}

void WindowGating::CheckBox_OnlyCheckIfSameGradeClick() {
    const bool on = page::IsChecked(c_.CheckBox_OnlyCheckIfSameGrade);
    if (!ChangeOnlyCheckB1xSameGrade(on) || !on) return;
    for (QWidget* n : {c_.CheckBox_ClearSmart, c_.CheckBox_EraseSysBlock}) page::SetChecked(n, false);
}

void WindowGating::CB_DumpSystemBlockClick() {
    const bool on = page::IsChecked(c_.CB_DumpSystemBlock);
    if (!ChangeDoDumpSysBlock(on) || !on) return;
    for (QWidget* n : {c_.CheckBox_ClearSmart, c_.CheckBox_OnlyCheckIfSameGrade, c_.CheckBox_EraseSysBlock})
        page::SetChecked(n, false);
}
