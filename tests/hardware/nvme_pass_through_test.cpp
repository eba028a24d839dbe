/*
 * Sends NVMe commands to two simulated drives, one behind a miniport driver and one behind the
 * inbox driver, and checks both the results and the raw request bytes. A test fills a block with
 * opcode, namespace and command dwords; device flags, opcode and queue then select the transport,
 * which turns the block into that driver's request. The simulator records each request, and the
 * tests decode the recording by byte offset. Recordings add up, so the counters are reset before a
 * command whose request is examined alone. Injected faults cover failed opens, failed requests,
 * error statuses, short data and time-outs.
 */
#include "common/sim_station.h"
#include "hardware/nvme_pass_through.h"
#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testutil::SimStation;

namespace {

constexpr uint32_t kMiniportFlags = devflag::kNvmeMiniport;
constexpr uint32_t kInboxFlags = devflag::kInboxNvme;

// Takes an explicit length because the fixed-width fields in requests and identify data have no
// terminator.
std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

class NvmeTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Disk 1 sits on port 2 and disk 2 on port 3. The numbers differ within each drive, so a
        // path built from the wrong one is noticed: the miniport path uses the port, the inbox
        // path the disk.
        mini = &sim.station.AddDrive(testutil::MiniportDriveConfig(1, 2));
        inbox = &sim.station.AddDrive(testutil::InboxDriveConfig(2, 3));
        SimStation::ListPhysicalDrive(miniDev, 1, kMiniportFlags, 2);
        SimStation::ListPhysicalDrive(inboxDev, 2, kInboxFlags, 3);
        // Drops whatever the setup opened or sent, so a test's counts start at zero.
        sim.station.ResetCounters();
    }
    // Keeps the recordings in a member so that the returned reference stays valid after the call.
    // The next call replaces them, so an earlier reference must not be used after it. A wrong
    // count is reported without ending the test, and an empty list yields a blank record.
    const sim::RequestRecord& OnlyRequest() const {
        static sim::RequestRecord none;
        requests = sim.station.Requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? none : requests.back();
    }
    uint32_t InputWord(const sim::RequestRecord& r, size_t offset) const {
        // Reads little-endian, as the requests are laid out. An offset past the end gives a
        // conspicuous value instead of reading outside the buffer.
        return offset + 4 <= r.input.size() ? plat::LoadLe32(r.input.data() + offset) : 0xDEADBEEF;
    }
    // Get Log Page with its length in the command, as the standard commands build it.
    static NvmePassThroughBlock LogPageBlock(uint8_t lid, uint32_t length) {
        NvmePassThroughBlock b(length);
        b.SetOpcode(0x02);
        b.SetNsid(0xFFFFFFFF);
        // The length goes in as dwords minus one: 512 bytes are 128 dwords, stored as 127, which
        // makes 0x007F0002 for log 2. It must be a multiple of 4 and not 0, or the subtraction
        // wraps.
        b.SetCommandDword(10, lid | (length / 4 - 1) << 16);
        return b;
    }

    // Declared before the devices, so it is destroyed after them.
    SimStation sim;
    sim::NvmeDrive* mini = nullptr;
    sim::NvmeDrive* inbox = nullptr;
    StorageDevice miniDev;
    StorageDevice inboxDev;
    // Mutable because the const OnlyRequest refills it.
    mutable std::vector<sim::RequestRecord> requests;
};

}  // namespace

