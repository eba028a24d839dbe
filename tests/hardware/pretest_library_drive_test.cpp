// The library calls as the flows make them, through the bound table, on the
// stand-in libraries acting on a simulated station.
#include "hardware/pretest_library_fixture.h"

#include "hardware/aspi_lib.h"
#include "hardware/nvme_controllers.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "sim/drive_firmware.h"
#include "sim/station_builder.h"

#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test a bound function table and a simulated station. Every test starts from a load
// that succeeded without a message, so a later message comes from the call under test.
class PretestLibraryDriveTest : public testutil::PretestLibraryTest {
protected:
    void SetUp() override {
        PretestLibraryTest::SetUp();
        ASSERT_EQ(Load(), 1);
        ASSERT_EQ(sink_.Count(), 0u);
    }

    // Adds a drive numbered by the order of the calls: the first gets disk number 1, port 2 and
    // serial QV5520LIB1. Tests that pass no mode start in ROM code, as a drive without firmware
    // does.
    sim::NvmeDrive& AddDrive(uint32_t locationWord, sim::RunMode mode = sim::RunMode::Rom) {
        sim::DriveConfig c;
        c.diskNumber = int(station_.Drives().size()) + 1;
        c.scsiPort = c.diskNumber + 1;
        c.serial = "QV5520LIB" + std::to_string(c.diskNumber);
        c.locationWord = locationWord;
        c.firmwareState.initialMode = mode;
        // Only a drive that starts in ROM code has no ISP image; in the other modes one is already
        // present.
        c.firmwareState.ispPresent = mode != sim::RunMode::Rom;
        return station_.AddDrive(c);
    }

    // Opens the library's drives into the program's drive table.
    int Open() {
        // The open gets a status table of its own, so status_ keeps what an earlier call left
        // there.
        Bytes scratch(kLibraryStatusTableSize, 0);
        EXPECT_EQ(PretestLibraryApi.ZelNVMeOpenPCIeDrive(&LibraryDriveInfo, &LibraryDriveInfo.DeviceCount, scratch.data()),
                  1);
        return LibraryDriveInfo.DeviceCount;
    }

    // Library calls take the address of a handle word, not its value. The pointer leads into the
    // global drive table, so a later open can change the word behind it.
    uint32_t* Handle(int port) { return &LibraryDriveInfo.Handles[port]; }

    // Asks the library for the run mode: 0 is ROM code, 1 the downloaded MPISP, 2 the ISP
    // firmware. The start value 0xEE is none of these, so a call that succeeds without writing the
    // mode is noticed.
    uint8_t RunMode(int port = 0) {
        uint8_t mode = 0xEE;
        EXPECT_EQ(PretestLibraryApi.ZelPtestCheckRunMode(Handle(port), &mode, status_.data()), 1);
        return mode;
    }

    sim::Station station_;
    // Declared after station_ because it takes its address. Members are destroyed in reverse
    // order, so the scope ends before the station goes.
    sim::ScopedStation scoped_{&station_};
    Bytes status_ = Bytes(kLibraryStatusTableSize, 0);
};

// Makes test data in which a misplaced sector shows. The step of 7 repeats every 256 bytes, which
// would make all 512-byte sectors alike, so the sector number is added. With seed 0x11, byte 0 is
// 0x11, byte 1 is 0x18 and byte 512 is 0x12. The data repeats after 256 sectors, or 128 KiB.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7 + (i >> 9));
    return b;
}

TEST_F(PretestLibraryDriveTest, OpenGivesTokensForPoweredDrives) {
    AddDrive(0x00030000);
    // This drive is powered off, so the open passes over it and leaves no gap: the second handle
    // belongs to the third drive added.
    AddDrive(0x00040000).SetPresent(false);
    AddDrive(0x00050000);
    ASSERT_EQ(Open(), 2);
    EXPECT_NE(LibraryDriveInfo.Handles[0], 0u);
    EXPECT_NE(LibraryDriveInfo.Handles[1], 0u);
    EXPECT_NE(LibraryDriveInfo.Handles[0], LibraryDriveInfo.Handles[1]);
    EXPECT_EQ(LibraryDriveInfo.Handles[2], 0u);
    EXPECT_EQ(PretestLibraryApi.GetPhysicalId(1), 1);

    // A handle word that names no open drive fails with its status bytes.
    uint32_t stale = 0x12345678;
    uint8_t mode = 0;
    EXPECT_EQ(PretestLibraryApi.ZelPtestCheckRunMode(&stale, &mode, status_.data()), 0);
    // Byte 0 of the status table holds the index of the failed entry, 0x01 for the run-mode check.
    // Byte 1 holds the reason, here 0xFF for a handle that is not known.
    EXPECT_EQ(status_[0], 0x01);
    EXPECT_EQ(status_[1], 0xFF);
}

// The sibling library names only the twelve port slots: a device the open found beyond
// them, or past the open's count, has no slot.
TEST_F(PretestLibraryDriveTest, PhysicalIdStaysInsideThePortSlots) {
    // Fourteen drives are two more than there are port slots. Each gets its own location word,
    // from 0x00030000 to 0x00100000.
    for (uint32_t i = 0; i < 14; ++i) AddDrive(0x00030000 + (i << 16));
    ASSERT_EQ(Open(), 14);
    const struct {
        uint32_t index;
        // Index 11 is the last one with a slot. 12 and 13 are open devices beyond the slots, 14 is
        // past the open's count, and the largest unsigned value must not turn into a small or
        // negative index.
        int slot;
    } cases[] = {{0, 0}, {5, 5}, {11, 11}, {12, -1}, {13, -1}, {14, -1}, {0xFFFFFFFFu, -1}};
    for (const auto& c : cases) EXPECT_EQ(PretestLibraryApi.GetPhysicalId(c.index), c.slot) << c.index;
}

