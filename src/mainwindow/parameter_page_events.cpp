// Binds the parameter page's controls to their reactions. Check boxes and radio
// buttons react when their state really changes (also from code); lists only when the
// operator picks an item; the "mouse up" reactions only on the operator's click.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include "config/capacity_rules.h"
#include "mainwindow/dialogs/settings_dialogs.h"
#include "mainwindow/dialogs/thermal_throttling.h"
#include "config/test_procedure.h"
#include "mainwindow/control_events.h"
#include "mainwindow/main_form.h"

namespace {

using Reaction = void (TMainForm::*)(QObject*);
using KeyReaction = void (TMainForm::*)(QWidget*, char16_t&);

struct Bind {
    const char* control;
    Reaction handler;
};

// state changes of check boxes and radio buttons
const Bind kToggled[] = {
    {"CB_ChCeMap", &TMainForm::CB_ChCeMapClick},
    {"CB_InternalIntv", &TMainForm::CB_InternalIntvClick},
    {"CB_ExternalIntv", &TMainForm::CB_ExternalIntvClick},
    {"CB_ManualDriving", &TMainForm::CB_ManualDrivingClick},
    {"CB_EnFWAuthentication", &TMainForm::CB_EnFWAuthenticationClick},
    {"CheckBox_ModifyVDT", &TMainForm::CheckBox_ModifyVDTClick},
    {"CB_ProgramIsp", &TMainForm::CB_ProgramIspClick},
    {"CB_DownloadSPI", &TMainForm::CB_DownloadSPIClick},
    {"CB_RDT", &TMainForm::CB_RDTClick},
    {"CheckBox_TestWritePerformance", &TMainForm::CheckBox_TestWritePerformanceClick},
    {"CheckBox_DownloadWDMPISP", &TMainForm::CheckBox_DownloadWDMPISPClick},
    {"CheckBox_ModifyISPCID", &TMainForm::CheckBox_ModifyISPCIDClick},
    {"CheckBox_DoCopyCompare", &TMainForm::CheckBox_DoCopyCompareClick},
    {"RadioButton_CCRangeByPercent", &TMainForm::RadioButton_CCRangeByPercentClick},
    {"RadioButton_CCRangeByMB", &TMainForm::RadioButton_CCRangeByMBClick},
    {"CB_Format", &TMainForm::CB_FormatClick},
    {"CheckBox_ClearSmart", &TMainForm::CheckBox_ClearSmartClick},
    {"CheckBox_SupportInboxDiver", &TMainForm::CheckBox_SupportInboxDiverClick},
};

// the operator's click (mouse released over the control) and push buttons
const Bind kClicked[] = {
    {"CB_SlcNsPercentage", &TMainForm::CB_SlcNsPercentageMouseUp},
    {"CB_ProgramEfuseKey", &TMainForm::CB_ProgramEfuseKeyMouseUp},
    {"CB_ProgramProductionKey", &TMainForm::CB_ProgramProductionKeyMouseUp},
    {"CheckBox_KeepRDTResult", &TMainForm::CheckBox_KeepRDTResultMouseUp},
    {"Button_SetManualDriving", &TMainForm::Button_SetManualDrivingClick},
    {"Button_FWAuthentication", &TMainForm::Button_FWAuthenticationClick},
    {"Button_SetVDT", &TMainForm::Button_SetVDTClick},
    {"BTN_PowerStateClock", &TMainForm::BTN_PowerStateClockClick},
    {"BTN_ClockPowerManagementOK", &TMainForm::BTN_ClockPowerManagementOKClick},
    {"BTN_ClockPowerManagementClose", &TMainForm::BTN_ClockPowerManagementCloseClick},
    {"BTN_TemperatureOffsetSet", &TMainForm::BTN_TemperatureOffsetSetClick},
    {"BTN_TemperatureOffsetOK", &TMainForm::BTN_TemperatureOffsetOKClick},
    {"BTN_TemperatureOffsetClose", &TMainForm::BTN_TemperatureOffsetCloseClick},
};

// the operator's choice in a list
const Bind kActivated[] = {
    {"ComboBox_SmartTemperature", &TMainForm::ComboBox_SmartTemperatureChange},
    {"ComboBox_OEMSecurity", &TMainForm::ComboBox_OEMSecurityChange},
    {"ComboBox_CapacityMethod", &TMainForm::ComboBox_CapacityMethodChange},
    {"ComboBox_FlashClock", &TMainForm::ComboBox_FlashClockChange},
    {"CMB_FlashList", &TMainForm::CMB_FlashListChange},
    {"CMB_RdtSortType", &TMainForm::CMB_RdtSortTypeChange},
};

const Bind kValueChanged[] = {
    {"TrackBar_CCRangeByPercent", &TMainForm::TrackBar_CCRangeByPercentChange},
    {"TrackBar_CCRangeByMB", &TMainForm::TrackBar_CCRangeByMBChange},
};

const Bind kTextChanged[] = {
    {"EDT_SNMask", &TMainForm::EDT_SNMaskChange},
};

// fixed drop-down lists change only by mouse
const char* const kMouseOnlyLists[] = {
    "CMB_UpdateSN", "ComboBox_CapacityMethod", "ComboBox_DiskSize", "ComboBox_SNLength", "ComboBox_InternalIntv",
    "ComboBox_ExternalIntv", "ComboBox_SpareRatio", "ComboBox_PCIeSpeed", "ComboBox_PCIeLane",
    "ComboBox_PretestOption", "ComboBox_FormFactor", "ComboBox_ScanBadCount", "ComboBox_FlashClock",
    "ComboBox_CCPattern", "CMB_FlashList", "ComboBox_MT1", "ComboBox_MT2", "ComboBox_MT3", "ComboBox_ASPMSupport",
    "ComboBox_SmartTemperature", "ComboBox_ASIC_Level_SD", "ComboBox_NPSS", "ComboBox_OEMSecurity", "CMB_ConfigList",
    "ComboBox_PS0SysClock", "ComboBox_PS0LDPCClock", "ComboBox_PS0FlashClock", "ComboBox_PS0SysClock_B",
    "ComboBox_PS0LDPCClock_B", "ComboBox_PS0FlashClock_B", "ComboBox_PS1SysClock", "ComboBox_PS1LDPCClock",
    "ComboBox_PS1FlashClock", "ComboBox_PS2SysClock", "ComboBox_PS2LDPCClock", "ComboBox_PS2FlashClock",
    "ComboBox_PS5SysClock", "ComboBox_PS5LDPCClock", "ComboBox_PS5FlashClock"};

struct KeyBind {
    const char* control;
    KeyReaction handler;
};

const KeyBind kKeyFilters[] = {
    {"Edit_PciVID", &TMainForm::Edit_PciVIDKeyPress},
    {"Edit_PciDID", &TMainForm::Edit_PciVIDKeyPress},
    {"Edit_PciSSVID", &TMainForm::Edit_PciVIDKeyPress},
    {"Edit_PciSSID", &TMainForm::Edit_PciVIDKeyPress},
    {"Edit_NVMeVID", &TMainForm::Edit_PciVIDKeyPress},
    {"Edit_NVMeSSVID", &TMainForm::Edit_PciVIDKeyPress},
    {"Edit_IEEE", &TMainForm::Edit_IEEEKeyPress},
    {"Edit_EUI64", &TMainForm::Edit_EUI64KeyPress},
    {"EDT_Guid", &TMainForm::Edit_EUI64KeyPress},
    {"EDT_VsExtId", &TMainForm::EDT_VsExtIdKeyPress},
    {"EDT_Oui", &TMainForm::EDT_OuiKeyPress},
    {"Edit_SmartTemperatureValue", &TMainForm::Edit_SmartTemperatureValueKeyPress},
    {"Edit_ManualCapacitySectors", &TMainForm::Edit_ManualCapacitySectorsKeyPress},
};

// numeric fields with their range in the hint
const char* const kNumericFields[] = {
    "EDT_SpareRatio", "EDT_StaticSlcCnt", "EDT_SlcTprog", "EDT_TlcTprog", "EDT_SeqReadTH", "EDT_PeCycle",
    "EDT_WarningTemp", "EDT_CriticalTemp", "EDT_TemperatureOffsetA1", "EDT_TemperatureOffsetA2",
    "EDT_TemperatureOffsetA3", "EDT_TemperatureOffsetA4", "EDT_TemperatureOffsetA5", "EDT_TemperatureOffsetA6",
    "EDT_DecDigital"};

}  // namespace

