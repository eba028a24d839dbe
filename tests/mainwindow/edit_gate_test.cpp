// The edit gate of the parameter page and the password that opens it.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "mainwindow/pages/edit_gate.h"
#include "mainwindow/pages/page_access.h"
#include "mainwindow/dialogs/password_dialog.h"
#include "mainwindow/pages/window_gating.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/parameter_page_fixture.h"

namespace {

// Offers two ways to the gate: Gate() sets it directly, for tests about which controls follow it,
// and EditConfigWith() goes through the button and the password dialog, for tests about who may
// open it.
class EditGateTest : public ParameterPageTest {
protected:
    void Gate(bool open) { form->Gate->ParameterItemEnableOrNot(nullptr, open); }
    // The operator presses "Edit Config" and types text into the password dialog.
    void EditConfigWith(const QString& text) {
        // Queued before the click because the modal dialog holds up click() until it closes. The
        // zero timer fires in the dialog's own event loop, types the text and confirms it with
        // Return.
        QTimer::singleShot(0, [text] {
            auto* d = qobject_cast<TFM_Password*>(QApplication::activeModalWidget());
            // With no password dialog in front there is nothing to type into, and the caller's
            // checks then see an unchanged gate.
            if (!d) return;
            QTest::keyClicks(d->Edit_Password, text);
            QTest::keyClick(d->Edit_Password, Qt::Key_Return);
        });
        C<QAbstractButton>("BTN_EditConfig")->click();
    }
    // The form:: prefix is needed, since this member hides the free function of the same name.
    bool OwnEnabled(form::ControlName n) const { return form::OwnEnabled(C(n)); }
};

// Station-gated controls: untouched while their flag is off.
const QSet<QString> kStationGated = {
    "CB_EnableAPSTA", "CB_SupportATAPassThrough", "CB_IrstCmdEnable", "CB_IdleGC", "CB_WriteProtect", "CB_BdbScan",
    "LB_FixModeEraseCntTH", "EDT_FixModeEraseCntTH", "LB_SeqReadTH", "CMB_SeqReadTH", "LB_PeCycle", "EDT_PeCycle",
    "LB_WarningTemp", "EDT_WarningTemp", "LB_CriticalTemp", "EDT_CriticalTemp", "LB_PS4MaxPower", "EDT_PS4MaxPower",
    "CB_BypassExtPwrDn"};

// Controls that an open gate enables only under a further condition.
const QSet<QString> kConditional = {
    "Edit_MaskStartPos", "Label_MaskStart", "Edit_MaskEndPos", "Label_MaskEnd", "Edit_HexChar", "Label_HexChar",
    "ComboBox_DiskSize", "Label_DiskSize", "Edit_ManualCapacitySectors", "Label_SetCapacityManual", "Label_Sectors",
    "ComboBox_InternalIntv", "ComboBox_ExternalIntv", "ComboBox_NPSS", "Label_NPSS", "CMB_SlcNsPercentage",
    "BTN_SetPSID", "RB_FAT32", "RB_NTFS", "RB_exFAT", "LB_FormatLabel", "EDT_FormatLabel", "EDT_MagTableFile",
    "BTN_LoadMagTable", "Button_LoadConfigFile", "Edit_SmartTemperatureValue"};

// CB_EnableAPSTA stands in for the station-gated controls: its flag is switched on here, so both
// loops check it while they pass over the others of that set.
TEST_F(EditGateTest, ClosedGateLocksEveryControlAndOpenGateFreesThePlainOnes) {
    Open([](__SYSTEM_INI& s) { s.ShowEnableAPSTA = 1; });
    const QStringList controls = EditGate::Controls();
    // Resolves the whole list first, so the loops below can use the pointers unchecked.
    for (const QString& n : controls) ASSERT_NE(form->Ctl(n), nullptr) << n.toStdString();
    Gate(true);
    EXPECT_TRUE(form->Gate->IsOpen());
    for (const QString& n : controls) {
        if (kConditional.contains(n) || (kStationGated.contains(n) && n != QLatin1String("CB_EnableAPSTA"))) continue;
        EXPECT_TRUE(form::OwnEnabled(form->Ctl(n))) << n.toStdString() << " stays locked with the gate open";
    }
    Gate(false);
    EXPECT_FALSE(form->Gate->IsOpen());
    for (const QString& n : controls) {
        // Only the station-gated names are passed over here. The conditional ones are checked too,
        // because a closed gate locks them whatever their condition says.
        if (kStationGated.contains(n) && n != QLatin1String("CB_EnableAPSTA")) continue;
        EXPECT_FALSE(form::OwnEnabled(form->Ctl(n))) << n.toStdString() << " stays enabled with the gate closed";
    }
    SystemIni.clear();
}

// Each case sets its station flags while the page is opened, changes the built page, then closes
// and opens the gate and compares the named controls.
TEST_F(EditGateTest, ConditionalRows) {
    struct NameAndEnabled {
        form::ControlName name;
        bool enabled;
    };
    struct Case {
        const char* what;
        std::function<void(__SYSTEM_INI&)> flags;
        std::function<void(TMainForm&)> page;
        // The names needn't belong to the gate: CMB_ConfigList and Button_RDTSet are in no row of
        // its table, yet their state is pinned here as well.
        std::vector<NameAndEnabled> enabledAfterOpen;
    };
    const std::vector<Case> cases = {
        {"format unchecked", {}, [](TMainForm& f) { page::SetChecked(f.Ctl("CB_Format"), false); },
         {{"CB_Format", true}, {"RB_FAT32", false}, {"RB_exFAT", false}, {"LB_FormatLabel", false}}},
        {"format checked", {}, [](TMainForm& f) { page::SetChecked(f.Ctl("CB_Format"), true); },
         {{"RB_NTFS", true}, {"EDT_FormatLabel", true}}},
        {"production mode keeps the pretest option locked", [](__SYSTEM_INI& s) { s.EnProductionMode = 1; }, {},
         {{"ComboBox_PretestOption", false}, {"CB_DoPretest", true}}},
        {"NPSS only with its flag", {}, {}, {{"ComboBox_NPSS", false}, {"Label_NPSS", false}}},
        {"NPSS flag", [](__SYSTEM_INI& s) { s.EnModifyNPSS = 1; }, {}, {{"ComboBox_NPSS", true}}},
        {"security item 0 keeps PSID set locked", [](__SYSTEM_INI& s) { s.ShowSecurity = 1; },
         [](TMainForm& f) { f.Ctl<QComboBox>("ComboBox_OEMSecurity")->setCurrentIndex(0); },
         {{"BTN_SetPSID", false}}},
        {"date fields follow the box", {}, [](TMainForm& f) { page::SetChecked(f.Ctl("CheckBox_AutoDateMask"), true); },
         {{"Edit_MaskStartPos", true}, {"Edit_HexChar", true}}},
        {"date fields off", {}, [](TMainForm& f) { page::SetChecked(f.Ctl("CheckBox_AutoDateMask"), false); },
         {{"Edit_MaskStartPos", false}, {"Label_HexChar", false}}},
        {"SLC NS list needs its box", {}, [](TMainForm& f) { page::SetChecked(f.Ctl("CB_SlcNsPercentage"), false); },
         {{"CB_SlcNsPercentage", true}, {"CMB_SlcNsPercentage", false}}},
        {"load-from button needs its box", {}, [](TMainForm& f) { page::SetChecked(f.Ctl("CheckBox_LoadConfigFrom"), true); },
         {{"CheckBox_LoadConfigFrom", true}, {"Button_LoadConfigFile", true}, {"CMB_ConfigList", false}}},
        {"burn-in run excludes end-to-end and copy compare", {}, [](TMainForm& f) { page::SetChecked(f.Ctl("CB_RDT"), true); },
         {{"CB_RDT", true}, {"CheckBox_EnableE2E", true}, {"Button_RDTSet", true}}},
    };
    for (const Case& c : cases) {
        // Drops the flags of the case before; a leftover EnProductionMode, for one, would keep
        // ComboBox_PretestOption locked in later cases.
        SystemIni.clear();
        Open(c.flags);
        if (c.page) c.page(*form);
        // Closing first locks the gated controls, so one found enabled afterwards was freed by the
        // opening and not by the page change just made.
        Gate(false);
        Gate(true);
        for (auto [name, enabled] : c.enabledAfterOpen) EXPECT_EQ(OwnEnabled(name), enabled) << c.what << ": " << name;
        Gate(false);
        // Checked after every case, including those that had enabled these two: with
        // CheckBox_LoadConfigFrom on, the button goes from enabled back to locked.
        EXPECT_FALSE(OwnEnabled("Button_LoadConfigFile")) << c.what;
        EXPECT_FALSE(OwnEnabled("Edit_MaskStartPos")) << c.what;
        form.reset();
    }
    SystemIni.clear();
}

// With the flag off, each step gives the control the state opposite to what the gate would set,
// then moves the gate; the state must survive both times.
TEST_F(EditGateTest, StationGatedControlsAreLeftAloneWithTheirFlagOff) {
    Open([](__SYSTEM_INI& s) { s.ShowIdleGC = 0; });
    C("CB_IdleGC")->setEnabled(true);
    Gate(false);
    EXPECT_TRUE(OwnEnabled("CB_IdleGC"));
    C("CB_IdleGC")->setEnabled(false);
    Gate(true);
    EXPECT_FALSE(OwnEnabled("CB_IdleGC"));
    form.reset();
    // The flag is handed over when the page is opened, so the second half needs a new window.
    Open([](__SYSTEM_INI& s) { s.ShowIdleGC = 1; });
    Gate(true);
    EXPECT_TRUE(OwnEnabled("CB_IdleGC"));
    Gate(false);
    EXPECT_FALSE(OwnEnabled("CB_IdleGC"));
    SystemIni.clear();
}

TEST_F(EditGateTest, FormatCheckedLaterEnablesItsControls) {
    Open([](__SYSTEM_INI& s) { s.FormatEnable = 1; });
    Set("CB_Format", false);
    Gate(true);
    EXPECT_FALSE(OwnEnabled("RB_FAT32"));
    // The gate isn't called again after this click, so the radio buttons and the label field must
    // be freed by the box itself.
    Click("CB_Format");
    EXPECT_TRUE(OwnEnabled("RB_FAT32"));
    EXPECT_TRUE(OwnEnabled("EDT_FormatLabel"));
    SystemIni.clear();
}

TEST_F(EditGateTest, EditConfigNeedsThePassword) {
    Open([](__SYSTEM_INI& s) { s.DefaultPassword = QStringLiteral("qv"); });
    Gate(false);
    // Differs from the configured password only in case, which must be enough to be refused.
    EditConfigWith(QStringLiteral("QV"));
    EXPECT_FALSE(form->Gate->IsOpen());
    EXPECT_FALSE(OwnEnabled("BTN_ConfigSave"));
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Last().text, QStringLiteral("Password is not correct"));
    EXPECT_EQ(sink.Last().caption, QStringLiteral("Fail"));

