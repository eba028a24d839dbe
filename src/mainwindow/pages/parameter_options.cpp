// Reactions of the parameter page's options: enable rules, interlocks between run
// steps, key filters, the key-programming warning, the flash part lookup, the check
// before a save and the sort list of the burn-in result page.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "config/capacity_rules.h"
#include "mainwindow/pages/page_access.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/msg_box.h"
#include "hardware/text_helpers.h"
#include "mainwindow/control_events.h"
#include "mainwindow/main_form.h"
#include "mainwindow/run_panel.h"
#include "mainwindow/pages/parameter_page.h"
#include "mainwindow/pages/rdt_result_page.h"
#include "mainwindow/pages/serial_page.h"
#include "config/flash_database.h"

using page::CheckedAndEnabled;
using page::IsChecked;
using page::SetChecked;

// Looks the control up by name on each call, so the handlers below keep no widget pointers of
// their own.
void ParameterPage::SetEnabled(form::ControlName name, bool enabled) { page::SetEnabled(Ctl(name), enabled); }
bool ParameterPage::Checked(form::ControlName name) const { return IsChecked(Ctl(name)); }

// ---- plain enable rules: a control enables its dependants while it is checked and enabled ----

void ParameterPage::CB_ChCeMapClick(QObject*) {
    // A ticked box that is itself greyed out counts as off here, so its dependants go grey with
    // it. The state is computed once per call and not tracked, so the handler has to run again
    // when the box's own enabled state changes.
    const bool on = CheckedAndEnabled(Ctl("CB_ChCeMap"));
    // Builds the names CB_CH0 to CB_CH3 and CB_CE0 to CB_CE3 at run time. Renaming one of those
    // controls breaks this loop without a compile error.
    for (int i = 0; i < 4; ++i) {
        page::SetEnabled(Ctl(QString::asprintf("CB_CH%d", i)), on);
        page::SetEnabled(Ctl(QString::asprintf("CB_CE%d", i)), on);
    }
}

void ParameterPage::CB_InternalIntvClick(QObject*) {
    SetEnabled("ComboBox_InternalIntv", CheckedAndEnabled(Ctl("CB_InternalIntv")));
}

void ParameterPage::CB_ExternalIntvClick(QObject*) {
    SetEnabled("ComboBox_ExternalIntv", CheckedAndEnabled(Ctl("CB_ExternalIntv")));
}

void ParameterPage::CB_ManualDrivingClick(QObject*) {
    SetEnabled("Button_SetManualDriving", CheckedAndEnabled(Ctl("CB_ManualDriving")));
}

void ParameterPage::CB_EnFWAuthenticationClick(QObject*) {
    SetEnabled("Button_FWAuthentication", CheckedAndEnabled(Ctl("CB_EnFWAuthentication")));
}

void ParameterPage::CheckBox_ModifyVDTClick(QObject*) {
    SetEnabled("Button_SetVDT", CheckedAndEnabled(Ctl("CheckBox_ModifyVDT")));
}

void ParameterPage::CB_SlcNsPercentageMouseUp(QObject*) {
    // Looks at the tick alone, not at whether the box is enabled. CheckBox_ModifyISPCIDClick
    // covers the other half: it enables this list only when its own master switch is on and this
    // box is ticked.
    SetEnabled("CMB_SlcNsPercentage", Checked("CB_SlcNsPercentage"));
}

void ParameterPage::ComboBox_SmartTemperatureChange(QObject*) {
    QWidget* list = Ctl("ComboBox_SmartTemperature");
    // While the list is disabled its index says nothing about the value edit, so the edit keeps
    // its present state.
    if (!form::OwnEnabled(list)) return;
    // Index 1 is the one choice that opens the edit for a typed value; any other index closes it.
    SetEnabled("Edit_SmartTemperatureValue", page::Index(qobject_cast<QComboBox*>(list)) == 1);
}

void ParameterPage::ComboBox_OEMSecurityChange(QObject*) {
    // Index 0, or a negative index for no selection, keeps the button off.
    SetEnabled("BTN_SetPSID", page::Index(Ctl<QComboBox>("ComboBox_OEMSecurity")) > 0);
}

// ---- dialogs ----

void ParameterPage::Button_SetManualDrivingClick(QObject*) {
    // The dialogs are reached through hooks that may be unset; the click then does nothing. The
    // three handlers below follow the same pattern.
    if (form_.Hooks.openManualDriving) form_.Hooks.openManualDriving();
}
void ParameterPage::Button_FWAuthenticationClick(QObject*) {
    if (form_.Hooks.openFWAuthentication) form_.Hooks.openFWAuthentication();
}
void ParameterPage::Button_SetVDTClick(QObject*) {
    if (form_.Hooks.openVDTSetting) form_.Hooks.openVDTSetting();
}
void ParameterPage::MI_ErrorCodeDefineClick(QObject*) {
    if (form_.Hooks.openErrorCodeDefine) form_.Hooks.openErrorCodeDefine();
}

