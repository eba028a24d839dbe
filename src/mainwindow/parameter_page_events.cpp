// Binds the parameter page's controls to their reactions. Check boxes and radio
// buttons react when their state really changes (also from code); lists only when the
// operator picks an item; the "mouse up" reactions only on the operator's click.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>
#include <utility>

#include "config/capacity_rules.h"
#include "mainwindow/dialogs/settings_dialogs.h"
#include "mainwindow/dialogs/thermal_throttling.h"
#include "config/test_procedure.h"
#include "mainwindow/control_events.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/pages/page_access.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/parameter_page.h"
#include "mainwindow/pages/window_tools.h"

namespace {

using Reaction = void (ParameterPage::*)(QObject*);
using KeyReaction = void (ParameterPage::*)(QWidget*, char16_t&);

// One row of a binding table. The row does not say which signal calls the handler; that follows
// from the table it stands in, so moving a row to another table changes when its reaction runs.
struct Bind {
    form::ControlName control;
    Reaction handler;
};

// state changes of check boxes and radio buttons
const Bind kToggled[] = {
    {"CB_ChCeMap", &ParameterPage::CB_ChCeMapClick},
    {"CB_InternalIntv", &ParameterPage::CB_InternalIntvClick},
    {"CB_ExternalIntv", &ParameterPage::CB_ExternalIntvClick},
    {"CB_ManualDriving", &ParameterPage::CB_ManualDrivingClick},
    {"CB_EnFWAuthentication", &ParameterPage::CB_EnFWAuthenticationClick},
    {"CheckBox_ModifyVDT", &ParameterPage::CheckBox_ModifyVDTClick},
    {"CB_ProgramIsp", &ParameterPage::CB_ProgramIspClick},
    {"CB_DownloadSPI", &ParameterPage::CB_DownloadSPIClick},
    {"CB_RDT", &ParameterPage::CB_RDTClick},
    {"CheckBox_TestWritePerformance", &ParameterPage::CheckBox_TestWritePerformanceClick},
    {"CheckBox_DownloadWDMPISP", &ParameterPage::CheckBox_DownloadWDMPISPClick},
    {"CheckBox_ModifyISPCID", &ParameterPage::CheckBox_ModifyISPCIDClick},
    {"CheckBox_DoCopyCompare", &ParameterPage::CheckBox_DoCopyCompareClick},
    {"RadioButton_CCRangeByPercent", &ParameterPage::RadioButton_CCRangeByPercentClick},
    {"RadioButton_CCRangeByMB", &ParameterPage::RadioButton_CCRangeByMBClick},
    {"CB_Format", &ParameterPage::CB_FormatClick},
};

// the operator's click (mouse released over the control) and push buttons
const Bind kClicked[] = {
    {"CB_SlcNsPercentage", &ParameterPage::CB_SlcNsPercentageMouseUp},
    {"CB_ProgramEfuseKey", &ParameterPage::CB_ProgramEfuseKeyMouseUp},
    {"CB_ProgramProductionKey", &ParameterPage::CB_ProgramProductionKeyMouseUp},
    {"CheckBox_KeepRDTResult", &ParameterPage::CheckBox_KeepRDTResultMouseUp},
    {"Button_SetManualDriving", &ParameterPage::Button_SetManualDrivingClick},
    {"Button_FWAuthentication", &ParameterPage::Button_FWAuthenticationClick},
    {"Button_SetVDT", &ParameterPage::Button_SetVDTClick},
    {"BTN_PowerStateClock", &ParameterPage::BTN_PowerStateClockClick},
    {"BTN_ClockPowerManagementOK", &ParameterPage::BTN_ClockPowerManagementOKClick},
    {"BTN_ClockPowerManagementClose", &ParameterPage::BTN_ClockPowerManagementCloseClick},
    {"BTN_TemperatureOffsetSet", &ParameterPage::BTN_TemperatureOffsetSetClick},
    {"BTN_TemperatureOffsetSetOK", &ParameterPage::BTN_TemperatureOffsetSetOKClick},
    {"BTN_TemperatureOffsetSet_Close", &ParameterPage::BTN_TemperatureOffsetSet_CloseClick},
    {"BTN_AutoSelectFlash", &ParameterPage::BTN_AutoSelectFlashClick},
    {"Button_GenLinuxFile", &ParameterPage::Button_GenLinuxFileClick},
};

// the operator's choice in a list
const Bind kActivated[] = {
    {"ComboBox_SmartTemperature", &ParameterPage::ComboBox_SmartTemperatureChange},
    {"ComboBox_OEMSecurity", &ParameterPage::ComboBox_OEMSecurityChange},
    {"ComboBox_CapacityMethod", &ParameterPage::ComboBox_CapacityMethodChange},
    {"ComboBox_FlashClock", &ParameterPage::ComboBox_FlashClockChange},
    {"CMB_FlashList", &ParameterPage::CMB_FlashListChange},
};

// The slider's valueChanged also comes when code moves it, so setting a position runs the reaction
// as well.
const Bind kValueChanged[] = {
    {"TrackBar_CCRangeByPercent", &ParameterPage::TrackBar_CCRangeByPercentChange},
    {"TrackBar_CCRangeByMB", &ParameterPage::TrackBar_CCRangeByMBChange},
};

// textChanged follows typing and setText alike, as long as the text really differs.
const Bind kTextChanged[] = {
    {"EDT_SNMask", &ParameterPage::EDT_SNMaskChange},
};

// fixed drop-down lists change only by mouse
const form::ControlName kMouseOnlyLists[] = {
    "CMB_UpdateSN", "ComboBox_CapacityMethod", "ComboBox_DiskSize", "ComboBox_SNLength", "ComboBox_InternalIntv",
    "ComboBox_ExternalIntv", "ComboBox_SpareRatio", "ComboBox_PCIeSpeed", "ComboBox_PCIeLane",
    "ComboBox_PretestOption", "ComboBox_FormFactor", "ComboBox_ScanBadCount", "ComboBox_FlashClock",
    "ComboBox_CCPattern", "CMB_FlashList", "ComboBox_MT1", "ComboBox_MT2", "ComboBox_MT3", "ComboBox_ASPMSupport",
    "ComboBox_SmartTemperature", "ComboBox_ASIC_Level_SD", "ComboBox_NPSS", "ComboBox_OEMSecurity", "CMB_ConfigList",
    "ComboBox_PS0SysClock", "ComboBox_PS0LDPCClock", "ComboBox_PS0FlashClock", "ComboBox_PS0SysClock_B",
    "ComboBox_PS0LDPCClock_B", "ComboBox_PS0FlashClock_B", "ComboBox_PS1SysClock", "ComboBox_PS1LDPCClock",
    "ComboBox_PS1FlashClock", "ComboBox_PS2SysClock", "ComboBox_PS2LDPCClock", "ComboBox_PS2FlashClock",
    "ComboBox_PS5SysClock", "ComboBox_PS5LDPCClock", "ComboBox_PS5FlashClock"};

// The key is passed to the handler by reference, so a filter can alter it and not just look at it.
struct KeyBind {
    form::ControlName control;
    KeyReaction handler;
};

// Several fields share a filter: a change to Edit_PciVIDKeyPress reaches all six PCI and NVMe ID
// fields, and one to Edit_EUI64KeyPress also reaches EDT_Guid.
const KeyBind kKeyFilters[] = {
    {"Edit_PciVID", &ParameterPage::Edit_PciVIDKeyPress},
    {"Edit_PciDID", &ParameterPage::Edit_PciVIDKeyPress},
    {"Edit_PciSSVID", &ParameterPage::Edit_PciVIDKeyPress},
    {"Edit_PciSSID", &ParameterPage::Edit_PciVIDKeyPress},
    {"Edit_NVMeVID", &ParameterPage::Edit_PciVIDKeyPress},
    {"Edit_NVMeSSVID", &ParameterPage::Edit_PciVIDKeyPress},
    {"Edit_IEEE", &ParameterPage::Edit_IEEEKeyPress},
    {"Edit_EUI64", &ParameterPage::Edit_EUI64KeyPress},
    {"EDT_Guid", &ParameterPage::Edit_EUI64KeyPress},
    {"EDT_VsExtId", &ParameterPage::EDT_VsExtIdKeyPress},
    {"EDT_Oui", &ParameterPage::EDT_OuiKeyPress},
    {"Edit_SmartTemperatureValue", &ParameterPage::Edit_SmartTemperatureValueKeyPress},
    {"Edit_ManualCapacitySectors", &ParameterPage::Edit_ManualCapacitySectorsKeyPress},
};

// numeric fields with their range in the hint
const form::ControlName kNumericFields[] = {
    "EDT_SpareRatio", "EDT_StaticSlcCnt", "EDT_SlcTprog", "EDT_TlcTprog", "EDT_SeqReadTH", "EDT_PeCycle",
    "EDT_WarningTemp", "EDT_CriticalTemp", "EDT_TemperatureOffsetA1", "EDT_TemperatureOffsetA2",
    "EDT_TemperatureOffsetA3", "EDT_TemperatureOffsetA4", "EDT_TemperatureOffsetA5", "EDT_TemperatureOffsetA6",
    "EDT_DecDigital"};

}  // namespace

