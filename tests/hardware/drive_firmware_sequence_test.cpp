// Sequences of vendor and standard commands against the simulated drive's firmware state.
#include "hardware/controller_rig.h"
#include "hardware/nvme_namespaces.h"
#include "hardware/sha256.h"
#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testutil::ControllerRig;
using testutil::Face;

namespace {

// An image whose revision area (bytes 0xFFF0..0xFFF7) carries the revision text.
std::vector<uint8_t> FirmwareImage(size_t size, const std::string& revision, uint8_t fill) {
    std::vector<uint8_t> image(size);
    // The pattern repeats every 251 bytes, which does not divide 16384. Neighbouring pieces
    // therefore differ, and a swapped or repeated piece shows when the stored image is compared.
    for (size_t i = 0; i < size; ++i) image[i] = uint8_t(fill + i % 251);
    // The image must reach at least to 0xFFF8 and the text may have at most 8 bytes, or the copy
    // leaves the revision area.
    std::memcpy(&image[0xFFF0], revision.data(), revision.size());
    return image;
}

std::vector<uint8_t> MpInformation(const std::string& serial, const std::string& model) {
    std::vector<uint8_t> mp(8192);
    for (size_t i = 0; i < mp.size(); ++i) mp[i] = uint8_t(i * 13);
    // Serial (20 bytes) and model (40 bytes) are padded with blanks over the pattern. Nothing cuts
    // a longer text, so callers must keep within these lengths.
    std::memset(&mp[0x1200], ' ', 20);
    std::memcpy(&mp[0x1200], serial.data(), serial.size());
    std::memset(&mp[0x1220], ' ', 40);
    std::memcpy(&mp[0x1220], model.data(), model.size());
    return mp;
}

// The firmware update run: 16 KiB pieces at growing offsets, the last piece the rest.
void DownloadInPieces(QV5520RN& controller, const std::vector<uint8_t>& image) {
    // For 100000 bytes this sends six pieces of 16384 and a last one of 1696 at offset 98304. A
    // failed assertion only leaves this helper; the calling test goes on.
    for (uint32_t offset = 0; offset < image.size(); offset += 16384) {
        const uint32_t piece = uint32_t(std::min<size_t>(16384, image.size() - offset));
        ASSERT_EQ(controller.NvmeFirmwareDownload(image.data() + offset, piece, offset), 0) << offset;
    }
}

std::string SlotOneRevision(QV5520RN& controller) {
    std::vector<uint8_t> log(512);
    // Page 3 is the NVMe firmware slot log, where the revision of slot 1 starts at byte 8, padded
    // with blanks. The check is not fatal because gtest's fatal ones need a function that returns
    // void.
    EXPECT_EQ(controller.NvmeGetLogPage(log.data(), 3, 512, 0xFFFFFFFF), 0);
    std::string rev(reinterpret_cast<const char*>(&log[8]), 8);
    while (!rev.empty() && rev.back() == ' ') rev.pop_back();
    return rev;
}

}  // namespace

