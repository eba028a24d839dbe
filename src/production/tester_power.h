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
#include <vector>

#include "hardware/one_slot_power_board.h"
#include "production/port_map.h"
#include "production/run_window.h"
#include "production/window_run_flags.h"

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
    // Waits up to waitMs for the rescan program started last to end; true when it has.
    virtual bool RescanEnded(uint32_t waitMs);
    // The port objects: attach (count of attached ports), driver control to
    // every attached port, GPIO power of every attached USB bridge port.
    virtual int AttachPortDevices(StationPorts& station);
    virtual void DriverControlAllPorts(uint32_t code);
    // The 4-byte answer of every attached port object that answers the code.
    virtual std::vector<uint32_t> DriverControlAnswers(uint32_t code);
    virtual bool ReloadBridgeDriver();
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
    bool ReadRDTThenPowerOff = true;
    bool AlwaysSimplePowerOn = false;
    bool UseInboxDriver = false;
};

// States of the timer-driven power-on (PowerOnState).
namespace poweron {
inline constexpr uint32_t kIdle = 0;
inline constexpr uint32_t kStart = 10;
inline constexpr uint32_t kHardwareUpdate = 11;
inline constexpr uint32_t kWaitRescanProgram = 12;
inline constexpr uint32_t kWaitDisks = 13;
inline constexpr uint32_t kWaitDriveObjects = 14;
inline constexpr uint32_t kFinish = 15;
}  // namespace poweron

class TesterPower {
public:
    // flags: the window's run flags; station: the station's ports (the owner
    // keeps both while the power lives).
    TesterPower(RunWindow& window, WindowRunFlags& flags, StationPorts& station,
                TesterPowerHardware& hardware = StationPowerHardware())
        : window_(window), flags_(flags), station_(station), hw_(hardware) {}

    // The window's run flags (RunActive, RunStopped, RdtPoweredOff, ...).
    WindowRunFlags& Flags() { return flags_; }
    // The station's ports: the port map, its masks, the tester marks.
    StationPorts& Station() { return station_; }

    TesterPowerHardware& Hardware() { return hw_; }
    // The burn-in page asked for the power-on and wants its buttons back afterwards.
    uint8_t RdtPowerOnPending = 0;
    // Settings from SystemIni at every call unless overridden (tests).
    TesterPowerSettings Settings() const;
    void OverrideSettings(const TesterPowerSettings& settings) { override_ = settings; overridden_ = true; }

    // True while a no-reset bring-up is pending: the sequences then keep the panels.
    bool BringUpPending() const;
    // The port map rebuild (BuildPortMap); set by the window, counts in tests.
    std::function<int()> buildPortMap;
    // The ports of the last run whose drive waits for the finish's power-cycle
    // bring-up (the run asked for no CPU reset; the run controller sets it
    // when it is made); null: none.
    std::function<uint32_t()> pendingBringUps;
    // Empties the ports' result records (the rescan; the run controller sets
    // it when it is made); null: none.
    std::function<void()> clearResultRecords;

    // ---- the power buttons
    void BTN_PowerOffClick();
    void BTN_PowerOnClick();
    // How often the testers were powered on through BTN_PowerOnClick.
    uint32_t PowerOnCount() const { return powerOns_; }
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
    // The one-slot debug buttons of GroupBox_OneSlot871Tester.
    void Button_PowerOnOneSlot871Click();
    void Button_PowerOffOneSlot871Click();
    void Button_StopNVMeDriverClick();
    void Button_ResumeNVMeClick();
    // The same stop as Button_StopNVMeDriver, leaving every button as it is.
    void Button_OneSlotStopNVMeClick();
    int OneSlotBoardCount() const;
    // ---- debug: the PCIe maximum payload size of every port (Button_GetMPS)
    void ReadPortsMaxPayloadSize();
    // ---- the endless power test loops and their stop. The burn-in loop reaches
    // the burn-in page's Show Result and Power On through the two functions the
    // window sets.
    void Button_TestTesterClick();
    void Button_TestRDTPowerOnOffClick();
    void CheckBox_StopTestTesterClick(bool checked);
    std::function<void()> showRdtResult;     // Button_ShowRDTResultClick
    std::function<void()> powerOnRdtPage;    // Button_PowerOnRDTPageClick
    uint8_t StopTestFlag = 0;
    // ---- spare sequences of the window: the timer-driven power-on, in which
    // the window's TM_TesterPowerOn calls TM_TesterPowerOnTimer every 250 ms,
    // and the power-off and power-on of older Windows versions.
    void Full_TesterPowerOnByTimer();
    void TM_TesterPowerOnTimer();
    void TM_RDTTesterPowerOnFinishTimer();
    void Win7Method_TesterPowerOff();
    void Win7Method_TesterPowerOn();
    void Win7Method_SimpleTesterPowerOn();
    uint32_t PowerOnState = poweron::kIdle;
    // ---- the rescan (BTN_InitSystemHdd, SBT_ScanDevice)
    void BTN_InitSystemHddClick();
    // The one-slot power board records found by the last scan.
    OneSlotPowerBoardRecord OneSlotPowerBoards[power::kOneSlotBoards] = {};

private:
    uint32_t powerOns_ = 0;
    void Status1(const QString& text) { window_.ShowStatus(text); }
    void PowerOffAndWaitForRemoval();
    void EndPowerOff();
    void Status2(const QString& text) { window_.ShowStatus2(text); }
    // One counted wait of the power-on: returns the count reached.
    int CountedWait(const QString& phase, const char* unit, int (TesterPower::*count)(), int expected, int& T);
    int CountControllers() { return hw_.CountControllers(); }
    int CountDisks() { return hw_.CountDisks(); }
    int AttachPorts() { return hw_.AttachPortDevices(station_); }
    int BuildPortMap();
    // The power and start buttons shown again after a power-on.
    void ShowPowerButtons();

    // Counters of the timer-driven power-on.
    struct TimedPowerOn {
        int disksBefore = 0;
        int expected = 0;
        int secondsLeft = 0;  // T
        uint32_t ticks = 0;
        bool keepRunning = false;
    } timed_;

    RunWindow& window_;
    WindowRunFlags& flags_;
    StationPorts& station_;
    TesterPowerHardware& hw_;
    TesterPowerSettings override_;
    bool overridden_ = false;
};
