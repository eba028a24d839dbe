/*
 * Ties the serial-number edits of the parameter page to the global TestProcedure record and
 * supplies serial numbers to the run. The constructor binds the widgets and connects their signals
 * and the form's hooks. Changes to the length, date box or hex character go into the record first,
 * and then the edits are brought into line with it. UpdateSNByMask is the shared step that
 * regenerates the begin and end texts. The begin edit also serves as the counter that
 * AssignPortSerial reads and writes back.
 */
#include "mainwindow/pages/serial_page.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

#include "mainwindow/pages/page_access.h"
#include "config/serial_rules.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/msg_box.h"
#include "mainwindow/control_events.h"
#include "mainwindow/main_form.h"

namespace {

// A control of another class leaves the pointer null, just as a missing one would, so code that
// uses the widgets has to test them first.
template <class T>
void Bind(const TMainForm& form, T*& widget, form::ControlName name) {
    widget = qobject_cast<T*>(form.Control(name.Latin1()));  // a name the window lacks is reported
}

QString TextOf(const QLineEdit* e) { return e ? e->text() : QString(); }

// Skipping an equal text matters because QLineEdit::setText clears the modified flag and moves the
// cursor. SerialLengthRefusal reads that flag to tell typed text from loaded text.
void SetTextIfChanged(QLineEdit* e, const QString& text) {
    if (e && e->text() != text) e->setText(text);
}

// The operator types at most limit characters; text set by the program is
// never cut (a record-to-page copy sets the serial numbers before the length).
class TypedLengthValidator : public QValidator {
public:
    TypedLengthValidator(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
    void SetLimit(int limit) { limit_ = limit; }
    // Only the length counts: with a limit of 16, a typed 17th character is refused. Shorter text
    // is Acceptable, not Intermediate, so an unfinished serial number still counts as valid input.
    State validate(QString& input, int&) const override { return input.size() <= limit_ ? Acceptable : Invalid; }

private:
    int limit_;
};

}  // namespace

SerialPage::SerialPage(TMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("SerialPage"));
    Bind(form, lengths_, "ComboBox_SNLength");
    Bind(form, rules_, "CMB_UpdateSN");
    Bind(form, begin_, "EDT_SNStart");
    Bind(form, end_, "EDT_SNEnd");
    Bind(form, mask_, "EDT_SNMask");
    Bind(form, beginLength_, "Label_BeginSNLen");
    Bind(form, endLength_, "Label_EndSNLen");
    Bind(form, maskLength_, "Label_SNMaskLen");
    Bind(form, autoDateMask_, "CheckBox_AutoDateMask");
    Bind(form, hexChar_, "Edit_HexChar");
    const form::ControlName dateFields[] = {"Edit_MaskStartPos", "Label_MaskStart", "Edit_MaskEndPos",
                                "Label_MaskEnd",     "Edit_HexChar",    "Label_HexChar"};
    // The count must match both arrays. Edit_HexChar is bound a second time here, as a plain
    // widget to enable or disable, while hexChar_ serves to read its text.
    for (int i = 0; i < 6; ++i) Bind(form, dateFields_[i], dateFields[i]);

    form.Hooks.updateSNByMask = [this] { UpdateSNByMask(); };
    form.Hooks.snLengthChange = [this](QObject* sender) { ComboBox_SNLengthChange(sender); };
    // The activated signal comes only from the operator's choice, not from an index set by code;
    // such code has to use the snLengthChange hook.
    if (lengths_) connect(lengths_, &QComboBox::activated, this, [this] { ComboBox_SNLengthChange(); });
    if (autoDateMask_) connect(autoDateMask_, &QAbstractButton::toggled, this, [this] { CheckBox_AutoDateMaskClick(); });
    if (hexChar_) connect(hexChar_, &QLineEdit::textChanged, this, [this] { Edit_HexCharChange(); });
    form.Events().OnExit(end_, [this](QWidget*) { EDT_SNEndExit(); });
}

void SerialPage::ResetSNRelatedEdit(int length) {
    for (QLabel* l : {beginLength_, endLength_, maskLength_})
        if (l) l->setText(QString::number(length));
    for (QLineEdit* e : {begin_, end_, mask_}) {
        if (!e) continue;
        // setMaxLength cuts text that is already too long, so it gets the fixed upper bound and
        // the validator carries the chosen length.
        e->setMaxLength(kMaxSerialLength);
        // An existing validator is adjusted in place, because setValidator does not delete the one
        // it replaces and each length change would leave another behind. The edit is the parent of
        // the validator and frees it.
        if (auto* v = dynamic_cast<TypedLengthValidator*>(const_cast<QValidator*>(e->validator())))
            v->SetLimit(length);
        else
            e->setValidator(new TypedLengthValidator(length, e));
    }
}

