/*
 * Switches tester power and takes the drives behind it into or out of the system, for PCIe bridge
 * boards, USB bridge testers and one-slot boards. TesterPower runs the sequences and shows them in
 * window_, while hardware access goes through hw_, whose methods forward to free functions or walk
 * PortDevices. The PCIe power-on exists in a blocking form, which waits with Delay, and a timer
 * form, which moves PowerOnState along tick by tick. The port map must be rebuilt after the drives
 * have come or gone, since the panels are refreshed from it.
 */
#include "production/tester_power.h"

#include <cstring>
#include <vector>

#include "config/station_files.h"
#include "config/system_ini.h"
#include "hardware/bridge_driver.h"
#include "hardware/dev_toggle.h"
#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/nvme_controllers.h"
#include "hardware/storage_device.h"
#include "hardware/system_helpers.h"
#include "hardware/tester_boards.h"
#include "hardware/tester_power_sequence.h"
#include "hardware/text_helpers.h"
#include "hardware/usb_tester_power.h"
#include "platform/debug_output.h"
#include "production/port_map.h"


// ---------------------------------------------------------------- the station's hardware

bool TesterPowerHardware::BridgePresent() { return IsBridgePresent(); }
void TesterPowerHardware::PowerOffSequence() { TesterPowerOffSequence(); }
int TesterPowerHardware::PowerOnSequence() { return TesterPowerOnSequence(); }
bool TesterPowerHardware::QueryInfo(uint8_t* buffer, uint32_t length) { return TesterQueryInfo(buffer, length); }
int TesterPowerHardware::CountControllers() { return CountNvmeControllers(); }
int TesterPowerHardware::CountDisks() { return CountNvmeDisks(); }
// The leading :: selects the free function; without it the member would call itself without end.
// The same holds for the other forwards written this way.
void TesterPowerHardware::RescanDevices(bool removeAfter) { ::RescanDevices(removeAfter); }
bool TesterPowerHardware::WaitControllerCount(int n, uint32_t timeoutMs) { return WaitNvmeControllerCount(n, timeoutMs); }
bool TesterPowerHardware::IsWindows10() { return ::IsWindows10(); }
void TesterPowerHardware::ChangeBridgeProperty(int slotsPerBoard) { ::ChangeBridgeProperty(slotsPerBoard); }
int TesterPowerHardware::SlotsPerBoard(int board) { return GetSlotsPerBoard(board); }
bool TesterPowerHardware::UpdatePci() { return BridgeUpdatePci(); }
bool TesterPowerHardware::RestorePci() { return BridgeRestorePci(); }
bool TesterPowerHardware::RequestInfo() { return BridgeRequestInfo(); }
bool TesterPowerHardware::Reenumerate() { return ReenumerateDevices(); }
void TesterPowerHardware::ResetSlotLeds() { ::ResetSlotLeds(); }
void TesterPowerHardware::RestartDevices() { ::RestartDevices(); }
// The rescan here has ended when RescanDevices returns.
bool TesterPowerHardware::RescanEnded(uint32_t) { return true; }

// Binds the drives found now to the port objects (they were detached when the
// port map was rebuilt after the power-off) and counts them.
int TesterPowerHardware::AttachPortDevices(StationPorts& station) { return station.AttachPortDevices(); }

// Each attached port gets the code with a fresh zero word. Neither the result nor the returned
// word is looked at, so one failing drive does not stop the rest.
void TesterPowerHardware::DriverControlAllPorts(uint32_t code) {
    for (auto& d : PortDevices) {
        if (!d.IsDeviceAttached()) continue;
        uint32_t word = 0;
        d.SendDriverControlCode(&word, sizeof word, code);
    }
}

// Ports that are detached or refuse the code add nothing, so an answer's position in the list is
// not its port number.
std::vector<uint32_t> TesterPowerHardware::DriverControlAnswers(uint32_t code) {
    std::vector<uint32_t> answers;
    for (auto& d : PortDevices) {
        if (!d.IsDeviceAttached()) continue;
        uint8_t word[4] = {};
        if (d.SendDriverControlCode(word, sizeof word, code) != 0) continue;
        // Puts the bytes together lowest first, whatever the host's byte order: 00 02 00 00
        // becomes 0x200.
        answers.push_back(uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24);
    }
    return answers;
}

