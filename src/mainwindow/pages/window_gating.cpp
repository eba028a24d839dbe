/*
 * Fits the window to the station settings in SystemIni by showing, hiding and presetting optional
 * controls. DependSystemIniToUpdateUIorOption runs the groups in a fixed order, and each passes
 * its flags to the page or panel that owns the controls. Some groups also change run settings:
 * hiding certain boxes switches their function off, and the forced cut-off time is brought into a
 * usable range. InitPageShowOrHideOption is a separate entry that deals with whole tabs and the
 * set-up of special pages.
 */
#include "mainwindow/pages/window_gating.h"

#include "config/config_list.h"
#include "config/system_ini.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/config_list_page.h"
#include "mainwindow/pages/line_host_panel.h"
#include "mainwindow/pages/page_access.h"
#include "mainwindow/pages/parameter_page.h"
#include "mainwindow/pages/rdt_result_page.h"
#include "mainwindow/run_panel.h"

// The pages answer for their own controls; the gating reaches them through the
// page objects, which the window makes in its constructor (before the gating runs).

namespace {

constexpr int kWideClientWidth = 1330;

using Option = ParameterPage::StationOption;
using RunOption = RunPanel::StationOption;

// The minimum on the central widget keeps the width from being lost later, while the resize
// applies it at once. The width becomes exactly this value and the height is kept. Both debug
// panels use the same width, so showing both does not widen the window twice.
void WidenClient(TMainForm& f) {
    if (QWidget* client = f.centralWidget()) client->setMinimumWidth(kWideClientWidth);
    f.resize(kWideClientWidth, f.height());
}

}  // namespace

// Construction only stores the form; no control is touched until one of the two entry methods is
// called.
WindowGating::WindowGating(TMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("WindowGating"));
}

// The debug panels, the log box and the run page's extras.
void WindowGating::DebugAndRunControls(const __SYSTEM_INI& s) {
    ParameterPage& p = form_.Parameter();
    RunPanel& run = *form_.Run;
    p.SetStationOptionShown(Option::Guid, s.ShowGUID);
    // Only the set flag acts here: with it off, the panel keeps the visibility it already had,
    // unlike the options further down that are written either way. The one-slot panel follows the
    // same rule.
    if (s.ShowTesterDebug) {
        WidenClient(form_);
        run.SetStationOptionShown(RunOption::TesterDebug, true);
    }
    page::SetChecked(form_.Ctl("CB_EnableLog"), s.SaveLogFile != 0);
    if (s.ShowOneSlotTesterDebug) {
        WidenClient(form_);
        run.SetStationOptionShown(RunOption::OneSlotTesterDebug, true);
    }
    run.SetStationOptionShown(RunOption::DoNotPowerOff, s.ShowDoNotPowerOff);
    // Either barcode setting is enough to show the input.
    run.SetStationOptionShown(RunOption::BarcodeInput, s.ENABLEBARCODE || s.AutoBarCode);
    run.SetStationOptionShown(RunOption::RepeatRun, s.ShowRepeatMP);
    p.SetStationOptionShown(Option::DisableTranAdj, s.ShowDisableTranAdj);
    p.SetStationOptionShown(Option::ChCeMap, s.ShowCHCEMap);
}

// The identity settings: PCIe and CID, spare ratio, firmware authentication.
void WindowGating::IdentityControls(const __SYSTEM_INI& s) {
    ParameterPage& p = form_.Parameter();
    p.SetStationOptionShown(Option::MostUsedCid, s.ShowMostUsedCID);
    // With spare ratio on, the label appears with exactly one of the two inputs: the manual one if
    // ManualSpareRatio is set, otherwise the list. With it off, all three are hidden, whatever
    // ManualSpareRatio says.
    if (s.ShowSpareRatio) {
        p.SetStationOptionShown(Option::SpareRatioLabel, true);
        p.SetStationOptionShown(Option::ManualSpareRatio, s.ManualSpareRatio);
        p.SetStationOptionShown(Option::SpareRatioList, !s.ManualSpareRatio);
    } else {
        for (Option o : {Option::SpareRatioLabel, Option::ManualSpareRatio, Option::SpareRatioList})
            p.SetStationOptionShown(o, false);
    }
    p.SetStationOptionShown(Option::FwAuthentication, s.FWAuthentication);
}

