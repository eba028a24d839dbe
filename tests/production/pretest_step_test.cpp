// The pretest step on the simulated station: a worker runs it through the
// stand-in pretest library against a drive whose flash holds known bad
// blocks; the counts, lists, spare blocks and capacity are worked out here by
// hand from the flash's geometry.
#include "hardware/pretest_library_fixture.h"
#include "common/run_inputs.h"

#include "hardware/drive_layouts.h"
#include "hardware/mp_info_image.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "production/firmware_images.h"
#include "production/port_context.h"
#include "production/port_worker.h"
#include "production/pretest_step.h"
#include "production/result_codes.h"
#include "sim/drive_firmware.h"
#include "common/sim_station.h"
#include "hardware/nvme_controllers.h"
#include "hardware/program_folder.h"
#include "hardware/storage_device.h"
#include "production/port_map_entry.h"
#include "common/port_records_rig.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Calls = std::vector<std::string>;

// The worker takes a pointer to a SlotLights object through WorkerRun, so the tests hand it this
// one, whose overrides do nothing.
class NoLights : public SlotLights {
public:
    void SetPass(int) override {}
    void SetFail(int) override {}
};

// Stands in for a whole port flow: it allocates the buffers, sets the step code that a full flow
// would have set by now, and runs the one step under test. A failed allocation ends the flow as a
// failure before the step starts.
bool PretestOnlyFlow(InitZelDiskThread& t) {
    if (!t.AllocWorkBuffers()) return false;
    t.Context->StepCode = stepcode::kPretest;
    return RunPretestStep(t);  // the buffers stay for the test to read
}

// Starts from the system table so that its entries keep whatever else they carry, and swaps in the
// short flow. The firmware slot is replaced just where one was set, so an entry without a firmware
// flow stays without one.
PortFlowTable PretestFlows() {
    PortFlowTable t = SystemPortFlows();
    for (PortFlowEntry& e : t) {
        e.library = PretestOnlyFlow;
        if (e.firmware) e.firmware = PretestOnlyFlow;
    }
    return t;
}
// Workers get a pointer to this table, so it has static storage and outlives them all.
const PortFlowTable kPretestFlows = PretestFlows();

// The entries of the pretest step, in the order the library saw them.
Calls StepCalls(const Calls& all) {
    // These calls belong to opening the library and the drive, not to the step. They also have to
    // be skipped before the name is cut: find("test") fails on them, and npos + 4 wraps round to
    // 3, which would leave a garbled name.
    static const std::set<std::string> kIgnored = {"_ZelNVMeOpenPCIeDrive", "_ZELInitSieveDll",
                                                   "_ZELGetSieveDllVersion"};
    Calls out;
    for (const auto& c : all)
        if (!kIgnored.count(c)) out.push_back(c.substr(c.find("test") + 4));  // "_ZelPtestSramTest" -> "SramTest"
    return out;
}

// An info block of 0x30000 bytes whose ISP revision mark lies at 0x20000, so the
// length search (from drive-information page 4 x 32 sectors) gives 0x30000.
constexpr uint32_t kInfoBlockBytes = 0x30000;
// The i >> 11 term adds one for each 2048 bytes. Without it the pattern would repeat every 256
// bytes; with it no two 2048-byte stretches of the block are equal, so data put back at the wrong
// place shows in a comparison.
Bytes OldInfoBlock() {
    Bytes b(kInfoBlockBytes);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 13 + (i >> 11));
    // The length that the step finds runs 0x10000 bytes past the mark: 0x20000 + 0x10000 =
    // 0x30000. A test that builds a longer block has to move the mark along with the end.
    std::memcpy(&b[0x20000], "ISP Rev:", 8);
    return b;
}

// Uses another multiplier than the info block, so the two images cannot be taken for each other in
// a comparison.
Bytes OldMpInfo() {
    Bytes b(mpinfo::kImageBytes);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 5 + 1);
    return b;
}

// A test goes through a fixed order: change config_, call Drive(), adjust the published context
// and snapshot_, then call Run() and read the result through Ctx() and Called(). Drive() reads
// config_ and clears the context, so settings made on the wrong side of it are lost.
class PretestStepTest : public testutil::PretestLibraryTest {
protected:
    void SetUp() override {
        PretestLibraryTest::SetUp();
        PretestLibrarySettings settings;
        settings.CheckB1xMix = true;
        settings.EnCheckProgTime = true;
        // Starts as false so that the check below proves the loader reported the ROM-code tag
        // entry itself.
        bool romCodeTag = false;
        ASSERT_EQ(LoadPretestLibraries(settings, &romCodeTag), 1);
        ASSERT_TRUE(romCodeTag);
        // The image settings are shared by all tests of the program. The dump folder is emptied
        // here and again in TearDown, so a dump test cannot make another test write files.
        testutil::TestImages().DumpFolder.clear();
        // The same number is used when AttachPort lists the physical drive, and the serial is the
        // one Drive() copies into the context, from where it reaches the names of the report
        // files.
        config_.diskNumber = 1;
        config_.serial = "PRETEST0001";
        config_.firmwareState.initialMode = sim::RunMode::Mpisp;
        config_.firmwareState.channels = 4;
        config_.firmwareState.cesPerChannel = 2;
        config_.firmwareState.planes = 2;
        // The two lists have no block in common, so the totals are plain sums: 4 original + 2
        // erase failures = 6.
        config_.firmwareState.badBlocks = {7, 901, 902, 1000};
        config_.firmwareState.eraseBadBlocks = {13, 2050};
    }
    void TearDown() override {
        testutil::TestImages().DumpFolder.clear();
        // The published context outlives the test and still points at a handle of the library, so
        // it is cleared before the base fixture takes its turn.
        ClearPortContext(testutil::Published(0));
        PretestLibraryTest::TearDown();
    }

    // The port's controller object, attached to the drive on the miniport, as
    // the port map gives it to the worker (the flash-ID change reads through it).
    struct AttachedPort {
        // The parts point at one another: the controller is attached to the device and the entry
        // points at the controller. The object therefore has to stay where it is, and alive, while
        // a worker runs with its entry. Members are destroyed in reverse order, the device last.
        StorageDevice device;
        QV5520RN controller;
        PortMapEntry entry;
    };
    // Takes the SCSI port and block count from the drive's own configuration, so config_.scsiPort
    // has to be set before the drive is added. A failed ASSERT leaves just this function:
    // entry.Device is then not set, and the caller carries on.
    void AttachPort(AttachedPort& port, sim::NvmeDrive& d) {
        testutil::SimStation::ListPhysicalDrive(port.device, 1, devflag::kNvmeMiniport, d.Config().scsiPort);
        port.device.SetLbaCount(d.Config().blockCount);
        port.device.SetStorageDeviceNumber(1);
        ASSERT_TRUE(port.controller.Attach(&port.device));
        port.entry.Device = &port.controller;
    }