// Walks the drive through its three run modes: 2 is running ISP firmware, 0 the ROM code and 1 the
// loader. The forced reset leads to 0, a loader download from there to 1, and a plain reset with
// firmware in flash back to 2. The steps depend on each other, so most failures are fatal.
TEST(DriveFirmwareSequence, RomMpispIspAndMpInformation) {
    ControllerRig rig;
    QV5520RN& c = rig.controller;
    ASSERT_TRUE(rig.attached);
    EXPECT_EQ(rig.RunMode(), 2);

    // A loader cannot be sent to running ISP firmware; the forced reset brings the ROM code.
    std::vector<uint8_t> mpisp(40960, 0x4D);
    std::memcpy(&mpisp[mpisp.size() - 16], "MPISP123", 8);  // the loader's version
    EXPECT_EQ(c.VendorDownloadInPackets(mpisp.data(), 40960, 32, 0), -1);
    ASSERT_EQ(c.VendorResetDrive(true), 0);
    EXPECT_EQ(rig.RunMode(), 0);
    EXPECT_EQ(rig.FirmwareRevision(), "0240");

    ASSERT_EQ(c.VendorDownloadInPackets(mpisp.data(), 40960, 32, 0), 0);
    EXPECT_EQ(rig.RunMode(), 1);
    EXPECT_EQ(rig.FirmwareRevision(), "MPISP123");

    // MP information written and read back equal, also through the information-block page.
    const auto mp = MpInformation("SN-NEW-0001", "QV5520 PRODUCED MODEL");
    ASSERT_EQ(c.VendorWriteMpInfo(mp.data(), 8192), 0);
    std::vector<uint8_t> back(8192);
    ASSERT_EQ(c.VendorReadMpInfo(back.data(), 8192), 0);
    EXPECT_EQ(back, mp);
    std::vector<uint8_t> info(1024);
    ASSERT_EQ(c.VendorReadDriveInfo(info.data(), 1024), 0);
    std::vector<uint8_t> page(1024);
    // Byte 42 of the drive information gives the block to read, so the drive information has to be
    // fetched first.
    ASSERT_EQ(c.VendorReadFlashPage(page.data(), 1024, {.block = info[42], .page = 0, .a = 2}, 0x81), 0);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), mp.begin()));
    // The option table as the burn-in QC reads it: address byte 2 with block 0.
    std::vector<uint8_t> table(8192);
    ASSERT_EQ(c.VendorReadFlashPage(table.data(), 8192, {.block = 0, .page = 0, .a = 2}, 0x81), 0);
    EXPECT_EQ(table, mp);

    // ISP firmware in 16 KiB chunks; the reset boots it with the MP information's identity.
    const auto isp = FirmwareImage(128 * 1024, "ISP00042", 3);
    // The last argument is the chunk's number, 0 to 7 for 128 KiB, and not a byte offset as in
    // NvmeFirmwareDownload.
    for (uint32_t chunk = 0; chunk < isp.size() / 16384; ++chunk)
        ASSERT_EQ(c.VendorDownloadIspChunk(isp.data() + chunk * 16384, 16384, chunk), 0);
    ASSERT_EQ(c.VendorWriteIndexBlock(), 0);
    // Writing the firmware and its index block does not start it; the loader keeps running until
    // the reset below.
    EXPECT_EQ(rig.FirmwareRevision(), "MPISP123");
    ASSERT_EQ(c.VendorResetDrive(false), 0);
    EXPECT_EQ(rig.RunMode(), 2);
    EXPECT_EQ(rig.FirmwareRevision(), "ISP00042");
    char serial[20];
    c.CopySerialNumber(serial, sizeof serial);
    // The copied field is not relied on to end in a zero, so the string is built with an explicit
    // length.
    EXPECT_EQ(std::string(serial, 11), "SN-NEW-0001");
    EXPECT_EQ(rig.Firmware().IspImage(), isp);
    EXPECT_TRUE(rig.Firmware().IndexBlockWritten());
}

TEST(DriveFirmwareSequence, CommandsRefusedOutsideTheirRunMode) {
    ControllerRig rig;
    QV5520RN& c = rig.controller;
    std::vector<uint8_t> data(16384, 1);
    // In ISP mode: no loader work.
    EXPECT_EQ(c.VendorDownloadIspChunk(data.data(), 16384, 0), -1);
    EXPECT_EQ(c.VendorDoPretest(data.data(), 1024), -1);
    // In the NVMe generic status codes 0x0C is a command sequence error: the command is known but
    // comes at the wrong time.
    EXPECT_EQ(c.GetLastStatusCode(), 0x0C);
    // In ROM mode: nothing is written to flash.
    ASSERT_EQ(c.VendorResetDrive(true), 0);
    EXPECT_EQ(c.VendorWriteMpInfo(data.data(), 8192), -1);
    EXPECT_FALSE(c.VendorProgramSpiRom(data.data(), 4096));
    // A reset without firmware in flash stays in the ROM code.
    rig.Firmware().SetIspPresent(false);
    ASSERT_EQ(c.VendorResetDrive(false), 0);
    EXPECT_EQ(rig.RunMode(), 0);
}

