// The tester power sequences of the window in virtual time: what each sends in
// which order, how long its waits take, where it gives up and what it shows.
#include "production/run_fixture.h"

#include "platform/messages.h"

namespace runtest {
namespace {

class PowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRunState();
        BringUpPortMask = 0;
        power.buildPortMap = [this] { return ++maps; };
    }
    uint64_t Elapsed() const { return clock.ElapsedMs(); }

    plat::VirtualClock clock;
    plat::ScopedClock clockScope{&clock};
    testutil::StationFolder folder;
    WindowRecorder window;
    CountingPowerHardware hardware;
    TesterPower power{window, hardware};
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
    EXPECT_EQ(window.text.value(QStringLiteral("LB_Status1")), QStringLiteral("power on complete!!"));
    EXPECT_EQ(window.text.value(QStringLiteral("LB_Status2")), QString());
    EXPECT_EQ(hardware.Count("reenumerate"), 1);
    EXPECT_EQ(maps, 1);  // the rescan rebuilt the port map
    EXPECT_TRUE(window.enabled.value(QStringLiteral("BTN_PowerOff")));
    EXPECT_TRUE(window.enabled.value(QStringLiteral("BTN_MultiDeviceStart2")));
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
    EXPECT_EQ(window.text.value(QStringLiteral("LB_Status1")), QStringLiteral("power on complete!!"));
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
    EXPECT_EQ(window.text.value(QStringLiteral("LB_Status1")), QStringLiteral("power off complete!!"));
    EXPECT_TRUE(window.enabled.value(QStringLiteral("BTN_PowerOn")));
    EXPECT_TRUE(window.enabled.value(QStringLiteral("Button_PowerOnRDTPage")));
    EXPECT_GE(Elapsed(), 2700u);
}

TEST_F(PowerTest, APendingBringUpKeepsThePanels) {
    window.checked.insert(QStringLiteral("CB_MpNoResetCPU"));
    BringUpPortMask = 0x4;
    power.Full_TesterPowerOff();
    EXPECT_EQ(window.panelRefreshes, 0);
    power.BTN_InitSystemHddClick();
    EXPECT_EQ(window.panelResets, 0);
    EXPECT_EQ(maps, 2);
    BringUpPortMask = 0;
}

TEST_F(PowerTest, UsbBridgePortsPowerOnWaitsAndRemaps) {
    UsbBridgeMode = 1;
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
    EXPECT_EQ(RunStopped, 1u);
    EXPECT_TRUE(window.visible.value(QStringLiteral("BTN_FixPort")));
    power.BTN_PowerOffClick();
    EXPECT_EQ(hardware.Count("usboff"), 1);
    EXPECT_EQ(window.text.value(QStringLiteral("LB_Status1")), QStringLiteral("power off complete!!"));
    UsbBridgeMode = 0;
}

TEST_F(PowerTest, OneSlotTestersNotFoundGiveTheirMessage) {
    plat::MessageSink sink;
    power.Button_OneSlot871PowerOnClick();
    EXPECT_TRUE(sink.Contains(QStringLiteral("Cannot find 1 slot tester 871")));
    EXPECT_FALSE(OneSlotTesterPresent.load());
    EXPECT_EQ(window.text.value(QStringLiteral("LB_Status1")), QString());
}

TEST_F(PowerTest, OneSlotTestersFoundArePoweredWithTheDriverResumed) {
    hardware.oneSlotBoards = 2;
    power.Button_OneSlot871PowerOnClick();
    EXPECT_TRUE(OneSlotTesterPresent.load());
    EXPECT_EQ(power.OneSlotBoardCount(), 2);
    EXPECT_EQ(hardware.Count("slot871on"), 2);
    EXPECT_EQ(hardware.Count("resumedrv"), 1);
    EXPECT_GE(Elapsed(), 6000u);  // 5500 ms for the boards, 500 ms for the driver
    power.Button_OneSlot871PowerOffClick();
    EXPECT_EQ(hardware.Count("stopdrv"), 1);
    EXPECT_EQ(hardware.Count("slot871off"), 2);
    EXPECT_TRUE(window.enabled.value(QStringLiteral("Button_OneSlot871PowerOn")));
    OneSlotTesterPresent = 0;
}

TEST_F(PowerTest, AFullPowerCycleIsNeededOnlyOnWindows10WhenTheSlotsDiffer) {
    EXPECT_EQ(power.NeedFullTesterPowerCycle(), 0);
    EXPECT_TRUE(hardware.calls.empty());
    hardware.windows10 = true;
    EXPECT_EQ(power.NeedFullTesterPowerCycle(), 0);  // the information reads the same words
    EXPECT_EQ(hardware.Count("on"), 1);
    EXPECT_EQ(hardware.Count("updatepci"), 1);
}

}  // namespace
}  // namespace runtest
