// The tester power sequences of the window in virtual time: what each sends in
// which order, how long its waits take, where it gives up and what it shows.
#include "production/run_fixture.h"

#include "hardware/file_helpers.h"
#include "platform/messages.h"

namespace runtest {
namespace {

class PowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRunState();
        power.buildPortMap = [this] { return ++maps; };
    }
    uint64_t Elapsed() const { return clock.ElapsedMs(); }

    plat::VirtualClock clock;
    plat::ScopedClock clockScope{&clock};
    testutil::StationFolder folder;
    WindowRecorder window;
    CountingPowerHardware hardware;
    WindowRunFlags flags;
    StationPorts station;
    TesterPower power{window, flags, station, hardware};
    int maps = 0;
};

TEST_F(PowerTest, PowerOnSecondsAndUsbWaits) {
    EXPECT_EQ(TesterPower::PowerOnSeconds(5), 20);
    EXPECT_EQ(TesterPower::PowerOnSeconds(0), 60);
    EXPECT_EQ(TesterPower::PowerOnSeconds(45), 45);
    EXPECT_EQ(TesterPower::UsbPowerOnWaitMs(3), 9000u);
    EXPECT_EQ(TesterPower::UsbPowerOnWaitMs(4), 4000u);
    EXPECT_EQ(TesterPower::UsbPowerOnWaitMs(10), 10000u);
}

TEST_F(PowerTest, PowerOnGivesUpWhenTheTimeRunsOutAndRescansWithWhatCameBack) {
    TesterPowerSettings s;
    s.PowerOnTimeOut = 5;  // raised to 20 s
    power.OverrideSettings(s);
    hardware.onBridge = 4;
    hardware.controllers = 3;  // one drive never comes back
    hardware.disks = 3;
    hardware.attached = 3;
    power.NoTimerMethod_FullTesterPowerOn();
    // The three waits share the 20 s: all of it goes to the first one.
    EXPECT_EQ(hardware.Count("ctrls"), 20);
    EXPECT_EQ(hardware.Count("disks"), 1);  // the disk count before power-on only
    EXPECT_EQ(hardware.Count("attach"), 0);
    EXPECT_GE(Elapsed(), 20u * 950 + 2000);
    EXPECT_LE(Elapsed(), 20u * 952 + 2010);
    EXPECT_EQ(window.status1, QStringLiteral("power on complete!!"));
    EXPECT_EQ(window.status2, QString());
    EXPECT_EQ(hardware.Count("reenumerate"), 1);
    EXPECT_EQ(maps, 1);  // the rescan rebuilt the port map
    EXPECT_TRUE(window.enabled.value(Enabled::PowerOff));
    EXPECT_TRUE(window.enabled.value(Enabled::Start));
    EXPECT_FALSE(window.locked);
}

TEST_F(PowerTest, PowerOnCountsEachWaitUntilItsCountIsReached) {
    hardware.onBridge = 2;
    hardware.controllers = 2;
    hardware.disks = 2;
    hardware.attached = 2;
    power.NoTimerMethod_FullTesterPowerOn();
    EXPECT_EQ(hardware.Count("ctrls"), 1);
    EXPECT_EQ(hardware.Count("disks"), 2);  // before power-on, then the second wait
    EXPECT_EQ(hardware.Count("attach"), 1);
    EXPECT_LE(Elapsed(), 3u * 951 + 2010);
    EXPECT_EQ(window.status1, QStringLiteral("power on complete!!"));
    // a status clear still pending from the power-off is dropped before the
    // power-on shows anything; its own clear starts at its end
    window.status1 = QStringLiteral("power off complete!!");
    window.clearStatusStarts = 0;
    power.NoTimerMethod_FullTesterPowerOn();
    EXPECT_EQ(window.clearStatusStops, 2);
    EXPECT_EQ(window.statusAtClearStop, QStringLiteral("power off complete!!"));
    EXPECT_EQ(window.clearStatusStarts, 1);
}

TEST_F(PowerTest, APowerOnWithoutDrivesOnTheBridgeEndsItsWaitsAtOnce) {
    hardware.onBridge = 0;
    power.NoTimerMethod_FullTesterPowerOn();
    EXPECT_EQ(hardware.Count("ctrls"), 0);
    EXPECT_EQ(hardware.Count("attach"), 0);
    EXPECT_LE(Elapsed(), 2010u);
}

TEST_F(PowerTest, PowerOffWithoutABridgeDoesNothing) {
    hardware.bridge = false;
    power.Full_TesterPowerOff();
    EXPECT_EQ(hardware.calls, std::vector<std::string>{"present"});
    EXPECT_TRUE(window.enabled.isEmpty());
}