    // Adds the drive and opens it in the library; the port's context points at its handle.
    sim::NvmeDrive& Drive() {
        // The configuration is used at this point, so a test has to finish its changes to config_
        // first. The returned reference is to a drive that the station holds.
        sim::NvmeDrive& d = station_.AddDrive(config_);
        uint8_t count = 0;
        Bytes scratch(kLibraryStatusTableSize, 0);
        EXPECT_EQ(PretestLibraryApi.ZelNVMeOpenPCIeDrive(&LibraryDriveInfo, &count, scratch.data()), 1);
        // Exactly one drive may be present, because the context is given handle 0 below. Tests
        // that loop over rows call ClearDrives() first; a drive left from the previous row would
        // make the count 2.
        EXPECT_EQ(count, 1);
        PortContext& c = testutil::Published(0);
        // Everything a previous row or test set in the context goes here, so a test makes its own
        // changes after Drive() and they win over the defaults below.
        ClearPortContext(c);
        c.PortIndex = 0;
        c.LibraryHandle = &LibraryDriveInfo.Handles[0];
        std::strcpy(c.SerialNumber, "PRETEST0001");
        DstWord(52, 1);     // erase scan
        DstWord(60, 1);     // original scan
        DstWord(512, 0x2C);  // flash maker
        c.SeedTableLength = 600;
        return d;
    }
    void ClearDrives() {
        for (const auto& d : station_.Drives()) station_.RemoveDevice(d.get());
    }
    // Writes a 32-bit little-endian word; the first argument is a byte offset into the table, not
    // a word index. It acts on the published context, so a call before Drive() would be wiped out.
    static void DstWord(size_t at, uint32_t v) { plat::StoreLe32(testutil::Published(0).DriveSettingTable + at, v); }

    // The drive holds an info block and MP information from an earlier run.
    void StoreOldInfo(sim::NvmeDrive& d) {
        // Both copies get the same content. Call this after Drive(), which the library's state for
        // drive 0 and the read-back buffer in the context depend on.
        d.Firmware().SaveInfoBlock(0, OldInfoBlock());
        d.Firmware().SaveInfoBlock(1, OldInfoBlock());
        // The library keeps its own record of the drive, and that has to know the length too:
        // 0x30000 / 512 = 384 sectors. The state is read, changed and written back, so its other
        // fields stay as they were.
        auto state = Lib().StateOf(Lib().DriveByIndex(0));
        state.infoBlockSectors = kInfoBlockBytes / 512;
        Lib().UpdateState(Lib().DriveByIndex(0), state);
        const Bytes mp = OldMpInfo();
        ASSERT_TRUE(d.Firmware().WriteMpInfo(mp.data(), uint32_t(mp.size())));
        std::memcpy(testutil::Published(0).MpInfoReadBack, mp.data(), mp.size());  // what the MPISP step read
    }

    // Runs the step on port 0's worker; the worker stays for the test to read.
    bool Run(const std::function<void(InitZelDiskThread&)>& before = nullptr) {
        // Drops what the library recorded while the drive was opened and in earlier runs, so
        // Called() shows this run alone.
        Lib().ClearCalls();
        WorkerRun run;
        run.records = testutil::TestRecords();
        // The worker gets a copy of the snapshot. Changes to snapshot_ after this point reach the
        // next run, not this one.
        run.snapshot = std::make_shared<RunSnapshot>(snapshot_);
        run.flows = &kPretestFlows;
        run.lights = &lights_;
        run.testWritePerformanceChecked = writePerformanceBox_;
        run.inputs = testutil::TestRunInputs();
        worker_ = std::make_unique<InitZelDiskThread>(0, run);
        // The hook runs between construction and execution, the one moment when a test can set
        // fields of the worker itself, such as AbortFlag or MpispStatus1, before the step reads
        // them.
        if (before) before(*worker_);
        worker_->Execute();
        // Execute() is called directly on the test's own thread, so the result can be read as soon
        // as it returns. Any value other than zero counts as success.
        return worker_->FlowResult != 0;
    }
    // Valid after Run() has made a worker; before that worker_ is null, and tests prepare
    // testutil::Published(0) instead.
    PortContext& Ctx() { return *worker_->Context; }
    Calls Called() { return StepCalls(Lib().Calls()); }

    // The order of these members matters. Each scope object holds the address of the station or
    // clock declared before it, and reverse destruction ends the scope while that object still
    // exists.
    sim::DriveConfig config_;
    sim::Station station_;
    sim::ScopedStation scoped_{&station_};
    plat::VirtualClock clock_;
    plat::ScopedClock clockScope_{&clock_};
    RunSnapshot snapshot_{};
    bool writePerformanceBox_ = false;
    NoLights lights_;
    // Declared last so that it is destroyed first, while lights_, to which it was given a pointer,
    // is still there.
    std::unique_ptr<InitZelDiskThread> worker_;
};

// ---------------------------------------------------------------- counts