// The controls must exist before this constructor runs, because everything here finds them by
// name. The run's choices are bound before the events are connected, so a reaction that reads a
// choice already finds its pointer set.
ParameterPage::ParameterPage(TMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("ParameterPage"));
    // floating panels lie over the base panel
    for (form::ControlName name : form::ControlNames{"PL_ClockPowerManagement", "PL_TemperatureOffsetSet", "PL_PsidSet"})
        if (QWidget* w = Ctl(name)) w->raise();
    // The colour is given in blue-green-red order, so 0x0000FF is pure red.
    form::SetFontColor(Ctl("Label_Beta"), form::ColorFromBgr(0x0000FF));
    BindRunChoices();
    ConnectEvents();
    InstallRecordHooks();
}

QWidget* ParameterPage::Control(const QString& name) const { return form_.Control(name); }

// Call this once: a lambda connection cannot be recognised as a duplicate, so a second call would
// open each of the two dialogs twice per click. The result of execute is dropped.
void ParameterPage::ConnectSettingsDialogButtons() {
    const struct {
        form::ControlName name;
        int (*execute)();
    } direct[] = {{"Button_RDTSet", &ExecuteRDTSetting}, {"BTN_ThermalThrotllingSet", &ExecuteThermalThrottlingSet}};
    for (auto [name, execute] : direct)
        if (auto* b = Ctl<QAbstractButton>(name))
            connect(b, &QAbstractButton::clicked, this, [execute] { execute(); });
    // the page's own reactions open the other three; a later general binding must not add a second
    for (form::ControlName name : form::ControlNames{"Button_RDTSet", "BTN_ThermalThrotllingSet", "Button_SetVDT",
                                                     "Button_FWAuthentication", "Button_SetManualDriving"})
        if (QWidget* b = Ctl(name)) b->setProperty("settingsDialogBound", true);
}