// Burn-in saving, the tester tests, SMART clearing and the burn-in mode box.
void WindowGating::BurnInAndTesterControls(const __SYSTEM_INI& s) {
    RunPanel& run = *form_.Run;
    // This only hides the box and does not show it again when the option is off.
    // OneButtonBurnInResult runs later and can hide it as well.
    if (s.ReadRDTThenPowerOff) form_.RdtResult->SetSaveAllShown(false);
    run.SetStationOptionShown(RunOption::TesterTests, s.ShowTestTester);
    // Either setting offers the box, and DoClearSmart then decides whether it starts ticked.
    if (s.ENABLECLEARSMARTFEATURE || s.ENABLECLEARSMARTTOOL) {
        run.SetStationOptionShown(RunOption::ClearSmart, true);
        run.PresetStationOption(RunOption::ClearSmart, s.DoClearSmart != 0);
    } else {
        run.SetStationOptionShown(RunOption::ClearSmart, false);
        // The operator cannot untick a hidden box, so the function is switched off along with it;
        // otherwise a DoClearSmart left on in the settings would still apply unseen.
        SetDoClearSmart(false);
    }
    // The sense is inverted: the box is offered only outside production mode.
    form_.Parameter().SetStationOptionShown(Option::BurnInCheck, !s.EnProductionMode);
}

// The one-button burn-in result, and the forced cut-off that follows from it.
void WindowGating::OneButtonBurnInResult(const __SYSTEM_INI& s) {
    // Either setting selects the one-button page, and the same result picks the limits for the
    // cut-off time below, so the page and the timeout cannot disagree.
    const bool oneButton = s.ShowOneButtonShowRDTResult || s.MorvaneMPMode;
    if (oneButton)
        form_.RdtResult->ShowOneButtonInPlaceOfSaveAndShow();
    else
        form_.RdtResult->SetOneButtonShown(false);
    SetForceCutOffTimeOut(NormalizedForceCutOffTimeOut(s.ForceCutOffTimeOut, oneButton));
}

// The write-performance test.
void WindowGating::WritePerformanceControls(const __SYSTEM_INI& s) {
    ParameterPage& p = form_.Parameter();
    p.SetStationOptionShown(Option::WritePerformance, s.EnCheckProgTime);
    // When offered, the test starts from its off preset instead of a value from the settings.
    if (s.EnCheckProgTime) p.PresetWritePerformanceOff();
}

// Option boxes of the parameter page and the run's inbox driver, firmware
// update and CPU reset.
void WindowGating::ParameterOptionBoxes(const __SYSTEM_INI& s) {
    ParameterPage& p = form_.Parameter();
    RunPanel& run = *form_.Run;
    p.SetStationOptionShown(Option::StaticSlcCount, s.ShowStaticSlcCnt);
    p.SetStationOptionShown(Option::ScanBadCount, s.ShowScanBadCount);
    if (s.ShowUseInboxDriver) {
        run.SetStationOptionShown(RunOption::InboxDriver, true);
        // When the preset returns false, the click handler is called directly, so its work is done
        // in that case too. The other presets in this class ignore the return value.
        if (!run.PresetStationOption(RunOption::InboxDriver, s.UseInboxDriver != 0)) run.CheckBox_SupportInboxDiverClick();
    } else {
        run.SetStationOptionShown(RunOption::InboxDriver, false);
        // As with SMART clearing, a hidden box must not leave its function on.
        SetUseInboxDriver(false);
    }
    run.SetStationOptionShown(RunOption::FirmwareUpdate, s.ShowFFU);
    p.SetStationOptionShown(Option::CheckTProg, s.ShowCheckTProg);
    p.SetStationOptionShown(Option::SlcTProgSorting, s.ShowSlcTProgSorting);
    p.SetStationOptionShown(Option::TlcTProgSorting, s.ShowTlcTProgSorting);
    p.SetStationOptionShown(Option::SlcNsPercentage, s.ShowSlcNsPercentage);
    p.SetStationOptionShown(Option::CheckPCIeLane, s.ShowCheckPCIeLane);
    run.SetStationOptionShown(RunOption::NoResetCpu, s.MpNoResetCPU);
    p.SetStationOptionShown(Option::DownloadSpi, s.ShowDownloadSPI);
    p.SetStationOptionShown(Option::EfuseSecurity, s.ShowEfuseSecurity);
    p.SetStationOptionShown(Option::AutoSaveBurnInResult, s.ShowAutoSaveRDTResult);
    p.SetStationOptionShown(Option::MultiNameSpace, s.ShowMultiNameSpace);
    // EmberFirmware overrides the show flag: the box needs Show4KChunk set and EmberFirmware
    // clear.
    p.SetStationOptionShown(Option::Chunk4K, !s.EmberFirmware && s.Show4KChunk);
}

