/*
 * Locks and unlocks the parameter page by walking a fixed table whose rows name controls, a rule
 * that decides their state, and sometimes a reaction to run afterwards. The constructor resolves
 * the names once into a list parallel to the table, and each later pass uses both by the same
 * index. Entering the page refreshes it and then runs a locking pass, while a correct password
 * runs an opening pass. Row order carries meaning, because a rule may read the state that an
 * earlier row has just set and a reaction may be overruled by a later row.
 */
#include "mainwindow/pages/edit_gate.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTabWidget>
#include <vector>

#include "mainwindow/pages/page_access.h"
#include "mainwindow/dialogs/password_dialog.h"
#include "config/system_ini.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/parameter_page.h"

namespace {

// Tells ParameterItemEnableOrNot how to turn the requested gate state into the state of one row's
// controls. A new value needs its own case in the switch there; without one the row would simply
// follow the gate.
enum class Rule {
    Enable,          // enabled exactly when the gate opens
    AutoDateFields,  // when CheckBox_AutoDateMask is enabled and checked
    Capacity,        // disabled; opening lets SetCapacityCondition choose
    PretestOption,   // disabled with EnProductionMode on
    WhenChecked,     // when the gate opens and box is checked
    Npss,            // with EnModifyNPSS on
    SetPsid,         // when ComboBox_OEMSecurity's index is above 0
    StationFlag,     // Enable under flag; untouched while the flag is off
};

using After = void (*)(TMainForm&);

// One step of the gate. The defaults make a row that lists only controls follow the gate directly,
// without a reaction, box or flag.
struct GateRow {
    std::vector<form::ControlName> controls;
    Rule rule = Rule::Enable;
    After after = nullptr;
    form::ControlName box = nullptr;
    // A pointer to a member, not a copied value: the flag is looked up in SystemIni on each pass,
    // so a changed setting counts from the next pass without rebuilding the table.
    int32_t __SYSTEM_INI::*flag = nullptr;
};

// Makes a table entry from a ParameterPage reaction. The unary plus turns the captureless lambda
// into a plain function pointer, and the reaction receives a null sender, so the methods named in
// the table must not depend on one.
#define AFTER(method) +[](TMainForm& f) { f.Parameter().method(nullptr); }

// Built on the first call and shared from then on. The constructor and the passes both index by
// row, so the table has to stay constant. The order matters: CheckBox_AutoDateMask must be set
// before the AutoDateFields row reads it, and a control listed twice, such as
// CheckBox_KeepRDTResult, ends with the state of its later row unless a reaction changes it again.
const std::vector<GateRow>& Rows() {
    static const std::vector<GateRow> rows = {
        {{"BTN_ConfigSaveAs", "BTN_ConfigSave", "CMB_FlashList", "BTN_AutoSelectFlash", "Label_FlashSelect",
          "Label_FailTimeout", "Edit_FailTimeOut", "Label_FailTimeoutSecs", "CheckBox_KeepCID", "EDT_ModelName",
          "LB_ModelName", "LB_ModelName2", "CMB_UpdateSN", "LB_UpdateSN", "EDT_SNStart", "Label_BeginSN",
          "Label_BeginSNLen", "EDT_SNEnd", "Label_EndSN", "Label_EndSNLen", "EDT_SNMask", "Label_SNMask",
          "Label_SNMaskLen", "ComboBox_SNLength", "Label_SNLength", "CheckBox_AutoDateMask"}},
        {{"Edit_MaskStartPos", "Label_MaskStart", "Edit_MaskEndPos", "Label_MaskEnd", "Edit_HexChar", "Label_HexChar"},
         Rule::AutoDateFields},
        {{"ComboBox_CapacityMethod", "Label_Capacity"}},
        {{"ComboBox_DiskSize", "Label_DiskSize", "Edit_ManualCapacitySectors", "Label_SetCapacityManual",
          "Label_Sectors"},
         Rule::Capacity},
        {{"Edit_FWRevision", "Label_FWRevision", "Label_FWRevisionLen", "CB_InternalIntv", "ComboBox_InternalIntv"},
         Rule::Enable, AFTER(CB_InternalIntvClick)},
        {{"CB_ExternalIntv", "ComboBox_ExternalIntv"}, Rule::Enable, AFTER(CB_ExternalIntvClick)},
        {{"ComboBox_SpareRatio", "EDT_SpareRatio", "LB_SpareRatio2", "Label_SpareRatio", "ComboBox_PCIeSpeed",
          "ComboBox_PCIeLane", "Label_PCIeSpeed", "Edit_IEEE", "Label_IEEE", "Label_IEEE_Length", "Edit_EUI64",
          "Label_EUI64", "Label_EUI64_Length", "LB_Guid", "EDT_Guid", "EDT_Oui", "LB_Oui", "EDT_ExtId", "LB_ExtId",
          "EDT_VsExtId", "LB_VsExtId", "LB_OrrinComponentId", "EDT_OrrinComponentId", "CB_DoPretest"}},
        {{"ComboBox_PretestOption"}, Rule::PretestOption},
        {{"CB_DisableTranAdj", "ComboBox_FormFactor", "Label_FormFactor", "ComboBox_FlashClock", "Label_FlashClock",
          "CB_ChCeMap"},
         Rule::Enable, AFTER(CB_ChCeMapClick)},
        {{"ComboBox_ScanBadCount", "Label_ScanBadCount", "LB_StaticSlcCnt", "LB_StaticSlcCnt2", "EDT_StaticSlcCnt",
          "CB_ManualDriving"},
         Rule::Enable, AFTER(CB_ManualDrivingClick)},
        {{"CheckBox_EnableE2E", "CheckBox_KeepRDTResult", "CB_AutoSaveRDTResult", "CheckBox_Enable4KChunk",
          "CheckBox_WholeCardSLC", "CheckBox_DownloadWDMPISP"},
         Rule::Enable, AFTER(CheckBox_DownloadWDMPISPClick)},
        {{"CheckBox_DisableODT", "CB_ProgramIsp", "CB_DownloadSPI", "CB_RDT"}, Rule::Enable, AFTER(CB_RDTClick)},
        {{"CB_CheckTProg", "CB_SlcTProgSorting", "EDT_SlcTprog", "LB_SlcTprog2", "CB_TlcTProgSorting", "EDT_TlcTprog",
          "LB_TlcTprog2", "CB_DownloadEfuseKey", "CB_ProgramEfuseKey", "CB_ProgramProductionKey",
          "CheckBox_KeepRDTResult"},
         Rule::Enable, AFTER(CheckBox_KeepRDTResultClick)},
        {{"CB_AutoSaveRDTResult", "CB_ChkRDTMode", "CheckBox_TestWritePerformance"}, Rule::Enable,
         AFTER(CheckBox_TestWritePerformanceClick)},
        {{"Edit_WritePerformanceRequire", "CheckBox_DoCopyCompare"}, Rule::Enable, AFTER(CheckBox_DoCopyCompareClick)},
        {{"CheckBox_QC", "CheckBox_EnableE2E", "CheckBox_CheckPCIeLane", "CB_SlcNsPercentage"}},
        {{"CMB_SlcNsPercentage"}, Rule::WhenChecked, nullptr, "CB_SlcNsPercentage"},
        {{"CB_EnThermalThrottle", "CB_OutputUART", "ComboBox_ASPMSupport", "Label_ASPMSupport", "CB_ASPM_L11Support",
          "CB_ASPM_L12Support", "Edit_PciVID", "Label_PCI_VID", "Edit_PciDID", "Label_PCI_DID", "Edit_PciSSVID",
          "Label_PCI_SSVID", "Edit_PciSSID", "Label_PCI_SSID", "CheckBox_PreCR", "BTN_PowerStateClock",
          "ComboBox_PS0SysClock", "Label_PS0SysClock", "ComboBox_PS0LDPCClock", "Label_PS0LDPCClock",
          "ComboBox_PS0FlashClock", "Label_PS0FlashClock", "BTN_ThermalThrotllingSet", "ComboBox_MT1", "Label_MT1",
          "ComboBox_MT2", "Label_MT2", "ComboBox_MT3", "Label_MT3"}},
        {{"ComboBox_NPSS", "Label_NPSS"}, Rule::Npss},
        {{"CheckBox_DisableHMB", "CheckBox_EnableNameSpace", "CheckBox_ModifyISPCID", "Edit_NVMeVID", "Label_NVMe_VID",
          "Edit_NVMeSSVID", "Label_NVMe_SSVID", "CheckBox_ModifyVDT"},
         Rule::Enable, AFTER(CheckBox_ModifyVDTClick)},
        {{"CheckBox_ClockPowerManagement", "Edit_SmartTemperatureValue", "ComboBox_SmartTemperature"}, Rule::Enable,
         AFTER(ComboBox_SmartTemperatureChange)},
        {{"Label_SmartTemperature", "Label_SmartTemperatureRange", "BTN_TemperatureOffsetSet", "CheckBox_WatchDog",
          "CheckBox_BackgroundGC", "CheckBox_CacheRead", "CheckBox_CacheProgram", "CheckBox_ReadScrub",
          "ComboBox_OEMSecurity", "Label_OEMSecurity"}},
        {{"BTN_SetPSID"}, Rule::SetPsid},
        {{"CheckBox_SupportRPMB", "ComboBox_ASIC_Level_SD", "Label_ASIC_Level_SD", "CB_EnFWAuthentication"},
         Rule::Enable, AFTER(CB_EnFWAuthenticationClick)},
        {{"CB_Format"}},
        {{"RB_FAT32", "RB_NTFS", "RB_exFAT", "LB_FormatLabel", "EDT_FormatLabel"}, Rule::WhenChecked, nullptr,
         "CB_Format"},
        {{"CB_MagTableFile"}},
        {{"EDT_MagTableFile", "BTN_LoadMagTable"}, Rule::WhenChecked, nullptr, "CB_MagTableFile"},
        {{}, Rule::StationFlag, AFTER(CheckBox_ModifyISPCIDClick), nullptr, &__SYSTEM_INI::ShowModifyISPCID},
        {{"CB_EnableAPSTA"}, Rule::StationFlag, nullptr, nullptr, &__SYSTEM_INI::ShowEnableAPSTA},
        {{"CB_SupportATAPassThrough"}, Rule::StationFlag, nullptr, nullptr, &__SYSTEM_INI::ShowATAPassThrough},
        {{"CB_IrstCmdEnable"}, Rule::StationFlag, nullptr, nullptr, &__SYSTEM_INI::ShowIrstPassthrough},
        {{"CB_IdleGC"}, Rule::StationFlag, nullptr, nullptr, &__SYSTEM_INI::ShowIdleGC},
        {{"CB_WriteProtect"}, Rule::StationFlag, nullptr, nullptr, &__SYSTEM_INI::ShowEnableWriteProtect},
        {{"CB_BdbScan"}, Rule::StationFlag, nullptr, nullptr, &__SYSTEM_INI::ShowEnableBdgScan},
        {{"LB_FixModeEraseCntTH", "EDT_FixModeEraseCntTH"}, Rule::StationFlag, nullptr, nullptr,
         &__SYSTEM_INI::ShowFixModeEraseCntTH},
        {{"LB_SeqReadTH", "CMB_SeqReadTH"}, Rule::StationFlag, nullptr, nullptr, &__SYSTEM_INI::ShowSeqReadTH},
        {{"LB_PeCycle", "EDT_PeCycle"}, Rule::StationFlag, nullptr, nullptr, &__SYSTEM_INI::ShowPeCycle},
        {{"LB_WarningTemp", "EDT_WarningTemp"}, Rule::StationFlag, nullptr, nullptr, &__SYSTEM_INI::ShowWarningTemp},
        {{"LB_CriticalTemp", "EDT_CriticalTemp"}, Rule::StationFlag, nullptr, nullptr, &__SYSTEM_INI::ShowCriticalTemp},
        {{"LB_PS4MaxPower", "EDT_PS4MaxPower"}, Rule::StationFlag, nullptr, nullptr, &__SYSTEM_INI::ShowPs4MaxPower},
        {{"CB_BypassExtPwrDn"}, Rule::StationFlag, nullptr, nullptr, &__SYSTEM_INI::ShowBypassExtPwrDn},
        // An outside file becomes the production configuration only through the gate.
        {{"CheckBox_LoadConfigFrom"}},
        {{"Button_LoadConfigFile"}, Rule::WhenChecked, nullptr, "CheckBox_LoadConfigFrom"},
    };
    return rows;
}

#undef AFTER

// The cast gives null when the control is of another type, so a member bound here can be null and
// has to be checked before direct use.
template <class T>
void Bind(const TMainForm& form, T*& widget, form::ControlName name) {
    widget = qobject_cast<T*>(form.Control(name.Latin1()));  // a name the window lacks is reported
}

}  // namespace

