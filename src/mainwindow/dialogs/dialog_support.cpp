/*
 * Shared helpers of the settings dialogs: they build controls from tables, fill and select lists,
 * enforce numeric ranges in edit fields and find the current configuration's file. A numeric field
 * carries its range as a text in its "hint" property, which a filter reads at each typed character
 * and again when the field is left. Typing is checked against the maximum, leaving the field
 * applies the minimum. The configuration name comes from a replaceable provider, with the main
 * window's list as fallback.
 */
#include "mainwindow/dialogs/dialog_support.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScreen>

#include "hardware/program_folder.h"
#include "hardware/text_helpers.h"
#include "mainwindow/main_form.h"

namespace settingsui {

namespace {

// The value of a text by the shared decimal parser, over at most n digits.
int DecValue(const QString& text, int n) { return DecTextToInt(text, n); }

// The parent widget owns the result. Panels and lists ignore the text.
QWidget* Create(Kind kind, QWidget* parent, const QString& text) {
    switch (kind) {
    case Kind::Group: return new QGroupBox(text, parent);
    case Kind::Panel: {
        auto* frame = new QFrame(parent);
        frame->setFrameShape(QFrame::NoFrame);
        return frame;
    }
    case Kind::Label: return new QLabel(text, parent);
    case Kind::Check: return new QCheckBox(text, parent);
    case Kind::Radio: return new QRadioButton(text, parent);
    case Kind::List: {
        auto* box = new QComboBox(parent);
        box->setEditable(false);
        box->setMaxVisibleItems(16);
        return box;
    }
    case Kind::Edit: return new QLineEdit(text, parent);
    case Kind::Button: {
        auto* button = new QPushButton(text, parent);
        // Enter in an edit field belongs to the field, not to a default button.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }
    }
    return nullptr;
}

// Keeps the keyboard from changing a list's selection while the mouse still can. Tab and Backtab
// pass so that the focus can move on, and Escape so that it can still reach the dialog.
class ListKeyDiscarder : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape) return false;
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Applies the hint's range to one edit field. It is a child of that field, so it is deleted with
// it, and ApplyNumericExit finds it among the children to learn the wholeText setting.
class NumericRuleFilter : public QObject {
public:
    NumericRuleFilter(QLineEdit* edit, bool wholeText) : QObject(edit), edit_(edit), wholeText_(wholeText) {}
    bool WholeText() const { return wholeText_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != edit_) return false;
        if (event->type() == QEvent::FocusOut) {
            ApplyNumericExit(edit_);
            return false;
        }
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Must come before the modifier test below, which would let Ctrl+V through and bring in
        // unchecked text.
        if (key->matches(QKeySequence::Paste)) return true;  // typed input only
        switch (key->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
            return false;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter corrects the value as leaving the field does, and is consumed so that it does
            // not travel on to the dialog.
            ApplyNumericExit(edit_);
            return true;
        default: break;
        }
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        const QString typed = key->text();
        if (typed.isEmpty() || !typed.at(0).isPrint()) return false;  // movement and editing keys
        const QString hint = edit_->property("hint").toString();
        int selStart = edit_->selectionStart();
        int selLength = edit_->selectedText().size();
        // Without a selection selectionStart() is -1; the character then goes in at the cursor and
        // replaces nothing.
        if (selStart < 0) {
            selStart = edit_->cursorPosition();
            selLength = 0;
        }
        if (!NumericKeyAccepted(hint, edit_->text(), selStart, selLength, typed.at(0))) return true;
        const QString candidate =
            QString(edit_->text()).replace(selStart, selLength, typed.left(1));
        if (candidate == QLatin1String("-")) {
            // A sign alone: the field is emptied and the sign typed into it.
            edit_->clear();
        }
        // The filter only judges the key; the edit field inserts the accepted character itself.
        return false;
    }

private:
    QLineEdit* edit_;
    bool wholeText_;
};

ConfigNameProvider& Provider() {
    static ConfigNameProvider provider;
    return provider;
}

}  // namespace

// The controls are created in table order and a parent is looked up by object name, so its row
// must precede those of its children or it must already exist in the form. A row without a parent
// goes directly onto the form.
void BuildControls(QWidget* form, std::span<const ControlSpec> table) {
    for (const ControlSpec& spec : table) {
        QWidget* parent = form;
        if (spec.parent && *spec.parent) {
            parent = form->findChild<QWidget*>(QString::fromLatin1(spec.parent));
            Q_ASSERT(parent);
            if (!parent) parent = form;
        }
        QWidget* w = Create(spec.kind, parent, QString::fromLatin1(spec.text));
        w->setObjectName(QString::fromLatin1(spec.name));
        w->setGeometry(spec.x, spec.y, spec.w, spec.h);
    }
}