// Meant for a single call, since running it again would make the connected reactions run twice.
// The captured control is also the sender, so the connection disappears with it and the pointer is
// not used after its deletion.
void ParameterPage::ConnectEvents() {
    // A reaction that switches another bound box runs that box's reaction before its own next
    // statement. In an exclusive radio group a change sends toggled from both buttons, so the
    // handler of the one switched off runs too and has to look at the state.
    for (const Bind& b : kToggled)
        if (auto* w = Ctl<QAbstractButton>(b.control))
            connect(w, &QAbstractButton::toggled, this, [this, w, h = b.handler] { (this->*h)(w); });
    // By the time clicked arrives the box has already changed, so the handler reads the new state.
    // setChecked does not send this signal.
    for (const Bind& b : kClicked)
        if (auto* w = Ctl<QAbstractButton>(b.control))
            connect(w, &QAbstractButton::clicked, this, [this, w, h = b.handler] { (this->*h)(w); });
    // setCurrentIndex does not send activated, so code that presets a list must call the reaction
    // itself if it needs it. Picking the item that is already current does send it.
    for (const Bind& b : kActivated)
        if (auto* w = Ctl<QComboBox>(b.control))
            connect(w, &QComboBox::activated, this, [this, w, h = b.handler] { (this->*h)(w); });
    for (const Bind& b : kValueChanged)
        if (auto* w = Ctl<QSlider>(b.control))
            connect(w, &QSlider::valueChanged, this, [this, w, h = b.handler] { (this->*h)(w); });
    for (const Bind& b : kTextChanged)
        if (auto* w = Ctl<QLineEdit>(b.control))
            connect(w, &QLineEdit::textChanged, this, [this, w, h = b.handler] { (this->*h)(w); });

    // One filter serves the whole group although it carries the name of a single list; the list
    // concerned arrives as s.
    for (form::ControlName n : kMouseOnlyLists)
        form_.Events().OnKeyPress(Ctl(n), [this](QWidget* s, char16_t& k) { ComboBox_SNLengthKeyPress(s, k); });
    for (const KeyBind& b : kKeyFilters)
        form_.Events().OnKeyPress(Ctl(b.control), [this, h = b.handler](QWidget* s, char16_t& k) { (this->*h)(s, k); });
    // Two handlers work together on a numeric field: the first sees single keys, the second runs
    // when the field is left and the text is complete. One key alone cannot tell whether the
    // finished number is in range.
    for (form::ControlName n : kNumericFields) {
        form_.Events().OnKeyPress(Ctl(n), [this](QWidget* s, char16_t& k) { EDT_DecDigitalKeyPress(s, k); });
        form_.Events().OnExit(Ctl(n), [this](QWidget* s) { EDT_DecDigitalExit(s); });
    }

    // A menu entry is a QAction and not a widget, so it is searched for separately, and its
    // handler gets no sender.
    if (auto* a = form_.findChild<QAction*>(QStringLiteral("MI_ErrorCodeDefine")))
        connect(a, &QAction::triggered, this, [this] { MI_ErrorCodeDefineClick(nullptr); });
    // the magnetic-table file's box and chooser open the tools' file choice
    for (auto [name, handler] : {std::pair{form::ControlName("CB_MagTableFile"), &WindowTools::CB_MagTableFileClick},
                                 std::pair{form::ControlName("BTN_LoadMagTable"), &WindowTools::BTN_LoadMagTableClick}})
        if (auto* b = Ctl<QAbstractButton>(name))
            connect(b, &QAbstractButton::clicked, this, [this, b, handler] {
                // Tools is tested at the click and not while connecting, so the page may be built
                // before the tools. The box has already switched by then, and the handler reads
                // its new state.
                if (form_.Tools) (form_.Tools->*handler)(b);
            });
}