TEST_F(PretestStepTest, KnownBadBlocksGiveCountsListsSpareAndCapacity) {
    Drive();
    testutil::Published(0).HalcyonEdition = 1;
    snapshot_.systemIni.Halcyon = snapshot_.systemIni.Halcyon2 = 1;
    ASSERT_TRUE(Run());
    const PortContext& c = Ctx();
    EXPECT_EQ(c.ErrorCode, 0);

    // The simulated flash puts block b on channel b % 4, CE (b / 4) % 2, plane (b / 8) % 2:
    //   original  7: CH3 CE1 P0   901: CH1 CE1 P0   902: CH2 CE1 P0   1000: CH0 CE0 P1
    //   erase    13: CH1 CE1 P1  2050: CH2 CE0 P0
    uint32_t totals[4][4] = {};
    // Indexed by channel, then CE, and counting both sources together. CH1 CE1 gets 2: the
    // original bad block 901 and the erase failure 13.
    totals[3][1] = 1;
    totals[1][1] = 2;
    totals[2][1] = 1;
    totals[0][0] = 1;
    totals[2][0] = 1;
    uint32_t units[4][4][4] = {};
    // The first index is the plane. Block 1000 sits on plane 1 of CH0 CE0 and so gives
    // units[1][0][0]; block 901 gives units[0][1][1] and block 13 units[1][1][1], which together
    // make the 2 in the totals.
    units[0][3][1] = units[0][1][1] = units[1][1][1] = units[0][2][1] = units[1][0][0] = units[0][2][0] = 1;
    // Goes over all 16 places, including CE 2 and 3, which this drive does not have, so a count
    // that strays there is noticed.
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 4; ++ce) {
            EXPECT_EQ(c.ChCeBadTotals[ch][ce], totals[ch][ce]) << ch << "/" << ce;
            for (int k = 0; k < 4; ++k) EXPECT_EQ(c.ChCeUnitBadCounts[k][ch][ce], units[k][ch][ce]) << k;
        }
    EXPECT_EQ(c.PlaneCount, 2u);
    // Spare budget of 4096 blocks is one in 32 (128); six blocks are bad.
    EXPECT_EQ(c.Report.SpareBlocks, 128 - 6);
    // Capacity: (4096 - 128) blocks x 4 CH x 2 CE x 1 die x 2 planes x 64 pages x 32 sectors.
    uint64_t capacity = 0;
    // The parameter table holds the capacity as eight bytes, lowest first, so the loop goes from
    // byte 47 down to byte 40. The expected value is 130,023,424 sectors. The whole budget of 128
    // blocks is taken off, whatever number of blocks is really bad.
    for (int i = 7; i >= 0; --i) capacity = capacity << 8 | c.ParamTable[40 + i];
    EXPECT_EQ(capacity, uint64_t(3968) * 4 * 2 * 2 * 64 * 32);

    // The two bad-block lists: count (big endian), then block, CH << 4 | CE, byte << 4 | bit.
    const uint8_t* lists = worker_->WorkBuffers[15];
    // Block 901 is 0x0385, then 0x11 for CH1 CE1, then 0x00 for byte 0, bit 0. Block 1000 is
    // 0x03E8 on CH0 CE0 and ends in 0x01, because plane 1 is bit 1.
    const Bytes original = {0, 0, 0, 4, 0x00, 0x07, 0x31, 0x00, 0x03, 0x85, 0x11, 0x00,
                            0x03, 0x86, 0x21, 0x00, 0x03, 0xE8, 0x00, 0x01};
    // Entries follow the block number, not the source: erase failure 13 (0x000D) stands between
    // the original blocks 7 and 901, and 2050 (0x0802) comes last.
    const Bytes total = {0, 0, 0, 6, 0x00, 0x07, 0x31, 0x00, 0x00, 0x0D, 0x11, 0x01, 0x03, 0x85, 0x11, 0x00,
                         0x03, 0x86, 0x21, 0x00, 0x03, 0xE8, 0x00, 0x01, 0x08, 0x02, 0x20, 0x00};
    EXPECT_EQ(Bytes(lists, lists + original.size()), original);
    // The four bytes after the last entry are zero, so no fifth block was written beyond the
    // count.
    EXPECT_EQ(Bytes(lists + original.size(), lists + original.size() + 4), Bytes(4, 0));
    EXPECT_EQ(Bytes(lists + 0x2000, lists + 0x2000 + total.size()), total);
    // The seed table carries the counts: original 4, erase 6, total 6.
    const uint8_t* seed = worker_->WorkBuffers[14];
    // Each count table takes 2048 bytes, which is why the three start 0x800 apart. The erase table
    // sums to 6 and not 2, since the four original bad blocks are counted there along with the two
    // erase failures.
    auto sum = [](const uint8_t* p) { int s = 0; for (int i = 0; i < 2048; ++i) s += p[i]; return s; };
    EXPECT_EQ(sum(seed + 0x2000), 4);
    EXPECT_EQ(sum(seed + 0x2800), 6);
    EXPECT_EQ(sum(seed + 0x3000), 6);
}

// The count in the header can be larger than the number of entries that follow it, so a reader of
// such a list has to limit itself by the buffer's size as well.
TEST(PretestBadBlockList, CountsEveryBitButListsWhatFits) {
    Bytes map(0x40000, 0);
    // A block has 64 bytes in the map, 16 for each channel and 4 for each CE within it. Byte 17 is
    // 1 x 16 + 0 x 4 + 1, and 0x05 sets two bits, so 2100 blocks give 4200 bad bits.
    for (size_t block = 0; block < 2100; ++block) map[block * 64 + 17] = 0x05;  // CH1 CE0 byte 1, bits 0 and 2
    // The filler is neither zero nor part of an expected entry, so a byte that was left unwritten
    // stands out.
    Bytes list(8192, 0xEE);
    EXPECT_EQ(BadBlockBitmapToList(map.data(), map.size(), list.data(), list.size()), 4200u);
    // The header is 4200 = 0x1068. Both entries that follow are for block 0 on CH1 CE0 (0x10):
    // byte 1, bit 0 is 0x10 and byte 1, bit 2 is 0x12.
    EXPECT_EQ(Bytes(list.begin(), list.begin() + 12), (Bytes{0, 0, 0x10, 0x68, 0, 0, 0x10, 0x10, 0, 0, 0x10, 0x12}));
    // 2047 entries fill the list; the last, entry 2046, is block 1023, bit 0.
    EXPECT_EQ(Bytes(list.end() - 4, list.end()), (Bytes{0x03, 0xFF, 0x10, 0x10}));
}

TEST_F(PretestStepTest, TheRomCodeTagNamesTheControllerRevision) {
    struct Row {
        uint8_t tag, wasA1, isA1, chipVersion;
    };
    // For tags 1 to 3 the flag starts at the opposite of its expected value, so the step has to
    // write it. Tag 0 names no revision: the flag keeps whichever value it had, shown for both 1
    // and 0, and the chip version stays 0.
    for (const Row& r : {Row{0x01, 0, 1, 0xAB}, Row{0x02, 1, 0, 0xAC}, Row{0x03, 0, 1, 0xAB}, Row{0x00, 1, 1, 0x00},
                         Row{0x00, 0, 0, 0x00}}) {
        SCOPED_TRACE(int(r.tag));
        ClearDrives();
        Drive();
        Lib().SetRomCodeTag(r.tag);
        // Without this flag the step leaves out the RomCodeTag call, and the tag set above would
        // not be read.
        testutil::Published(0).HasRomCodeTag = 1;
        testutil::Published(0).ControllerIsA1 = r.wasA1;
        EXPECT_TRUE(Run());
        EXPECT_EQ(Ctx().ControllerIsA1, r.isA1);
        // The chip version is checked through its byte offset in the MP information image, which
        // is the form in which that block is written to the drive.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&Ctx().MpInfo)[mpinfo::kChipVersion.offset], r.chipVersion);
    }
}

TEST(PretestSpareBlocks, NeverBelowZero) {
    // Static storage starts the context zeroed and keeps it off the stack.
    static PortContext c;
    SetSpareBlocks(c, 130, 6);
    EXPECT_EQ(c.Report.SpareBlocks, 124);
    // The difference would be -124. The context still holds 124 from the call before, so the 0 has
    // to be written and not just left in place.
    SetSpareBlocks(c, 6, 130);
    EXPECT_EQ(c.Report.SpareBlocks, 0);
}

// ---------------------------------------------------------------- gating

struct GateRow {
    const char* name;
    // Runs after Drive() with the context at its defaults, a fresh snapshot and the
    // write-performance box off, so a row states just what differs from the defaults.
    std::function<void(PortContext&, RunSnapshot&, bool&)> set;
    Calls expected;
};

// The calls that come before any bad-block work. Rows that add a call among them split the list by
// position, so inserting or removing a name here shifts those rows as well.
const Calls kHead = {"ReadRomVersion", "ChkGPIOSetting", "DumpSysBlock", "RefRTLastBad", "SramTest",
                     "FlashConnectivityTest", "SetChCeMap", "TranDriveSettingTableToParamTable", "SetCardMode"};