bool TesterPowerHardware::ReloadBridgeDriver() { return ::ReloadBridgeDriver(); }

void TesterPowerHardware::UsbPortsPower(bool on) {
    for (auto& d : PortDevices) {
        // Ports without the USB tester flag are passed over, so a mixed station keeps its other
        // drives powered.
        if (!d.IsDeviceAttached() || !(d.GetStorageDeviceFlags() & devflag::kUsbBridgeTester)) continue;
        StorageDevice* device = d.GetStorageDevice();
        if (!device) continue;
        if (on) UsbTesterPowerOn(*device, 1);
        else UsbTesterPowerOff(*device, false, 1);
    }
}

bool TesterPowerHardware::ProbeOneSlotBoard(int drive, OneSlotPowerBoardRecord* record) {
    return ProbeOneSlotPowerBoard(drive, record);
}

void TesterPowerHardware::OneSlotBoardPower(const OneSlotPowerBoardRecord& record, bool on) {
    if (on) DoPowerOnOneSlot871Tester(record);
    else DoPowerOffOneSlot871Tester(record);
}

TesterPowerHardware& StationPowerHardware() {
    // Created at the first call and shared by all callers from then on.
    static TesterPowerHardware hardware;
    return hardware;
}

// ---------------------------------------------------------------- settings

TesterPowerSettings TesterPower::Settings() const {
    // An override replaces the settings as a whole. Otherwise they are read from SystemIni at each
    // call, so a changed setting counts from the next call.
    if (overridden_) return override_;
    TesterPowerSettings s;
    s.PowerOnTimeOut = SystemIni.PowerOnTimeOut;
    s.BridgePowerOnDelay = SystemIni.BridgePowerOnDelay;
    s.FixPortEnable = SystemIni.FixPortEnable != 0;
    s.ShowFFU = SystemIni.ShowFFU != 0;
    s.ReadRDTThenPowerOff = SystemIni.ReadRDTThenPowerOff != 0;
    s.AlwaysSimplePowerOn = SystemIni.AlwaysSimplePowerOn != 0;
    s.UseInboxDriver = SystemIni.UseInboxDriver != 0;
    return s;
}

bool TesterPower::BringUpPending() const {
    // Without a callback nothing counts as pending.
    return pendingBringUps && pendingBringUps() != 0;
}

int TesterPower::BuildPortMap() { return buildPortMap ? buildPortMap() : 0; }

// Zero selects the default of 60 seconds, and other values below 20 are raised: 5 gives 20, 45
// stays 45.
int TesterPower::PowerOnSeconds(int32_t powerOnTimeOut) {
    if (powerOnTimeOut == 0) return 60;
    return powerOnTimeOut < 20 ? 20 : powerOnTimeOut;
}

// The setting is in seconds and the result in milliseconds: 4 gives 4000, while 3 or less,
// negative values included, gives 9000.
uint32_t TesterPower::UsbPowerOnWaitMs(int32_t bridgePowerOnDelay) {
    return bridgePowerOnDelay >= 4 ? uint32_t(bridgePowerOnDelay) * 1000 : 9000;
}

// ---------------------------------------------------------------- buttons

void TesterPower::BTN_PowerOffClick() {
    if (station_.UsbBridgeMode) USBBridgeTesterPowerOff();
    else Full_TesterPowerOff();
}

void TesterPower::BTN_PowerOnClick() {
    // Counted for both kinds of tester, before the sequence starts.
    ++powerOns_;
    if (station_.UsbBridgeMode) USBBridgeTesterPowerOn();
    else NoTimerMethod_FullTesterPowerOn();
}

void TesterPower::StopNvmeDriverAllPorts() { hw_.DriverControlAllPorts(power::kStopNvmeDriver); }

void TesterPower::ResumeNvmeDriverAllPorts(uint32_t waitMs) {
    hw_.DriverControlAllPorts(power::kResumeNvmeDriver);
    // A wait of 0 returns right after the codes are sent.
    if (waitMs >= 1) Delay(waitMs);
}

// ---------------------------------------------------------------- PCIe tester boards

