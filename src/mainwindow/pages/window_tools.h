#pragma once
// The main window's small operator tools: the daily report switch, the
// companion diagnostics tool of a port, the disk format tool, the mag table
// file, the SLC namespace split of the selected ports, the clear-SMART tool
// of the 8-port page and its button panel, and the hidden burn-in block read.
// Their work below the window is in src/production; the run, the power
// buttons and the rescan are reached through the hooks (the window fills them).
#include <QObject>
#include <QString>
#include <functional>

class TMainForm;

class WindowTools : public QObject {
    Q_OBJECT
public:
    explicit WindowTools(TMainForm& form);

    // ---- what the tools start elsewhere
    std::function<void()> startRun;    // BTN_MultiDeviceStart2Click
    std::function<void()> restartRun;  // BTN_RestartClick
    std::function<bool()> runGoing;    // a run is starting or polled (empty: wait for the finish only)
    std::function<void()> powerOn;     // BTN_PowerOnClick
    std::function<void()> powerOff;    // BTN_PowerOffClick
    std::function<void()> rescan;      // BTN_InitSystemHddClick
    std::function<void()> restartDevices;  // RestartDevices (the device-toggle program)
    // The open dialog of the mag table: folder and preset file name; the chosen
    // file's path, empty when cancelled.
    std::function<QString(const QString& folder, const QString& preset)> chooseMagTable;

    void CB_EnableLogClick(QObject* sender = nullptr);
    void OpenHandyRig(int port);
    void BTN_FormatDiskClick(QObject* sender = nullptr);
    void CB_MagTableFileClick(QObject* sender = nullptr);
    void BTN_LoadMagTableClick(QObject* sender = nullptr);
    void Label3DblClick(QObject* sender = nullptr);
    void BTN_ClearSmartClick(QObject* sender = nullptr);
    void BTN_ClearSmartStartClick(QObject* sender = nullptr);
    void BTN_ClearSmartPowerOnClick(QObject* sender = nullptr);
    void BTN_ClearSmartPowerOffClick(QObject* sender = nullptr);
    // The hidden "RDT Read" button of the burn-in result page.
    void Button1Click(QObject* sender = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void Connect();

    TMainForm& form_;
};