TEST_F(PowerTest, PowerOffWaitsForTheControllersAndReportsAnUnreadableBridge) {
    plat::MessageSink sink;
    hardware.infoOk = false;
    hardware.controllers = 5;
    hardware.windows10 = true;
    power.Full_TesterPowerOff();
    EXPECT_TRUE(sink.Contains(QStringLiteral("TesterQueryInfo Fail")));
    const std::vector<std::string> order{"present", "info", "ctrls", "off", "rescan", "waitctrl", "chgproperty"};
    EXPECT_EQ(hardware.calls, order);
    EXPECT_EQ(maps, 1);
    EXPECT_EQ(window.panelRefreshes, 1);
    EXPECT_EQ(window.status1, QStringLiteral("power off complete!!"));
    EXPECT_TRUE(window.enabled.value(Enabled::PowerOn));
    EXPECT_TRUE(window.enabled.value(Enabled::BurnInPowerOn));
    EXPECT_GE(Elapsed(), 2700u);
}

TEST_F(PowerTest, APendingBringUpKeepsThePanels) {
    // as the run controller reports a port of its last run that asked for no CPU reset
    power.pendingBringUps = [] { return 0x4u; };
    power.Full_TesterPowerOff();
    EXPECT_EQ(window.panelRefreshes, 0);
    power.BTN_InitSystemHddClick();
    EXPECT_EQ(window.panelResets, 0);
    EXPECT_EQ(maps, 2);
    power.pendingBringUps = nullptr;
}

TEST_F(PowerTest, UsbBridgePortsPowerOnWaitsAndRemaps) {
    station.UsbBridgeMode = 1;
    TesterPowerSettings s;
    s.BridgePowerOnDelay = 3;
    s.FixPortEnable = true;
    power.OverrideSettings(s);
    power.BTN_PowerOnClick();
    EXPECT_EQ(hardware.Count("usbon"), 1);
    EXPECT_EQ(hardware.Count("reenumerate"), 1);
    EXPECT_GE(Elapsed(), 9500u);
    EXPECT_LE(Elapsed(), 9510u);
    EXPECT_EQ(maps, 1);
    EXPECT_EQ(power.Flags().RunStopped, 1u);
    EXPECT_TRUE(window.visible.value(Shown::FixPort));
    power.BTN_PowerOffClick();
    EXPECT_EQ(hardware.Count("usboff"), 1);
    EXPECT_EQ(window.status1, QStringLiteral("power off complete!!"));
    station.UsbBridgeMode = 0;
}

TEST_F(PowerTest, OneSlotTestersNotFoundGiveTheirMessage) {
    plat::MessageSink sink;
    power.Button_OneSlot871PowerOnClick();
    EXPECT_TRUE(sink.Contains(QStringLiteral("Cannot find 1 slot tester 871")));
    EXPECT_FALSE(station.OneSlotTesterPresent.load());
    EXPECT_EQ(window.status1, QString());
}

TEST_F(PowerTest, OneSlotTestersFoundArePoweredWithTheDriverResumed) {
    hardware.oneSlotBoards = 2;
    power.Button_OneSlot871PowerOnClick();
    EXPECT_TRUE(station.OneSlotTesterPresent.load());
    EXPECT_EQ(power.OneSlotBoardCount(), 2);
    EXPECT_EQ(hardware.Count("slot871on"), 2);
    EXPECT_EQ(hardware.Count("resumedrv"), 1);
    EXPECT_GE(Elapsed(), 6000u);  // 5500 ms for the boards, 500 ms for the driver
    power.Button_OneSlot871PowerOffClick();
    EXPECT_EQ(hardware.Count("stopdrv"), 1);
    EXPECT_EQ(hardware.Count("slot871off"), 2);
    EXPECT_TRUE(window.enabled.value(Enabled::OneSlotPowerOn));
    station.OneSlotTesterPresent = 0;
}

// The one-slot debug buttons: each disables itself while it works; the stop
// without a control leaves every button as it is.
TEST_F(PowerTest, OneSlotDebugButtonsDoTheirStepOnly) {
    hardware.oneSlotBoards = 2;
    ASSERT_TRUE(power.ScanOneSlot871Testers());
    power.Button_PowerOnOneSlot871Click();
    EXPECT_EQ(hardware.Count("slot871on"), 2);
    EXPECT_GE(Elapsed(), 5500u);
    power.Button_PowerOffOneSlot871Click();
    EXPECT_EQ(hardware.Count("slot871off"), 2);
    power.Button_StopNVMeDriverClick();
    power.Button_ResumeNVMeClick();
    EXPECT_EQ(hardware.calls.back(), "resumedrv");
    for (Enabled b : {Enabled::BoardPowerOn, Enabled::BoardPowerOff, Enabled::StopNvmeDriver, Enabled::ResumeNvme})
        EXPECT_TRUE(window.enabled.value(b)) << int(b);
    window.enabled.clear();
    power.Button_OneSlotStopNVMeClick();
    EXPECT_EQ(hardware.calls.back(), "stopdrv");
    EXPECT_TRUE(window.enabled.isEmpty());
}

