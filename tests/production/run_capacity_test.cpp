/*
 * Takes run snapshots with two manual capacities and checks that the oversized one is refused with
 * exactly one message and the smaller one accepted silently.
 */
#include <gtest/gtest.h>

#include "config/capacity_rules.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "platform/messages.h"
#include "production/run_snapshot.h"

// The run start refuses a capacity that the drives' 32-bit sector count cannot hold.
TEST(RunSnapshot, CapacityBeyond32BitsStopsTheRunWithItsReason) {
    plat::MessageSink sink;
    TestProcedure.clear();
    TestProcedure.CapacityMethod = kCapacityManualIdema;
    CopyToField(TestProcedure.ManualSize, QStringLiteral("4000"));
    EXPECT_FALSE(RunCapacityUsable(TakeRunSnapshot()));
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_TRUE(sink.Last().text.startsWith(QStringLiteral("Capacity of 4000 GB does not fit")));

    // In 512-byte sectors, 2000 GB is 3,907,029,168, below 2^32, while 4000 GB needs
    // 7,814,037,168.
    CopyToField(TestProcedure.ManualSize, QStringLiteral("2000"));
    EXPECT_TRUE(RunCapacityUsable(TakeRunSnapshot()));
    // The count stays at the first refusal's message.
    EXPECT_EQ(sink.Count(), 1u);
    TestProcedure.clear();
}