TEST(DriveFirmwareSequence, FirmwarePretestRun) {
    ControllerRig rig;
    QV5520RN& c = rig.controller;
    ASSERT_EQ(c.VendorResetDrive(true), 0);
    // The loader in 32 KiB chunks at sector offsets 0, 64, ... with the last flagged.
    std::vector<uint8_t> mpisp(131072, 0x21);
    // 100000 bytes make three chunks of 32768 and leave 1696. The last call starts at byte 98304
    // with sector offset 192, yet still sends a full 32768 bytes, so it ends at 131072. That is
    // why the buffer is larger than the 100000 bytes being counted.
    uint32_t remaining = 100000, at = 0, offset = 0;
    for (; remaining > 32768; remaining -= 32768, at += 32768, offset += 64)
        ASSERT_EQ(c.VendorDownloadChunk(mpisp.data() + at, 32768, offset, false), 0);
    ASSERT_EQ(c.VendorDownloadChunk(mpisp.data() + at, 32768, offset | 0x80000000u, true), 0);
    EXPECT_EQ(rig.RunMode(), 1);

    std::vector<uint8_t> table(6144, 0x61);
    ASSERT_EQ(c.VendorWriteRam(table.data(), 6144, 0x40180000), 0);
    std::vector<uint8_t> ram(512);
    // Reads from 1024 bytes into the table just written, so the address has to be honoured as an
    // offset within RAM.
    ASSERT_EQ(c.VendorReadRam(ram.data(), 512, 0x40180000 + 1024), 0);
    EXPECT_EQ(ram[0], 0x61);
    // The second loader image at address 0 need not fill whole sectors: Dword 14 counts the whole ones.
    std::vector<uint8_t> mpisp2(10004);
    for (size_t i = 0; i < mpisp2.size(); ++i) mpisp2[i] = uint8_t(i * 3 + 1);
    // 10004 bytes are 19 whole sectors (9728 bytes) and 276 more. The read buffer starts as zeros,
    // so a lost tail would show in the comparison.
    ASSERT_EQ(c.VendorWriteRam(mpisp2.data(), 10004, 0), 0);
    std::vector<uint8_t> back(10004);
    ASSERT_EQ(c.VendorReadRam(back.data(), 10004, 0), 0);
    EXPECT_EQ(back, mpisp2);

    std::vector<uint8_t> report(1024);
    ASSERT_EQ(c.VendorDoPretest(report.data(), 1024), 0);
    // Filled with 0xFF so that the zeros checked below must have come from the drive.
    std::vector<uint8_t> debug(512, 0xFF);
    ASSERT_TRUE(c.VendorReadPretestDebugInfo(debug.data(), 512));
    EXPECT_EQ(debug[17], 0);
    EXPECT_EQ(debug[18] | debug[20] << 8, 0);
    rig.Firmware().SetPretestStatus(0x0102);
    ASSERT_TRUE(c.VendorReadPretestDebugInfo(debug.data(), 512));
    // The status is split over two bytes that are not neighbours: 0x0102 arrives as 0x02 in byte
    // 18 and 0x01 in byte 20.
    EXPECT_EQ(debug[18] | debug[20] << 8, 0x0102);
    std::vector<uint8_t> info(2048);
    ASSERT_EQ(c.VendorReadDriveInfo(info.data(), 2048), 0);
    EXPECT_EQ(plat::LoadLe16(&info[62]), 12);

    std::vector<uint8_t> key(1024, 0x4B);
    // The key is only handed over here; the next command burns it, so the order cannot be swapped.
    ASSERT_EQ(c.VendorDownloadEfuseKey(key.data(), 1024), 0);
    ASSERT_EQ(c.VendorProgramEfuseKey(), 0);
    EXPECT_TRUE(rig.Firmware().EfuseProgrammed());
    ASSERT_EQ(c.VendorResetDrive(false), 0);
    std::vector<uint8_t> psid(512, 0x50);
    ASSERT_EQ(c.VendorWritePsid(psid.data(), 512), 0);
    ASSERT_EQ(c.VendorProgramProductionFlag(), 0);
    EXPECT_EQ(rig.Firmware().PsidBlock(), psid);
    EXPECT_TRUE(rig.Firmware().ProductionFlag());

    std::vector<uint8_t> lane(512);
    ASSERT_EQ(c.VendorReadPretestReport(lane.data(), 512), 0);
    EXPECT_EQ((lane[130] >> 4) & 7, 4);
}

