// Waits inside simulated device requests: a worker's cancellation, a power
// cut and a re-enumeration reach a request that waits, and the device's lock
// is free meanwhile.
#include "common/sim_station.h"
#include "hardware/file_helpers.h"
#include "hardware/nvme_pass_through.h"
#include "platform/device_io.h"
#include "sim/slot_power.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using testutil::SimStation;

namespace {

constexpr uint8_t kIdentify = 0x06;

class CancellableIoTest : public ::testing::Test {
public:
    void SetUp() override {
        sim.station.AddDrive(testutil::MiniportDriveConfig(1, 2));
        drive = sim.station.Drives().front();
        SimStation::ListPhysicalDrive(device, 1, devflag::kNvmeMiniport, 2);
    }
    // Reads Identify on a worker with its own stop token; the worker's error is kept.
    void StartIdentify() {
        worker = std::jthread([this](std::stop_token stop) {
            plat::ScopedThreadStopToken token(stop);
            uint8_t id[4096];
            ok = ReadNvmeIdentify(device, id, 0, true);
            error = plat::GetLastError();
            endedAt = sim.clock.ElapsedMs();
            done = true;
        });
    }
    void UntilWaiting() {
        while (sim.clock.Sleepers() < 1) std::this_thread::yield();
    }

    SimStation sim;
    std::shared_ptr<sim::NvmeDrive> drive;
    StorageDevice device;
    std::jthread worker;
    std::atomic<bool> done{false};
    bool ok = true;
    uint32_t error = 0;
    std::atomic<uint64_t> endedAt{0};
};

TEST_F(CancellableIoTest, HungCommandReturnsOperationAbortedWithinOneStepOfItsCancel) {
    drive->Faults().Add(sim::FaultRule::HangUntilCancelled(kIdentify));
    StartIdentify();
    // Time runs on while the command hangs, far past any request time-out.
    while (sim.clock.ElapsedMs() < 120000) std::this_thread::yield();
    EXPECT_FALSE(done);
    worker.request_stop();
    const uint64_t cancelledAt = sim.clock.ElapsedMs();  // at or after the moment of the cancel
    worker.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, plat::err::kOperationAborted);
    EXPECT_LE(endedAt, cancelledAt + 100);
    // The drive answers the next request.
    uint8_t id[4096];
    EXPECT_TRUE(ReadNvmeIdentify(device, id, 0, true));
    EXPECT_TRUE(sim.Balanced());
}

// A slow command waits while a participant place is reserved, so time stands
// still: what ends the wait must do so without time moving.
TEST_F(CancellableIoTest, PowerCutReEnumerationAndCancelReachAWaitingCommandAtOnce) {
    struct Case {
        const char* name;
        std::function<void(CancellableIoTest&, sim::SlotPower&)> end;
    };
    const Case cases[] = {
        {"power cut", [](CancellableIoTest&, sim::SlotPower& slot) { slot.SetPower(false); }},
        {"re-enumeration without the drive", [](CancellableIoTest&, sim::SlotPower& slot) { slot.Rescan(false); }},
        {"worker cancelled", [](CancellableIoTest& t, sim::SlotPower&) { t.worker.request_stop(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SlotPower slot;
        slot.Insert(drive, {});
        drive->Faults().Clear();
        drive->Faults().Add(sim::FaultRule::Slow(kIdentify, 60000));
        plat::ClockParticipants standStill(1);
        done = false;
        StartIdentify();
        UntilWaiting();
        c.end(*this, slot);  // returns at once: the waiting command holds no lock
        worker.join();
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, plat::err::kOperationAborted);
        EXPECT_EQ(sim.clock.ElapsedMs(), 0u);
        drive->SetPresent(true);
    }
    EXPECT_TRUE(sim.Balanced());
}

TEST_F(CancellableIoTest, DeviceAnswersOthersWhileOneCommandWaits) {
    drive->Faults().Add(sim::FaultRule::HangUntilCancelled(kIdentify));
    plat::ClockParticipants standStill(1);
    StartIdentify();
    UntilWaiting();
    // A second request to the same drive runs while the first one hangs.
    StorageDevice other;
    SimStation::ListPhysicalDrive(other, 1, devflag::kNvmeMiniport, 2);
    uint8_t id[4096];
    EXPECT_TRUE(ReadNvmeIdentify(other, id, 0, true));
    worker.request_stop();
    worker.join();
    EXPECT_EQ(error, plat::err::kOperationAborted);
}

TEST(CancellableDelay, WorkerDelayEndsWhenItsTokenIsSet) {
    plat::VirtualClock vc;
    plat::ScopedClock scope(&vc);
    plat::ClockParticipants standStill(1);
    uint32_t elapsed = 1;
    std::jthread worker([&](std::stop_token stop) {
        plat::ScopedThreadStopToken token(stop);
        elapsed = Delay(10000);
    });
    while (vc.Sleepers() < 1) std::this_thread::yield();
    worker.request_stop();
    worker.join();
    EXPECT_EQ(elapsed, 0u);
    // A delay that starts cancelled does not wait at all.
    std::stop_source cancelled;
    cancelled.request_stop();
    std::thread([&] {
        plat::ScopedThreadStopToken inner(cancelled.get_token());
        elapsed = Delay(10000);
    }).join();
    EXPECT_EQ(elapsed, 0u);
}

}  // namespace