// Runs once, after the window's controls exist, since it stores pointers to them. The form is the
// parent and thus deletes the gate.
EditGate::EditGate(TMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("EditGate"));
    for (const GateRow& row : Rows()) {
        // A bound row is added even for a table row without controls, which keeps rows_[i] and
        // Rows()[i] describing the same step. The reference is used only within this turn, because
        // the next emplace_back may move the elements.
        BoundRow& bound = rows_.emplace_back();
        for (form::ControlName n : row.controls) bound.controls.push_back(form.Control(n.Latin1()));
        if (row.box) bound.box = form.Control(row.box.Latin1());
    }
    Bind(form, autoDateMask_, "CheckBox_AutoDateMask");
    Bind(form, oemSecurity_, "ComboBox_OEMSecurity");
    Bind(form, editConfig_, "BTN_EditConfig");
    Bind(form, parameterSheet_, "TS_Parameter");

    if (editConfig_) connect(editConfig_, &QAbstractButton::clicked, this, [this] { BTN_EditConfigClick(); });
    // The signal comes for a change to any tab, so the page name is checked and the other tabs
    // leave the gate alone.
    if (QTabWidget* pages = form.PageControl())
        connect(pages, &QTabWidget::currentChanged, this, [this] {
            if (form_.ActivePageName() == QLatin1String("TS_Parameter")) ParameterPageEntered();
        });
}