namespace {
// Records lie one after another, kRecordBytes apart; the count is taken from the port-mask word of
// the chosen one.
int PresentOnRecord(const std::vector<uint8_t>& info, int record) {
    return CountBits(BridgeWord(info.data(), info.size(),
                                BridgeInfoBlock::kRecordBytes * size_t(record) + BridgeInfoBlock::kPortMaskOffset),
                     true);
}
}  // namespace

// Powers the boards off and waits until the controllers behind the bridge
// have left the system (those elsewhere stay).
// The common end of the bridge's power-off sequences: the window unlocked and
// Power On offered again.
void TesterPower::EndPowerOff() {
    // Events that queued up during the sequence are handled while the window is still locked;
    // Power On is offered after that.
    window_.ProcessEvents();
    window_.UnlockMainForm();
    Status1(QStringLiteral("power off complete!!"));
    window_.SetPowerOnEnabled(true);
    window_.SetBurnInPowerOnEnabled(true);
    window_.StartClearStatusTimer();
}

// Counts must be taken before the power goes: with 5 controllers in the system and 4 on the
// bridge, the wait is for 1 to remain. The wait's result is not used, so the sequence goes on
// after the 2500 ms as well.
void TesterPower::PowerOffAndWaitForRemoval() {
    Status1(QStringLiteral("wait Tester power off"));
    std::vector<uint8_t> info(powerseq::kInfoBytes, 0);
    if (!hw_.QueryInfo(info.data(), uint32_t(info.size()))) ShowError("TesterQueryInfo Fail");
    const int onBridge = PresentOnRecord(info, 0);
    const int ctrls = hw_.CountControllers();
    // Fewer controllers may be visible than the bridge reports; the target is then 0 and not
    // negative.
    const int remain = ctrls > onBridge ? ctrls - onBridge : 0;
    hw_.PowerOffSequence();
    Status1(QStringLiteral("wait NVMe device remove from system"));
    hw_.RescanDevices(true);
    hw_.WaitControllerCount(remain, 2500);
}

// Without a bridge nothing happens and the buttons keep their state. Otherwise the port map is
// rebuilt once the drives are gone, and the panels are refreshed from it unless a bring-up is
// pending.
void TesterPower::Full_TesterPowerOff() {
    if (!hw_.BridgePresent()) return;
    window_.SetPowerOffEnabled(false);
    window_.SetBurnInPowerOffEnabled(false);
    window_.SetStartEnabled(false);
    window_.LockMainForm();
    PowerOffAndWaitForRemoval();
    if (hw_.IsWindows10()) hw_.ChangeBridgeProperty(hw_.SlotsPerBoard(0));
    Delay(200);
    BuildPortMap();
    window_.UnlockMainForm();
    if (!BringUpPending()) window_.RefreshPortPanels();
    Status1(QStringLiteral("power off complete!!"));
    // The window is usable again during these 2.5 seconds, but Power On stays disabled until they
    // have passed.
    Delay(2500);
    window_.StartClearStatusTimer();
    window_.SetBurnInPowerOnEnabled(true);
    window_.SetPowerOnEnabled(true);
}

// Like Full_TesterPowerOff, but it leaves the port panels and burn-in buttons as they are, changes
// the bridge property on any Windows version and waits 1.5 seconds at the end.
void TesterPower::TesterPowerOffNoUpdateDeviceList() {
    if (!hw_.BridgePresent()) return;
    window_.SetPowerOffEnabled(false);
    window_.SetStartEnabled(false);
    window_.LockMainForm();
    PowerOffAndWaitForRemoval();
    hw_.ChangeBridgeProperty(hw_.SlotsPerBoard(0));
    Delay(200);
    BuildPortMap();
    window_.UnlockMainForm();
    Status1(QStringLiteral("power off complete!!"));
    Delay(1500);
    window_.SetPowerOnEnabled(true);
    window_.StartClearStatusTimer();
}

