/*
 * Checks that mutex objects built with the same name act as one lock, owned by a thread and not by
 * an object. Contention is made by locking on the test's thread and trying from a second one,
 * because the owner would be let in again. Results come back through captured locals, read only
 * after the join.
 */
#include "platform/named_mutex.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(NamedMutex, ObjectsOfOneNameShareTheLock) {
    plat::NamedMutex a(QStringLiteral("ThreadLed"));
    plat::NamedMutex b(QStringLiteral("ThreadLed"));
    plat::NamedMutex other(QStringLiteral("ThreadMap"));
    a.Lock();
    bool fromOtherThread = true, otherName = false;
    std::thread t([&] {
        fromOtherThread = b.TryLock(0);
        otherName = other.TryLock(0);
        // Released on the thread that took it, as no other thread can do so.
        if (otherName) other.Unlock();
    });
    t.join();
    EXPECT_FALSE(fromOtherThread);
    EXPECT_TRUE(otherName);
    EXPECT_TRUE(a.Unlock());
    std::thread t2([&] {
        fromOtherThread = b.TryLock(0);
        if (fromOtherThread) b.Unlock();
    });
    t2.join();
    EXPECT_TRUE(fromOtherThread);
}

TEST(NamedMutex, OwnerMayTakeItAgainAndOnlyTheOwnerReleases) {
    plat::NamedMutex m(QStringLiteral("ThreadFormat"));
    EXPECT_FALSE(m.Unlock());  // not owned
    m.Lock();
    EXPECT_TRUE(m.TryLock(0));
    bool released = true;
    std::thread t([&] { released = m.Unlock(); });
    t.join();
    EXPECT_FALSE(released);
    // Lock and TryLock each took the mutex once, so two releases succeed and the third finds it
    // unowned.
    EXPECT_TRUE(m.Unlock());
    EXPECT_TRUE(m.Unlock());
    EXPECT_FALSE(m.Unlock());
}

TEST(NamedMutex, TimedWaitCountsOnTheClock) {
    plat::VirtualClock vc;
    plat::ScopedClock scope(&vc);
    plat::NamedMutex m(QStringLiteral("Timed"));
    m.Lock();
    bool got = true;
    uint64_t waited = 0;
    std::thread t([&] {
        plat::NamedMutex same(QStringLiteral("Timed"));
        // The wait is measured on the virtual clock, the one the timeout is counted on, not in
        // real time.
        const uint64_t before = vc.ElapsedMs();
        got = same.TryLock(500);
        waited = vc.ElapsedMs() - before;
    });
    t.join();
    EXPECT_FALSE(got);
    EXPECT_GE(waited, 500u);
    m.Unlock();
}

TEST(NamedMutex, CancelledThreadStopsWaiting) {
    plat::VirtualClock vc;
    plat::ScopedClock scope(&vc);
    plat::NamedMutex m(QStringLiteral("Cancelled"));
    m.Lock();
    std::stop_source stop;
    // The stop is requested before the thread starts, so TryLock gives up at once: the clock stays
    // at 0 instead of reaching 500.
    stop.request_stop();
    bool got = true;
    std::thread t([&] {
        plat::ScopedThreadStopToken token(stop.get_token());
        got = plat::NamedMutex(QStringLiteral("Cancelled")).TryLock(500);
    });
    t.join();
    EXPECT_FALSE(got);
    EXPECT_EQ(vc.ElapsedMs(), 0u);
    m.Unlock();
}

TEST(NamedMutex, SerialisesWorkers) {
    int counter = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&counter] {
            // Each worker builds its own object, so only the shared name keeps them apart. A lost
            // update would leave the plain int below 4 * 1000.
            plat::NamedMutex m(QStringLiteral("ThreadLed"));
            for (int i = 0; i < 1000; ++i) {
                plat::NamedMutexLocker hold(m);
                ++counter;  // a data race here would show under the sanitizers
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(counter, 4000);
}

}  // namespace