TEST(NvmePassThroughBlock, AllocationAndOffsets) {
    // The size is both lengths plus 153, which is the 152 bytes before the data and one more: 512
    // + 8 + 153 = 673.
    EXPECT_EQ(NvmePassThroughBlock::AllocationSize(4096, 0), 4249u);
    EXPECT_EQ(NvmePassThroughBlock::AllocationSize(0, 0), 153u);
    EXPECT_EQ(NvmePassThroughBlock::AllocationSize(512, 8), 673u);
    NvmePassThroughBlock b(4096);
    ASSERT_TRUE(b.IsValid());
    EXPECT_EQ(b.Size(), 4249u);
    EXPECT_EQ(b.DataCapacity(), 4096u);
    // Senders set just the fields they need, so the rest must start at zero and not as leftover
    // memory.
    for (size_t i = 0; i < b.Size(); ++i) ASSERT_EQ(b.Bytes()[i], 0) << i;
    b.SetOpcode(0xC2);
    b.SetNsid(7);
    b.SetCommandDword(10, 0x0A0A0A0A);
    b.SetCommandDword(15, 0x0F0F0F0F);
    // The command starts at byte 52. Dword 10 lies 40 bytes into it, at 92, and dword 15 five
    // dwords later, at 112.
    EXPECT_EQ(b.Bytes()[52], 0xC2);
    EXPECT_EQ(plat::LoadLe32(b.Bytes() + 56), 7u);
    EXPECT_EQ(plat::LoadLe32(b.Bytes() + 92), 0x0A0A0A0Au);
    EXPECT_EQ(plat::LoadLe32(b.Bytes() + 112), 0x0F0F0F0Fu);
    EXPECT_EQ(b.Data(), b.Bytes() + 152);
    // Status code in bits 17-24 and type in bits 25-27 of completion dword 3 (byte 128).
    plat::StoreLe32(b.Bytes() + 128, 0xC0u << 17 | 7u << 25 | 1u);
    // The stored word is 0x0F800001. Shifted right by 17 it is 0x7C0, and the mask to eight bits
    // is what removes the type bits and leaves 0xC0.
    EXPECT_EQ(b.StatusCode(), 0xC0);
    EXPECT_EQ(b.StatusCodeType(), 7);
}

TEST(NvmeTransportChoice, FlagsOpcodeAndQueue) {
    using T = NvmeTransport;
    struct Case {
        uint32_t flags;
        uint8_t opcode;
        bool admin;
        T transport;
    };
    const uint32_t inbox = devflag::kInboxNvme, bridge = devflag::kUsbBridgeTester, mini = devflag::kNvmeMiniport;
    // Inbox devices pass vendor opcodes as protocol commands, from 0xC0 on the admin queue but
    // already at 0x81 on the I/O queue, so 0xBF and 0xC0 mark the admin edge. Four standard admin
    // opcodes have their own routes and the other standard ones listed are refused. The inbox flag
    // wins over the bridge flag, and the bridge flag over ATA. ATA without a bridge is refused
    // even with the miniport flag, and no flags at all means miniport.
    const Case cases[] = {
        {inbox, 0xC0, true, T::ProtocolCommand},   {inbox, 0xC2, true, T::ProtocolCommand},
        {inbox, 0xFF, true, T::ProtocolCommand},   {inbox, 0x81, false, T::ProtocolCommand},
        {inbox, 0x80, true, T::Refused},           {inbox, 0xBF, true, T::Refused},
        {inbox, 0x10, true, T::FirmwareActivate},  {inbox, 0x11, true, T::FirmwareDownload},
        {inbox, 0x02, true, T::QueryProtocolData}, {inbox, 0x06, true, T::QueryProtocolData},
        {inbox, 0x02, false, T::Refused},          {inbox, 0x01, false, T::Refused},
        {inbox, 0x06, false, T::Refused},          {inbox, 0x09, true, T::Refused},
        {inbox, 0x00, true, T::Refused},           {inbox | bridge, 0xC0, true, T::ProtocolCommand},
        {bridge, 0x06, true, T::BridgeTester},     {bridge, 0x80, false, T::BridgeTester},
        {bridge | devflag::kAtaDevice, 0x06, true, T::BridgeTester},
        {mini, 0x06, true, T::Miniport},           {mini, 0x02, false, T::Miniport},
        {0, 0xC1, true, T::Miniport},
        {devflag::kAtaDevice, 0x06, true, T::Refused},
        {devflag::kAtaDevice | mini, 0x06, true, T::Refused},
        {devflag::kAtaOverScsi, 0xC0, true, T::Refused},
    };
    // The opcode is cast to int because a uint8_t would print as a character. The hex setting
    // stays in force for it as well.
    for (const auto& c : cases)
        EXPECT_EQ(ChooseNvmeTransport(c.flags, c.opcode, c.admin), c.transport)
            << std::hex << c.flags << " op " << int(c.opcode) << (c.admin ? " admin" : " io");
}

