#include "hardware/dev_toggle.h"
#include "hardware/file_helpers.h"
#include "hardware/system_helpers.h"
#include "hardware/tester_power_sequence.h"
#include "platform/messages.h"
#include "sim/control_server.h"
#include "tester_fixture.h"

#include <QDir>
#include <algorithm>

namespace {

using hwtest::TesterStationTest;
using sim::FaultRule;

class PowerSequenceTest : public TesterStationTest {
protected:
    // A four-slot tester of two boards with drives in slots 0, 2 and 5 (switch ports 2 and 7
    // of record 0, port 3 of record 1), its driver installed.
    void Start(const std::vector<int>& slotsWithDrives = {0, 2, 5}) {
        AddTester({sim::kPlx8748Id, 4}, {"QV871", "QV871"}, slotsWithDrives);
        ASSERT_TRUE(TesterInit());
        tester->ClearControls();
    }
    int Sent(uint32_t code) const {
        const auto c = tester->Controls();
        return int(std::count(c.begin(), c.end(), code));
    }
    // The first n matching controls fail.
    void FailFirst(uint32_t code, int n) {
        for (int i = 1; i <= n; ++i) tester->Faults().Add(FaultRule::FailRequest(code, 31, i));
    }
    plat::MessageSink messages;
};

TEST_F(PowerSequenceTest, PowerOffRetriesTheBridgeUpToFourTimes) {
    Start();
    for (int failures = 0; failures <= 5; ++failures) {
        SCOPED_TRACE(failures);
        PowerOnAllTesterSlots();
        tester->Faults().Clear();
        tester->ClearControls();
        FailFirst(0x221818, failures);
        const uint64_t start = clock.ElapsedMs();
        TesterPowerOffSequence();
        EXPECT_EQ(Sent(0x221818), std::min(failures + 1, 4));
        EXPECT_FALSE(tester->SlotPowered(0));  // the slots go off whatever the bridge said
        EXPECT_FALSE(tester->SlotPowered(7));
        EXPECT_GE(clock.ElapsedMs() - start, 1000u);
    }
    EXPECT_EQ(station.OpenHandleCount(), 0);
}

TEST_F(PowerSequenceTest, PowerOffNeedsTheBridgeWithinFourChecks) {
    Start();
    for (int failures : {3, 4}) {
        SCOPED_TRACE(failures);
        PowerOnAllTesterSlots();
        tester->Faults().Clear();
        tester->ClearControls();
        for (int i = 1; i <= failures; ++i) tester->Faults().Add(FaultRule::FailOpen(2, i));
        TesterPowerOffSequence();
        EXPECT_EQ(Sent(0x221818), failures < 4 ? 1 : 0);
        EXPECT_EQ(tester->SlotPowered(0), failures >= 4);
    }
}

TEST_F(PowerSequenceTest, PowerOnRetriesTheBridgeUpToSixTimes) {
    Start();
    struct Case {
        int failures;
        int afterPowerOn;  // 0x221814 sent
        int infoReads;     // 0x221810 sent
    } cases[] = {
        {0, 1, 1},
        {1, 2, 1},
        {5, 6, 1},
        {6, 7, 2},  // links stay down: one more power cycle in the first pass brings them up
        {7, 8, 2},  // the second pass brings them up but reads no more: none found
        {8, 8, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        TesterPowerOffSequence();
        tester->Faults().Clear();
        tester->ClearControls();
        FailFirst(0x221814, c.failures);
        const uint64_t start = clock.ElapsedMs();
        const int found = TesterPowerOnSequence();
        EXPECT_EQ(Sent(0x221814), c.afterPowerOn);
        EXPECT_EQ(Sent(0x221810), c.infoReads);
        EXPECT_EQ(found, c.failures <= 6 ? 3 : 0);
        EXPECT_GE(clock.ElapsedMs() - start, 600u + 250u * uint64_t(std::min(c.failures, 5)));
    }
}

TEST_F(PowerSequenceTest, PowerOnWithoutDrivesReadsNoInformation) {
    Start({});
    EXPECT_EQ(TesterPowerOnSequence(), 0);
    EXPECT_EQ(Sent(0x221810), 0);
    EXPECT_EQ(Sent(0x221814), 1);
}

TEST_F(PowerSequenceTest, PortsThatNeverComeUpCostTwoMorePowerCycles) {
    Start({0, 5});
    tester->SetSlotBehaviour(0, {0, true});
    tester->SetSlotBehaviour(5, {0, true});
    TesterPowerOffSequence();
    tester->ClearControls();
    const uint64_t start = clock.ElapsedMs();
    EXPECT_EQ(TesterPowerOnSequence(), 0);
    EXPECT_EQ(Sent(0x221810), 2);
    EXPECT_EQ(Sent(0x221818), 2);  // a power-off sequence in each pass
    EXPECT_EQ(Sent(0x221814), 3);
    // 600 ms, then per pass a power-off (1000), 250, a x 250 and 250 after the bridge.
    EXPECT_GE(clock.ElapsedMs() - start, 600u + (1000 + 250 + 250 + 250) + (1000 + 250 + 500 + 250));
    EXPECT_EQ(messages.Count(), 0u);
}

TEST_F(PowerSequenceTest, UnreadableInformationIsReportedAndTheSequenceGoesOn) {
    Start();
    TesterPowerOffSequence();
    tester->ClearControls();
    tester->Faults().Add(FaultRule::FailRequest(0x221810, 31));
    EXPECT_EQ(TesterPowerOnSequence(), 3);
    EXPECT_TRUE(messages.Contains("TesterQueryInfo Fail"));
    EXPECT_EQ(Sent(0x221810), 2);
}

TEST_F(PowerSequenceTest, TwelveSlotTesterHasNoBoardsToSwitch) {
    AddTester({sim::kPlx8618Id, 12}, {}, {0, 11});
    TesterInit();
    tester->ClearControls();
    const uint64_t start = clock.ElapsedMs();
    EXPECT_EQ(TesterPowerOnSequence(), 2);
    // Six board attempts 250 ms apart find no board, then 500 and 100 ms.
    EXPECT_GE(clock.ElapsedMs() - start, 5u * 250 + 600);
    EXPECT_EQ(Sent(0x22181C), 1);
}

// Power-off and power-on as the main window runs them, against the device tree.
class TesterPowerCycleTest : public PowerSequenceTest {
protected:
    void SetUp() override {
        PowerSequenceTest::SetUp();
        previous_ = QDir::currentPath();
        QDir::setCurrent(work.Path());
        handled = sim::ControlServer::Instance().RequestCount();
    }
    void TearDown() override {
        QDir::setCurrent(previous_);
        PowerSequenceTest::TearDown();
    }
    void AwaitProgram() {
        ASSERT_TRUE(sim::ControlServer::Instance().WaitForRequests(++handled, 20000));
    }
    testutil::TempDir work;
    int handled = 0;

private:
    QString previous_;
};

TEST_F(TesterPowerCycleTest, DrivesLeaveTheTreeAfterARescanAndComeBackAfterPowerOn) {
    Start({0, 2, 5});
    tester->SetSlotBehaviour(2, {0, true});    // does not come back
    tester->SetSlotBehaviour(5, {4000, false}); // comes back 4 s after power-on
    ASSERT_EQ(CountNvmeControllers(), 3);
    ASSERT_EQ(CountNvmeDisks(), 3);

    TesterPowerOffSequence();
    EXPECT_EQ(CountNvmeControllers(), 3);  // still listed until the tree is enumerated again
    RescanDevices(true);
    AwaitProgram();
    EXPECT_TRUE(WaitNvmeControllerCount(0, 2500));
    EXPECT_EQ(CountNvmeDisks(), 0);

    EXPECT_EQ(TesterPowerOnSequence(), 2);  // slot 2 stays dead behind its port
    EXPECT_EQ(CountNvmeControllers(), 0);
    RescanDevices(true);
    AwaitProgram();
    EXPECT_EQ(CountNvmeControllers(), 1);
    Delay(4000);
    EXPECT_EQ(CountNvmeControllers(), 2);
    EXPECT_EQ(CountNvmeDisks(), 2);
    EXPECT_EQ(station.OpenHandleCount(), 0);
}

TEST_F(TesterPowerCycleTest, ReenumerationAndHardwareUpdateAlsoRefreshTheTree) {
    Start({0, 5});
    TesterPowerOffSequence();
    ASSERT_TRUE(ReenumerateDevices());
    EXPECT_EQ(CountNvmeControllers(), 0);
    TesterPowerOnSequence();
    ChangeBridgeProperty(GetSlotsPerBoard(0));
    AwaitProgram();
    EXPECT_EQ(CountNvmeControllers(), 2);
    // Without the bridge's after-power-on control the links stay down: nothing comes back.
    TesterPowerOffSequence();
    ReenumerateDevices();
    PowerOnAllTesterSlots();
    ReenumerateDevices();
    EXPECT_EQ(CountNvmeControllers(), 0);
    BridgeAfterPowerOn();
    ReenumerateDevices();
    EXPECT_EQ(CountNvmeControllers(), 2);
}

}  // namespace