void TMainForm::ConnectParameterPageEvents() {
    for (const Bind& b : kToggled)
        if (auto* w = Ctl<QAbstractButton>(b.control))
            connect(w, &QAbstractButton::toggled, this, [this, w, h = b.handler] { (this->*h)(w); });
    for (const Bind& b : kClicked)
        if (auto* w = Ctl<QAbstractButton>(b.control))
            connect(w, &QAbstractButton::clicked, this, [this, w, h = b.handler] { (this->*h)(w); });
    for (const Bind& b : kActivated)
        if (auto* w = Ctl<QComboBox>(b.control))
            connect(w, &QComboBox::activated, this, [this, w, h = b.handler] { (this->*h)(w); });
    for (const Bind& b : kValueChanged)
        if (auto* w = Ctl<QSlider>(b.control))
            connect(w, &QSlider::valueChanged, this, [this, w, h = b.handler] { (this->*h)(w); });
    for (const Bind& b : kTextChanged)
        if (auto* w = Ctl<QLineEdit>(b.control))
            connect(w, &QLineEdit::textChanged, this, [this, w, h = b.handler] { (this->*h)(w); });

    for (const char* n : kMouseOnlyLists)
        events_->OnKeyPress(Ctl(n), [this](QWidget* s, char16_t& k) { ComboBox_SNLengthKeyPress(s, k); });
    for (const KeyBind& b : kKeyFilters)
        events_->OnKeyPress(Ctl(b.control), [this, h = b.handler](QWidget* s, char16_t& k) { (this->*h)(s, k); });
    for (const char* n : kNumericFields) {
        events_->OnKeyPress(Ctl(n), [this](QWidget* s, char16_t& k) { EDT_DecDigitalKeyPress(s, k); });
        events_->OnExit(Ctl(n), [this](QWidget* s) { EDT_DecDigitalExit(s); });
    }

    if (auto* a = findChild<QAction*>(QStringLiteral("MI_ErrorCodeDefine")))
        connect(a, &QAction::triggered, this, [this] { MI_ErrorCodeDefineClick(nullptr); });
    connect(TM_WarningTimer, &QTimer::timeout, this, &TMainForm::TM_WarningTimerTimer);
}

