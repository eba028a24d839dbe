/*
 * Sends NVMe commands and GPIO sub-commands through the SCSI transport of a simulated USB bridge
 * tester and checks what went over the wire. An NVMe command becomes three SCSI commands: a
 * 1024-byte write of the command block, a data phase in either direction, and a 1024-byte read of
 * the status block. GPIO sub-commands use the first two phases. The fixture builds the bus and the
 * drive, and the tests compare the recorded CDBs, the firmware's logs and the caller's buffers.
 */
#include "hardware/usb_bridge_transport.h"
#include "hardware/nvme_pass_through.h"
#include "station_fixture.h"

#include "platform/byte_order.h"

#include <cstring>
#include <string>

namespace {

namespace ut = usbtester;
using Fault = sim::UsbBridgeTester::StatusFault;

class BridgeTransportTest : public hwtest::StationTest {
protected:
    // Disk number 5 has to agree in the drive, in ListPhysicalDrive and in kPath, because Exchange
    // looks up the recorded CDBs by that path.
    void SetUp() override {
        auto root = build.UsbController(0, 4);
        auto hub = build.Hub(root, 1, 0x2109, 0x2817, 4);
        sim::UsbDiskSpec spec;
        spec.diskNumber = 5;
        spec.usbSerial = "BRT0001";
        spec.driveSerial = "QVBRIDGE0001";
        sim::BridgeTesterConfig config;
        config.boardWord = 0x00A10003;
        config.portNumber = 3;
        config.text = "TESTERTEXT-0123456789ABCDEFGHIJ";  // 31 characters: bytes 13-42 take 30
        port = build.BridgeTester(hub, 2, spec, config);
        ListPhysicalDrive(device, 5, devflag::kUsbBridgeTester);
    }
    // The CDBs of the exchange, without the command block.
    static std::string Describe(const std::vector<uint8_t>& cdb) {
        // Bytes 6 to 8 hold the transfer length, high byte first: 00 10 00 prints as 4096.
        char text[48];
        std::snprintf(text, sizeof text, "%02X %02X %02X len %u", cdb[0], cdb[1], cdb[2], plat::LoadBe24(&cdb[6]));
        return text;
    }
    // Collects everything since the last ClearRequests, so a test that looks at a second exchange
    // has to clear first.
    std::vector<std::string> Exchange() const {
        std::vector<std::string> out;
        for (const auto& c : Cdbs(kPath)) out.push_back(Describe(c));
        return out;
    }

    static constexpr const char* kPath = "\\\\.\\PHYSICALDRIVE5";
    sim::BridgeTesterPort port;
    StorageDevice device;
};

TEST_F(BridgeTransportTest, IdentifyRunsThreePhases) {
    device.SetCommandTimeout(10);
    uint8_t id[4096];
    ASSERT_TRUE(ReadNvmeIdentify(device, id, 0, true));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id + 4), 12), "QVBRIDGE0001");
    const std::vector<std::string> expected = {"3B FF 00 len 1024", "3C FF 01 len 4096", "3C FF 02 len 1024"};
    EXPECT_EQ(Exchange(), expected);
    const auto log = port.firmware->NvmeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].command.Opcode(), 0x06);
    EXPECT_EQ(log[0].command.Cdw(10), 1u);
    EXPECT_EQ(log[0].queue, 0);  // byte 68: admin
    EXPECT_EQ(log[0].timeoutSeconds, 10u);
    EXPECT_TRUE(Balanced());
}

TEST_F(BridgeTransportTest, CommandWithoutDataStillReadsTheDataBuffer) {
    NvmePassThroughBlock block(0);
    block.SetOpcode(0xC0);
    block.SetCommandDword(12, 0x55);
    ASSERT_TRUE(NvmePassThrough(device, block, 0, 0, true, true));
    // A data length of 0 does not drop the middle phase; it becomes a read of 1024 bytes.
    const std::vector<std::string> expected = {"3B FF 00 len 1024", "3C FF 01 len 1024", "3C FF 02 len 1024"};
    EXPECT_EQ(Exchange(), expected);

    // An I/O command puts 1 into byte 68.
    NvmePassThroughBlock io(0);
    io.SetOpcode(0x00);  // flush
    io.SetNsid(1);
    // The fifth argument chooses the queue: false goes out as an I/O command.
    NvmeOverBridgeTester(device, io, 0, 0, false, true);
    EXPECT_EQ(port.firmware->NvmeLog().back().queue, 1);
}

