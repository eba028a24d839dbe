/*
 * Routes key presses and focus losses of bound controls to their handlers through one event
 * filter. OnKeyPress and OnExit store one handler per control, and a later binding replaces the
 * earlier one. A key handler's verdict decides whether the control processes the event itself or
 * Apply carries out the changed key. TypeKey and Exit run the same handlers without an event.
 */
#include "mainwindow/control_events.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

void ControlEvents::Install(QWidget* w) {
    w->installEventFilter(this);
    // an editable list receives its keys in its edit field
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit())
        combo->lineEdit()->installEventFilter(this);
    // The maps are keyed by address, so entries must go with the control; otherwise a new object
    // at the same address would inherit its handlers.
    connect(w, &QObject::destroyed, this, [this](QObject* o) {
        keys_.remove(o);
        exits_.remove(o);
    });
}

void ControlEvents::OnKeyPress(QWidget* w, KeyHandler handler) {
    if (!w) return;
    // The filter and the destroyed connection are set up at the first binding of either kind, so a
    // control with both handlers is not connected twice.
    if (!keys_.contains(w) && !exits_.contains(w)) Install(w);
    keys_.insert(w, std::move(handler));
}

void ControlEvents::OnExit(QWidget* w, ExitHandler handler) {
    if (!w) return;
    if (!keys_.contains(w) && !exits_.contains(w)) Install(w);
    exits_.insert(w, std::move(handler));
}

namespace {

QWidget* Owner(QObject* watched) {
    auto* w = qobject_cast<QWidget*>(watched);
    // the edit field of an editable list reports for its list
    if (w && qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget())) return w->parentWidget();
    return w;
}

void Apply(QWidget* w, char16_t original, char16_t key) {
    // A dropped key (0) and Enter (13) insert nothing; backspace (8) edits a line edit instead of
    // inserting a character.
    if (key == 0 || key == 8 || key == 13) {
        if (key == 8)
            if (auto* e = qobject_cast<QLineEdit*>(w)) e->backspace();
        return;
    }
    Q_UNUSED(original);
    QLineEdit* edit = qobject_cast<QLineEdit*>(w);
    if (!edit)
        if (auto* combo = qobject_cast<QComboBox*>(w)) edit = combo->lineEdit();
    if (edit && !edit->isReadOnly()) edit->insert(QString(QChar(key)));
}

}  // namespace

char16_t ControlEvents::TypeKey(QWidget* w, char16_t key) {
    char16_t k = key;
    auto it = keys_.find(w);
    if (it != keys_.end()) (*it)(w, k);
    // No real key event follows, so even an unchanged character has to be applied here, unlike in
    // eventFilter.
    Apply(w, key, k);
    return k;
}

void ControlEvents::Exit(QWidget* w) {
    auto it = exits_.find(w);
    if (it != exits_.end()) (*it)(w);
}

bool ControlEvents::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        QWidget* w = Owner(watched);
        auto it = keys_.find(w);
        if (it == keys_.end()) return false;
        auto* ke = static_cast<QKeyEvent*>(event);
        const QString text = ke->text();
        // Only typed characters reach a key handler (navigation keys do not);
        // a drop-down list hears every key.
        const bool isList = qobject_cast<QComboBox*>(w) != nullptr;
        if (text.size() != 1) {
            if (isList && ke->key() != Qt::Key_Tab && ke->key() != Qt::Key_Backtab) {
                // 0xFFFF stands for a key without a character; the handler swallows the key by
                // setting it to 0, and any other result lets the list process it.
                char16_t k = 0xFFFF;
                (*it)(w, k);
                return k == 0;
            }
            return false;
        }
        const char16_t original = text.at(0).unicode();
        char16_t k = original;
        (*it)(w, k);
        if (k == original) return false;  // passes unchanged: the control handles it
        // The original event still carries the old character, so the replacement is inserted here
        // and the event consumed.
        Apply(w, original, k);
        return true;
    }
    if (event->type() == QEvent::FocusOut) {
        QWidget* w = Owner(watched);
        auto it = exits_.find(w);
        if (it != exits_.end()) {
            auto* fe = static_cast<QFocusEvent*>(event);
            // leaving for the popup of its own list is no exit
            if (fe->reason() != Qt::PopupFocusReason) (*it)(w);
        }
    }
    return false;
}