void TMainForm::InstallRecordHooks() {
    ConfigPageHooks& h = ConfigHooks();
    h.calcCapacitySectors = [] { CalcCapacitySectors(); };
    h.formatLabel = [this] {
        auto* e = Ctl<QLineEdit>("EDT_FormatLabel");
        return e ? e->text() : QString();
    };
    h.setFormatLabel = [this](const QString& text) {
        if (auto* e = Ctl<QLineEdit>("EDT_FormatLabel")) e->setText(text);
    };
    h.seqReadThItemCount = [this] {
        auto* c = Ctl<QComboBox>("CMB_SeqReadTH");
        return c ? c->count() : 0;
    };
    h.selectSeqReadTh = [this](int index) {
        if (auto* c = Ctl<QComboBox>("CMB_SeqReadTH")) c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
    };
}

void TMainForm::ConnectSettingsDialogs() {
    // the window creates the thermal-throttling dialog (without owner: its control names repeat
    // the page's) and frees it; the other dialogs are created at program start
    ownsThermalDialog_ = FM_ThermalThrottlingSet == nullptr;
    CreateThermalThrottlingDialog(nullptr);
    ThermalThrottlingForm = FM_ThermalThrottlingSet;
    Hooks.openManualDriving = [] { ExecuteManualDriving(); };
    Hooks.openFWAuthentication = [] { ExecuteFWAuthentication(); };
    Hooks.openVDTSetting = [] { ExecuteVDTSetting(); };
    const std::pair<const char*, int (*)()> direct[] = {{"Button_RDTSet", &ExecuteRDTSetting},
                                                        {"BTN_ThermalThrotllingSet", &ExecuteThermalThrottlingSet}};
    for (auto [name, execute] : direct)
        if (auto* b = Ctl<QAbstractButton>(name))
            connect(b, &QAbstractButton::clicked, this, [execute] { execute(); });
    // the page's own reactions open the other three; a later general binding must not add a second
    for (const char* name : {"Button_RDTSet", "BTN_ThermalThrotllingSet", "Button_SetVDT", "Button_FWAuthentication",
                             "Button_SetManualDriving"})
        if (QWidget* b = Ctl(name)) b->setProperty("settingsDialogBound", true);
}
