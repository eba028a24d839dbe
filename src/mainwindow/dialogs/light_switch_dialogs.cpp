/*
 * Three modal dialogs that edit one value of the shared LightSwitchItem as text, as a choice from
 * a list or as an on/off state. The caller fills the item before running a dialog and reads its
 * ItemValue afterwards; each show copies the item into the controls anew, so one instance serves
 * many items. The text and check box dialogs write the value back only on Save, while the list
 * dialog writes it however it is closed. The item's value type decides the stored form, with
 * hexadecimal values carrying a trailing "h". The instances live in global pointers that return to
 * null when a dialog is destroyed.
 */
#include "mainwindow/dialogs/light_switch_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "config/light_switch_item.h"
#include "hardware/msg_box.h"
#include "hardware/text_helpers.h"

TFM_LightSwitchEditOption* FM_LightSwitchEditOption = nullptr;
TFM_LightSwitchComboboxOption* FM_LightSwitchComboboxOption = nullptr;
TFM_LightSwtichCheckBoxOption* FM_LightSwtichCheckBoxOption = nullptr;

namespace {

// Caption, fixed client size, system menu and minimise box only.
void SetUpOptionDialog(QDialog* dialog, const char* objectName, int width, int height) {
    dialog->setObjectName(QLatin1String(objectName));
    dialog->setWindowTitle(QStringLiteral("Option Update"));
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    dialog->setModal(true);
    dialog->setFixedSize(width, height);
}

// The new widget belongs to its parent, which deletes it, so the dialogs keep plain pointers to
// their controls.
template <typename W>
W* Place(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// A bit count that cannot be read becomes 0. The clamp to 0..1048576 makes the narrowing to int
// lossless and keeps the later roundings, such as (b + 7) / 8, from overflowing or going negative.
int BitCountOfItem() {
    int64_t b = 0;
    return LightSwitchScanDec(LightSwitchItem.BitCount, &b) ? int(std::clamp<int64_t>(b, 0, 1 << 20)) : 0;
}

// Stricter than toULongLong, which by itself would also take surrounding blanks, a plus sign or,
// in base 16, a "0x" prefix. Empty text counts as no number.
bool AllDigits(const QString& text, int base) {
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        const ushort u = c.unicode();
        const bool dec = u >= '0' && u <= '9';
        const bool hex = (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!(dec || (base == 16 && hex))) return false;
    }
    return true;
}

// The function-local static is constructed on first use, so a runner can be set at any point of
// program start. An empty runner stands for exec().
LightSwitchDialogRunner& Runner() {
    static LightSwitchDialogRunner runner;
    return runner;
}

}  // namespace

// ---------------------------------------------------------------- edit

TFM_LightSwitchEditOption::TFM_LightSwitchEditOption(QWidget* parent) : QDialog(parent) {
    SetUpOptionDialog(this, "FM_LightSwitchEditOption", kClientWidth, kClientHeight);
    Label_LightSwitchEditTemplate = Place<QLabel>(this, "Label_LightSwitchEditTemplate", 16, 12, 480, 17);
    Label_hex = Place<QLabel>(this, "Label_hex", 16, 42, 20, 17);
    Label_hex->setText(QStringLiteral("0x"));
    Edit_LightSwitchEditTemplate = Place<QLineEdit>(this, "Edit_LightSwitchEditTemplate", 40, 38, 300, 23);
    Label_MaxInputLength = Place<QLabel>(this, "Label_MaxInputLength", 352, 42, 145, 17);
    Label_InputType = Place<QLabel>(this, "Label_InputType", 40, 68, 100, 17);
    Label_TotalBits = Place<QLabel>(this, "Label_TotalBits", 40, 88, 200, 17);
    Button_EditTemplateSave = Place<QPushButton>(this, "Button_EditTemplateSave", 422, 76, 75, 28);
    Button_EditTemplateSave->setText(QStringLiteral("Save"));
    // These three labels depend on the value type, so they stay hidden until FormShow chooses
    // their text and visibility.
    Label_hex->hide();
    Label_InputType->hide();
    Label_MaxInputLength->hide();
    // The filter lets the dialog judge each key press before the edit field receives it.
    Edit_LightSwitchEditTemplate->installEventFilter(this);
    connect(Button_EditTemplateSave, &QPushButton::clicked, this, [this] { Button_EditTemplateSaveClick(); });
}

