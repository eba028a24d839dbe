#include "hardware/bridge_driver.h"
#include "hardware/system_helpers.h"
#include "hardware/tester_boards.h"
#include "platform/carried_images.h"
#include "platform/os_version.h"
#include "tester_fixture.h"

#include <QFile>

namespace {

using hwtest::TesterStationTest;
using sim::FaultRule;
using sim::ServiceManager;

class BridgeDriverTest : public TesterStationTest {
protected:
    std::string DriverPath() { return GetBridgeDriverPath().toStdString(); }
    bool Install() {
        WriteBridgeDriverFile();
        return InstallBridgeDriver(DriverPath().c_str());
    }
};

TEST_F(BridgeDriverTest, DriverFileFormFollowsTheSystem) {
    struct Case {
        plat::Wow64Info info;
        qint64 size;
    } cases[] = {
        {{true, true}, 37048},
        {{true, false}, 32952},
        {{false, true}, 32952},  // no query function: a 32-bit system
    };
    for (const auto& c : cases) {
        plat::ScopedWow64Info wow(c.info);
        char path[520] = {};
        ASSERT_TRUE(WriteBridgeDriverFile(path, sizeof path));
        EXPECT_EQ(QString::fromLatin1(path), folder.Path().chopped(1) + "\\Plx8748Drv.sys");
        EXPECT_EQ(QFile(folder.File("Plx8748Drv.sys")).size(), c.size);
    }
}

TEST_F(BridgeDriverTest, InstallStartsTheServiceAndReadsTheSwitchInformation) {
    AddTester({sim::kPlx8748Id, 4}, {"QV871", "QV871"}, {0, 2, 5});
    ASSERT_TRUE(Install());
    const auto state = Services()->State("Plx8748Drv");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->running);
    EXPECT_EQ(state->config.serviceType, 1u);
    EXPECT_EQ(state->config.startType, 3u);
    EXPECT_EQ(state->config.errorControl, 1u);
    EXPECT_EQ(state->config.binaryPath, DriverPath());
    EXPECT_EQ(state->config.displayName, "Plx8748Drv");
    EXPECT_EQ(tester->Controls(), (std::vector<uint32_t>{0x221808, 0x221810}));
    EXPECT_EQ(clock.ElapsedMs() >= 1000, true);  // the driver gets a second to start

    EXPECT_EQ(BridgeInfo.SwitchId(0), sim::kPlx8748Id);
    EXPECT_EQ(BridgeInfo.SwitchId(1), sim::kPlx8748Id);
    EXPECT_EQ(BridgeInfo.SwitchId(2), 0u);
    // Board 0 slots 0 and 2 sit behind ports 2 and 7; board 1 slot 1 (slot 5) behind port 3.
    EXPECT_EQ(BridgeInfo.PortMask(0), (1u << 2) | (1u << 7));
    EXPECT_EQ(BridgeInfo.SecondPortMask(0), BridgeInfo.PortMask(0));
    EXPECT_EQ(BridgeInfo.PortMask(1), 1u << 3);
    for (int s : {0, 2, 5}) {
        const uint32_t word = hwtest::SlotDriveLocation(s);
        EXPECT_EQ(BridgeInfo.PortLocation(s / 4, sim::SwitchPortOfBoardSlot(4, s % 4)),
                  (word & 0xFF) | ((word >> 8) & 0xFF00))
            << s;
    }
    EXPECT_EQ(BridgeHandle, plat::kInvalidDeviceHandle);
    EXPECT_EQ(station.OpenHandleCount(), 0);
    EXPECT_EQ(Services()->OpenHandles(), 0);
}