// A scan is followed by a bitmap and then by a count. The original scan has the same three-part
// form, and the two groups can change places depending on the flash maker.
const Calls kEarlyErase = {"ScanEraseBadBlock", "GenBadBlockBitMap", "CalBadBlockCnt"};
const Calls kOriginal = {"ScanOrgBadBlock", "GenBadBlockBitMap", "CalBadBlockCnt"};
// The final count and bitmap cover both scans together. With both scans on, this makes the third
// call of each of the two entries, which is what the failure table further down refers to.
const Calls kTail = {"CalBadBlockCnt", "GenBadBlockBitMap", "SetSystemBlockAndBoundaryBlock", "GenDiffAddrTable",
                     "SetDiskCapacity"};

Calls Join(std::initializer_list<Calls> parts) {
    Calls out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(PretestStepTest, OptionsChooseTheSubSteps) {
    const Calls mid = {"ReadDriveInfo", "TranRTC", "TranAdj"};
    // Drive() sets maker 0x2C, for which the erase scan runs before the original scan; the row
    // with 0xAD shows it moved behind. Calls are compared in exact order, so an extra, missing or
    // displaced call fails its row.
    const std::vector<GateRow> rows = {
        {"defaults", [](PortContext&, RunSnapshot&, bool&) {}, Join({kHead, mid, kEarlyErase, kOriginal, kTail})},
        {"no flash configuration check", [](PortContext& c, RunSnapshot&, bool&) { c.NoFlashConfigCheck = 1; },
         Join({kHead, {"TranRTC", "TranAdj"}, kEarlyErase, kOriginal, kTail})},
        {"PMIC and ROM-code tag",
         [](PortContext& c, RunSnapshot&, bool&) { c.SetPmic = c.HasRomCodeTag = 1; },
         Join({{"ReadRomVersion", "RomCodeTag", "SetPMIC"}, Calls(kHead.begin() + 1, kHead.end()), mid, kEarlyErase,
               kOriginal, kTail})},
        {"TranAdj off", [](PortContext&, RunSnapshot&, bool&) { DstWord(84, 1); },
         Join({kHead, {"ReadDriveInfo", "TranRTC"}, kEarlyErase, kOriginal, kTail})},
        {"change of flash ID", [](PortContext&, RunSnapshot&, bool&) { DstWord(192, 0x04); },
         Join({{"ReadRomVersion", "ChkGPIOSetting", "ChangeId"}, Calls(kHead.begin() + 2, kHead.end()), mid,
               kEarlyErase, kOriginal, kTail})},
        {"no erase scan", [](PortContext&, RunSnapshot&, bool&) { DstWord(52, 0); },
         Join({kHead, mid, kOriginal, kTail})},
        {"late erase for another flash maker", [](PortContext&, RunSnapshot&, bool&) { DstWord(512, 0xAD); },
         Join({kHead, mid, kOriginal, kEarlyErase, kTail})},
        {"original status from the info block", [](PortContext&, RunSnapshot&, bool&) { DstWord(60, 0); },
         Join({kHead, mid, kEarlyErase, {"CalBadBlockCnt"}, kTail})},
        {"system block first on a large B17 ISP",
         [](PortContext&, RunSnapshot& s, bool&) { s.systemIni.B17LargeIsp = 1; },
         Join({kHead, mid, kEarlyErase, kOriginal,
               {"SetSystemBlockAndBoundaryBlock", "GenBadBlockBitMap", "CalBadBlockCnt", "GenBadBlockBitMap",
                "GenDiffAddrTable", "SetDiskCapacity"}})},
        {"grade mix on B17 flash",
         [](PortContext& c, RunSnapshot& s, bool&) {
             // The option works together with the part number: on B17 flash the grade check runs
             // between TranRTC and TranAdj, and the drive information is read a second time after
             // it.
             c.CheckGradeMix = 1;
             std::strcpy(s.procedure.FlashPartNum, "B17A TLC");
         },
         Join({kHead, {"ReadDriveInfo", "TranRTC", "DistinguishGrade", "ReadDriveInfo", "TranAdj"}, kEarlyErase,
               kOriginal, kTail})},
        {"grade mix on other flash skips the library",
         [](PortContext& c, RunSnapshot& s, bool&) {
             c.CheckGradeMix = 1;
             std::strcpy(s.procedure.FlashPartNum, "N18A");
         },
         Join({kHead, mid, kEarlyErase, kOriginal, kTail})},
        {"shallow erase on B16",
         [](PortContext& c, RunSnapshot& s, bool&) {
             // As with the grade check, the option and the part number are both needed before the
             // step makes the extra call.
             c.ShallowEraseCheck = 1;
             std::strcpy(s.procedure.FlashPartNum, "B16A");
         },
         Join({kHead, {"ReadDriveInfo", "TranRTC", "ShallowEraseFix", "TranAdj"}, kEarlyErase, kOriginal, kTail})},
        {"write performance needs the box",
         [](PortContext& c, RunSnapshot&, bool& box) {
             // The option and the operator's box have to be set together; the next row sets the
             // option alone and gets the default calls. After the timing test the drive
             // information is read again.
             c.TestWritePerformance = 1;
             box = true;
         },
         Join({kHead, mid, {"ChkProgTime", "ReadDriveInfo"}, kEarlyErase, kOriginal, kTail})},
        {"write performance without the box", [](PortContext& c, RunSnapshot&, bool&) { c.TestWritePerformance = 1; },
         Join({kHead, mid, kEarlyErase, kOriginal, kTail})},
        {"burn-in check: no result on the drive",
         [](PortContext& c, RunSnapshot&, bool&) { c.CheckRdtResult = 1; },
         Join({{"ReadRomVersion", "ReadDriveInfo"}, Calls(kHead.begin() + 1, kHead.end()), mid, {"CheckRDTReport"}})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ClearDrives();
        config_.scsiPort = 2;  // the port's controller object reads the changed flash ID back on the miniport
        config_.busType = 17;
        AttachedPort port;
        AttachPort(port, Drive());
        // Drive() resets the context but not these two, so they are reset by hand; otherwise a
        // part number or box from one row would carry over into the next.
        snapshot_ = RunSnapshot{};
        writePerformanceBox_ = false;
        row.set(testutil::Published(0), snapshot_, writePerformanceBox_);
        // The result is not checked here, because the last row is meant to stop at the burn-in
        // report call. The rows are about which calls are made.
        Run([&](InitZelDiskThread& t) { t.Context->MapEntry = &port.entry; });
        EXPECT_EQ(Called(), row.expected);
    }
}

TEST_F(PretestStepTest, MarlowEditionCountsWithTheSecondEntry) {
    // SetUp() has already bound the library with other settings, so that binding is dropped before
    // loading again with the Marlow ones.
    ResetPretestLibraryBinding();
    PretestLibrarySettings settings;
    settings.Halcyon = settings.Marlow = true;
    ASSERT_EQ(LoadPretestLibraries(settings), 1);
    Drive();
    snapshot_.systemIni.Halcyon = snapshot_.systemIni.Marlow = 1;
    EXPECT_TRUE(Run());
    const Calls calls = Called();
    // The default flow counts three times: after the erase scan, after the original scan and for
    // the total. All three have to go to the second entry, and none to the first.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CalBadBlockCnt2"), 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CalBadBlockCnt"), 0);
}

TEST_F(PretestStepTest, BurnInOptionsReadTheDriveInformationFlags) {
    config_.firmwareState.flags = 0x09;  // drive-information byte 208: bits 3 and 0
    Drive();
    // Bit 8 is set beforehand to show how the flags arrive: they are added to the word, 0x100 |
    // 0x09 = 0x109, and do not replace it.
    DstWord(108, 0x100);
    testutil::Published(0).PretestOption = 3;
    EXPECT_FALSE(Run());  // the drive holds no burn-in result: the library says so
    EXPECT_EQ(Ctx().ErrorCode, 0x20);
    EXPECT_EQ(plat::LoadLe32(Ctx().DriveSettingTable + 108), 0x109u);
}

TEST_F(PretestStepTest, AMissingBurnInResultIsNotedWhenTheDriveInformationIsReRead) {
    Drive();
    // Here the missing result is met while the drive information is read again, not through a
    // burn-in option, so it is noted without failing the port.
    EXPECT_TRUE(Run([](InitZelDiskThread& t) { t.MpispStatus2 = 1; }));
    EXPECT_EQ(Ctx().ErrorCode, 0);
    EXPECT_EQ(worker_->FlowResult, 1);
}

// ---------------------------------------------------------------- special modes

TEST_F(PretestStepTest, DumpModeWritesTheInfoBlockAndStops) {
    StoreOldInfo(Drive());
    testutil::Published(0).DumpSysBlockMode = 1;
    // The folder name is appended straight to Root(), which therefore has to end in a separator
    // for the file to be found below. The step puts the port number into the file name.
    testutil::TestImages().DumpFolder = folder_.Root() + QStringLiteral("Dump");
    ASSERT_TRUE(Run());
    // The stop comes right after the third call, well before any scan, so the drive's content is
    // left as it was.
    EXPECT_EQ(Called(), (Calls{"ReadRomVersion", "ChkGPIOSetting", "DumpSysBlock"}));
    EXPECT_EQ(worker_->InfoBlockLength, kInfoBlockBytes);
    QFile dump(folder_.File(QStringLiteral("Dump/Port0_DumpSysInfoBlock_Sieve.bin")));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QByteArray bytes = dump.readAll();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), OldInfoBlock());
}