void SerialPage::ComboBox_SNLengthChange(QObject*) {
    const int index = page::Index(lengths_);
    if (index < 0) return;  // no length chosen: nothing to apply
    const int rule = page::Index(rules_);
    // The row gives the length: row 0 is kMinSerialLength and row 4 is kMinSerialLength + 4, so
    // the list must hold consecutive lengths.
    const int length = index + kMinSerialLength;
    TestProcedure.SerialNumberLength = length;
    ResetSNRelatedEdit(length);
    if (rules_ && rules_->count() > 0) rules_->setItemText(0, SerialRuleFirstItemText(length));
    // Only the mask is refitted here; the begin and end texts stay until UpdateSNByMask runs.
    if (mask_) SetTextIfChanged(mask_, FitMaskToLength(mask_->text(), length));
    page::SelectIndex(rules_, rule);
}

void SerialPage::UpdateSNByMask() {
    if (!begin_ || !end_ || !mask_) return;
    // The refresh works on copies, and all three edits must exist before anything is written back.
    SerialTexts t{begin_->text(), end_->text(), mask_->text()};
    RefreshSerialsByMask(t, TestProcedure, SystemIni.SN16 != 0);
    SetTextIfChanged(begin_, t.begin);
    SetTextIfChanged(mask_, t.mask);  // unchanged unless it was longer than 20
    SetTextIfChanged(end_, t.end);
}

void SerialPage::CheckBox_AutoDateMaskClick() {
    // The record is set before the refresh, which reads it. It follows the tick alone, so a ticked
    // but locked box stores 1 while its fields stay disabled.
    TestProcedure.EnableAutoDateMask = page::IsChecked(autoDateMask_) ? 1 : 0;
    // The date fields follow the box; a box locked by the edit gate keeps them locked.
    const bool on = page::CheckedAndEnabled(autoDateMask_);
    for (QWidget* w : dateFields_) page::SetEnabled(w, on);
    UpdateSNByMask();
}

void SerialPage::Edit_HexCharChange() {
    CopyToField(TestProcedure.HexChar, TextOf(hexChar_));
    UpdateSNByMask();
}

void SerialPage::EDT_SNEndExit() { UpdateSNByMask(); }

QString SerialPage::SerialLengthRefusal() const {
    const int index = page::Index(lengths_);
    // Without a choice in the list, the length in the record applies.
    const int length = index >= 0 ? index + kMinSerialLength : TestProcedure.SerialNumberLength;
    // The page shows a loaded text already cut to the length: what the
    // configuration holds is what does not fit, until the operator types into
    // the box. Once typed (even the very text shown), what the page shows is
    // what is checked and saved.
    auto held = [length](const QLineEdit* edit, const QString& loaded) {
        const QString shown = TextOf(edit);
        const bool typed = edit && edit->isModified();
        // With length 16 and a loaded text of 20 characters, an untouched box showing the first 16
        // yields all 20, so the cut is noticed. After typing, the 16 shown are used.
        return !typed && loaded.size() > length && shown == loaded.left(length) ? loaded : shown;
    };
    const _TestProcedureStruct& t = TestProcedure;
    return ::SerialLengthRefusal(held(begin_, FieldText(t.SERIALBEGIN)), held(end_, FieldText(t.SERIALEND)),
                                 held(mask_, FieldText(t.SERIALMASK)), length);
}

int SerialPage::CheckSNOverFlow() {
    // The length check comes first and returns early, so one call shows at most one warning and
    // the range comparison sees only texts that passed it.
    if (const QString refusal = SerialLengthRefusal(); !refusal.isEmpty()) {
        ShowWarning(refusal);
        return 0;
    }
    const int ok = CompareSerialRange(TextOf(begin_), TextOf(end_), TestProcedure.SerialNumberLength);
    if (!ok) ShowWarning(kSnOverflowMessage);
    return ok;
}

bool SerialPage::AssignPortSerial(int portIndex, QString& serial) {
    PortSerialRequest r;
    r.rule = TestProcedure.SNRULE;
    r.portIndex = portIndex;
    r.length = TestProcedure.SerialNumberLength;
    r.advance = TestProcedure.ProgramISP || TestProcedure.ProgramRDT;
    r.sn16 = SystemIni.SN16 != 0;
    r.mask = TextOf(mask_);
    // the port labels come with the port panels
    const QString label = QStringLiteral("LB_Device%1").arg(portIndex + 1);
    // Port index 0 looks for LB_Device1. When there is no such label, the request keeps its
    // default deviceLabel.
    if (form_.findChild<QWidget*>(label))
        if (auto* l = form_.Ctl<QLabel>(label)) r.deviceLabel = l->text();
    QString beginText = TextOf(begin_);
    // beginText goes in as the current number and may come back advanced. Storing it in the edit
    // lets the next port continue from there, so the order of the calls decides which port gets
    // which number. On failure the edit is left alone.
    if (!NextPortSerial(r, beginText, serial)) return false;
    if (begin_) SetTextIfChanged(begin_, beginText);
    return true;
}

QString SerialPage::BeginText() const { return TextOf(begin_); }
void SerialPage::SetBeginText(const QString& text) { SetTextIfChanged(begin_, text); }
QString SerialPage::MaskText() const { return TextOf(mask_); }
QString SerialPage::EndText() const { return TextOf(end_); }