TEST_F(BridgeDriverTest, InstallFailures) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"service not created", [this] { Services()->Faults().Add(FaultRule::FailRequest(ServiceManager::kCreate, 5)); }},
        {"manager not opened", [this] { Services()->Faults().Add(FaultRule::FailRequest(ServiceManager::kOpenManager, 5).Always()); }},
        {"device does not open", [this] { tester->Faults().Add(FaultRule::FailOpen(5)); }},
        {"information not read", [this] { tester->Faults().Add(FaultRule::FailRequest(0x221810, 31)); }},
        {"information not requested", [this] { tester->Faults().Add(FaultRule::FailRequest(0x221808, 31)); }},
        {"image not a driver", [this] { folder.Write("Plx8748Drv.sys", "garbage"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Station fresh;
        sim::ScopedStation scope(&fresh);
        sim::StationBuilder b(fresh);
        tester = sim::BuildPcieTester(b, b.UsbController(0, 2), {sim::kPlx8618Id, 12}, {}, 20);
        WriteBridgeDriverFile();
        BridgeInfo.bytes[0] = 0x55;
        c.arrange();
        EXPECT_FALSE(InstallBridgeDriver(DriverPath().c_str()));
        EXPECT_EQ(BridgeInfo.SwitchId(0), 0u);
        EXPECT_EQ(BridgeHandle, plat::kInvalidDeviceHandle);
        EXPECT_EQ(fresh.OpenHandleCount(), 0);
    }
}

TEST_F(BridgeDriverTest, RemoveStopsAndDeletesOnlyWhenTheDeviceOpens) {
    AddTester({sim::kPlx8618Id, 12}, {}, {0});
    // An installed service whose driver is not loaded is left as it is.
    plat::ServiceConfig config;
    config.serviceType = 1;
    config.startType = 3;
    config.binaryPath = DriverPath();
    Services()->AddService("Plx8748Drv", config, false);
    RemoveBridgeDriver();
    EXPECT_TRUE(Services()->Exists("Plx8748Drv"));

    ASSERT_TRUE(Install());
    RemoveBridgeDriver();
    EXPECT_FALSE(Services()->Exists("Plx8748Drv"));
    EXPECT_FALSE(tester->DriverLoaded());
    EXPECT_EQ(station.OpenHandleCount(), 0);
    EXPECT_EQ(Services()->OpenHandles(), 0);
}

TEST_F(BridgeDriverTest, ReloadClearsTheBoardsWhenTheInstallationFails) {
    AddTester({sim::kPlx8748Id, 4}, {"QV871"}, {0});
    ASSERT_TRUE(TesterInit());
    EXPECT_TRUE(ReloadBridgeDriver());
    EXPECT_EQ(ActiveCount(), 1);
    EXPECT_TRUE(tester->DriverLoaded());

    Services()->Faults().Add(FaultRule::FailRequest(ServiceManager::kCreate, 5));
    EXPECT_FALSE(ReloadBridgeDriver());
    EXPECT_EQ(ActiveCount(), 0);
    EXPECT_EQ(TesterDriveList.GetStorageDevice(0)->GetFlags(), 0u);
}

TEST_F(BridgeDriverTest, BridgePresence) {
    AddTester({sim::kPlx8748Id, 4}, {"QV871"}, {0});
    ASSERT_TRUE(Install());
    struct Case {
        std::array<uint32_t, 3> ids;
        bool board;
        bool opens;
        bool present;
    } cases[] = {
        {{sim::kPlx8748Id, 0, 0}, false, true, false},  // needs an active board
        {{sim::kPlx8748Id, 0, 0}, true, true, true},
        {{sim::kPlx8748Id, 0, 0}, true, false, false},
        {{sim::kPlx8618Id, 0, 0}, false, true, true},  // needs no board
        {{0, 0, 0}, true, true, false},
        {{sim::kPlx8748Id, sim::kPlx8618Id, 0}, false, true, true},  // mixed switches go on
    };
    Tester871A& board = TesterBoards[0];
    for (const auto& c : cases) {
        BridgeInfo.Clear();
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < 4; ++i) BridgeInfo.bytes[r * 600 + i] = uint8_t(c.ids[size_t(r)] >> (8 * i));
        ActiveTesterBoards[0] = c.board ? &board : nullptr;
        tester->Faults().Clear();
        if (!c.opens) tester->Faults().Add(FaultRule::FailOpen(5).Always());
        EXPECT_EQ(IsBridgePresent(), c.present) << c.ids[0] << " " << c.ids[1] << " " << c.board << c.opens;
        EXPECT_EQ(BridgeHandle, plat::kInvalidDeviceHandle);
    }
}

TEST_F(BridgeDriverTest, QueryRequestsBeforeReading) {
    AddTester({sim::kPlx8618Id, 12}, {}, {0});
    ASSERT_TRUE(Install());
    uint8_t info[2048] = {};
    tester->ClearControls();
    EXPECT_TRUE(TesterQueryInfo(info, sizeof info));
    EXPECT_EQ(tester->Controls(), (std::vector<uint32_t>{0x221808, 0x221810}));
    tester->ClearControls();
    tester->Faults().Add(FaultRule::FailRequest(0x221808, 31));
    EXPECT_FALSE(TesterQueryInfo(info, sizeof info));
    EXPECT_EQ(tester->Controls(), (std::vector<uint32_t>{0x221808}));

    tester->ClearControls();
    uint8_t status[8] = {};
    EXPECT_FALSE(ReadBridgePortStatus(status, 7));
    EXPECT_TRUE(tester->Controls().empty());
    EXPECT_TRUE(ReadBridgePortStatus(status, 8));
    EXPECT_EQ(status[0], 1);

    // The seven controls, each by its code.
    tester->ClearControls();
    EXPECT_TRUE(BridgeUpdatePci());
    EXPECT_TRUE(BridgeRequestInfo());
    EXPECT_TRUE(BridgeRestorePci());
    EXPECT_TRUE(BridgeAfterPowerOn());
    EXPECT_TRUE(BridgeBeforePowerOff());
    EXPECT_EQ(tester->Controls(), (std::vector<uint32_t>{0x221804, 0x221808, 0x22180C, 0x221814, 0x221818}));
    EXPECT_EQ(station.OpenHandleCount(), 0);
}

TEST_F(BridgeDriverTest, PendingControlsWaitOnTheClockButNotForEver) {
    AddTester({sim::kPlx8618Id, 12}, {}, {0});
    ASSERT_TRUE(Install());
    tester->Faults().Add(FaultRule::Slow(-1, 30).OnCode(0x221814));
    uint64_t start = clock.ElapsedMs();
    EXPECT_TRUE(BridgeAfterPowerOn());
    EXPECT_GE(clock.ElapsedMs() - start, 30u);
    EXPECT_LT(clock.ElapsedMs() - start, 100u);

    tester->Faults().Add(FaultRule::Slow(-1, sim::kHangForever).OnCode(0x221818));
    start = clock.ElapsedMs();
    EXPECT_FALSE(BridgeBeforePowerOff());
    EXPECT_GE(clock.ElapsedMs() - start, kBridgePendingLimitMs);
    EXPECT_EQ(station.OpenHandleCount(), 0);

    // A control the driver refuses outright.
    tester->Faults().Add(FaultRule::FailRequest(0x221804, 31));
    EXPECT_FALSE(BridgeUpdatePci());
}

}  // namespace
