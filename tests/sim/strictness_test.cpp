// The simulated station refuses requests that real drives and testers refuse, so a
// fault in what the system sends cannot pass because the stand-in is lenient. Each
// case sends the form the system uses (accepted) next to a wrong one (refused).
#include "hardware/ata_pass_through.h"
#include "hardware/controller_rig.h"
#include "hardware/nvme_pass_through.h"
#include "hardware/one_slot_power_board.h"
#include "hardware/station_fixture.h"
#include "platform/device_io.h"
#include "sim/one_slot_power_board.h"
#include "sim/pcie_tester.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using testutil::ControllerRig;
using testutil::Face;

// A vendor data-in command (read flash ID) of `length` bytes announcing `dword10`.
uint16_t ReadFlashIdStatus(ControllerRig& rig, uint32_t length, uint32_t dword10) {
    // The block and the transfer are both sized by `length`, so `dword10` is the one value that
    // can disagree with the data. The transport call is expected to succeed even for a wrong
    // count: the refusal has to come back as a nonzero status code from the command itself, which
    // the caller then compares.
    NvmePassThroughBlock b(length);
    b.SetOpcode(0xC2);
    b.SetCommandDword(10, dword10);
    b.SetCommandDword(12, 0x40);
    EXPECT_TRUE(NvmePassThrough(rig.device, b, length, 0, true, true));
    return b.StatusCode();
}

// Dword 10 counts 4-byte units, so 2048 bytes need exactly 2048 / 4 = 512. The wrong counts
// announce 2044 bytes (511), 1024 bytes (256) and 2052 bytes (513), which covers near misses on
// both sides as well as a gross one.
TEST(SimStrictness, VendorDword10MustAnnounceTheDataLength) {
    ControllerRig rig;
    ASSERT_TRUE(rig.attached);
    EXPECT_EQ(ReadFlashIdStatus(rig, 2048, 512), 0);
    EXPECT_NE(ReadFlashIdStatus(rig, 2048, 511), 0);  // smaller than the data
    EXPECT_NE(ReadFlashIdStatus(rig, 2048, 256), 0);
    EXPECT_NE(ReadFlashIdStatus(rig, 2048, 513), 0);  // larger than the data

    // The USB bridge carries whole 512-byte units: a padded tail is the transport's.
    ControllerRig bridge(Face::Bridge);
    ASSERT_TRUE(bridge.attached);
    std::vector<uint8_t> id(1000);
    // 1000 bytes are 250 dwords, but the bridge has to move two units, 1024 bytes. The 24 bytes of
    // padding must not be held against the announced length, so this call has to pass although
    // transfer and count differ.
    EXPECT_EQ(bridge.controller.VendorReadFlashId(id.data(), 1000, 0), 0);
}

TEST(SimStrictness, FormatNeedsAnExistingNamespace) {
    ControllerRig rig;
    ASSERT_TRUE(rig.attached);
    // Namespace 1 is present on the rig, while 7 and 0 name none. 0xFFFFFFFF is the NVMe broadcast
    // value that addresses all namespaces, so it must be accepted although no single namespace has
    // that number.
    EXPECT_EQ(rig.controller.NvmeFormat(1), 0);
    EXPECT_NE(rig.controller.NvmeFormat(7), 0);
    EXPECT_NE(rig.controller.NvmeFormat(0), 0);
    EXPECT_EQ(rig.controller.NvmeFormat(0xFFFFFFFF), 0);
}

class SimStrictnessStation : public hwtest::StationTest {};

