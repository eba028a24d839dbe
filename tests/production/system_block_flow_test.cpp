// The system-block dump and erase runs on simulated drives: the dump file
// holds the drive's system-block copy page by page; after the erase the
// system blocks read erased and the drive runs its ROM code; every failure
// gives its text (firmware-pretest forms) or its codes (library form).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "common/rdt_station.h"
#include "common/run_inputs.h"
#include "common/station_folder.h"
#include "hardware/drive_layouts.h"
#include "production/firmware_images.h"
#include "production/flow_rig.h"
#include "production/port_flows.h"
#include "production/result_codes.h"
#include "production/step_recorder.h"
#include "common/port_records_rig.h"
#include "sim/drive_firmware.h"
#include "sim/library_standins.h"

namespace {

using sim::RunMode;
using sim::VendorFault;

// Geometry of the default simulated drive and where the MP information keeps the core-0 size.
constexpr uint32_t kSectors = 32, kPageBytes = kSectors * 512, kSpare = 512;
// The pages in front of the code in each copy. The dump takes these first and then the core-0
// code.
constexpr uint32_t kFrontPages = 4;  // drive-information byte 118
constexpr size_t kCore0KbAt = 4936;
constexpr uint32_t kCore0Kb = 64;     // 4 pages of code
// The front pages plus the code: 64 KB in pages of 16384 bytes is 4, so 8 pages in all.
constexpr uint32_t kDumpPages = kFrontPages + kCore0Kb * 1024 / kPageBytes;

// The i * 3 term repeats every 256 bytes, and the shift adds one per 1024 bytes, which makes 16
// per page. With seed 7, byte 0 is 7 and byte 16384 is 23, so swapped or repeated pages do not go
// unnoticed.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 3 + (i >> 10));
    return b;
}

// Answers the nth matching command with an error status. The count lets a row fail in the middle
// of a run, as the erase row does with its fifth erase.
VendorFault Refuse(uint8_t opcode, uint8_t sub, int nth = 1) { return VendorFault::Status(opcode, sub, 0, 0x06, nth); }

// The firmware's system-block copies numbered where the first 20 blocks do not reach them
// (one interleave unit: number 250 is block 125).
void MoveFirmwareCopiesAway(sim::DriveFirmware& f) {
    // The erase itself then succeeds, but the firmware survives it and the drive boots again. That
    // is how the StillBoots rows reach the check made after the erase.
    f.PatchDriveInfo(driveinfo::kInterleave, {1});
    f.PatchDriveInfo(driveinfo::kSystemCopies, {250, 251});
}