TEST_F(NvmeTransportTest, RefusedCommandsSendNothing) {
    struct Case {
        StorageDevice* dev;
        uint32_t flags;
        uint8_t opcode;
        bool admin;
    };
    const Case cases[] = {
        {&inboxDev, kInboxFlags, 0x80, true},   // Format NVM
        {&inboxDev, kInboxFlags, 0x02, false},  // I/O Read is no log page
        {&inboxDev, kInboxFlags, 0x01, false},
        {&miniDev, kMiniportFlags | devflag::kAtaDevice, 0x06, true},
        {&miniDev, kMiniportFlags, 0xC3, true},  // both directions
    };
    for (const auto& c : cases) {
        // Rows share two devices, so each sets the complete flags again; otherwise the ATA flag
        // would carry over into the last row.
        c.dev->SetFlags(c.flags | devflag::kPhysicalDrive);
        // Big enough for the 512 bytes requested, so size cannot be the reason for the refusal.
        NvmePassThroughBlock b(512);
        b.SetOpcode(c.opcode);
        EXPECT_FALSE(NvmePassThrough(*c.dev, b, 512, 0, c.admin, true)) << int(c.opcode);
        // A refusal leaves the completion entry at zero, which reads as success, so callers must
        // check the return value first.
        EXPECT_EQ(b.CompletionDword(3), 0u);
        EXPECT_EQ(sim.station.RequestCount(), 0u);
        // Refusal comes before the drive is opened, not just before the request is sent.
        EXPECT_EQ(sim.station.TotalOpens(), 0);
    }
}

TEST_F(NvmeTransportTest, BlockTooSmallForItsLengthsIsRefused) {
    NvmePassThroughBlock b(512);
    b.SetOpcode(0x06);
    // The capacity check covers both lengths together: 4096 exceeds 512, and 512 + 1 exceeds it by
    // a single byte. The default-built block fails even with zero lengths because it lacks the
    // fixed part.
    EXPECT_FALSE(NvmePassThrough(miniDev, b, 4096, 0, true, true));
    EXPECT_FALSE(NvmePassThrough(miniDev, b, 512, 1, true, true));
    NvmePassThroughBlock empty;
    EXPECT_FALSE(NvmePassThrough(miniDev, empty, 0, 0, true, true));
    EXPECT_EQ(sim.station.RequestCount(), 0u);
}

TEST_F(NvmeTransportTest, MiniportRequestSizesAndFields) {
    struct Case {
        uint8_t opcode;
        uint32_t data;
        uint32_t direction;
        uint32_t sent;
        uint32_t returned;
    };
    // Data travels in one direction, and the other carries the fixed 153 bytes: writing 512 sends
    // 665 and returns 153, reading 1024 sends 153 and returns 1177. The direction equals the low
    // two bits of the opcode, which is why 0xC3 is refused elsewhere.
    const Case cases[] = {
        {0x06, 4096, 2, 153, 4249},
        {0xC0, 0, 0, 153, 153},
        {0xC1, 512, 1, 665, 153},
        {0xC2, 1024, 2, 153, 1177},
    };
    miniDev.SetCommandTimeout(30);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.opcode));
        sim.station.ResetCounters();
        NvmePassThroughBlock b(c.data);
        b.SetOpcode(c.opcode);
        // Identify needs 1 here to ask for the controller; the vendor opcodes get their data
        // length in dwords, 1024 / 4 = 256.
        b.SetCommandDword(10, c.opcode == 0x06 ? 1 : c.data / 4);
        ASSERT_TRUE(NvmePassThrough(miniDev, b, c.data, 0, true, true));
        const auto& r = OnlyRequest();
        // Miniport requests go to the SCSI port, number 2, and not to disk 1.
        EXPECT_EQ(r.path, "\\\\.\\scsi2:");
        EXPECT_EQ(r.code, 0x4D008u);
        EXPECT_EQ(r.inLength, c.sent);
        EXPECT_EQ(r.outLength, c.returned);
        EXPECT_EQ(InputWord(r, 0), 28u);
        EXPECT_EQ(Text(r.input.data() + 4, 8), "NvmeMini");
        EXPECT_EQ(InputWord(r, 12), 30u);
        EXPECT_EQ(InputWord(r, 16), 0xE0002000u);
        // Counts what follows the 28-byte header: 153 - 28 = 125, plus the data. It includes data
        // coming back, so for Identify it is 4221 although 153 bytes are sent.
        EXPECT_EQ(InputWord(r, 24), c.data + 125);
        EXPECT_EQ(InputWord(r, 132), c.direction);
        EXPECT_EQ(InputWord(r, 136), 0u);
        EXPECT_EQ(InputWord(r, 140), c.data);
        EXPECT_EQ(InputWord(r, 144), 0u);
        // The last word before the data repeats the expected return length, so it must agree with
        // the output length of the call.
        EXPECT_EQ(InputWord(r, 148), c.returned);
        EXPECT_TRUE(sim.Balanced());
    }
    // The I/O queue is queue 1.
    sim.station.ResetCounters();
    NvmePassThroughBlock io(0);
    io.SetOpcode(0x00);
    io.SetNsid(1);
    ASSERT_TRUE(NvmePassThrough(miniDev, io, 0, 0, false, true));
    EXPECT_EQ(InputWord(OnlyRequest(), 136), 1u);
}

