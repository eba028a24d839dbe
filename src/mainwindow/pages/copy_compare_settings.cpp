// Copy-compare settings of the parameter page: the pattern list, the enabled
// states of the controls and the shown range.
#include <QComboBox>
#include <QLabel>
#include <QSlider>

#include "mainwindow/pages/page_access.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/parameter_page.h"

// Fills the pattern list in a fixed order, starting with "0~255" and ending with "Random". An
// entry's position is its index, so a new pattern inserted in the middle shifts the index of those
// after it.
void ParameterPage::CopyCompareSettingInit() {
    page::Fill(Ctl<QComboBox>("ComboBox_CCPattern"),
               {QStringLiteral("0~255"), QStringLiteral("0x00"), QStringLiteral("0xFF"), QStringLiteral("0x55"),
                QStringLiteral("0xAA"), QStringLiteral("0x5A"), QStringLiteral("0xA5"), QStringLiteral("Random")},
               0);
}

// CB_RDT wins over copy compare: while it is checked this box is cleared and disabled, which then
// disables the dependent controls too. The edit gate runs this reaction right after enabling the
// box, so opening the gate cannot leave it usable during RDT.
void ParameterPage::CheckBox_DoCopyCompareClick(QObject*) {
    QWidget* box = Ctl("CheckBox_DoCopyCompare");
    if (Checked("CB_RDT")) {
        page::SetChecked(box, false);
        page::SetEnabled(box, false);
    }
    // Checked alone is not enough: a box that is checked but locked also disables its dependents.
    const bool e = page::CheckedAndEnabled(box);
    // Both range tracks get the same state here; the two radio reactions below are what separate
    // them.
    for (form::ControlName n : form::ControlNames{"CheckBox_CCCleanCopyCompare", "ComboBox_CCPattern", "Label_CCPattern",
                          "RadioButton_CCRangeByMB", "RadioButton_CCRangeByPercent", "TrackBar_CCRangeByMB",
                          "TrackBar_CCRangeByPercent", "Label_CCRangeByMB", "Label_CCRangeByPercent"})
        SetEnabled(n, e);
    form::ProcessMessages();
}

void ParameterPage::RadioButton_CCRangeByPercentClick(QObject*) {
    // A radio that is not checked changes nothing, so the state set by its counterpart stays.
    if (!Checked("RadioButton_CCRangeByPercent")) return;
    page::SetChecked(Ctl("RadioButton_CCRangeByMB"), false);
    SetEnabled("TrackBar_CCRangeByMB", false);
    SetEnabled("Label_CCRangeByMB", false);
    SetEnabled("TrackBar_CCRangeByPercent", true);
    SetEnabled("Label_CCRangeByPercent", true);
    form::ProcessMessages();
}

void ParameterPage::RadioButton_CCRangeByMBClick(QObject*) {
    if (!Checked("RadioButton_CCRangeByMB")) return;
    page::SetChecked(Ctl("RadioButton_CCRangeByPercent"), false);
    SetEnabled("TrackBar_CCRangeByPercent", false);
    SetEnabled("Label_CCRangeByPercent", false);
    SetEnabled("TrackBar_CCRangeByMB", true);
    SetEnabled("Label_CCRangeByMB", true);
    form::ProcessMessages();
}

void ParameterPage::TrackBar_CCRangeByPercentChange(QObject*) {
    auto* track = Ctl<QSlider>("TrackBar_CCRangeByPercent");
    // The width of three pads short values with spaces: 5 gives "  5 %" and 100 gives "100 %".
    if (auto* l = Ctl<QLabel>("Label_CCRangeByPercent"); l && track)
        l->setText(QString::asprintf("%3d %%", track->value()));
}

void ParameterPage::TrackBar_CCRangeByMBChange(QObject*) {
    auto* track = Ctl<QSlider>("TrackBar_CCRangeByMB");
    if (auto* l = Ctl<QLabel>("Label_CCRangeByMB"); l && track) l->setText(QString::asprintf("%d MB", track->value()));
}