class FwSystemBlockTest : public ::testing::Test {
protected:
    // The caller's state is taken over except for two things: its mode is replaced by the
    // parameter, and its bad blocks are removed so that they cannot upset page positions or erase
    // counts. The dump folder set here is shared by the fixtures, and the destructor clears it.
    void Prepare(RunMode mode = RunMode::Isp, sim::FirmwareConfig state = {}) {
        testutil::TestImages().DumpFolder = folder_.File(QStringLiteral("TestResult"));
        sim::DriveConfig config = testutil::MiniportDriveConfig(1, 2);
        state.initialMode = mode;
        state.badBlocks.clear();
        config.firmwareState = state;
        rig.AddMiniportDrive(config);
        PortContext& c = rig.Context();
        c.MpispImageLength = 70000;
        std::memset(rig.Slots().MpispImage, 0x4D, c.MpispImageLength);
        c.Controls = &shown;
        rig.snapshot.systemIni.EnableFWPretest = 1;
        if (state.ispPresent) {
            std::vector<uint8_t> mp(8192, 0);
            // The core-0 size is stored as four decimal characters in KB without a terminator, so
            // 0064 stands for 65536 bytes. It must agree with kCore0Kb, from which the expected
            // dump is worked out.
            std::memcpy(mp.data() + kCore0KbAt, "0064", 4);
            // The drive is held in ISP mode while its MP information and system block are stored,
            // and is put in the requested mode afterwards.
            Fw().SetMode(RunMode::Isp);
            Fw().WriteMpInfo(mp.data(), uint32_t(mp.size()));
            // The stored image is 20000 bytes longer than the core-0 size. A dump that went by the
            // image and not by the MP information would come out too long.
            Fw().StoreSystemBlock(Pattern(kCore0Kb * 1024 + 20000, 7));
            Fw().SetMode(mode);
        }
    }
    ~FwSystemBlockTest() override { testutil::TestImages().DumpFolder.clear(); }
    sim::DriveFirmware& Fw() { return rig.drive->Firmware(); }
    // Looks up the copy's number in the drive information at each call, so it also follows a
    // number that a test has patched. The copy argument is an index, 0 or 1, not that number.
    sim::PageAddress CopyPage(uint32_t copy, uint32_t page) {
        sim::PageAddress at = Fw().SystemCopyAddress(Fw().DriveInfo()[driveinfo::kSystemCopies + copy]);
        at.page = page;
        return at;
    }
    // What a reader of the copy takes of it: pages 0-3 come 2048 bytes short with the
    // spare area behind their data, the later pages whole; pages not marked 0xE1 are left out.
    std::vector<uint8_t> ExpectedDump(uint32_t copy) {
        std::vector<uint8_t> out;
        for (uint32_t p = 0; p < kDumpPages; ++p) {
            const auto page = Fw().ReadPage(CopyPage(copy, p));
            // A page is read with its spare area behind the 16384 data bytes, so this is the first
            // spare byte, which holds the mark.
            if (page[kPageBytes] != 0xE1) continue;
            if (p < 4) {
                // Each of these front pages still fills a whole page of the file: 14336 data
                // bytes, 512 spare bytes and 1536 zeros make 16384.
                out.insert(out.end(), page.begin(), page.begin() + (kPageBytes - 2048));
                out.insert(out.end(), page.begin() + kPageBytes, page.end());
                out.insert(out.end(), 1536, 0);
            } else {
                out.insert(out.end(), page.begin(), page.begin() + kPageBytes);
            }
        }
        // Pages that were left out close the gap, so later ones move forward. The zeros are added
        // at the end, which keeps the size at 8 pages or 131072 bytes.
        out.resize(size_t(kDumpPages) * kPageBytes, 0);
        return out;
    }
    QByteArray DumpFile() { return folder_.Read(QStringLiteral("TestResult/Port0_DumpSysInfoBlock_FwSieve.bin")); }
    // Runs the flow to its end on the test's own thread. The mode flag in the context and any
    // faults must be in place before this is called.
    bool Run() {
        InitZelDiskThread& t = rig.Worker();
        t.Execute();
        worker = &t;
        return t.FlowResult != 0;
    }

    testutil::StationFolder folder_;
    testutil::PortRig rig;
    testutil::StepRecorder shown;
    InitZelDiskThread* worker = nullptr;
};

std::vector<uint8_t> Bytes(const QByteArray& b) { return std::vector<uint8_t>(b.begin(), b.end()); }

}  // namespace

// ---------------------------------------------------------------- dump

TEST_F(FwSystemBlockTest, DumpFileHoldsTheDrivesSystemBlock) {
    Prepare();
    rig.Context().DumpSysBlockMode = 1;
    // Worked out before the run, so it describes what the drive held when the dump began.
    const auto expected = ExpectedDump(0);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Bytes(DumpFile()), expected);
    // The code pages as the drive holds them.
    const auto code = Pattern(kCore0Kb * 1024 + 20000, 7);
    // Compares with the pattern itself and not with pages read back from the drive, so an error in
    // ExpectedDump cannot hide one in the dump. The code begins behind the 4 front pages, at byte
    // 65536.
    EXPECT_TRUE(std::equal(code.begin(), code.begin() + kCore0Kb * 1024, expected.begin() + kFrontPages * kPageBytes));
    // The dump goes through ROM mode and the loader, so the drive has to be brought back to its
    // firmware at the end.
    EXPECT_EQ(Fw().Mode(), RunMode::Isp);
    EXPECT_EQ(shown.Last().text, QStringLiteral("Dump system block complete......"));
    EXPECT_EQ(shown.Last().colour, colour::kGreen);
}

