/*
 * Edits three threshold lists and three delta fields and carries them between the controls, the
 * global TestProcedure record and the CID section of the configuration file. Parallel tables tie
 * one index to a list, an edit, two keys and two record fields, so the methods are loops over that
 * index. The lists have to be filled before record values are selected in them. Showing the dialog
 * takes a snapshot of the controls; a successful save clears pending_, and any close that finds
 * pending_ still set puts the snapshot back.
 */
#include "mainwindow/dialogs/thermal_throttling.h"

#include <QShowEvent>

#include "mainwindow/dialogs/dialog_support.h"
#include "config/test_procedure.h"
#include "hardware/text_helpers.h"
#include "mainwindow/main_form.h"
#include "platform/ini_file.h"

using settingsui::ControlSpec;
using settingsui::Kind;

TFM_ThermalThrottlingSet* FM_ThermalThrottlingSet = nullptr;

namespace {

// Three rows 34 pixels apart. The object names are lookup keys: the tables below and the
// constructor find the controls by them, so a rename here must be made there too.
const ControlSpec kLayout[] = {
    {Kind::Label, "Label_MT1", "", "MT1", 14, 19, 34, 18},
    {Kind::List, "CMB_MT1", "", "", 50, 16, 86, 24},
    {Kind::Label, "Label_MT1Delta", "", "MT1 Delta", 150, 19, 70, 18},
    {Kind::Edit, "EDT_MT1Delta", "", "", 222, 16, 40, 24},
    {Kind::Label, "Label_MT1Range", "", "(1~99)", 268, 19, 56, 18},
    {Kind::Label, "Label_MT2", "", "MT2", 14, 53, 34, 18},
    {Kind::List, "CMB_MT2", "", "", 50, 50, 86, 24},
    {Kind::Label, "Label_MT2Delta", "", "MT2 Delta", 150, 53, 70, 18},
    {Kind::Edit, "EDT_MT2Delta", "", "", 222, 50, 40, 24},
    {Kind::Label, "Label_MT2Range", "", "(1~99)", 268, 53, 56, 18},
    {Kind::Label, "Label_MT3", "", "MT3", 14, 87, 34, 18},
    {Kind::List, "CMB_MT3", "", "", 50, 84, 86, 24},
    {Kind::Label, "Label_MT3Delta", "", "MT3 Delta", 150, 87, 70, 18},
    {Kind::Edit, "EDT_MT3Delta", "", "", 222, 84, 40, 24},
    {Kind::Label, "Label_MT3Range", "", "(1~99)", 268, 87, 56, 18},
    {Kind::Button, "Save", "", "Save", 122, 124, 86, 28},
};

// Index i means the same threshold in all six tables from here down; an entry added or moved in
// one needs the same change in the others and in the loops that count to 3.
const char* const kLists[3] = {"CMB_MT1", "CMB_MT2", "CMB_MT3"};
const char* const kDeltas[3] = {"EDT_MT1Delta", "EDT_MT2Delta", "EDT_MT3Delta"};
const char* const kListKeys[3] = {"MT1", "MT2", "MT3"};
const char* const kDeltaKeys[3] = {"MT1Delta", "MT2Delta", "MT3Delta"};
// Pointers to members let the loops reach a field by index: with i = 1,
// TestProcedure.*kListFields[i] is TestProcedure.MT2.
int32_t _TestProcedureStruct::* const kListFields[3] = {&_TestProcedureStruct::MT1, &_TestProcedureStruct::MT2,
                                                         &_TestProcedureStruct::MT3};
int32_t _TestProcedureStruct::* const kDeltaFields[3] = {
    &_TestProcedureStruct::MT1Delta, &_TestProcedureStruct::MT2Delta, &_TestProcedureStruct::MT3Delta};

}  // namespace

TFM_ThermalThrottlingSet::TFM_ThermalThrottlingSet(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FM_ThermalThrottlingSet"));
    setWindowTitle(QStringLiteral("Thermal Throttling Threshold Set"));
    settingsui::ApplyDialogFont(this);
    // CustomizeWindowHint drops the default decorations, which leaves the title, system menu and
    // close button named here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(329, 162);
    // The controls must exist before the lookups below can find them by name.
    settingsui::BuildControls(this, kLayout);
    // The rule text puts the maximum first: "99,1" is the 1 to 99 shown in the range labels.
    for (const char* name : kDeltas)
        settingsui::InstallNumericRule(settingsui::FindControl<QLineEdit>(this, QString::fromLatin1(name)),
                                       QStringLiteral("99,1"), /*wholeTextOnExit=*/true);
    connect(settingsui::FindControl<QPushButton>(this, QStringLiteral("Save")), &QPushButton::clicked, this,
            [this] { SaveClick(); });
}