void TFM_LightSwitchEditOption::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// Sets up the field for one of three kinds: hexadecimal, string, or decimal for every other type.
// Both type-dependent labels are set in each branch because the previous show may have left them
// for another kind.
void TFM_LightSwitchEditOption::FormShow() {
    const int b = BitCountOfItem();
    Label_LightSwitchEditTemplate->setText(LightSwitchItem.ItemName);
    Label_TotalBits->setText(QStringLiteral("(Total %1 bits)").arg(b));
    int maxLength = 32767;  // no limit
    QString maxText;
    if (LightSwitchIsHexType(LightSwitchItem.ValueType)) {
        Label_hex->show();
        Label_InputType->hide();
        // One hexadecimal digit covers 4 bits, rounded up: 10 bits give 13 / 4 = 3 digits. Three
        // digits can still express more than 10 bits, which is why Save also runs CheckValueOver.
        maxLength = (b + 3) / 4;
        maxText = QString::number(maxLength);
        // The length limit has to be set before the text, since a shorter limit left from an
        // earlier item would cut the new value.
        Edit_LightSwitchEditTemplate->setMaxLength(std::max(maxLength, 0));
        // The suffix is taken off for editing, with the "0x" label showing the base instead, and
        // Save appends "h" again.
        Edit_LightSwitchEditTemplate->setText(StripHexSuffix(LightSwitchItem.ItemValue));
    } else if (LightSwitchIsStrType(LightSwitchItem.ValueType)) {
        Label_hex->hide();
        Label_InputType->setText(QStringLiteral("String"));
        Label_InputType->show();
        // One character per byte, rounded up: 12 bits allow 19 / 8 = 2 characters.
        maxLength = (b + 7) / 8;
        maxText = QString::number(maxLength);
        Edit_LightSwitchEditTemplate->setMaxLength(maxLength);
        Edit_LightSwitchEditTemplate->setText(LightSwitchItem.ItemValue);
    } else {
        Label_hex->hide();
        Label_InputType->setText(QStringLiteral("Decimal"));
        Label_InputType->show();
        // The digit limit follows the whole bytes needed: 12 bits round up to 2 bytes and allow
        // five digits, while the exact bound of 4095 is left to CheckValueOver. A count of 0 or
        // above 32 bits takes the default, with no range text and the wide length limit.
        switch ((b + 7) / 8) {
            case 1: maxLength = 3; maxText = QStringLiteral("0~255"); break;
            case 2: maxLength = 5; maxText = QStringLiteral("0~65535"); break;
            case 3: maxLength = 8; maxText = QStringLiteral("0~16777215"); break;
            case 4: maxLength = 10; maxText = QStringLiteral("0~4294967295"); break;
            default: break;
        }
        Edit_LightSwitchEditTemplate->setMaxLength(maxLength);
        Edit_LightSwitchEditTemplate->setText(LightSwitchItem.ItemValue);
    }
    Label_MaxInputLength->setText(maxText);
    Label_MaxInputLength->show();
    Edit_LightSwitchEditTemplate->setFocus();
}