// Byte 1 holds the protocol in bits 1 to 4: 0x08 is 4 << 1, PIO data-in, and 0x28 adds a multiple
// count of 1 in bits 5 to 7. In byte 2, 0x2E splits into length taken from the sector count (2),
// length in blocks (0x04), direction from the device (0x08) and registers wanted back (0x20). Each
// refused row changes one such field, for example 0x2A drops 0x04 and 0x26 drops 0x08.
TEST_F(SimStrictnessStation, SatCdbProtocolAndLengthBits) {
    auto root = build.UsbController(0, 2);
    sim::UsbDiskSpec spec;
    spec.diskNumber = 3;
    build.SatBridge(root, 1, spec);
    StorageDevice bridge;
    // The number must match spec.diskNumber above, and the bridge must already be built, because
    // the drive is looked up in the simulated station by that number.
    ListPhysicalDrive(bridge, 3, 0);
    // PIO data-in IDENTIFY, one sector, as the system sends it.
    const uint8_t good[16] = {0x85, 0x08, 0x2E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xE0, 0xEC, 0};
    struct Case {
        const char* name;
        int index;
        uint8_t value;  // replaces good[index]
        bool accepted;
    } cases[] = {
        {"as sent", 1, 0x08, true},
        {"protocol 6 (DMA)", 1, 0x0C, false},
        {"protocol 0 (hard reset)", 1, 0x00, false},
        {"multiple count", 1, 0x28, false},
        {"length in the features field", 2, 0x2D, false},
        {"length in bytes", 2, 0x2A, false},
        {"transfer type bit", 2, 0x3E, false},
        {"off-line time", 2, 0x6E, false},
        {"direction to the device", 2, 0x26, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t cdb[16];
        std::memcpy(cdb, good, sizeof cdb);
        // Each round starts from a fresh copy of the good command, so exactly one byte is under
        // test and no earlier change carries over.
        cdb[c.index] = c.value;
        uint8_t id[512] = {};
        ScsiRequestBlock r = MakeScsiRequest(0, 0, 0, 16);
        std::memcpy(r.cdb, cdb, sizeof cdb);
        r.directionFlags = scsi::kDirIn;
        r.dataLength = 512;
        r.data = id;
        bridge.ExecuteScsi(r, true);
        // Only requestStatus is compared. With 0x20 set in byte 2 an accepted command also returns
        // sense data, so the target status would not separate the two outcomes.
        EXPECT_EQ(r.requestStatus == scsi::kStatusDone, c.accepted);  // ATA registers come back as sense
    }
}

TEST_F(SimStrictnessStation, DirectAtaFlagsAreThoseTheTransportSets) {
    build.SataDisk(0, 0, "", "SATA0001", "System");
    struct Case {
        uint16_t flags;
        bool accepted;
    } cases[] = {
        {0x03, true},   // drive ready, data in
        {0x23, true},   // and no multiple
        {0x13, true},   // DMA
        {0x02, false},  // drive ready missing
        {0x07, false},  // both directions
        {0x43, false},  // a flag the transport never sets
        {0x8003, false},
    };
    const plat::DeviceHandle h = plat::OpenDevice("\\\\.\\PHYSICALDRIVE0");
    ASSERT_NE(h, plat::kInvalidDeviceHandle);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        uint8_t id[512] = {};
        plat::AtaPassThroughDirect block;
        block.ataFlags = c.flags;
        block.dataTransferLength = 512;
        block.dataBuffer = id;
        block.currentTaskFile[1] = 1;
        block.currentTaskFile[5] = 0xE0;
        // Index 1 is the sector count, 5 the device register and 6 the command, here IDENTIFY
        // (0xEC). The same block serves as input and output, so after the call index 6 holds the
        // ATA status instead.
        block.currentTaskFile[6] = 0xEC;
        const bool sent = plat::DeviceIoControl(h, plat::ioctl::kAtaPassThroughDirect, &block, sizeof block, &block,
                                                sizeof block, nullptr);
        // 0x50 is drive ready (0x40) plus seek complete (0x10) with the error bit clear. Since
        // 0xEC was put in that byte before the call, a block that comes back untouched does not
        // count as accepted.
        EXPECT_EQ(sent && block.currentTaskFile[6] == 0x50, c.accepted);
    }
    plat::CloseDevice(h);
}

