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
