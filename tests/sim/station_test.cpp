/*
 * Checks the simulated station from the side of its callers. Tests add drives to a station, reach
 * them through device paths or a StorageDevice, send control requests, NVMe or SCSI commands, and
 * judge the result, the last error or the drive's own state. A request can succeed while the NVMe
 * command inside it fails, so tests of commands look at the return value and the status code
 * separately. Handles opened directly have to be closed before Balanced() is asked.
 */
#include "common/sim_station.h"
#include "hardware/nvme_pass_through.h"
#include "platform/byte_order.h"
#include "platform/device_io.h"
#include "sim/faults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using testutil::SimStation;

// Each rule keeps its own count of matching calls. Call 2 fires the first rule, which is then
// spent, yet it also counts for the second, so that one reaches its third match at call 3 and,
// being set to Always, fires again at 4 and 5.
TEST(SimFaults, NthCallAndRepeat) {
    sim::FaultList faults;
    faults.Add(sim::FaultRule::FailRequest(0x4D008, 31, 2));
    faults.Add(sim::FaultRule::NvmeStatus(0xC2, 7, 0xC0, 3).Always());
    std::vector<int> fired;
    for (int i = 1; i <= 5; ++i) {
        const auto f = faults.Match(0x4D008, 0xC2);
        // Encodes the outcome of a call: 0 for no rule, 1 for the failed request, 2 for the NVMe
        // status.
        fired.push_back(!f ? 0 : f->action == sim::FaultRule::Action::Fail ? 1 : 2);
    }
    EXPECT_EQ(fired, (std::vector<int>{0, 1, 2, 2, 2}));
    EXPECT_FALSE(faults.Match(0x2D1400, 0x06));  // other code and opcode
    EXPECT_FALSE(faults.Match(sim::kOpenRequest, -1));
}

TEST(SimStation, PathsOpensAndCloses) {
    SimStation s;
    s.station.AddDrive(testutil::InboxDriveConfig(3, 4, "g"));
    // Four names for one drive: its disk number in two spellings, its volume letter, and its
    // adapter port.
    for (const char* path : {"\\\\.\\PHYSICALDRIVE3", "\\\\.\\physicaldrive3", "\\\\.\\G:", "\\\\.\\Scsi4:"}) {
        const plat::DeviceHandle h = plat::OpenDevice(path);
        ASSERT_NE(h, plat::kInvalidDeviceHandle) << path;
        EXPECT_TRUE(plat::CloseDevice(h));
    }
    // Opens are counted by path without regard to letter case, not by drive. The two spellings add
    // up to 2, while the letter has a count of its own.
    EXPECT_EQ(s.station.Opens("\\\\.\\physicaldrive3"), 2);
    EXPECT_EQ(s.station.Closes("\\\\.\\PhysicalDrive3"), 2);
    EXPECT_EQ(s.station.Opens("\\\\.\\g:"), 1);
    // Near misses: a number that merely begins with 3, a missing number, an unused letter, a port
    // without its colon, an empty path and a letter without the device prefix. Each has to fail
    // with error 2, file not found.
    for (const char* path : {"\\\\.\\PHYSICALDRIVE30", "\\\\.\\PHYSICALDRIVE", "\\\\.\\h:", "\\\\.\\Scsi4", "", "g:"}) {
        EXPECT_EQ(plat::OpenDevice(path), plat::kInvalidDeviceHandle) << path;
        EXPECT_EQ(plat::GetLastError(), 2u);
    }
    EXPECT_FALSE(plat::DeviceIoControl(0x7777, 0x4D008, nullptr, 0, nullptr, 0, nullptr));
    // Error 6 is an invalid handle: the number was never given out by an open.
    EXPECT_EQ(plat::GetLastError(), 6u);
    EXPECT_FALSE(plat::CloseDevice(plat::kInvalidDeviceHandle));
    EXPECT_TRUE(s.Balanced());
}