// Gives the configuration code access to the page without knowing its controls. The lambdas hold
// this, so they must not be called once the page is gone, and a page built later replaces the
// hooks set here.
void ParameterPage::InstallRecordHooks() {
    ConfigPageHooks& h = ConfigHooks();
    h.calcCapacitySectors = [] { CalcCapacitySectors(); };
    // The field is looked up at each call; if it does not exist, the label counts as empty.
    h.formatLabel = [this] {
        auto* e = Ctl<QLineEdit>("EDT_FormatLabel");
        return e ? e->text() : QString();
    };
    h.setFormatLabel = [this](const QString& text) {
        if (auto* e = Ctl<QLineEdit>("EDT_FormatLabel")) e->setText(text);
    };
    // A missing list reports 0 items, the same as an empty one.
    h.seqReadThItemCount = [this] {
        auto* c = Ctl<QComboBox>("CMB_SeqReadTH");
        return c ? c->count() : 0;
    };
    // An index outside the list clears the selection instead of keeping the old one: with 4 items,
    // 3 selects the last, while 4 or -1 leaves nothing selected.
    h.selectSeqReadTh = [this](int index) {
        if (auto* c = Ctl<QComboBox>("CMB_SeqReadTH")) c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
    };
}

// ---------------------------------------------------------------- the run's choices

namespace {

// T follows from the type of the pointer passed in. The cast gives null both for a name that does
// not exist and for a control of another type, so whoever reads the pointer has to allow for null.
template <class T>
void BindControl(const TMainForm& form, T*& widget, form::ControlName name) {
    widget = qobject_cast<T*>(form.Control(name.Latin1()));  // a name the window lacks is reported
}
// A missing button counts as switched off.
bool IsOn(const QAbstractButton* b) { return b && b->isChecked(); }
// Checked and shown are reported separately: a box that is ticked but hidden gives true and false,
// and the caller decides whether it counts.
RunOptionState OptionOf(const QAbstractButton* b) { return RunOptionState{IsOn(b), form::IsShown(b)}; }
// A missing field reads as empty text, so callers cannot tell it from one left blank.
QString TextOf(const QLineEdit* e) { return e ? e->text() : QString(); }
QString TextOf(const QComboBox* c) { return c ? c->currentText() : QString(); }

}  // namespace

