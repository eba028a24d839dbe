// Encoding of the vendor commands, the command funnels and the standard admin commands.
#include "hardware/controller_rig.h"
#include "hardware/nvme_namespaces.h"
#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

using testutil::ControllerRig;
using testutil::Face;

namespace {

// One vendor call and the command it must produce: send makes the call, and the other members are
// the opcode, the four dwords that vary and the data length. Dwords not listed here are expected
// to be zero.
struct EncodingRow {
    const char* name;
    std::function<void(QV5520RN&, uint8_t*)> send;
    uint8_t opcode;
    uint32_t dw10, dw12, dw13, dw14;
    uint32_t length;
};

// The opcode tells the direction: 0xC0 has no data, 0xC1 sends data to the drive and 0xC2 fetches
// it. For the last two, Dword 10 is the length in dwords, 16896 / 4 = 4224. The low byte of Dword
// 12 names the operation, and it means something only together with the opcode: 0x88 is a download
// under 0xC1 and a debug-info read under 0xC2.
const std::vector<EncodingRow>& EncodingTable() {
    // The RAM calls put the length in 512-byte units into Dword 14, 6144 / 512 = 12. The
    // physical-page calls put page and block into Dword 13 and pack the rest tightly: {0x12, 3, 1,
    // 2, 5, 6, 7} gives 0x00030012 and 0x07020165, with 6 and 5 sharing the low byte.
    // ReadFlashPage uses the same operation code 0x4E as ReadPhysicalPage but gives its last four
    // values a byte each. A chunk download sets bit 31 of Dword 12, and the last chunk also bit 31
    // of Dword 13: 192 becomes 0x800000C0.
    static const std::vector<EncodingRow> rows = {
        {"ResetDrive(force ROM)", [](QV5520RN& c, uint8_t*) { c.VendorResetDrive(true); }, 0xC0, 0, 1, 1, 0, 0},
        {"ResetDrive", [](QV5520RN& c, uint8_t*) { c.VendorResetDrive(false); }, 0xC0, 0, 1, 0, 0, 0},
        {"ErasePhysicalBlock", [](QV5520RN& c, uint8_t*) { c.VendorErasePhysicalBlock(0x12, 3, 5, 0x84); }, 0xC0, 0,
         0x8403, 0x12, 0x0503, 0},
        {"WriteIndexBlock", [](QV5520RN& c, uint8_t*) { c.VendorWriteIndexBlock(); }, 0xC0, 0, 4, 0, 0, 0},
        {"ProgramProductionFlag", [](QV5520RN& c, uint8_t*) { c.VendorProgramProductionFlag(); }, 0xC0, 0, 7, 0, 0, 0},
        {"ProgramEfuseKey", [](QV5520RN& c, uint8_t*) { c.VendorProgramEfuseKey(); }, 0xC0, 0, 0x0C, 0, 0, 0},
        {"ClearSmart", [](QV5520RN& c, uint8_t*) { c.VendorClearSmart(); }, 0xC0, 0, 0x0E, 0, 0, 0},
        {"WriteRam", [](QV5520RN& c, uint8_t* b) { c.VendorWriteRam(b, 512, 0x20000); }, 0xC1, 128, 0x80, 0x20000, 1,
         512},
        {"WriteRam(table)", [](QV5520RN& c, uint8_t* b) { c.VendorWriteRam(b, 6144, 0x40180000); }, 0xC1, 1536, 0x80,
         0x40180000, 12, 6144},
        {"WritePhysicalPage",
         [](QV5520RN& c, uint8_t* b) { c.VendorWritePhysicalPage(b, 16896, {0x12, 3, 1, 2, 5, 6, 7}, 0xC5); }, 0xC1, 4224,
         0xC583, 0x00030012, 0x07020165, 16896},
        {"DownloadEfuseKey", [](QV5520RN& c, uint8_t* b) { c.VendorDownloadEfuseKey(b, 1024); }, 0xC1, 256, 0x85, 0, 0,
         1024},
        {"Download", [](QV5520RN& c, uint8_t* b) { c.VendorDownload(b, 10000); }, 0xC1, 2500, 0x88, 0, 0, 10000},
        {"DownloadChunk", [](QV5520RN& c, uint8_t* b) { c.VendorDownloadChunk(b, 32768, 64, false); }, 0xC1, 8192,
         0x80000088, 64, 0, 32768},
        {"DownloadChunk(last)", [](QV5520RN& c, uint8_t* b) { c.VendorDownloadChunk(b, 32768, 192, true); }, 0xC1,
         8192, 0x80000088, 0x800000C0, 0, 32768},
        {"ProgramSpiRom", [](QV5520RN& c, uint8_t* b) { c.VendorProgramSpiRom(b, 4096); }, 0xC1, 1024, 0x94, 4096, 0,
         4096},
        {"DownloadBootIsp", [](QV5520RN& c, uint8_t* b) { c.VendorDownloadBootIsp(b, 2048); }, 0xC1, 512, 0x95, 0, 0,
         2048},
        {"DownloadIspChunk", [](QV5520RN& c, uint8_t* b) { c.VendorDownloadIspChunk(b, 16384, 5); }, 0xC1, 4096, 0x96,
         5, 0, 16384},
        {"WriteMpInfo", [](QV5520RN& c, uint8_t* b) { c.VendorWriteMpInfo(b, 8192); }, 0xC1, 2048, 0x97, 0, 0, 8192},
        {"LsChange", [](QV5520RN& c, uint8_t* b) { c.VendorLsChange(b, 1024); }, 0xC1, 256, 0x97, 0, 0, 1024},
        {"WritePsid", [](QV5520RN& c, uint8_t* b) { c.VendorWritePsid(b, 512); }, 0xC1, 128, 0xCC, 0, 0, 512},
        {"ReadFlashId", [](QV5520RN& c, uint8_t* b) { c.VendorReadFlashId(b, 2048, 1); }, 0xC2, 512, 0x40, 1, 0, 2048},
        {"ReadPhysicalPage",
         [](QV5520RN& c, uint8_t* b) { c.VendorReadPhysicalPage(b, 16896, {0x12, 3, 1, 2, 5, 6, 7}, 0x95); }, 0xC2, 4224,
         0x954E, 0x00030012, 0x07020165, 16896},
        {"ReadFlashPage", [](QV5520RN& c, uint8_t* b) { c.VendorReadFlashPage(b, 1024, {0x1234, 5, 1, 2, 3, 4}, 0x81); },
         0xC2, 256, 0x814E, 0x00051234, 0x04030201, 1024},
        {"ReadRam", [](QV5520RN& c, uint8_t* b) { c.VendorReadRam(b, 512, 0x20000); }, 0xC2, 128, 0x52, 0x20000, 1, 512},
        {"ReadGlobalEraseCount", [](QV5520RN& c, uint8_t* b) { c.VendorReadGlobalEraseCount(b, 4096); }, 0xC2, 1024,
         0x53, 0, 0, 4096},
        {"ReadMpInfo", [](QV5520RN& c, uint8_t* b) { c.VendorReadMpInfo(b, 8192); }, 0xC2, 2048, 0x58, 0, 0, 8192},
        {"ReadDriveInfo", [](QV5520RN& c, uint8_t* b) { c.VendorReadDriveInfo(b, 4096); }, 0xC2, 1024, 0x87, 0, 0, 4096},
        {"ReadPretestDebugInfo", [](QV5520RN& c, uint8_t* b) { c.VendorReadPretestDebugInfo(b, 512); }, 0xC2, 128, 0x88,
         0, 0, 512},
        {"ReadPretestReport", [](QV5520RN& c, uint8_t* b) { c.VendorReadPretestReport(b, 512); }, 0xC2, 128, 0x90, 0, 0,
         512},
        {"DoPretest", [](QV5520RN& c, uint8_t* b) { c.VendorDoPretest(b, 1024); }, 0xC2, 256, 0x90, 0, 0, 1024},
    };
    return rows;
}

}  // namespace