TEST_F(NvmeTransportTest, ControlRequestGoesBothWaysWithItsSignature) {
    NvmePassThroughBlock b(4);
    // The field holds eight bytes with no terminator, so the trailing space is part of the
    // signature; the time-out follows directly at offset 12.
    b.SetSignature("ZelCtrl ");
    b.SetControlCode(0xE0001C00);
    ASSERT_TRUE(NvmePassThrough(miniDev, b, 4, 0, true, true));
    const auto& r = OnlyRequest();
    EXPECT_EQ(r.inLength, 157u);
    EXPECT_EQ(r.outLength, 157u);
    // Both ways, although the opcode was left at zero: a block with its own control code does not
    // take its direction from the opcode. The four data bytes therefore count in both lengths, 153
    // + 4 = 157.
    EXPECT_EQ(InputWord(r, 132), 3u);
    EXPECT_EQ(Text(r.input.data() + 4, 8), "ZelCtrl ");
    EXPECT_EQ(b.ControlCode(), 0xE0001C00u);
    EXPECT_EQ(plat::LoadLe32(b.Data()), mini->Config().locationWord);

    sim.station.ResetCounters();
    ASSERT_TRUE(SendMiniportControlCode(miniDev, 0xE0001C10));
    EXPECT_EQ(OnlyRequest().inLength, 153u);
    EXPECT_TRUE(mini->Config().miniportStopped);
    EXPECT_FALSE(SendMiniportControlCode(inboxDev, 0xE0001C14));  // never sent to the inbox driver
    // Still 1 from the stop request above, so the refused call added nothing.
    EXPECT_EQ(sim.station.RequestCount(), 1u);
}

TEST_F(NvmeTransportTest, StoppedMiniportAnswersAfterResume) {
    // Sets directly the state that control code 0xE0001C10 brings about; 0xE0001C14 below ends it.
    mini->Config().miniportStopped = true;
    uint8_t id[4096];
    EXPECT_FALSE(ReadNvmeIdentify(miniDev, id, 0, true));
    ASSERT_TRUE(SendMiniportControlCode(miniDev, 0xE0001C14));
    EXPECT_TRUE(ReadNvmeIdentify(miniDev, id, 0, true));
    EXPECT_TRUE(sim.Balanced());
}

