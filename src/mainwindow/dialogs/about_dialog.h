#pragma once
// The About dialog of the Help menu: the main window's caption and the tool's
// version, centred over the main window at every show.
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

class TFM_About : public QDialog {
    Q_OBJECT
public:
    // owner: the window the dialog is centred over and whose caption it shows (the
    // dialog is not its child: it lives until the program frees the dialogs).
    explicit TFM_About(QWidget* owner = nullptr);

    static constexpr int kClientWidth = 360;
    static constexpr int kClientHeight = 150;

    QLabel* LB_Title = nullptr;
    QLabel* LB_Version = nullptr;
    QPushButton* Button_OK = nullptr;

    // Centres the dialog over the owner (each half of the difference truncated
    // toward zero) and copies the owner's caption into LB_Title.
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<QWidget> owner_;
};

// The dialog created with the other dialogs at start (null until then).
extern TFM_About* FM_About;