TEST(VendorCommandEncoding, OneCommandPerOperation) {
    for (const auto& row : EncodingTable()) {
        SCOPED_TRACE(row.name);
        // A new rig per row, so the one recorded request belongs to this call.
        ControllerRig rig;
        ASSERT_TRUE(rig.attached);
        std::vector<uint8_t> buffer(64 * 1024, 0x5A);
        row.send(rig.controller, buffer.data());
        const auto requests = rig.sim.station.Requests();
        ASSERT_EQ(requests.size(), 1u);
        ASSERT_TRUE(requests[0].hasNvme);
        EXPECT_TRUE(requests[0].admin);
        EXPECT_EQ(requests[0].dataLength, row.length);
        const sim::NvmeCommand& c = requests[0].nvme;
        EXPECT_EQ(c.dw[0], row.opcode);
        EXPECT_EQ(c.dw[10], row.dw10);
        EXPECT_EQ(c.dw[12], row.dw12);
        EXPECT_EQ(c.dw[13], row.dw13);
        EXPECT_EQ(c.dw[14], row.dw14);
        // Dword 1 is the namespace id, which these vendor commands leave at zero; a stray value in
        // another unused dword would show here too.
        for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 15}) EXPECT_EQ(c.dw[size_t(i)], 0u) << "dword " << i;
    }
}