TEST_F(FwSystemBlockTest, InvalidCopyIsGivenUpAndUnmarkedPagesAreLeftOut) {
    Prepare();
    rig.Context().DumpSysBlockMode = 1;
    std::vector<uint8_t> spare(kSpare, 0);
    // The first page of copy 0 keeps its mark, so it is the validity byte and not a missing mark
    // that makes the flow move on to copy 1.
    spare[0] = 0xE1;
    spare[32] = 1;  // copy 0 is not valid from its first page on
    const auto other = Pattern(kPageBytes, 0x90);
    Fw().WritePage(CopyPage(0, 0), other.data(), kPageBytes, spare.data());
    spare[32] = 0;
    spare[0] = 0x00;  // a page of copy 1 that is no part of the dump
    Fw().WritePage(CopyPage(1, 5), other.data(), kPageBytes, spare.data());
    // Must come after both writes, because it reads the pages as they are now. Copy 1 is the one
    // expected in the file, without its page 5.
    const auto expected = ExpectedDump(1);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Bytes(DumpFile()), expected);
    // One page fewer was taken: the file ends with a page of zeros.
    EXPECT_TRUE(std::all_of(expected.end() - kPageBytes, expected.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(FwSystemBlockTest, DumpProgressRisesAfterEveryKthPage) {
    sim::FirmwareConfig state;
    // The default of 8 pages is too few to show the steps. With 204 pages and one rise per 3 pages
    // there are 68 rises, taking the gauge from 10 through 11 to 78.
    state.infoFirstPage = 200;  // P = 204 pages: k = 3, 68 rises per copy
    Prepare(RunMode::Isp, state);
    rig.Context().DumpSysBlockMode = 1;
    ASSERT_TRUE(Run());
    std::vector<uint32_t> expected{10};
    for (uint32_t p : testutil::Rising(11, 68)) expected.push_back(p);
    EXPECT_EQ(shown.PercentsOf(QStringLiteral("Dump System Block....")), expected);
}

// One way for the dump to fail: what is done to the drive after Prepare, the text shown for it and
// the mode the drive must end in.
struct DumpFailRow {
    const char* name;
    std::function<void(sim::DriveFirmware&)> setup;
    const char* text;
    RunMode endMode;
};

class DumpFailTest : public FwSystemBlockTest, public ::testing::WithParamInterface<DumpFailRow> {};

TEST_P(DumpFailTest, FailureGivesItsText) {
    Prepare();
    rig.Context().DumpSysBlockMode = 1;
    GetParam().setup(Fw());
    EXPECT_FALSE(Run());
    // The text has to be in the worker as well as on the port, as the last status and in red.
    EXPECT_EQ(worker->FlowFailText, QString::fromLatin1(GetParam().text));
    EXPECT_EQ(shown.Last().text, QString::fromLatin1(GetParam().text));
    EXPECT_EQ(shown.Last().colour, colour::kRed);
    EXPECT_EQ(Fw().Mode(), GetParam().endMode);
}

// The two reset rows differ in where the override bites. Held in ISP, the drive never gets to ROM
// and the flow stops before the loader. Held in ROM, that first reset works and it is the return
// to ISP at the end that fails. RomMode sets the mode after Prepare, because the drive must have
// its system block and still be refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, DumpFailTest,
    ::testing::Values(
        DumpFailRow{"FlashIdRefused", [](sim::DriveFirmware& f) { f.AddFault(Refuse(vendorop::kDataIn, vendorop::kFlashId)); },
                    "Dump System block Read Flash ID fail!", RunMode::Isp},
        DumpFailRow{"DriveInfoRefused", [](sim::DriveFirmware& f) { f.AddFault(Refuse(vendorop::kDataIn, vendorop::kDriveInfo)); },
                    "Dump System block Read Drive Info fail!", RunMode::Isp},
        DumpFailRow{"MpInfoRefused", [](sim::DriveFirmware& f) { f.AddFault(Refuse(vendorop::kDataIn, vendorop::kReadMpInfo)); },
                    "Dump System block Read MPInfo fail!", RunMode::Isp},
        DumpFailRow{"RomMode", [](sim::DriveFirmware& f) { f.SetMode(RunMode::Rom); },
                    "Can't dump System block in ROM mode fail!", RunMode::Rom},
        DumpFailRow{"StaysInIsp", [](sim::DriveFirmware& f) { f.SetResetOverride(RunMode::Isp); },
                    "Dump System block Reset to ROM mode fail!", RunMode::Isp},
        DumpFailRow{"MpispRefused", [](sim::DriveFirmware& f) { f.AddFault(Refuse(vendorop::kDataOut, vendorop::kDownload)); },
                    "Dump System block Download MPISP fail", RunMode::Rom},
        DumpFailRow{"NoParameterTable", [](sim::DriveFirmware& f) { f.SetIspPresent(false); },
                    "Can't dump System block without parameter table", RunMode::Rom},
        DumpFailRow{"DoesNotComeBack", [](sim::DriveFirmware& f) { f.SetResetOverride(RunMode::Rom); },
                    "Dump System block Set ISP mode fail", RunMode::Rom}),
    [](const ::testing::TestParamInfo<DumpFailRow>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- erase, vendor commands

TEST_F(FwSystemBlockTest, EraseLeavesTheSystemBlocksErasedAndTheDriveInRom) {
    Prepare();
    rig.Context().EraseSysBlockMode = 1;
    // Counts are compared with those from before the run, so erases made while the drive was
    // prepared are left out.
    const auto before = Fw().EraseCounts();
    ASSERT_TRUE(Run());
    EXPECT_EQ(Fw().Mode(), RunMode::Rom);
    for (uint32_t copy = 0; copy < 2; ++copy)
        for (uint32_t p = 0; p < kDumpPages; ++p) {
            const auto page = Fw().ReadPage(CopyPage(copy, p));
            // The page includes its spare area, so the marks have to be gone as well as the data.
            EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; })) << copy << "/" << p;
        }
    const auto after = Fw().EraseCounts();
    uint32_t erases = 0;
    for (size_t b = 0; b < after.size(); ++b) erases += after[b] - before[b];
    // The first 20 blocks are erased on each of 4 channels, which makes 80.
    EXPECT_EQ(erases, 20u * 4);
    // 80 erases, k = 3: 50 at the start, then after every 3rd erase 50, 51, ...
    std::vector<uint32_t> percents{50};
    for (uint32_t p : testutil::Rising(50, 26)) percents.push_back(p);
    EXPECT_EQ(shown.PercentsOf(QStringLiteral("Erase System Block....")), percents);
    EXPECT_EQ(shown.Last().text, QStringLiteral("Erase system block complete......"));
}

