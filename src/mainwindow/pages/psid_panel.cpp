#include "mainwindow/pages/psid_panel.h"

#include <QLabel>
#include <QLineEdit>

#include "config/identifiers.h"
#include "mainwindow/pages/page_access.h"
#include "hardware/msg_box.h"
#include "mainwindow/main_form.h"

namespace {

constexpr int kPanelLeft = 404;
constexpr int kPanelTop = 304;

void ShowLength(TMainForm& f, const char* edit, const char* label) {
    if (auto* l = f.Ctl<QLabel>(label)) l->setText(QStringLiteral("(%1)").arg(page::Text(f.Ctl(edit)).size()));
}

int MaxLength(TMainForm& f, const char* edit, int fallback) {
    auto* e = f.Ctl<QLineEdit>(edit);
    return e ? e->maxLength() : fallback;
}

void SetText(TMainForm& f, const char* edit, const QString& text) {
    if (auto* e = f.Ctl<QLineEdit>(edit)) e->setText(text);
}

}  // namespace

void BTN_SetPSIDClick(TMainForm& f) {
    QWidget* panel = f.Ctl("PL_PsidSet");
    if (!panel) return;
    panel->move(kPanelLeft, kPanelTop);
    CB_PsidSetClick(f);
    EDT_PsidSetChange(f);
    EDT_MsidSetChange(f);
    // kept for the close button
    panel->setProperty("KeptCheck", page::IsChecked(f.Ctl("CB_PsidSet")));
    panel->setProperty("KeptPsid", page::Text(f.Ctl("EDT_PsidSet")));
    panel->setProperty("KeptMsid", page::Text(f.Ctl("EDT_MsidSet")));
    page::SetChecked(f.Ctl("CB_PsidShow"), false);
    f.LockMainForm();
    panel->setHidden(false);
    panel->raise();
}

void CB_PsidSetClick(TMainForm& f) {
    const bool on = page::IsChecked(f.Ctl("CB_PsidSet"));
    for (const char* n :
         {"CB_PsidFromFile", "LB_PsidSet", "EDT_PsidSet", "LB_PsidSet2", "LB_MsidSet", "EDT_MsidSet", "LB_MsidSet2"})
        page::SetEnabled(f.Ctl(n), on);
}

void EDT_PsidSetChange(TMainForm& f) { ShowLength(f, "EDT_PsidSet", "LB_PsidSet2"); }
void EDT_MsidSetChange(TMainForm& f) { ShowLength(f, "EDT_MsidSet", "LB_MsidSet2"); }

void BTN_PsidSetClick(TMainForm& f) {
    const QString message =
        PsidPanelCheckMessage(page::IsChecked(f.Ctl("CB_PsidSet")), page::Text(f.Ctl("EDT_PsidSet")),
                              MaxLength(f, "EDT_PsidSet", kPsidLength), page::Text(f.Ctl("EDT_MsidSet")),
                              MaxLength(f, "EDT_MsidSet", kMsidLength));
    if (!message.isEmpty()) {
        ShowError(message);
        return;
    }
    page::SetVisible(f.Ctl("PL_PsidSet"), false);
    page::SetChecked(f.Ctl("CB_PsidShow"), false);
    f.UnlockMainForm();
    SavePSIDtoCnfg(f, page::Text(f.Ctl("CMB_ConfigList")));
}

void BTN_PsidSetCloseClick(TMainForm& f) {
    QWidget* panel = f.Ctl("PL_PsidSet");
    if (panel) {
        page::SetChecked(f.Ctl("CB_PsidSet"), panel->property("KeptCheck").toBool());
        SetText(f, "EDT_PsidSet", panel->property("KeptPsid").toString());
        SetText(f, "EDT_MsidSet", panel->property("KeptMsid").toString());
    }
    page::SetVisible(panel, false);
    page::SetChecked(f.Ctl("CB_PsidShow"), false);
    f.UnlockMainForm();
}

bool SavePSIDtoCnfg(TMainForm& f, const QString& name) {
    PsidSettings s;
    s.check = page::IsChecked(f.Ctl("CB_PsidSet"));
    s.psid = page::Text(f.Ctl("EDT_PsidSet"));
    s.msid = page::Text(f.Ctl("EDT_MsidSet"));
    s.fromFile = page::IsChecked(f.Ctl("CB_PsidFromFile"));
    return SavePsidSettings(name, s);
}

void CB_PsidShowClick(TMainForm& f) {
    const auto mode = page::IsChecked(f.Ctl("CB_PsidShow")) ? QLineEdit::Normal : QLineEdit::Password;
    for (const char* n : {"EDT_PsidSet", "EDT_MsidSet"})
        if (auto* e = f.Ctl<QLineEdit>(n)) e->setEchoMode(mode);
}