// ---- key filters ----

void ParameterPage::ComboBox_SNLengthKeyPress(QWidget*, char16_t& key) { key = 0; }

// Accepts upper-case hex digits and backspace (8) as they are and turns lower-case ones into upper
// case, so the field shows one spelling of an ID. For example 'c' (99) becomes 99 - 97 + 65 = 67,
// which is 'C'. Anything else is swallowed.
void ParameterPage::Edit_PciVIDKeyPress(QWidget*, char16_t& key) {
    if ((key >= u'0' && key <= u'9') || (key >= u'A' && key <= u'F') || key == 8) return;
    if (key >= u'a' && key <= u'f') {
        key = char16_t(key - u'a' + u'A');
        return;
    }
    key = 0;
}

namespace {
// The shared filter works on a QChar, so the key is copied into one, filtered, and copied back to
// the caller's reference. Without the last step the filter's verdict would be lost.
void HexKey(char16_t& key) {
    QChar c(key);
    FilterHexKey(&c);
    key = c.unicode();
}
void DecimalKey(char16_t& key) {
    QChar c(key);
    FilterDecimalKey(&c);
    key = c.unicode();
}
}  // namespace

void ParameterPage::Edit_IEEEKeyPress(QWidget*, char16_t& key) { HexKey(key); }
void ParameterPage::Edit_EUI64KeyPress(QWidget*, char16_t& key) { HexKey(key); }
void ParameterPage::EDT_VsExtIdKeyPress(QWidget*, char16_t& key) { HexKey(key); }

void ParameterPage::EDT_OuiKeyPress(QWidget*, char16_t& key) {
    // Enter (13) rebuilds the extension ID before the filter runs, since the filter may change the
    // key that is tested here. With ManualExtID set the field holds the operator's own text and
    // must not be overwritten.
    if (key == 13 && !SystemIni.ManualExtID) UpdateExtID();
    HexKey(key);
}

void ParameterPage::Edit_SmartTemperatureValueKeyPress(QWidget*, char16_t& key) { DecimalKey(key); }
void ParameterPage::Edit_ManualCapacitySectorsKeyPress(QWidget*, char16_t& key) { DecimalKey(key); }

// ---- interlocks ----

void ParameterPage::EDT_SNMaskChange(QObject*) {
    // The hook carries the work of deriving the serial number from the mask; without one, editing
    // the mask changes nothing else.
    if (form_.Hooks.updateSNByMask) form_.Hooks.updateSNByMask();
}

void ParameterPage::CB_ProgramIspClick(QObject*) {
    // An RDT run needs the ISP step, so dropping that step drops RDT too. CB_RDTClick keeps the
    // rule from the other side by ticking the ISP box. Ticking ISP here leaves RDT alone.
    if (!Checked("CB_ProgramIsp")) SetChecked(Ctl("CB_RDT"), false);
}

void ParameterPage::CB_DownloadSPIClick(QObject*) {
    // The SPI download excludes pretest and ISP programming. Clearing the box ticks both of them
    // again, whatever they were before it was set.
    const bool spiOnly = Checked("CB_DownloadSPI");
    SetChecked(Ctl("CB_DoPretest"), !spiOnly);
    SetChecked(Ctl("CB_ProgramIsp"), !spiOnly);
}

void ParameterPage::CB_RDTClick(QObject*) {
    const bool rdt = Checked("CB_RDT");
    // Steps that cannot run together with RDT. They are cleared and locked while it is on.
    const form::ControlName excluded[] = {"CheckBox_EnableE2E", "CheckBox_DoCopyCompare", "CheckBox_KeepRDTResult",
                              "CB_AutoSaveRDTResult"};
    if (rdt) {
        SetChecked(Ctl("CB_ProgramIsp"), true);
        // The tick is cleared as well as the control disabled, because ReadParameterPageToConfig
        // reads a check box's state without asking whether it is enabled.
        for (form::ControlName n : excluded) {
            SetChecked(Ctl(n), false);
            SetEnabled(n, false);
        }
    } else {
        // Unlocks the boxes but does not bring back the ticks they had before RDT was chosen.
        for (form::ControlName n : excluded) SetEnabled(n, true);
    }
    // With program-time checking on, the write performance test follows the RDT box in both tick
    // and visibility.
    if (SystemIni.EnCheckProgTime) {
        QWidget* perf = Ctl("CheckBox_TestWritePerformance");
        // Changing the tick triggers the performance handler by itself. When the tick is already
        // right nothing would fire, so the else branch calls the handler directly; either way the
        // record and the edit's state end up in step with the box.
        if (IsChecked(perf) != rdt)
            SetChecked(perf, rdt);  // its reaction follows the change
        else
            CheckBox_TestWritePerformanceClick(perf);
        for (form::ControlName n : form::ControlNames{"CheckBox_TestWritePerformance", "Label_MinSpeed", "Edit_WritePerformanceRequire",
                              "Label_MBPerSecond"})
            page::SetVisible(Ctl(n), rdt);
    }
    // Read after the changes above, so the settings button reflects the final state of the RDT
    // box.
    SetEnabled("Button_RDTSet", CheckedAndEnabled(Ctl("CB_RDT")));
}