void TFM_ThermalThrottlingSet::FillThresholdLists(int mt1Top, int mt2Top, int mt3Top) {
    const int tops[3] = {mt1Top, mt2Top, mt3Top};
    for (int i = 0; i < 3; ++i) {
        auto* box = settingsui::FindControl<QComboBox>(this, QString::fromLatin1(kLists[i]));
        settingsui::FillNumberedList(box, QString(), "%d C", 50, tops[i]);
        // Puts the selection back on the first entry, 50 C, so ShowRecordValues has to run after
        // this method, not before it.
        box->setCurrentIndex(0);
    }
}

void TFM_ThermalThrottlingSet::ShowRecordValues() {
    // The record holds list positions, not temperatures: an MT1 of 0 selects the entry "50 C".
    for (int i = 0; i < 3; ++i) {
        settingsui::SelectIndex(settingsui::FindControl<QComboBox>(this, QString::fromLatin1(kLists[i])),
                                TestProcedure.*kListFields[i]);
        settingsui::FindControl<QLineEdit>(this, QString::fromLatin1(kDeltas[i]))
            ->setText(QString::number(TestProcedure.*kDeltaFields[i]));
    }
}

void TFM_ThermalThrottlingSet::StoreValuesToRecord() const {
    for (int i = 0; i < 3; ++i) {
        // currentIndex() is -1 when nothing is selected, and that value would go into the record
        // as it is.
        TestProcedure.*kListFields[i] =
            settingsui::FindControl<QComboBox>(this, QString::fromLatin1(kLists[i]))->currentIndex();
        const QString text = settingsui::FindControl<QLineEdit>(this, QString::fromLatin1(kDeltas[i]))->text();
        TestProcedure.*kDeltaFields[i] = DecTextToInt(text, static_cast<int>(text.size()));
    }
}

void TFM_ThermalThrottlingSet::showEvent(QShowEvent* event) {
    // A spontaneous show comes from the window system, for example on restoring a minimized
    // window. Running FormShow then would move the dialog and replace the snapshot with
    // half-finished edits.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

void TFM_ThermalThrottlingSet::FormShow() {
    if (MainForm) {
        const QRect main = MainForm->frameGeometry();
        // Half of the width difference is added to the main window's left edge: left 100, width
        // 1000 and a dialog 340 wide give 100 + 330 = 430.
        move(main.left() + (main.width() - frameGeometry().width()) / 2,
             main.top() + (main.height() - frameGeometry().height()) / 2);
    }
    for (int i = 0; i < 3; ++i) {
        snapshot_.index[i] = settingsui::FindControl<QComboBox>(this, QString::fromLatin1(kLists[i]))->currentIndex();
        // The delta is kept as text, so a restore brings back exactly what was shown, even an
        // empty field.
        snapshot_.delta[i] = settingsui::FindControl<QLineEdit>(this, QString::fromLatin1(kDeltas[i]))->text();
    }
    pending_ = true;
}

bool TFM_ThermalThrottlingSet::SaveClick() {
    // Comes first because the writes below take their values from the record, not from the
    // controls.
    StoreValuesToRecord();
    plat::IniFile ini(settingsui::CurrentConfigFilePath("config"));
    plat::IniBatch batch(ini);  // one rewrite of the file for the whole save
    const QString section = QStringLiteral("CID");
    for (int i = 0; i < 3; ++i)
        if (!ini.WriteInteger(section, QString::fromLatin1(kListKeys[i]), TestProcedure.*kListFields[i])) return false;
    for (int i = 0; i < 3; ++i)
        if (!ini.WriteInteger(section, QString::fromLatin1(kDeltaKeys[i]), TestProcedure.*kDeltaFields[i]))
            return false;
    if (!batch.Commit()) return false;
    // Must be cleared before accept(), which ends in done() and so in FormClose; with the flag
    // still set, the values just saved would be replaced in the controls by the snapshot. The
    // early returns above leave it set, and the dialog open.
    pending_ = false;
    accept();
    return true;
}

void TFM_ThermalThrottlingSet::FormClose() {
    if (!pending_) return;
    for (int i = 0; i < 3; ++i) {
        settingsui::SelectIndex(settingsui::FindControl<QComboBox>(this, QString::fromLatin1(kLists[i])),
                                snapshot_.index[i]);
        settingsui::FindControl<QLineEdit>(this, QString::fromLatin1(kDeltas[i]))->setText(snapshot_.delta[i]);
    }
}

// QDialog sends accept(), reject(), Escape and the title bar's close button through here, so one
// override covers the ways of closing.
void TFM_ThermalThrottlingSet::done(int result) {
    FormClose();
    QDialog::done(result);
}

int TFM_ThermalThrottlingSet::Execute(TFM_ThermalThrottlingSet* dialog) {
    // A null dialog counts as cancelled, so callers can pass the global pointer before it is set.
    return dialog ? dialog->exec() : QDialog::Rejected;
}