void SelectIndex(QComboBox* box, int index) {
    if (!box) return;
    // An index outside the list clears the selection (-1) instead of leaving the old one.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

// Replaces the list's items with an optional leading text and the numbers from..to, both included.
// The format must take exactly one int. With first "Off", format "%d" and 1 to 3 the items are
// Off, 1, 2, 3, so the leading text shifts the numbers by one index; if from exceeds to, no
// numbers are added.
void FillNumberedList(QComboBox* box, const QString& first, const char* format, int from, int to) {
    if (!box) return;
    box->clear();
    QStringList items;
    if (!first.isEmpty()) items << first;
    for (int n = from; n <= to; ++n) items << QString::asprintf(format, n);
    box->addItems(items);
}

void DiscardListKeys(QComboBox* box) {
    if (!box) return;
    box->installEventFilter(new ListKeyDiscarder(box));
}

int HintMaximum(const QString& hint) { return DecValue(hint, static_cast<int>(hint.size())); }

// The number after the comma is the minimum: "100,5" gives 5. Without a comma a negative maximum
// is itself the lower end, so "-50" gives -50, and "100" gives 0.
int HintMinimum(const QString& hint) {
    const qsizetype comma = hint.indexOf(QLatin1Char(','));
    if (comma < 0) {
        const int maximum = HintMaximum(hint);
        return maximum < 0 ? maximum : 0;
    }
    const QString rest = hint.mid(comma + 1);
    return DecValue(rest, static_cast<int>(rest.size()));
}

// Judges the text as it would stand after the key replaced the selection. With hint "100" and the
// cursor after "12", a 5 would make 125 and is refused; with "12" selected it makes 5 and is
// accepted. A value below a positive hint's minimum is let through, since more digits may follow;
// NumericExitText raises it later.
bool NumericKeyAccepted(const QString& hint, const QString& text, int selStart, int selLength, QChar key) {
    if (key == QChar(8)) return true;
    const int maximum = HintMaximum(hint);
    const bool digit = key >= QLatin1Char('0') && key <= QLatin1Char('9');
    const bool minus = key == QLatin1Char('-');
    // A minus sign is accepted only under a negative maximum, which stands for a range around
    // zero.
    if (!digit && !(minus && maximum < 0)) return false;
    // The start is clamped first because the longest allowed length depends on it.
    selStart = std::clamp(selStart, 0, static_cast<int>(text.size()));
    selLength = std::clamp(selLength, 0, static_cast<int>(text.size()) - selStart);
    const QString candidate = QString(text).replace(selStart, selLength, QString(key));
    const qsizetype firstMinus = candidate.indexOf(QLatin1Char('-'));
    if (firstMinus > 0 || (firstMinus == 0 && candidate.indexOf(QLatin1Char('-'), 1) > 0)) return false;
    // A lone sign is no number yet but must be allowed as the start of one.
    if (candidate == QLatin1String("-")) return true;
    const int value = DecValue(candidate, static_cast<int>(candidate.size()));
    if (maximum > 0) return value <= maximum;
    // Hint "-50" allows -50 to 50. The widening to 64 bits keeps the negation from overflowing at
    // the smallest int.
    return value >= maximum && value <= -static_cast<int64_t>(maximum);
}

// An empty field or a lone sign becomes the minimum, and a smaller value is raised to it: "3"
// under "100,5" leaves as "5". The maximum is not applied here; the check during typing does that.
QString NumericExitText(const QString& hint, const QString& text, int maxLength, bool wholeText) {
    const int minimum = HintMinimum(hint);
    if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("+"))
        return QString::number(minimum);
    int value = DecValue(text, wholeText ? static_cast<int>(text.size()) : maxLength);
    if (value < minimum) value = minimum;
    return QString::asprintf("%d", value);
}

void InstallNumericRule(QLineEdit* edit, const QString& hint, bool wholeTextOnExit) {
    if (!edit) return;
    edit->setProperty("hint", hint);
    // The standard context menu offers Paste, which would bypass the check of typed characters.
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    edit->installEventFilter(new NumericRuleFilter(edit, wholeTextOnExit));
}

void ApplyNumericExit(QLineEdit* edit) {
    if (!edit) return;
    bool wholeText = false;
    // The filter class has no Q_OBJECT macro, so qobject_cast cannot find it and dynamic_cast is
    // needed. A field without the filter is parsed up to its maxLength.
    for (QObject* child : edit->children())
        if (auto* rule = dynamic_cast<NumericRuleFilter*>(child)) wholeText = rule->WholeText();
    const QString next =
        NumericExitText(edit->property("hint").toString(), edit->text(), edit->maxLength(), wholeText);
    // setText resets the cursor and the undo history, so an unchanged text is left alone.
    if (next != edit->text()) edit->setText(next);
}

void SetConfigNameProvider(ConfigNameProvider provider) { Provider() = std::move(provider); }

// A set provider takes precedence over the main window's list; with neither, the name is empty.
// Setting an empty provider brings the list back into use.
QString CurrentConfigName() {
    if (Provider()) return Provider()();
    if (MainForm) {
        if (auto* list = MainForm->findChild<QComboBox*>(QStringLiteral("CMB_ConfigList")))
            return list->currentText();
    }
    return QString();
}

// No separator is put between the program folder and the folder, so one of them must supply it.
// The three texts go into a single arg call, so a "%1" inside a configuration name is not
// substituted.
QString CurrentConfigFilePath(const char* folder) {
    return QStringLiteral("%1%2\\%3.ini")
        .arg(ProgramFolderPath, QString::fromLatin1(folder), CurrentConfigName());
}

void ApplyDialogFont(QWidget* dialog) {
    if (!dialog) return;
    QFont f = dialog->font();
    f.setPixelSize(11);
    dialog->setFont(f);
}

void CentreOverMainWindow(QWidget* dialog) {
    if (!dialog || !MainForm) return;
    const QRect main = MainForm->frameGeometry();
    const QRect own = dialog->frameGeometry();
    // Frame geometry counts the title bar and borders. A main window at 100 and 1000 wide puts a
    // 400-wide dialog at 100 + 600 / 2 = 400.
    const int left = main.left() + (main.width() - own.width()) / 2;
    const int top = main.top() + (main.height() - own.height()) / 2;
    dialog->move(left, top);
}

}  // namespace settingsui