// Polls one counting method until it reaches expected or T runs out. T is a reference, so
// successive phases share one budget: if the first uses 10 of 60 turns, the next starts with 50.
int TesterPower::CountedWait(const QString& phase, const char* unit, int (TesterPower::*count)(), int expected,
                             int& T) {
    Status1(phase);
    int n = 0;
    // With T at 0 or nothing expected the loop is skipped and 0 is returned without counting.
    while (T > 0 && n < expected) {
        // The remaining time of a turn goes to the count and the display, so a turn takes about a
        // second and T can be shown as seconds.
        Delay(950);
        n = (this->*count)();
        const QString line = QStringLiteral("Power ON timeout Count: %1s    %2:%3 / %4")
                                 .arg(T)
                                 .arg(QLatin1String(unit))
                                 .arg(n)
                                 .arg(expected);
        Status2(line);
        plat::OutputDebugText(line);
        window_.ProcessEvents();
        --T;
    }
    return n;
}

// The blocking power-on: power, PCI update, rescan, then three waits for controllers, disks and
// attached ports, and last the rebuilt map and panels. The window stays locked until the end.
void TesterPower::NoTimerMethod_FullTesterPowerOn() {
    RdtPowerOnPending = 0;
    int T = PowerOnSeconds(Settings().PowerOnTimeOut);
    // The power-off's status clear must not blank what the power-on shows
    // (its own clear starts when it has finished).
    window_.StopClearStatusTimer();
    window_.SetPowerOnEnabled(false);
    window_.SetBurnInPowerOnEnabled(false);
    window_.LockMainForm();
    Status1(QStringLiteral("wait Tester power on!!"));
    window_.ProcessEvents();
    const int before = hw_.CountDisks();
    const int expected = hw_.PowerOnSequence();
    plat::OutputDebugText(QStringLiteral("Power ON s32TotalNVMeDiskSysQty: %1    s32TotalDiskOnBdgQty:%2")
                              .arg(before)
                              .arg(expected));
    // The bridge is updated and given a second before the rescan, which is to find the drives
    // behind it.
    hw_.UpdatePci();
    Delay(1000);
    if (hw_.SlotsPerBoard(0) == 12 && hw_.IsWindows10()) hw_.ChangeBridgeProperty(12);
    hw_.RescanDevices(true);
    // The counts returned by the waits are not tested. Once T is used up the later waits return at
    // once, and the sequence still runs to its end and unlocks the window.
    CountedWait(QStringLiteral("wait NVMe controller ready"), "Ctrl", &TesterPower::CountControllers, expected, T);
    Delay(500);
    CountedWait(QStringLiteral("Waitting NVMe disk ready"), "Disk", &TesterPower::CountDisks, expected, T);
    Delay(500);
    CountedWait(QStringLiteral("Waitting system attach NVMe disk"), "Lib", &TesterPower::AttachPorts, expected, T);
    hw_.Reenumerate();
    // Runs after the attach wait, because it builds the map and panels from the drives present
    // now.
    BTN_InitSystemHddClick();
    Status1(QStringLiteral("power on complete!!"));
    Status2(QString());
    window_.SetPowerOffEnabled(true);
    window_.SetStartEnabled(true);
    window_.SetBurnInPowerOffEnabled(true);
    window_.UnlockMainForm();
    window_.ProcessEvents();
    window_.StartClearStatusTimer();
}

// More than a test: on Windows 10 it also resets the LEDs and panels and powers the boards on. On
// other systems it returns 0 without touching anything.
int TesterPower::NeedFullTesterPowerCycle() {
    if (!hw_.IsWindows10()) return 0;
    hw_.ResetSlotLeds();
    window_.SetRestartShown(false);
    window_.SetStopShown(false);
    window_.ResetPortPanels();
    hw_.PowerOnSequence();
    int need = 0;
    if (hw_.BridgePresent()) {
        std::vector<uint8_t> info(4096, 0);
        hw_.QueryInfo(info.data(), uint32_t(info.size()));
        for (int r = 0; r < 2; ++r) {
            const size_t base = BridgeInfoBlock::kRecordBytes * size_t(r);
            // A difference between the two words in either of the two records asks for the full
            // cycle.
            if (BridgeWord(info.data(), info.size(), base + 8) !=
                BridgeWord(info.data(), info.size(), base + BridgeInfoBlock::kPortMaskOffset))
                need = 1;
        }
    }
    hw_.UpdatePci();
    return need;
}

// ---------------------------------------------------------------- USB bridge testers

