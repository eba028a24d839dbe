#pragma once
// The tester power sequences of the main window: PCIe tester boards behind the
// switch (power off with the wait until the controllers leave, power on with
// three counted waits), USB bridge testers (GPIO power per port), one-slot
// testers with their power boards, the rescan, and the question whether a
// full power cycle is needed. They run on the GUI thread, wait through Delay
// (the window keeps handling its events) and lock the window meanwhile.
//
// The hardware is reached through TesterPowerHardware (the station's by
// default) and the window through RunWindow, so every sequence runs in
// virtual time in the tests.
#include <QString>
#include <cstdint>
#include <functional>

#include "hardware/one_slot_power_board.h"
#include "production/run_window.h"

// The burn-in page asked for the power-on and wants its buttons back afterwards.
extern uint8_t RdtPowerOnPending;

// What the sequences ask of the station.
class TesterPowerHardware {
public:
    virtual ~TesterPowerHardware() = default;
    virtual bool BridgePresent();
    virtual void PowerOffSequence();            // TesterPowerOffSequence
    virtual int PowerOnSequence();              // TesterPowerOnSequence
    virtual bool QueryInfo(uint8_t* buffer, uint32_t length);  // TesterQueryInfo
    virtual int CountControllers();             // CountNvmeControllers
    virtual int CountDisks();                   // CountNvmeDisks
    virtual void RescanDevices(bool removeAfter);
    virtual bool WaitControllerCount(int n, uint32_t timeoutMs);
    virtual bool IsWindows10();
    virtual void ChangeBridgeProperty(int slotsPerBoard);
    virtual int SlotsPerBoard(int board);       // GetSlotsPerBoard
    virtual bool UpdatePci();
    virtual bool RestorePci();
    virtual bool RequestInfo();
    virtual bool Reenumerate();                 // ReenumerateDevices
    virtual void ResetSlotLeds();
    virtual void RestartDevices();              // the device-toggle program's "restart"
    // The port objects: attach (count of attached ports), driver control to
    // every attached port, GPIO power of every attached USB bridge port.
    virtual int AttachPortDevices();
    virtual void DriverControlAllPorts(uint32_t code);
    virtual void UsbPortsPower(bool on);
    virtual bool ProbeOneSlotBoard(int drive, OneSlotPowerBoardRecord* record);
    virtual void OneSlotBoardPower(const OneSlotPowerBoardRecord& record, bool on);
};
// The station's hardware.
TesterPowerHardware& StationPowerHardware();

namespace power {
inline constexpr uint32_t kStopNvmeDriver = 0xE0001C10u;
inline constexpr uint32_t kResumeNvmeDriver = 0xE0001C14u;
inline constexpr uint32_t kMaxPayloadSize = 0xE0001E44u;
inline constexpr int kOneSlotBoards = 12;
inline constexpr int kOneSlotProbeDrives = 24;
}  // namespace power

// What the sequences read of the station settings (SystemIni unless a test sets them).
struct TesterPowerSettings {
    int32_t PowerOnTimeOut = 0;       // seconds
    int32_t BridgePowerOnDelay = 0;   // seconds
    bool FixPortEnable = false;
    bool ShowFFU = false;
};

class TesterPower {
public:
    TesterPower(RunWindow& window, TesterPowerHardware& hardware = StationPowerHardware())
        : window_(window), hw_(hardware) {}

    TesterPowerHardware& Hardware() { return hw_; }
    // Settings from SystemIni at every call unless overridden (tests).
    TesterPowerSettings Settings() const;
    void OverrideSettings(const TesterPowerSettings& settings) { override_ = settings; overridden_ = true; }

    // True while a no-reset bring-up is pending: the sequences then keep the panels.
    bool BringUpPending() const;
    // The port map rebuild (BuildPortMap); set by the window, counts in tests.
    std::function<int()> buildPortMap;

    // ---- the power buttons
    void BTN_PowerOffClick();
    void BTN_PowerOnClick();
    // ---- PCIe tester boards
    void Full_TesterPowerOff();
    void TesterPowerOffNoUpdateDeviceList();
    void NoTimerMethod_FullTesterPowerOn();
    // T of the power-on waits: PowerOnTimeOut, at least 20, 60 when unset.
    static int PowerOnSeconds(int32_t powerOnTimeOut);
    void StopNvmeDriverAllPorts();
    void ResumeNvmeDriverAllPorts(uint32_t waitMs);
    // 1 when the slots did not come back as the bridge expects (Windows 10 only).
    int NeedFullTesterPowerCycle();
    // ---- USB bridge testers
    void USBBridgeTesterPowerOff();
    void USBBridgeTesterPowerOn();
    void USBBridgePortsPowerOff();
    void USBBridgePortsPowerOn();
    // The wait after the ports are powered on: BridgePowerOnDelay seconds when 4
    // or more, else 9000 ms.
    static uint32_t UsbPowerOnWaitMs(int32_t bridgePowerOnDelay);
    // ---- one-slot testers
    bool ScanOneSlot871Testers();
    void PowerOnOneSlot871Tester();
    void PowerOffOneSlot871Tester();
    void Button_OneSlot871PowerOnClick();
    void Button_OneSlot871PowerOffClick();
    int OneSlotBoardCount() const;
    // ---- the rescan (BTN_InitSystemHdd, SBT_ScanDevice)
    void BTN_InitSystemHddClick();
    // The one-slot power board records found by the last scan.
    OneSlotPowerBoardRecord OneSlotPowerBoards[power::kOneSlotBoards] = {};

private:
    void Status1(const QString& text) { window_.SetText("LB_Status1", text); }
    void PowerOffAndWaitForRemoval();
    void Status2(const QString& text) { window_.SetText("LB_Status2", text); }
    // One counted wait of the power-on: returns the count reached.
    int CountedWait(const QString& phase, const char* unit, int (TesterPower::*count)(), int expected, int& T);
    int CountControllers() { return hw_.CountControllers(); }
    int CountDisks() { return hw_.CountDisks(); }
    int AttachPorts() { return hw_.AttachPortDevices(); }
    int BuildPortMap();

    RunWindow& window_;
    TesterPowerHardware& hw_;
    TesterPowerSettings override_;
    bool overridden_ = false;
};