TEST_F(NvmeTransportTest, InboxVendorCommandsAsProtocolCommands) {
    std::vector<uint8_t> seen;
    // Copies the data as the drive received it, because the block itself could not show whether it
    // arrived, and answers with an error status.
    inbox->Controller().SetAdminHandler(0xC1, [&](const sim::NvmeCommand&, uint8_t* d, uint32_t n) {
        seen.assign(d, d + n);
        return sim::NvmeResult::Error(7, 0xC0);
    });
    NvmePassThroughBlock b(512);
    b.SetOpcode(0xC1);
    b.SetCommandDword(10, 128);
    b.SetCommandDword(12, 0x97);
    for (int i = 0; i < 512; ++i) b.Data()[i] = uint8_t(i);
    inboxDev.SetCommandTimeout(15);
    // True although the drive answers with an error: the result says that the command was carried
    // out, and the drive's verdict is in the status fields checked below.
    ASSERT_TRUE(NvmePassThrough(inboxDev, b, 512, 0, true, false));
    const auto& r = OnlyRequest();
    EXPECT_EQ(r.path, "\\\\.\\physicaldrive2");
    EXPECT_EQ(r.code, 0x2DD3C0u);
    // 212 is 84 for the structure, 64 for the command and 64 for the error area. The command
    // starts at 80, inside those 84 bytes, so four bytes remain after the data.
    EXPECT_EQ(r.inLength, 512u + 212);
    EXPECT_EQ(r.outLength, 512u + 212);
    // The areas follow one another: command at 80, error area at 144, data at 208. The direction
    // not in use has length and offset 0; for the read further down, the same 208 moves to the
    // word at 52.
    const uint32_t expected[][2] = {{0, 1},       {4, 84},  {8, 3},   {12, 0x80000000u}, {24, 64},  {28, 64},
                                    {32, 512},    {36, 0},  {40, 15}, {44, 144},         {48, 208}, {52, 0},
                                    {56, 1}};
    for (const auto& [off, value] : expected) EXPECT_EQ(InputWord(r, off), value) << "offset " << off;
    EXPECT_EQ(r.input[80], 0xC1);
    // Dword 10 lies 40 bytes into the command, as in the block, so the command is carried over
    // with its layout unchanged.
    EXPECT_EQ(InputWord(r, 80 + 40), 128u);
    EXPECT_EQ(InputWord(r, 80 + 48), 0x97u);
    EXPECT_EQ(r.input[208 + 5], 5);
    ASSERT_EQ(seen.size(), 512u);
    EXPECT_EQ(seen[511], uint8_t(511));
    EXPECT_EQ(b.StatusCodeType(), 7);
    EXPECT_EQ(b.StatusCode(), 0xC0);

    // I/O vendor command and data from the drive.
    inbox->Controller().SetIoHandler(0x82, [](const sim::NvmeCommand&, uint8_t* d, uint32_t n) {
        std::memset(d, 0x5A, n);
        return sim::NvmeResult::Success(n, 0x1234);
    });
    sim.station.ResetCounters();
    NvmePassThroughBlock io(1024);
    // Accepted because it goes to the I/O queue; as an admin command an opcode this low would be
    // refused.
    io.SetOpcode(0x82);
    ASSERT_TRUE(NvmePassThrough(inboxDev, io, 1024, 0, false, true));
    const auto& r2 = OnlyRequest();
    EXPECT_EQ(InputWord(r2, 56), 2u);
    EXPECT_EQ(InputWord(r2, 32), 0u);
    EXPECT_EQ(InputWord(r2, 36), 1024u);
    EXPECT_EQ(InputWord(r2, 52), 208u);
    EXPECT_EQ(io.Data()[1023], 0x5A);
    // The drive's command result comes back in completion dword 0, apart from the status in dword
    // 3.
    EXPECT_EQ(io.CompletionDword(0), 0x1234u);
    EXPECT_EQ(io.StatusCode(), 0);
    EXPECT_TRUE(sim.Balanced());
}