// Runs the whole production order on one drive: MPISP, parameter table, ISP, info block, MP
// information, reset, then reading back and erasing. The steps build on each other, so most are
// asserted and the test stops at the first that fails.
TEST_F(PretestLibraryDriveTest, ScriptedProgrammingSequence) {
    sim::NvmeDrive& drive = AddDrive(0x00030000);
    ASSERT_EQ(Open(), 1);
    uint32_t* h = Handle(0);
    uint8_t* s = status_.data();
    const auto& a = PretestLibraryApi;

    EXPECT_EQ(RunMode(), 0);  // ROM code

    const Bytes mpisp = Pattern(64 * 1024, 0x11);
    // Lengths go to the library in sectors of 512 bytes, so these 64 KiB are passed as 128. The
    // mode change below shows that the download also starts the MPISP.
    ASSERT_EQ(a.ZelPtestDownloadMpisp(h, const_cast<uint8_t*>(mpisp.data()), uint32_t(mpisp.size() / 512), s), 1);
    EXPECT_EQ(RunMode(), 1);
    EXPECT_EQ(drive.Firmware().MpispImage(), mpisp);

    Bytes setting(6144, 0), param(1024, 0), param2(256, 0);
    ASSERT_EQ(a.ZelPtestTranDriveSettingTableToParamTable(h, setting.data(), param.data(), s), 1);
    // The parameter table holds the block count at byte 50. Each block has 64 status bytes, so
    // 4096 blocks need 262144 bytes, which is 0x200 sectors. The 511 rounds a partly filled sector
    // up.
    const uint16_t blocks = plat::LoadLe16(&param[50]);
    const uint32_t statusSectors = (uint32_t(blocks) * 64 + 511) / 512;
    EXPECT_EQ(statusSectors, 0x200u);

    // The sizes are in bytes: 1280 sectors for core 0 and 256 for core 1, 1536 together. The image
    // holds core 1 first.
    const uint32_t core0 = 0xA0000, core1 = 0x20000;
    Bytes isp = Pattern(core0 + core1, 0x22);
    ASSERT_EQ(a.ZelPtestDownloadIsp(h, isp.data(), uint32_t(isp.size() / 512), param.data(), setting.data(), s), 1);
    EXPECT_EQ(drive.Firmware().IspImage(), isp);

    // Info block: sizes, build, save and checksum compare.
    const Bytes boot = Pattern(20000, 0x33);
    const Bytes seed = Pattern(8192, 0x44);
    const uint32_t s4 = statusSectors, r = 320;
    uint32_t infoSectors = 0;
    uint16_t typeLength = 0;
    // The size call has to come first: it gives the sector count and the number of type bytes from
    // which the two output buffers are allocated. The lengths passed here must be those passed to
    // the build call below.
    ASSERT_EQ(a.ZelPtestCalculateInfoBlockBufSize(&infoSectors, &typeLength, param.data(), param2.data(),
                                                  uint32_t(boot.size()), 2u, uint32_t(seed.size()), s4, s4, s4, s4, 2u,
                                                  0x80u, 0x50u, r, core0 / 512, core1 / 512, s),
              1);
    ASSERT_GT(infoSectors, (core0 + core1) / 512);
    // One type byte more than needed is allocated. It has to be zero after the build, which shows
    // that the library stopped at typeLength.
    Bytes info(size_t(infoSectors) * 512, 0), types(size_t(typeLength) + 1, 0);
    std::vector<Bytes> wb(16);
    for (int i : {1, 2, 3, 5}) wb[size_t(i)].assign(0x40000, 0);
    wb[5] = Pattern(0x40000, 0x66);  // the original bad-block status
    // Each buffer is as long as the sector count passed for it below: 1024 bytes for 2, 0x10000
    // for 0x80, 0x28000 for 320 and 40960 for 0x50. A shorter one would be read past its end.
    wb[4].assign(1024, 0);
    wb[7].assign(0x10000, 0);
    wb[8].assign(0x28000, 0x5A);
    wb[9].assign(40960, 0);
    // Most source buffers are followed by their length. The boot and seed lengths are in bytes,
    // the others in sectors.
    ASSERT_EQ(a.ZelPtestGenInfoBlockBuf(types.data(), param2.data(), info.data(), infoSectors,
                                        const_cast<uint8_t*>(boot.data()), uint32_t(boot.size()), param.data(), 2u,
                                        const_cast<uint8_t*>(seed.data()), uint32_t(seed.size()), wb[5].data(), s4,
                                        wb[2].data(), s4, wb[3].data(), s4, wb[1].data(), s4, wb[4].data(), 2u,
                                        wb[7].data(), 0x80u, wb[9].data(), 0x50u, wb[8].data(), r, isp.data(),
                                        (core0 + core1) / 512, s),
              1);
    // Core 0 of the ISP image (after core 1 in the image) leads the info block, then core 1.
    EXPECT_TRUE(std::equal(isp.begin() + core1, isp.end(), info.begin()));
    EXPECT_TRUE(std::equal(isp.begin(), isp.begin() + core1, info.begin() + core0));
    // One type byte per part of the info block.
    ASSERT_EQ(typeLength, 13);
    EXPECT_EQ(types[0], 1);
    EXPECT_EQ(types[typeLength - 1], 13);
    EXPECT_EQ(types[typeLength], 0);
    ASSERT_EQ(a.ZelPtestSaveInfoBlock(h, types.data(), info.data(), infoSectors, param.data(), s), 1);
    // The save writes the info block twice, and both copies have to match the buffer.
    EXPECT_EQ(drive.Firmware().InfoBlock(0, uint32_t(info.size())), info);
    EXPECT_EQ(drive.Firmware().InfoBlock(1, uint32_t(info.size())), info);
    EXPECT_EQ(a.ZelPtestCompareInfoCheckSum(h, param.data(), info.data(), infoSectors, s), 1);
    // One changed byte is enough to fail the compare. From here on info no longer equals what the
    // drive holds, so the dump further down is checked against the ISP image and wb[5] instead.
    info[100] ^= 0xFF;
    EXPECT_EQ(a.ZelPtestCompareInfoCheckSum(h, param.data(), info.data(), infoSectors, s), 0);
    EXPECT_EQ(status_[0], 0x21);

    // MP information, then a reset boots the ISP firmware.
    Bytes mpInfo = Pattern(8192, 0x55);
    ASSERT_EQ(a.ZelPtestWriteMpInfo(h, mpInfo.data(), 16, param.data(), s), 1);
    EXPECT_EQ(drive.Firmware().MpInfo(), mpInfo);
    ASSERT_EQ(a.ZelPtestResetDrive(h, 0, s), 1);
    EXPECT_EQ(RunMode(), 2);

    // The MP information read back through the pass-through, and the drive information.
    Bytes readBack(8192, 0);
    ASSERT_EQ(a.ZelNVMePassThrough(h, readBack.data(), 16, 0xC2, 0x58, 0, 0, 0, s), 1);
    EXPECT_EQ(readBack, mpInfo);
    Bytes driveInfo(1024, 0);
    ASSERT_EQ(a.ZelPtestReadDriveInfo(h, driveInfo.data(), 2, s), 1);
    // Only the leading ten bytes are compared, a signature that shows the drive information was
    // really filled in.
    EXPECT_EQ(Bytes(driveInfo.begin(), driveInfo.begin() + 10), Bytes({'Q', 'V', '5', '5', '2', '0', 'P', 'A', 'R', 'A'}));

    // The drive's namespace through the library's LBA calls.
    Bytes out = Pattern(4096, 0x66), in(4096, 0);
    // Eight sectors of 512 bytes are the 4096 bytes of the buffer, written from block 1000 on and
    // read back from the same place.
    ASSERT_EQ(a.ZelNVMeWriteLba(h, out.data(), 1000, 8, 10000), 1);
    ASSERT_EQ(a.ZelNVMeReadLba(h, in.data(), 1000, 8, 10000), 1);
    EXPECT_EQ(in, out);
    Bytes identify(4096, 0);
    ASSERT_EQ(a.ZelNVMeIdentifyDevice(h, identify.data(), 8, 0, 1, s), 1);
    const std::string serial = drive.Controller().Serial();
    // With an empty serial the comparison below would look at no bytes and pass without proving
    // anything.
    ASSERT_FALSE(serial.empty());
    // In the NVMe controller data the serial number starts at byte 4, after two 16-bit vendor ids.
    // Only the length of the serial is compared, since the field is wider and padded.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&identify[4]), serial.size()), serial);

    // The system-block dump finds the info block; an erase scan destroys it and the MP information.
    Bytes sysInfo(1024), dumped(16 * 1024 * 1024), ispBlock(0x48000), block256(256), badInfo(0x4000);
    uint8_t flags = 0;
    ASSERT_EQ(a.ZelPtestDumpSysBlock(h, sysInfo.data(), dumped.data(), ispBlock.data(), block256.data(), badInfo.data(),
                                     &flags, s),
              1);
    // Bit 0 of the flags tells whether an info block was found.
    EXPECT_EQ(flags & 1, 1);
    EXPECT_TRUE(std::equal(isp.begin() + core1, isp.end(), dumped.begin()));
    // Its system information names the page of the info block (in the parameter
    // table's page size) where the original bad-block status lies.
    const size_t at = size_t(sysInfo[112]) * param[67] * 512;
    ASSERT_GT(at, 0u);
    ASSERT_LE(at + wb[5].size(), info.size());
    EXPECT_TRUE(std::equal(wb[5].begin(), wb[5].end(), dumped.begin() + long(at)));
    Bytes eraseStatus(0x40000, 0), totalStatus(0x40000, 0);
    ASSERT_EQ(a.ZelPtestScanEraseBadBlock(h, eraseStatus.data(), 0x200, totalStatus.data(), 0x200, setting.data(), s), 1);
    EXPECT_EQ(drive.Firmware().MpInfo(), Bytes(8192, 0));
    // With no info block left the dump still returns 1. Only the cleared flag bit tells the
    // difference, so the result alone is not enough for a caller.
    ASSERT_EQ(a.ZelPtestDumpSysBlock(h, sysInfo.data(), dumped.data(), ispBlock.data(), block256.data(), badInfo.data(),
                                     &flags, s),
              1);
    EXPECT_EQ(flags & 1, 0);

    // After the close the handle names no drive.
    ASSERT_EQ(a.ZelNVMeClosePCIeDrive(s), 1);
    uint8_t mode = 0;
    EXPECT_EQ(a.ZelPtestCheckRunMode(h, &mode, s), 0);
}