void ParameterPage::CheckBox_KeepRDTResultMouseUp(QObject*) {
    // Undoes a click on these boxes while RDT is on, keeping the exclusion set up by CB_RDTClick
    // even if the box had been enabled again by other code. Without RDT the click stands.
    if (!Checked("CB_RDT")) return;
    for (form::ControlName n : form::ControlNames{"CheckBox_KeepRDTResult", "CB_AutoSaveRDTResult"}) {
        SetChecked(Ctl(n), false);
        SetEnabled(n, false);
    }
}

void ParameterPage::CheckBox_TestWritePerformanceClick(QObject*) {
    const bool on = Checked("CheckBox_TestWritePerformance");
    // Written straight to the record, and before the edit is looked up, so the flag is right even
    // on a window without that edit. UpdateParameterPageUI never sets this box from the record;
    // its table row is marked kNever in that direction.
    TestProcedure.TestWritePerformance = on ? 1 : 0;
    QWidget* edit = Ctl("Edit_WritePerformanceRequire");
    if (!edit) return;
    edit->setEnabled(on);
    const QPalette system = QPalette();
    // The face colour is set by hand along with the enabled state, so both must change together.
    form::SetFaceColor(edit, on ? system.color(QPalette::HighlightedText) : system.color(QPalette::Window));
}

void ParameterPage::CheckBox_DownloadWDMPISPClick(QObject*) {
    // The flag is driven from this box only on Halcyon stations whose ShowDoNotPowerOff setting is
    // off; otherwise its value is left alone. The run panel may not exist yet.
    if (!SystemIni.Halcyon || SystemIni.ShowDoNotPowerOff || !form_.Run) return;
    // Becomes 1 only when the WDMP ISP download is ticked without pretest and without ISP
    // programming. For example, ticking the download together with pretest gives 0.
    form_.Run->Flags().DoNotPowerOffFlag =
        (Checked("CheckBox_DownloadWDMPISP") && !Checked("CB_DoPretest") && !Checked("CB_ProgramIsp")) ? 1 : 0;
}