// Get MPS: every port that answers shows its maximum payload size in turn.
TEST_F(PowerTest, MaxPayloadSizeOfEachAnsweringPortIsShown) {
    struct Answering : CountingPowerHardware {
        std::vector<uint32_t> DriverControlAnswers(uint32_t code) override {
            asked = code;
            return {0x100, 0x200};
        }
        uint32_t asked = 0;
    } hw;
    TesterPower p{window, flags, station, hw};
    p.ReadPortsMaxPayloadSize();
    EXPECT_EQ(hw.asked, 0xE0001E44u);
    EXPECT_EQ(window.maxPayloadSize, QStringLiteral("MPS: 0x200"));
}

// The endless test loops run until the stop box is ticked; the step in
// progress ends with its pause before the loop stops.
TEST_F(PowerTest, TestLoopsRunUntilTheStopBoxIsTicked) {
    int offs = 0;
    hardware.onPowerOff = [&] {
        if (++offs == 2) power.CheckBox_StopTestTesterClick(true);  // ticked during the second power-off
    };
    power.Button_TestTesterClick();
    EXPECT_EQ(hardware.Count("off"), 2);
    EXPECT_EQ(hardware.Count("on"), 2);  // the second cycle still powers on
    EXPECT_GE(Elapsed(), 4u * 7000);
    EXPECT_TRUE(window.enabled.value(Enabled::PowerTests));
    EXPECT_TRUE(window.enabled.value(Enabled::PowerTests));

    int shows = 0, powerOns = 0;
    power.showRdtResult = [&] { ++shows; };
    power.powerOnRdtPage = [&] {
        if (++powerOns == 3) power.CheckBox_StopTestTesterClick(true);
    };
    power.CheckBox_StopTestTesterClick(false);  // unticking does nothing
    const uint64_t start = Elapsed();
    power.Button_TestRDTPowerOnOffClick();
    EXPECT_EQ(shows, 3);
    EXPECT_EQ(powerOns, 3);
    EXPECT_GE(Elapsed() - start, 3u * (15000 + 5000));
    EXPECT_LT(Elapsed() - start, 3u * (15000 + 5000) + 100);
}

TEST_F(PowerTest, AFullPowerCycleIsNeededOnlyOnWindows10WhenTheSlotsDiffer) {
    EXPECT_EQ(power.NeedFullTesterPowerCycle(), 0);
    EXPECT_TRUE(hardware.calls.empty());
    hardware.windows10 = true;
    EXPECT_EQ(power.NeedFullTesterPowerCycle(), 0);  // the information reads the same words
    EXPECT_EQ(hardware.Count("on"), 1);
    EXPECT_EQ(hardware.Count("updatepci"), 1);
}

// ---- the timer-driven power-on: the window's timer ticks every 250 ms while started

class TimedPowerOnTest : public PowerTest {
protected:
    // Ticks the timer while it runs; the ticks it took.
    int RunTimer() {
        int ticks = 0;
        while (window.powerOnTimer && ticks < 100000) {
            Delay(250);
            power.TM_TesterPowerOnTimer();
            ++ticks;
        }
        return ticks;
    }
};

TEST_F(TimedPowerOnTest, WalksItsStatesUntilTheDrivesAreAttached) {
    hardware.onBridge = 2;
    hardware.disks = 1;  // a disk outside the tester
    hardware.attached = 2;
    hardware.rescanTicks = 2;
    power.RdtPowerOnPending = 1;
    power.Full_TesterPowerOnByTimer();
    EXPECT_EQ(power.RdtPowerOnPending, 0);
    EXPECT_FALSE(window.enabled.value(Enabled::PowerOn, true));
    EXPECT_EQ(power.PowerOnState, poweron::kStart);
    int ticks = 0;
    while (window.powerOnTimer && ticks < 100) {
        Delay(250);
        power.TM_TesterPowerOnTimer();
        ++ticks;
        if (power.PowerOnState == poweron::kWaitDisks) hardware.disks = 3;  // the tester's two disks came
    }
    // Start, hardware update, three polls of the rescan program, disks, drive
    // objects, finish, and the tick that finds the sequence idle.
    EXPECT_EQ(ticks, 9);
    EXPECT_EQ(power.PowerOnState, poweron::kIdle);
    EXPECT_EQ(hardware.Count("on"), 1);
    EXPECT_EQ(hardware.Count("rescan"), 1);
    EXPECT_EQ(maps, 2);  // the port map once the drives are attached, then the rescan
    EXPECT_EQ(window.status1, QStringLiteral("Power on acccomplished!!"));
    EXPECT_EQ(window.status2, QString());
    EXPECT_TRUE(window.enabled.value(Enabled::PowerOff));
    EXPECT_TRUE(window.enabled.value(Enabled::BurnInPowerOff));
    EXPECT_FALSE(window.locked);
    EXPECT_FALSE(window.rdtFinishTimer);  // the pending flag was cleared at the start
}

