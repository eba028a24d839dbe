#pragma once
// What a run changes on the window, as the production code sees it. The main
// window implements these; the run code never touches a widget.
#include <QString>
#include <cstdint>
#include <functional>

// The controls of one port. Colours are 0x00BBGGRR values.
class PortControls {
public:
    virtual ~PortControls() = default;
    // True while the page control shows the multi-device page (TS_MultiDevice).
    virtual bool MultiDevicePageShown() const = 0;
    // CG_Device<n+1>: foreground colour and percent.
    virtual void SetGauge(uint32_t percent, uint32_t foreColour) = 0;
    // LB_DeviceStatus<n+1>: font colour and text.
    virtual void SetStatus(const QString& text, uint32_t fontColour) = 0;
    // The gauge's foreground and the status label's font colour alone (the
    // run start's port preparation).
    virtual void SetGaugeForeColour(uint32_t /*colour*/) {}
    virtual void SetStatusFontColour(uint32_t /*colour*/) {}
    // The alternate gauge; no window links one, so by default there is none.
    virtual bool HasAltGauge() const { return false; }
    virtual void SetAltGauge(uint32_t /*percent*/, uint32_t /*colour*/) {}
    // LB_Status2, shared by every port.
    virtual void SetAltStatus(const QString& text, uint32_t fontColour) = 0;
    // LB_Device<n+1>.
    virtual void SetDeviceLabel(const QString& text) = 0;
    // SBT_Device<n+1>.
    virtual void SetDeviceButton(const QString& text) = 0;
    // LB_DeviceMode<n+1>: centred text on a background colour.
    virtual void SetModeLabel(const QString& text, uint32_t backColour) = 0;
    // Label_PanelDeviceStatus<n> and Panel_Port<n> of the customer production
    // page; linked only in that mode.
    virtual bool HasQorControls() const = 0;
    virtual void SetQorStatus(const QString& text, uint32_t fontColour) = 0;
    virtual void SetQorPanelColour(uint32_t colour) = 0;
    // Lets the window handle its pending events.
    virtual void ProcessEvents() = 0;
};

// Runs a function on the GUI thread and returns when it has run there (the
// blocking synchronise call). Called on the GUI thread itself it runs at once.
class GuiSynchronizer {
public:
    virtual ~GuiSynchronizer() = default;
    virtual void Synchronize(const std::function<void()>& fn) = 0;
};

namespace colour {
inline constexpr uint32_t kGreen = 0x008000;
inline constexpr uint32_t kRed = 0x0000FF;
inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kLime = 0x00FF00;
inline constexpr uint32_t kGrey = 0x808080;
inline constexpr uint32_t kBlue = 0xFF0000;
inline constexpr uint32_t kNavy = 0x800000;
inline constexpr uint32_t kBlack = 0x000000;
inline constexpr uint32_t kButtonFace = 0x8000000F;
}  // namespace colour