    EditConfigWith(QStringLiteral("qv"));
    EXPECT_TRUE(form->Gate->IsOpen());
    EXPECT_TRUE(OwnEnabled("BTN_ConfigSave"));
    // Still one message, the refusal from before: a correct password opens the gate without a
    // word.
    EXPECT_EQ(sink.Count(), 1u);

    // entering the parameter page closes the gate again
    form->SetActivePage("TS_MultiDevice");
    // The other page is shown first so that this is a real change of page.
    form->SetActivePage("TS_Parameter");
    EXPECT_FALSE(form->Gate->IsOpen());
    EXPECT_FALSE(OwnEnabled("BTN_ConfigSave"));
    SystemIni.clear();
}

// The new-password setting is on but its text is empty. Neither an empty entry nor the default
// password may then open the gate, so there is no match of empty with empty and no falling back.
TEST_F(EditGateTest, NoConfiguredPasswordNeverOpens) {
    Open([](__SYSTEM_INI& s) {
        s.ENABLENEWPSD = 1;
        s.NEWPASSWORDSTR.clear();
        s.DefaultPassword = QStringLiteral("qv");
    });
    Gate(false);
    EditConfigWith(QString());
    EXPECT_FALSE(form->Gate->IsOpen());
    EditConfigWith(QStringLiteral("qv"));
    EXPECT_FALSE(form->Gate->IsOpen());
    // One message for each of the two refusals.
    EXPECT_EQ(sink.Count(), 2u);
    SystemIni.clear();
}

}  // namespace
