/*
 * Checks the service, Windows version and NVMe counting helpers against simulated back ends
 * instead of the real machine. The service tests put entries into the station's simulated service
 * manager, call a helper, then check both its result and the state it left behind. The device
 * tests either build drives on a station or swap in a scripted device tree whose count changes
 * from one listing to the next. Scoped objects install the fake version, clock and tree, so they
 * must stay alive while the helpers run.
 */
#include "hardware/system_helpers.h"
#include "platform/device_tree.h"
#include "platform/os_version.h"
#include "platform/service_control.h"
#include "sim/device_tree.h"
#include "sim/service_manager.h"
#include "station_fixture.h"

#include <deque>

namespace {

using hwtest::StationTest;
using sim::FaultRule;
using sim::ServiceManager;

// Both flags must be true for IsWow64 to say yes; a false in either one gives false.
TEST(SystemVersion, Wow64AndWindows10) {
    struct Case {
        plat::Wow64Info info;
        bool wow64;
    } cases[] = {{{true, true}, true}, {{true, false}, false}, {{false, true}, false}};
    for (const auto& c : cases) {
        plat::ScopedWow64Info scope(c.info);
        EXPECT_EQ(IsWow64(), c.wow64);
    }
    // The major version has to match exactly: a test for 10 or higher would wrongly accept 11.
    for (uint32_t major : {6u, 10u, 11u}) {
        plat::ScopedOsVersion v({major, 0, 1});
        EXPECT_EQ(IsWindows10(), major == 10) << major;
    }
}

class ServiceHelpersTest : public StationTest {
protected:
    std::shared_ptr<ServiceManager> services = sim::ServicesOf(station);
    // The fixed path C:\old.sys lets the install test tell an untouched service from a replaced
    // one. Start type 3 is demand start, 1 is system start.
    void AddService(const char* name, uint32_t startType, bool running) {
        plat::ServiceConfig c;
        c.serviceType = 1;
        c.startType = startType;
        c.errorControl = 1;
        c.binaryPath = "C:\\old.sys";
        c.displayName = name;
        services->AddService(name, c, running);
    }
    // Runs after each test of this fixture, so a helper that leaves a handle open on an error path
    // fails here even if its result was right.
    void TearDown() override { EXPECT_EQ(services->OpenHandles(), 0); }
};

TEST_F(ServiceHelpersTest, StartCountsARunningServiceAsStarted) {
    AddService("Drv", 3, false);
    EXPECT_TRUE(StartServiceByName("Drv"));
    EXPECT_TRUE(services->Running("Drv"));
    // Windows error 1056 means the service is already running. The helper turns it into success,
    // so a caller need not ask for the state first.
    EXPECT_TRUE(StartServiceByName("Drv"));  // 1056
    EXPECT_FALSE(StartServiceByName("Missing"));
    // The rule matches start requests, so the stop below still works. Error 1058, service
    // disabled, is a real failure, unlike 1056.
    services->Faults().Add(FaultRule::FailRequest(ServiceManager::kStart, 1058));
    EXPECT_TRUE(StopServiceByName("Drv"));
    EXPECT_FALSE(StartServiceByName("Drv"));
    EXPECT_FALSE(StopServiceByName("Drv"));  // not running
}

TEST_F(ServiceHelpersTest, DeleteOnlyDemandStartServices) {
    AddService("Demand", 3, true);
    AddService("System", 1, true);
    EXPECT_TRUE(DeleteDemandService("Demand"));
    EXPECT_FALSE(services->Exists("Demand"));
    // True does not mean the service is gone: one with another start type is stopped, kept and
    // still reported as success.
    EXPECT_TRUE(DeleteDemandService("System"));  // read, but not a demand-start service
    ASSERT_TRUE(services->Exists("System"));
    EXPECT_FALSE(services->Running("System"));  // it was stopped first
    EXPECT_FALSE(DeleteDemandService("Missing"));

    // The configuration is read twice: without a buffer, then with the size asked for.
    int queries = 0;
    // The call log is matched against the lower-case name, although the service was added as
    // "System".
    for (const auto& c : services->Calls())
        if (c.operation == ServiceManager::kQueryConfig && c.service == "system") ++queries;
    EXPECT_EQ(queries, 2);

    AddService("Demand", 3, false);
    // The last argument picks the second query: the size request passes and the read itself fails
    // with error 5, access denied. With the start type unknown, nothing is deleted.
    services->Faults().Add(FaultRule::FailRequest(ServiceManager::kQueryConfig, 5, 2));
    EXPECT_FALSE(DeleteDemandService("Demand"));
    EXPECT_TRUE(services->Exists("Demand"));
}

TEST_F(ServiceHelpersTest, InstallReplacesOnlyADemandStartService) {
    AddService("Drv", 3, true);
    // The number argument picks the start type: 1 gives demand start (3), 0 gives system start
    // (1), as "Other" shows below.
    EXPECT_TRUE(InstallKernelDriverService("C:\\new.sys", 1, "Drv"));
    auto s = services->State("Drv");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->config.binaryPath, "C:\\new.sys");
    EXPECT_EQ(s->config.startType, 3u);
    // The old service was running and the new one is not: installing registers the driver but does
    // not start it.
    EXPECT_FALSE(s->running);

    EXPECT_TRUE(InstallKernelDriverService("C:\\sys.sys", 0, "Other"));
    EXPECT_EQ(services->State("Other")->config.startType, 1u);

