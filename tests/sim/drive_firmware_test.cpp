// The simulated drive's firmware driven through its own API, as the stand-in libraries do.
#include "sim/nvme_drive.h"
#include "sim/slot_power.h"

#include "hardware/drive_layouts.h"

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

sim::DriveConfig Config() {
    sim::DriveConfig c;
    c.diskNumber = 1;
    c.scsiPort = 2;
    c.serial = "APIDRIVE01";
    c.firmware = "OLDREV01";
    return c;
}

std::string IdentifyRevision(sim::NvmeDrive& d) {
    return std::string(d.Controller().IdCtrl().fr, 8);
}

}  // namespace

TEST(DriveFirmwareApi, LibraryPathThroughTheModes) {
    sim::NvmeDrive drive(Config());
    sim::DriveFirmware& fw = drive.Firmware();
    EXPECT_EQ(fw.Mode(), sim::RunMode::Isp);
    EXPECT_EQ(fw.RunningRevision(), "OLDREV01");

    std::vector<uint8_t> loader(8192, 0x11);
    EXPECT_FALSE(fw.LoadMpisp(loader.data(), uint32_t(loader.size())));  // only the ROM code takes a loader
    fw.Reset(true);
    EXPECT_EQ(fw.Mode(), sim::RunMode::Rom);
    EXPECT_EQ(IdentifyRevision(drive), "0240    ");
    ASSERT_TRUE(fw.LoadMpisp(loader.data(), uint32_t(loader.size())));
    EXPECT_EQ(fw.Mode(), sim::RunMode::Mpisp);
    ASSERT_TRUE(fw.RunPretest());

    std::vector<uint8_t> isp(0x20000, 0x22);
    std::memcpy(&isp[0xFFF0], "NEWREV02", 8);
    ASSERT_TRUE(fw.DownloadIsp(isp.data(), uint32_t(isp.size())));
    std::vector<uint8_t> infoBlock(40000);
    for (size_t i = 0; i < infoBlock.size(); ++i) infoBlock[i] = uint8_t(i);
    fw.SaveInfoBlock(0, infoBlock);
    fw.SaveInfoBlock(1, infoBlock);
    EXPECT_EQ(fw.InfoBlock(1, 40000), infoBlock);
    std::vector<uint8_t> mp(8192, 0);
    std::memcpy(&mp[0x1200], "LIBSERIAL0000001    ", 20);
    ASSERT_TRUE(fw.WriteMpInfo(mp.data(), 8192));

    fw.Reset(false);
    EXPECT_EQ(fw.Mode(), sim::RunMode::Isp);
    EXPECT_EQ(fw.RunningRevision(), "NEWREV02");
    EXPECT_EQ(IdentifyRevision(drive), "NEWREV02");
    EXPECT_EQ(drive.Controller().Serial(), "LIBSERIAL0000001");
    const auto info = fw.DriveInfo();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data()), 10), "QV5520PARA");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info[512]), 8), "NEWREV02");
    EXPECT_EQ(info[62] | info[63] << 8, 12);

    // A drive that cannot leave the ROM code.
    fw.SetResetOverride(sim::RunMode::Rom);
    fw.Reset(false);
    EXPECT_EQ(fw.Mode(), sim::RunMode::Rom);
    EXPECT_EQ(fw.ResetCount(), 3u);
}

// A tester slot's power cycle starts what the flash holds: the loader a drive ran is
// gone and its ISP firmware runs; a drive whose ISP firmware does not start, or
// whose flash holds none, comes up in the ROM code.
TEST(DriveFirmwareApi, PowerOnStartsTheFlashedFirmware) {
    auto drive = std::make_shared<sim::NvmeDrive>(Config());
    sim::DriveFirmware& fw = drive->Firmware();
    sim::SlotPower slot;
    slot.Insert(drive, {});
    auto cycle = [&slot] {
        slot.SetPower(false);
        slot.SetPower(true);
    };
    fw.SetMode(sim::RunMode::Mpisp);
    cycle();
    EXPECT_EQ(fw.Mode(), sim::RunMode::Isp);
    EXPECT_EQ(fw.ResetCount(), 0u);  // no reset command was sent
    fw.SetIspBootFails(true);
    fw.SetMode(sim::RunMode::Mpisp);
    cycle();
    EXPECT_EQ(fw.Mode(), sim::RunMode::Rom);
    fw.SetIspBootFails(false);
    fw.SetIspPresent(false);
    cycle();
    EXPECT_EQ(fw.Mode(), sim::RunMode::Rom);
}

