#pragma once
// What the run and the tester power sequences change on the main window, as the
// production code sees it: controls by their names, the port panels, and the
// window's own operations the run start and finish call. The main window
// implements it; tests use a recorder. Every operation has a harmless default
// so that a recorder implements only what it looks at.
#include <QString>
#include <cstdint>

#include "production/port_view.h"

class RunWindow {
public:
    virtual ~RunWindow() = default;

    // ---- controls by name (a name that the window lacks is its programming error)
    virtual void SetVisible(const char* name, bool visible) = 0;
    virtual void SetEnabled(const char* name, bool enabled) = 0;
    virtual void SetText(const char* name, const QString& text) = 0;
    virtual QString Text(const char* name) const = 0;
    // Checked state of a check box or radio button.
    virtual bool Checked(const char* name) const = 0;
    // The control's own visible flag (not whether its parents show it).
    virtual bool Visible(const char* name) const = 0;
    // The chosen item of a list (-1: none or no such list).
    virtual int ItemIndex(const char* /*name*/) const { return -1; }
    virtual void SetLeft(const char* /*name*/, int /*left*/) {}
    // A label's font colour (0x00BBGGRR).
    virtual void SetFontColour(const char* /*name*/, uint32_t /*colour*/) {}

    // ---- window services
    virtual void ProcessEvents() {}
    virtual void LockMainForm() {}
    virtual void UnlockMainForm() {}
    virtual void StartClearStatusTimer() {}  // TM_ClearStatus, 2000 ms, one shot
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
    // LoadConfigList and UpdateParameterPageUI.
    virtual void ReloadConfiguration() {}
    // CMB_FlashListChange: false when the chosen part has no usable record in
    // the flash database (the lookup showed its message).
    virtual bool FlashListChange() { return true; }
    // SaveFileForLinuxBin with the window's inputs; false after its message.
    virtual bool SaveFileForLinuxBin() { return true; }
    // Button_ShowBarcodeInputClick: true when the entry was accepted.
    virtual bool ShowBarcodeInput() { return false; }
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
