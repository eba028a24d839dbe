#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Clock, VirtualClockAdvancesOnlyBySleepAndAdvance) {
    plat::VirtualClock vc(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
    plat::ScopedClock scope(&vc);
    const uint32_t t0 = plat::clock().TickCount();
    plat::clock().Sleep(1500);
    EXPECT_EQ(plat::clock().TickCount() - t0, 1500u);
    EXPECT_EQ(plat::clock().LocalNow().date(), QDate(2027, 1, 1));
    vc.Advance(500);
    EXPECT_EQ(vc.ElapsedMs(), 2000u);
    vc.SetLocalTime(QDateTime(QDate(2026, 5, 1), QTime(8, 0)));
    EXPECT_EQ(plat::clock().LocalNow(), QDateTime(QDate(2026, 5, 1), QTime(8, 0)));
}

#include <array>
#include <latch>
#include <thread>
#include <vector>

namespace {

// Waits (without timing) until n threads sleep on the clock.
void UntilSleepers(const plat::VirtualClock& vc, int n) {
    while (vc.Sleepers() < n) std::this_thread::yield();
}

// Twelve workers, each waiting one second in its own steps; returns every
// worker's tick counts after each of its wakes, and the time taken.
std::vector<std::vector<uint32_t>> TwelveWorkersWaitOneSecond(uint64_t* elapsed) {
    constexpr std::array<uint32_t, 4> kSteps = {1000, 500, 250, 100};
    plat::VirtualClock vc;
    plat::ScopedClock scope(&vc);
    std::vector<std::vector<uint32_t>> wakes(12);
    {
        plat::ClockParticipants places(12);
        std::vector<std::jthread> workers;
        for (size_t i = 0; i < wakes.size(); ++i)
            workers.emplace_back([&, i] {
                plat::ClockParticipants::Member member(places);
                const uint32_t step = kSteps[i % kSteps.size()];
                for (uint32_t waited = 0; waited < 1000; waited += step) {
                    EXPECT_TRUE(plat::clock().Sleep(step));
                    wakes[i].push_back(plat::clock().TickCount() - 1000000);
                }
            });
    }
    *elapsed = vc.ElapsedMs();
    return wakes;
}

}  // namespace

TEST(VirtualClock, TwelveWorkersWaitingOneSecondTakeOneSecondEveryTime) {
    uint64_t elapsed = 0;
    const auto first = TwelveWorkersWaitOneSecond(&elapsed);
    EXPECT_EQ(elapsed, 1000u);
    // Each worker woke at its own deadlines: step, 2 step ... 1000.
    for (size_t i = 0; i < first.size(); ++i) {
        ASSERT_FALSE(first[i].empty());
        const uint32_t step = first[i].front();
        for (size_t k = 0; k < first[i].size(); ++k) EXPECT_EQ(first[i][k], uint32_t(k + 1) * step) << i;
        EXPECT_EQ(first[i].back(), 1000u) << i;
    }
    for (int repetition = 1; repetition < 20; ++repetition) {
        EXPECT_EQ(TwelveWorkersWaitOneSecond(&elapsed), first) << repetition;
        EXPECT_EQ(elapsed, 1000u) << repetition;
    }
}

TEST(VirtualClock, TimeStandsStillWhileAParticipantRuns) {
    plat::VirtualClock vc;
    plat::ScopedClock scope(&vc);
    plat::ClockParticipants places(1);  // reserved, not yet started
    std::stop_source stop;
    bool ranOut = true;
    std::thread outsider([&] { ranOut = plat::clock().Sleep(1000, stop.get_token()); });
    UntilSleepers(vc, 1);
    EXPECT_EQ(vc.ElapsedMs(), 0u);
    stop.request_stop();  // a cancelled sleep ends at once, without moving time
    outsider.join();
    EXPECT_FALSE(ranOut);
    EXPECT_EQ(vc.ElapsedMs(), 0u);
    EXPECT_EQ(vc.Sleepers(), 0);
}

TEST(VirtualClock, ParticipantWaitingOutsideTheClockLetsTimeGoOn) {
    plat::VirtualClock vc;
    plat::ScopedClock scope(&vc);
    std::latch signalled(1);
    uint32_t waiterWokeAt = 0;
    {
        plat::ClockParticipants places(2);
        std::jthread waiter([&] {
            plat::ClockParticipants::Member member(places);
            {
                plat::ClockOutsideWait outside;
                signalled.wait();
            }
            waiterWokeAt = plat::clock().TickCount() - 1000000;
        });
        std::jthread sleeper([&] {
            plat::ClockParticipants::Member member(places);
            plat::clock().Sleep(300);
            signalled.count_down();
            plat::clock().Sleep(200);
        });
    }
    // Without the outside wait neither thread would ever wake. Until the waiter
    // runs again, time may already go on for the other.
    EXPECT_GE(waiterWokeAt, 300u);
    EXPECT_LE(waiterWokeAt, 500u);
    EXPECT_EQ(vc.ElapsedMs(), 500u);
}

TEST(VirtualClock, AdvanceWakesTheSleepersThatAreDue) {
    plat::VirtualClock vc;
    plat::ScopedClock scope(&vc);
    plat::ClockParticipants places(1);  // keeps the sleeper from moving time itself
    std::thread sleeper([&] { plat::clock().Sleep(1000); });
    UntilSleepers(vc, 1);
    vc.Advance(999);
    EXPECT_EQ(vc.Sleepers(), 1);
    vc.Advance(1);
    sleeper.join();
    EXPECT_EQ(vc.ElapsedMs(), 1000u);
}

// The system clock says whether a wait ran its time or was stopped: a stop
// before or during the wait returns false (a hung device's loop ends on it).
TEST(RealClock, SleepTellsAStopFromTheTimeRunningOut) {
    plat::RealClock real;
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(real.Sleep(60000, stopped.get_token()));
    std::stop_source later;
    std::thread stopper([&] { later.request_stop(); });
    EXPECT_FALSE(real.Sleep(60000, later.get_token()));
    stopper.join();
    std::stop_source never;
    EXPECT_TRUE(real.Sleep(1, never.get_token()));
}
