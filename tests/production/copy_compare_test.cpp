// The copy compare through the stand-in pretest library on a simulated drive:
// a good drive passes, a drive that flips one bit on read fails with both
// dumps, a range past the drive's end stops there with a short last chunk,
// and a range the library's 32-bit LBA cannot reach is refused unwritten.
#include <gtest/gtest.h>

#include <nvme/types.h>

#include <QFile>
#include <vector>

#include "hardware/pretest_library_fixture.h"
#include "production/copy_compare.h"
#include "production/flow_rig.h"
#include "sim/library_standins.h"

namespace {

struct PlanRow {
    int32_t rangeType, percentage, mb;
    uint64_t lbaCount;
    uint64_t chunks, lastChunkSectors;
};

TEST(CopyComparePlan, RangesAndChunks) {
    const PlanRow rows[] = {
        {1, 0, 50, 1000215216ull, 800, 128},                 // 102,400 sectors
        {0, 1, 0, 1000215216ull, 78141, 128},                // 10,002,152 sectors, last 104 not tested
        {1, 0, 0, 1000215216ull, 0, 0},                      // below one chunk
        {0, 100, 0, 2000, 15, 128},                          // the whole drive: the last 80 sectors not tested
        {1, 0, 2, 2000, 16, 80},                             // past the end: stops there
        {0, 100, 0, (uint64_t(1) << 40) + 5, uint64_t(1) << 33, 128},      // 64-bit LBAs
        {1, 0, 0x7FFFFFFF, (uint64_t(1) << 40) + 5, (uint64_t(1) << 33) + 1, 5},  // past the end of a large drive
    };
    for (const PlanRow& r : rows) {
        CopyCompareSettingStruct s{};
        s.RangeType = r.rangeType;
        s.Percentage = r.percentage;
        s.MB = r.mb;
        const CopyComparePlan plan = PlanCopyCompare(s, r.lbaCount);
        EXPECT_EQ(plan.chunks, r.chunks) << r.lbaCount << " " << r.mb << " " << r.percentage;
        EXPECT_EQ(plan.lastChunkSectors, r.lastChunkSectors) << r.lbaCount;
    }
}

class CopyCompareTest : public testutil::PretestLibraryTest {
protected:
    void SetUp() override {
        PretestLibraryTest::SetUp();
        ASSERT_EQ(Load(), 1);
    }
    void TearDown() override {
        std::memset(&LibraryDriveInfo, 0, sizeof LibraryDriveInfo);
        PretestLibraryTest::TearDown();
    }

    void AddDrive(uint64_t blocks) {
        sim::DriveConfig c = testutil::MiniportDriveConfig(1, 2);
        c.serial = "CCSERIAL01";
        c.blockCount = blocks;
        rig_.AddMiniportDrive(c);
        std::vector<uint8_t> scratch(kLibraryStatusTableSize, 0);
        ASSERT_EQ(PretestLibraryApi.ZelNVMeOpenPCIeDrive(&LibraryDriveInfo, &LibraryDriveInfo.DeviceCount,
                                                         scratch.data()),
                  1);
        rig_.Context().LibraryHandle = &LibraryDriveInfo.Handles[0];
    }
    void Range(int32_t mb, int32_t pattern = 0) {
        rig_.Context().CopyCompareSettings.RangeType = 1;
        rig_.Context().CopyCompareSettings.MB = mb;
        rig_.Context().CopyCompareSettings.Pattern = pattern;
    }
    sim::SimNamespace& Ns() { return *rig_.drive->Controller().Namespace(1); }