void ParameterPage::CheckBox_ModifyISPCIDClick(QObject*) {
    // Master switch for the ISP and CID settings: when it is off or greyed out, everything handled
    // below is disabled.
    const bool e = CheckedAndEnabled(Ctl("CheckBox_ModifyISPCID"));
    static const form::ControlName kAlways[] = {
        "ComboBox_PCIeSpeed", "ComboBox_PCIeLane", "Label_PCIeSpeed", "Edit_IEEE", "Label_IEEE", "Label_IEEE_Length",
        "Edit_EUI64", "Label_EUI64", "Label_EUI64_Length", "EDT_Guid", "LB_Guid", "EDT_Oui", "LB_Oui", "EDT_ExtId",
        "LB_ExtId", "EDT_VsExtId", "LB_VsExtId", "LB_OrrinComponentId", "EDT_OrrinComponentId",
        "CB_EnThermalThrottle", "CB_OutputUART", "ComboBox_ASPMSupport", "Label_ASPMSupport", "CB_ASPM_L11Support",
        "CB_ASPM_L12Support", "Edit_PciVID", "Label_PCI_VID", "Edit_PciDID", "Label_PCI_DID", "Edit_PciSSVID",
        "Label_PCI_SSVID", "Edit_PciSSID", "Label_PCI_SSID", "CheckBox_PreCR", "BTN_PowerStateClock",
        "ComboBox_PS0SysClock", "Label_PS0SysClock", "ComboBox_PS0LDPCClock", "Label_PS0LDPCClock",
        "ComboBox_PS0FlashClock", "Label_PS0FlashClock", "Label_SmartTemperature", "Label_SmartTemperatureRange",
        "BTN_TemperatureOffsetSet", "ComboBox_MT1", "Label_MT1", "ComboBox_MT2", "Label_MT2", "ComboBox_MT3",
        "Label_MT3"};
    for (form::ControlName n : kAlways) SetEnabled(n, e);
    // Unlike the gated groups further down, NPSS is actively disabled when the station does not
    // allow changing it, even with the master switch on.
    SetEnabled("ComboBox_NPSS", SystemIni.EnModifyNPSS ? e : false);
    SetEnabled("Label_NPSS", SystemIni.EnModifyNPSS ? e : false);
    for (form::ControlName n : form::ControlNames{"CheckBox_DisableHMB", "CheckBox_EnableNameSpace", "CB_SlcNsPercentage"}) SetEnabled(n, e);
    // The percentage list has two conditions, the master switch and its own check box. Enabling it
    // with the plain group above would open it while its box is clear.
    SetEnabled("CMB_SlcNsPercentage", e && Checked("CB_SlcNsPercentage"));
    for (form::ControlName n : form::ControlNames{"Edit_NVMeVID", "Label_NVMe_VID", "Edit_NVMeSSVID", "Label_NVMe_SSVID",
                          "CheckBox_ClockPowerManagement", "ComboBox_SmartTemperature"})
        SetEnabled(n, e);

    // Ties a station setting to the controls it brings into play. The setting is held as a pointer
    // to member, so the static table stores no value and each call sees the current SystemIni.
    struct Gated {
        int32_t __SYSTEM_INI::*flag;
        std::vector<form::ControlName> controls;
    };
    static const Gated kGated[] = {
        {&__SYSTEM_INI::Halcyon,
         {"CheckBox_WatchDog", "CheckBox_BackgroundGC", "CheckBox_CacheRead", "CheckBox_CacheProgram",
          "CheckBox_ReadScrub", "ComboBox_ASIC_Level_SD", "Label_ASIC_Level_SD"}},
        {&__SYSTEM_INI::ShowSecurity, {"ComboBox_OEMSecurity", "Label_OEMSecurity"}},
        {&__SYSTEM_INI::ShowSupportRPMB, {"CheckBox_SupportRPMB"}},
        {&__SYSTEM_INI::ShowEnableAPSTA, {"CB_EnableAPSTA"}},
        {&__SYSTEM_INI::ShowATAPassThrough, {"CB_SupportATAPassThrough"}},
        {&__SYSTEM_INI::ShowIrstPassthrough, {"CB_IrstCmdEnable"}},
        {&__SYSTEM_INI::ShowIdleGC, {"CB_IdleGC"}},
        {&__SYSTEM_INI::ShowEnableWriteProtect, {"CB_WriteProtect"}},
        {&__SYSTEM_INI::ShowEnableBdgScan, {"CB_BdbScan"}},
        {&__SYSTEM_INI::ShowFixModeEraseCntTH, {"LB_FixModeEraseCntTH", "EDT_FixModeEraseCntTH"}},
        {&__SYSTEM_INI::ShowSeqReadTH, {"LB_SeqReadTH", "CMB_SeqReadTH"}},
        {&__SYSTEM_INI::ShowPeCycle, {"LB_PeCycle", "EDT_PeCycle"}},
        {&__SYSTEM_INI::ShowWarningTemp, {"LB_WarningTemp", "EDT_WarningTemp"}},
        {&__SYSTEM_INI::ShowCriticalTemp, {"LB_CriticalTemp", "EDT_CriticalTemp"}},
        {&__SYSTEM_INI::ShowPs4MaxPower, {"LB_PS4MaxPower", "EDT_PS4MaxPower"}},
        {&__SYSTEM_INI::ShowBypassExtPwrDn, {"CB_BypassExtPwrDn"}},
    };
    // A setting of 0 skips its group altogether: those controls keep the enabled state they had,
    // rather than being disabled.
    for (const Gated& g : kGated)
        if (SystemIni.*g.flag)
            for (form::ControlName n : g.controls) SetEnabled(n, e);
}

// ---- key programming warning ----

void ParameterPage::CB_ProgramEfuseKeyMouseUp(QObject*) {
    if (Checked("CB_ProgramEfuseKey")) {
        // Programming the eFuse key implies downloading it, so the download box is ticked and
        // locked. Clearing the programming box releases the lock but leaves the download tick for
        // the operator to remove.
        SetChecked(Ctl("CB_DownloadEfuseKey"), true);
        SetEnabled("CB_DownloadEfuseKey", false);
    } else {
        SetEnabled("CB_DownloadEfuseKey", true);
    }
    // Runs last so that the caption is built from the final state of the boxes.
    UpdateSecurityKeyWarning();
}

void ParameterPage::CB_ProgramProductionKeyMouseUp(QObject*) { UpdateSecurityKeyWarning(); }