void TesterPower::USBBridgePortsPowerOff() {
    hw_.UsbPortsPower(false);
    Delay(1000);
}

void TesterPower::USBBridgePortsPowerOn() {
    hw_.UsbPortsPower(true);
    Delay(UsbPowerOnWaitMs(Settings().BridgePowerOnDelay));
}

// The USB form has no controller count to wait for; the fixed second in USBBridgePortsPowerOff
// takes that place.
void TesterPower::USBBridgeTesterPowerOff() {
    window_.SetPowerOffEnabled(false);
    window_.SetBurnInPowerOffEnabled(false);
    window_.SetStartEnabled(false);
    window_.LockMainForm();
    Status1(QStringLiteral("wait Tester power off"));
    window_.ResetPortButtons();
    USBBridgePortsPowerOff();
    if (!BringUpPending()) window_.ResetPortPanels();
    EndPowerOff();
}

void TesterPower::USBBridgeTesterPowerOn() {
    window_.SetPowerOnEnabled(false);
    Status1(QStringLiteral("Start Tester power on"));
    // Marks the run as stopped and inactive before the ports are powered and their panels rebuilt.
    flags_.RunStopped = 1;
    flags_.RunActive = 0;
    Status1(QStringLiteral("Wait tester power on"));
    if (!BringUpPending()) window_.ResetPortPanels();
    USBBridgePortsPowerOn();
    Status1(QStringLiteral("Rescan target device"));
    window_.ProcessEvents();
    // Devices are enumerated again and given half a second before the map is built, so that it can
    // include the drives just powered.
    hw_.Reenumerate();
    Delay(500);
    BuildPortMap();
    if (!BringUpPending()) window_.RefreshPortPanels();
    window_.EnablePortPanel();
    Status1(QString());
    ShowPowerButtons();
    window_.UnlockMainForm();
    window_.EnablePortPanel();
}

void TesterPower::ShowPowerButtons() {
    window_.SetTesterPowerShown(true);
    window_.SetStartShown(true);
    window_.SetPowerOffEnabled(true);
    window_.SetStartEnabled(true);
    // This button is shown or hidden by its setting, whereas the firmware-update button below is
    // shown when set and otherwise left as it was.
    window_.SetFixPortShown(Settings().FixPortEnable);
    if (Settings().ShowFFU) window_.SetFirmwareUpdateShown(true);
}

// ---------------------------------------------------------------- spare sequences

void TesterPower::Full_TesterPowerOnByTimer() {
    // Only prepares the timer form; the work is done in TM_TesterPowerOnTimer. The state must be
    // kStart before the timer runs, because a tick in kIdle ends it.
    timed_ = TimedPowerOn{};
    RdtPowerOnPending = 0;
    window_.SetPowerOnEnabled(false);
    window_.SetBurnInPowerOnEnabled(false);
    PowerOnState = poweron::kStart;
    window_.SetTesterPowerOnTimer(true);
}

