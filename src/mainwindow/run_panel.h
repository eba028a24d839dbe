#pragma once
// The run on the main window: the Start, Restart and Stop buttons, the tester
// power groups, the status texts, the 100 ms run poll and the timers of the
// run's prompts. The run itself is the run controller below the window
// (production/run_controller.h); this class shows what it changes (RunWindow),
// lends it the port map (RunPorts) and forwards the window's handlers to it.
#include <QObject>
#include <memory>
#include <span>

#include "mainwindow/form_builder.h"

#include "production/run_controller.h"
#include "production/run_window.h"
#include "production/window_run_flags.h"
#include "production/tester_power.h"

class TMainForm;
struct __SYSTEM_INI;
class QTimer;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;

class RunPanel : public QObject, public RunWindow, public RunPorts {
    Q_OBJECT
public:
    explicit RunPanel(TMainForm& form);
    ~RunPanel() override;

    RunController& Controller() { return *controller_; }
    TesterPower& Power() { return *power_; }
    // The window's run flags (RunActive, RunStopped, RdtPoweredOff, ...): the
    // panel's own, shared with its tester power and run controller.
    WindowRunFlags& Flags() { return runFlags_; }
    // The station's ports (the port map, its masks, the tester marks): the
    // panel's own, shared with its tester power and run controller.
    StationPorts& Station() { return *station_; }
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
    // The run's controls (run options, tester debug strip, the pages' run and
    // power buttons): built with the window (TMainForm::BuildWindow).
    static std::span<const form::Spec> Layout();
    // The clear-SMART tool: its box shown, ticked and fixed.
    void ShowClearSmartAlwaysOn();
    // The QC tool: the QC button below the port panels, no Start.
    void ShowQcButtonInPlaceOfStart();
    // The QC and firmware-update buttons (their runs' station words cleared first).
    void Button_QCClick();
    void Button_FFUClick();
    // The customer production page's run and tester power buttons.
    void Button_QORStartClick();
    void Button_QORPowerOnClick();
    void Button_QORPowerOffClick();
    void Button_QORRestartClick();
    void Button_QORStopClick();
    // ---- the run options below the pages
    // Hidden at every page change; the production pages show those the
    // station settings ask for (the Multi Device page also "No Reset CPU").
    void HideRunOptions();
    // The tester debug strip beside the pages (Shift+Ctrl+D).
    void SetTesterDebugShown(bool shown);
    void ShowRunOptions(const __SYSTEM_INI& settings);
    void ShowNoResetCpu();
    // ---- the run options that keep station settings (System.ini)
    // The inbox driver's box (and the erase box, bound to the same reaction):
    // the driver choice applied, the ports rescanned, the choice written back.
    void CheckBox_SupportInboxDiverClick();
    void CheckBox_ClearSmartClick();
    // The clear-SMART box ticked by code (the clear-SMART tool), its reaction run once.
    void TickClearSmart();
    void CB_DoNotPowerOffClick();
    // The run-mode boxes that exclude one another: a box ticked by the operator
    // keeps its setting in System.ini (only when that file exists; a refused
    // write ends the reaction) and unticks the boxes it excludes.
    void CheckBox_EraseSysBlockClick();
    void CheckBox_OnlyCheckIfSameGradeClick();
    void CB_DumpSystemBlockClick();
    // ---- the station's options on the panel (the window's option gating says which)
    enum class StationOption {
        TesterDebug,         // GroupBox_TesterDebugSection
        OneSlotTesterDebug,  // GroupBox_OneSlot871Tester
        DoNotPowerOff,
        BarcodeInput,
        RepeatRun,
        TesterTests,         // the stop box, the tester and burn-in power test loops
        ClearSmart,
        InboxDriver,
        FirmwareUpdate,      // Button_FFU
        NoResetCpu,
        EraseSystemBlock,
        EraseWholeCard,
        DumpSystemBlock,
        SameGrade,           // CheckBox_OnlyCheckIfSameGrade
        FixPort,
    };
    void SetStationOptionShown(StationOption option, bool shown);
    // The option's box preset from a station setting: true when its state
    // changed (its reaction then ran through the change).
    bool PresetStationOption(StationOption option, bool on);
    // Writes the fixed USB port order and rescans.
    void BTN_FixPortClick();
    // The Multi Device page's tester power group's title ("PCIe Tester Power" ...).
    void SetTesterPowerCaption(const QString& caption);
    // Its Power On and Power Off buttons shown again (after a burn-in read that found no drive).
    void ShowTesterPowerButtons();

