/*
 * Runs StorageDevice commands against a simulated drive and checks both what the caller gets back
 * and what reached the station: CDBs, opened and closed handles, volume locks. Both fixtures add
 * one drive, list the device under test and then reset the counters, so that a test sees only its
 * own traffic. A command opens the path, sends its request and closes again, unless OpenForCommand
 * already holds a handle. Faults and SCSI handlers have to be placed on the drive before the call
 * they are meant to affect. The drive letter tests repeat some commands through a volume, where
 * locking and dismounting come into play.
 */
#include "common/sim_station.h"
#include "hardware/storage_device.h"
#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using testutil::SimStation;

namespace {

class StorageDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = testutil::MiniportDriveConfig(1, 2);
        c.letters = "e";
        drive = &sim.station.AddDrive(c);
        SimStation::ListPhysicalDrive(dev, 1, devflag::kNvmeMiniport, 2);
        // Reset last, so that whatever adding and listing the drive sent or opened stays out of
        // the exact counts in the tests.
        sim.station.ResetCounters();
    }
    // Keeps only the SCSI pass-through requests, in the order sent, so a test can demand exactly
    // one command whatever other control codes were recorded.
    std::vector<sim::RequestRecord> ScsiRequests() const {
        std::vector<sim::RequestRecord> out;
        for (const auto& r : sim.station.Requests())
            if (r.code == plat::ioctl::kScsiPassThroughDirect) out.push_back(r);
        return out;
    }
    SimStation sim;
    sim::NvmeDrive* drive = nullptr;
    StorageDevice dev;
};

// Answers every CDB of the given opcode with a check condition carrying this sense.
void AnswerWithSense(sim::NvmeDrive& d, uint8_t opcode, std::vector<uint8_t> sense) {
    // The sense bytes are captured by value because the handler runs after this function has
    // returned; a reference would dangle.
    d.SetScsiHandler(opcode, [sense](const sim::ScsiRequest&) {
        sim::ScsiResult r;
        r.status = 2;
        r.sense = sense;
        return r;
    });
}

}  // namespace

// Port 255 stands for "no address yet". The packed form is port, then one byte each for the other
// two numbers, so 3, 1, 2 gives 0x030102 and the unset address gives 0xFF0000. SetScsiAddress
// works only from the unset state, which CloseStorageDevice restores.
TEST(StorageDevice, NewObjectDefaults) {
    StorageDevice d;
    EXPECT_EQ(d.GetScsiPort(), 255u);
    EXPECT_EQ(d.GetPackedScsiAddress(), 0xFF0000u);
    EXPECT_EQ(d.GetBlockFactor(), 1u);
    EXPECT_EQ(d.GetCommandTimeout(), 0x10000u);
    EXPECT_FALSE(d.IsOpen());
    // Zero does not mean a timeout of 0: the default stays in force, and the call returns the
    // value that applies.
    EXPECT_EQ(d.SetCommandTimeout(0), 0x10000u);
    EXPECT_EQ(d.SetCommandTimeout(15), 15u);
    d.SetScsiAddress(3, 1, 2);
    d.SetScsiAddress(4, 5, 6);  // already addressed: unchanged
    EXPECT_EQ(d.GetPackedScsiAddress(), 0x030102u);
    d.CloseStorageDevice();
    EXPECT_EQ(d.GetScsiPort(), 255u);
    EXPECT_EQ(d.GetFlags(), 0u);
}