TEST(VendorCommandEncoding, PacketDownloadBoundaries) {
    struct Case {
        uint32_t length;
        std::vector<uint32_t> lengths, dw12, dw13;
    };
    // A packet is 32 * 512 = 16384 bytes. 40000 is rounded up to 40448, a multiple of 512, which
    // gives 16384, 16384 and 7680; the offsets count 512-byte units from the start value 100, so
    // 100, 132 and 164, the last with bit 31 set. 10000 is shorter than one packet and goes as a
    // plain download with its exact length and no offset. Exactly 16384 is already a packet
    // download, first and last in one.
    const Case cases[] = {
        {40000, {16384, 16384, 7680}, {0x80000088, 0x80000088, 0x80000088}, {100, 132, (164 | 0x80000000u)}},
        {10000, {10000}, {0x88}, {0}},
        {16384, {16384}, {0x80000088}, {100 | 0x80000000u}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.length);
        ControllerRig rig;
        rig.Firmware().SetMode(sim::RunMode::Rom);
        // The caller's buffer ends exactly at the length: the rounding reads nothing beyond it.
        std::vector<uint8_t> image(k.length);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 1);
        // 32 is the packet size in 512-byte units and 100 the offset of the first packet.
        EXPECT_EQ(rig.controller.VendorDownloadInPackets(image.data(), k.length, 32, 100), 0);
        const auto requests = rig.sim.station.Requests();
        ASSERT_EQ(requests.size(), k.lengths.size());
        for (size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].dataLength, k.lengths[i]);
            EXPECT_EQ(requests[i].nvme.dw[10], k.lengths[i] / 4);
            EXPECT_EQ(requests[i].nvme.dw[12], k.dw12[i]);
            EXPECT_EQ(requests[i].nvme.dw[13], k.dw13[i]);
        }
    }
    ControllerRig rig;
    // An empty image is a success with nothing sent, and its null pointer is accepted.
    EXPECT_EQ(rig.controller.VendorDownloadInPackets(nullptr, 0, 32, 0), 0);
    EXPECT_TRUE(rig.sim.station.Requests().empty());
}

TEST(VendorCommandEncoding, LastPacketIsPaddedWithZeroes) {
    ControllerRig rig;
    // The download starts in ROM mode; once the last packet has arrived the simulated drive runs
    // in Mpisp mode.
    rig.Firmware().SetMode(sim::RunMode::Rom);
    std::vector<uint8_t> image(40000, 0xA7);
    ASSERT_EQ(rig.controller.VendorDownloadInPackets(image.data(), uint32_t(image.size()), 32, 0), 0);
    EXPECT_EQ(rig.Firmware().Mode(), sim::RunMode::Mpisp);
    const auto loaded = rig.Firmware().MpispImage();
    // 79 * 512 = 40448, so 448 zero bytes follow the image.
    ASSERT_EQ(loaded.size(), 40448u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), loaded.begin()));
    EXPECT_TRUE(std::all_of(loaded.begin() + 40000, loaded.end(), [](uint8_t b) { return b == 0; }));
}

// ------------------------------------------------------------------ funnels

TEST(CommandFunnels, VendorStatusAcceptance) {
    // data tells whether the answer's bytes are expected to reach the caller's buffer.
    struct Case {
        uint8_t sct, sc;
        int result;
        bool data;
    };
    // For a vendor command, status 7/0xC0 counts as success and delivers data. The neighbouring
    // 7/0xC1 and the generic 0/0x02 give -1 and leave the buffer alone. The status pair is stored
    // in all three cases, so it can be read even after a success.
    for (const Case k : {Case{7, 0xC0, 0, true}, Case{7, 0xC1, -1, false}, Case{0, 0x02, -1, false}}) {
        SCOPED_TRACE(int(k.sc));
        ControllerRig rig;
        rig.Firmware().AddFault(sim::VendorFault::Answer(0xC2, 0x87, k.sct, k.sc));
        std::vector<uint8_t> info(1024, 0xEE);
        EXPECT_EQ(rig.controller.VendorReadDriveInfo(info.data(), 1024), k.result);
        EXPECT_EQ(rig.controller.GetLastStatusCodeType(), k.sct);
        EXPECT_EQ(rig.controller.GetLastStatusCode(), k.sc);
        // Both outcomes are checked at once: the signature must be there when data is expected and
        // absent when it is not.
        EXPECT_EQ(std::memcmp(info.data(), "QV5520PARA", 10) == 0, k.data);
        if (!k.data) {
            EXPECT_EQ(info[0], 0xEE);
        }
    }
}