// Builds only the text. Showing, hiding and colouring the label is left to TM_WarningTimerTimer.
void ParameterPage::UpdateSecurityKeyWarning() {
    // A ticked box that is not shown does not count, so a key option hidden on this station cannot
    // raise the caption.
    auto counts = [this](form::ControlName n) {
        QWidget* w = Ctl(n);
        return IsChecked(w) && form::IsShown(w);
    };
    const bool production = counts("CB_ProgramProductionKey");
    const bool efuse = counts("CB_ProgramEfuseKey");
    // Both keys together have their own wording, so that case is tested first. With neither, the
    // empty text clears an earlier warning.
    const char* caption = production && efuse ? "Warning:Production/eFuse Key program active"
                          : production        ? "Warning:Production Key program active"
                          : efuse             ? "Warning:eFuse Key program active"
                                              : "";
    if (auto* l = Ctl<QLabel>("LB_WarningSecurityKeyProgram")) l->setText(QString::fromLatin1(caption));
}

void ParameterPage::TM_WarningTimerTimer() {
    static const QColor kColours[3] = {QColor(255, 0, 0), QColor(128, 0, 0), QColor(128, 0, 128)};
    constexpr int kPhaseTicks = 15;
    constexpr int kPhases = 3;
    const int c = warningBlinkCounter_;
    // The tick counter gives a colour phase p that changes every 15 ticks and a round number b
    // that changes every 45. Tick 20 gives p = 1 and b = 0; tick 65 gives p = 20 / 15 = 1 and b =
    // 1. The label blinks where the two match and is steady elsewhere, so the blinking moves on to
    // the next colour each round and the pattern repeats after 135 ticks.
    const int p = (c % (kPhaseTicks * kPhases)) / kPhaseTicks;
    const int b = (c / (kPhaseTicks * kPhases)) % kPhases;
    // While this other label is shown the warning is left as it is and the counter stands still,
    // so the pattern later resumes where it stopped.
    if (form::IsShown(Ctl("Label_DoNotCheckB1xMix"))) return;
    QWidget* label = Ctl("LB_WarningSecurityKeyProgram");
    if (!label) return;
    // Goes back to 0 at the top of the range instead of overflowing. The phases above were already
    // taken from the old value in c.
    warningBlinkCounter_ = c == INT32_MAX ? 0 : c + 1;
    form::SetFontColor(label, kColours[p]);
    // Follows the boxes' ticks and the station setting, not their visibility as the caption does.
    const bool active =
        SystemIni.ShowEfuseSecurity && (Checked("CB_ProgramEfuseKey") || Checked("CB_ProgramProductionKey"));
    if (p == b) {
        // In the blinking phase the label is shown on even ticks and hidden on odd ones: c = 0
        // gives 1 % 2 = 1, shown; c = 1 gives 0, hidden.
        if (active)
            label->setHidden(((c + 1) % 2) == 0);
        else if (form::IsShown(label))
            label->setHidden(true);
    } else {
        // In the steady phases the label is touched only when its visibility is wrong, which also
        // brings it back if the last blink tick hid it.
        if (active && !form::IsShown(label))
            label->setHidden(false);
        else if (!active && form::IsShown(label))
            label->setHidden(true);
    }
}

// ---- flash part and the check before a save ----

void ParameterPage::CMB_FlashListChange(QObject*) { LookupChosenFlashPart(); }

bool ParameterPage::LookupChosenFlashPart() {
    const QByteArray name = page::Text(Ctl("CMB_FlashList")).toLatin1();
    // The whole field is cleared first, so a short name leaves no tail of a longer one. The copy
    // then stops one byte before the end, which keeps a terminating zero even for a name that is
    // too long.
    std::memset(FlashDbRecord.PartName, 0, sizeof(FlashDbRecord.PartName));
    std::memcpy(FlashDbRecord.PartName, name.constData(),
                std::min(size_t(name.size()), sizeof(FlashDbRecord.PartName) - 1));
    // The record serves as both the key and the result of the lookup; the return value passes on
    // whether it succeeded.
    return LookupFlashRecord(FlashDbRecord);
}