void TesterPower::TM_TesterPowerOnTimer() {
    // Off while a tick is handled, so a slow step cannot be entered twice; the last line starts it
    // again. After kFinish it is started once more, and that tick finds kIdle and leaves it off.
    window_.SetTesterPowerOnTimer(false);
    if (!hw_.BridgePresent() || PowerOnState == poweron::kIdle) return;
    TimedPowerOn& t = timed_;
    t.keepRunning = true;
    Status2(PowerOnState > poweron::kStart ? QStringLiteral("Power ON timeout Count: %1").arg(t.secondsLeft)
                                           : QString());
    // Four ticks make a second of the time-out; the start does not count.
    if (PowerOnState != poweron::kStart && ++t.ticks % 4 == 0 && t.secondsLeft != 0 && --t.secondsLeft == 0) {
        // On time-out the state becomes kFinish, which the switch below carries out in this same
        // tick, so the window is unlocked. With keepRunning false the timer is not started again.
        if (PowerOnState > poweron::kStart) {
            Status1(QStringLiteral("Power on fail!!"));
            PowerOnState = poweron::kFinish;
            window_.SetPowerOffEnabled(true);
        }
        t.keepRunning = false;
    }
    switch (PowerOnState) {
    case poweron::kStart:
        t.ticks = 0;
        window_.LockMainForm();
        Status1(QStringLiteral("Tester power on!!......"));
        // Must be read before the boards get power, since kWaitDisks measures the increase against
        // it.
        t.disksBefore = hw_.CountDisks();
        t.expected = hw_.PowerOnSequence();
        // Until here secondsLeft is 0, which keeps the time-out from firing. A value of 60 then
        // lasts 240 ticks.
        t.secondsLeft = PowerOnSeconds(Settings().PowerOnTimeOut);
        PowerOnState = poweron::kHardwareUpdate;
        break;
    case poweron::kHardwareUpdate:
        Status1(QStringLiteral("Update hardware......"));
        if (hw_.SlotsPerBoard(0) == 12 && hw_.IsWindows10()) hw_.ChangeBridgeProperty(12);
        hw_.RescanDevices(false);
        PowerOnState = poweron::kWaitRescanProgram;
        break;
    case poweron::kWaitRescanProgram:
        // Leaving without a new state repeats this step at the next tick; the disk and attach
        // waits work the same way.
        if (!hw_.RescanEnded(10)) break;
        Status1(QStringLiteral("wait NVMe device ready......"));
        PowerOnState = poweron::kWaitDisks;
        break;
    case poweron::kWaitDisks:
        if (t.expected > 0) {
            // The disks already there are added: with 1 before and 4 expected, the step is done at
            // 5.
            if (hw_.CountDisks() < t.disksBefore + t.expected) break;
            Status1(QStringLiteral("wait System attach NVMe device"));
            PowerOnState = poweron::kWaitDriveObjects;
        } else {
            BuildPortMap();
            Status1(QStringLiteral("rescan NVMe device"));
            PowerOnState = poweron::kFinish;
        }
        break;
    case poweron::kWaitDriveObjects:
        // Attaching is tried again at each tick and also delivers the count.
        if (hw_.AttachPortDevices(station_) < t.expected) break;
        BuildPortMap();
        Status1(QStringLiteral("Rescan NVMe device"));
        PowerOnState = poweron::kFinish;
        break;
    case poweron::kFinish:
        hw_.RequestInfo();
        window_.UnlockMainForm();
        window_.RefreshPortPanels();
        Status1(QStringLiteral("Power on acccomplished!!"));
        Status2(QString());
        window_.SetPowerOffEnabled(true);
        window_.SetStartEnabled(true);
        window_.StartClearStatusTimer();
        // Set before the rescan below, so the power-on counts as finished while that runs.
        PowerOnState = poweron::kIdle;
        BTN_InitSystemHddClick();
        // Hands over to TM_RDTTesterPowerOnFinishTimer when an RDT power-on asked for this
        // sequence.
        if (RdtPowerOnPending) window_.SetRdtPowerOnFinishTimer(true);
        window_.SetBurnInPowerOffEnabled(true);
        // Twelve-slot boards on systems other than Windows 10 get a second rescan a second later.
        if (hw_.SlotsPerBoard(0) == 12 && !hw_.IsWindows10()) {
            Delay(1000);
            BTN_InitSystemHddClick();
        }
        break;
    default:
        break;
    }
    if (t.keepRunning) window_.SetTesterPowerOnTimer(true);
}

void TesterPower::TM_RDTTesterPowerOnFinishTimer() {
    window_.SetBurnInPowerOffEnabled(true);
    if (Settings().ReadRDTThenPowerOff) {
        window_.SetShowBurnInResultEnabled(true);
        if (hw_.BridgePresent()) window_.EnablePortPanel();
    }
    window_.RdtPageInit();
    // Makes the timer fire once for each RDT power-on.
    window_.SetRdtPowerOnFinishTimer(false);
    window_.SetTesterPowerShown(true);
    window_.SetStartShown(true);
    window_.SetFixPortShown(Settings().FixPortEnable);
    if (Settings().ShowFFU) window_.SetFirmwareUpdateShown(true);
}