// A flash-ID block that comes back shorter than asked is no flash ID, whatever
// its first bytes hold; the funnel counts what the miniport returned, and a
// short answer to another read does not touch the flash-ID read's count.
TEST(CommandFunnels, AShortFlashIdBlockIsAFailedRead) {
    struct Case {
        uint32_t bytes;  // what the drive delivers of the 2048 asked for
        int result;
    };
    // One byte short is enough to fail: 2047 gives -4 and the full 2048 gives 0.
    for (const Case k : {Case{0, -4}, Case{512, -4}, Case{2047, -4}, Case{2048, 0}}) {
        SCOPED_TRACE(k.bytes);
        ControllerRig rig;
        ASSERT_TRUE(rig.attached);
        // Tied to the operation codes, so the flash-ID read and the drive-info read get their own
        // faults in the same rig.
        rig.drive->Faults().Add(sim::FaultRule::Short(0xC2, k.bytes).OnSubOperation(0x40));
        rig.drive->Faults().Add(sim::FaultRule::Short(0xC2, 16).OnSubOperation(0x87));
        std::vector<uint8_t> id(2048);
        EXPECT_EQ(rig.controller.VendorReadFlashId(id.data(), 2048, 0), k.result);
        EXPECT_EQ(rig.controller.GetLastDataDelivered(), k.bytes);
        std::vector<uint8_t> info(1024);
        // The drive-info read accepts 16 of 1024 bytes with result 0; a caller that needs the
        // whole block has to look at the delivered count.
        EXPECT_EQ(rig.controller.VendorReadDriveInfo(info.data(), 1024), 0);
        EXPECT_EQ(rig.controller.GetLastDataDelivered(), 16u);
        EXPECT_EQ(rig.controller.VendorReadFlashId(id.data(), 2048, 0), 0);  // the fault fired once
    }
}

TEST(CommandFunnels, ArgumentsAndTransportFailures) {
    ControllerRig rig;
    uint8_t buffer[512] = {};
    NvmeCommandEntry command = rig.controller.BuildVendorCommand(QV5518::kDataInSlot, 512, 0x88, 0, 0);
    // A vendor command needs both a buffer and a length, so either one missing gives -2 before
    // anything is sent.
    EXPECT_EQ(rig.controller.SendVendorCommand(nullptr, 512, command), -2);
    EXPECT_EQ(rig.controller.SendVendorCommand(buffer, 0, command), -2);
    EXPECT_EQ(rig.controller.SendAdminCommand(nullptr, 4, command, true), -2);
    EXPECT_EQ(rig.controller.SendDriverControlCode(nullptr, 4, miniportcode::kLocation), -2);
    EXPECT_TRUE(rig.sim.station.Requests().empty());

    // A command that the transport does not deliver: -3, status code type 7, the code kept.
    rig.Firmware().AddFault(sim::VendorFault::Status(0xC2, 0x88, 0, 0x0B));
    // Delivered but refused by the drive: -1, with 0x0B stored. The next failure relies on this
    // value, because an undelivered command sets just the type to 7 and leaves the code behind.
    // After -3 the code therefore says nothing about the current command.
    EXPECT_EQ(rig.controller.SendVendorCommand(buffer, 512, command), -1);
    EXPECT_EQ(rig.controller.GetLastStatusCode(), 0x0B);
    rig.drive->Faults().Add(sim::FaultRule::FailRequest(plat::ioctl::kScsiMiniport, 31));
    EXPECT_EQ(rig.controller.SendVendorCommand(buffer, 512, command), -3);
    EXPECT_EQ(rig.controller.GetLastStatusCodeType(), 7);
    EXPECT_EQ(rig.controller.GetLastStatusCode(), 0x0B);
}

TEST(CommandFunnels, DriverControlCodes) {
    sim::DriveConfig config = testutil::MiniportDriveConfig(1, 2);
    // ReadPortLocation packs the low byte of each half: 0x0003 and 0x0008 become 0x0308.
    config.locationWord = 0x00030008;
    config.maxPayloadSize = 0x100;
    {
        ControllerRig rig(Face::Miniport, config);
        EXPECT_EQ(rig.controller.ReadPortLocation(), 0x0308u);
        uint8_t mps[4] = {};
        EXPECT_EQ(rig.controller.SendDriverControlCode(mps, 4, miniportcode::kMaxPayloadSize), 0);
        EXPECT_EQ(plat::LoadLe32(mps), 0x100u);
        // Without a length a null buffer is allowed, unlike null with a length of 4, which gives
        // -2.
        EXPECT_EQ(rig.controller.SendDriverControlCode(nullptr, 0, miniportcode::kStopDriver), 0);
        EXPECT_TRUE(rig.drive->Config().miniportStopped);
        const auto requests = rig.sim.station.Requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[2].controlCode, miniportcode::kStopDriver);
        EXPECT_EQ(requests[2].direction, 3u);
    }
    {
        // The inbox driver has no miniport: the location word is the device's, nothing is sent.
        ControllerRig rig(Face::Inbox, config);
        rig.device.SetLocationWord(0x00050011);
        EXPECT_EQ(rig.controller.ReadPortLocation(), 0x0511u);
        uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(rig.controller.SendDriverControlCode(nullptr, 0, miniportcode::kStopDriver), 0);
        // Result 0 here means that there was nothing to do, not that the buffer was filled, so
        // callers have to preset it.
        EXPECT_EQ(rig.controller.SendDriverControlCode(untouched, 8, miniportcode::kChipId), 0);
        EXPECT_EQ(untouched[0], 1);
        EXPECT_EQ(rig.sim.station.RequestCount(), 0u);
        EXPECT_FALSE(rig.drive->Config().miniportStopped);
    }
}