TEST(DriveFirmwareApi, FlashIdBlockAndSystemCopies) {
    sim::DriveConfig c = Config();
    c.firmwareState.cesPerChannel = 2;
    sim::NvmeDrive drive(c);
    sim::DriveFirmware& fw = drive.Firmware();
    const auto id = fw.FlashIdBlock();
    EXPECT_EQ(id[4], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&id[496]), 6), "QV5520");
    EXPECT_EQ(id[48 + (1 * 4 + 3) * 8], 0x2C);  // CE 1, channel 3
    EXPECT_EQ(id[48 + (2 * 4 + 0) * 8], 0);     // no CE 2
    // Copy number 18 with 2 planes, interleave 8, 4 channels: block 1, plane 0, channel 2.
    const sim::PageAddress a = fw.SystemCopyAddress(18);
    EXPECT_EQ(a.block, 1u);
    EXPECT_EQ(a.a, 0);
    EXPECT_EQ(a.c, 2);
    EXPECT_EQ(a.d, 0);
    const sim::PageAddress b = fw.SystemCopyAddress(29);  // r = 13: plane 1, s = 5: channel 1, CE 1
    EXPECT_EQ(b.a, 1);
    EXPECT_EQ(b.c, 1);
    EXPECT_EQ(b.d, 1);
}

// Drive-information bytes 16 and 17 (channel and CE bitmaps) describe the same chips
// that the flash-ID block lists, whatever the drive's geometry.
TEST(DriveFirmwareApi, ChannelAndCeMasksMatchTheFlashIdEntries) {
    struct Case {
        uint8_t channels, ces, channelMask, ceMask;
    };
    for (const Case& k : {Case{4, 2, 0x0F, 0x03}, Case{4, 4, 0x0F, 0x0F}, Case{2, 1, 0x03, 0x01},
                          Case{8, 3, 0xFF, 0x07}, Case{0, 0, 0x00, 0x00}}) {
        SCOPED_TRACE(testing::Message() << int(k.channels) << " channels, " << int(k.ces) << " CEs");
        sim::DriveConfig c = Config();
        c.firmwareState.channels = k.channels;
        c.firmwareState.cesPerChannel = k.ces;
        sim::NvmeDrive drive(c);
        const auto info = drive.Firmware().DriveInfo();
        EXPECT_EQ(info[16], k.channelMask);
        EXPECT_EQ(info[17], k.ceMask);
        const auto id = drive.Firmware().FlashIdBlock();
        for (int ce = 0; ce < 4; ++ce)
            for (int ch = 0; ch < 4; ++ch) {
                const bool listed = id[48 + (ce * 4 + ch) * 8] != 0;
                EXPECT_EQ(listed, (info[16] >> ch & 1) && (info[17] >> ce & 1)) << "CE " << ce << " channel " << ch;
            }
    }
}

