#pragma once
#include <QMainWindow>

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    static constexpr int kClientWidth = 1192;
    static constexpr int kClientHeight = 742;
};

// The one main window of the program (created first, lives until the end).
extern TMainForm* MainForm;