TEST_F(PretestStepTest, EraseWholeCardErasesAnyFlashAndStops) {
    sim::NvmeDrive& d = Drive();
    StoreOldInfo(d);
    DstWord(52, 0);
    DstWord(512, 0xAD);  // neither the erase-scan word nor the maker asks for the scan
    testutil::Published(0).EraseWholeCard = 1;
    ASSERT_TRUE(Run());
    // The erase scan is the last call: no bitmap, count or system block follows, as there is
    // nothing left to work out for an erased card.
    const Calls expected = Join({kHead, {"ReadDriveInfo", "TranRTC", "TranAdj", "ScanEraseBadBlock"}});
    EXPECT_EQ(Called(), expected);
    EXPECT_EQ(Ctx().ErrorCode, 0);
    EXPECT_NE(d.Firmware().InfoBlock(0, kInfoBlockBytes), OldInfoBlock());  // the card is erased
}

TEST_F(PretestStepTest, SameGradeOnlyFillsTheFlashIdTableAndStops) {
    config_.firmwareState.cesPerChannel = 1;  // CE masks 0x01: CEs 1-3 absent
    Drive();
    testutil::Published(0).OnlyCheckSameGrade = 1;
    std::strcpy(snapshot_.procedure.FlashPartNum, "B27B");
    ASSERT_TRUE(Run());
    // The run ends after the second read of the drive information, before either scan, so this
    // mode erases nothing.
    EXPECT_EQ(Called(), Join({kHead, {"ReadDriveInfo", "TranRTC", "DistinguishGrade", "ReadDriveInfo"}}));
    const auto id = config_.firmwareState.flashId;
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 4; ++ce) {
            // The table has 16 slots of 16 bytes, four for each channel; CH2 CE1, for example,
            // starts at (2 x 4 + 1) x 16 = 144. An absent CE is filled with 'X', and a present one
            // holds its flash ID followed by zeros.
            const uint8_t* slot = Ctx().FlashIdTable + (ch * 4 + ce) * 16;
            Bytes expected(16, 'X');
            if (ce == 0) {
                expected.assign(16, 0);
                std::copy(id.begin(), id.end(), expected.begin());
            }
            EXPECT_EQ(Bytes(slot, slot + 16), expected) << ch << "/" << ce;
        }
}