TEST_F(BridgeTransportTest, DataPhaseIsPaddedToWholeUnitsAndTrimmedOnTheWayIn) {
    // 600 bytes of Identify data: two units go over the wire, all 600 bytes come back.
    NvmePassThroughBlock block(600);
    block.SetOpcode(0x06);
    block.SetCommandDword(10, 1);
    ASSERT_TRUE(NvmeOverBridgeTester(device, block, 600, 0, true, true));
    EXPECT_EQ(Exchange()[1], "3C FF 01 len 1024");
    uint8_t id[4096];
    ASSERT_TRUE(ReadNvmeIdentify(device, id, 0, true));
    EXPECT_EQ(0, std::memcmp(block.Data(), id, 600));
    EXPECT_EQ(block.Data()[600], 0);  // nothing written behind the stated length

    // 520 bytes to the drive: sent as two units with the tail intact.
    station.ClearRequests();
    NvmePassThroughBlock write(520);
    write.SetOpcode(0xC1);
    write.SetCommandDword(10, 520 / 4);
    // The last byte sent is 520 mod 256 = 8, which sets the tail apart from the zero padding that
    // follows.
    for (uint32_t i = 0; i < 520; ++i) write.Data()[i] = uint8_t(i + 1);
    std::vector<uint8_t> received;
    port.disk.drive->Controller().SetAdminHandler(0xC1, [&](const sim::NvmeCommand&, uint8_t* data, uint32_t length) {
        received.assign(data, data + length);
        return sim::NvmeResult::Success(length);
    });
    // The arguments match those of the 600-byte read, so the direction comes from the command
    // itself: opcode 0xC1 turns the middle phase into a write (3B), 0x06 into a read (3C).
    ASSERT_TRUE(NvmeOverBridgeTester(device, write, 520, 0, true, true));
    EXPECT_EQ(Exchange()[1], "3B FF 01 len 1024");
    ASSERT_EQ(received.size(), 1024u);
    EXPECT_EQ(0, std::memcmp(received.data(), write.Data(), 520));
    EXPECT_EQ(received[520], 0);
}

TEST_F(BridgeTransportTest, StatusBlockFaultsFailCleanly) {
    for (Fault fault : {Fault::MissingTag, Fault::ValidBitClear}) {
        port.firmware->SetStatusFault(fault);
        NvmePassThroughBlock block(4096);
        block.SetOpcode(0x06);
        block.SetCommandDword(10, 1);
        // A marker that tells an untouched completion entry from a zero success status.
        block.SetCompletionDword(3, 0xDEADBEEF);
        EXPECT_FALSE(NvmePassThrough(device, block, 4096, 0, true, true));
        EXPECT_EQ(block.CompletionDword(3), 0xDEADBEEFu);  // the completion entry stays as it was
    }
    port.firmware->SetStatusFault(Fault::None);
    NvmePassThroughBlock block(4096);
    block.SetOpcode(0x06);
    block.SetCommandDword(10, 1);
    block.SetCompletionDword(3, 0xDEADBEEF);
    EXPECT_TRUE(NvmePassThrough(device, block, 4096, 0, true, true));
    EXPECT_EQ(block.CompletionDword(3), 0u);
    EXPECT_TRUE(Balanced());
}

TEST_F(BridgeTransportTest, FailedScsiPhaseFails) {
    // Lets the command block through and fails the second pass-through request, the data phase;
    // the status block is then not read.
    port.disk.drive->Faults().Add(sim::FaultRule::FailRequest(plat::ioctl::kScsiPassThroughDirect, 31, 2));
    uint8_t id[4096];
    EXPECT_FALSE(ReadNvmeIdentify(device, id, 0, true));
    EXPECT_EQ(Exchange().size(), 2u);  // nothing after the failed data phase
    EXPECT_TRUE(Balanced());
}