// Returns 1 when the settings may be saved and 0 after showing the first refusal. It checks the
// TestProcedure record, not the controls, so ReadParameterPageToConfig has to run first for the
// operator's latest input to be seen.
int ParameterPage::CheckParameterBeforeSave() {
    const _TestProcedureStruct& t = TestProcedure;
    if (t.FlashClock == 6 || t.FlashClock == 7) {  // above 325 MHz
        const QString part = FieldText(t.FlashPartNum);
        struct Rule {
            const char* maker;
            bool bics4Allowed;
            const char* message;
        };
        static const Rule kRules[] = {
            {"Toshiba", true, "Toshiba flash cannot support Flash Clock > 325Mhz, please select other setting!"},
            {"Hynix", false, "Hynix flash cannot support Flash Clock > 325Mhz, please select other setting!"},
            {"Sandisk", true, "Sandisk flash cannot support Flash Clock > 325Mhz, please select other setting!"},
            {"Samsung", false, "Samsung flash cannot support Flash Clock > 325Mhz, please select other setting!"},
        };
        // The first maker found in the part text decides. A part with "Toshiba" and "bics4" leaves
        // the loop and passes this check; "Hynix" is refused with or without "bics4". A part
        // naming none of the makers passes. The comparison is case-sensitive.
        for (const Rule& r : kRules) {
            if (!part.contains(QLatin1String(r.maker))) continue;
            if (r.bics4Allowed && part.contains(QLatin1String("bics4"))) break;
            ShowWarning(r.message);
            return 0;
        }
    }
    if (SystemIni.ShowSmartTemperature && !SystemIni.Halcyon) {
        // The whole trimmed text must be a decimal number from 0 to 100: "100" passes, while
        // "101", "-1" and an empty text are refused.
        bool ok = false;
        const int value = FieldText(t.SmartTemperatureValue).trimmed().toInt(&ok, 10);
        // a text that is no number is refused with the range message as well
        if (!ok || value > 100 || value < 0) {
            ShowWarning("Smart Temperature Value Must be 0~100, Please Modify Setting!");
            return 0;
        }
    }
    // The serial page supplies the reason as text; an empty text, also used when there is no
    // serial page, means no objection.
    if (const QString refusal = (form_.Serial ? form_.Serial->SerialLengthRefusal() : QString()); !refusal.isEmpty()) {
        ShowWarning(refusal);
        return 0;
    }
    // a typed capacity that the drive's 32-bit sector count cannot hold is refused, never cut
    if (const QString refusal = CapacityRefusal(t); !refusal.isEmpty()) {
        ShowWarning(refusal);
        return 0;
    }
    return 1;
}

void ParameterPage::CB_FormatClick(QObject*) {
    const bool on = Checked("CB_Format");
    for (form::ControlName n : form::ControlNames{"RB_FAT32", "RB_NTFS", "RB_exFAT", "LB_FormatLabel", "EDT_FormatLabel"}) SetEnabled(n, on);
}

// ---- power-state clock panel ----

namespace {
// The two PS0 arrays run in parallel: entry i of the page lists belongs to entry i of the panel
// copies. The handlers below rely on this order and on that of the nine other lists.
const form::ControlName kPs0Lists[3] = {"ComboBox_PS0SysClock", "ComboBox_PS0LDPCClock", "ComboBox_PS0FlashClock"};
const form::ControlName kPs0Copies[3] = {"ComboBox_PS0SysClock_B", "ComboBox_PS0LDPCClock_B", "ComboBox_PS0FlashClock_B"};
const form::ControlName kOtherClockLists[9] = {"ComboBox_PS1SysClock", "ComboBox_PS1LDPCClock", "ComboBox_PS1FlashClock",
                                         "ComboBox_PS2SysClock", "ComboBox_PS2LDPCClock", "ComboBox_PS2FlashClock",
                                         "ComboBox_PS5SysClock", "ComboBox_PS5LDPCClock", "ComboBox_PS5FlashClock"};
}  // namespace

void ParameterPage::BTN_PowerStateClockClick(QObject*) {
    QWidget* panel = Ctl("PL_ClockPowerManagement");
    if (panel) {
        // The panel is placed at a fixed spot and raised, so it lies above the page's other
        // controls when it appears.
        panel->move(288, 328);
        panel->raise();
    }
    page::SetVisible(panel, true);
    // The panel works on copies of the three PS0 lists, so the page's own lists stay unchanged
    // until OK. The indexes are also kept for Close.
    for (int i = 0; i < 3; ++i) {
        page::SelectIndex(Ctl<QComboBox>(kPs0Copies[i]), page::Index(Ctl<QComboBox>(kPs0Lists[i])));
        keptClockIndexes_[i] = page::Index(Ctl<QComboBox>(kPs0Copies[i]));
    }
    // The nine other lists are edited in place, so their starting values are kept behind the PS0
    // ones: slots 0 to 2 hold PS0, slot 3 PS1SysClock and slot 11 PS5FlashClock.
    for (int i = 0; i < 9; ++i) keptClockIndexes_[3 + i] = page::Index(Ctl<QComboBox>(kOtherClockLists[i]));
}