TEST_F(PretestStepTest, GradesThatDifferFailAndMaker89UsesEightByteEntries) {
    config_.firmwareState.flashId = {0x89, 0xA4, 0x08, 0x32, 0xA1, 0x00, 0x00, 0x00};
    // Index 9 is CH2 CE1. Its ID differs from the other CEs in the fifth byte alone, 0xA2 against
    // 0xA1, and that is enough to count as another grade.
    config_.firmwareState.chCeFlashIds[2 * 4 + 1] = {0x89, 0xA4, 0x08, 0x32, 0xA2, 0x00, 0x00, 0x00};
    Drive();
    DstWord(512, 0x89);
    testutil::Published(0).CheckGradeMix = 1;
    std::strcpy(snapshot_.procedure.FlashPartNum, "B16A");
    EXPECT_FALSE(Run());
    EXPECT_EQ(Ctx().ErrorCode, 0x39);
    const uint8_t* slot = Ctx().FlashIdTable + (2 * 4 + 1) * 16;
    EXPECT_EQ(Bytes(slot, slot + 16), (Bytes{0x89, 0xA4, 0x08, 0x32, 0xA2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // CH0 CE2 is absent. For maker 0x89 just the first 8 bytes of its slot are filled with 'X' and
    // the rest stay zero, whereas the test above finds all 16 filled.
    const uint8_t* absent = Ctx().FlashIdTable + (0 * 4 + 2) * 16;
    EXPECT_EQ(Bytes(absent, absent + 16), (Bytes{'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 0, 0, 0, 0, 0, 0, 0, 0}));
}

// ---------------------------------------------------------------- rescue

TEST_F(PretestStepTest, AFailureAfterTheEraseScanRestoresTheOldInfoBlockAndMpInfo) {
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore);
        ClearDrives();
        sim::NvmeDrive& d = Drive();
        StoreOldInfo(d);
        snapshot_ = RunSnapshot{};
        snapshot_.systemIni.EnableRestoreInfo = restore;
        // This entry is called near the end of the step, when the erase scan has already wiped the
        // old information. Its return value 0x33 differs from the step's own code 0x14, so the
        // checks can tell which field holds which.
        Lib().AddFault(sim::LibraryFault::Fail("_ZelPtestGenDiffAddrTable", 0x33));
        EXPECT_FALSE(Run());
        Lib().ClearFaults();
        // The codes are those of the call that failed. The rescue makes two more library calls
        // after it and must not overwrite them.
        EXPECT_EQ(Ctx().ErrorCode, 0x14);
        EXPECT_EQ(Ctx().SubCode, 0x14);
        EXPECT_EQ(Ctx().LibraryReturnCode, 0x33);
        const Calls calls = Called();
        // The info block goes back first and the MP information second, as the last two calls of
        // the run. The size check guards the index into the list.
        const bool restored = calls.size() >= 2 && calls[calls.size() - 2] == "SaveInfoBlockOnly" &&
                              calls.back() == "WriteMpInfo";
        EXPECT_EQ(restored, restore);
        // With the option off both comparisons have to be false, which also proves that the erase
        // scan really destroyed the old data and that the other pass restored it.
        EXPECT_EQ(d.Firmware().InfoBlock(0, kInfoBlockBytes) == OldInfoBlock(), restore);
        EXPECT_EQ(d.Firmware().MpInfo() == OldMpInfo(), restore);
    }
}

TEST_F(PretestStepTest, NoRescueBeforeTheEraseScan) {
    StoreOldInfo(Drive());
    snapshot_.systemIni.EnableRestoreInfo = 1;
    // TranAdj is the last call before the erase scan. The drive still holds its old information at
    // this point, so no rescue calls may follow even with the option on.
    Lib().AddFault(sim::LibraryFault::Fail("_ZelPtestTranAdj"));
    EXPECT_FALSE(Run());
    EXPECT_EQ(Called().back(), "TranAdj");
    EXPECT_EQ(worker_->EraseStarted, 0);
    EXPECT_EQ(Ctx().ErrorCode, 0x0C);
}

// ---------------------------------------------------------------- failures

struct FailRow {
    const char* entry;
    // Counted from 1, because the step calls some entries several times for different purposes and
    // a failure has to be placed at one of them.
    int nth;
    std::function<void(PortContext&, RunSnapshot&, bool&)> set;
    // The error names the purpose and sub names the library entry. GenBadBlockBitMap has sub 0x10
    // throughout, but gives error 0x0E for the erase scan and 0x11 for the original one. With
    // maker 0xAD the erase scan comes second, and the second call then gives 0x0E.
    uint8_t error, sub, callIndex;
    std::vector<uint8_t> flags;  // CH/CE flags the failure leaves
};

TEST_F(PretestStepTest, AFailedLibraryCallLeavesItsCodes) {
    auto none = [](PortContext&, RunSnapshot&, bool&) {};
    const std::vector<FailRow> rows = {
        {"_ZelPtestReadRomVersion", 1, none, 0x23, 0x04, 0x04, {}},
        {"_ZelPtestRomCodeTag", 1, [](PortContext& c, RunSnapshot&, bool&) { c.HasRomCodeTag = 1; }, 0x40, 0x2B, 0x2B, {}},
        {"_ZelPtestSetPMIC", 1, [](PortContext& c, RunSnapshot&, bool&) { c.SetPmic = 1; }, 0x22, 0x0C, 0x0C, {}},
        {"_ZelPtestChkGPIOSetting", 1, none, 0x06, 0x05, 0x05, {}},
        {"_ZelPtestDumpSysBlock", 1, none, 0x26, 0x1F, 0x1F, {}},
        {"_ZelPtestRefRTLastBad", 1, none, 0x20, 0x20, 0x20, {}},
        {"_ZelPtestSramTest", 1, none, 0x07, 0x06, 0x06, {}},
        {"_ZelPtestFlashConnectivityTest", 1, none, 0x08, 0x07, 0x07, {0, 0, 1}},
        {"_ZelPtestSetChCeMap", 1, none, 0x09, 0x08, 0x08, {0, 0, 0, 0, 1}},
        {"_ZelPtestTranDriveSettingTableToParamTable", 1, none, 0x0A, 0x09, 0x09, {}},
        {"_ZelPtestSetCardMode", 1, none, 0x0B, 0x0A, 0x0A, {}},
        {"_ZelPtestReadDriveInfo", 1, none, 0x25, 0x1D, 0x1D, {}},
        {"_ZelPtestTranRTC", 1, none, 0x1F, 0x0B, 0x0B, {}},
        {"_ZelPtestDistinguishGrade", 1,
         [](PortContext& c, RunSnapshot& s, bool&) {
             c.CheckGradeMix = 1;
             std::strcpy(s.procedure.FlashPartNum, "B17A");
         },
         0x38, 0x27, 0x27, {}},
        {"_ZelPtestReadDriveInfo", 2,
         [](PortContext& c, RunSnapshot& s, bool&) {
             // The second read of the drive information happens just after the grade check, so the
             // row turns that check on to reach it.
             c.CheckGradeMix = 1;
             std::strcpy(s.procedure.FlashPartNum, "B17A");
         },
         0x25, 0x1D, 0x1D, {}},
        {"_ZELPtestShallowEraseFix", 1,
         [](PortContext& c, RunSnapshot& s, bool&) {
             c.ShallowEraseCheck = 1;
             std::strcpy(s.procedure.FlashPartNum, "B16A");
         },
         0x34, 0x23, 0x23, {}},
        {"_ZelPtestTranAdj", 1, none, 0x0C, 0x0D, 0x0D, {1}},
        {"_ZelPtestCheckRDTReport", 1, [](PortContext& c, RunSnapshot&, bool&) { c.KeepRdtResult = 1; }, 0x20, 0x0E,
         0x0E, {}},
        {"_ZelPtestChkProgTime", 1,
         [](PortContext& c, RunSnapshot&, bool& box) {
             c.TestWritePerformance = 1;
             box = true;
         },
         0x32, 0x22, 0x22, {}},
        {"_ZelPtestScanEraseBadBlock", 1, none, 0x0D, 0x0F, 0x0F, {}},
        {"_ZelPtestGenBadBlockBitMap", 1, none, 0x0E, 0x10, 0x10, {}},
        {"_ZelPtestCalBadBlockCnt", 1, none, 0x0F, 0x11, 0x11, {}},
        {"_ZelPtestScanOrgBadBlock", 1, none, 0x10, 0x12, 0x12, {}},
        {"_ZelPtestGenBadBlockBitMap", 2, none, 0x11, 0x10, 0x10, {}},
        {"_ZelPtestCalBadBlockCnt", 2, none, 0x12, 0x11, 0x11, {}},
        {"_ZelPtestScanEraseBadBlock", 1, [](PortContext&, RunSnapshot&, bool&) { DstWord(512, 0xAD); }, 0x0D, 0x0F,
         0x0F, {}},
        {"_ZelPtestGenBadBlockBitMap", 2, [](PortContext&, RunSnapshot&, bool&) { DstWord(512, 0xAD); }, 0x0E, 0x10,
         0x10, {}},
        {"_ZelPtestCalBadBlockCnt", 2, [](PortContext&, RunSnapshot&, bool&) { DstWord(512, 0xAD); }, 0x0F, 0x11,
         0x11, {}},
        {"_ZelPtestSetSystemBlockAndBoundaryBlock", 1,
         [](PortContext&, RunSnapshot& s, bool&) { s.systemIni.B17LargeIsp = 1; }, 0x13, 0x13, 0x13, {}},
        {"_ZelPtestGenBadBlockBitMap", 3, [](PortContext&, RunSnapshot& s, bool&) { s.systemIni.B17LargeIsp = 1; },
         0x0E, 0x10, 0x10, {}},
        {"_ZelPtestGenBadBlockBitMap", 3, none, 0x0E, 0x10, 0x10, {}},
        {"_ZelPtestSetSystemBlockAndBoundaryBlock", 1, none, 0x13, 0x13, 0x13, {}},
        {"_ZelPtestGenDiffAddrTable", 1, none, 0x14, 0x14, 0x14, {}},
        {"_ZelPtestSetDiskCapacity", 1, none, 0x15, 0x15, 0x15, {0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.entry) + " #" + std::to_string(row.nth));
        ClearDrives();
        Drive();
        snapshot_ = RunSnapshot{};
        writePerformanceBox_ = false;
        row.set(testutil::Published(0), snapshot_, writePerformanceBox_);
        // The return value 0x5A is not used as an error, sub or call index in any row, so a code
        // stored in the wrong field is noticed.
        Lib().AddFault(sim::LibraryFault::Fail(row.entry, 0x5A, row.nth).Flags(row.flags));
        EXPECT_FALSE(Run());
        // A fault left in place would also hit the following rows, so it is removed before any of
        // the checks.
        Lib().ClearFaults();
        const PortContext& c = Ctx();
        EXPECT_EQ(c.ErrorCode, row.error);
        EXPECT_EQ(c.SubCode, row.sub);
        EXPECT_EQ(c.LibraryCallIndex, row.callIndex);
        EXPECT_EQ(c.LibraryReturnCode, 0x5A);
        // The burn-in report counts as a step of its own with code 0x31; a failure in any other
        // entry leaves the pretest code.
        EXPECT_EQ(c.StepCode, std::string(row.entry) == "_ZelPtestCheckRDTReport" ? 0x31 : 0x30);
        Bytes flags(16, 0);
        std::copy(row.flags.begin(), row.flags.end(), flags.begin());
        // Rows without flags say nothing about the CH/CE table, so it is compared just for those
        // that list some; the listed bytes are padded with zeros to the table's 16.
        if (!row.flags.empty()) {
            EXPECT_EQ(Bytes(c.FailedChCe, c.FailedChCe + 16), flags);
        }
    }
}

TEST_F(PretestStepTest, TooManyBadBlocksWriteTheirReport) {
    config_.firmwareState.badBlocks.clear();
    // 100 + 8b is divisible by 4, which gives CH0, and (100 + 8b) / 4 = 25 + 2b is odd, which
    // gives CE1. All 200 blocks therefore land on one CE, more than the 128 spare blocks that 4096
    // blocks allow.
    for (uint32_t b = 0; b < 200; ++b) config_.firmwareState.badBlocks.push_back(100 + b * 8);  // CH0 CE1
    Drive();  // and the erase failures of blocks 13 (CH1 CE1) and 2050 (CH2 CE0)
    EXPECT_FALSE(Run());
    EXPECT_EQ(Ctx().ErrorCode, 0x15);
    // Index 1 is CH0 CE1, from channel x 4 + CE, the place where the 200 blocks sit.
    EXPECT_EQ(Ctx().FailedChCe[1], 1);
    EXPECT_EQ(Ctx().Report.OriginalBad, 200);  // the report line shows what the pretest found
    QFile report(folder_.File(QStringLiteral("Log File/Port0_PRETEST0001_TooMuchBad.txt")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    // The file is read in binary, so the CR LF ends and the blanks after the last column count.
    // The erase failures show as the 001 entries under CH1 and CH2.
    EXPECT_EQ(text, QByteArray("Each CH/CE Total Physical Bad Block :\r\n"
                                           "     CH0     CH1     CH2     CH3\r\n"
                                           "CE0  000     000     001     000     \r\n"
                                           "CE1  200     001     000     000     \r\n"
                                           "CE2  000     000     000     000     \r\n"
                                           "CE3  000     000     000     000     \r\n"));
}

TEST_F(PretestStepTest, ChecksWithoutLibraryCodes) {
    struct Row {
        const char* name;
        std::function<void(PortContext&, RunSnapshot&, bool&)> set;
        uint8_t error;
    };
    // In these rows the step itself finds the problem and no library call fails, so the call index
    // has to stay 0.
    const std::vector<Row> rows = {
        {"write speed below the minimum",
         [](PortContext& c, RunSnapshot&, bool& box) {
             c.TestWritePerformance = 1;
             box = true;
             // Copies the four digits without a terminator and relies on the context that Drive()
             // has just cleared for the end of the text.
             std::memcpy(c.MinProgSpeedText, "9000", 4);  // the flash writes at 12 x 10^6 / 1500 = 8000
         },
         0x33},
        {"CE mask the controller cannot drive", [](PortContext&, RunSnapshot&, bool&) {}, 0x2A},
        {"abort", [](PortContext&, RunSnapshot&, bool&) {}, 0x90},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ClearDrives();
        // The row is recognised by the first two letters of its name, so renaming it would quietly
        // give it the ordinary two CEs and it would no longer fail as expected.
        config_.firmwareState.cesPerChannel = std::string(row.name).starts_with("CE") ? 3 : 2;
        Drive();
        snapshot_ = RunSnapshot{};
        writePerformanceBox_ = false;
        row.set(testutil::Published(0), snapshot_, writePerformanceBox_);
        const bool abort = row.error == 0x90;
        // The flag is already set when the worker starts, so the run ends with the abort code and
        // with step code 0xF0 in place of the pretest's own.
        EXPECT_FALSE(Run([abort](InitZelDiskThread& t) { t.AbortFlag = uint8_t(abort ? 1 : 0); }));
        EXPECT_EQ(Ctx().ErrorCode, row.error);
        EXPECT_EQ(Ctx().LibraryCallIndex, 0);
        if (abort) {
            EXPECT_EQ(Ctx().StepCode, 0xF0);
        }
        if (row.error == 0x33) {
            EXPECT_EQ(Ctx().WriteSpeedTable[3][1][7], 8000u);
            EXPECT_EQ(Ctx().WriteSpeedTable[3][2][0], 0u);  // CE 2 is absent: no time, no speed
        }
    }
}

// ---------------------------------------------------------------- drive data kept in bounds

TEST_F(PretestStepTest, ABlockCountBeyondTheStatusBufferIsBounded) {
    // Static, because the replacement below has to be a plain function pointer: a lambda that
    // captured a local variable could not be converted to one.
    static pretest_fn::TranDriveSettingTableToParamTable real;
    real = PretestLibraryApi.ZelPtestTranDriveSettingTableToParamTable;
    PretestLibraryApi.ZelPtestTranDriveSettingTableToParamTable = [](uint32_t* h, uint8_t* dst, uint8_t* param,
                                                                      uint8_t* s) -> uint8_t {
        const uint8_t r = real(h, dst, param, s);
        // At 64 bytes a block, 0x40000 bytes hold 4096 blocks, while 6000 would need 384,000
        // bytes. The real entry runs first, so the rest of the parameter table is as usual.
        plat::StoreLe16(param + 50, 6000);  // more blocks than 0x40000 bytes of status hold
        return r;
    };
    Drive();
    // Selects the path that takes the original bad-block status from the info block instead of
    // scanning for it.
    DstWord(60, 0);
    EXPECT_TRUE(Run());
    EXPECT_EQ(Ctx().ErrorCode, 0);
    // The table of entries is shared by the whole program, so the real one has to go back. The
    // checks above are EXPECTs, which do not leave the test early, and so this line is reached
    // even when one fails.
    PretestLibraryApi.ZelPtestTranDriveSettingTableToParamTable = real;
}

TEST_F(PretestStepTest, BurnInResultOutsideTheInfoBlockIsNotFound) {
    StoreOldInfo(Drive());
    EXPECT_FALSE(Run([](InitZelDiskThread& t) {
        t.MpispStatus1 = 1;  // the drive keeps its burn-in result
        // Sectors per page x page x 512 gives 255 x 191 x 512 = 24,936,960 bytes, far past the
        // 0x30000 bytes that were dumped. The step has to report the result as missing and not
        // read at that offset.
        t.Context->DriveInfo[driveinfo::kSectorsPerPage] = 0xFF;
        t.Context->DriveInfo[driveinfo::kRomResultPage] = 0xBF;
    }));
    EXPECT_EQ(Ctx().ErrorCode, 0x2C);
    EXPECT_EQ(Called().back(), "DumpSysBlock");
}

TEST_F(PretestStepTest, BurnInResultKeptInTheInfoBlockIsJudged) {
    // The result sits at drive-information byte 67 x byte 191 x 512 = 32 x 8 x 512 = 0x20000.
    Bytes info = OldInfoBlock();
    // The block grows to 0x48000 bytes, the added part filled with zeros.
    info.resize(0x20000 + 0x28000, 0);
    // Besides marking the result, this overwrites the first half of the old revision mark at the
    // same place. The length search then finds the new mark at 0x38000 and gives 0x38000 + 0x10000
    // = 0x48000.
    std::memcpy(&info[0x20000], "RDT@", 4);
    info[0x20000 + 8] = 1;       // finished
    info[0x20000 + 10] = 0x40;   // error word: program fail count over threshold
    info[0x20000 + 11] = 0x00;
    std::memcpy(&info[0x48000 - 0x10000], "ISP Rev:", 8);
    sim::NvmeDrive& d = Drive();
    d.Firmware().SaveInfoBlock(0, info);
    auto state = Lib().StateOf(Lib().DriveByIndex(0));
    // The library has to know the new length as well: 0x48000 / 512 = 576 sectors.
    state.infoBlockSectors = uint32_t(info.size() / 512);
    Lib().UpdateState(Lib().DriveByIndex(0), state);
    const Bytes di = d.Firmware().DriveInfo();
    EXPECT_FALSE(Run([&di](InitZelDiskThread& t) {
        t.MpispStatus1 = 1;
        // The step finds the result through the drive information in the context, so the drive's
        // real bytes are put there; zeros would point it at the start of the block.
        std::memcpy(t.Context->DriveInfo, di.data(), sizeof t.Context->DriveInfo);
    }));
    EXPECT_EQ(Ctx().ErrorCode, 0x21);
    EXPECT_EQ(Ctx().RdtFailFlags, 0x40);
}

TEST_F(PretestStepTest, AKeptBurnInResultIsSavedWithItsReportText) {
    // A finished burn-in result without errors at page 8 of the dumped info block.
    Bytes info = OldInfoBlock();
    info.resize(0x20000 + 0x28000, 0);
    // Clears the old pattern and the old revision mark from the result's area, so that no
    // left-over byte is read as an error and the judgement is a pass.
    std::fill(info.begin() + 0x20000, info.end(), 0);
    std::memcpy(&info[0x20000], "RDT@", 4);
    info[0x20000 + 8] = 1;
    std::memcpy(&info[0x48000 - 0x10000], "ISP Rev:", 8);
    config_.scsiPort = 2;  // the port's controller object reaches it on the miniport
    config_.busType = 17;
    sim::NvmeDrive& d = Drive();
    d.Firmware().SaveInfoBlock(0, info);
    auto state = Lib().StateOf(Lib().DriveByIndex(0));
    state.infoBlockSectors = uint32_t(info.size() / 512);
    Lib().UpdateState(Lib().DriveByIndex(0), state);
    AttachedPort port;
    AttachPort(port, d);
    snapshot_.systemIni.ShowAutoSaveRDTResult = 1;
    // The program folder is a global, pointed at the test's own folder so that the saved files
    // land there. It is cleared right after the run, before the first ASSERT that could leave the
    // test early.
    ProgramFolderPath = folder_.Root();
    const Bytes di = d.Firmware().DriveInfo();
    Run([&](InitZelDiskThread& t) {
        t.MpispStatus1 = 1;
        t.Context->AutoSaveRdtResult = 1;
        t.Context->MapEntry = &port.entry;
        // The part name is checked again below, where it has to appear as a line of its own under
        // the verdict in the report text.
        std::strcpy(t.Context->FlashPartName, "B17A_TLC_512Gb_8CE");
        std::memcpy(t.Context->DriveInfo, di.data(), sizeof t.Context->DriveInfo);
    });
    ProgramFolderPath.clear();
    QFile result(folder_.File(QStringLiteral("RDT File/PRETEST0001_RDT.bin")));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    // The saved file begins at the result's own mark, so it holds the result and not the info
    // block from its start.
    EXPECT_TRUE(result.readAll().startsWith("RDT@"));
    QFile text(folder_.File(QStringLiteral("RDT File/PRETEST0001_RDT.txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray report = text.readAll();
    EXPECT_TRUE(report.startsWith("RDT Result ==> RDT Pass\r\n\r\nB17A_TLC_512Gb_8CE\r\n")) << report.left(200).constData();
}

}  // namespace