TEST_F(NvmeTransportTest, InboxPropertyQueries) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint32_t nsid;
        uint32_t cdw10;
        uint32_t cdw12;
        uint32_t length;
        uint32_t propertyId;
        uint32_t dataType;
        uint32_t value;
        uint32_t subValue;
    };
    // Identify passes dword 10 as the value and the namespace as the sub-value, and dword 10 also
    // picks property 50 or 49. A log page passes the low byte of dword 10, so 0x007F00C6 gives
    // 0xC6, and dword 12 as the byte offset. Its namespace is dropped: the SMART row has all ones
    // there and still expects sub-value 0.
    const Case cases[] = {
        {"identify namespace", 0x06, 1, 0, 0, 4096, 50, 1, 0, 1},
        {"identify controller", 0x06, 0, 1, 0, 4096, 49, 1, 1, 0},
        {"SMART log", 0x02, 0xFFFFFFFF, 0x007F0002, 0, 512, 49, 2, 2, 0},
        {"vendor log at an offset", 0x02, 0, 0x007F00C6, 512, 512, 49, 2, 0xC6, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.station.ResetCounters();
        NvmePassThroughBlock b(c.length);
        b.SetOpcode(c.opcode);
        b.SetNsid(c.nsid);
        b.SetCommandDword(10, c.cdw10);
        b.SetCommandDword(12, c.cdw12);
        ASSERT_TRUE(NvmePassThrough(inboxDev, b, c.length, 0, true, true));
        const auto& r = OnlyRequest();
        EXPECT_EQ(r.code, 0x2D1400u);
        EXPECT_EQ(r.inLength, c.length + 52);
        EXPECT_EQ(InputWord(r, 0), c.propertyId);
        EXPECT_EQ(InputWord(r, 4), 0u);
        EXPECT_EQ(InputWord(r, 8), 3u);
        EXPECT_EQ(InputWord(r, 12), c.dataType);
        EXPECT_EQ(InputWord(r, 16), c.value);
        EXPECT_EQ(InputWord(r, 20), c.subValue);
        // Counted from the protocol part at offset 8, not from the start of the request, so the
        // data begins at 8 + 40 = 48.
        EXPECT_EQ(InputWord(r, 24), 40u);
        EXPECT_EQ(InputWord(r, 28), c.length);
        EXPECT_EQ(b.CompletionDword(3), 0u);
    }
}

TEST_F(NvmeTransportTest, InboxFirmwareDownloadAndActivate) {
    std::vector<uint8_t> image(4096);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i ^ 0x3C);
    NvmePassThroughBlock b(4096);
    b.SetOpcode(0x11);
    b.SetCommandDword(10, 4096 / 4 - 1);
    // The command counts in dwords while the driver's request counts in bytes: 0x2000 * 4 =
    // 0x8000, as checked below.
    b.SetCommandDword(11, 0x2000);
    std::memcpy(b.Data(), image.data(), image.size());
    ASSERT_TRUE(NvmePassThrough(inboxDev, b, 4096, 0, true, true));
    const auto rq = sim.station.Requests();
    // One command makes two requests, so OnlyRequest does not fit here. The firmware information
    // has to be read first, then the image part is sent.
    ASSERT_EQ(rq.size(), 2u);
    EXPECT_EQ(rq[0].code, 0x2D1C00u);
    EXPECT_EQ(rq[0].inLength, 16u);
    EXPECT_EQ(rq[0].outLength, 248u);
    EXPECT_EQ(plat::LoadLe32(rq[0].input.data()), 16u);
    EXPECT_EQ(plat::LoadLe32(rq[0].input.data() + 8), 1u);
    EXPECT_EQ(rq[1].code, 0x2DDC04u);
    EXPECT_EQ(rq[1].inLength, 4096u + 40);
    EXPECT_EQ(plat::LoadLe32(rq[1].input.data()), 40u);
    EXPECT_EQ(plat::LoadLe32(rq[1].input.data() + 4), 4096u + 40);
    EXPECT_EQ(rq[1].input[12], 1);
    EXPECT_EQ(plat::LoadLe64(rq[1].input.data() + 16), 0x8000u);
    EXPECT_EQ(plat::LoadLe64(rq[1].input.data() + 24), 4096u);
    const auto& stored = inbox->Controller().DownloadedImage();
    // The stored image reaches from offset 0 to the end of this part, so the part must be looked
    // up at 0x8000.
    ASSERT_EQ(stored.size(), 0x8000u + 4096);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), stored.begin() + 0x8000));

    sim.station.ResetCounters();
    NvmePassThroughBlock commit(0);
    commit.SetOpcode(0x10);
    // In NVMe's layout 0x0B is slot 3 with action 1, yet byte 12 of the request is 1. Callers
    // cannot choose the slot on this path.
    commit.SetCommandDword(10, 0x0B);  // ignored: slot 1, the driver's commit action
    ASSERT_TRUE(NvmePassThrough(inboxDev, commit, 0, 0, true, true));
    const auto& r = OnlyRequest();
    EXPECT_EQ(r.code, 0x2DDC08u);
    ASSERT_EQ(r.input.size(), 16u);
    const uint8_t expected[16] = {16, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(r.input.data(), expected, 16), 0);
    EXPECT_EQ(inbox->Controller().CommitCount(), 1u);

    // Without the firmware information nothing is downloaded.
    sim.station.ResetCounters();
    inbox->Faults().Add(sim::FaultRule::FailRequest(0x2D1C00, 1));
    // The filled block is used again, so the injected failure of the first request is what stops
    // the download.
    EXPECT_FALSE(NvmePassThrough(inboxDev, b, 4096, 0, true, true));
    ASSERT_EQ(sim.station.RequestCount(), 1u);
    EXPECT_EQ(sim.station.Requests()[0].code, 0x2D1C00u);
    EXPECT_TRUE(sim.Balanced());
}