TEST(DriveFirmwareSequence, SystemBlocksErasedDropToRom) {
    ControllerRig rig;
    QV5520RN& c = rig.controller;
    std::vector<uint8_t> counts(4096);
    ASSERT_EQ(c.VendorReadGlobalEraseCount(counts.data(), 4096), 0);
    const uint16_t before = plat::LoadLe16(&counts[2]);
    ASSERT_EQ(c.VendorResetDrive(true), 0);
    std::vector<uint8_t> mpisp(32768, 0x33);
    // A single chunk is both first and last: sector offset 0 with the top bit set and the last
    // flag true.
    ASSERT_EQ(c.VendorDownloadChunk(mpisp.data(), 32768, 0x80000000u, true), 0);
    // Erases 20 blocks on 4 channels, 80 in all. This takes the system blocks with it, which the
    // final reset depends on.
    for (uint16_t block = 0; block < 20; ++block)
        for (uint8_t channel = 0; channel < 4; ++channel)
            ASSERT_EQ(c.VendorErasePhysicalBlock(block, channel, 0, 0x84), 0);
    ASSERT_EQ(c.VendorReadGlobalEraseCount(counts.data(), 4096), 0);
    // One erase on each of the 4 channels adds up in the same block's count.
    EXPECT_EQ(plat::LoadLe16(&counts[2]), before + 4);
    EXPECT_EQ(plat::LoadLe16(&counts[14]), 0xFFFF);  // a bad block keeps its mark
    ASSERT_EQ(c.VendorResetDrive(false), 0);
    // The same plain reset that boots the firmware elsewhere ends in the ROM code here, since the
    // blocks it would boot from are erased.
    EXPECT_EQ(rig.RunMode(), 0);
}

TEST(DriveFirmwareSequence, MpInformationRewrittenPageByPage) {
    ControllerRig rig;
    QV5520RN& c = rig.controller;
    std::vector<uint8_t> info(2048);
    // Read before the forced reset, while the firmware still runs; the address and page sizes
    // below are all worked out from this copy.
    ASSERT_EQ(c.VendorReadDriveInfo(info.data(), 2048), 0);
    ASSERT_EQ(c.VendorResetDrive(true), 0);
    std::vector<uint8_t> mpisp(32768, 0x33);
    ASSERT_EQ(c.VendorDownloadChunk(mpisp.data(), 32768, 0x80000000u, true), 0);

    // The MP-information block's address from its number (byte 34) and the geometry.
    const uint32_t n = info[34], planes = info[19], channels = info[20], interleave = info[22], dies = info[23];
    // The number counts through all dies and planes of one block before moving to the next. For
    // example n = 45 with 2 planes, 4 channels, interleave 8 and 2 dies: block 45 / 16 = 2, r =
    // 13, plane 1, s = 5, x = 1, channel 1, ce 0, die 1. None of the four geometry values may be
    // 0.
    const uint32_t block = n / (interleave * planes), r = n % (interleave * planes);
    const uint32_t plane = r / interleave, s = r % interleave, x = s / channels;
    const uint32_t channel = s % channels, ce = x / dies, die = x % dies;
    const uint32_t pageBytes = info[67] * 512u;
    // Flash pages can only be programmed after an erase, so this has to come before the page
    // writes.
    ASSERT_EQ(c.VendorErasePhysicalBlock(uint16_t(block), uint8_t(channel), 0, 0x85), 0);
    std::vector<uint8_t> image(pageBytes + 512, 0);
    const auto mp = MpInformation("CHANGED-SERIAL-07", "CHANGED MODEL");
    std::memcpy(image.data(), mp.data(), 8192);
    // The 512 bytes after the page data have 32 bytes for each plane; the mark goes to the start
    // of this plane's share.
    image[pageBytes + plane * 32] = 0xE7;
    // Every page of the block gets the same image, so page 1 can stand for the rest when it is
    // read back.
    for (uint32_t p = 0; p < plat::LoadLe16(&info[72]); ++p)
        ASSERT_TRUE(c.VendorWritePhysicalPage(image.data(), uint32_t(image.size()),
                                              {block, p, uint8_t(plane), 0, uint8_t(channel), uint8_t(ce), uint8_t(die)},
                                              0xC5));
    std::vector<uint8_t> page(pageBytes + 512);
    ASSERT_TRUE(c.VendorReadPhysicalPage(page.data(), uint32_t(page.size()),
                                         {block, 1, uint8_t(plane), 0, uint8_t(channel), uint8_t(ce), uint8_t(die)}, 0xC5));
    EXPECT_EQ(page, image);
    ASSERT_EQ(c.VendorResetDrive(false), 0);
    std::vector<uint8_t> id(4096);
    ASSERT_TRUE(c.NvmeIdentify(id.data(), 0, true));
    // Identify Controller has the serial at byte 4 and the model at byte 24. Finding the new texts
    // there shows that the reset took its identity from the rewritten block.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&id[4]), 17), "CHANGED-SERIAL-07");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&id[24]), 13), "CHANGED MODEL");
}

