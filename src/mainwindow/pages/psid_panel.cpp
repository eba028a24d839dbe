/*
 * Runs a floating panel for entering a PSID and an MSID. Opening it notes the current values and
 * locks the main window; closing it puts the noted values back, while saving checks the entries,
 * unlocks the window and writes them under the configuration name shown in CMB_ConfigList. The
 * widgets themselves hold the live values, so the getters and the save read straight from them.
 * Between opening and closing, the noted values sit as properties on the panel widget.
 */
#include "mainwindow/pages/psid_panel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "config/identifiers.h"
#include "mainwindow/pages/page_access.h"
#include "hardware/msg_box.h"
#include "mainwindow/main_form.h"

namespace {

constexpr int kPanelLeft = 404;
constexpr int kPanelTop = 304;

// The cast also gives null when the control has another class, so users of the bound pointers test
// them first.
template <class T>
void Bind(const TMainForm& form, T*& widget, form::ControlName name) {
    widget = qobject_cast<T*>(form.Control(name.Latin1()));  // a name the window lacks is reported
}

// Counts characters, not bytes: 32 typed characters show as "(32)", an empty or absent edit as
// "(0)".
void ShowLength(const QLineEdit* edit, QLabel* label) {
    if (label) label->setText(QStringLiteral("(%1)").arg(edit ? edit->text().size() : 0));
}

// The edit's own limit counts; the fallback serves only when the edit is absent.
int MaxLength(const QLineEdit* e, int fallback) { return e ? e->maxLength() : fallback; }

void SetText(QLineEdit* e, const QString& text) {
    if (e) e->setText(text);
}

QString TextOf(const QLineEdit* e) { return e ? e->text() : QString(); }

}  // namespace

PsidPanel::PsidPanel(TMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("PsidPanel"));
    Bind(form, panel_, "PL_PsidSet");
    Bind(form, setPsidButton_, "BTN_SetPSID");
    Bind(form, enable_, "CB_PsidSet");
    Bind(form, fromFile_, "CB_PsidFromFile");
    Bind(form, show_, "CB_PsidShow");
    Bind(form, save_, "BTN_PsidSet");
    Bind(form, close_, "BTN_PsidSetClose");
    Bind(form, psid_, "EDT_PsidSet");
    Bind(form, msid_, "EDT_MsidSet");
    Bind(form, psidCaption_, "LB_PsidSet");
    Bind(form, psidLength_, "LB_PsidSet2");
    Bind(form, msidCaption_, "LB_MsidSet");
    Bind(form, msidLength_, "LB_MsidSet2");
    // masked until "Show" is ticked
    for (QLineEdit* e : {psid_, msid_})
        if (e) e->setEchoMode(QLineEdit::Password);
    if (setPsidButton_) connect(setPsidButton_, &QAbstractButton::clicked, this, [this] { BTN_SetPSIDClick(); });
    // toggled also fires when code changes the tick, not just on a user's click, but stays silent
    // when the state is unchanged.
    if (enable_) connect(enable_, &QAbstractButton::toggled, this, [this] { CB_PsidSetClick(); });
    if (psid_) connect(psid_, &QLineEdit::textChanged, this, [this] { EDT_PsidSetChange(); });
    if (msid_) connect(msid_, &QLineEdit::textChanged, this, [this] { EDT_MsidSetChange(); });
    if (save_) connect(save_, &QAbstractButton::clicked, this, [this] { BTN_PsidSetClick(); });
    if (close_) connect(close_, &QAbstractButton::clicked, this, [this] { BTN_PsidSetCloseClick(); });
    if (show_) connect(show_, &QAbstractButton::toggled, this, [this] { CB_PsidShowClick(); });
}

void PsidPanel::BTN_SetPSIDClick() {
    if (!panel_) return;
    panel_->move(kPanelLeft, kPanelTop);
    // The three handlers are called directly because no change signal need have fired yet; this
    // brings the enabled states and both length labels in line with the widgets.
    CB_PsidSetClick();
    EDT_PsidSetChange();
    EDT_MsidSetChange();
    // kept for the close button
    panel_->setProperty("KeptCheck", page::IsChecked(enable_));
    panel_->setProperty("KeptPsid", TextOf(psid_));
    panel_->setProperty("KeptMsid", TextOf(msid_));
    // Each opening starts masked, whatever was chosen the last time.
    page::SetChecked(show_, false);
    form_.LockMainForm();
    panel_->setHidden(false);
    panel_->raise();
}

void PsidPanel::SetPsidEnabled(bool on) { page::SetChecked(enable_, on); }

void PsidPanel::CB_PsidSetClick() {
    const bool on = page::IsChecked(enable_);
    for (QWidget* w : std::initializer_list<QWidget*>{fromFile_, psidCaption_, psid_, psidLength_, msidCaption_, msid_, msidLength_})
        page::SetEnabled(w, on);
}

void PsidPanel::EDT_PsidSetChange() { ShowLength(psid_, psidLength_); }
void PsidPanel::EDT_MsidSetChange() { ShowLength(msid_, msidLength_); }

void PsidPanel::BTN_PsidSetClick() {
    // An empty message means the entries are accepted. Otherwise the panel stays open and the
    // window stays locked, so the entries can be corrected or dropped with the close button.
    const QString message = PsidPanelCheckMessage(page::IsChecked(enable_), TextOf(psid_), MaxLength(psid_, kPsidLength),
                                                  TextOf(msid_), MaxLength(msid_, kMsidLength));
    if (!message.isEmpty()) {
        ShowError(message);
        return;
    }
    page::SetVisible(panel_, false);
    page::SetChecked(show_, false);
    form_.UnlockMainForm();
    // Hiding the panel does not alter its widgets, so the save can still read them here.
    SavePSIDtoCnfg(page::Text(form_.Ctl("CMB_ConfigList")));
}

void PsidPanel::BTN_PsidSetCloseClick() {
    if (panel_) {
        page::SetChecked(enable_, panel_->property("KeptCheck").toBool());
        SetText(psid_, panel_->property("KeptPsid").toString());
        SetText(msid_, panel_->property("KeptMsid").toString());
    }
    page::SetVisible(panel_, false);
    page::SetChecked(show_, false);
    form_.UnlockMainForm();
}

bool PsidPanel::SavePSIDtoCnfg(const QString& name) {
    PsidSettings s;
    s.check = page::IsChecked(enable_);
    s.psid = TextOf(psid_);
    s.msid = TextOf(msid_);
    s.fromFile = page::IsChecked(fromFile_);
    return SavePsidSettings(name, s);
}

// Only the way the text is drawn changes; the stored text and its length stay the same.
void PsidPanel::CB_PsidShowClick() {
    const auto mode = page::IsChecked(show_) ? QLineEdit::Normal : QLineEdit::Password;
    for (QLineEdit* e : {psid_, msid_})
        if (e) e->setEchoMode(mode);
}

bool PsidPanel::PsidChecked() const { return page::IsChecked(enable_); }
bool PsidPanel::SetPsidButtonShown() const { return form::IsShown(setPsidButton_); }
QString PsidPanel::PsidText() const { return TextOf(psid_); }
QString PsidPanel::MsidText() const { return TextOf(msid_); }