// The drive is still in ROM code because no MPISP was downloaded. The download and the SRAM test
// must both refuse, each with its own entry index in byte 0.
TEST_F(PretestLibraryDriveTest, OperationsNeedTheLoader) {
    AddDrive(0x00030000);
    ASSERT_EQ(Open(), 1);
    Bytes setting(6144, 0), param(1024, 0), isp(4096, 1);
    EXPECT_EQ(PretestLibraryApi.ZelPtestDownloadIsp(Handle(0), isp.data(), 8, param.data(), setting.data(), status_.data()),
              0);
    EXPECT_EQ(status_[0], 0x16);
    EXPECT_EQ(PretestLibraryApi.ZelPtestSramTest(Handle(0), status_.data()), 0);
    EXPECT_EQ(status_[0], 0x06);
    EXPECT_EQ(status_[1], 0x03);
}

TEST_F(PretestLibraryDriveTest, BadBlocksComeFromTheFlash) {
    sim::DriveConfig c;
    c.diskNumber = 1;
    c.firmwareState.initialMode = sim::RunMode::Mpisp;
    // Three known bad blocks in a small layout of four channels, two CEs and two planes, so that
    // each table and count below can be worked out by hand.
    c.firmwareState.badBlocks = {7, 901, 902};
    c.firmwareState.channels = 4;
    c.firmwareState.cesPerChannel = 2;
    c.firmwareState.planes = 2;
    station_.AddDrive(c);
    ASSERT_EQ(Open(), 1);
    const auto& a = PretestLibraryApi;
    uint32_t* h = Handle(0);
    uint8_t* s = status_.data();
    Bytes setting(6144, 0), param(1024, 0), org(0x40000, 0), erase(0x40000, 0), program(0x40000, 0),
        total(0x40000, 0), bitmap(1024, 0), counts(2048, 0);
    ASSERT_EQ(a.ZelPtestSetChCeMap(h, setting.data(), bitmap.data(), param.data(), s), 1);
    EXPECT_EQ(param[19], 2);
    // The status table has 64 bytes for each block, 16 for each channel and 4 for each CE. Block 7
    // is therefore found at 7 * 64 + 3 * 16 + 1 * 4 = 500, where bit 0 stands for plane 0.
    ASSERT_EQ(a.ZelPtestScanOrgBadBlock(h, org.data(), 0x200, setting.data(), s), 1);
    // Block 7 lies on channel 3, CE 1, plane 0.
    EXPECT_EQ(org[7 * 64 + 3 * 16 + 1 * 4], 0x01);
    ASSERT_EQ(a.ZelPtestScanEraseBadBlock(h, erase.data(), 0x200, total.data(), 0x200, setting.data(), s), 1);
    // Takes the original, erase and program tables together into the total table and into a map
    // with one bit per block. The program table is still all zero and adds nothing.
    ASSERT_EQ(a.ZelPtestGenBadBlockBitMap(param.data(), org.data(), 0x200, erase.data(), 0x200, program.data(), 0x200,
                                          total.data(), 0x200, bitmap.data(), 2, s),
              1);
    EXPECT_EQ(bitmap[0], 0x80);                  // block 7
    // The lowest bit of a byte is the lowest block. 901 and 902 are both in byte 112, at bits 5
    // and 6, so the byte is 0x20 + 0x40 = 0x60.
    EXPECT_EQ(bitmap[901 / 8], 0x60);            // blocks 901 and 902
    ASSERT_EQ(a.ZelPtestCalBadBlockCnt(total.data(), 0x200, counts.data(), 4, s), 1);
    int sum = 0;
    // The counts are kept in 32 bytes for each CE, with four CEs to a channel. Sixteen such groups
    // make the 512 bytes summed here, and CH3/CE1 starts at 13 * 32 = 416.
    for (int i = 0; i < 512; ++i) sum += counts[size_t(i)];
    EXPECT_EQ(sum, 3);
    EXPECT_EQ(counts[(3 * 4 + 1) * 32 + 0], 1);  // block 7 on CH3/CE1, unit 0

    ASSERT_EQ(a.ZelPtestSetDiskCapacity(h, setting.data(), param.data(), bitmap.data(), 2, s), 1);
    // 4096 blocks in groups of 32 give 128, and the three bad blocks take three away, so the two
    // words have to differ by 125.
    EXPECT_EQ(plat::LoadLe16(&status_[512]) - plat::LoadLe16(&status_[514]), 4096 / 32 - 3);
}