TEST(ControllerIdentity, TextsAndCopies) {
    sim::DriveConfig config = testutil::MiniportDriveConfig(1, 2);
    config.model = "QV5520 NVMe SSD 1TB MODEL NAME 40 CHARS";  // 39 characters
    // Brings the model to the full 40 characters, leaving no blank padding to mark its end.
    config.model += "X";
    config.serial = "SERIAL-0123456789ABC";
    ControllerRig rig(Face::Miniport, config);
    ASSERT_TRUE(rig.attached);
    char model[64];
    std::memset(model, '#', sizeof model);
    // The size counts the terminator: 40 bytes take 39 characters, and 64 bytes take all 40.
    rig.controller.CopyModelNumber(model, 40);
    EXPECT_EQ(std::string(model), config.model.substr(0, 39));
    std::memset(model, '#', sizeof model);
    rig.controller.CopyModelNumber(model, 64);
    EXPECT_EQ(std::string(model), config.model);
    EXPECT_EQ(model[63], '\0');
    char serial[40];
    std::memset(serial, '#', sizeof serial);
    rig.controller.CopySerialNumber(serial, sizeof serial);
    EXPECT_EQ(std::string(serial, 20), config.serial);
    EXPECT_EQ(serial[20], '\0');
    EXPECT_EQ(serial[32], '#');  // 32 bytes at most
    char name[50];
    rig.controller.GetAttachedDeviceName(name, sizeof name);
    // The name comes without the device prefix that WriteLbaSectors opens the drive with.
    EXPECT_STREQ(name, "PHYSICALDRIVE1");
    EXPECT_EQ(rig.controller.GetStorageDeviceNumber(), 1);
}

TEST(ControllerIdentity, EmptyLinkAnswersSafely) {
    testutil::SimStation sim;
    // No device is attached, and the queries fall back to empty values: 0 sectors, number -1, an
    // empty name. Commands report a failure code instead of reaching a device.
    QV5520RN controller;
    EXPECT_FALSE(controller.IsDeviceAttached());
    EXPECT_EQ(controller.GetLbaCount(), 0u);
    EXPECT_EQ(controller.GetStorageDeviceFlags(), 0u);
    EXPECT_EQ(controller.GetStorageDeviceNumber(), -1);
    char name[16] = "x";
    controller.GetDeviceName(name, sizeof name);
    EXPECT_STREQ(name, "");
    controller.SetCommandTimeout(5);
    uint8_t buffer[4096] = {};
    EXPECT_EQ(controller.VendorReadFlashId(buffer, 2048, 0), -3);
    EXPECT_EQ(controller.GetLastStatusCodeType(), 7);
    EXPECT_FALSE(controller.NvmeIdentify(buffer, 0, true));
    // WriteLbaSectors opens the drive by itself and reports that step's failure as -12.
    EXPECT_EQ(controller.WriteLbaSectors(0, 1, buffer, sizeof buffer), -12);
    EXPECT_EQ(controller.ReadPortLocation(), 0u);
    EXPECT_EQ(controller.SendDriverControlCode(buffer, 4, miniportcode::kLocation), -3);
    EXPECT_FALSE(controller.Attach(nullptr));
    EXPECT_EQ(sim.station.RequestCount(), 0u);
}

TEST(ControllerIdentity, WriteLbaSectorsOpensByPath) {
    ControllerRig rig;
    std::vector<uint8_t> data(1024, 0x3C);
    EXPECT_EQ(rig.controller.WriteLbaSectors(8, 2, data.data(), data.size()), 0);
    std::vector<uint8_t> back(1024);
    // Reads the simulated namespace directly, so the check does not depend on the controller's own
    // read path.
    rig.drive->Controller().Namespace(1)->Read(8, 2, back.data());
    EXPECT_EQ(back, data);
    EXPECT_EQ(rig.sim.station.Opens("\\\\.\\PHYSICALDRIVE1"), 1);
    EXPECT_TRUE(rig.sim.Balanced());
    // A start near the top of the 32-bit range gives -127, the code for a failed write, as against
    // -12 when the drive cannot be opened.
    EXPECT_EQ(rig.controller.WriteLbaSectors(0xFFFFFFF0u, 2, data.data(), data.size()), -127);
    rig.drive->Faults().Add(sim::FaultRule::FailOpen());
    EXPECT_EQ(rig.controller.WriteLbaSectors(8, 2, data.data(), data.size()), -12);
}