    // ---- RunWindow
    void SetStartShown(bool shown) override;
    void SetStartEnabled(bool enabled) override;
    void SetRestartShown(bool shown) override;
    void SetStopShown(bool shown) override;
    void ShowStopAsPowerOn() override;
    void SetFixPortShown(bool shown) override;
    void SetFirmwareUpdateShown(bool shown) override;
    void ShowCustomerStart() override;
    void ShowCustomerRestartAndStop() override;
    void SetTesterPowerShown(bool shown) override;
    void SetPowerOnEnabled(bool enabled) override;
    void SetPowerOffEnabled(bool enabled) override;
    // The customer page's Power Off (a station whose testers it cannot switch leaves it off).
    void SetCustomerPowerOffEnabled(bool enabled);
    void SetOneSlotPowerShown(bool shown) override;
    void SetOneSlotPowerOnEnabled(bool enabled) override;
    void SetOneSlotPowerOffEnabled(bool enabled) override;
    void SetOneSlotBoardPowerOnEnabled(bool enabled) override;
    void SetOneSlotBoardPowerOffEnabled(bool enabled) override;
    void SetStopNvmeDriverEnabled(bool enabled) override;
    void SetResumeNvmeEnabled(bool enabled) override;
    void SetPowerTestsEnabled(bool enabled) override;
    void SetBurnInPowerOnEnabled(bool enabled) override;
    void SetBurnInPowerOffEnabled(bool enabled) override;
    void ResetBurnInPowerOnCaption() override;
    void SetShowBurnInResultEnabled(bool enabled) override;
    void SetSaveBurnInResultEnabled(bool enabled) override;
    void ShowOneButtonBurnInReady() override;
    void ShowStatus(const QString& text) override;
    void ShowStatus2(const QString& text) override;
    void ShowPassFailCount(const QString& text) override;
    void ShowRunTime(const QString& text) override;
    void SetDriveCountMismatchText(const QString& text) override;
    void SetDriveCountMismatchShown(bool shown) override;
    void ShowMaxPayloadSize(const QString& text) override;
    RunOptions ChosenRunOptions() const override;
    void ProcessEvents() override;
    void LockMainForm() override;
    void UnlockMainForm() override;
    void StartClearStatusTimer() override;
    void StopClearStatusTimer() override;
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
    SerialRange SerialNumberRange() const override;
    void ShowNextSerial(const QString& begin) override;
    void ReloadConfiguration() override;
    bool FlashListChange() override;
    bool SaveFileForLinuxBin(FirmwareImageBuffers& images) override;
    bool ShowBarcodeInput(BarcodeScans& scans) override;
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
    std::shared_ptr<const void> EntryOwner() override { return station_; }
    bool MountedVolume(int port) override;
    void ClearBootSectors(int port) override;
    uint32_t SlotsPerBoard() override;
    bool ReadFlashId(int port, uint8_t* buffer4096) override;
    bool IdentifyController(int port, uint8_t* buffer4096) override;

private:
    void DecorateControls();
    void InitClearSmartCaption();
    void BindWidgets();
    void BindButtons();
    bool BuildPort(int port);
    void StartAutomaticRun();
    void ClearRunModeWords();

    // The window's widgets the run shows and reads, bound once when the panel
    // is built (a control the window lacks is reported then).
    struct Widgets {
        // the run's buttons
        QAbstractButton* start = nullptr;  // BTN_MultiDeviceStart2
        QAbstractButton* restart = nullptr;
        QAbstractButton* stop = nullptr;
        QAbstractButton* fixPort = nullptr;
        QAbstractButton* firmwareUpdate = nullptr;  // Button_FFU
        QAbstractButton* customerStart = nullptr;   // the customer production page
        QAbstractButton* customerRestart = nullptr;
        QAbstractButton* customerStop = nullptr;
        QWidget* customerPowerGroup = nullptr;
        QAbstractButton* customerPowerOn = nullptr;
        QAbstractButton* customerPowerOff = nullptr;
        QAbstractButton* qc = nullptr;  // Button_QC
        // tester power
        QWidget* testerPowerGroup = nullptr;
        QAbstractButton* powerOn = nullptr;
        QAbstractButton* powerOff = nullptr;
        QWidget* oneSlotPowerGroup = nullptr;
        QAbstractButton* oneSlotPowerOn = nullptr;
        QAbstractButton* oneSlotPowerOff = nullptr;
        QAbstractButton* boardPowerOn = nullptr;  // the one-slot board's debug buttons
        QAbstractButton* boardPowerOff = nullptr;
        QAbstractButton* stopNvmeDriver = nullptr;
        QAbstractButton* resumeNvme = nullptr;
        QAbstractButton* testTester = nullptr;
        QAbstractButton* testBurnInPower = nullptr;
        QWidget* testerDebug = nullptr;  // GroupBox_TesterDebugSection
        // (the burn-in result page's buttons are the page's: RdtResultPage)
        // status texts
        QLabel* status1 = nullptr;
        QLabel* status2 = nullptr;
        QLabel* passFailCount = nullptr;
        QLabel* driveCountMismatch = nullptr;
        QLabel* maxPayloadSize = nullptr;
        QLineEdit* runTime = nullptr;  // Edit_InitialCardTime
        // the operator's run options on the run option strip (the parameter
        // page's, the PSID panel's and the configuration list's are theirs)
        QAbstractButton* noResetCpu = nullptr;
        QAbstractButton* eraseWholeCard = nullptr;
        QAbstractButton* clearSmart = nullptr;
        QAbstractButton* eraseSystemBlock = nullptr;    // CheckBox_EraseSysBlock
        QAbstractButton* onlyCheckSameGrade = nullptr;  // CheckBox_OnlyCheckIfSameGrade
        QAbstractButton* supportInboxDriver = nullptr;  // CheckBox_SupportInboxDiver
        QAbstractButton* doNotPowerOff = nullptr;       // CB_DoNotPowerOff
        QAbstractButton* dumpSystemBlock = nullptr;     // CB_DumpSystemBlock
    };

    TMainForm& form_;
    Widgets w_;
    WindowRunFlags runFlags_;
    // Shared with the runs' workers (RunPorts::EntryOwner), whose contexts point
    // into its map: an abandoned worker may outlive the panel.
    std::shared_ptr<StationPorts> station_ = std::make_shared<StationPorts>();
    std::unique_ptr<TesterPower> power_;
    std::unique_ptr<RunController> controller_;
    std::unique_ptr<PortControls> ports_[12];
    bool automaticRun_ = false;
};