// Multi-byte CDB fields are big-endian. Read10 at 0x01020304 for 2 blocks gives 01 02 03 04 and 00
// 02. The buffer commands take a block count but send a byte length in bytes 6 to 8, so 2 blocks
// become 00 04 00, which is 1024.
TEST_F(StorageDeviceTest, CommandsSendTheirCdbBytes) {
    // Sized for the largest case, the Write10 of 0x0102 blocks. That count has two different
    // non-zero bytes, so a swapped byte order would show in the CDB.
    std::vector<uint8_t> buf(0x102 * 512);
    struct Case {
        const char* name;
        std::function<bool()> run;
        std::vector<uint8_t> cdb;
        bool dataIn;
        uint32_t length;
    };
    const std::vector<Case> cases = {
        {"ReadCapacity16", [&] { uint64_t n; uint32_t b; return dev.ReadCapacity16(&n, &b); },
         {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0}, true, 32},
        {"Inquiry", [&] { return dev.Inquiry(buf.data()); }, {0x12, 0, 0, 0, 0x38, 0}, true, 56},
        {"InquiryLong", [&] { return dev.InquiryLong(buf.data()); }, {0x12, 0, 0, 0x55, 0x2E, 0}, true, 56},
        {"Read10", [&] { return dev.Read10(0x01020304, 2, buf.data(), buf.size()); },
         {0x28, 0x04, 0x01, 0x02, 0x03, 0x04, 0, 0x00, 0x02, 0}, true, 1024},
        {"Write10", [&] { return dev.Write10(0x10, 0x0102, buf.data(), 0x0102 * 512); },
         {0x2A, 0x04, 0, 0, 0, 0x10, 0, 0x01, 0x02, 0}, false, 0x0102 * 512},
        {"ReadBuffer", [&] { return dev.ReadBuffer(0xFF, 2, 2, buf.data(), buf.size()); },
         {0x3C, 0xFF, 0x02, 0, 0, 0, 0x00, 0x04, 0x00, 0}, true, 1024},
        {"WriteBuffer", [&] { return dev.WriteBuffer(0xFF, 1, 3, buf.data(), buf.size()); },
         {0x3B, 0xFF, 0x01, 0, 0, 0, 0x00, 0x06, 0x00, 0}, false, 1536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.station.ResetCounters();
        EXPECT_TRUE(c.run());
        const auto rq = ScsiRequests();
        ASSERT_EQ(rq.size(), 1u);
        EXPECT_EQ(rq[0].cdb, c.cdb);
        EXPECT_EQ(rq[0].dataIn, c.dataIn);
        EXPECT_EQ(rq[0].dataLength, c.length);
        EXPECT_EQ(rq[0].timeout, 0x10000u);
        EXPECT_TRUE(sim.Balanced());
    }
}

TEST_F(StorageDeviceTest, Write10CarriesTheLunInByteOne) {
    StorageDevice d;
    SimStation::ListPhysicalDrive(d, 1, 0, 2);
    d.CloseStorageDevice();  // free the address so that a LUN can be given
    d.SetFlags(devflag::kPhysicalDrive);
    d.SetScsiAddress(2, 0, 1);
    uint8_t block[512] = {};
    d.Write10(0, 1, block, sizeof block);
    ASSERT_FALSE(ScsiRequests().empty());
    // The 0x04 that Write10 sends for LUN 0 is combined with the LUN in the top three bits: 1 << 5
    // is 0x20, together 0x24.
    EXPECT_EQ(ScsiRequests().back().cdb[1], 0x24);
}

// None of these kinds may reach the drive. Kinds 0 and 3 still end with status 1, as a successful
// command does, while 1 and 4 end with the failure status 4.
TEST_F(StorageDeviceTest, RequestKindsWithoutCommand) {
    for (uint8_t kind : {0, 1, 3, 4}) {
        sim.station.ResetCounters();
        ScsiRequestBlock r = MakeScsiRequest(2, 0, 0, 6);
        r.requestKind = kind;
        dev.ExecuteScsi(r, true);
        EXPECT_EQ(r.requestStatus, (kind == 0 || kind == 3) ? 1 : 4) << int(kind);
        EXPECT_EQ(sim.station.RequestCount(), 0u);
        EXPECT_TRUE(sim.Balanced());
    }
}

// The device has an address but only adapter flags, so a SCSI request ends with status 130 before
// a handle is opened. That status differs from the 4 used for a command that failed on its way.
TEST_F(StorageDeviceTest, AdapterOnlyDeviceHasNoScsiPath) {
    StorageDevice adapter;
    adapter.SetFlags(devflag::kNvmeMiniport | devflag::kScsiAdapterPass);
    adapter.SetScsiAddress(2, 0, 0);
    ScsiRequestBlock r = MakeScsiRequest(2, 0, 0, 6);
    r.cdb[0] = 0x12;
    adapter.ExecuteScsi(r, true);
    EXPECT_EQ(r.requestStatus, 130);
    EXPECT_EQ(sim.station.TotalOpens(), 0);
    EXPECT_EQ(sim.station.RequestCount(), 0u);
    // Starts at 99 so that the 0 below shows the failed call clearing its output; the block length
    // pointer may be null.
    uint64_t count = 99;
    EXPECT_FALSE(adapter.ReadCapacity16(&count, nullptr));
    EXPECT_EQ(count, 0u);
}

// When the control call itself fails there is no sense from the drive, so ExecuteScsi builds its
// own in the fixed format 0x70 with the key in byte 2. Windows error 87, invalid parameter,
// becomes status 230 with key 5, illegal request; 31 and 121 become status 4 with key 4, hardware
// error.
TEST_F(StorageDeviceTest, FailedControlCallsGiveSyntheticSense) {
    struct Case {
        uint32_t error;
        uint8_t status;
        uint8_t key;
    };
    for (const Case c : {Case{87, 230, 5}, Case{31, 4, 4}, Case{121, 4, 4}}) {
        drive->Faults().Clear();
        drive->Faults().Add(sim::FaultRule::FailRequest(plat::ioctl::kScsiPassThroughDirect, c.error));
        ScsiRequestBlock r = MakeScsiRequest(2, 0, 0, 6);
        r.cdb[0] = 0x00;
        // The fill makes each write visible: with a sense length of 32, bytes 0 to 31 are replaced
        // and byte 32 keeps its 0xEE.
        std::fill(std::begin(r.sense), std::end(r.sense), uint8_t(0xEE));
        dev.ExecuteScsi(r, true);
        EXPECT_EQ(r.requestStatus, c.status) << c.error;
        EXPECT_EQ(r.sense[0], 0x70);
        EXPECT_EQ(r.sense[2], c.key);
        EXPECT_EQ(r.sense[31], 0) << "sense area cleared";
        EXPECT_EQ(r.sense[32], 0xEE) << "nothing written past the sense length";
    }
}

// An ATA pass-through command (0x85) can end in a check condition although the ATA command
// succeeded. In sense format 0x72 the descriptors start at byte 8; type 9 carries the ATA status
// in its byte 13, so at 8 + 13 = 21. Bit 0 there is the error bit: 0x50 counts as success, 0x51 as
// failure.
TEST_F(StorageDeviceTest, CheckConditionAndTheAtaDescriptorRule) {
    struct Case {
        const char* name;
        uint8_t byte8;
        uint8_t byte21;
        uint8_t status;
    };
    const Case cases[] = {
        {"ATA descriptor, error bit clear", 9, 0x50, 1},
        {"ATA descriptor, error bit set", 9, 0x51, 4},
        {"other sense layout", 0, 0x50, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> sense(32, 0);
        sense[0] = 0x72;
        sense[8] = c.byte8;
        sense[21] = c.byte21;
        AnswerWithSense(*drive, 0x85, sense);
        ScsiRequestBlock r = MakeScsiRequest(2, 0, 0, 16);
        r.cdb[0] = 0x85;
        dev.ExecuteScsi(r, true);
        EXPECT_EQ(r.requestStatus, c.status);
        // The target status and the sense bytes are passed on unchanged even where the request as
        // a whole counts as successful.
        EXPECT_EQ(r.targetStatus, 2);
        EXPECT_EQ(r.sense[8], c.byte8);
        EXPECT_EQ(r.sense[21], c.byte21);
    }
}

// Each request breaks one limit: a CDB longer than 16 bytes, a sense length above 32, or a data
// length without a buffer. The block is built anew each time so that an earlier violation cannot
// cause the later refusal.
TEST_F(StorageDeviceTest, RequestsThatWouldOverrunAreRefused) {
    ScsiRequestBlock r = MakeScsiRequest(2, 0, 0, 17);
    r.cdb[0] = 0x00;
    dev.ExecuteScsi(r, true);
    EXPECT_EQ(r.requestStatus, 4);
    r = MakeScsiRequest(2, 0, 0, 6);
    r.senseLength = 33;
    dev.ExecuteScsi(r, true);
    EXPECT_EQ(r.requestStatus, 4);
    r = MakeScsiRequest(2, 0, 0, 10);
    r.cdb[0] = 0x28;
    r.dataLength = 512;  // no buffer
    dev.ExecuteScsi(r, true);
    EXPECT_EQ(r.requestStatus, 4);
    EXPECT_TRUE(ScsiRequests().empty());
    EXPECT_TRUE(sim.Balanced());
}

// ReadCapacity16 keeps the block length as a factor in units of 512 bytes, and Read10 computes its
// transfer length from it. The capacity must therefore be read again after the block size changes,
// before blocks are transferred.
TEST_F(StorageDeviceTest, ReadCapacityAndBlockFactor) {
    uint64_t count = 0;
    uint32_t length = 0;
    ASSERT_TRUE(dev.ReadCapacity16(&count, &length));
    EXPECT_EQ(count, drive->Config().blockCount);
    EXPECT_EQ(length, 512u);

    // A 4096-byte block makes the factor 8: one block is 4096 bytes, and a buffer too small
    // for it is refused without a command.
    drive->Controller().Namespace(1)->blockSize = 4096;
    ASSERT_TRUE(dev.ReadCapacity16(&count, &length));
    EXPECT_EQ(dev.GetBlockFactor(), 8u);
    std::vector<uint8_t> page(4096, 0xAA);
    sim.station.ResetCounters();
    EXPECT_FALSE(dev.Read10(0, 1, page.data(), 512));
    EXPECT_TRUE(ScsiRequests().empty());
    ASSERT_TRUE(dev.Read10(0, 1, page.data(), page.size()));
    EXPECT_EQ(ScsiRequests().back().dataLength, 4096u);

    // Last LBA 0 means no blocks counted, not one.
    drive->Controller().Namespace(1)->blockCount = 1;
    // The drive answers with its last LBA, which is 0 for a single block. For larger drives the
    // count is that LBA plus one, as the comparison with blockCount above shows.
    ASSERT_TRUE(dev.ReadCapacity16(&count, nullptr));
    EXPECT_EQ(count, 0u);

    // Failure: both outputs 0, factor back to 1.
    drive->Faults().Add(sim::FaultRule::FailRequest(plat::ioctl::kScsiPassThroughDirect, 31));
    count = 7;
    length = 7;
    EXPECT_FALSE(dev.ReadCapacity16(&count, &length));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(dev.GetBlockFactor(), 1u);
}

TEST_F(StorageDeviceTest, WrittenBlocksReadBack) {
    // The buffers start out different, so they can only match once the read has delivered the
    // written data.
    std::vector<uint8_t> out(1024), in(1024, 0x55);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * 7);
    ASSERT_TRUE(dev.Write10(100, 2, out.data(), out.size()));
    ASSERT_TRUE(dev.Read10(100, 2, in.data(), in.size()));
    EXPECT_EQ(in, out);
    ASSERT_TRUE(dev.Read10(5000, 1, in.data(), in.size()));
    EXPECT_EQ(in[0], 0);  // never written
}

// The low bits of byte 0 give the device type and the top bit of byte 1 the removable flag, so
// 0x05 and 0x80 decode to 5 and 1. The text buffers need 8, 16 and 4 characters plus a terminator,
// because trailing blanks are kept.
TEST_F(StorageDeviceTest, InquiryFieldsDecode) {
    auto& q = drive->InquiryData();
    q[0] = 0x05;
    q[1] = 0x80;
    int type = 0, removable = 0;
    char vendor[9], product[17], revision[5];
    ASSERT_TRUE(dev.InquiryFields(&type, &removable, vendor, product, revision));
    EXPECT_EQ(type, 5);
    EXPECT_EQ(removable, 1);
    EXPECT_STREQ(vendor, "NVMe    ");
    EXPECT_STREQ(product, "QV5520 NVMe SSD ");
    EXPECT_STREQ(revision, "R052");
    drive->Faults().Add(sim::FaultRule::FailRequest(plat::ioctl::kScsiPassThroughDirect, 31));
    // Texts that are not wanted may be null. On failure the type is -1, since 0 is itself a valid
    // device type.
    EXPECT_FALSE(dev.InquiryFields(&type, &removable, vendor, nullptr, nullptr));
    EXPECT_EQ(type, -1);
    EXPECT_EQ(removable, 0);
    EXPECT_STREQ(vendor, "");
}

// Without a held handle a command opens and closes the path itself, hence one open and one close
// after the first Inquiry. After OpenForCommand both further Inquiry calls share one handle, which
// makes two opens in total.
TEST_F(StorageDeviceTest, OpenPerCommandAndHeldHandles) {
    uint8_t data[56];
    ASSERT_TRUE(dev.Inquiry(data));
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_EQ(sim.station.Opens("\\\\.\\PHYSICALDRIVE1"), 1);
    EXPECT_EQ(sim.station.Closes("\\\\.\\PHYSICALDRIVE1"), 1);

    ASSERT_TRUE(dev.OpenForCommand(false));
    ASSERT_TRUE(dev.Inquiry(data));
    ASSERT_TRUE(dev.Inquiry(data));
    EXPECT_TRUE(dev.IsOpen());
    EXPECT_EQ(sim.station.OpenHandleCount(), 1);
    // Asked in lower case, the count still includes the first open, so the station ignores the
    // case of a path.
    EXPECT_EQ(sim.station.Opens("\\\\.\\physicaldrive1"), 2);
    dev.CloseAfterCommand();
    EXPECT_TRUE(sim.Balanced());

    // No drive 9 was added, so the open fails, and the caller sees this as request status 4.
    StorageDevice missing;
    SimStation::ListPhysicalDrive(missing, 9, 0, 9);
    ScsiRequestBlock r = MakeScsiRequest(9, 0, 0, 6);
    missing.ExecuteScsi(r, true);
    EXPECT_EQ(r.requestStatus, 4);
}

// ------------------------------------------------------------------ drive letters

class DriveLetterTest : public ::testing::Test {
protected:
    // Here the device is listed by its letter and not by disk number, so opening it for a command
    // involves the volume.
    void SetUp() override {
        auto c = testutil::MiniportDriveConfig(1, 2);
        c.letters = "e";
        drive = &sim.station.AddDrive(c);
        SimStation::ListDriveLetter(dev, 'e', 0, 2);
        sim.station.ResetCounters();
    }
    size_t Sent(uint32_t code) const {
        size_t n = 0;
        for (const auto& r : sim.station.Requests()) n += r.code == code;
        return n;
    }
    SimStation sim;
    sim::NvmeDrive* drive = nullptr;
    StorageDevice dev;
};

TEST_F(DriveLetterTest, PathAndNameAreLowerCaseLetters) {
    EXPECT_STREQ(dev.GetPath(), "\\\\.\\e:");
    EXPECT_STREQ(dev.GetDisplayName(), "e:");
}

// One write must go through the whole cycle exactly once: lock, dismount, unlock and the query
// that gets the volume mounted again. Afterwards neither the lock flag nor a handle may remain.
TEST_F(DriveLetterTest, LockDismountAndRemountAroundACommand) {
    uint8_t block[512] = {1};
    ASSERT_TRUE(dev.Write10(0, 1, block, sizeof block));
    const auto* v = drive->Volume('e');
    EXPECT_EQ(v->locks, 1);
    EXPECT_EQ(v->dismounts, 1);
    EXPECT_EQ(v->unlocks, 1);
    EXPECT_EQ(v->mountQueries, 1);
    EXPECT_TRUE(v->mounted);
    EXPECT_EQ(dev.GetFlags() & devflag::kVolumeLocked, 0u);
    EXPECT_TRUE(sim.Balanced());
}

// Under version 5.1 the open only locks the volume, and without a dismount no mount query is
// needed afterwards. Holding the handle through OpenForCommand lets the test see the lock flag
// while it is set.
TEST_F(DriveLetterTest, OldPlatformLocksWithoutDismount) {
    plat::ScopedOsVersion os({5, 1, 2600});
    StorageDevice old;
    SimStation::ListDriveLetter(old, 'e', 0, 2);
    ASSERT_TRUE(old.OpenForCommand(false));
    EXPECT_NE(old.GetFlags() & devflag::kVolumeLocked, 0u);
    old.CloseAfterCommand();
    const auto* v = drive->Volume('e');
    EXPECT_EQ(v->locks, 1);
    EXPECT_EQ(v->dismounts, 0);
    EXPECT_EQ(v->mountQueries, 0);
    EXPECT_EQ(old.GetFlags() & devflag::kVolumeLocked, 0u);
}

// A volume that cannot be locked must not be written, so Write10 and WriteBuffer give up before
// sending anything. Read10 and Inquiry go on without the lock, which accounts for the two
// pass-through requests at the end.
TEST_F(DriveLetterTest, LockFailureFailsWritesNotReads) {
    drive->Faults().Add(sim::FaultRule::FailRequest(plat::ioctl::kFsctlLockVolume, 5).Always());
    std::vector<uint8_t> block(512, 0x11);
    EXPECT_FALSE(dev.Write10(0, 1, block.data(), block.size()));
    EXPECT_FALSE(dev.WriteBuffer(2, 0, 1, block.data(), block.size()));
    EXPECT_EQ(Sent(plat::ioctl::kScsiPassThroughDirect), 0u);
    EXPECT_TRUE(dev.Read10(0, 1, block.data(), block.size()));
    uint8_t inquiry[56];
    EXPECT_TRUE(dev.Inquiry(inquiry));
    EXPECT_EQ(Sent(plat::ioctl::kScsiPassThroughDirect), 2u);
    EXPECT_TRUE(sim.Balanced());
}

// The lock is already held when the dismount fails, so the open has to release it and close the
// handle before it returns false; otherwise the volume would stay locked.
TEST_F(DriveLetterTest, FailedDismountUnlocksAgain) {
    drive->Faults().Add(sim::FaultRule::FailRequest(plat::ioctl::kFsctlDismountVolume, 5).Always());
    EXPECT_FALSE(dev.OpenForCommand(false));
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_EQ(drive->Volume('e')->unlocks, 1);
    EXPECT_EQ(drive->Volume('e')->lockOwner, plat::kInvalidDeviceHandle);
    EXPECT_TRUE(sim.Balanced());

    ASSERT_TRUE(dev.OpenForCommand(true));  // tolerated: goes on unlocked
    EXPECT_EQ(dev.GetFlags() & devflag::kVolumeLocked, 0u);
    dev.CloseAfterCommand();
    EXPECT_TRUE(sim.Balanced());
}