void ParameterPage::BTN_ClockPowerManagementOKClick(QObject*) {
    // Only the PS0 choices need copying back; changes to the other nine lists are already in their
    // controls.
    for (int i = 0; i < 3; ++i)
        page::SelectIndex(Ctl<QComboBox>(kPs0Lists[i]), page::Index(Ctl<QComboBox>(kPs0Copies[i])));
    page::SetVisible(Ctl("PL_ClockPowerManagement"), false);
}

void ParameterPage::BTN_ClockPowerManagementCloseClick(QObject*) {
    page::SetVisible(Ctl("PL_ClockPowerManagement"), false);
    // Puts back what BTN_PowerStateClockClick kept, to both the page list and its copy, so the two
    // agree again. The panel must have been opened once before, or the kept indexes do not
    // describe the lists.
    for (int i = 0; i < 3; ++i) {
        page::SelectIndex(Ctl<QComboBox>(kPs0Lists[i]), keptClockIndexes_[i]);
        page::SelectIndex(Ctl<QComboBox>(kPs0Copies[i]), keptClockIndexes_[i]);
    }
    for (int i = 0; i < 9; ++i) page::SelectIndex(Ctl<QComboBox>(kOtherClockLists[i]), keptClockIndexes_[3 + i]);
}

// ---- temperature offset panel ----

namespace {
// Array index 0 to 5 maps to the controls numbered A1 to A6.
QString OffsetEditName(int i) { return QString::asprintf("EDT_TemperatureOffsetA%d", i + 1); }
}  // namespace

void ParameterPage::BTN_TemperatureOffsetSetClick(QObject*) {
    QWidget* panel = Ctl("PL_TemperatureOffsetSet");
    if (panel) {
        panel->move(315, 456);
        panel->raise();
    }
    page::SetVisible(panel, true);
    for (int i = 0; i < 6; ++i) {
        const QString text = page::Text(Ctl(OffsetEditName(i)));
        // Kept as numbers, not text, so a later restore shows the plain form of the number.
        keptTemperatureOffsets_[i] = DecTextToInt(text, int(text.size()));
    }
}

void ParameterPage::BTN_TemperatureOffsetSetOKClick(QObject*) {
    int32_t a[6];
    for (int i = 0; i < 6; ++i) {
        const QString text = page::Text(Ctl(OffsetEditName(i)));
        a[i] = DecTextToInt(text, int(text.size()));
    }
    // From A6 downward: each value may not exceed the one before it.
    for (int i = 5; i >= 1; --i) {
        if (a[i] <= a[i - 1]) continue;
        ShowError(QString::asprintf("Normalization A%d Theta Jc can't greater than Normalization A%d Theta Jc", i + 1, i));
        // One bad pair restores all six values from the time the panel was opened. The return
        // leaves the panel open for another try.
        for (int k = 0; k < 6; ++k)
            if (auto* e = Ctl<QLineEdit>(OffsetEditName(k))) e->setText(QString::number(keptTemperatureOffsets_[k]));
        return;
    }
    page::SetVisible(Ctl("PL_TemperatureOffsetSet"), false);
}

void ParameterPage::BTN_TemperatureOffsetSet_CloseClick(QObject*) {
    page::SetVisible(Ctl("PL_TemperatureOffsetSet"), false);
    for (int i = 0; i < 6; ++i)
        if (auto* e = Ctl<QLineEdit>(OffsetEditName(i))) e->setText(QString::number(keptTemperatureOffsets_[i]));
}

// ---- what the station settings load sets on the window (the page's controls, the
// 8-port tab and the window's caption)