TEST_F(BridgeTransportTest, GpioSubCommandsCarryTheirBytes) {
    ASSERT_TRUE(UsbTesterGpioWrite(device, ut::kGpioSlotPower, 1));
    ASSERT_TRUE(UsbTesterGpioWrite(device, ut::kGpioPrePowerOff, 0));
    // Two commands per GPIO write, the command block and the data; no status block is read
    // afterwards.
    const std::vector<std::string> writes = {"3B FF 00 len 1024", "3B FF 01 len 1024", "3B FF 00 len 1024",
                                             "3B FF 01 len 1024"};
    EXPECT_EQ(Exchange(), writes);
    auto log = port.firmware->GpioLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].subCommand, 2);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].value, 1);
    EXPECT_EQ(log[1].subCommand, 5);

    station.ClearRequests();
    uint32_t word = 0;
    // A read keeps the first phase and turns the second around.
    ASSERT_TRUE(UsbTesterGpioReadWord(device, ut::kGpioProbe, &word));
    EXPECT_EQ(word, 0x5520u);
    const std::vector<std::string> reads = {"3B FF 00 len 1024", "3C FF 01 len 1024"};
    EXPECT_EQ(Exchange(), reads);

    // Sub-command 6: 512 bytes straight into the caller's buffer; the board word becomes the location word.
    station.ClearRequests();
    uint8_t reply[512];
    ASSERT_TRUE(UsbTesterGpioQuery(device, ut::kGpioBoardInfo, reply));
    EXPECT_EQ(Exchange().back(), "3C FF 01 len 512");
    EXPECT_EQ(device.GetLocationWord(), 0x00A10003u);
    // The reply carries this tag at byte 8 and the configured port number, little-endian, at byte
    // 12.
    EXPECT_EQ(0, std::memcmp(reply + 8, "PORT", 4));
    EXPECT_EQ(plat::LoadLe32(reply + 12), 3u);

    // Sub-command 7: the text of bytes 13-42.
    char text[30];
    ReadBridgeSerialText(device, text);
    // The 30 bytes have no room for a terminator, hence the explicit length; the 31st character,
    // J, is dropped.
    EXPECT_EQ(std::string(text, 30), "TESTERTEXT-0123456789ABCDEFGHI");
    EXPECT_TRUE(Balanced());
}

TEST_F(BridgeTransportTest, PowerOffMakesNvmeFailWhileGpioStillAnswers) {
    ASSERT_TRUE(UsbTesterGpioWrite(device, ut::kGpioSlotPower, 0));
    EXPECT_FALSE(port.firmware->SlotPowered());
    uint8_t id[4096];
    // Identify needs the powered slot, while GPIO is answered by the bridge itself, so power can
    // be switched back on over the same link.
    EXPECT_FALSE(ReadNvmeIdentify(device, id, 0, true));
    uint32_t word = 0;
    EXPECT_TRUE(UsbTesterGpioReadWord(device, ut::kGpioProbe, &word));
    ASSERT_TRUE(UsbTesterGpioWrite(device, ut::kGpioSlotPower, 1));
    EXPECT_TRUE(ReadNvmeIdentify(device, id, 0, true));
}

TEST_F(BridgeTransportTest, InvalidGpioRepliesAndSerialTextWithoutTheFlag) {
    // A plain SCSI disk keeps what is written to its buffers: no "GPIO" reply.
    sim::DriveConfig plain;
    plain.diskNumber = 9;
    plain.stack = sim::DriveStack::UsbBridge;
    plain.busType = 7;
    station.AddDrive(plain);
    StorageDevice other;
    // The tester flag is given to a disk that is not a tester, which sends it down the GPIO path
    // all the same.
    ListPhysicalDrive(other, 9, devflag::kUsbBridgeTester);
    uint8_t reply[1024];
    std::memset(reply, 0xAA, sizeof reply);
    EXPECT_FALSE(UsbTesterGpioRead(other, ut::kGpioProbe, reply));
    EXPECT_EQ(reply[0], 0xAA);  // untouched
    uint8_t query[512];
    const uint32_t before = other.GetLocationWord();
    // A true result says just that the transfer worked. The location word stays as it was because
    // the reply was not recognized, so callers cannot take true as proof of a tester.
    EXPECT_TRUE(UsbTesterGpioQuery(other, ut::kGpioBoardInfo, query));  // the read itself succeeded
    EXPECT_EQ(other.GetLocationWord(), before);

    // Without flag bit 4 no command is sent and the text is 30 zero bytes.
    StorageDevice nvme;
    ListPhysicalDrive(nvme, 5, devflag::kNvmeMiniport);
    station.ClearRequests();
    char text[30];
    // Filled with x so that the zero bytes must come from the call.
    std::memset(text, 'x', sizeof text);
    ReadBridgeSerialText(nvme, text);
    EXPECT_EQ(std::string(text, 30), std::string(30, '\0'));
    EXPECT_EQ(station.RequestCount(), 0u);
}

TEST_F(BridgeTransportTest, GpioReadTriesToOpenFiveTimes) {
    auto& faults = port.disk.drive->Faults();
    uint8_t reply[1024];
    // After four failures the fifth try succeeds and counts as the one open; five failures use up
    // the tries and the read returns false.
    for (int failures : {4, 5}) {
        faults.Clear();
        // Restarts the count so that the nth failing open is counted from this round.
        station.ResetCounters();
        for (int n = 1; n <= failures; ++n) faults.Add(sim::FaultRule::FailOpen(2, n));
        EXPECT_EQ(UsbTesterGpioRead(device, ut::kGpioProbe, reply), failures < 5) << failures;
        EXPECT_EQ(station.Opens(kPath), failures < 5 ? 1 : 0);
    }
    EXPECT_TRUE(Balanced());
}

}  // namespace