// Unlike the dump, the erase takes a drive that is already in ROM mode. Without a parameter table
// it does not go by the drive's own channel count: with 2 channels that would give 40 erases, but
// 80 are expected.
TEST_F(FwSystemBlockTest, EraseAcceptsARomDriveAndUsesFourChannelsWithoutParameterTable) {
    sim::FirmwareConfig state;
    state.channels = 2;
    state.ispPresent = false;
    Prepare(RunMode::Rom, state);
    rig.Context().EraseSysBlockMode = 1;
    const auto before = Fw().EraseCounts();
    ASSERT_TRUE(Run());
    const auto after = Fw().EraseCounts();
    uint32_t erases = 0;
    for (size_t b = 0; b < after.size(); ++b) erases += after[b] - before[b];
    EXPECT_EQ(erases, 80u);
    EXPECT_EQ(Fw().Mode(), RunMode::Rom);
}

// Has no end mode, unlike the dump's rows. The test just requires that the drive is not left in
// the loader, whichever step failed.
struct EraseFailRow {
    const char* name;
    std::function<void(sim::DriveFirmware&)> setup;
    const char* text;
};

class FwEraseFailTest : public FwSystemBlockTest, public ::testing::WithParamInterface<EraseFailRow> {};

TEST_P(FwEraseFailTest, FailureGivesItsText) {
    Prepare();
    rig.Context().EraseSysBlockMode = 1;
    GetParam().setup(Fw());
    EXPECT_FALSE(Run());
    EXPECT_EQ(worker->FlowFailText, QString::fromLatin1(GetParam().text));
    EXPECT_EQ(shown.Last().text, QString::fromLatin1(GetParam().text));
    EXPECT_EQ(shown.Last().colour, colour::kRed);
    EXPECT_NE(Fw().Mode(), RunMode::Mpisp);  // never left in the loader
}