// The info block's copies read back as pages of both address forms, a shorter
// save leaves the pages behind it, a single page written over a copy and an
// erase of a copy's block change exactly those pages.
TEST(DriveFirmwareApi, InfoBlockCopiesAsPages) {
    sim::NvmeDrive drive(Config());
    sim::DriveFirmware& fw = drive.Firmware();
    const uint32_t pageBytes = fw.PageDataBytes();
    const auto info = fw.DriveInfo();
    const uint32_t first = info[driveinfo::kInfoFirstPage];
    std::vector<uint8_t> longer(pageBytes * 2 + 100), shorter(pageBytes + 7, 0x5A);
    for (size_t i = 0; i < longer.size(); ++i) longer[i] = uint8_t(i * 7);
    for (int copy : {0, 1}) fw.SaveInfoBlock(copy, longer);
    for (int copy : {0, 1}) fw.SaveInfoBlock(copy, shorter);

    auto logical = [&](int copy, uint32_t page) {
        sim::PageAddress a;
        a.system = true;
        a.block = info[driveinfo::kSystemCopies];
        a.a = uint8_t(copy);
        a.page = page;
        return a;
    };
    std::vector<uint8_t> expect = shorter;
    expect.resize(pageBytes * 2, 0xFF);
    expect.insert(expect.end(), longer.begin() + pageBytes * 2, longer.end());
    EXPECT_EQ(fw.InfoBlock(1, uint32_t(expect.size())), expect);
    const auto third = fw.ReadPage(logical(0, first + 2));
    ASSERT_EQ(third.size(), pageBytes + sim::kSpareBytes);
    EXPECT_TRUE(std::equal(longer.begin() + pageBytes * 2, longer.end(), third.begin()));
    EXPECT_TRUE(std::all_of(third.begin() + 100, third.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(fw.PageWritten(logical(0, first + 2)));
    EXPECT_FALSE(fw.PageWritten(logical(0, first + 3)));
    EXPECT_FALSE(fw.PageWritten(logical(0, first - 1)));
    // The copy's system block: the same data with the system block's spare.
    auto physical = [&](int copy, uint32_t page) {
        sim::PageAddress a = fw.SystemCopyAddress(info[driveinfo::kSystemCopies + uint32_t(copy)]);
        a.page = page;
        return a;
    };
    // The copy's system-block pages from `first` hold `bytes`, each page with that block's spare.
    auto physicalHolds = [&](int copy, const std::vector<uint8_t>& bytes) {
        for (uint32_t i = 0; size_t(i) * pageBytes < bytes.size(); ++i) {
            const auto page = fw.ReadPage(physical(copy, first + i));
            const auto from = bytes.begin() + long(size_t(i) * pageBytes);
            const auto to = bytes.begin() + long(std::min(bytes.size(), size_t(i + 1) * pageBytes));
            if (!fw.PageWritten(physical(copy, first + i)) || !std::equal(from, to, page.begin()) ||
                page[pageBytes] != 0xE1 || std::any_of(page.begin() + pageBytes + 1, page.end(), [](uint8_t b) { return b != 0; }))
                return ::testing::AssertionFailure() << "copy " << copy << " page " << first + i;
        }
        return ::testing::AssertionSuccess();
    };
    const auto second = fw.ReadPage(physical(0, first + 1));
    EXPECT_EQ(second[0], 0x5A);
    EXPECT_EQ(second[6], 0x5A);
    EXPECT_EQ(second[7], 0xFF);
    EXPECT_EQ(second[pageBytes], 0xE1);
    EXPECT_TRUE(physicalHolds(0, expect));
    EXPECT_TRUE(physicalHolds(1, expect));
    EXPECT_FALSE(fw.PageWritten(physical(0, first + 3)));

    // One page written over copy 0 in the information-block form: its system block keeps the save.
    std::vector<uint8_t> one(pageBytes, 0x33);
    fw.WritePage(logical(0, first + 1), one.data(), pageBytes, nullptr);
    std::vector<uint8_t> expect0 = expect;
    std::fill_n(expect0.begin() + pageBytes, pageBytes, 0x33);
    EXPECT_EQ(fw.InfoBlock(0, uint32_t(expect0.size())), expect0);
    EXPECT_TRUE(fw.InfoBlockEquals(0, expect0.data(), uint32_t(expect0.size())));
    EXPECT_FALSE(fw.InfoBlockEquals(0, expect.data(), uint32_t(expect.size())));
    EXPECT_EQ(fw.InfoBlock(1, uint32_t(expect.size())), expect);
    EXPECT_TRUE(physicalHolds(0, expect));
    EXPECT_TRUE(physicalHolds(1, expect));

    // One page written over copy 1's system block: that page alone changes, the info block does not.
    std::vector<uint8_t> spare(sim::kSpareBytes, 0);
    spare[0] = 0xE1;
    fw.WritePage(physical(1, first + 1), one.data(), pageBytes, spare.data());
    std::vector<uint8_t> expect1 = expect;
    std::fill_n(expect1.begin() + pageBytes, pageBytes, 0x33);
    EXPECT_TRUE(physicalHolds(1, expect1));
    EXPECT_EQ(fw.InfoBlock(1, uint32_t(expect.size())), expect);

    // A save over fewer pages: the system-block pages behind it keep what they held.
    for (int copy : {0, 1}) fw.SaveInfoBlock(copy, std::vector<uint8_t>(9, 0x77));
    std::vector<uint8_t> after1 = expect1;
    std::fill_n(after1.begin(), pageBytes, 0xFF);
    std::fill_n(after1.begin(), 9, 0x77);
    EXPECT_TRUE(physicalHolds(1, after1));
    std::vector<uint8_t> after0 = expect;
    std::copy_n(after1.begin(), pageBytes, after0.begin());
    EXPECT_TRUE(physicalHolds(0, after0));

    // Erasing copy 0's block takes its info-block pages; copy 1 stays.
    const sim::PageAddress block0 = fw.SystemCopyAddress(info[driveinfo::kSystemCopies]);
    fw.EraseBlock(block0.block, block0.c);
    EXPECT_FALSE(fw.PageWritten(logical(0, first)));
    EXPECT_FALSE(fw.PageWritten(logical(0, first + 1)));
    EXPECT_FALSE(fw.PageWritten(physical(0, first)));
    EXPECT_FALSE(fw.PageWritten(physical(0, first + 2)));
    EXPECT_EQ(fw.InfoBlock(0, 16), std::vector<uint8_t>(16, 0xFF));
    std::vector<uint8_t> info1 = expect;
    std::copy_n(after1.begin(), pageBytes, info1.begin());
    EXPECT_EQ(fw.InfoBlock(1, uint32_t(info1.size())), info1);
    EXPECT_TRUE(physicalHolds(1, after1));
}
