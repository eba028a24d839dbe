// The station's options on the parameter page: the controls each station option
// shows or hides, the presets the window's option gating asks for, and the
// packing of the two option columns (WindowGating says which, in its order).
#include <QAbstractButton>
#include <QWidget>
#include <algorithm>
#include <iterator>

#include "mainwindow/pages/page_access.h"
#include "mainwindow/pages/parameter_page.h"

namespace {

using Option = ParameterPage::StationOption;

// The controls of each station option (unused slots name no control).
struct OptionControls {
    Option option;
    // A row with fewer than six names leaves its last slots value-initialised, and the loop in
    // SetStationOptionShown skips those. The MostUsedCid row already fills all six, so a longer
    // row needs a larger array here.
    form::ControlName controls[6];
};
// clang-format off
const OptionControls kStationOptions[] = {
    {Option::Guid, {"PL_Guid"}},
    {Option::DisableTranAdj, {"CB_DisableTranAdj"}},
    {Option::ChCeMap, {"GroupBoxCHCEMap"}},
    {Option::MostUsedCid, {"Label_PCIeSpeed", "ComboBox_PCIeSpeed", "ComboBox_PCIeLane", "Label_IEEE", "Edit_IEEE", "GroupBox_CID"}},
    {Option::SpareRatioLabel, {"Label_SpareRatio"}},
    {Option::ManualSpareRatio, {"EDT_SpareRatio", "LB_SpareRatio2"}},
    {Option::SpareRatioList, {"ComboBox_SpareRatio"}},
    {Option::FwAuthentication, {"Button_FWAuthentication", "CB_EnFWAuthentication"}},
    {Option::BurnInCheck, {"CB_ChkRDTMode"}},
    {Option::WritePerformance, {"CheckBox_TestWritePerformance", "Label_MinSpeed", "Edit_WritePerformanceRequire", "Label_MBPerSecond"}},
    {Option::StaticSlcCount, {"PL_StaticSlcCnt"}},
    {Option::ScanBadCount, {"Label_ScanBadCount", "ComboBox_ScanBadCount"}},
    {Option::CheckTProg, {"CB_CheckTProg"}},
    {Option::SlcTProgSorting, {"CB_SlcTProgSorting", "EDT_SlcTprog", "LB_SlcTprog2"}},
    {Option::TlcTProgSorting, {"CB_TlcTProgSorting", "EDT_TlcTprog", "LB_TlcTprog2"}},
    {Option::SlcNsPercentage, {"CB_SlcNsPercentage", "CMB_SlcNsPercentage"}},
    {Option::CheckPCIeLane, {"CheckBox_CheckPCIeLane"}},
    {Option::DownloadSpi, {"CB_DownloadSPI"}},
    {Option::EfuseSecurity, {"CB_DownloadEfuseKey", "CB_ProgramEfuseKey", "CB_ProgramProductionKey"}},
    {Option::AutoSaveBurnInResult, {"CB_AutoSaveRDTResult"}},
    {Option::MultiNameSpace, {"CheckBox_EnableNameSpace"}},
    {Option::Chunk4K, {"CheckBox_Enable4KChunk"}},
    {Option::HalcyonBoxes, {"CheckBox_DownloadWDMPISP", "CheckBox_WatchDog", "CheckBox_BackgroundGC", "CheckBox_CacheRead", "CheckBox_ReadScrub"}},
    {Option::AsicLevel, {"Label_ASIC_Level_SD", "ComboBox_ASIC_Level_SD"}},
    {Option::CacheProgram, {"CheckBox_CacheProgram"}},
    {Option::ModifyIspCid, {"CheckBox_ModifyISPCID"}},
    {Option::DisableHmb, {"CheckBox_DisableHMB"}},
    {Option::SmartTemperature, {"Label_SmartTemperature", "ComboBox_SmartTemperature", "Edit_SmartTemperatureValue", "Label_SmartTemperatureRange"}},
    {Option::TemperatureOffset, {"BTN_TemperatureOffsetSet"}},
    {Option::WholeCardSlc, {"CheckBox_WholeCardSLC"}},
    {Option::ModifyVdt, {"CheckBox_ModifyVDT", "Button_SetVDT"}},
    {Option::PreCr, {"CheckBox_PreCR"}},
    {Option::DisableOdt, {"CheckBox_DisableODT"}},
    {Option::OemSecurity, {"Label_OEMSecurity", "ComboBox_OEMSecurity"}},
    {Option::SetPsid, {"BTN_SetPSID"}},
    {Option::PsidFromFile, {"CB_PsidFromFile"}},
    {Option::Rpmb, {"CheckBox_SupportRPMB"}},
    {Option::Apst, {"CB_EnableAPSTA"}},
    {Option::AtaPassThrough, {"CB_SupportATAPassThrough"}},
    {Option::IrstPassThrough, {"CB_IrstCmdEnable"}},
    {Option::IdleGc, {"CB_IdleGC"}},
    {Option::WriteProtect, {"CB_WriteProtect"}},
    {Option::BdbScan, {"CB_BdbScan"}},
    {Option::FixModeEraseCountTh, {"PL_FixModeEraseCntTH"}},
    {Option::SeqReadTh, {"PL_SeqReadTH"}},
    {Option::PeCycle, {"PL_PeCycle"}},
    {Option::WarningTemp, {"PL_WarningTemp"}},
    {Option::CriticalTemp, {"PL_CriticalTemp"}},
    {Option::Ps4MaxPower, {"PL_PS4MaxPower"}},
    {Option::BypassExtPowerDown, {"CB_BypassExtPwrDn"}},
    {Option::FormatDisk, {"GB_FormatDisk", "CB_Format", "LB_FormatLabel", "EDT_FormatLabel"}},
    {Option::MagTableFile, {"CB_MagTableFile", "EDT_MagTableFile", "BTN_LoadMagTable"}},
};
// clang-format on

}  // namespace