TEST_F(NvmeTransportTest, IdentifyAndLogPagesThroughBothFaces) {
    for (StorageDevice* dev : {&miniDev, &inboxDev}) {
        sim::NvmeDrive* drive = dev == &miniDev ? mini : inbox;
        SCOPED_TRACE(dev->GetPath());
        drive->Controller().SetIdentity("SERIAL-" + std::to_string(drive->Config().diskNumber), "QV5520 Test Model",
                                        "FWREV123");
        drive->Controller().SmartLog().percent_used = 42;
        // Marks both ends of the 1024-byte log, so a transfer that is cut short or shifted fails
        // at one of them.
        drive->Controller().VendorLog()[1023] = 0xA5;
        drive->Controller().VendorLog()[0] = 0x5A;

        uint8_t id[4096];
        ASSERT_TRUE(ReadNvmeIdentify(*dev, id, 0, true));
        // Identify strings are padded with spaces to full width: "SERIAL-1" has 8 characters, so
        // 12 spaces make up the 20.
        EXPECT_EQ(Text(id + 4, 20), "SERIAL-" + std::to_string(drive->Config().diskNumber) + std::string(12, ' '));
        EXPECT_EQ(Text(id + 24, 17), "QV5520 Test Model");
        EXPECT_EQ(Text(id + 64, 8), "FWREV123");
        EXPECT_EQ(0, std::memcmp(id, &drive->Controller().IdCtrl(), sizeof(nvme_id_ctrl)));

        ASSERT_TRUE(ReadNvmeIdentify(*dev, id, 1, false));
        const nvme_id_ns expected = drive->Controller().BuildIdNamespace(*drive->Controller().Namespace(1));
        EXPECT_EQ(plat::LoadLe64(id), drive->Config().blockCount);
        EXPECT_EQ(0, std::memcmp(id, &expected, sizeof expected));
        // A missing namespace gives false through both drivers, so callers need no status check of
        // their own here.
        EXPECT_FALSE(ReadNvmeIdentify(*dev, id, 9, false));  // no such namespace
        EXPECT_FALSE(ReadNvmeIdentify(*dev, nullptr, 1, false));

        NvmePassThroughBlock smart = LogPageBlock(0x02, 512);
        ASSERT_TRUE(NvmePassThrough(*dev, smart, 512, 0, true, true));
        EXPECT_EQ(0, std::memcmp(smart.Data(), &drive->Controller().SmartLog(), 512));
        EXPECT_EQ(smart.Data()[5], 42);

        NvmePassThroughBlock vendor = LogPageBlock(0xC6, 1024);
        ASSERT_TRUE(NvmePassThrough(*dev, vendor, 1024, 0, true, true));
        EXPECT_EQ(vendor.Data()[0], 0x5A);
        EXPECT_EQ(vendor.Data()[1023], 0xA5);
        EXPECT_TRUE(sim.Balanced());
    }
}