// EraseRefused lets four erases through and refuses the fifth, so the failure comes with the
// system area partly erased. In StillBoots each command succeeds, and the flow fails because the
// drive comes up with its firmware again.
INSTANTIATE_TEST_SUITE_P(
    Rows, FwEraseFailTest,
    ::testing::Values(
        EraseFailRow{"FlashIdRefused", [](sim::DriveFirmware& f) { f.AddFault(Refuse(vendorop::kDataIn, vendorop::kFlashId)); },
                     "Erase System block Read Flash ID fail!"},
        EraseFailRow{"DriveInfoRefused", [](sim::DriveFirmware& f) { f.AddFault(Refuse(vendorop::kDataIn, vendorop::kDriveInfo)); },
                     "Erase System block Read Drive Info fail!"},
        EraseFailRow{"StaysInIsp", [](sim::DriveFirmware& f) { f.SetResetOverride(RunMode::Isp); },
                     "Erase System block Reset to ROM mode fail!"},
        EraseFailRow{"MpispRefused", [](sim::DriveFirmware& f) { f.AddFault(Refuse(vendorop::kDataOut, vendorop::kDownload)); },
                     "Erase System block Download MPISP fail"},
        EraseFailRow{"EraseRefused", [](sim::DriveFirmware& f) { f.AddFault(Refuse(vendorop::kNoData, vendorop::kEraseBlock, 5)); },
                     "Erase System block fail!"},
        EraseFailRow{"StillBoots", [](sim::DriveFirmware& f) { MoveFirmwareCopiesAway(f); }, "Erase System block unsuccess......"}),
    [](const ::testing::TestParamInfo<EraseFailRow>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- erase, pretest library

namespace {

// Runs the erase through the pretest library on a station with one drive. The outcome is read from
// the step, error, sub and call codes in the port context, where the vendor-command form gives a
// text.
class LibraryEraseTest : public ::testing::Test {
protected:
    // The drive must be added before the library is opened and before Fw() is used. The system
    // block is stored last, so that there is firmware to erase and the fall to ROM mode means
    // something.
    void SetUp() override {
        station.Prepare();
        station.AddDrives({{"LIBERASE01", {}, 320}}, RunMode::Isp, false);
        station.OpenLibrary();
        testutil::TestImages().DumpFolder = station.folder_.File(QStringLiteral("TestResult"));
        PortContext& c = testutil::Published(0);
        c.ReadRdtMode = 0;
        c.EraseSysBlockMode = 1;
        c.Controls = &shown;
        Fw().StoreSystemBlock(Pattern(100000, 3));
    }
    // Resets the shared dump folder setting and releases the station, so the next test starts
    // without either.
    void TearDown() override {
        testutil::TestImages().DumpFolder.clear();
        station.Release();
    }
    sim::DriveFirmware& Fw() { return station.drives_[0]->Firmware(); }
    // Makes a new worker with a default snapshot, where no firmware-pretest setting is made, so
    // the library form runs. The worker is kept after the run for the checks.
    bool Run() {
        WorkerRun run;
        run.records = testutil::TestRecords();
        run.snapshot = std::make_shared<RunSnapshot>();
        run.inputs = station.images_.Inputs();
        worker = std::make_unique<InitZelDiskThread>(0, run);
        worker->Execute();
        return worker->FlowResult != 0;
    }

    testutil::RdtStation station;
    testutil::StepRecorder shown;
    std::unique_ptr<InitZelDiskThread> worker;
};

// The codes one failing step must leave: the error code names the failure within the flow, the sub
// code and the call index name the library call behind it.
struct LibraryEraseRow {
    const char* name;
    std::function<void(sim::DriveFirmware&)> setup;
    uint8_t error, sub;
    int callIndex;  // -1: not looked at
};

class LibraryEraseFailTest : public LibraryEraseTest, public ::testing::WithParamInterface<LibraryEraseRow> {};

// The entry point returns 0x07 at its nth call. A later nth lets the same call succeed earlier in
// the flow.
sim::LibraryFault LibFail(const char* entry, int nth = 1) { return sim::LibraryFault::Fail(entry, 0x07, nth); }

std::function<void(sim::DriveFirmware&)> Lib(const char* entry, int nth = 1) {
    return [=](sim::DriveFirmware&) { sim::LibraryStandins::Instance().AddFault(LibFail(entry, nth)); };
}

}  // namespace

TEST_F(LibraryEraseTest, DriveFallsBackToRomWithItsSystemBlocksErased) {
    ASSERT_TRUE(Run());
    const PortContext& c = *worker->Context;
    EXPECT_EQ(c.StepCode, stepcode::kEraseSystemBlock);
    EXPECT_EQ(c.ErrorCode, 0);
    EXPECT_EQ(Fw().Mode(), RunMode::Rom);
    // Page 5 of the first copy serves as the sample: after the erase it must count as not written.
    sim::PageAddress at = Fw().SystemCopyAddress(Fw().DriveInfo()[driveinfo::kSystemCopies]);
    at.page = 5;
    EXPECT_FALSE(Fw().PageWritten(at));
    EXPECT_EQ(shown.Last().text, QStringLiteral("Erase System Block Pass!"));
    EXPECT_EQ(c.Report.Result, reportstatus::kPass);
}

TEST_P(LibraryEraseFailTest, FailureLeavesItsCodes) {
    const LibraryEraseRow& row = GetParam();
    row.setup(Fw());
    EXPECT_FALSE(Run());
    const PortContext& c = *worker->Context;
    EXPECT_EQ(c.StepCode, stepcode::kEraseSystemBlock);
    EXPECT_EQ(c.ErrorCode, row.error);
    EXPECT_EQ(c.SubCode, row.sub);
    // Rows with -1 skip this check, since no library call fails in them.
    if (row.callIndex >= 0) {
        EXPECT_EQ(c.LibraryCallIndex, row.callIndex);
    }
    EXPECT_EQ(shown.Last().colour, colour::kRed);
    // Failing at any of these steps must still release the work buffers.
    EXPECT_EQ(worker->WorkBuffers.AllocatedCount(), 0);
}

// The run-mode check is called twice, so its first failure gives 0x05 and its second, after the
// reset, gives 0x02. StillBoots ends with that same 0x02: the check itself works but finds the
// drive still running its firmware. Erase lets six calls pass and fails the seventh. In
// MpispRefused the drive refuses the loader and no library call is to blame, so sub code and call
// index stay 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, LibraryEraseFailTest,
    ::testing::Values(
        LibraryEraseRow{"MpispRefused",
                        [](sim::DriveFirmware& f) { f.AddFault(Refuse(vendorop::kDataOut, vendorop::kDownload)); }, 0x04, 0, 0},
        LibraryEraseRow{"RunModeRefused", Lib("_ZelPtestCheckRunMode"), 0x05, 0x01, 0x01},
        LibraryEraseRow{"Gpio", Lib("_ZelPtestChkGPIOSetting"), 0x06, 0x05, 0x05},
        LibraryEraseRow{"FlashConnectivity", Lib("_ZelPtestFlashConnectivityTest"), 0x08, 0x07, 0x07},
        LibraryEraseRow{"ChCeMap", Lib("_ZelPtestSetChCeMap"), 0x09, 0x08, 0x08},
        LibraryEraseRow{"SettingTable", Lib("_ZelPtestTranDriveSettingTableToParamTable"), 0x0A, 0x09, 0x09},
        LibraryEraseRow{"CardMode", Lib("_ZelPtestSetCardMode"), 0x0B, 0x0A, 0x0A},
        LibraryEraseRow{"TranAdj", Lib("_ZelPtestTranAdj"), 0x0C, 0x0D, 0x0D},
        LibraryEraseRow{"DriveInfo", Lib("_ZelPtestReadDriveInfo"), 0x25, 0x1D, 0x1D},
        LibraryEraseRow{"Erase", Lib("_ZelNonDataVendorCmdErasePhysicalBlock", 7), 0x37, 0x26, 0x26},
        LibraryEraseRow{"Reset", Lib("_ZelPtestResetDrive"), 0x1D, 0x1B, 0x1B},
        LibraryEraseRow{"RunModeAfterRefused", Lib("_ZelPtestCheckRunMode", 2), 0x02, 0x01, 0x01},
        LibraryEraseRow{"StillBoots",
                        [](sim::DriveFirmware& f) { MoveFirmwareCopiesAway(f); }, 0x02, 0x01, -1}),
    [](const ::testing::TestParamInfo<LibraryEraseRow>& i) { return std::string(i.param.name); });