TEST_F(PretestLibraryDriveTest, TooManyBadBlocksFlagTheirChCe) {
    sim::DriveConfig c;
    c.diskNumber = 1;
    c.firmwareState.initialMode = sim::RunMode::Mpisp;
    c.firmwareState.badBlocks.clear();
    // A step of 8 keeps every block on the same channel and CE, so all 200 blocks, from 100 to
    // 1692, burden a single CE while the others stay free of bad blocks.
    for (uint32_t b = 0; b < 200; ++b) c.firmwareState.badBlocks.push_back(100 + b * 8);  // channel 0, CE 1
    station_.AddDrive(c);
    ASSERT_EQ(Open(), 1);
    Bytes setting(6144, 0), param(1024, 0), org(0x40000, 0), bitmap(1024, 0), none(0x40000, 0), total(0x40000, 0);
    const auto& a = PretestLibraryApi;
    ASSERT_EQ(a.ZelPtestTranDriveSettingTableToParamTable(Handle(0), setting.data(), param.data(), status_.data()), 1);
    ASSERT_EQ(a.ZelPtestScanOrgBadBlock(Handle(0), org.data(), 0x200, setting.data(), status_.data()), 1);
    // The all-zero table serves as both the erase and the program status, so only the original bad
    // blocks count.
    ASSERT_EQ(a.ZelPtestGenBadBlockBitMap(param.data(), org.data(), 0x200, none.data(), 0x200, none.data(), 0x200,
                                          total.data(), 0x200, bitmap.data(), 2, status_.data()),
              1);
    // The capacity call is the one that refuses; the scan and the bit map before it still succeed
    // with this many bad blocks.
    EXPECT_EQ(a.ZelPtestSetDiskCapacity(Handle(0), setting.data(), param.data(), bitmap.data(), 2, status_.data()), 0);
    EXPECT_EQ(status_[0], 0x15);
    EXPECT_EQ(status_[1], 0x01);
    // From byte 512 on there is one flag for each CE, four to a channel, so channel 0, CE 1 is
    // index 1. Checking all sixteen shows that no other CE is blamed.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(status_[512 + size_t(i)], i == 1 ? 1 : 0) << i;
}

