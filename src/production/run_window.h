#pragma once
// What the run and the tester power sequences change on the main window and
// read from it, as operations that say what they do: the run's buttons, the
// tester power groups, the status texts, the burn-in page's buttons, the
// operator's run options, the port panels, and the window's own operations the
// run start and finish call. The main window implements each on its own
// widgets (a renamed or missing control fails its build); tests use a recorder.
// Every operation has a harmless default so that a recorder implements only
// what it looks at.
#include <QString>
#include <cstdint>

#include "production/port_view.h"
#include "production/run_request.h"
#include "production/serial_counter.h"

struct BarcodeScans;
struct FirmwareImageBuffers;

class RunWindow {
public:
    virtual ~RunWindow() = default;

    // ---- the run's buttons (the production page)
    virtual void SetStartShown(bool /*shown*/) {}    // Start
    virtual void SetStartEnabled(bool /*enabled*/) {}
    virtual void SetRestartShown(bool /*shown*/) {}  // Restart after a finish
    virtual void SetStopShown(bool /*shown*/) {}     // Stop after a finish
    // The finish's single "Power On." button of the one-button station: the
    // Stop button recaptioned, moved beside Start and shown.
    virtual void ShowStopAsPowerOn() {}
    virtual void SetFixPortShown(bool /*shown*/) {}
    virtual void SetFirmwareUpdateShown(bool /*shown*/) {}  // FFU
    // The customer production page: its Start with its tester power group, and
    // its Restart and Stop after a finish.
    virtual void ShowCustomerStart() {}
    virtual void ShowCustomerRestartAndStop() {}

    // ---- tester power
    // The tester power group with its Power On and Power Off buttons.
    virtual void SetTesterPowerShown(bool /*shown*/) {}
    virtual void SetPowerOnEnabled(bool /*enabled*/) {}
    virtual void SetPowerOffEnabled(bool /*enabled*/) {}
    // The one-slot tester's power group and its two buttons.
    virtual void SetOneSlotPowerShown(bool /*shown*/) {}
    virtual void SetOneSlotPowerOnEnabled(bool /*enabled*/) {}
    virtual void SetOneSlotPowerOffEnabled(bool /*enabled*/) {}
    // The one-slot board's debug buttons, each held off while its own action runs.
    virtual void SetOneSlotBoardPowerOnEnabled(bool /*enabled*/) {}
    virtual void SetOneSlotBoardPowerOffEnabled(bool /*enabled*/) {}
    virtual void SetStopNvmeDriverEnabled(bool /*enabled*/) {}
    virtual void SetResumeNvmeEnabled(bool /*enabled*/) {}
    // The two endless power test buttons (tester, burn-in power on/off).
    virtual void SetPowerTestsEnabled(bool /*enabled*/) {}

    // ---- the burn-in result page
    virtual void SetBurnInPowerOnEnabled(bool /*enabled*/) {}
    virtual void SetBurnInPowerOffEnabled(bool /*enabled*/) {}
    // Its Power On button's own caption back.
    virtual void ResetBurnInPowerOnCaption() {}
    virtual void SetShowBurnInResultEnabled(bool /*enabled*/) {}
    virtual void SetSaveBurnInResultEnabled(bool /*enabled*/) {}
    // After a one-button burn-in read: its button back, the page's power group
    // shown with Power On only.
    virtual void ShowOneButtonBurnInReady() {}

    // ---- status texts
    virtual void ShowStatus(const QString& /*text*/) {}   // the first status line
    virtual void ShowStatus2(const QString& /*text*/) {}  // the second status line
    virtual void ShowPassFailCount(const QString& /*text*/) {}
    virtual void ShowRunTime(const QString& /*text*/) {}  // the run's elapsed time
    virtual void SetDriveCountMismatchText(const QString& /*text*/) {}
    virtual void SetDriveCountMismatchShown(bool /*shown*/) {}
    virtual void ShowMaxPayloadSize(const QString& /*text*/) {}

    // ---- what the operator chose for the run: the run options as the window
    // shows them now, filled in one place; a start takes them once into its
    // request (RunRequest).
    virtual RunOptions ChosenRunOptions() const { return {}; }

    // ---- window services
    virtual void ProcessEvents() {}
    virtual void LockMainForm() {}
    virtual void UnlockMainForm() {}
    virtual void StartClearStatusTimer() {}  // the first status line clears after 2000 ms
    virtual void StopClearStatusTimer() {}   // a clear still pending is dropped
    // TM_TesterPowerOn (250 ms) and TM_RDTTesterPowerOnFinish (500 ms): started
    // and stopped by the timer-driven power-on; their ticks call its handlers.
    virtual void SetTesterPowerOnTimer(bool /*running*/) {}
    virtual void SetRdtPowerOnFinishTimer(bool /*running*/) {}
    // RDTPageInit of the burn-in result page.
    virtual void RdtPageInit() {}

    // ---- port panels
    virtual PortControls* Port(int /*port*/) { return nullptr; }
    virtual void ResetPortPanels() {}
    virtual void RefreshPortPanels() {}
    virtual void ResetPortButtons() {}
    virtual void EnablePortPanel() {}
    virtual void DiskArrayInit() {}

    // ---- other parts of the window the run start and finish call
    // CheckSNOverFlow: false when it refused (it showed its own message).
    virtual bool CheckSNOverFlow() { return true; }
    // The begin, end and mask serial numbers the parameter page shows (what
    // the range check checked), with the length and counter kind.
    // (Without a parameter page: the configuration record's.)
    virtual SerialRange SerialNumberRange() const { return RecordSerialRange(); }
    // The page shows the serial counter: the begin the next run starts from.
    virtual void ShowNextSerial(const QString& /*begin*/) {}
    // LoadConfigList and UpdateParameterPageUI.
    virtual void ReloadConfiguration() {}
    // CMB_FlashListChange: false when the chosen part has no usable record in
    // the flash database (the lookup showed its message).
    virtual bool FlashListChange() { return true; }
    // SaveFileForLinuxBin with the window's inputs into the run controller's
    // loaded images; false after its message.
    virtual bool SaveFileForLinuxBin(FirmwareImageBuffers& /*images*/) { return true; }
    // The barcode dialog (Button_ShowBarcodeInputClick) filling the run
    // controller's scans: true when the entry was accepted.
    virtual bool ShowBarcodeInput(BarcodeScans& /*scans*/) { return false; }
    // ReadParameterPageToConfig.
    virtual void ReadParameterPageToConfig() {}
    // The finish prompt TFM_MPFinishPopChangeDevice, modally; true when the
    // operator chose Stop (GetStopFlag).
    virtual bool ShowFinishPrompt() { return false; }
    // Closes the main window and ends the application (after an automatic start).
    virtual void CloseApplication() {}
    // The serial line-host link: open, the result codes and the result line.
    virtual bool SerialLinkOpen() const { return false; }
    virtual void SetLineHostResult(int /*port*/, uint8_t /*code*/) {}
    virtual void SendResultLineRS232() {}
};