TEST(DriveFirmwareSequence, OptionChangeBlockCarriesItsDigest) {
    ControllerRig rig;
    QV5520RN& c = rig.controller;
    std::vector<uint8_t> block(1024, 0);
    block[0] = 0x02 | 0x04;
    std::memcpy(&block[24], "NEWSERIAL-0000000042", 20);
    std::memcpy(&block[44], "NEW MODEL NAME", 14);
    // The digest fills the last 32 bytes and is taken over all 1024 while those are still zero.
    // Fields must be set before this line, and any later change makes the block invalid.
    Sha256Digest(block.data(), 1024, &block[992]);
    std::vector<uint8_t> broken = block;
    // Changes one bit inside the serial without renewing the digest, so the drive must refuse the
    // block.
    broken[30] ^= 1;
    EXPECT_EQ(c.VendorLsChange(broken.data(), 1024), -1);
    ASSERT_EQ(c.VendorLsChange(block.data(), 1024), 0);
    const auto options = rig.Firmware().OptionTable();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&options[268]), 20), "NEWSERIAL-0000000042");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&options[296]), 14), "NEW MODEL NAME");
    // Sub-operation 0x97 with 8192 bytes is the MP information, with other lengths nothing.
    EXPECT_EQ(c.VendorWriteMpInfo(block.data(), 512), -1);
}

// ------------------------------------------------------------------ firmware update

class FirmwareUpdate : public ::testing::TestWithParam<Face> {};

TEST_P(FirmwareUpdate, PiecesAndCommitChangeTheRevision) {
    ControllerRig rig(GetParam());
    QV5520RN& c = rig.controller;
    ASSERT_TRUE(rig.attached);
    const std::string before = rig.FirmwareRevision();
    const auto image = FirmwareImage(100000, "FWUPD001", 9);
    DownloadInPieces(c, image);
    // Action 3 on slot 1 asks for activation without a reset.
    ASSERT_EQ(c.NvmeFirmwareCommit(3, 1), 0);
    // The slot log names the new revision at once on every face, even where the running firmware
    // is still the old one.
    EXPECT_EQ(SlotOneRevision(c), "FWUPD001");
    EXPECT_EQ(rig.Firmware().IspImage(), image);
    if (GetParam() != Face::Inbox) {
        EXPECT_EQ(rig.FirmwareRevision(), "FWUPD001");  // replaced and activated at once
    } else {
        EXPECT_EQ(rig.FirmwareRevision(), before);  // the inbox driver's commit activates at the next reset
    }
    ASSERT_EQ(c.VendorResetDrive(false), 0);
    EXPECT_EQ(rig.FirmwareRevision(), "FWUPD001");
    // Zero-filled and longer than the 8-character revision, so the text can be read as a C string.
    char fw[16] = {};
    c.CopyFirmwareRevision(fw, sizeof fw);
    EXPECT_EQ(std::string(fw), "FWUPD001");
}

// The generated names become part of the test names, so FaceName must give a different, purely
// alphanumeric text for each face.
INSTANTIATE_TEST_SUITE_P(Faces, FirmwareUpdate, ::testing::Values(Face::Miniport, Face::Inbox, Face::Bridge),
                         [](const auto& info) { return std::string(testutil::FaceName(info.param)); });

// ------------------------------------------------------------------ namespaces

