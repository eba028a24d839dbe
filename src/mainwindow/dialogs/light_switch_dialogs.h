#pragma once
// The three "Option Update" dialogs of the light-switch list: an edit field
// for "text" options, a drop-down list for "drop" options and a check box for
// "check" options. Each reads the shared LightSwitchItem when shown and writes
// its ItemValue when saved.
#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFM_LightSwitchEditOption : public QDialog {
    Q_OBJECT
public:
    explicit TFM_LightSwitchEditOption(QWidget* parent = nullptr);

    QLabel* Label_LightSwitchEditTemplate;
    QLineEdit* Edit_LightSwitchEditTemplate;
    QLabel* Label_hex;
    QLabel* Label_InputType;
    QLabel* Label_MaxInputLength;
    QLabel* Label_TotalBits;
    QPushButton* Button_EditTemplateSave;

    void FormShow();
    // Sets key to 0 when the typed character is dropped (Enter also moves the
    // focus on to the Save button).
    void Edit_LightSwitchEditTemplateKeyPress(QChar& key);
    void Button_EditTemplateSaveClick();
    // True when the typed value fits the option's bit count (strings and bit
    // counts above 64 always fit; a text that is no number does not).
    bool CheckValueOver() const;

    static constexpr int kClientWidth = 513;
    static constexpr int kClientHeight = 115;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TFM_LightSwitchComboboxOption : public QDialog {
    Q_OBJECT
public:
    explicit TFM_LightSwitchComboboxOption(QWidget* parent = nullptr);

    QLabel* Label_LightSwitchComboBoxTemplate;
    QComboBox* ComboBox_LightSwitchComboBoxTemplate;
    QPushButton* Button_LightSwitchComboBoxTemplateSave;

    void FormShow();
    void Button_LightSwitchComboBoxTemplateSaveClick();
    // Closing the dialog in any way takes the selected entry.
    void FormClose();
    void done(int result) override;

    static constexpr int kClientWidth = 429;
    static constexpr int kClientHeight = 119;

protected:
    void showEvent(QShowEvent* event) override;
};

class TFM_LightSwtichCheckBoxOption : public QDialog {
    Q_OBJECT
public:
    explicit TFM_LightSwtichCheckBoxOption(QWidget* parent = nullptr);

    QLabel* Label_LightSwitchCheckBoxTemplate;
    QCheckBox* CheckBox_LightSwitchCheckBoxTemplate;
    QPushButton* Button_LightSwitchCheckBoxTemplateSave;

    void FormShow();
    void Button_LightSwitchCheckBoxTemplateSaveClick();

    static constexpr int kClientWidth = 358;
    static constexpr int kClientHeight = 120;

protected:
    void showEvent(QShowEvent* event) override;
};

// The dialogs, created once for the program (CreateLightSwitchDialogs) or on
// first use.
extern TFM_LightSwitchEditOption* FM_LightSwitchEditOption;
extern TFM_LightSwitchComboboxOption* FM_LightSwitchComboboxOption;
extern TFM_LightSwtichCheckBoxOption* FM_LightSwtichCheckBoxOption;
void CreateLightSwitchDialogs(QWidget* owner);
void DestroyLightSwitchDialogs();

// Shows a dialog modally; tests replace it to act on the dialog instead of an
// operator. The default runs exec().
using LightSwitchDialogRunner = std::function<void(QDialog& dialog)>;
void SetLightSwitchDialogRunner(LightSwitchDialogRunner runner);  // empty: the default
void RunLightSwitchDialog(QDialog& dialog);