// The boxes of the Halcyon edition (not with a vendor firmware folder).
void WindowGating::HalcyonEditionBoxes(const __SYSTEM_INI& s) {
    // Returning early leaves these boxes as they are; nothing here hides them.
    if (!s.Halcyon || s.VendorFirmwareFolderFound) return;
    ParameterPage& p = form_.Parameter();
    p.SetStationOptionShown(Option::HalcyonBoxes, true);
    // Marlow stations get the changed caption and the others the AsicLevel box, never both. This
    // runs after ParameterOptionBoxes has set the visibility of Chunk4K.
    if (s.Marlow)
        p.CaptionChunkBoxEnableRaid();
    else
        p.SetStationOptionShown(Option::AsicLevel, true);
}

// Drive features and the SMART temperature.
void WindowGating::DriveFeatureBoxes(const __SYSTEM_INI& s) {
    ParameterPage& p = form_.Parameter();
    p.SetStationOptionShown(Option::CacheProgram, s.ShowCacheProgram);
    p.SetStationOptionShown(Option::ModifyIspCid, s.ShowModifyISPCID);
    p.SetStationOptionShown(Option::DisableHmb, s.ShowDisableHMB);
    p.SetStationOptionShown(Option::SmartTemperature, s.ShowSmartTemperature);
    // The offset has its own flag, so it can be shown without the temperature box.
    p.SetStationOptionShown(Option::TemperatureOffset, s.ShowSmartTemperatureOffset);
}

// The line host over TCP/IP.
void WindowGating::NetworkControls(const __SYSTEM_INI& s) {
    form_.LineHost->SetTcpGroupShown(s.ENABLENETCONNECT);
    // The initialisation is called on each pass with the option on, so running the gating again
    // calls it again.
    if (s.ENABLENETCONNECT) form_.TCPIPInit(nullptr);
}

// The system-block, whole-card and same-grade modes (a preset box's reaction
// runs where its rule stands).
void WindowGating::SystemBlockAndGradeBoxes(const __SYSTEM_INI& s) {
    RunPanel& run = *form_.Run;
    if (s.ShowEraseSystemBlock) {
        run.SetStationOptionShown(RunOption::EraseSystemBlock, true);
        run.PresetStationOption(RunOption::EraseSystemBlock, s.DoEraseSysBlock != 0);
    } else {
        run.SetStationOptionShown(RunOption::EraseSystemBlock, false);
        // Hiding the box also clears the erase setting, so a stored DoEraseSysBlock cannot act
        // without a visible box.
        SetDoEraseSysBlock(false);
    }
    run.SetStationOptionShown(RunOption::EraseWholeCard, s.ShowEraseWholeCard);
    if (s.ShowDumpSysBlock) {
        run.SetStationOptionShown(RunOption::DumpSystemBlock, true);
        run.PresetStationOption(RunOption::DumpSystemBlock, s.DoDumpSysBlock != 0);
    } else {
        run.SetStationOptionShown(RunOption::DumpSystemBlock, false);
        // Here the function is turned off through the box's own preset, not through a setter as in
        // the neighbouring branches, so the box itself is addressed even though it is hidden.
        run.PresetStationOption(RunOption::DumpSystemBlock, false);
    }
    if (s.ShowOnlyCheckB1xMix) {
        run.SetStationOptionShown(RunOption::SameGrade, true);
        run.PresetStationOption(RunOption::SameGrade, s.OnlyCheckB1xSameGrade != 0);
        // The label shows when CheckB1xMix is off. It is only touched in this branch; hiding the
        // same-grade box leaves it as it was.
        page::SetVisible(form_.Ctl("Label_DoNotCheckB1xMix"), !s.CheckB1xMix);
    } else {
        run.SetStationOptionShown(RunOption::SameGrade, false);
        SetOnlyCheckB1xSameGrade(false);
    }
}