void TesterPower::Win7Method_TesterPowerOff() {
    window_.SetPowerOffEnabled(false);
    window_.SetBurnInPowerOffEnabled(false);
    window_.SetStartEnabled(false);
    window_.LockMainForm();
    Status1(QStringLiteral("wait Tester power off"));
    window_.ResetPortButtons();
    // The drives' driver is stopped while they still have power; after the power-off the code
    // could no longer reach them.
    StopNvmeDriverAllPorts();
    hw_.PowerOffSequence();
    window_.ResetPortPanels();
    EndPowerOff();
}

void TesterPower::Win7Method_TesterPowerOn() {
    window_.SetPowerOnEnabled(false);
    Status1(QStringLiteral("Start Tester power on"));
    // Tested first, because NeedFullTesterPowerCycle already powers the boards on. A full cycle
    // goes through the complete power-off before the waiting power-on.
    if (Settings().AlwaysSimplePowerOn) {
        Win7Method_SimpleTesterPowerOn();
    } else if (NeedFullTesterPowerCycle() == 1) {
        Full_TesterPowerOff();
        Status1(QStringLiteral("Start Tester power on.."));
        NoTimerMethod_FullTesterPowerOn();
    } else {
        Win7Method_SimpleTesterPowerOn();
    }
    window_.EnablePortPanel();
}

// Powers on without counting drives: fixed delays stand in for the waits, so it takes no notice of
// a drive that comes up late.
void TesterPower::Win7Method_SimpleTesterPowerOn() {
    flags_.RunStopped = 1;
    flags_.RunActive = 0;
    Status1(QStringLiteral("Wait tester power on"));
    hw_.ResetSlotLeds();
    window_.ResetPortPanels();
    hw_.PowerOnSequence();
    Status1(QStringLiteral("Driver restore"));
    // The PCI state is restored before the driver is resumed, and both come before the enumeration
    // that looks for the drives.
    hw_.RestorePci();
    ResumeNvmeDriverAllPorts(500);
    hw_.UpdatePci();
    Status1(QStringLiteral("Rescan target device"));
    hw_.Reenumerate();
    Delay(500);
    BuildPortMap();
    window_.RefreshPortPanels();
    window_.EnablePortPanel();
    Status1(QString());
    ShowPowerButtons();
    window_.UnlockMainForm();
    window_.EnablePortPanel();
}

// ---------------------------------------------------------------- one-slot testers

bool TesterPower::ScanOneSlot871Testers() {
    // Cleared first, so boards from an earlier scan do not remain. Found boards are packed from
    // index 0, and the loop stops when the table is full.
    std::memset(OneSlotPowerBoards, 0, sizeof OneSlotPowerBoards);
    int found = 0;
    for (int drive = 0; drive < power::kOneSlotProbeDrives && found < power::kOneSlotBoards; ++drive) {
        OneSlotPowerBoardRecord record{};
        if (hw_.ProbeOneSlotBoard(drive, &record)) OneSlotPowerBoards[found++] = record;
    }
    return found > 0;
}

int TesterPower::OneSlotBoardCount() const {
    int n = 0;
    for (const auto& r : OneSlotPowerBoards) n += r.present ? 1 : 0;
    return n;
}

void TesterPower::Button_PowerOnOneSlot871Click() {
    window_.SetOneSlotBoardPowerOnEnabled(false);
    for (const auto& r : OneSlotPowerBoards)
        if (r.present) hw_.OneSlotBoardPower(r, true);
    // One wait for all boards together, after the last has been switched on.
    Delay(5500);
    window_.SetOneSlotBoardPowerOnEnabled(true);
}

void TesterPower::Button_PowerOffOneSlot871Click() {
    window_.SetOneSlotBoardPowerOffEnabled(false);
    for (const auto& r : OneSlotPowerBoards)
        if (r.present) hw_.OneSlotBoardPower(r, false);
    window_.SetOneSlotBoardPowerOffEnabled(true);
}

void TesterPower::Button_StopNVMeDriverClick() {
    window_.SetStopNvmeDriverEnabled(false);
    StopNvmeDriverAllPorts();
    window_.SetStopNvmeDriverEnabled(true);
}

void TesterPower::Button_ResumeNVMeClick() {
    window_.SetResumeNvmeEnabled(false);
    ResumeNvmeDriverAllPorts(500);
    window_.SetResumeNvmeEnabled(true);
}

void TesterPower::Button_OneSlotStopNVMeClick() { StopNvmeDriverAllPorts(); }