namespace {

// Lets the settings load change the window through an interface instead of knowing its controls.
// It holds references, so it must not outlive the form or the page.
class ParameterPageIniEffects : public SystemIniUiEffects {
public:
    ParameterPageIniEffects(TMainForm& form, ParameterPage& page) : form_(form), page_(page) {}
    void Show8PortRdtTab(bool visible) override { form_.SetTabSheetVisible("TS_8PortRdtInfo", visible); }
    void ShowThermalThrottlingButton(bool on) override {
        // The button and the panel stand in for each other: exactly one of them is asked to show,
        // depending on the setting. The power-state clock pair below works the same way.
        page::SetVisible(page_.Ctl("BTN_ThermalThrotllingSet"), on);
        page::SetVisible(page_.Ctl("PL_ThermalThrotllingSet"), !on);
    }
    void ShowPowerStateClockButton(bool on) override {
        page::SetVisible(page_.Ctl("BTN_PowerStateClock"), on);
        page::SetVisible(page_.Ctl("PL_SetPowerClock"), !on);
    }
    void SetCidGroupCaption(const QString& caption) override {
        if (auto* g = page_.Ctl<QGroupBox>("GroupBox_CID")) g->setTitle(caption);
    }
    void ShowEui64Panel(bool on) override {
        QWidget* panel = page_.Ctl("PL_Eui64ByNvme");
        if (!panel) return;
        // an opaque panel: the IEEE/EUI64 controls beneath it do not show through
        panel->setAutoFillBackground(true);
        // The stacking order changes along with the visibility, so the panel covers the controls
        // beneath it when on and stays below them when off.
        if (on) panel->raise();
        else panel->lower();
        panel->setHidden(!on);
    }
    void SetExtIdEditable(bool editable) override {
        auto* e = page_.Ctl<QLineEdit>("EDT_ExtId");
        if (!e) return;
        e->setReadOnly(!editable);
        QPalette p = e->palette();
        // A read-only edit would otherwise keep its normal background, so it takes the
        // application's button colour to look locked, and white when it can be typed in.
        p.setColor(QPalette::Base, editable ? QColor(Qt::white) : QPalette().color(QPalette::Button));
        e->setPalette(p);
    }
    void ShowOrrinComponentIdPanel(bool visible) override { page::SetVisible(page_.Ctl("PL_OrrinComponentId"), visible); }
    void ShowBetaLabel(bool visible) override { page::SetVisible(page_.Ctl("Label_Beta"), visible); }
    QString Caption() const override { return form_.windowTitle(); }
    void SetCaption(const QString& caption) override { form_.setWindowTitle(caption); }

private:
    TMainForm& form_;
    ParameterPage& page_;
};

}  // namespace

std::unique_ptr<SystemIniUiEffects> ParameterPage::MakeIniEffects() {
    // The caller owns the object, which refers back to this page and its form.
    return std::make_unique<ParameterPageIniEffects>(form_, *this);
}

// ---- the QC tool's settings page

void ParameterPage::ShowQcToolSettingsOnly() {
    // The pretest group moves up into the room of the controls hidden below;
    // option controls still shown there move down below the group, in their
    // order, so nothing lies under it.
    if (QWidget* group = Ctl("GroupBox_PretestOption")) {
        // Taken before the move, since it marks the lower edge of the band that the group is about
        // to cover. On a second call it is already 20, the band is empty and nothing moves again.
        const int oldTop = group->y();
        group->move(group->x(), 20);
        QWidget* box = group->parentWidget();
        std::vector<QWidget*> band;
        int bandTop = oldTop;
        for (QObject* child : box ? box->children() : QObjectList()) {
            auto* w = qobject_cast<QWidget*>(child);
            // Picks visible siblings whose top lies from 20 up to the group's old top. isHidden
            // reports a control's own state, so the test also works while the page itself is not
            // on screen.
            if (!w || w == group || w->isHidden() || w->y() < 20 || w->y() >= oldTop) continue;
            band.push_back(w);
            bandTop = std::min(bandTop, w->y());
        }
        // One shift for the whole band keeps the spacing between its controls. With a group 100
        // high and the topmost control at 40 it is 20 + 100 + 6 - 40 = 86, so that control lands
        // at 126, six pixels below the group.
        const int shift = group->y() + group->height() + 6 - bandTop;
        for (QWidget* w : band) w->move(w->x(), w->y() + shift);
    }
    for (form::ControlName n : form::ControlNames{"Label_FlashSelect", "CMB_FlashList", "BTN_AutoSelectFlash", "Edit_DataBaseVer",
          "Label_FailTimeout", "Edit_FailTimeOut", "Label_FailTimeoutSecs", "GroupBox_GenLinux", "CB_DoPretest",
          "ComboBox_PretestOption", "CB_ChkRDTMode", "CheckBox_TestWritePerformance", "Label_MinSpeed",
          "Edit_WritePerformanceRequire", "Label_MBPerSecond", "CheckBox_EnableE2E", "CB_ManualDriving",
          "Button_SetManualDriving", "CheckBox_KeepRDTResult", "CheckBox_Enable4KChunk", "CheckBox_WholeCardSLC",
          "CB_DownloadSPI", "CB_ProgramIsp", "CB_RDT", "Button_RDTSet", "CheckBox_QC", "CheckBox_DownloadWDMPISP",
          "CheckBox_DoCopyCompare", "CheckBox_CCCleanCopyCompare", "Label_CCPattern", "ComboBox_CCPattern",
          "RadioButton_CCRangeByPercent", "TrackBar_CCRangeByPercent", "Label_CCRangeByPercent",
          "RadioButton_CCRangeByMB", "TrackBar_CCRangeByMB", "Label_CCRangeByMB"})
        page::SetVisible(Ctl(n), false);
}
