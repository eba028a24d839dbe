// The SLC namespace split of a drive: what namespaces the drive holds afterwards.
#include <gtest/gtest.h>

#include "config/system_ini.h"
#include "hardware/checksum_helpers.h"
#include "hardware/drive_layouts.h"
#include "hardware/nvme_namespaces.h"
#include "production/flow_rig.h"
#include "production/slc_namespace.h"

namespace {

constexpr uint64_t kBlocks = 250069680;  // a 128 GB drive

// Runs the split against a simulated drive with one port and reads the resulting namespaces
// straight from the simulated controller, not through the code under test.
class SlcNamespaceTest : public ::testing::Test {
protected:
    struct SimNamespaceState {
        bool present = false;
        uint64_t blocks = 0;
        bool slc = false;
        bool attached = false;
    };
    void SetUp() override {
        sim::DriveConfig c = testutil::MiniportDriveConfig(1, 2);
        c.blockCount = kBlocks;
        drive = &rig.AddMiniportDrive(c);
    }
    // Looks the namespace up and copies its values under the controller's mutex, so the result
    // stays usable after the lock is released. A namespace that does not exist gives the defaults:
    // not present, zero blocks.
    SimNamespaceState Ns(uint32_t nsid) {
        SimNamespaceState s;
        std::lock_guard l(drive->Controller().Mutex());
        if (sim::SimNamespace* ns = drive->Controller().Namespace(nsid)) {
            s.present = true;
            s.blocks = ns->blockCount;
            s.slc = ns->slc;
            s.attached = ns->attached;
        }
        return s;
    }
    testutil::PortRig rig;
    sim::NvmeDrive* drive = nullptr;
};

TEST_F(SlcNamespaceTest, SplitsByIdemaSizes) {
    // At 0 percent a single ordinary namespace remains, at 100 percent a single SLC one; only a
    // share between them, here 30, gives an SLC namespace 1 and an ordinary namespace 2.
    const struct {
        int percent;
        bool second;
    } rows[] = {{0, false}, {30, true}, {100, false}};
    for (const auto& r : rows) {
        uint32_t slc = 0, main = 0;
        // The expected sizes come from the shared helper, so this checks how the split applies
        // them, not the formula. The block count fits in 32 bits, so the cast loses nothing.
        SplitCapacityForSlc(uint32_t(kBlocks), &slc, &main, uint32_t(r.percent));
        ASSERT_TRUE(setSlcNSPercentage(rig.entry, r.percent, false)) << r.percent;
        const auto one = Ns(1), two = Ns(2);
        ASSERT_TRUE(one.present) << r.percent;
        EXPECT_TRUE(one.attached);
        EXPECT_EQ(one.slc, r.percent != 0) << r.percent;
        EXPECT_EQ(one.blocks, r.percent == 0 ? main : slc) << r.percent;
        EXPECT_EQ(two.present, r.second) << r.percent;
        if (r.second) {
            EXPECT_EQ(two.blocks, main);
            EXPECT_FALSE(two.slc);
            EXPECT_TRUE(two.attached);
        }
        // The next split starts from the first namespace's capacity: give the drive its whole size back.
        std::lock_guard l(drive->Controller().Mutex());
        // Namespace 2 is removed in every row, also where the split made none. The lock is taken
        // only after the last Ns() call of the row, because Ns() takes the same mutex.
        drive->Controller().RemoveNamespace(1);
        drive->Controller().RemoveNamespace(2);
        drive->Controller().AddNamespace(kBlocks);
    }
}

TEST_F(SlcNamespaceTest, ByTheDrivesSlcUnit) {
    const uint32_t unit = 0x6000;
    // The four bytes are the unit 0x6000 stored low byte first; they have to match the constant
    // above, from which the expected sizes are computed.
    drive->Firmware().PatchDriveInfo(driveinfo::kSlcUnit, {0x00, 0x60, 0x00, 0x00});
    // With true as the last argument the split uses the unit reported by the drive; with false, as
    // in the test above, it follows the IDEMA sizes.
    ASSERT_TRUE(setSlcNSPercentage(rig.entry, 40, true));
    uint32_t slc = 0, main = 0;
    SplitNamespaceCapacity(uint32_t(kBlocks), &slc, &main, 40, unit);
    EXPECT_EQ(Ns(1).blocks, slc);
    EXPECT_TRUE(Ns(1).slc);
    EXPECT_EQ(Ns(2).blocks, main);
    EXPECT_TRUE(Ns(2).attached);
}

TEST_F(SlcNamespaceTest, WithoutAnSlcUnitTheSplitFailsAfterTheNamespacesWereDeleted) {
    drive->Firmware().PatchDriveInfo(driveinfo::kSlcUnit, {0, 0, 0, 0});
    // The missing unit is noticed only after the deletion, so a false result does not mean an
    // unchanged drive: here it is left with neither namespace.
    EXPECT_FALSE(setSlcNSPercentage(rig.entry, 30, true));
    EXPECT_FALSE(Ns(1).present);
    EXPECT_FALSE(Ns(2).present);
}

TEST_F(SlcNamespaceTest, NoDriveNoSplit) {
    // A default entry has no drive attached. The rig's own drive must keep its namespace, which
    // shows that the call touched nothing else.
    PortMapEntry empty;
    EXPECT_FALSE(setSlcNSPercentage(empty, 30, false));
    EXPECT_TRUE(Ns(1).present);
}

}  // namespace