    // Over a system-start service: stopped, not deleted, and the creation fails.
    AddService("Sys", 1, true);
    EXPECT_FALSE(InstallKernelDriverService("C:\\new.sys", 1, "Sys"));
    EXPECT_FALSE(services->Running("Sys"));
    EXPECT_EQ(services->State("Sys")->config.binaryPath, "C:\\old.sys");
}

// ---------------------------------------------------------------- device-tree counts

class DeviceCountTest : public StationTest {
protected:
    void AddDisk(int disk, const std::string& friendly, const std::string& controller) {
        sim::NvmeDrive& d = build.InboxNvme(disk, disk + 1, uint32_t(disk + 2) << 16, "SER" + std::to_string(disk));
        sim::DiskNodeInfo info = sim::DefaultDiskNodeInfo(d.Config());
        info.friendlyName = friendly;
        info.parentDescription = controller;
        // AddDiskNode takes the shared pointer, while the builder returned a reference, so the
        // station's list is searched for the same address.
        for (const auto& p : station.Drives())
            if (p.get() == &d) sim::AddDiskNode(station, p, info);
    }
};

TEST_F(DeviceCountTest, NamesAndDescriptionsDecide) {
    AddDisk(0, "NVMe QV5520", "Standard NVM Express Controller");
    AddDisk(1, "NVMe-Disk", "Standard NVM Express Controller");
    AddDisk(2, "nvme lower", "QV NVM Express Miniport Controller");
    AddDisk(3, "NVMe Long " + std::string(600, 'x'), std::string(600, 'y') + "NVM Express");  // too long to read
    AddDisk(4, "Samsung SSD", "Standard SATA AHCI Controller");
    // Only disk 0 counts as a disk: "NVMe-Disk" lacks the space, "nvme lower" has the wrong case
    // and disk 3's name is too long. Controllers are judged apart from that by "NVM Express",
    // which disks 0, 1 and 2 have.
    EXPECT_EQ(CountNvmeDisks(), 1);
    EXPECT_EQ(CountNvmeControllers(), 3);
    station.DriveByDisk(0)->SetPresent(false);
    EXPECT_EQ(CountNvmeDisks(), 0);
    EXPECT_EQ(CountNvmeControllers(), 2);
}

// A device tree whose NVMe controller count follows a script, one value per listing.
class ScriptedTree final : public plat::DeviceTreeBackend {
public:
    std::deque<int> counts;
    int listings = 0;
    bool failList = false;
    bool PresentInterfaces(plat::DeviceInterfaceClass, std::vector<plat::DeviceInterfaceEntry>*) override { return false; }
    bool PresentDevices(const std::string&, std::vector<plat::DevNode>* out) override {
        // Counted before the failure check, so a failed listing is a poll too.
        ++listings;
        if (failList) return false;
        const int n = counts.empty() ? 0 : counts.front();
        // The last value stays, so {3} answers 3 to all 125 polls and {4, 2} answers 4, 2, 2 and
        // so on.
        if (counts.size() > 1) counts.pop_front();
        // The nodes can share one handle because TextProperty ignores it and gives each the same
        // controller text; the count is then simply the length of the list.
        out->assign(size_t(n), 1);
        return true;
    }
    bool InstanceId(plat::DevNode, std::string*) override { return false; }
    bool Parent(plat::DevNode, plat::DevNode*) override { return false; }
    bool TextProperty(plat::DevNode, plat::DeviceProperty, std::string* out) override {
        *out = "Standard NVM Express Controller";
        return true;
    }
    bool NumberProperty(plat::DevNode, plat::DeviceProperty, uint32_t*) override { return false; }
    uint32_t LogicalDriveMask() override { return 0; }
    bool Reenumerate() override { return true; }
};

// Polls fall at 0, 20, 40 ms and so on while the time passed is below the time-out: 40 allows two,
// 41 three, and 2500 / 20 = 125. A count equal to the limit is enough. In the last case the 2
// would be seen at 20 ms, when the time is already up.
TEST(WaitNvmeControllerCount, PollsEveryTwentyMillisecondsUpToTheTimeOut) {
    struct Case {
        std::deque<int> counts;
        int limit;
        uint32_t timeout;
        bool result;
        int polls;
    } cases[] = {
        {{3}, 1, 0, false, 0},       // no time: no poll
        {{3}, 1, 1, false, 1},
        {{3}, 1, 40, false, 2},
        {{3}, 1, 41, false, 3},
        {{3}, 1, 2500, false, 125},
        {{1}, 1, 2500, true, 1},     // already there: no wait
        {{4, 3, 2, 0}, 0, 2500, true, 4},
        {{4, 2}, 3, 20, false, 1},
    };
    for (const auto& c : cases) {
        plat::VirtualClock clock;
        plat::ScopedClock clockScope(&clock);
        ScriptedTree tree;
        tree.counts = c.counts;
        plat::ScopedDeviceTreeBackend treeScope(&tree);
        EXPECT_EQ(WaitNvmeControllerCount(c.limit, c.timeout), c.result) << c.timeout;
        EXPECT_EQ(tree.listings, c.polls) << c.timeout;
        if (c.polls == 1 && c.result) {
            EXPECT_EQ(clock.ElapsedMs(), 0u);
        }
    }
    ScriptedTree broken;
    broken.failList = true;
    plat::ScopedDeviceTreeBackend treeScope(&broken);
    // Both counters turn a failed listing into 0, the same answer as for an empty tree.
    EXPECT_EQ(CountNvmeControllers(), 0);
    EXPECT_EQ(CountNvmeDisks(), 0);
    EXPECT_TRUE(WaitNvmeControllerCount(0, 20));  // nothing listed reads as none left
}

}  // namespace