TEST(SlcNamespaceSplit, EndToEnd) {
    ControllerRig rig;
    QV5520RN& c = rig.controller;
    std::vector<uint8_t> id(4096);
    ASSERT_TRUE(c.NvmeIdentify(id.data(), 1, false));
    // Taken before anything is deleted, because namespace 1 is gone afterwards and this is the
    // amount to be split.
    const uint32_t capacity = plat::LoadLe32(&id[8]);  // NCAP, low half
    ASSERT_GT(capacity, 0u);

    EXPECT_TRUE(FormatAllNamespaces(&c));
    // Follows the order NVMe expects: detach, delete, set the split mode, create, attach.
    EXPECT_TRUE(DetachNamespace(&c, 1));
    EXPECT_FALSE(DetachNamespace(&c, 2));  // there is none
    EXPECT_TRUE(DeleteAllNamespaces(&c));
    std::vector<uint8_t> info(4096);
    ASSERT_EQ(c.VendorReadDriveInfo(info.data(), 4096), 0);
    const uint32_t unit = plat::LoadLe32(&info[76]);
    uint32_t slc = 0, normal = 0;
    // Divides the old capacity into a 20 percent SLC share and a normal one, using the unit the
    // drive reports at byte 76. Both results are compared with the drive's own sizes below.
    SplitNamespaceCapacity(capacity, &slc, &normal, 20, unit);
    EXPECT_TRUE(SetVendorNamespaceMode(&c, 20));
    std::vector<uint8_t> data(4096);
    BuildNamespaceData(data.data(), slc, true);
    EXPECT_TRUE(CreateNamespace(&c, 1, data.data(), 4096));
    BuildNamespaceData(data.data(), normal, false);
    EXPECT_TRUE(CreateNamespace(&c, 2, data.data(), 4096));
    EXPECT_TRUE(AttachNamespace(&c, 1));
    EXPECT_TRUE(AttachNamespace(&c, 2));
    EXPECT_FALSE(AttachNamespace(&c, 2));  // already attached

    for (uint32_t nsid : {1u, 2u}) {
        ASSERT_TRUE(c.NvmeIdentify(id.data(), nsid, false));
        EXPECT_EQ(plat::LoadLe64(&id[0]), nsid == 1 ? slc : normal);
        EXPECT_EQ(plat::LoadLe64(&id[8]), nsid == 1 ? slc : normal);
    }
    EXPECT_TRUE(rig.drive->Controller().Namespace(1)->slc);
    EXPECT_FALSE(rig.drive->Controller().Namespace(2)->slc);
    EXPECT_EQ(rig.Firmware().SlcPercentage(), 20);
    // What is left cannot hold another normal share.
    EXPECT_FALSE(CreateNamespace(&c, 3, data.data(), 4096));
    EXPECT_EQ(c.GetLastStatusCodeType(), 1);
    // Type 1 with code 0x15 is the NVMe status for insufficient namespace capacity, so the refusal
    // is not about the identifier.
    EXPECT_EQ(c.GetLastStatusCode(), 0x15);
}

TEST(SlcNamespaceSplit, CreateTakesTheLowestFreeIdentifier) {
    ControllerRig rig;
    QV5520RN& c = rig.controller;
    ASSERT_TRUE(DeleteAllNamespaces(&c));
    std::vector<uint8_t> data(4096);
    BuildNamespaceData(data.data(), 1000, false);
    for (uint32_t expected : {1u, 2u, 3u}) {
        ASSERT_TRUE(CreateNamespace(&c, 9, data.data(), 4096));
        // The 9 passed in has no influence: the drive picks the identifier and returns it in
        // completion Dword 0.
        EXPECT_EQ(c.GetLastCompletionDword0(), expected);
    }
    // Removed directly in the simulator to leave a gap between 1 and 3; the next creation must
    // fill it instead of taking 4.
    rig.drive->Controller().RemoveNamespace(2);
    ASSERT_TRUE(CreateNamespace(&c, 9, data.data(), 4096));
    EXPECT_EQ(c.GetLastCompletionDword0(), 2u);
}

TEST(SlcNamespaceSplit, InboxDriverCarriesNoFormatOrNamespaceCommands) {
    ControllerRig rig(Face::Inbox);
    QV5520RN& c = rig.controller;
    ASSERT_TRUE(rig.attached);
    std::vector<uint8_t> data(4096);
    BuildNamespaceData(data.data(), 1000, false);
    EXPECT_EQ(c.NvmeFormat(1), -3);
    EXPECT_FALSE(FormatAllNamespaces(&c));
    EXPECT_FALSE(DetachNamespace(&c, 1));
    EXPECT_FALSE(DeleteAllNamespaces(&c));
    EXPECT_FALSE(CreateNamespace(&c, 1, data.data(), 4096));
    EXPECT_FALSE(AttachNamespace(&c, 1));
    // The calls above fail before anything is sent, so the station has seen no request and the
    // drive still has its one namespace.
    EXPECT_EQ(rig.sim.station.RequestCount(), 0u);
    EXPECT_EQ(rig.drive->Controller().Namespaces().size(), 1u);
    // The vendor split mode is a vendor command: it passes.
    EXPECT_TRUE(SetVendorNamespaceMode(&c, 30));
    EXPECT_EQ(rig.Firmware().SlcPercentage(), 30);
}