TEST_F(TimedPowerOnTest, GivesUpWhenTheTimeRunsOutAndStopsItsTimer) {
    TesterPowerSettings s;
    s.PowerOnTimeOut = 5;  // raised to 20 s
    power.OverrideSettings(s);
    hardware.onBridge = 4;
    hardware.disks = 0;  // the disks never come back
    power.Full_TesterPowerOnByTimer();
    const int ticks = RunTimer();
    // The start tick, then four ticks per second of the 20 s.
    EXPECT_EQ(ticks, 1 + 20 * 4);
    EXPECT_EQ(power.PowerOnState, poweron::kIdle);
    EXPECT_FALSE(window.powerOnTimer);
    EXPECT_TRUE(window.enabled.value(Enabled::PowerOff));
    EXPECT_FALSE(window.locked);
    EXPECT_EQ(maps, 1);  // only the rescan of the finish
}

TEST_F(TimedPowerOnTest, NoDrivesOnTheBridgeFinishesAtOnceAndTheBurnInPageGetsItsButtons) {
    power.OverrideSettings(TesterPowerSettings{});  // ReadRDTThenPowerOff on
    hardware.onBridge = 0;
    power.Full_TesterPowerOnByTimer();
    power.RdtPowerOnPending = 1;  // the burn-in page asked after the start
    // Start, update, rescan ended, no disks to wait for, finish, idle.
    EXPECT_EQ(RunTimer(), 6);
    EXPECT_EQ(window.status1, QStringLiteral("Power on acccomplished!!"));
    EXPECT_TRUE(window.rdtFinishTimer);
    power.TM_RDTTesterPowerOnFinishTimer();
    EXPECT_FALSE(window.rdtFinishTimer);
    EXPECT_EQ(window.rdtPageInits, 1);
    EXPECT_TRUE(window.enabled.value(Enabled::ShowBurnInResult));
    EXPECT_TRUE(window.visible.value(Shown::Start));
    power.RdtPowerOnPending = 0;
}

TEST_F(TimedPowerOnTest, WithoutABridgeATickDoesNothing) {
    hardware.bridge = false;
    power.Full_TesterPowerOnByTimer();
    EXPECT_EQ(RunTimer(), 1);
    EXPECT_EQ(hardware.Count("on"), 0);
}

// ---- the spare sequences of older Windows versions

TEST_F(PowerTest, OlderWindowsPowerOffStopsTheDriverFirst) {
    power.Win7Method_TesterPowerOff();
    EXPECT_EQ(hardware.calls, (std::vector<std::string>{"stopdrv", "off"}));
    EXPECT_EQ(window.panelResets, 1);
    EXPECT_EQ(window.status1, QStringLiteral("power off complete!!"));
    EXPECT_TRUE(window.enabled.value(Enabled::PowerOn));
    EXPECT_FALSE(window.locked);
}

TEST_F(PowerTest, OlderWindowsPowerOnChoosesTheSimpleOrTheFullCycle) {
    struct Case {
        const char* name;
        bool alwaysSimple, windows10;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> simple{"leds", "on", "restorepci", "resumedrv", "updatepci", "reenumerate"};
    const Case cases[] = {
        {"simple by the station option", true, true, simple},
        // Before Windows 10 no full cycle is ever needed.
        {"simple when no cycle is needed", false, false, simple},
        // Windows 10 asks the bridge: the same words, no full cycle.
        {"simple after the question", false, true,
         {"leds", "on", "present", "info", "updatepci", "leds", "on", "restorepci", "resumedrv", "updatepci",
          "reenumerate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hardware.calls.clear();
        maps = 0;
        TesterPowerSettings s;
        s.AlwaysSimplePowerOn = c.alwaysSimple;
        power.OverrideSettings(s);
        hardware.windows10 = c.windows10;
        power.Flags().RunStopped = 0;
        power.Flags().RunActive = 1;
        power.Win7Method_TesterPowerOn();
        EXPECT_EQ(hardware.calls, c.calls);
        EXPECT_EQ(maps, 1);
        EXPECT_EQ(power.Flags().RunStopped, 1u);
        EXPECT_EQ(power.Flags().RunActive, 0u);
        EXPECT_TRUE(window.visible.value(Shown::TesterPower));
        EXPECT_TRUE(window.enabled.value(Enabled::Start));
        EXPECT_FALSE(window.locked);
    }
}

}  // namespace
}  // namespace runtest