// Byte 11 must fit the reply: 16 for the 16-byte status, 1 for the 512-byte model page and 0 where
// no data is moved. The model page row with 16 shows that the value right for one action is wrong
// for another.
TEST_F(SimStrictnessStation, TesterBoardCdbByte11IsTheReplyLength) {
    build.SataDisk(0, 0, "c", "SYS", "System");
    auto root = build.UsbController(0, 4);
    sim::PcieTesterSpec spec;
    sim::BuildPcieTester(build, root, spec, {"QV871"}, 20);
    StorageDevice board;
    ListPhysicalDrive(board, 20, 0);
    struct Case {
        const char* name;
        uint8_t action;
        uint8_t byte11;
        uint32_t length;
        uint8_t extraByte;  // index of a byte set to 1 that the command does not use; 0 for none
        bool accepted;
    } cases[] = {
        {"status", 'B', 16, 16, 0, true},
        {"status, byte 11 zero", 'B', 0, 16, 0, false},
        {"status, byte 11 one", 'B', 1, 16, 0, false},
        {"model page", 4, 1, 512, 0, true},
        {"model page, byte 11 16", 4, 16, 512, 0, false},
        {"slot power", '@', 0, 0, 0, true},
        {"slot power, byte 11 set", '@', 16, 0, 0, false},
        {"slot light, unused byte set", 'C', 0, 0, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data(512, 0);
        ScsiRequestBlock r = MakeScsiRequest(0, 0, 0, 16);
        r.cdb[0] = 0xF0;
        r.cdb[1] = c.action;
        r.cdb[2] = c.action == '@' || c.action == 'C' ? 1 : 0;
        r.cdb[11] = c.byte11;
        // Index 0 can mean "none" because byte 0 holds the opcode and is never the extra byte.
        if (c.extraByte) r.cdb[c.extraByte] = 1;
        // Actions without a reply keep the direction and buffer that MakeScsiRequest set up, so no
        // data phase is requested for them.
        if (c.length) {
            r.directionFlags = scsi::kDirIn;
            r.dataLength = c.length;
            r.data = data.data();
        }
        board.ExecuteScsi(r, true);
        // Here the target status counts too, unlike in the SAT case: an accepted board command has
        // to end with status 0.
        EXPECT_EQ(r.requestStatus == scsi::kStatusDone && r.targetStatus == 0, c.accepted);
    }
}

TEST_F(SimStrictnessStation, OneSlotBoardTakesItsOwnSenseLength) {
    build.SataDisk(0, 0, "c", "SYS", "System");
    sim::NvmeDrive& slot = build.MiniportNvme(3, 3, 0x00040000, "ONESLOT");
    std::shared_ptr<sim::NvmeDrive> shared;
    // The builder hands out a reference, but the power board is given a shared pointer, so the
    // owning pointer is found by comparing addresses.
    for (const auto& p : station.Drives())
        if (p.get() == &slot) shared = p;
    auto power = sim::OneSlotPowerBoard::Add(station, 5, "QVPWR871", shared);
    const plat::DeviceHandle h = plat::OpenDevice("\\\\.\\PHYSICALDRIVE5");
    ASSERT_NE(h, plat::kInvalidDeviceHandle);
    for (uint8_t sense : {uint8_t(24), uint8_t(32), uint8_t(0)}) {
        SCOPED_TRACE(int(sense));
        uint8_t reply[36] = {};
        plat::ScsiPassThroughDirectWithSense request;
        plat::ScsiPassThroughDirect& d = request.sptd;
        // 44 and the sense offset 48 are the figures of the 32-bit pass-through layout: the
        // structure itself, then 4 filler bytes before the sense buffer. They stay the same in
        // each round, so senseInfoLength alone decides the result and only 24 may pass.
        d.length = 44;
        d.cdbLength = 12;
        d.senseInfoLength = sense;
        d.dataIn = 1;
        d.dataTransferLength = sizeof reply;
        d.timeOutValue = 5;
        d.dataBuffer = reply;
        d.senseInfoOffset = 48;
        const uint8_t cdb[12] = {0xC0, 'R', 1, 0xFF, 0, 0, 0, 0, 0, 0, 0, 8};
        std::memcpy(d.cdb, cdb, sizeof cdb);
        const bool sent = plat::DeviceIoControl(h, plat::ioctl::kScsiPassThroughDirect, &request, sizeof request,
                                                &request, sizeof request, nullptr);
        EXPECT_EQ(sent && d.scsiStatus == 0, sense == 24);
    }
    plat::CloseDevice(h);
    // What the system sends passes.
    const plat::DeviceHandle again = plat::OpenDevice("\\\\.\\PHYSICALDRIVE5");
    // This goes through the system's own switch routine on a fresh handle, which ties the accepted
    // form above to what is really sent.
    EXPECT_TRUE(PowerBoardSwitch(again, true));
    plat::CloseDevice(again);
}

}  // namespace
