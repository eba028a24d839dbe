#pragma once
// The About dialog TFM_About: the main window's caption as its title, the version
// label and three picture buttons without reactions.
#include <QDialog>

class QLabel;

class TFM_About : public QDialog {
    Q_OBJECT
public:
    explicit TFM_About(QWidget* mainWindow);

    QLabel* LB_Title;
    QLabel* LB_Version;

    // Centres the dialog over the main window and copies its caption into LB_Title.
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* mainWindow_;
};