// Looks the option up by a linear search and applies one visibility to each control its row names.
// The search stops at the first match, so a second row for the same option would have no effect;
// new controls belong in the existing row. Positions are not touched here, so
// PackControllerOptions has to run after the showing and hiding to close the gaps.
void ParameterPage::SetStationOptionShown(StationOption option, bool shown) {
    const auto* row = std::find_if(std::begin(kStationOptions), std::end(kStationOptions),
                                   [option](const OptionControls& r) { return r.option == option; });
    // An option without a row leaves the form as it is.
    if (row == std::end(kStationOptions)) return;
    // For SlcNsPercentage the loop sets the box and its combo, then passes over four empty slots.
    for (form::ControlName n : row->controls)
        if (n) page::SetVisible(Ctl(n), shown);
}

// Leaves the box unchecked and makes sure its reaction has run, whichever state the box was in
// before.
void ParameterPage::PresetWritePerformanceOff() {
    // a box that changes runs its reaction through the change
    auto* box = Ctl<QAbstractButton>("CheckBox_TestWritePerformance");
    // The return keeps the reaction from running a second time through the direct call below.
    if (box && box->isChecked()) {
        box->setChecked(false);
        return;
    }
    // Unchecking a box that is already unchecked emits no change signal, so the reaction is called
    // by hand. A form without the box also ends up here.
    CheckBox_TestWritePerformanceClick(nullptr);
}

// Only the caption changes. The box keeps its checked state, and its visibility still follows the
// Chunk4K option.
void ParameterPage::CaptionChunkBoxEnableRaid() {
    if (auto* b = Ctl<QAbstractButton>("CheckBox_Enable4KChunk")) b->setText(QStringLiteral("Enable Raid"));
}

// Reads which controls are shown and stacks them from fixed starting heights, so a repeated call
// with the same visibility gives the same layout. Hidden controls take up no row.
void ParameterPage::PackControllerOptions() {
    auto shown = [this](form::ControlName n) { return form::IsShown(Ctl(n)); };
    // Only the top changes; the left edge stays where the form put it, which keeps the columns and
    // the order within a row. A name without a control is skipped.
    auto place = [this](form::ControlName n, int top) {
        if (QWidget* w = Ctl(n)) w->move(w->x(), top);
    };

    // the first column: one box a row
    int y = 15;
    // The list order is the order on screen. If only CB_OutputUART and CheckBox_DisableHMB are
    // shown, they land at 15 and 30.
    for (form::ControlName n : form::ControlNames{"CB_OutputUART", "CheckBox_PreCR", "CheckBox_DisableHMB",
                                                  "CheckBox_WatchDog", "CheckBox_SupportRPMB", "CB_SupportATAPassThrough",
                                                  "CB_BypassExtPwrDn", "CB_EnableAPSTA", "CB_IrstCmdEnable", "CB_IdleGC",
                                                  "CB_WriteProtect", "CB_BdbScan"}) {
        if (!shown(n)) continue;
        place(n, y);
        y += 15;
    }

    // the second column: a row's controls side by side
    y = 10;
    // The label decides for its combo as well. The step of 21 pixels is larger than the 16 of a
    // plain box row.
    if (shown("Label_NPSS")) {
        place("Label_NPSS", y);
        place("ComboBox_NPSS", y);
        y += 21;
    }
    // The label decides for the whole row, including BTN_SetPSID, although that button is shown or
    // hidden by its own option.
    if (shown("Label_OEMSecurity")) {
        for (form::ControlName n : form::ControlNames{"Label_OEMSecurity", "ComboBox_OEMSecurity", "BTN_SetPSID"}) place(n, y);
        y += 21;
    }
    if (shown("CheckBox_ModifyVDT")) {
        place("CheckBox_ModifyVDT", y);
        // The button sits 3 pixels above its box, but the next row is still counted from the box.
        // With both rows above shown, y is 10 + 21 + 21 = 52: box at 52, button at 49, next row at
        // 68.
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
    // Either box is enough to hold the row. Both are moved, and moving the hidden one does not
    // show it.
    if (shown("CheckBox_BackgroundGC") || shown("CheckBox_ReadScrub")) {
        place("CheckBox_BackgroundGC", y);
        place("CheckBox_ReadScrub", y);
        y += 16;
    }
    // Same rule as the row above, with a shorter step of 12 before the panels that follow.
    if (shown("CheckBox_CacheProgram") || shown("CheckBox_CacheRead")) {
        place("CheckBox_CacheProgram", y);
        place("CheckBox_CacheRead", y);
        y += 12;
    }
    // Each panel has a row to itself, so one that is hidden lets those after it move up by 21.
    for (form::ControlName n : form::ControlNames{"PL_SeqReadTH", "PL_FixModeEraseCntTH", "PL_PS4MaxPower"}) {
        if (!shown(n)) continue;
        place(n, y);
        y += 21;
    }
}