// ------------------------------------------------------------------ standard admin commands

TEST(StandardCommands, Encoding) {
    ControllerRig rig;
    std::vector<uint8_t> buffer(1 << 20);
    struct Row {
        const char* name;
        std::function<int()> send;
        int result;
        uint8_t opcode;
        uint32_t nsid, dw10, dw11, dw12, dw13, length;
    };
    // Lengths go out in dwords minus one. 512 bytes are 127 = 0x7F in the high half of Dword 10; 1
    // MiB is 0x3FFFF, which is split into 0xFFFF there and 3 in Dword 11. A firmware piece of
    // 16384 bytes gives 4095, with its offset 32768 as 8192 plain dwords. NvmeFirmwareCommit(3, 1)
    // gives 3 * 8 + 1 = 0x19, the first argument going above the low three bits.
    const Row rows[] = {
        {"smart log", [&] { return rig.controller.NvmeGetLogPage(buffer.data(), 2, 512, 0xFFFFFFFF); }, 0, 0x02,
         0xFFFFFFFF, 0x007F0002, 0, 0, 0, 512},
        {"1 MiB log", [&] { return rig.controller.NvmeGetLogPage(buffer.data(), 0xC6, 1 << 20, 0xFFFFFFFF); }, 0, 0x02,
         0xFFFFFFFF, 0xFFFF00C6, 3, 0, 0, 1 << 20},
        {"log with field and offset",
         [&] { return rig.controller.NvmeGetLogPageEx(buffer.data(), 0xC6, 5, 1024, 1, 512, 0); }, 0, 0x02, 1,
         0x00FF05C6, 0, 512, 0, 1024},
        {"firmware download", [&] { return rig.controller.NvmeFirmwareDownload(buffer.data(), 16384, 32768); }, 0, 0x11,
         0, 4095, 8192, 0, 0, 16384},
        {"firmware commit", [&] { return rig.controller.NvmeFirmwareCommit(3, 1); }, 0, 0x10, 0, 0x19, 0, 0, 0, 0},
        {"format", [&] { return rig.controller.NvmeFormat(1); }, 0, 0x80, 1, 0, 0, 0, 0, 0},
        {"identify namespace", [&] { return rig.controller.NvmeIdentify(buffer.data(), 1, false) ? 0 : 1; }, 0, 0x06, 1,
         0, 0, 0, 0, 4096},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One rig serves all rows, so the recorded requests have to be cleared before each call.
        rig.sim.station.ResetCounters();
        EXPECT_EQ(row.send(), row.result);
        const auto commands = rig.Commands();
        ASSERT_EQ(commands.size(), 1u);
        const auto& c = commands[0];
        EXPECT_EQ(c.Opcode(), row.opcode);
        EXPECT_EQ(c.Nsid(), row.nsid);
        EXPECT_EQ(c.dw[10], row.dw10);
        EXPECT_EQ(c.dw[11], row.dw11);
        EXPECT_EQ(c.dw[12], row.dw12);
        EXPECT_EQ(c.dw[13], row.dw13);
        EXPECT_EQ(rig.sim.station.Requests()[0].dataLength, row.length);
    }
}

TEST(StandardCommands, ResultCodes) {
    ControllerRig rig;
    std::vector<uint8_t> buffer(4096, 0x11);
    EXPECT_EQ(rig.controller.NvmeGetLogPage(nullptr, 2, 512, 0), -2);
    EXPECT_EQ(rig.controller.NvmeFirmwareDownload(nullptr, 16, 0), -2);
    EXPECT_EQ(rig.controller.NvmeFirmwareDownload(buffer.data(), 0, 0), -2);
    // Both values go into three-bit fields, so 8 does not fit and is refused before sending.
    EXPECT_EQ(rig.controller.NvmeFirmwareCommit(8, 1), -1);
    EXPECT_EQ(rig.controller.NvmeFirmwareCommit(3, 8), -1);
    EXPECT_EQ(rig.sim.station.RequestCount(), 0u);

    // Standard commands take only 0/0; the vendor status 7/0xC0 fails them.
    rig.drive->Faults().Add(sim::FaultRule::NvmeStatus(0x06, 7, 0xC0));
    EXPECT_FALSE(rig.controller.NvmeIdentify(buffer.data(), 0, true));
    EXPECT_EQ(buffer[0], 0x11);
    rig.drive->Faults().Add(sim::FaultRule::NvmeStatus(0x02, 0, 0x02));
    // A bad status from the drive comes back as -127 here, whereas a null buffer gives -2.
    EXPECT_EQ(rig.controller.NvmeGetLogPage(buffer.data(), 2, 512, 0xFFFFFFFF), -127);
    rig.drive->Faults().Add(sim::FaultRule::NvmeStatus(0x80, 7, 0xC0));
    EXPECT_EQ(rig.controller.NvmeFormat(1), 0);  // the admin funnel takes it
    rig.drive->Faults().Add(sim::FaultRule::FailRequest(plat::ioctl::kScsiMiniport, 31));
    EXPECT_EQ(rig.controller.NvmeFirmwareCommit(3, 1), -3);

    // A piece that is not a whole number of dwords goes with zero bytes after it.
    rig.sim.station.ResetCounters();
    rig.drive->Faults().Clear();
    EXPECT_EQ(rig.controller.NvmeFirmwareDownload(buffer.data(), 1698, 0), 0);
    // 1698 is rounded up to 1700 bytes, which is 425 dwords, sent as 424.
    EXPECT_EQ(rig.Commands().at(0).dw[10], 424u);
    const auto& image = rig.drive->Controller().DownloadedImage();
    ASSERT_EQ(image.size(), 1700u);
    EXPECT_EQ(image[1697], 0x11);
    EXPECT_EQ(image[1698], 0);
}

