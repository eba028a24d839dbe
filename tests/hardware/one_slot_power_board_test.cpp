/*
 * Checks how a one-slot power board is recognised among other drives and how its slot is switched,
 * on a simulated station with a SATA disk, a decoy board, the real board as drive 5 and two NVMe
 * drives. A probe by drive number fills a record, and the power commands take that record and open
 * the board again by the path in it. The tests look at both ends: the simulated board and slot
 * drive for the effect, the recorded requests for the bytes, lengths and timeouts sent.
 */
#include "hardware/one_slot_power_board.h"
#include "platform/debug_output.h"
#include "sim/one_slot_power_board.h"
#include "station_fixture.h"

#include <cstring>
#include <string>

namespace {

using hwtest::StationTest;

class OneSlotPowerBoardTest : public StationTest {
protected:
    void SetUp() override {
        build.SataDisk(0, 0, "c", "SYS", "System");
        // The decoy's text is the real board's text less its last character, so a comparison that
        // stops after seven characters would accept drive 2 as well.
        decoy = sim::OneSlotPowerBoard::Add(station, 2, "QVPWR87");
        slotDrive = &build.MiniportNvme(3, 3, 0x00040000, "ONESLOT");
        board = sim::OneSlotPowerBoard::Add(station, 5, "QVPWR871", Shared(*slotDrive));
        build.MiniportNvme(6, 6, 0x00050000, "PLAIN");
    }
    // The builder returns a reference but the board takes a shared pointer, so the owning pointer
    // is found by address among the station's drives. The result is null if the station does not
    // hold the drive.
    std::shared_ptr<sim::NvmeDrive> Shared(const sim::NvmeDrive& d) {
        for (const auto& p : station.Drives())
            if (p.get() == &d) return p;
        return nullptr;
    }
    std::shared_ptr<sim::OneSlotPowerBoard> decoy, board;
    sim::NvmeDrive* slotDrive = nullptr;
};

TEST_F(OneSlotPowerBoardTest, ProbeFindsOnlyTheOneSlotBoard) {
    plat::DebugCapture debug;
    OneSlotPowerBoardRecord records[12] = {};
    int found = 0;
    for (int n = 0; n < 24 && found < 12; ++n) {
        OneSlotPowerBoardRecord probe;
        // A fill other than zero shows any write by a failing probe, even one that only clears the
        // record.
        std::memset(&probe, 0xAB, sizeof probe);
        const OneSlotPowerBoardRecord before = probe;
        if (ProbeOneSlotPowerBoard(n, &probe))
            records[found++] = probe;
        else
            EXPECT_EQ(std::memcmp(&probe, &before, sizeof probe), 0) << n;  // untouched
    }
    ASSERT_EQ(found, 1);
    EXPECT_EQ(records[0].present, 1u);
    EXPECT_STREQ(records[0].path, "\\\\.\\PhysicalDrive5");
    // Numbers that do not open are skipped with a debug text each; the probe goes on.
    for (int n : {1, 4, 7, 23})
        EXPECT_TRUE(debug.Contains(QString("[Forge] : PhysicalDrive%1, Get handle fail\n").arg(n))) << n;
    // Drives 0, 2, 3 and 6 do open and are turned down by what they answer, so they leave no
    // handle text.
    for (int n : {0, 2, 3, 5, 6}) EXPECT_FALSE(debug.Contains(QString("PhysicalDrive%1,").arg(n))) << n;
    EXPECT_TRUE(Balanced());

    // The INQUIRY as sent: 6-byte CDB asking 36 bytes, data in, 5 s.
    const auto cdbs = Cdbs("\\\\.\\PhysicalDrive2");
    ASSERT_EQ(cdbs.size(), 1u);
    EXPECT_EQ(cdbs[0], (std::vector<uint8_t>{0x12, 0, 0, 0, 36, 0}));
    const auto requests = station.RequestsTo("\\\\.\\PhysicalDrive2");
    EXPECT_TRUE(requests[0].dataIn);
    EXPECT_EQ(requests[0].dataLength, 36u);
    EXPECT_EQ(requests[0].timeout, 5u);
}

TEST_F(OneSlotPowerBoardTest, PowerCommandsSwitchTheSlot) {
    OneSlotPowerBoardRecord record = {};
    ASSERT_TRUE(ProbeOneSlotPowerBoard(5, &record));
    DoPowerOffOneSlot871Tester(record);
    EXPECT_FALSE(board->Powered());
    EXPECT_FALSE(slotDrive->Present());
    DoPowerOnOneSlot871Tester(record);
    EXPECT_TRUE(board->Powered());
    EXPECT_TRUE(slotDrive->Present());
    const auto log = board->Log();
    ASSERT_EQ(log.size(), 2u);
    // Byte 2 of the command is the switch: 0 turns the slot off, and the second entry carries 1
    // for on.
    EXPECT_EQ(log[0].cdb, (std::vector<uint8_t>{0xC0, 'R', 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 8}));
    EXPECT_EQ(log[1].cdb[2], 1);
    const auto requests = station.RequestsTo("\\\\.\\PhysicalDrive5");
    EXPECT_EQ(requests.back().timeout, 30u);
    EXPECT_EQ(requests.back().dataLength, 36u);
    EXPECT_TRUE(Balanced());
}

TEST_F(OneSlotPowerBoardTest, VanishedBoard) {
    OneSlotPowerBoardRecord record = {};
    ASSERT_TRUE(ProbeOneSlotPowerBoard(5, &record));
    // The record is taken first, so both commands hold a path that no longer opens.
    board->BoardDevice().SetPresent(false);
    plat::DebugCapture debug;
    DoPowerOffOneSlot871Tester(record);  // sends nothing, says nothing
    EXPECT_TRUE(debug.Lines().isEmpty());
    DoPowerOnOneSlot871Tester(record);
    EXPECT_TRUE(debug.Contains("[Forge]<DoPowerOnOneSlot871Tester> : \\\\.\\PhysicalDrive5, Get handle fail\n"));
    EXPECT_TRUE(board->Log().empty());
}

TEST_F(OneSlotPowerBoardTest, PassThroughRefusesBadArguments) {
    const plat::DeviceHandle h = plat::OpenDevice("\\\\.\\PhysicalDrive5");
    ASSERT_NE(h, plat::kInvalidDeviceHandle);
    uint8_t data[36] = {};
    const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    EXPECT_TRUE(ScsiPassThroughByHandle(h, inquiry, 6, data, 36, 5));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 16), 8), "QVPWR871");
    EXPECT_FALSE(ScsiPassThroughByHandle(h, inquiry, 6, data, 7, 5));    // less than 8 bytes
    EXPECT_FALSE(ScsiPassThroughByHandle(h, inquiry, 17, data, 36, 5));  // CDB too long
    // Byte 2 is 2 here, neither the off nor the on value.
    const uint8_t bad[12] = {0xC0, 'R', 2, 0xFF};
    EXPECT_FALSE(ScsiPassThroughByHandle(h, bad, 12, data, 36, 5));      // check condition
    EXPECT_FALSE(ScsiPassThroughByHandle(plat::kInvalidDeviceHandle, inquiry, 6, data, 36, 5));
    EXPECT_FALSE(InquiryByHandle(plat::kInvalidDeviceHandle, data));
    plat::CloseDevice(h);
}

}  // namespace