TEST(SimStation, DefaultStationHoldsTheSystemDiskAndFourDrives) {
    // This station is obtained by reference from a function and not built by the test, so the test
    // only reads it.
    sim::Station& st = sim::DefaultStation();
    ASSERT_NE(st.DriveByLetter('c'), nullptr);
    EXPECT_EQ(st.DriveByLetter('c')->Config().stack, sim::DriveStack::Sata);
    for (int port = 2; port <= 5; ++port) {
        ASSERT_NE(st.DriveByScsiPort(port), nullptr);
        // Ports 2 to 5 hold disks 1 to 4. Disk number and port differ by one, so they cannot be
        // used in place of each other.
        EXPECT_EQ(st.DriveByScsiPort(port)->Config().diskNumber, port - 1);
        EXPECT_EQ(st.DriveByScsiPort(port)->Config().stack, sim::DriveStack::Miniport);
    }
}

TEST(SimStation, VolumeLockBelongsToOneHandle) {
    SimStation s;
    auto c = testutil::MiniportDriveConfig(1, 2);
    c.letters = "e";
    auto& drive = s.station.AddDrive(c);
    const plat::DeviceHandle a = plat::OpenDevice("\\\\.\\e:");
    const plat::DeviceHandle b = plat::OpenDevice("\\\\.\\e:");
    EXPECT_TRUE(plat::DeviceIoControl(a, plat::ioctl::kFsctlLockVolume, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_FALSE(plat::DeviceIoControl(b, plat::ioctl::kFsctlLockVolume, nullptr, 0, nullptr, 0, nullptr));
    // Error 5 is access denied: the volume is already locked through the other handle.
    EXPECT_EQ(plat::GetLastError(), 5u);
    // Only the handle that took the lock may release it. An unlock through b must not free the
    // lock of a.
    EXPECT_FALSE(plat::DeviceIoControl(b, plat::ioctl::kFsctlUnlockVolume, nullptr, 0, nullptr, 0, nullptr));
    plat::CloseDevice(a);  // closing releases the lock
    EXPECT_TRUE(plat::DeviceIoControl(b, plat::ioctl::kFsctlLockVolume, nullptr, 0, nullptr, 0, nullptr));
    // The counter adds up granted locks, one for each handle in turn. It does not count the
    // refused attempt, and it does not fall when a lock is released.
    EXPECT_EQ(drive.Volume('e')->locks, 2);
    // Volume controls are not for the disk or the adapter.
    const plat::DeviceHandle disk = plat::OpenDevice("\\\\.\\PHYSICALDRIVE1");
    EXPECT_FALSE(plat::DeviceIoControl(disk, plat::ioctl::kFsctlLockVolume, nullptr, 0, nullptr, 0, nullptr));
    plat::CloseDevice(disk);
    plat::CloseDevice(b);
    EXPECT_TRUE(s.Balanced());
}

TEST(SimStation, EnumerationAnswers) {
    SimStation s;
    auto c = testutil::InboxDriveConfig(3, 4, "g");
    // A target other than 0 makes sure that the address below is really filled in, since the
    // structure starts out zeroed.
    c.target = 1;
    s.station.AddDrive(c);
    const plat::DeviceHandle h = plat::OpenDevice("\\\\.\\g:");
    plat::VolumeDiskExtents x{};
    uint32_t n = 0;
    ASSERT_TRUE(plat::DeviceIoControl(h, plat::ioctl::kVolumeGetVolumeDiskExtents, nullptr, 0, &x, sizeof x, &n));
    // One extent takes 32 bytes: the count with its padding is 8, and the extent itself is 24.
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(x.diskNumber, 3u);
    plat::ScsiAddress a{};
    ASSERT_TRUE(plat::DeviceIoControl(h, plat::ioctl::kScsiGetAddress, nullptr, 0, &a, sizeof a, &n));
    EXPECT_EQ(a.portNumber, 4);
    EXPECT_EQ(a.targetId, 1);
    uint8_t query[12] = {};  // StorageDeviceProperty, standard query
    std::vector<uint8_t> desc(1060);
    ASSERT_TRUE(plat::DeviceIoControl(h, plat::ioctl::kStorageQueryProperty, query, sizeof query, desc.data(),
                                      uint32_t(desc.size()), &n));
    // Offset 28 of the storage device descriptor is the bus type, and 17 is NVMe.
    EXPECT_EQ(plat::LoadLe32(desc.data() + 28), 17u);
    plat::StorageDeviceNumber num{};
    ASSERT_TRUE(plat::DeviceIoControl(h, plat::ioctl::kStorageGetDeviceNumber, nullptr, 0, &num, sizeof num, &n));
    EXPECT_EQ(num.deviceNumber, 3u);
    plat::CloseDevice(h);
}

TEST(SimStation, VendorCommandsPlugInByOpcode) {
    SimStation s;
    auto& d = s.station.AddDrive(testutil::MiniportDriveConfig(1, 2));
    StorageDevice dev;
    SimStation::ListPhysicalDrive(dev, 1, devflag::kNvmeMiniport, 2);

    d.Controller().SetAdminHandler(0xC2, nullptr);  // take the firmware's data-in commands away
    NvmePassThroughBlock b(2048);
    b.SetOpcode(0xC2);
    b.SetCommandDword(12, 0x40);
    // The request itself goes through even though no handler exists. The failure is reported only
    // in the command's status.
    ASSERT_TRUE(NvmePassThrough(dev, b, 2048, 0, true, true)) << plat::GetLastError();
    EXPECT_EQ(b.StatusCode(), 0x01);  // no handler for the opcode: invalid opcode

    // A handler gets the command, the data buffer and its size, and returns the NVMe status
    // together with the number of bytes produced. This one serves a single sub-operation, chosen
    // by the low byte of dword 12, and answers others with invalid field.
    d.Controller().SetAdminHandler(0xC2, [](const sim::NvmeCommand& c, uint8_t* data, uint32_t n) {
        if ((c.Cdw(12) & 0xFF) != 0x40) return sim::NvmeResult::Error(0, 0x02);
        std::memset(data, 0, n);
        std::memcpy(data + 496, "QV5520", 6);
        return sim::NvmeResult::Success(n);
    });
    // The block is sent again with its opcode and dword 12 unchanged, so the new handler alone
    // accounts for the different outcome.
    ASSERT_TRUE(NvmePassThrough(dev, b, 2048, 0, true, true));
    EXPECT_EQ(b.StatusCode(), 0);
    EXPECT_EQ(std::memcmp(b.Data() + 496, "QV5520", 6), 0);
}

TEST(SimStation, NvmeAndScsiShareTheLbaStore) {
    SimStation s;
    s.station.AddDrive(testutil::MiniportDriveConfig(1, 2));
    StorageDevice dev;
    SimStation::ListPhysicalDrive(dev, 1, devflag::kNvmeMiniport, 2);

    NvmePassThroughBlock w(1024);
    w.SetOpcode(0x01);
    w.SetNsid(1);
    w.SetCommandDword(10, 77);
    // NVMe counts blocks from zero, so 1 means two blocks, or 1024 bytes. Read10 below takes the
    // plain count 2 for the same range.
    w.SetCommandDword(12, 1);  // two blocks
    for (int i = 0; i < 1024; ++i) w.Data()[i] = uint8_t(i * 3);
    ASSERT_TRUE(NvmePassThrough(dev, w, 1024, 0, false, true));
    ASSERT_EQ(w.StatusCode(), 0);

    std::vector<uint8_t> back(1024);
    ASSERT_TRUE(dev.Read10(77, 2, back.data(), back.size()));
    EXPECT_EQ(std::memcmp(back.data(), w.Data(), 1024), 0);

    NvmePassThroughBlock r(512);
    r.SetOpcode(0x02);
    r.SetNsid(1);
    // LBA 78 is the second block of the write that began at 77, so it is compared with the data
    // from byte 512 on.
    r.SetCommandDword(10, 78);
    ASSERT_TRUE(NvmePassThrough(dev, r, 512, 0, false, true));
    EXPECT_EQ(std::memcmp(r.Data(), w.Data() + 512, 512), 0);
    // Beyond the namespace: LBA out of range.
    r.SetCommandDword(10, 0xFFFFFFF0);
    // The starting LBA is 64 bits wide, with dword 11 as its upper half: the two together give
    // 0xFFFFFFFFF0, far beyond the drive.
    r.SetCommandDword(11, 0xFF);
    ASSERT_TRUE(NvmePassThrough(dev, r, 512, 0, false, true));
    EXPECT_EQ(r.StatusCode(), 0x80);
}

TEST(SimStation, MalformedRequestsAreRefused) {
    SimStation s;
    s.station.AddDrive(testutil::MiniportDriveConfig(1, 2));
    s.station.AddDrive(testutil::InboxDriveConfig(2, 3));
    const plat::DeviceHandle adapter = plat::OpenDevice("\\\\.\\Scsi2:");
    NvmePassThroughBlock b(512);
    b.Set(0, 28);
    b.SetSignature("NvmeMini");
    b.SetControlCode(0xE0002000);
    b.SetOpcode(0x06);
    b.Set(132, 2);
    b.Set(140, 512);
    // The length field counts what follows the 28-byte header. The command part ends at byte 153,
    // so 153 - 28 = 125 bytes plus 512 of data are right, and 124 is one short.
    b.Set(24, 512 + 124);  // length that does not match
    EXPECT_FALSE(plat::DeviceIoControl(adapter, 0x4D008, b.Bytes(), 153, b.Bytes(), uint32_t(b.Size()), nullptr));
    EXPECT_EQ(plat::GetLastError(), 87u);
    b.Set(24, 512 + 125);
    // The output needs 153 + 512 = 665 bytes, so 600 cannot hold the data. The next call differs
    // only in its output size and succeeds.
    EXPECT_FALSE(plat::DeviceIoControl(adapter, 0x4D008, b.Bytes(), 153, b.Bytes(), 600, nullptr));  // no room
    EXPECT_TRUE(plat::DeviceIoControl(adapter, 0x4D008, b.Bytes(), 153, b.Bytes(), uint32_t(b.Size()), nullptr));
    plat::ScsiPassThroughDirectWithSense sptd;
    // A SCSI pass-through request is refused on the adapter handle.
    EXPECT_FALSE(plat::DeviceIoControl(adapter, 0x4D014, &sptd, sizeof sptd, &sptd, sizeof sptd, nullptr));
    plat::CloseDevice(adapter);

    // The inbox driver has no miniport face, and passes only vendor opcodes as protocol commands.
    const plat::DeviceHandle disk = plat::OpenDevice("\\\\.\\PHYSICALDRIVE2");
    // This is the block the adapter has just accepted, so the refusal comes from the driver behind
    // the disk and not from the request.
    EXPECT_FALSE(plat::DeviceIoControl(disk, 0x4D008, b.Bytes(), 153, b.Bytes(), uint32_t(b.Size()), nullptr));
    std::vector<uint8_t> pc(212 + 512, 0);
    plat::StorageProtocolCommandHeader h{};
    h.version = 1;
    h.length = 84;
    h.protocolType = 3;
    h.commandLength = 64;
    h.errorInfoLength = 64;
    // The 64-byte command starts at byte 80, so the completion area follows it at 80 + 64 = 144.
    h.errorInfoOffset = 144;
    h.commandSpecific = 1;
    plat::StoreStruct(pc.data(), h);
    // The first command byte is the opcode. It is set after the header has been stored and is
    // changed between the calls, so Identify is refused and 0xC0 accepted with the same layout.
    pc[80] = 0x06;
    EXPECT_FALSE(plat::DeviceIoControl(disk, 0x2DD3C0, pc.data(), uint32_t(pc.size()), pc.data(), uint32_t(pc.size()), nullptr));
    pc[80] = 0xC0;
    EXPECT_TRUE(plat::DeviceIoControl(disk, 0x2DD3C0, pc.data(), uint32_t(pc.size()), pc.data(), uint32_t(pc.size()), nullptr));
    // The buffer has 724 bytes, so the offset becomes 716 and a 64-byte completion would end at
    // 780.
    h.errorInfoOffset = uint32_t(pc.size()) - 8;  // completion would run past the buffer
    plat::StoreStruct(pc.data(), h);
    EXPECT_FALSE(plat::DeviceIoControl(disk, 0x2DD3C0, pc.data(), uint32_t(pc.size()), pc.data(), uint32_t(pc.size()), nullptr));
    plat::CloseDevice(disk);
    EXPECT_TRUE(s.Balanced());
}