// Takes the rows strictly in order, and for each one works out the state, applies it to the
// controls and then runs the row's reaction. The same path serves opening and locking. The sender
// is not used.
void EditGate::ParameterItemEnableOrNot(QObject*, bool enable) {
    // Set before the rows are processed, so a reaction that asks IsOpen during the pass gets the
    // new state.
    open_ = enable;
    const std::vector<GateRow>& rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const GateRow& row = rows[i];
        const BoundRow& bound = rows_[i];
        // Skips the whole row, its reaction included: with ShowModifyISPCID at 0,
        // CheckBox_ModifyISPCIDClick is not called from here.
        if (row.rule == Rule::StationFlag && !(SystemIni.*row.flag)) continue;
        bool on = enable;
        switch (row.rule) {
        case Rule::Enable:
        case Rule::StationFlag: break;
        // The gate state is not tested directly. The first row has just enabled or disabled the
        // box, so in a locking pass a checked box is already disabled and the mask fields go off
        // with it.
        case Rule::AutoDateFields: on = page::CheckedAndEnabled(autoDateMask_); break;
        case Rule::Capacity: on = false; break;
        case Rule::PretestOption: on = enable && !SystemIni.EnProductionMode; break;
        // IsChecked looks at the tick and not at whether the box is enabled, so the gate state
        // must be tested as well; otherwise a ticked box would keep its fields open on a locked
        // page.
        case Rule::WhenChecked: on = enable && page::IsChecked(bound.box); break;
        case Rule::Npss: on = enable && SystemIni.EnModifyNPSS; break;
        // Index 0 is the first entry and a combo box without a selection reports -1; both leave
        // the button off.
        case Rule::SetPsid: on = enable && page::Index(oemSecurity_) > 0; break;
        }
        for (QWidget* w : bound.controls) page::SetEnabled(w, on);
        // Has to follow the loop that disables the row, since that loop would otherwise undo
        // whatever SetCapacityCondition enables.
        if (row.rule == Rule::Capacity && enable) form_.Parameter().SetCapacityCondition();
        // Runs in both directions, after the row's own controls are set, because reactions such as
        // CheckBox_DoCopyCompareClick derive their dependents from the state of the box.
        if (row.after) row.after(form_);
    }
}

// A failed or cancelled password leaves the gate as it was; it does not lock a page that is
// already open.
void EditGate::BTN_EditConfigClick() {
    if (CheckPasswordCorrect(&form_)) ParameterItemEnableOrNot(editConfig_, true);
}

void EditGate::ParameterPageEntered() {
    // The refresh comes first because the locking pass reads boxes and lists that it may change,
    // and because the lock must have the last word over controls the refresh enables.
    form_.Parameter().UpdateParameterPageUI(parameterSheet_);
    ParameterItemEnableOrNot(parameterSheet_, false);
}

// Gives the names as the table holds them: a control in two rows, such as CheckBox_EnableE2E,
// appears twice, and station-flag rows are included even while their flag is off.
QStringList EditGate::Controls() {
    QStringList names;
    for (const GateRow& row : Rows())
        for (form::ControlName n : row.controls) names << n.String();
    return names;
}