// Every entry with a status table can be made to fail: result 0 and its status bytes.
TEST_F(PretestLibraryDriveTest, InjectedFailuresReturnZeroWithStatusBytes) {
    AddDrive(0x00030000, sim::RunMode::Mpisp);
    ASSERT_EQ(Open(), 1);
    const auto& a = PretestLibraryApi;
    uint32_t* h = Handle(0);
    uint8_t* s = status_.data();
    // The rows share these buffers and often pass one for several arguments, since only the result
    // and the status bytes are looked at. The dump needs the 16 MiB buffer, as in the programming
    // sequence.
    Bytes buf(0x40000, 0), buf2(0x40000, 0), buf3(0x40000, 0), big(16 * 1024 * 1024, 0);
    uint8_t* b = buf.data();
    uint8_t* b2 = buf2.data();
    uint8_t* b3 = buf3.data();
    uint8_t byte = 0;
    uint32_t sectors = 0;
    uint16_t length = 0;
    const struct {
        const char* entry;
        // The index expected in status byte 0. It does not always name one entry: both calls that
        // read the drive information report 0x1D.
        uint8_t index;
        // Each row is called twice, so the call is kept as a function. It captures by reference
        // and uses the current handle and buffers each time.
        std::function<uint8_t()> call;
    } cases[] = {
        {"_ZelPtestGetFlashId", 0x40, [&] { return a.ZelPtestGetFlashId(h, b, 4, s); }},
        {"_ZelPtestResetDrive", 0x1B, [&] { return a.ZelPtestResetDrive(h, 0, s); }},
        {"_ZelPtestReadDriveInfo", 0x1D, [&] { return a.ZelPtestReadDriveInfo(h, b, 2, s); }},
        {"_ZelPtestCheckRunMode", 0x01, [&] { return a.ZelPtestCheckRunMode(h, &byte, s); }},
        {"_ZelPtestDownloadMpisp", 0x03, [&] { return a.ZelPtestDownloadMpisp(h, b, 8, s); }},
        {"_ZelPtestDumpSysBlock", 0x1F, [&] { return a.ZelPtestDumpSysBlock(h, b, big.data(), b2, b3, b3, &byte, s); }},
        {"_ZelPtestSramTest", 0x06, [&] { return a.ZelPtestSramTest(h, s); }},
        {"_ZelPtestFlashConnectivityTest", 0x07, [&] { return a.ZelPtestFlashConnectivityTest(h, b, b2, 2, s); }},
        {"_ZelPtestSetChCeMap", 0x08, [&] { return a.ZelPtestSetChCeMap(h, b, b2, b3, s); }},
        {"_ZelPtestTranDriveSettingTableToParamTable", 0x09,
         [&] { return a.ZelPtestTranDriveSettingTableToParamTable(h, b, b2, s); }},
        {"_ZelPtestSetCardMode", 0x0A, [&] { return a.ZelPtestSetCardMode(h, b, 4, s); }},
        {"_ZelPtestTranAdj", 0x0D, [&] { return a.ZelPtestTranAdj(h, b, b2, b3, s); }},
        {"_ZELPtestProgramDummyAll", 0x41, [&] { return a.ZELPtestProgramDummyAll(h, b, b2, s); }},
        {"_ZelPtestChangeId", 0x42, [&] { return a.ZelPtestChangeId(h, b, b2, b3, 1, s); }},
        {"_ZelDataInVendorCmdReadFlashUniqueId", 0x43, [&] { return a.ZelDataInVendorCmdReadFlashUniqueId(h, b, 4, s); }},
        {"_ZelPtestScanOrgBadBlock", 0x12, [&] { return a.ZelPtestScanOrgBadBlock(h, b, 0x200, b2, s); }},
        {"_ZelPtestScanEraseBadBlock", 0x0F, [&] { return a.ZelPtestScanEraseBadBlock(h, b, 0x200, b2, 0x200, b3, s); }},
        {"_ZelPtestGenBadBlockBitMap", 0x10,
         [&] { return a.ZelPtestGenBadBlockBitMap(b, b2, 0x200, b2, 0x200, b2, 0x200, b3, 0x200, b, 2, s); }},
        {"_ZelPtestCalBadBlockCnt", 0x11, [&] { return a.ZelPtestCalBadBlockCnt(b, 0x200, b2, 4, s); }},
        {"_ZelPtestCheckRDTReport", 0x0E, [&] { return a.ZelPtestCheckRDTReport(h, b, b2, b3, b3, s); }},
        {"_ZelPtestSetSystemBlockAndBoundaryBlock", 0x13,
         [&] { return a.ZelPtestSetSystemBlockAndBoundaryBlock(h, b, b2, b3, 0x200, s); }},
        {"_ZelPtestGenDiffAddrTable", 0x14, [&] { return a.ZelPtestGenDiffAddrTable(h, b, b2, b3, b3, b, b2, s); }},
        {"_ZelPtestSetDiskCapacity", 0x15, [&] { return a.ZelPtestSetDiskCapacity(h, b, b2, b3, 2, s); }},
        {"_ZelPtestCalculateInfoBlockBufSize", 0x17,
         [&] {
             // Called through the second cell, with one number more than the first cell gets in
             // the programming sequence, but the fault and the call count go by the name of the
             // first: both cells lead to one export.
             return a.ZelPtestCalculateInfoBlockBufSize2(&sectors, &length, b, b2, 512u, 2u, 512u, 1u, 1u, 1u, 1u, 2u,
                                                         0x80u, 0x50u, 0x20u, 320u, 8u, 8u, s);
         }},
        {"_ZelPtestGenInfoBlockBuf", 0x18,
         [&] {
             return a.ZelPtestGenInfoBlockBuf(b, b2, b3, 1u, b, 512u, b, 2u, b, 512u, b, 1u, b, 1u, b, 1u, b, 1u, b, 2u,
                                              b, 0x80u, b, 0x50u, b, 320u, b, 8u, s);
         }},
        {"_ZelPtestSaveInfoBlock", 0x19, [&] { return a.ZelPtestSaveInfoBlock(h, b, b2, 8, b3, s); }},
        {"_ZelPtestSaveInfoBlockOnly", 0x44, [&] { return a.ZelPtestSaveInfoBlockOnly(h, b, 8, b2, s); }},
        {"_ZelPtestDownloadIsp", 0x16, [&] { return a.ZelPtestDownloadIsp(h, b, 8, b2, b3, s); }},
        {"_ZelPtestCompareInfoCheckSum", 0x21, [&] { return a.ZelPtestCompareInfoCheckSum(h, b, b2, 8, s); }},
        {"_ZelPtestWriteMpInfo", 0x1A, [&] { return a.ZelPtestWriteMpInfo(h, b, 16, b2, s); }},
        {"_ZelPtestChkGPIOSetting", 0x05, [&] { return a.ZelPtestChkGPIOSetting(h, b, b2, 1, s); }},
        {"_ZelPtestTranRTC", 0x0B, [&] { return a.ZelPtestTranRTC(h, b, s); }},
        {"_ZelPtestSetPMIC", 0x0C, [&] { return a.ZelPtestSetPMIC(h, b, b2, s); }},
        {"_ZelPtestReadRomVersion", 0x04, [&] { return a.ZelPtestReadRomVersion(h, b, 1, &byte, s); }},
        {"_ZelDataInVendorCmdReadPhysicalPageForRDT", 0x45,
         [&] { return a.ZelDataInVendorCmdReadPhysicalPageForRDT(h, b, 32, 1, 0, s); }},
        {"_ZelPtestRefRTLastBad", 0x20, [&] { return a.ZelPtestRefRTLastBad(h, 1, b, b2, b3, b, b2, s); }},
        {"_ZELPtestShallowEraseFix", 0x23, [&] { return a.ZELPtestShallowEraseFix(h, b, b2, s); }},
        {"_ZelPtestRomCodeTag", 0x2B, [&] { return a.ZelPtestRomCodeTag(h, &byte, b, s); }},
        {"_ZelNVMePassThrough", 0x2A, [&] { return a.ZelNVMePassThrough(h, b, 16, 0xC2, 0x58, 0, 0, 0, s); }},
        {"_ZelNVMeReadSector", 0x48, [&] { return a.ZelNVMeReadSector(h, b, 0, 1, s); }},
        {"_ZelNVMeWriteSector", 0x49, [&] { return a.ZelNVMeWriteSector(h, b, 0, 1, s); }},
        {"_ZelNVMeIdentifyDevice", 0x1C, [&] { return a.ZelNVMeIdentifyDevice(h, b, 8, 0, 1, s); }},
        {"_ZelNVMeStopDevDriver", 0x4A, [&] { return a.ZelNVMeStopDevDriver(h, s); }},
        {"_ZelNVMeRecoveryDevDriver", 0x4B, [&] { return a.ZelNVMeRecoveryDevDriver(h, s); }},
        {"_ZelDataInVendorCmdReadFlashId", 0x4D, [&] { return a.ZelDataInVendorCmdReadFlashId(h, b, 4, s); }},
        {"_ZelDataInVendorCmdReadRam", 0x29, [&] { return a.ZelDataInVendorCmdReadRam(h, b, 64, 0x40040000, s); }},
        {"_ZelDataInVendorCmdFlashConnectivityTest", 0x4E,
         [&] { return a.ZelDataInVendorCmdFlashConnectivityTest(h, b, 2, s); }},
        {"_ZelDataInVendorCmdReadPhysicalPage", 0x4F,
         [&] { return a.ZelDataInVendorCmdReadPhysicalPage(h, b, 32, 1, 0, s); }},
        {"_ZelDataInVendorCmdReadDriveInfo", 0x1D, [&] { return a.ZelDataInVendorCmdReadDriveInfo(h, b, 4, s); }},
        {"_ZelDataInVendorCmdReadGlobEraseCnt", 0x02, [&] { return a.ZelDataInVendorCmdReadGlobEraseCnt(h, b, 1, s); }},
        {"_ZelDataOutVendorCmdDownloadFirmware", 0x50,
         [&] { return a.ZelDataOutVendorCmdDownloadFirmware(h, b, 8, s); }},
        {"_ZelDataOutVendorCmdWriteRam", 0x28, [&] { return a.ZelDataOutVendorCmdWriteRam(h, b, 128, 0x40040000, s); }},
        {"_ZelDataOutVendorCmdWritePhysicalPage", 0x51,
         [&] { return a.ZelDataOutVendorCmdWritePhysicalPage(h, b, 32, 1, 0, s); }},
        {"_ZelDataOutVendorCmdProgSpiRom", 0x1E, [&] { return a.ZelDataOutVendorCmdProgSpiRom(h, b, 8, s); }},
        {"_ZelNonDataVendorCmdErasePhysicalBlock", 0x26,
         [&] { return a.ZelNonDataVendorCmdErasePhysicalBlock(h, 1, 0, 0, 0, 0, 0x84, s); }},
        {"_ZelNonDataVendorCmdResetCpu", 0x52, [&] { return a.ZelNonDataVendorCmdResetCpu(h, s); }},
        {"_ZelNVMeOpenPCIeDrive", 0x46, [&] { return a.ZelNVMeOpenPCIeDrive(nullptr, &byte, s); }},
        {"_ZelNVMeClosePCIeDrive", 0x47, [&] { return a.ZelNVMeClosePCIeDrive(s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        status_[0] = status_[1] = 0;
        // The fault gives reason 0x5A and takes effect on the second call only, which shows that
        // faults can be aimed at a certain call.
        Lib().AddFault(sim::LibraryFault::Fail(c.entry, 0x5A, 2));
        // Calls made by the open or by earlier rows must not count towards the two expected below.
        Lib().ClearCalls();
        c.call();  // the first call is not the one that fails
        // Cleared once more, so the two bytes checked below come from the failing call and not
        // from the first one.
        status_[0] = status_[1] = 0;
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(status_[0], c.index);
        EXPECT_EQ(status_[1], 0x5A);
        EXPECT_EQ(Lib().CallCount(c.entry), 2);
    }

    // The three calls without a status table fail through their result alone.
    Lib().AddFault(sim::LibraryFault::Fail("_ZelNVMeFormat"));
    Lib().AddFault(sim::LibraryFault::Fail("_ZelNVMeWriteLba"));
    Lib().AddFault(sim::LibraryFault::Fail("_ZelNVMeReadLba"));
    EXPECT_EQ(a.ZelNVMeFormat(h), 0);
    EXPECT_EQ(a.ZelNVMeWriteLba(h, b, 0, 8, 10000), 0);
    EXPECT_EQ(a.ZelNVMeReadLba(h, b, 0, 8, 10000), 0);
}

TEST_F(PretestLibraryDriveTest, InjectedAnswersAndFlags) {
    AddDrive(0x00030000, sim::RunMode::Mpisp);
    ASSERT_EQ(Open(), 1);
    Bytes buf(0x10000, 0);
    // An injected answer reaches the caller unchanged, so a result can be something other than 0
    // or 1.
    Lib().AddFault(sim::LibraryFault::Fail("_ZelPtestSaveInfoBlock").Answer(2));
    EXPECT_EQ(PretestLibraryApi.ZelPtestSaveInfoBlock(Handle(0), buf.data(), buf.data(), 8, buf.data(), status_.data()), 2);

    std::vector<uint8_t> flags(16, 0);
    flags[4 * 2 + 1] = 1;  // CH2 CE1
    Lib().AddFault(sim::LibraryFault::Fail("_ZelPtestTranAdj", 0x03).Flags(flags));
    // The area is filled with 0xEE first. Sixteen flags are injected but 64 bytes are checked, so
    // the rest must have been set to zero and not left alone.
    std::fill(status_.begin() + 512, status_.begin() + 576, 0xEE);
    EXPECT_EQ(PretestLibraryApi.ZelPtestTranAdj(Handle(0), buf.data(), buf.data(), buf.data(), status_.data()), 0);
    EXPECT_EQ(status_[0], 0x0D);
    EXPECT_EQ(status_[1], 0x03);
    // Channel 2, CE 1 is index 2 * 4 + 1 = 9.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(status_[512 + size_t(i)], i == 9 ? 1 : 0) << i;

    // A powered-off drive answers nothing.
    station_.Drives()[0]->SetPresent(false);
    uint8_t mode = 0;
    EXPECT_EQ(PretestLibraryApi.ZelPtestCheckRunMode(Handle(0), &mode, status_.data()), 0);
    // The handle is still known after the power-off, so the reason is 0xFE and not the 0xFF of an
    // unknown handle.
    EXPECT_EQ(status_[1], 0xFE);
}

TEST_F(PretestLibraryDriveTest, PortIdsAreCollectedOnceEach) {
    AddDrive(0x00030008);
    AddDrive(0x00030008);  // behind the same PCI location
    AddDrive(0x00050000);
    ASSERT_EQ(Open(), 3);
    // A fill other than zero shows that the collection itself clears the entries it does not use.
    std::fill(std::begin(LibraryDevicePortIds), std::end(LibraryDevicePortIds), 0xAAAAAAAAu);
    EXPECT_EQ(CollectLibraryDevicePortIds(3), 0);
    // The port id joins two bytes of the location word, bits 16 to 23 above bits 0 to 7:
    // 0x00030008 becomes 0x0308.
    EXPECT_EQ(LibraryDevicePortIds[0], 0x0308u);
    // A repeated id leaves a zero at its own index and the later ids do not move up, so an index
    // still means the same device.
    EXPECT_EQ(LibraryDevicePortIds[1], 0u);
    EXPECT_EQ(LibraryDevicePortIds[2], 0x0500u);
    for (size_t i = 3; i < kLibraryDevicePortIdCount; ++i) EXPECT_EQ(LibraryDevicePortIds[i], 0u);

    // A device that does not answer ends the collection.
    Lib().AddFault(sim::LibraryFault::Fail("_NVMePassThruVendorIOCTL").OnDevice(1));
    EXPECT_EQ(CollectLibraryDevicePortIds(3), -1);
    EXPECT_EQ(LibraryDevicePortIds[0], 0x0308u);
    // The third device is not asked after the failure. Its entry is zero and not the 0x0500 of the
    // first run, so the table is cleared before the collection starts.
    EXPECT_EQ(LibraryDevicePortIds[2], 0u);
    // Three calls in the first collection and two in the second, which ended at the device that
    // failed.
    EXPECT_EQ(Lib().CallCount("_NVMePassThruVendorIOCTL"), 5);
}

// A bridge tester port is named by the word its port object reads, so the run start finds
// the port's library device; a drive behind the miniport by its PCI location word.
TEST_F(PretestLibraryDriveTest, SiblingLibraryNamesBridgeTesterPortsByTheirPortWord) {
    plat::VirtualClock clock;
    plat::ScopedClock clockScope{&clock};
    sim::StationBuilder build(station_);
    AddDrive(0x00030000);
    auto hub = build.Hub(build.UsbController(0, 4), 1, 0x2109, 0x2817, 4);
    for (uint32_t p = 1; p <= 2; ++p) {
        sim::UsbDiskSpec spec;
        // Disk number 1 belongs to the NVMe drive added above, so the bridge testers become 2 and
        // 3.
        spec.diskNumber = int(1 + p);
        spec.usbSerial = "BRT000" + std::to_string(p);
        spec.driveSerial = "QVUSB000" + std::to_string(p);
        sim::BridgeTesterConfig board;
        board.boardWord = 0x20 + p;
        build.BridgeTester(hub, 2 * p, spec, board);
    }
    AspiLib list;
    list.EnumerateDevices(probe::kMiniport | probe::kBridgeTester, 10);
    std::vector<uint32_t> portWords;
    for (int i = 0; i < list.GetStorageDeviceCount(); ++i) {
        StorageDevice* device = list.GetStorageDevice(i);
        QV5520RN port;
        // The list also holds the NVMe drive behind the miniport. The flag is tested first, so
        // Attach is tried on bridge testers only.
        if ((device->GetFlags() & devflag::kUsbBridgeTester) && port.Attach(device))
            portWords.push_back(port.ReadPortLocation());
    }
    // The expected words differ in the low byte as the hub ports do, 2 and 4, so the two testers
    // cannot be mistaken for each other.
    ASSERT_EQ(portWords, (std::vector<uint32_t>{0xA1020402u, 0xA2020404u}));
    // The program's own device list is closed before the library opens the same devices.
    list.CloseAllStorageDevices();

    ASSERT_EQ(Open(), 3);
    const uint32_t expected[] = {0x00030000u, portWords[0], portWords[1]};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        uint8_t word[4] = {};
        // The sibling's pass-through reports success with 0, unlike the pretest library's entries,
        // which return 1.
        EXPECT_EQ(PretestLibraryApi.NVMePassThruVendorIOCTL(i, word, 4, kLibraryPortIdControlCode), 0);
        EXPECT_EQ(plat::LoadLe32(word), expected[i]);
    }
}

TEST_F(PretestLibraryDriveTest, DeviceTimeOutIsAtLeastTenSeconds) {
    AddDrive(0x00030000);
    AddDrive(0x00040000);
    ASSERT_EQ(Open(), 2);
    const struct {
        int count, timeout;
        // Timeouts below ten seconds, negative ones included, are raised to 10; 10 itself and
        // longer ones are passed on as they are.
        uint32_t expected;
    } cases[] = {{2, 3, 10}, {2, 10, 10}, {2, 30, 30}, {2, -5, 10}};
    for (const auto& c : cases) {
        SetLibraryDeviceTimeOut(c.count, c.timeout);
        for (const auto& d : station_.Drives()) EXPECT_EQ(Lib().StateOf(d).timeoutSeconds, c.expected) << c.timeout;
    }
    Lib().ClearCalls();
    // With a count of zero there is no device to set, so the library must not be called at all.
    SetLibraryDeviceTimeOut(0, 3);
    EXPECT_EQ(Lib().CallCount("_SetDeviceTimeOutNVMe"), 0);
}

TEST_F(PretestLibraryDriveTest, CloseAtRunEnd) {
    AddDrive(0x00030000);
    CloseLibraryPCIeDrives();  // no devices found: no call
    EXPECT_EQ(Lib().CallCount("_ZelNVMeClosePCIeDrive"), 0);

    ASSERT_EQ(Open(), 1);
    CloseLibraryPCIeDrives();
    EXPECT_EQ(Lib().CallCount("_ZelNVMeClosePCIeDrive"), 1);
    EXPECT_FALSE(Lib().IsOpen());
    // Because the count is kept, a second close at run end calls the library again. The failure
    // case below depends on that.
    EXPECT_EQ(LibraryDriveInfo.DeviceCount, 1);  // the count byte stays
    EXPECT_EQ(sink_.Count(), 0u);

    Lib().AddFault(sim::LibraryFault::Fail("_ZelNVMeClosePCIeDrive"));
    CloseLibraryPCIeDrives();
    // A failed close is reported in one message box. The earlier close that succeeded added none.
    ASSERT_EQ(sink_.Count(), 1u);
    EXPECT_EQ(sink_.Last().caption, QStringLiteral("ZelNVMeClosePCIeDrive Error"));
    EXPECT_EQ(sink_.Last().text, QStringLiteral("ZelNVMeClosePCIeDrive Fail"));
    EXPECT_EQ(sink_.Last().flags, 16);
}

}  // namespace