// The configuration list from another folder.
void WindowGating::ConfigurationFromPath(const __SYSTEM_INI& s) {
    // The order of the conditions matters: the copy is attempted only with the option on, and the
    // list is reloaded only after the copy reports success. The copy does not depend on the list
    // page existing; only the reload does.
    if (s.IsLoadConfigFrom && CopyConfigFromPath() && form_.ConfigList) form_.ConfigList->LoadConfigList();
}

// The remaining feature boxes.
void WindowGating::FeatureBoxes(const __SYSTEM_INI& s) {
    ParameterPage& p = form_.Parameter();
    p.SetStationOptionShown(Option::WholeCardSlc, s.ShowWholeCardSLC);
    p.SetStationOptionShown(Option::ModifyVdt, s.ShowModifyVDT);
    p.SetStationOptionShown(Option::PreCr, s.ShowPreCR);
    // One box serves two settings, and either of them shows it.
    p.SetStationOptionShown(Option::DisableOdt, s.ShowDisableODT || s.ShowRWODTAlwaysOn);
    p.SetStationOptionShown(Option::OemSecurity, s.ShowSecurity);
    p.SetStationOptionShown(Option::SetPsid, s.ShowSupportPSID);
    p.SetStationOptionShown(Option::PsidFromFile, s.EnableLoadPSID);
    p.SetStationOptionShown(Option::Rpmb, s.ShowSupportRPMB);
    p.SetStationOptionShown(Option::Apst, s.ShowEnableAPSTA);
    p.SetStationOptionShown(Option::AtaPassThrough, s.ShowATAPassThrough);
    p.SetStationOptionShown(Option::IrstPassThrough, s.ShowIrstPassthrough);
    p.SetStationOptionShown(Option::IdleGc, s.ShowIdleGC);
    p.SetStationOptionShown(Option::WriteProtect, s.ShowEnableWriteProtect);
    p.SetStationOptionShown(Option::BdbScan, s.ShowEnableBdgScan);
    p.SetStationOptionShown(Option::FixModeEraseCountTh, s.ShowFixModeEraseCntTH);
    p.SetStationOptionShown(Option::SeqReadTh, s.ShowSeqReadTH);
    p.SetStationOptionShown(Option::PeCycle, s.ShowPeCycle);
    p.SetStationOptionShown(Option::WarningTemp, s.ShowWarningTemp);
    p.SetStationOptionShown(Option::CriticalTemp, s.ShowCriticalTemp);
    p.SetStationOptionShown(Option::Ps4MaxPower, s.ShowPs4MaxPower);
    p.SetStationOptionShown(Option::BypassExtPowerDown, s.ShowBypassExtPwrDn);
    form_.Run->SetStationOptionShown(RunOption::FixPort, s.FixPortEnable);
    p.SetStationOptionShown(Option::FormatDisk, s.FormatEnable);
    p.SetStationOptionShown(Option::MagTableFile, s.ManualMagTable);
}

// Zero stands for "use the default" and is tested first, since it would otherwise fall under the
// short-time rule. On the one-button page 0 gives 60, 29 gives 150 and 30 stays 30; elsewhere 0
// gives 600, 39 gives 150 and 40 stays 40. Negative values also give 150. Passing a result in
// again with the same page kind returns it unchanged.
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
    // This is a reference to the live settings, not a copy, so a change that one group or a box's
    // reaction makes to SystemIni is seen by the groups after it.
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
    // The tab is only hidden explicitly. With the mode on, everything about the page is left to
    // its initialisation.
    if (SystemIni.QORMPMode)
        form_.QORMPModePageInit(nullptr);
    else
        form_.SetTabSheetVisible("TS_KestraQOR", false);
    // The tool's page is set up only with this setting, whereas ENABLECLEARSMARTFEATURE alone just
    // brings the run panel's box in BurnInAndTesterControls.
    if (SystemIni.ENABLECLEARSMARTTOOL) form_.ClearSmartToolInit(nullptr);
    form_.Parameter().PackControllerOptions();
}