void TFM_LightSwitchEditOption::Edit_LightSwitchEditTemplateKeyPress(QChar& key) {
    // Strings take every key unchanged; the digit rule applies to hexadecimal and to all remaining
    // types, which count as decimal.
    if (LightSwitchIsHexType(LightSwitchItem.ValueType) || !LightSwitchIsStrType(LightSwitchItem.ValueType)) {
        const bool hex = LightSwitchIsHexType(LightSwitchItem.ValueType);
        const ushort u = key.unicode();
        if (u == 13) {
            // Clearing the key makes eventFilter swallow the Enter press, so it only moves the
            // focus and does not reach the dialog's own Enter handling.
            key = QChar(0);
            focusNextChild();
            return;
        }
        // Code 8 is Backspace; other control characters are dropped together with the letters and
        // signs that do not belong to the base.
        const bool pass = u == 8 || (u >= '0' && u <= '9') ||
                          (hex && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')));
        if (!pass) key = QChar(0);
    }
}

bool TFM_LightSwitchEditOption::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit_LightSwitchEditTemplate && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Focus keys and Escape belong to the dialog, not to the edit.
        const bool dialogKey =
            key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape;
        // Keys without text, such as the arrows, skip the rule and reach the edit, so the cursor
        // can still be moved.
        if (!dialogKey && !key->text().isEmpty()) {
            QChar c = key->text().at(0);
            Edit_LightSwitchEditTemplateKeyPress(c);
            // Returning true ends the delivery here, so the edit never sees the dropped key.
            if (c.isNull()) return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Pasted text does not pass through the key rule, so the digits are checked again here before
// conversion. With 12 bits the limit is 1 << 12 = 4096: "4095" fits and "4096" does not. With a
// bit count of 0 only the value zero fits.
bool TFM_LightSwitchEditOption::CheckValueOver() const {
    if (LightSwitchIsStrType(LightSwitchItem.ValueType)) return true;
    const int b = BitCountOfItem();
    // Wider values cannot be held in the 64-bit integer used below, so they are accepted without a
    // conversion or digit check.
    if (b > 64) return true;
    const QString text = Edit_LightSwitchEditTemplate->text();
    const int base = LightSwitchIsHexType(LightSwitchItem.ValueType) ? 16 : 10;
    if (!AllDigits(text, base)) return false;
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, base);
    if (!ok) return false;  // beyond 64 bits
    // The test for 64 comes first because shifting a 64-bit value by 64 is undefined; at that
    // width, whatever converted without error fits.
    return b == 64 || v < (qulonglong(1) << b);
}

void TFM_LightSwitchEditOption::Button_EditTemplateSaveClick() {
    const QString text = Edit_LightSwitchEditTemplate->text();
    // Needed as a separate test because CheckValueOver accepts any string item, an empty one
    // included.
    if (text.isEmpty()) {
        ShowError(QStringLiteral("Please Input Value, It Cannot be Empty!!"));
        return;
    }
    if (!CheckValueOver()) {
        ShowError(QStringLiteral("Input Value > Max Support, Please Modify!!"));
        return;
    }
    // Stored before accept so that the value is in place when the modal call returns: a
    // hexadecimal "1F" becomes "1Fh". Closing without Save leaves the item as it was.
    LightSwitchItem.ItemValue = LightSwitchIsHexType(LightSwitchItem.ValueType) ? text + QLatin1Char('h') : text;
    accept();
}

// ---------------------------------------------------------------- drop-down

TFM_LightSwitchComboboxOption::TFM_LightSwitchComboboxOption(QWidget* parent) : QDialog(parent) {
    SetUpOptionDialog(this, "FM_LightSwitchComboboxOption", kClientWidth, kClientHeight);
    Label_LightSwitchComboBoxTemplate = Place<QLabel>(this, "Label_LightSwitchComboBoxTemplate", 16, 14, 397, 17);
    ComboBox_LightSwitchComboBoxTemplate =
        Place<QComboBox>(this, "ComboBox_LightSwitchComboBoxTemplate", 16, 40, 300, 24);
    // A fixed list: a typed text could name no choice.
    ComboBox_LightSwitchComboBoxTemplate->setEditable(false);
    Button_LightSwitchComboBoxTemplateSave =
        Place<QPushButton>(this, "Button_LightSwitchComboBoxTemplateSave", 338, 80, 75, 28);
    Button_LightSwitchComboBoxTemplateSave->setText(QStringLiteral("Save"));
    connect(Button_LightSwitchComboBoxTemplateSave, &QPushButton::clicked, this,
            [this] { Button_LightSwitchComboBoxTemplateSaveClick(); });
}

void TFM_LightSwitchComboboxOption::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TFM_LightSwitchComboboxOption::FormShow() {
    QComboBox* box = ComboBox_LightSwitchComboBoxTemplate;
    // The instance is reused, so entries of the item shown before must go first.
    box->clear();
    Label_LightSwitchComboBoxTemplate->setText(LightSwitchItem.ItemName);
    const int n = LightSwitchItemChoiceCount(LightSwitchItem);
    // Entries are added in choice order, so the list index equals the choice index; FormClose
    // relies on this when it turns the selection back into a value.
    for (int i = 0; i < n; ++i) box->addItem(TextAfterSlash(LightSwitchChoice(LightSwitchItem, i)));
    // The shown value is a label; a value that is still a code selects its choice.
    int index = LightSwitchChoiceIndexOfLabel(LightSwitchItem, LightSwitchItem.ItemValue);
    if (index < 0) index = LightSwitchChoiceIndexOfCode(LightSwitchItem, LightSwitchItem.ItemValue);
    // A value that matches neither a label nor a code falls back to the first entry. With no
    // choices the index is -1, which FormClose takes as nothing to store.
    box->setCurrentIndex(n > 0 ? std::max(index, 0) : -1);
}

// No value is stored here: accept leads to done, and done calls FormClose.
void TFM_LightSwitchComboboxOption::Button_LightSwitchComboBoxTemplateSaveClick() { accept(); }

void TFM_LightSwitchComboboxOption::FormClose() {
    const int index = ComboBox_LightSwitchComboBoxTemplate->currentIndex();
    if (index < 0) return;
    // Hexadecimal items store the list index itself, so entry 10 becomes "ah"; other types store
    // the part of the choice before the slash.
    if (LightSwitchIsHexType(LightSwitchItem.ValueType))
        LightSwitchItem.ItemValue = QString::number(index, 16) + QLatin1Char('h');
    else
        LightSwitchItem.ItemValue = TextBeforeSlash(LightSwitchChoice(LightSwitchItem, index));
}

// Accepting, Escape and the window's close button all end in done, which makes it the one place to
// store the selection. Storing comes before the base call, which hides the dialog and emits its
// finishing signals, so listeners already find the new value.
void TFM_LightSwitchComboboxOption::done(int result) {
    FormClose();
    QDialog::done(result);
}

// ---------------------------------------------------------------- check box

TFM_LightSwtichCheckBoxOption::TFM_LightSwtichCheckBoxOption(QWidget* parent) : QDialog(parent) {
    SetUpOptionDialog(this, "FM_LightSwtichCheckBoxOption", kClientWidth, kClientHeight);
    Label_LightSwitchCheckBoxTemplate = Place<QLabel>(this, "Label_LightSwitchCheckBoxTemplate", 16, 14, 326, 17);
    CheckBox_LightSwitchCheckBoxTemplate =
        Place<QCheckBox>(this, "CheckBox_LightSwitchCheckBoxTemplate", 16, 44, 200, 21);
    CheckBox_LightSwitchCheckBoxTemplate->setText(QStringLiteral("Enable"));
    Button_LightSwitchCheckBoxTemplateSave =
        Place<QPushButton>(this, "Button_LightSwitchCheckBoxTemplateSave", 267, 80, 75, 28);
    Button_LightSwitchCheckBoxTemplateSave->setText(QStringLiteral("Save"));
    connect(Button_LightSwitchCheckBoxTemplateSave, &QPushButton::clicked, this,
            [this] { Button_LightSwitchCheckBoxTemplateSaveClick(); });
}

void TFM_LightSwtichCheckBoxOption::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TFM_LightSwtichCheckBoxOption::FormShow() {
    Label_LightSwitchCheckBoxTemplate->setText(LightSwitchItem.ItemName);
    // A case-sensitive substring test: "Enabled" ticks the box too, and a text without "Enable"
    // clears it.
    CheckBox_LightSwitchCheckBoxTemplate->setChecked(LightSwitchItem.ItemValue.contains(QLatin1String("Enable")));
}

void TFM_LightSwtichCheckBoxOption::Button_LightSwitchCheckBoxTemplateSaveClick() {
    const bool hex = LightSwitchIsHexType(LightSwitchItem.ValueType);
    const bool on = CheckBox_LightSwitchCheckBoxTemplate->isChecked();
    // The stored value is the code 1 or 0, not the label text, with "h" added for hexadecimal
    // types.
    LightSwitchItem.ItemValue = QString::fromLatin1(on ? (hex ? "1h" : "1") : (hex ? "0h" : "0"));
    accept();
}

// ---------------------------------------------------------------- lifetime

namespace {

// Creates the dialog once; the pointer is cleared when its owner destroys it.
template <typename T>
void CreateOnce(T*& dialog, QWidget* owner) {
    // A second call keeps the existing dialog together with its first owner.
    if (dialog) return;
    dialog = new T(owner);
    // The lambda holds a reference to the caller's pointer, so that pointer must outlive the
    // dialog; the globals passed here do. It matters when the owner deletes its child dialogs,
    // since the global would otherwise dangle and block a later creation.
    QObject::connect(dialog, &QObject::destroyed, [&dialog] { dialog = nullptr; });
}

}  // namespace

void CreateLightSwitchDialogs(QWidget* owner) {
    CreateOnce(FM_LightSwitchEditOption, owner);
    CreateOnce(FM_LightSwitchComboboxOption, owner);
    CreateOnce(FM_LightSwtichCheckBoxOption, owner);
}

// Works with dialogs that were never created, as deleting null does nothing. Deleting a dialog
// directly also detaches it from its owner, so the owner will not delete it again.
void DestroyLightSwitchDialogs() {
    delete FM_LightSwitchEditOption;
    delete FM_LightSwitchComboboxOption;
    delete FM_LightSwtichCheckBoxOption;
    FM_LightSwitchEditOption = nullptr;
    FM_LightSwitchComboboxOption = nullptr;
    FM_LightSwtichCheckBoxOption = nullptr;
}

void SetLightSwitchDialogRunner(LightSwitchDialogRunner runner) { Runner() = std::move(runner); }

void RunLightSwitchDialog(QDialog& dialog) {
    // Calling an empty std::function would throw, hence the test. By default the call blocks until
    // the dialog closes, so the caller can read LightSwitchItem right after it.
    if (Runner())
        Runner()(dialog);
    else
        dialog.exec();
}