// Power first, then the driver; PowerOffOneSlot871Tester goes the other way round, so the driver
// is resumed and stopped while the drive has power.
void TesterPower::PowerOnOneSlot871Tester() {
    Button_PowerOnOneSlot871Click();
    Button_ResumeNVMeClick();
}

void TesterPower::PowerOffOneSlot871Tester() {
    Button_StopNVMeDriverClick();
    Button_PowerOffOneSlot871Click();
}

void TesterPower::Button_OneSlot871PowerOnClick() {
    // Cleared before the scan and set again only when a board answers, so a failed scan leaves the
    // station without a one-slot tester and the button enabled for another try.
    station_.OneSlotTesterPresent = 0;
    std::memset(OneSlotPowerBoards, 0, sizeof OneSlotPowerBoards);
    Status1(QStringLiteral("wait Tester power on!!"));
    window_.ProcessEvents();
    if (!ScanOneSlot871Testers()) {
        Status1(QString());
        ShowError("Cannot find 1 slot tester 871");
        return;
    }
    station_.OneSlotTesterPresent = 1;
    window_.SetOneSlotPowerOnEnabled(false);
    PowerOnOneSlot871Tester();
    hw_.ChangeBridgeProperty(hw_.SlotsPerBoard(0));
    BTN_InitSystemHddClick();
    window_.SetOneSlotPowerOffEnabled(true);
    window_.SetStartEnabled(true);
    Status1(QString());
}

// Switches off the boards stored by the last scan; no new scan is made here.
void TesterPower::Button_OneSlot871PowerOffClick() {
    Status1(QStringLiteral("wait Tester power off"));
    window_.SetStartEnabled(false);
    window_.SetOneSlotPowerOffEnabled(false);
    PowerOffOneSlot871Tester();
    window_.ResetPortPanels();
    window_.SetOneSlotPowerOnEnabled(true);
    Status1(QString());
}

// ---------------------------------------------------------------- debug and test loops

void TesterPower::ReadPortsMaxPayloadSize() {
    // Drives that did not answer the code produce no output.
    for (uint32_t mps : hw_.DriverControlAnswers(power::kMaxPayloadSize)) {
        plat::OutputDebugText(QString::asprintf("[Forge]:DataMaxPayloadSize = 0x%X", mps));
        window_.ShowMaxPayloadSize(QString::asprintf("MPS: 0x%X", mps));
    }
}

void TesterPower::Button_TestTesterClick() {
    StopTestFlag = 0;
    window_.SetPowerTestsEnabled(false);
    // The flag is tested once per cycle, so a stop takes effect after the current off and on with
    // their two 7-second waits. It has to be set by an event handled inside one of these calls.
    while (!StopTestFlag) {
        BTN_PowerOffClick();
        Delay(7000);
        BTN_PowerOnClick();
        Delay(7000);
    }
}

void TesterPower::Button_TestRDTPowerOnOffClick() {
    StopTestFlag = 0;
    window_.SetPowerTestsEnabled(false);
    while (!StopTestFlag) {
        // Both callbacks are optional; without them the loop only waits, 20 seconds a round.
        if (showRdtResult) showRdtResult();
        Delay(15000);
        if (powerOnRdtPage) powerOnRdtPage();
        Delay(5000);
    }
}

void TesterPower::CheckBox_StopTestTesterClick(bool checked) {
    // Clearing the box does nothing; a loop is started again by its own button, which resets the
    // flag.
    if (!checked) return;
    StopTestFlag = 1;
    window_.SetPowerTestsEnabled(true);
}

// ---------------------------------------------------------------- rescan

void TesterPower::BTN_InitSystemHddClick() {
    // While a bring-up is pending the port panels are left alone, but the map and the disk array
    // are still renewed. Otherwise the panels are reset before the map changes and refreshed from
    // the new one.
    if (BringUpPending()) {
        BuildPortMap();
        window_.DiskArrayInit();
    } else {
        window_.ResetPortPanels();
        BuildPortMap();
        window_.RefreshPortPanels();
        window_.DiskArrayInit();
    }
    ReadSettingSet();
    if (clearResultRecords) clearResultRecords();
}
