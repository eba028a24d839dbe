// The simulated drive's firmware driven through its own API, as the stand-in libraries do.
#include "sim/nvme_drive.h"

#include <gtest/gtest.h>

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