// Looks the controls up once and keeps plain pointers, which the getters below use without a
// further search. The window keeps ownership, so the pointers are good only as long as its
// controls live.
void ParameterPage::BindRunChoices() {
    RunChoiceControls& r = run_;
    BindControl(form_, r.flashList, "CMB_FlashList");
    BindControl(form_, r.format, "CB_Format");
    BindControl(form_, r.fat32, "RB_FAT32");
    BindControl(form_, r.ntfs, "RB_NTFS");
    BindControl(form_, r.formatLabel, "EDT_FormatLabel");
    BindControl(form_, r.testWritePerformance, "CheckBox_TestWritePerformance");
    BindControl(form_, r.downloadEfuseKey, "CB_DownloadEfuseKey");
    BindControl(form_, r.programEfuseKey, "CB_ProgramEfuseKey");
    BindControl(form_, r.programProductionKey, "CB_ProgramProductionKey");
    BindControl(form_, r.magTableCheck, "CB_MagTableFile");
    BindControl(form_, r.magTableFile, "EDT_MagTableFile");
    BindControl(form_, r.oemSecurity, "ComboBox_OEMSecurity");
    BindControl(form_, r.slcNsPercentageCheck, "CB_SlcNsPercentage");
    BindControl(form_, r.slcNsPercentage, "CMB_SlcNsPercentage");
    BindControl(form_, r.fwRevision, "Edit_FWRevision");
}

// This getter and those after it read the control at the moment of the call. The answer can change
// between two calls if the operator edits the page, so a caller that needs a fixed value has to
// keep its own copy.
QString ParameterPage::FlashPartName() const { return TextOf(run_.flashList); }
RunOptionState ParameterPage::FormatOption() const { return OptionOf(run_.format); }
// FAT32 is asked first, then NTFS; with neither on, or both buttons missing, the answer is exFAT.
// Whether formatting is wanted at all is not considered here but told by FormatOption.
FormatFileSystem ParameterPage::FileSystemChoice() const {
    return IsOn(run_.fat32) ? FormatFileSystem::Fat32 : IsOn(run_.ntfs) ? FormatFileSystem::Ntfs : FormatFileSystem::ExFat;
}
QString ParameterPage::FormatLabel() const { return TextOf(run_.formatLabel); }
RunOptionState ParameterPage::TestWritePerformanceOption() const { return OptionOf(run_.testWritePerformance); }
RunOptionState ParameterPage::DownloadEfuseKeyOption() const { return OptionOf(run_.downloadEfuseKey); }
RunOptionState ParameterPage::ProgramEfuseKeyOption() const { return OptionOf(run_.programEfuseKey); }
RunOptionState ParameterPage::ProgramProductionKeyOption() const { return OptionOf(run_.programProductionKey); }
RunOptionState ParameterPage::MagTableFileOption() const { return OptionOf(run_.magTableCheck); }
QString ParameterPage::MagTableFile() const { return TextOf(run_.magTableFile); }
// -1 means either that nothing is selected or that the list does not exist.
int ParameterPage::OemSecurityIndex() const { return run_.oemSecurity ? run_.oemSecurity->currentIndex() : -1; }
// Unlike the option getters, this one tells only the tick and not whether the box is shown.
bool ParameterPage::SlcNsPercentageChecked() const { return IsOn(run_.slcNsPercentageCheck); }
// Returned as the text on screen; WindowTools::Label3DblClick turns it into a number before
// splitting the ports.
QString ParameterPage::SlcNsPercentageText() const { return TextOf(run_.slcNsPercentage); }
QString ParameterPage::FirmwareRevisionText() const { return TextOf(run_.fwRevision); }

// Switches the name field and the chooser button together, so one is not usable without the other.
// The tick that asks for it is left alone, and the name in the field is kept.
void ParameterPage::EnableMagTableFileChoice(bool enabled) {
    page::SetEnabled(run_.magTableFile, enabled);
    page::SetEnabled(Ctl("BTN_LoadMagTable"), enabled);
}

// The name is also set as the tool tip, where it can be read in full if the field is too narrow.
// Without the field nothing is stored, and MagTableFile goes on returning empty text.
void ParameterPage::SetMagTableFile(const QString& name) {
    if (QLineEdit* edit = run_.magTableFile) {
        edit->setText(name);
        form::SetHint(edit, name);
        edit->setToolTip(name);
    }
}
