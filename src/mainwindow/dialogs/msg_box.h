#pragma once
// The program's own modal message form. The message helpers
// (hardware/msg_box.h) go through plat::PresentMessage, so a test sink sees
// every box; the form is the default presenter once InstallMessageForm() has run.
#include <QDialog>
#include <QPixmap>
#include <QString>

#include "hardware/msg_box.h"

class QLabel;
class QFrame;
class QPushButton;
class QTimer;

class TFM_MsgBox : public QDialog {
    Q_OBJECT
public:
    explicit TFM_MsgBox(QWidget* parent = nullptr);

    // Lays the form out for the text and flags, shows it modally and returns 1
    // (OK or YES), 7 (NO) or 2 (CANCEL, or the window closed any other way).
    // owner: the control to centre over, or nullptr for the screen.
    virtual int ShowMsg(QWidget* owner, const QString& caption, const QString& text, int flags);

    // Steps of ShowMsg up to the modal show (used by ShowMsg and by tests).
    void Prepare(QWidget* owner, const QString& caption, const QString& text, int flags);
    int Result() const { return result_; }

    // Design sizes.
    static constexpr int kDesignClientWidth = 393;
    static constexpr int kDesignClientHeight = 119;
    static constexpr int kDesignPanelHeight = 77;
    static constexpr int kButtonWidth = 80;
    static constexpr int kButtonHeight = 29;

public slots:
    void BTN_OKClick();
    void BTN_NOClick();
    void BTN_CANCELClick();
    void TM_SetFoucsTimer();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOutPanels();

    QFrame* Panel1;
    QFrame* Panel2;
    QFrame* Panel3;
    QLabel* IMG_Icon;
    QLabel* LB_Msg;
    QLabel* IMG_Error;
    QLabel* IMG_Warnning;
    QLabel* IMG_Information;
    QLabel* IMG_Question;
    QPushButton* BTN_OK;
    QPushButton* BTN_NO;
    QPushButton* BTN_CANCEL;
    QTimer* TM_SetFoucs;
    int panelHeight_ = kDesignPanelHeight;
    int result_ = 2;
};

// Makes the message form the default presenter of plat::PresentMessage. The
// program calls it once at start, after the application object exists.
void InstallMessageForm();

// Boxes with the caption "Error" (flags 16), "WARNING" (48) or "INFORMATION"
// (64) and one OK button, centred over the owner control.
void ShowErrorWithOwner(QWidget* owner, const QString& text);
void ShowWarningWithOwner(QWidget* owner, const QString& text);
void ShowInformationWithOwner(QWidget* owner, const QString& text);
void ShowErrorWithOwner(QWidget* owner, const char* text);
void ShowWarningWithOwner(QWidget* owner, const char* text);
void ShowInformationWithOwner(QWidget* owner, const char* text);