TEST(StandardCommands, IdentifyControllerRefreshesTexts) {
    ControllerRig rig;
    // The rig attached with other texts, so the new ones can show up below only if Identify
    // refreshes the stored copies.
    rig.drive->Controller().SetIdentity("NEWSERIAL", "NEW MODEL", "NEWFW001");
    std::vector<uint8_t> id(4096);
    ASSERT_TRUE(rig.controller.NvmeIdentify(id.data(), 0, true));
    char fw[16] = {};
    rig.controller.CopyFirmwareRevision(fw, sizeof fw);
    EXPECT_EQ(std::string(fw, 8), "NEWFW001");
    EXPECT_EQ(fw[8], '\0');
    char model[64];
    rig.controller.CopyModelNumber(model, sizeof model);
    EXPECT_EQ(std::string(model).substr(0, 9), "NEW MODEL");
}

TEST(NamespaceModule, SplitNamespaceCapacity) {
    struct Row {
        uint32_t c, p, a, first, second;
    };
    // The first row worked through: 1000000 / 100 * 20 = 200000, a third of it is 66666, and cut
    // to a multiple of 256 that gives 66560; the second part is 10000 * 80 = 800000. At 100
    // percent the third stays unaligned at 333333. The division by 100 comes first: 0xFFFFFFFF /
    // 100 * 90 = 0xE6666610, while multiplying first would overflow 32 bits.
    const Row rows[] = {
        {1000000, 20, 256, 66560, 800000},
        {1000000, 0, 256, 0, 1000000},
        {1000000, 100, 256, 333333, 0},
        {1000, 50, 256, 166, 496},            // the SLC share below the alignment stays as it is
        {0xFFFFFFFFu, 10, 65536, 0x08880000, 0xE6666610},  // 32-bit arithmetic throughout
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.c);
        SCOPED_TRACE(r.p);
        // Both start at 1 so that a result of 0 has to be written.
        uint32_t first = 1, second = 1;
        SplitNamespaceCapacity(r.c, &first, &second, uint8_t(r.p), r.a);
        EXPECT_EQ(first, r.first);
        EXPECT_EQ(second, r.second);
    }
}

