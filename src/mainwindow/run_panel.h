#pragma once
// The run on the main window: the Start, Restart and Stop buttons, the tester
// power groups, the status texts, the 100 ms run poll and the timers of the
// run's prompts. The run itself is the run controller below the window
// (production/run_controller.h); this class shows what it changes (RunWindow),
// lends it the port map (RunPorts) and forwards the window's handlers to it.
#include <QObject>
#include <memory>

#include "production/run_controller.h"
#include "production/run_window.h"
#include "production/tester_power.h"

class TMainForm;
class QTimer;

class RunPanel : public QObject, public RunWindow, public RunPorts {
    Q_OBJECT
public:
    explicit RunPanel(TMainForm& form);
    ~RunPanel() override;

    RunController& Controller() { return *controller_; }
    TesterPower& Power() { return *power_; }
    QTimer* TM_WaitInitializeCardFinish = nullptr;
    QTimer* TM_ClearStatus = nullptr;
    QTimer* TM_TesterPowerOn = nullptr;
    QTimer* TM_RDTTesterPowerOnFinish = nullptr;

    // The automatic start of the command line (at every show): the run starts
    // when ports are selected; otherwise the program ends with its message.
    void AutoStart();
    // After an automatic run: 0 when every port of the last run passed, 2 when
    // one failed or no port ran.
    int AutomaticRunExitCode() const;
    // The burn-in page's Power On: after a burn-in read that left the tester
    // off, the power comes back by the stop (or the power-on with the inbox
    // driver) and the page is offered again; otherwise the plain power-on.
    void Button_PowerOnRDTPageClick();

    // ---- RunWindow
    void SetVisible(const char* name, bool visible) override;
    void SetEnabled(const char* name, bool enabled) override;
    void SetText(const char* name, const QString& text) override;
    QString Text(const char* name) const override;
    bool Checked(const char* name) const override;
    bool Visible(const char* name) const override;
    int ItemIndex(const char* name) const override;
    void SetLeft(const char* name, int left) override;
    void SetFontColour(const char* name, uint32_t colour) override;
    void ProcessEvents() override;
    void LockMainForm() override;
    void UnlockMainForm() override;
    void StartClearStatusTimer() override;
    void SetTesterPowerOnTimer(bool running) override;
    void SetRdtPowerOnFinishTimer(bool running) override;
    void RdtPageInit() override;
    PortControls* Port(int port) override;
    void ResetPortPanels() override;
    void RefreshPortPanels() override;
    void ResetPortButtons() override;
    void EnablePortPanel() override;
    void DiskArrayInit() override;
    bool CheckSNOverFlow() override;
    void ReloadConfiguration() override;
    bool FlashListChange() override;
    bool SaveFileForLinuxBin() override;
    bool ShowBarcodeInput() override;
    void ReadParameterPageToConfig() override;
    bool ShowFinishPrompt() override;
    void CloseApplication() override;
    bool SerialLinkOpen() const override;
    void SetLineHostResult(int port, uint8_t code) override;
    void SendResultLineRS232() override;

    // ---- RunPorts
    PortMapEntry* ReadyEntry(int port) override;
    int CountWithDevice() override;
    uint32_t SelectedMask() const override;
    bool MountedVolume(int port) override;
    void ClearBootSectors(int port) override;
    uint32_t SlotsPerBoard() override;
    bool ReadFlashId(int port, uint8_t* buffer4096) override;
    bool IdentifyController(int port, uint8_t* buffer4096) override;

private:
    void BuildControls();
    void BindButtons();
    bool BuildPort(int port);
    void StartAutomaticRun();

    TMainForm& form_;
    std::unique_ptr<TesterPower> power_;
    std::unique_ptr<RunController> controller_;
    std::unique_ptr<PortControls> ports_[12];
    bool automaticRun_ = false;
};

// Builds the run's controls into the window (once) and returns the panel.
RunPanel* InstallRunPanel(TMainForm& form);
