#pragma once
// The edit gate of the parameter page: the page's controls are locked whenever
// the page is entered, a configuration is chosen or saved, and open only after
// the settings password. The gate binds the controls of its table once when the
// window is built (a name the window lacks is reported then) and its own
// reactions ("Edit Config", the page becoming active).
#include <QObject>
#include <QStringList>
#include <vector>

class QAbstractButton;
class QComboBox;
class QWidget;
class TMainForm;

class EditGate : public QObject {
public:
    explicit EditGate(TMainForm& form);

    // Enables (enable true) or disables the parameter page's controls as one
    // group, in a fixed order, respecting the station flags that limit some of
    // them, and re-runs the reactions that enable the controls depending on a box.
    // The "Load Config From" box and button belong to the group as well.
    void ParameterItemEnableOrNot(QObject* sender, bool enable);
    // True between a ParameterItemEnableOrNot(true) and the next (false).
    bool IsOpen() const { return open_; }
    // "Edit Config": asks for the password and opens the gate when it is right.
    void BTN_EditConfigClick();
    // The page becomes the active tab: refreshed from the record, then locked.
    void ParameterPageEntered();

    // Every control the gate sets, in its order (for checks and tests).
    static QStringList Controls();

private:
    // One row of the table with its controls bound.
    struct BoundRow {
        std::vector<QWidget*> controls;
        QWidget* box = nullptr;  // the box a WhenChecked row follows
    };

    TMainForm& form_;
    std::vector<BoundRow> rows_;                // parallel to the table's rows
    QAbstractButton* autoDateMask_ = nullptr;   // CheckBox_AutoDateMask
    QComboBox* oemSecurity_ = nullptr;          // ComboBox_OEMSecurity
    QAbstractButton* editConfig_ = nullptr;     // BTN_EditConfig
    QWidget* parameterSheet_ = nullptr;         // TS_Parameter
    bool open_ = false;
};