// Every admin and namespace command on the wire, as the drive receives it: opcode,
// namespace id, Dwords 10 to 15 and the data length. Results do not matter here;
// a drive that does not mind a wrong field must not hide it.
TEST(AdminAndNamespaceCommands, WireLevelTable) {
    // The broadcast namespace id, which addresses all namespaces.
    constexpr uint32_t kAll = 0xFFFFFFFF;
    struct Row {
        const char* name;
        std::function<void(QV5520RN&, uint8_t*)> send;
        uint8_t opcode;
        uint32_t nsid;
        uint32_t dw[6];  // Dwords 10 to 15
        uint32_t length;
    };
    // Dword 10 picks the action of the namespace commands: for opcode 0x15, 0 attaches and 1
    // detaches; for 0x0D, 0 creates and 1 deletes. These send 4096 bytes even where the caller
    // passes no buffer. The namespace split is a vendor command whose Dword 10 holds the value
    // passed in instead of a length.
    const Row rows[] = {
        {"identify controller", [](QV5520RN& c, uint8_t* b) { c.NvmeIdentify(b, 0, true); }, 0x06, 0, {1, 0, 0, 0, 0, 0},
         4096},
        {"identify namespace 2", [](QV5520RN& c, uint8_t* b) { c.NvmeIdentify(b, 2, false); }, 0x06, 2,
         {0, 0, 0, 0, 0, 0}, 4096},
        {"get log page", [](QV5520RN& c, uint8_t* b) { c.NvmeGetLogPageEx(b, 0xC6, 5, 1024, 1, 512, 7); }, 0x02, 1,
         {0x00FF05C6, 0, 512, 7, 0, 0}, 1024},
        {"firmware download", [](QV5520RN& c, uint8_t* b) { c.NvmeFirmwareDownload(b, 16384, 32768); }, 0x11, 0,
         {4095, 8192, 0, 0, 0, 0}, 16384},
        {"firmware commit", [](QV5520RN& c, uint8_t*) { c.NvmeFirmwareCommit(3, 1); }, 0x10, 0, {0x19, 0, 0, 0, 0, 0},
         0},
        {"format namespace 1", [](QV5520RN& c, uint8_t*) { c.NvmeFormat(1); }, 0x80, 1, {0, 0, 0, 0, 0, 0}, 0},
        {"format all namespaces", [](QV5520RN& c, uint8_t*) { FormatAllNamespaces(&c); }, 0x80, kAll,
         {0, 0, 0, 0, 0, 0}, 0},
        {"attach namespace 2", [](QV5520RN& c, uint8_t*) { AttachNamespace(&c, 2); }, 0x15, 2, {0, 0, 0, 0, 0, 0},
         4096},
        {"detach namespace 1", [](QV5520RN& c, uint8_t*) { DetachNamespace(&c, 1); }, 0x15, 1, {1, 0, 0, 0, 0, 0},
         4096},
        {"create namespace 2",
         [](QV5520RN& c, uint8_t* b) {
             // Fills the block in the buffer, which CreateNamespace then sends.
             BuildNamespaceData(b, 1000, false);
             CreateNamespace(&c, 2, b, 4096);
         },
         0x0D, 2, {0, 0, 0, 0, 0, 0}, 4096},
        {"delete all namespaces", [](QV5520RN& c, uint8_t*) { DeleteAllNamespaces(&c); }, 0x0D, kAll,
         {1, 0, 0, 0, 0, 0}, 4096},
        {"vendor namespace split", [](QV5520RN& c, uint8_t*) { SetVendorNamespaceMode(&c, 20); }, 0xC0, 0,
         {20, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig per row keeps effects such as a deleted or detached namespace out of the next
        // row.
        ControllerRig rig;
        ASSERT_TRUE(rig.attached);
        std::vector<uint8_t> buffer(64 * 1024, 0);
        row.send(rig.controller, buffer.data());
        const auto requests = rig.sim.station.Requests();
        ASSERT_EQ(requests.size(), 1u);
        ASSERT_TRUE(requests[0].hasNvme);
        EXPECT_TRUE(requests[0].admin);
        EXPECT_EQ(requests[0].dataLength, row.length);
        const sim::NvmeCommand& c = requests[0].nvme;
        EXPECT_EQ(c.dw[0], row.opcode);  // no flags, command id 0
        EXPECT_EQ(c.Nsid(), row.nsid);
        for (int i = 10; i <= 15; ++i) EXPECT_EQ(c.dw[size_t(i)], row.dw[i - 10]) << "dword " << i;
        for (int i = 2; i <= 9; ++i) EXPECT_EQ(c.dw[size_t(i)], 0u) << "dword " << i;
    }
}

// The drive decodes what the system packs: both address forms give back their fields.
TEST(FlashPageAddress, BothFormsRoundTrip) {
    const FlashPageAddress at{0x1234, 5, 1, 2, 3, 4, 7};
    EXPECT_EQ(at.NibbleDword13(), 0x00051234u);
    // 0x07020143 holds e, b and a in a byte each from the top, and d and c as the two halves of
    // the low byte, so those two are limited to 15.
    EXPECT_EQ(at.NibbleDword14(), 0x07020143u);
    const FlashPageAddress nibble = FlashPageAddress::FromNibble(at.NibbleDword13(), at.NibbleDword14());
    EXPECT_EQ(std::tie(nibble.block, nibble.page, nibble.a, nibble.b, nibble.c, nibble.d, nibble.e),
              std::tie(at.block, at.page, at.a, at.b, at.c, at.d, at.e));
    EXPECT_EQ(at.ByteDword13(), 0x00051234u);
    // The byte form gives d, c, b and a a byte each and has no room for e, which comes back as 0.
    EXPECT_EQ(at.ByteDword14(), 0x04030201u);
    const FlashPageAddress bytes = FlashPageAddress::FromBytes(at.ByteDword13(), at.ByteDword14());
    EXPECT_EQ(std::tie(bytes.block, bytes.page, bytes.a, bytes.b, bytes.c, bytes.d, bytes.e),
              std::make_tuple(at.block, at.page, at.a, at.b, at.c, at.d, uint8_t(0)));
}