TEST_F(NvmeTransportTest, FaultsReachTheCaller) {
    // Status codes pass through to the completion entry.
    mini->Faults().Add(sim::FaultRule::NvmeStatus(0xC2, 7, 0xC0));
    NvmePassThroughBlock b(512);
    b.SetOpcode(0xC2);
    // On the miniport path too, a drive error leaves the result true and appears in the status
    // fields.
    ASSERT_TRUE(NvmePassThrough(miniDev, b, 512, 0, true, true));
    EXPECT_EQ(b.StatusCodeType(), 7);
    EXPECT_EQ(b.StatusCode(), 0xC0);

    // Refused on the third call only.
    mini->Faults().Add(sim::FaultRule::FailRequest(0x4D008, 31, 3));
    uint8_t id[4096];
    EXPECT_TRUE(ReadNvmeIdentify(miniDev, id, 0, true));
    EXPECT_TRUE(ReadNvmeIdentify(miniDev, id, 0, true));
    EXPECT_FALSE(ReadNvmeIdentify(miniDev, id, 0, true));
    EXPECT_TRUE(ReadNvmeIdentify(miniDev, id, 0, true));

    // Short data: only the first bytes arrive.
    inbox->Faults().Add(sim::FaultRule::Short(0x06, 100));
    // The filler tells untouched bytes from written ones. Byte 100 ends up 0, not 0xEE, so the
    // full 4096 bytes are replaced and the part that never arrived is zero. A true result does not
    // prove that all the data came.
    std::memset(id, 0xEE, sizeof id);
    ASSERT_TRUE(ReadNvmeIdentify(inboxDev, id, 0, true));
    EXPECT_EQ(Text(id + 4, 5), "INBOX");
    EXPECT_EQ(id[100], 0);

    // Longer than the command's time-out: the request fails after the time-out.
    miniDev.SetCommandTimeout(10);
    // The drive would need 20 s but the limit is 10 s, so exactly 10000 ms pass before the
    // failure. The 2 s answer then fits, bringing the total to 12000.
    mini->Faults().Add(sim::FaultRule::Slow(0x06, 20000));
    const uint64_t before = sim.clock.ElapsedMs();
    EXPECT_FALSE(ReadNvmeIdentify(miniDev, id, 0, true));
    // Read straight after the failing call, since later calls may replace it; 121 is the Windows
    // code for an expired time-out.
    EXPECT_EQ(plat::GetLastError(), 121u);
    EXPECT_EQ(sim.clock.ElapsedMs() - before, 10000u);
    mini->Faults().Add(sim::FaultRule::Slow(0x06, 2000));
    EXPECT_TRUE(ReadNvmeIdentify(miniDev, id, 0, true));
    EXPECT_EQ(sim.clock.ElapsedMs() - before, 12000u);
    EXPECT_TRUE(sim.Balanced());
}

TEST_F(NvmeTransportTest, HeldHandleIsUsedAndKept) {
    // A caller that opened the drive itself keeps its handle across commands.
    ASSERT_TRUE(inboxDev.OpenForCommand(true));
    uint8_t id[4096];
    ASSERT_TRUE(ReadNvmeIdentify(inboxDev, id, 0, true));
    ASSERT_TRUE(ReadNvmeIdentify(inboxDev, id, 1, false));
    EXPECT_TRUE(inboxDev.IsOpen());
    // Two commands and a single open: each used the handle it found and left it open, so closing
    // is up to whoever opened it.
    EXPECT_EQ(sim.station.TotalOpens(), 1);
    inboxDev.CloseAfterCommand();

    // Miniport commands travel over the SCSI port, so that is the handle to hold for this drive.
    ASSERT_TRUE(miniDev.OpenScsiPortHandle());
    ASSERT_TRUE(ReadNvmeIdentify(miniDev, id, 0, true));
    EXPECT_TRUE(miniDev.IsOpen());
    miniDev.CloseAfterCommand();
    EXPECT_TRUE(sim.Balanced());
}

TEST_F(NvmeTransportTest, OpenFailureFailsTheCommand) {
    inbox->Faults().Add(sim::FaultRule::FailOpen(5));
    uint8_t id[4096];
    EXPECT_FALSE(ReadNvmeIdentify(inboxDev, id, 0, true));
    EXPECT_EQ(sim.station.RequestCount(), 0u);
    // The fault hits one open, so this read shows that a failed open leaves the device usable for
    // the next command.
    EXPECT_TRUE(ReadNvmeIdentify(inboxDev, id, 0, true));
    EXPECT_TRUE(sim.Balanced());
}
