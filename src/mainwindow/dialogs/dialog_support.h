#pragma once
// Shared pieces of the configuration's settings dialogs: the table-driven
// control builder, the numeric edit-field rule driven by a range hint, the key
// discarding of fixed lists, the path of the configuration being edited and
// the placement of a dialog over the main window.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <span>

namespace settingsui {

// ------------------------------------------------------------------ builder

enum class Kind { Group, Panel, Label, Check, Radio, List, Edit, Button };

// One control of a dialog layout. The parent is the control named by
// `parent` (already built, earlier in the table) or the form itself when
// empty. Coordinates are relative to the parent, as in the form designer.
struct ControlSpec {
    Kind kind;
    const char* name;
    const char* parent;  // "" = the form
    const char* text;    // caption, label text or group title
    int x, y, w, h;
};

// Creates the controls of the table in order, names them, places them and
// returns nothing; controls are found afterwards by name (FindControl).
void BuildControls(QWidget* form, std::span<const ControlSpec> table);

// The control of the form with that object name, or nullptr.
template <class T>
T* FindControl(const QWidget* form, const QString& name) {
    return form->findChild<T*>(name);
}

// ---------------------------------------------------------- list helpers

// Selects the item with the index when it lies within the list, else leaves
// the list without a selection. Selecting from code runs no reaction.
void SelectIndex(QComboBox* box, int index);

// Fills a list: `first` (when not empty) and then `format` applied to
// from..to, one item each (format holds one %d).
void FillNumberedList(QComboBox* box, const QString& first, const char* format, int from, int to);

// Makes a list change only by mouse selection: every key typed into it is
// discarded (focus keys still move between controls).
void DiscardListKeys(QComboBox* box);

// ------------------------------------------------ numeric edit-field rule

// The hint of a numeric field holds its range: the maximum, optionally a
// comma and the minimum ("255,2": maximum 255, minimum 2).
int HintMaximum(const QString& hint);
int HintMinimum(const QString& hint);

// Key rule: the character typed into the field with its text and selection.
// Returns true when the key is taken.
bool NumericKeyAccepted(const QString& hint, const QString& text, int selStart, int selLength,
                        QChar key);

// Exit rule: the text the field holds after leaving it. With `wholeText`
// false the value is read over at most `maxLength` characters.
QString NumericExitText(const QString& hint, const QString& text, int maxLength, bool wholeText);

// Binds both rules to an edit field: the hint is kept as the field's "hint"
// property, the key rule filters typed characters, Enter
// and leaving the field apply the exit rule.
void InstallNumericRule(QLineEdit* edit, const QString& hint, bool wholeTextOnExit = false);

// Applies the exit rule to a field now (what leaving it does).
void ApplyNumericExit(QLineEdit* edit);

// --------------------------------------------------------- configuration

// Name of the configuration chosen in the main window's configuration list.
// Tests and callers without a main window install their own provider.
using ConfigNameProvider = std::function<QString()>;
void SetConfigNameProvider(ConfigNameProvider provider);  // empty: the main window's list
QString CurrentConfigName();

// "<program folder>Config\<name>.ini" of the current configuration
// (Windows-style; the INI-file object maps it onto this machine).
QString CurrentConfigFilePath(const char* folder = "Config");

// --------------------------------------------------------------- placing

// The dialogs' font: the form designer's small sans-serif face, so the
// designed coordinates hold.
void ApplyDialogFont(QWidget* dialog);

// Centres the dialog over the main window (halves truncated toward zero);
// without a main window the dialog stays where it is.
void CentreOverMainWindow(QWidget* dialog);

}  // namespace settingsui
