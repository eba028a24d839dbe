#pragma once
// The settings password dialog (the password rule: config/settings_password.h).
#include <QDialog>
#include <QString>

#include "config/settings_password.h"

class QLineEdit;
class QPushButton;

class TFM_Password : public QDialog {
    Q_OBJECT
public:
    explicit TFM_Password(QWidget* parent = nullptr);

    static constexpr int kClientWidth = 315;
    static constexpr int kClientHeight = 98;

    // 1 when the text last confirmed matched; cleared at every show.
    int PasswordAccepted = 0;

    QLineEdit* Edit_Password = nullptr;
    QPushButton* Button_OK = nullptr;

public slots:
    void FormShow();
    void Button_OKClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The dialog instance created with the other dialogs at start (may be null:
// CheckPasswordCorrect then uses a dialog of its own for the one question).
extern TFM_Password* FM_Password;

// Shows the password dialog modally over owner. True when the password was
// accepted; otherwise the box "Password is not correct" (caption "Fail", one
// OK button, no icon) and false.
bool CheckPasswordCorrect(QWidget* owner = nullptr);
