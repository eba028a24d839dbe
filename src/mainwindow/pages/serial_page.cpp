#include "mainwindow/pages/serial_page.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

#include "mainwindow/pages/page_access.h"
#include "config/serial_rules.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/msg_box.h"
#include "mainwindow/main_form.h"

namespace {

void SetTextIfChanged(QLineEdit* e, const QString& text) {
    if (e && e->text() != text) e->setText(text);
}

// The operator types at most limit characters; text set by the program is
// never cut (a record-to-page copy sets the serial numbers before the length).
class TypedLengthValidator : public QValidator {
public:
    TypedLengthValidator(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
    void SetLimit(int limit) { limit_ = limit; }
    State validate(QString& input, int&) const override { return input.size() <= limit_ ? Acceptable : Invalid; }

private:
    int limit_;
};

}  // namespace

void ResetSNRelatedEdit(TMainForm& form, int length) {
    for (const char* n : {"Label_BeginSNLen", "Label_EndSNLen", "Label_SNMaskLen"})
        if (auto* l = form.Ctl<QLabel>(n)) l->setText(QString::number(length));
    for (const char* n : {"EDT_SNStart", "EDT_SNEnd", "EDT_SNMask"}) {
        auto* e = form.Ctl<QLineEdit>(n);
        if (!e) continue;
        e->setMaxLength(kMaxSerialLength);
        if (auto* v = dynamic_cast<TypedLengthValidator*>(const_cast<QValidator*>(e->validator())))
            v->SetLimit(length);
        else
            e->setValidator(new TypedLengthValidator(length, e));
    }
}

void ComboBox_SNLengthChange(TMainForm& form, QObject*) {
    auto* lengths = form.Ctl<QComboBox>("ComboBox_SNLength");
    auto* rules = form.Ctl<QComboBox>("CMB_UpdateSN");
    const int index = page::Index(lengths);
    if (index < 0) return;  // no length chosen: nothing to apply
    const int rule = page::Index(rules);
    const int length = index + kMinSerialLength;
    TestProcedure.SerialNumberLength = length;
    ResetSNRelatedEdit(form, length);
    if (rules && rules->count() > 0) rules->setItemText(0, SerialRuleFirstItemText(length));
    auto* mask = form.Ctl<QLineEdit>("EDT_SNMask");
    if (mask) SetTextIfChanged(mask, FitMaskToLength(mask->text(), length));
    page::SelectIndex(rules, rule);
}

void UpdateSNByMask(TMainForm& form) {
    auto* begin = form.Ctl<QLineEdit>("EDT_SNStart");
    auto* end = form.Ctl<QLineEdit>("EDT_SNEnd");
    auto* mask = form.Ctl<QLineEdit>("EDT_SNMask");
    if (!begin || !end || !mask) return;
    SerialTexts t{begin->text(), end->text(), mask->text()};
    RefreshSerialsByMask(t, TestProcedure, SystemIni.SN16 != 0);
    SetTextIfChanged(begin, t.begin);
    SetTextIfChanged(mask, t.mask);  // unchanged unless it was longer than 20
    SetTextIfChanged(end, t.end);
}

void CheckBox_AutoDateMaskClick(TMainForm& form) {
    QWidget* box = form.Ctl("CheckBox_AutoDateMask");
    TestProcedure.EnableAutoDateMask = page::IsChecked(box) ? 1 : 0;
    // The date fields follow the box; a box locked by the edit gate keeps them locked.
    const bool on = page::CheckedAndEnabled(box);
    for (const char* n :
         {"Edit_MaskStartPos", "Label_MaskStart", "Edit_MaskEndPos", "Label_MaskEnd", "Edit_HexChar", "Label_HexChar"})
        page::SetEnabled(form.Ctl(n), on);
    UpdateSNByMask(form);
}

void Edit_HexCharChange(TMainForm& form) {
    CopyToField(TestProcedure.HexChar, page::Text(form.Ctl("Edit_HexChar")));
    UpdateSNByMask(form);
}

void EDT_SNEndExit(TMainForm& form) { UpdateSNByMask(form); }

QString SerialLengthRefusal(TMainForm& form) {
    auto* lengths = form.Ctl<QComboBox>("ComboBox_SNLength");
    const int index = page::Index(lengths);
    const int length = index >= 0 ? index + kMinSerialLength : TestProcedure.SerialNumberLength;
    // The page shows a loaded text already cut to the length: what the
    // configuration holds is what does not fit (unless the operator typed anew).
    auto held = [length](const QString& shown, const QString& loaded) {
        return loaded.size() > length && shown == loaded.left(length) ? loaded : shown;
    };
    const _TestProcedureStruct& t = TestProcedure;
    return SerialLengthRefusal(held(page::Text(form.Ctl("EDT_SNStart")), FieldText(t.SERIALBEGIN)),
                               held(page::Text(form.Ctl("EDT_SNEnd")), FieldText(t.SERIALEND)),
                               held(page::Text(form.Ctl("EDT_SNMask")), FieldText(t.SERIALMASK)), length);
}

int CheckSNOverFlow(TMainForm& form) {
    if (const QString refusal = SerialLengthRefusal(form); !refusal.isEmpty()) {
        ShowWarning(refusal);
        return 0;
    }
    const int ok = CompareSerialRange(page::Text(form.Ctl("EDT_SNStart")), page::Text(form.Ctl("EDT_SNEnd")),
                                      TestProcedure.SerialNumberLength);
    if (!ok) ShowWarning(kSnOverflowMessage);
    return ok;
}

bool AssignPortSerial(TMainForm& form, int portIndex, QString& serial) {
    PortSerialRequest r;
    r.rule = TestProcedure.SNRULE;
    r.portIndex = portIndex;
    r.length = TestProcedure.SerialNumberLength;
    r.advance = TestProcedure.ProgramISP || TestProcedure.ProgramRDT;
    r.sn16 = SystemIni.SN16 != 0;
    r.mask = page::Text(form.Ctl("EDT_SNMask"));
    // the port labels come with the port panels
    const QString label = QStringLiteral("LB_Device%1").arg(portIndex + 1);
    if (form.findChild<QWidget*>(label))
        if (auto* l = form.Ctl<QLabel>(label)) r.deviceLabel = l->text();
    auto* begin = form.Ctl<QLineEdit>("EDT_SNStart");
    QString beginText = begin ? begin->text() : QString();
    if (!NextPortSerial(r, beginText, serial)) return false;
    if (begin) SetTextIfChanged(begin, beginText);
    return true;
}
