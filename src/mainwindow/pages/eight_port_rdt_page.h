#pragma once
// The 8-port burn-in read page TS_8PortRdtInfo ("8P RDT Result"): one button
// rescans the drives, starts a read-burn-in run through the burn-in result
// page, animates "Reading" while it runs, and then writes each of ports 0..7
// its pass/fail summary and burn-in settings from the stored copies.
#include <QObject>
#include <cstdint>
#include <functional>

class TMainForm;
class RdtResultPage;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

class EightPortRdtPage : public QObject {
    Q_OBJECT
public:
    EightPortRdtPage(TMainForm& form, RdtResultPage& rdtPage);

    // True while a run that the read waits for may still finish (set by the run
    // controller; empty: while any worker runs).
    std::function<bool()> runActive;

    void BTN_8PortReadRdtClick(QObject* sender = nullptr);
    void BTN_8PortRdtScanClick(QObject* sender = nullptr);
    void TM_8PortRdtReadingTimer();
    // Fills the memos from the stored copies (step 4 of the read).
    void FillPortMemos();
    bool Reading() const { return reading_; }

    // The page's controls (made by the page; ports 0..7).
    QLineEdit* StateEdit(int port) const;       // EDT_8PRdtPor<port>
    QPlainTextEdit* Memo(int port) const;       // MM_8PRdtPor<port>
    QAbstractButton* ReadButton() const { return read_; }  // BTN_8PortReadRdt
    QLabel* ReadingLabel() const { return readingLabel_; }  // LV_8PortRdtReading
    static constexpr int kPorts = 8;

    QTimer* TM_8PortRdtReading = nullptr;
    // The "Reading" animation's step (0..15): dots and blink.
    uint32_t EightPortReadTick = 0;

private:
    void Build();
    bool PortHasDrive(int port) const;

    TMainForm& form_;
    RdtResultPage& rdtPage_;
    bool reading_ = false;
    QLineEdit* stateEdits_[kPorts] = {};
    QPlainTextEdit* memos_[kPorts] = {};
    QAbstractButton* read_ = nullptr;
    QLabel* readingLabel_ = nullptr;
};
