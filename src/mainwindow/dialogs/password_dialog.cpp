/*
 * Asks for the settings password in a small modal window and reports whether the typed text
 * matched. CheckPasswordCorrect runs the dialog, each show empties the edit and the result through
 * FormShow, and OK or Enter ends in Button_OKClick, which stores the result and closes. The caller
 * reads PasswordAccepted, not the return value of exec().
 */
#include "mainwindow/dialogs/password_dialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "platform/messages.h"

TFM_Password* FM_Password = nullptr;

TFM_Password::TFM_Password(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FM_Password"));
    setWindowTitle(QStringLiteral("Password"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(kClientWidth, kClientHeight);

    Edit_Password = new QLineEdit(this);
    Edit_Password->setObjectName(QStringLiteral("Edit_Password"));
    Edit_Password->setGeometry(40, 32, 137, 21);
    Edit_Password->setMaxLength(kPasswordMaxLength);
    Edit_Password->setEchoMode(QLineEdit::Password);
    Edit_Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // '*'
    Edit_Password->installEventFilter(this);

    Button_OK = new QPushButton(QStringLiteral("OK"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_OK->setGeometry(208, 35, 75, 30);
    // Enter is handled by eventFilter; without auto-default the button does not claim the key too.
    Button_OK->setAutoDefault(false);
    connect(Button_OK, &QPushButton::clicked, this, &TFM_Password::Button_OKClick);
}

void TFM_Password::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFM_Password::FormShow() {
    Edit_Password->clear();
    Edit_Password->setFocus();
    // Because of this reset, closing with Escape leaves 0 and not the answer of an earlier
    // showing.
    PasswordAccepted = 0;
}

bool TFM_Password::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the edit acts as OK (Edit_PasswordKeyPress).
    if (watched == Edit_Password && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Button_OKClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFM_Password::Button_OKClick() {
    PasswordAccepted = PasswordMatches(Edit_Password->text()) ? 1 : 0;
    // Closes on a wrong password too; CheckPasswordCorrect tells the two apart and shows the
    // failure box.
    accept();
}

bool CheckPasswordCorrect(QWidget* owner) {
    TFM_Password* dialog = FM_Password;
    TFM_Password local(owner);
    if (!dialog) dialog = &local;
    dialog->exec();
    if (dialog->PasswordAccepted) return true;
    plat::PresentMessage(QStringLiteral("Fail"), QStringLiteral("Password is not correct"), 0);
    return false;
}