    testutil::PortRig rig_;
};

TEST_F(CopyCompareTest, AGoodDrivePassesAndHoldsThePattern) {
    AddDrive(8192);
    Range(1, 3);  // 2048 sectors of 0x55
    InitZelDiskThread& t = rig_.Worker();
    EXPECT_TRUE(RunCopyCompare(t));
    EXPECT_EQ(t.CopyCompareStarted, 1);
    EXPECT_EQ(t.Context->ErrorCode, 0);
    EXPECT_EQ(Lib().CallCount("_ZelNVMeWriteLba"), 16);
    EXPECT_EQ(Lib().CallCount("_ZelNVMeReadLba"), 16);
    std::vector<uint8_t> sector(512);
    Ns().Read(2047, 1, sector.data());
    EXPECT_EQ(sector[511], 0x55);
    Ns().Read(2048, 1, sector.data());
    EXPECT_EQ(sector[0], 0x00);  // the range ends there

    EXPECT_TRUE(CleanCopyCompare(t));
    Ns().Read(2047, 1, sector.data());
    EXPECT_EQ(sector[511], 0x00);
}

TEST_F(CopyCompareTest, AFlippedBitFailsWithBothDumps) {
    AddDrive(8192);
    Range(1);
    // The drive flips bit 3 of byte 100 of LBA 1000 (chunk 7, from LBA 0x380) on every read.
    sim::NvmeController& ctrl = rig_.drive->Controller();
    ctrl.SetIoHandler(nvme_cmd_read, [&ctrl](const sim::NvmeCommand& cmd, uint8_t* data, uint32_t length) {
        const uint64_t lba = cmd.Cdw(10) | uint64_t(cmd.Cdw(11)) << 32;
        const uint32_t count = (cmd.Cdw(12) & 0xFFFF) + 1;
        ctrl.Namespace(1)->Read(lba, count, data);
        if (lba <= 1000 && 1000 < lba + count) data[(1000 - lba) * 512 + 100] ^= 0x08;
        return sim::NvmeResult::Success(length);
    });
    InitZelDiskThread& t = rig_.Worker();
    EXPECT_FALSE(RunCopyCompare(t));
    EXPECT_EQ(t.Context->ErrorCode, 0xA2);
    // Chunk 7 was read once and re-read five times.
    EXPECT_EQ(Lib().CallCount("_ZelNVMeReadLba"), 8 + 5);

    QFile written(folder_.File(QStringLiteral("Log File/CopyCompareFail/CCSERIAL01___________WriteBuffer.bin")));
    QFile readBack(folder_.File(QStringLiteral("Log File/CopyCompareFail/CCSERIAL01___________LBA0x380_ReadBuffer.bin")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_TRUE(readBack.open(QIODevice::ReadOnly));
    const QByteArray w = written.readAll(), r = readBack.readAll();
    ASSERT_EQ(w.size(), 65536);
    ASSERT_EQ(r.size(), 65536);
    for (int i = 0; i < 65536; ++i) EXPECT_EQ(uint8_t(w[i]), uint8_t(i % 256)) << i;
    int differing = 0;
    for (int i = 0; i < 65536; ++i) differing += w[i] != r[i];
    EXPECT_EQ(differing, 1);
    EXPECT_EQ(uint8_t(w[(1000 - 896) * 512 + 100] ^ r[(1000 - 896) * 512 + 100]), 0x08);
}

TEST_F(CopyCompareTest, ARangePastTheEndStopsThereWithAShortChunk) {
    AddDrive(2000);
    Range(2, 4);  // 4096 sectors asked, 2000 on the drive
    InitZelDiskThread& t = rig_.Worker();
    EXPECT_TRUE(RunCopyCompare(t)) << int(t.Context->ErrorCode);
    EXPECT_EQ(Lib().CallCount("_ZelNVMeWriteLba"), 16);
    std::vector<uint8_t> sector(512);
    Ns().Read(1999, 1, sector.data());
    EXPECT_EQ(sector[0], 0xAA);
}

TEST_F(CopyCompareTest, ARangeBeyondTheLibrarysLbaIsRefusedUnwritten) {
    AddDrive(uint64_t(1) << 33);  // 4 TiB
    rig_.Context().CopyCompareSettings.RangeType = 0;
    rig_.Context().CopyCompareSettings.Percentage = 60;
    InitZelDiskThread& t = rig_.Worker();
    EXPECT_FALSE(RunCopyCompare(t));
    EXPECT_EQ(t.Context->ErrorCode, 0xA0);
    EXPECT_EQ(Lib().CallCount("_ZelNVMeWriteLba"), 0);
    EXPECT_TRUE(Ns().blocks.empty());
}

TEST_F(CopyCompareTest, ARefusedIdentifyAndFormatGiveTheirCodes) {
    AddDrive(8192);
    Lib().AddFault(sim::LibraryFault::Fail("_ZelNVMeIdentifyDevice", 0x07));
    InitZelDiskThread& t = rig_.Worker();
    EXPECT_FALSE(RunCopyCompare(t));
    EXPECT_EQ(t.Context->ErrorCode, 0x24);
    EXPECT_EQ(t.Context->SubCode, 0x1C);
    EXPECT_EQ(t.Context->LibraryReturnCode, 0x07);

    Lib().AddFault(sim::LibraryFault::Fail("_ZelNVMeFormat"));
    InitZelDiskThread& u = rig_.Worker();
    EXPECT_FALSE(CleanCopyCompare(u));
    EXPECT_EQ(u.Context->ErrorCode, 0xA3);
}

// A refused transfer is tried again up to five more times: a sixth refusal in
// a row ends the test with the write or read codes, five are recovered from.
TEST_F(CopyCompareTest, ATransferIsTriedSixTimesBeforeItFails) {
    AddDrive(8192);
    Range(1);  // 16 chunks
    struct Case {
        const char* entry;
        int refusals;
        uint8_t errorCode, subCode;  // 0: the test passes
        int writes, reads;
    };
    const Case cases[] = {
        {"_ZelNVMeWriteLba", 5, 0, 0, 16 + 5, 16},
        {"_ZelNVMeWriteLba", 6, 0xA0, 0x24, 6, 0},
        {"_ZelNVMeReadLba", 5, 0, 0, 16, 16 + 5},
        {"_ZelNVMeReadLba", 6, 0xA1, 0x25, 16, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << " refused " << c.refusals << " times");
        Lib().ClearFaults();
        Lib().ClearCalls();
        for (int n = 1; n <= c.refusals; ++n) Lib().AddFault(sim::LibraryFault::Fail(c.entry, 0x01, n));
        InitZelDiskThread& t = rig_.Worker();
        t.Context->ErrorCode = t.Context->SubCode = 0;
        EXPECT_EQ(RunCopyCompare(t), c.errorCode == 0);
        EXPECT_EQ(t.Context->ErrorCode, c.errorCode);
        EXPECT_EQ(t.Context->SubCode, c.subCode);
        EXPECT_EQ(Lib().CallCount("_ZelNVMeWriteLba"), c.writes);
        EXPECT_EQ(Lib().CallCount("_ZelNVMeReadLba"), c.reads);
    }
}

}  // namespace
