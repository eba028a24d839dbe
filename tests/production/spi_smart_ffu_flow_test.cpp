// The SPI download (firmware-pretest and library forms), clear-SMART and
// firmware-update runs on simulated drives: the drive afterwards holds the SPI
// image, has its SMART counters cleared or runs the new firmware; every
// failure gives its text or its codes.
#include <gtest/gtest.h>

#include <nvme/types.h>

#include <QDir>
#include <QFile>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/rdt_station.h"
#include "common/run_inputs.h"
#include "common/station_folder.h"
#include "config/system_ini.h"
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

// The i * 7 term repeats every 256 bytes, so on its own it would make every 512-byte sector
// identical. The shift adds one per sector: with seed 3, byte 0 is 3, byte 256 is 3 again and byte
// 512 is 4. A sector that is dropped or written in the wrong place therefore shows up in a
// comparison of the whole image.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7 + (i >> 9));
    return b;
}

// Builds a fault that answers a command with an error status instead of carrying it out. The
// opcode and sub-opcode select the command, and nth says which occurrence of it is refused, by
// default the first.
VendorFault Refuse(uint8_t opcode, uint8_t sub, int nth = 1) { return VendorFault::Status(opcode, sub, 0, 0x06, nth); }

// One port with a vendor-command drive (PortRig) in the given state.
class VendorFlowTest : public ::testing::Test {
protected:
    // The firmware state has to be in the config before the drive is added, and the drive has to
    // be added before a test touches the context or Fw(). The loader image is only filler bytes,
    // 70000 times 0x4D, with its length set to match. Status texts go to the recorder, which the
    // tests read afterwards.
    void AddDrive(RunMode mode, bool ispPresent = true) {
        testutil::TestImages().DumpFolder = folder_.File(QStringLiteral("TestResult"));
        sim::DriveConfig config = testutil::MiniportDriveConfig(1, 2);
        config.firmwareState.initialMode = mode;
        config.firmwareState.ispPresent = ispPresent;
        rig.AddMiniportDrive(config);
        PortContext& c = rig.Context();
        c.MpispImageLength = 70000;
        std::memset(rig.Slots().MpispImage, 0x4D, c.MpispImageLength);
        c.Controls = &shown;
    }
    // The dump folder setting sits in an object shared by the fixtures, so it outlives this one.
    // Clearing it keeps a later test from inheriting a path that belongs to this test's folder.
    ~VendorFlowTest() override { testutil::TestImages().DumpFolder.clear(); }
    sim::DriveFirmware& Fw() { return rig.drive->Firmware(); }
    // Executes the worker's body directly on the test's thread, so the flow has ended when this
    // returns and its results can be read without waiting. The context, snapshot and faults must
    // be set before the call.
    bool Run() {
        InitZelDiskThread& t = rig.Worker();
        t.Execute();
        worker = &t;
        return t.FlowResult != 0;
    }

    testutil::StationFolder folder_;
    testutil::PortRig rig;
    testutil::StepRecorder shown;
    // Null until Run has been called. It points at the rig's worker, which the fixture does not
    // own, and gives tests the fail text, the context and the work buffers after the run.
    InitZelDiskThread* worker = nullptr;
};

// ---------------------------------------------------------------- SPI, firmware-pretest form

class FwSpiTest : public VendorFlowTest {
protected:
    // EnableFWPretest selects the form of the flow that talks to the drive with vendor commands.
    // The image length of 65000 is deliberately no multiple of 512: it is 126 whole sectors and
    // 488 bytes, so the comparison with the SPI ROM also shows what becomes of the tail.
    void Prepare(RunMode mode, bool ispPresent = true) {
        AddDrive(mode, ispPresent);
        rig.snapshot.systemIni.EnableFWPretest = 1;
        PortContext& c = rig.Context();
        c.DownloadSpi = 1;
        spi = Pattern(65000, 3);
        std::memcpy(rig.Slots().SpiImage, spi.data(), spi.size());
        c.SpiImageLength = uint32_t(spi.size());
    }
    std::vector<uint8_t> spi;
};

}  // namespace

TEST_F(FwSpiTest, DriveHoldsTheSpiImageAndRunsItsFirmwareAgain) {
    Prepare(RunMode::Isp);
    ASSERT_TRUE(Run());
    // All 65000 bytes are expected, including the 488 after the last whole sector. The library
    // form further down stops at the sector boundary.
    EXPECT_EQ(Fw().SpiRom(), spi);
    // The drive passes through ROM mode and the loader on the way, so ending in ISP mode shows
    // that the flow restarted it after the write.
    EXPECT_EQ(Fw().Mode(), RunMode::Isp);
    EXPECT_TRUE(shown.Shown(QStringLiteral("Reset to ROM mode......")));
    EXPECT_EQ(shown.Last().text, QStringLiteral("Download SPI Pass......"));
    EXPECT_EQ(shown.Last().colour, colour::kGreen);
}

// The loader can be started straight from ROM mode, so the step that brings an ISP drive down to
// ROM is skipped. Its status text must then be absent too.
TEST_F(FwSpiTest, DriveInRomModeIsNotResetFirst) {
    Prepare(RunMode::Rom, false);
    ASSERT_TRUE(Run());
    EXPECT_FALSE(shown.Shown(QStringLiteral("Reset to ROM mode......")));
    EXPECT_EQ(Fw().SpiRom(), spi);
    EXPECT_EQ(Fw().ResetCount(), 1u);  // only the restart out of the loader
}

// One way for the run to fail. The setup is applied to the simulated firmware after Prepare and
// before Run. The text is what the operator sees, and endMode is the mode the drive must be in
// once the flow has given up.
struct FwSpiFailRow {
    const char* name;
    std::function<void(sim::DriveFirmware&)> setup;
    const char* text;
    RunMode endMode;
};

class FwSpiFailTest : public FwSpiTest, public ::testing::WithParamInterface<FwSpiFailRow> {};

TEST_P(FwSpiFailTest, FailureGivesItsTextAndLeavesNoDriveInTheLoader) {
    Prepare(RunMode::Isp);
    GetParam().setup(Fw());
    EXPECT_FALSE(Run());
    // The same text has to reach two places: the worker's fail text, for whoever started the run,
    // and the last status shown on the port, in red.
    EXPECT_EQ(worker->FlowFailText, QString::fromLatin1(GetParam().text));
    EXPECT_EQ(shown.Last().text, QString::fromLatin1(GetParam().text));
    EXPECT_EQ(shown.Last().colour, colour::kRed);
    EXPECT_EQ(Fw().Mode(), GetParam().endMode);
    // This form reports a failure by its text alone, so the error code must still be zero. The
    // library form is the one that fills in codes.
    EXPECT_EQ(worker->Context->ErrorCode, 0);
}

// The rows follow the order of the flow, so each fault strikes one step later than the one before.
// StaysInIsp uses a reset override instead of a refused command: the reset is accepted, but the
// drive comes back in ISP mode and the flow has to notice that itself. The row names become part
// of the test names and must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Rows, FwSpiFailTest,
    ::testing::Values(
        FwSpiFailRow{"FlashIdRefused", [](sim::DriveFirmware& f) { f.AddFault(Refuse(vendorop::kDataIn, vendorop::kFlashId)); },
                     "Download SPI Read Flash ID fail!", RunMode::Isp},
        FwSpiFailRow{"StaysInIsp", [](sim::DriveFirmware& f) { f.SetResetOverride(RunMode::Isp); },
                     "Download SPI Reset to ROM mode fail!", RunMode::Isp},
        // never reached the loader: not reset
        FwSpiFailRow{"MpispRefused", [](sim::DriveFirmware& f) { f.AddFault(Refuse(vendorop::kDataOut, vendorop::kDownload)); },
                     "Download SPI Download MPISP fail", RunMode::Rom},
        // left in the loader by the failed write: reset back
        FwSpiFailRow{"SpiWriteRefused", [](sim::DriveFirmware& f) { f.AddFault(Refuse(vendorop::kDataOut, vendorop::kProgramSpi)); },
                     "Download SPI Program ROM fail", RunMode::Isp}),
    [](const ::testing::TestParamInfo<FwSpiFailRow>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- SPI, library form

namespace {

// Runs the same download through the pretest library, on a station with one drive instead of the
// port rig. Success and failure are judged here by the codes in the port context and by the dump
// files, besides the shown text.
class LibrarySpiTest : public ::testing::Test {
protected:
    // The drive is added before the library is opened, and the context is taken after that.
    // ReadRdtMode is switched off and DownloadSpi on, so that the worker takes the SPI flow.
    void SetUp() override {
        station.Prepare();
        station.AddDrives({{"LIBSPI0001", {}, 320}}, RunMode::Isp, false);
        station.OpenLibrary();
        testutil::TestImages().DumpFolder = station.folder_.File(QStringLiteral("TestResult"));
        PortContext& c = testutil::Published(0);
        c.ReadRdtMode = 0;
        c.DownloadSpi = 1;
        c.Controls = &shown;
        spi = Pattern(65000, 9);
        std::memcpy(station.images_.Slots().SpiImage, spi.data(), spi.size());
        c.SpiImageLength = uint32_t(spi.size());
    }
    // Undoes what SetUp left in shared state: the dump folder setting and the station with its
    // opened library.
    void TearDown() override {
        testutil::TestImages().DumpFolder.clear();
        station.Release();
    }
    // Builds a new worker from the published records, a fresh snapshot and the station's images.
    // The snapshot is left at its defaults, with no firmware-pretest setting, which leads to the
    // library form. The inputs are taken here, after SetUp has copied the SPI image into its slot.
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
    std::vector<uint8_t> spi;
};

}  // namespace

TEST_F(LibrarySpiTest, WholeSectorsOfTheImageReachTheSpiRom) {
    ASSERT_TRUE(Run());
    // 65,000 bytes go as 126 sectors: the 488-byte tail is not written.
    EXPECT_EQ(station.drives_[0]->Firmware().SpiRom(), std::vector<uint8_t>(spi.begin(), spi.begin() + 126 * 512));
    // The library got the run's shared image through a non-const pointer and left it as it was.
    EXPECT_EQ(std::memcmp(station.images_.Slots().SpiImage, spi.data(), spi.size()), 0);
    EXPECT_EQ(shown.Last().text, QStringLiteral("Download SPI Pass"));
    EXPECT_EQ(worker->Context->Report.Result, reportstatus::kPass);
    // The status table dump is also written when the run passes, under a name without serial
    // number. Its size is fixed and does not depend on the length of the image.
    EXPECT_EQ(station.Read(QStringLiteral("TestResult/Port0_StatusTable.bin")).size(), 1024000);
}

TEST_F(LibrarySpiTest, RefusedSpiWriteLeavesItsCodesAndAFailureDumpUnderASafeName) {
    // A serial number goes into the name of the failure dump, so one with path separators could
    // lead out of the folder. Backslashes and slashes must each become an underscore while the
    // dots stay: ..\..\x/y turns into .._.._x_y.
    std::strcpy(testutil::Published(0).SerialNumber, "..\\..\\x/y");
    sim::LibraryStandins::Instance().AddFault(sim::LibraryFault::Fail("_ZelDataOutVendorCmdProgSpiRom", 0x07));
    EXPECT_FALSE(Run());
    EXPECT_EQ(worker->Context->SubCode, 0x1E);
    EXPECT_EQ(worker->Context->LibraryCallIndex, 0x1E);
    // This is the value the fault was told to return, so it shows that the library's own return
    // code is passed on unchanged. The call index beside it tells which library call gave it.
    EXPECT_EQ(worker->Context->LibraryReturnCode, 0x07);
    EXPECT_EQ(shown.Last().text, QStringLiteral("Download SPI Fail"));
    EXPECT_EQ(shown.Last().colour, colour::kRed);
    const QStringList failDumps = QDir(station.folder_.File(QStringLiteral("TestResult/Fail"))).entryList(QDir::Files);
    // Comparing the whole list also proves that exactly one file was written to the Fail folder.
    EXPECT_EQ(failDumps, QStringList{QStringLiteral("Port0_Fail_.._.._x_y_StatusTable.bin")});
}

TEST_F(LibrarySpiTest, RefusedMpispStepLeavesTheStepsCodes) {
    sim::LibraryStandins::Instance().AddFault(sim::LibraryFault::Fail("_ZelPtestCheckRunMode"));
    EXPECT_FALSE(Run());
    // The loader step is shared with other flows and leaves its own step code, so the failure is
    // filed under that step and not under the SPI download. Nothing has been written to the SPI
    // ROM by then.
    EXPECT_EQ(worker->Context->StepCode, stepcode::kDownloadMpisp);
    EXPECT_EQ(worker->Context->ErrorCode, 0x02);
    EXPECT_EQ(worker->Context->SubCode, 0x01);
    EXPECT_EQ(shown.Last().text, QStringLiteral("Download SPI: Download MPISP Fail"));
    EXPECT_TRUE(station.drives_[0]->Firmware().SpiRom().empty());
}

// ---------------------------------------------------------------- clear SMART

namespace {

class ClearSmartTest : public VendorFlowTest {
protected:
    void Prepare(RunMode mode = RunMode::Isp) {
        // Without ISP code on the flash the drive information carries no parameter tag, so
        // its first bytes can be a revision number.
        AddDrive(mode, false);
        rig.Context().ClearSmartMode = 1;
        // Seeds four counters with non-zero values, since a log that starts at zero would look
        // cleared whatever the flow did. The first two are 16-byte little-endian numbers, of which
        // just the lowest byte is set.
        nvme_smart_log& s = rig.drive->Controller().SmartLog();
        s.power_on_hours[0] = 0x40;
        s.data_units_written[0] = 0x99;
        s.media_errors[0] = 3;
        s.num_err_log_entries[0] = 5;
    }
    void Revision(const char* five) {
        Fw().PatchDriveInfo(0, std::vector<uint8_t>(five, five + 5));
    }
    // Looks at the same lowest bytes that Prepare seeded. A field added there has to be added here
    // too, or its clearing goes unchecked.
    bool CountersCleared() {
        const nvme_smart_log& s = rig.drive->Controller().SmartLog();
        return s.power_on_hours[0] == 0 && s.data_units_written[0] == 0 && s.media_errors[0] == 0 &&
               s.num_err_log_entries[0] == 0;
    }
};

struct ClearSmartRow {
    const char* name;
    // Takes the whole rig and not just the firmware, because the format row has to replace a
    // handler on the controller.
    std::function<void(testutil::PortRig&)> setup;
    uint8_t error;  // 0: passes
};

class ClearSmartRowTest : public ClearSmartTest, public ::testing::WithParamInterface<ClearSmartRow> {};

}  // namespace

TEST_P(ClearSmartRowTest, CodesAndCounters) {
    Prepare();
    GetParam().setup(rig);
    const bool passed = Run();
    const PortContext& c = *worker->Context;
    EXPECT_EQ(passed, GetParam().error == 0);
    EXPECT_EQ(c.StepCode, stepcode::kClearSmart);
    EXPECT_EQ(c.ErrorCode, GetParam().error);
    // Error 0x31 is the one failure that comes after the clear command has worked: the format that
    // follows is refused, so the run fails although the counters are already zero. In the other
    // failing rows they must be untouched.
    EXPECT_EQ(CountersCleared(), GetParam().error == 0 || GetParam().error == 0x31);
    if (passed) {
        EXPECT_EQ(shown.Last().text, QStringLiteral("Clear Smart Pass!"));
        EXPECT_EQ(c.Report.Result, reportstatus::kPass);
    } else {
        EXPECT_EQ(shown.Last().colour, colour::kRed);
        EXPECT_EQ(c.Report.Result, reportstatus::kFail);
    }
}

// The revision rows pin down the limit: Q1027 passes and Q1026 is refused with 0x2F, while X1026
// passes because the number is only judged behind the letter Q. The remaining rows each break one
// step and expect that step's own code.
INSTANTIATE_TEST_SUITE_P(
    Rows, ClearSmartRowTest,
    ::testing::Values(
        ClearSmartRow{"NoRevisionNumber", [](testutil::PortRig&) {}, 0},
        ClearSmartRow{"ParameterTag", [](testutil::PortRig& r) { r.drive->Firmware().SetIspPresent(true); }, 0},
        ClearSmartRow{"Revision1027", [](testutil::PortRig& r) { r.drive->Firmware().PatchDriveInfo(0, {'Q', '1', '0', '2', '7'}); }, 0},
        ClearSmartRow{"Revision1026", [](testutil::PortRig& r) { r.drive->Firmware().PatchDriveInfo(0, {'Q', '1', '0', '2', '6'}); }, 0x2F},
        ClearSmartRow{"OtherTagWith1026", [](testutil::PortRig& r) { r.drive->Firmware().PatchDriveInfo(0, {'X', '1', '0', '2', '6'}); }, 0},
        ClearSmartRow{"FlashIdRefused",
                      [](testutil::PortRig& r) { r.drive->Firmware().AddFault(Refuse(vendorop::kDataIn, vendorop::kFlashId)); }, 0x30},
        ClearSmartRow{"NotIsp", [](testutil::PortRig& r) { r.drive->Firmware().SetMode(RunMode::Mpisp); }, 0x1E},
        ClearSmartRow{"DriveInfoRefused",
                      [](testutil::PortRig& r) { r.drive->Firmware().AddFault(Refuse(vendorop::kDataIn, vendorop::kDriveInfo)); }, 0x25},
        ClearSmartRow{"ClearRefused",
                      [](testutil::PortRig& r) { r.drive->Firmware().AddFault(Refuse(vendorop::kNoData, vendorop::kClearSmart)); }, 0x2E},
        ClearSmartRow{"FormatRefused",
                      [](testutil::PortRig& r) {
                          // Replaces the format command entirely and does not call the former
                          // handler, so each format on this drive fails, not just the first.
                          r.drive->Controller().SetAdminHandler(nvme_admin_format_nvm, [](const sim::NvmeCommand&, uint8_t*, uint32_t) {
                              return sim::NvmeResult::Error(0, 0x06);
                          });
                      },
                      0x31}),
    [](const ::testing::TestParamInfo<ClearSmartRow>& i) { return std::string(i.param.name); });

// On a firmware-pretest station the flow reports success without doing anything. The seeded
// counters and the empty step list prove that it really was skipped.
TEST_F(ClearSmartTest, FirmwarePretestStationPassesWithoutTouchingTheDrive) {
    Prepare();
    rig.snapshot.systemIni.EnableFWPretest = 1;
    EXPECT_TRUE(Run());
    EXPECT_FALSE(CountersCleared());
    EXPECT_TRUE(shown.Steps().empty());
}

// ---------------------------------------------------------------- firmware update

namespace {

constexpr uint32_t kRevisionAt = 0xFFF0;  // where an ISP image carries its revision text

// The revision is copied as exactly 8 characters without a terminator. The image must be at least
// 65528 bytes long, 0xFFF0 plus 8, or the copy would run past its end.
std::vector<uint8_t> UpdateImage(size_t n, const char* revision) {
    std::vector<uint8_t> b = Pattern(n, 5);
    std::memcpy(b.data() + kRevisionAt, revision, 8);
    return b;
}

class FirmwareUpdateTest : public VendorFlowTest {
protected:
    void Prepare() {
        AddDrive(RunMode::Isp);
        PortContext& c = rig.Context();
        c.IspCore0ImageLength = 786432;  // the cores loaded for the run: 1,048,576 bytes together
        c.IspCore1ImageLength = 262144;
        c.FirmwareUpdateMode = 1;
        // The port's own image is the fallback when no usable patch exists. Its length and
        // revision differ from those of the patches, so a test can tell which of the two was sent.
        const auto own = UpdateImage(300000, "PORTREV1");
        rig.SetRunIspImage(own.data(), own.size());
        // Every piece of the image download: its offset and length.
        sim::NvmeController& ctrl = rig.drive->Controller();
        // The former handler is fetched before it is replaced, so the wrapper can record a piece
        // and still let the simulated drive take it.
        auto base = ctrl.AdminHandler(nvme_admin_fw_download);
        ctrl.SetAdminHandler(nvme_admin_fw_download, [this, base](const sim::NvmeCommand& cmd, uint8_t* d, uint32_t n) {
            // The command counts in 4-byte units: dword 11 is the offset, and dword 10 is the
            // length less one. A full piece of 16384 bytes therefore arrives with dword 10 at
            // 4095.
            pieces.push_back({cmd.Cdw(11) * 4, (cmd.Cdw(10) + 1) * 4});
            // Pieces are counted from 1, and 0 means that none is refused. A refused piece is
            // still recorded, but the drive never gets its data.
            if (refusePiece && int(pieces.size()) == refusePiece) return sim::NvmeResult::Error(0, 0x06);
            return base(cmd, d, n);
        });
    }
    // The patch the run start read from "File For Linux Tool".
    void PatchFile(const std::vector<uint8_t>& bytes) {
        rig.runTemplate.updatePatch = std::make_shared<const std::vector<uint8_t>>(bytes);
    }
    std::string IdentifyRevision() {
        uint8_t id[4096] = {};
        EXPECT_TRUE(rig.controller.NvmeIdentify(id, 0, true));
        // The firmware revision in the identify data is 8 characters with no terminator, so the
        // length has to be given.
        return std::string(reinterpret_cast<const char*>(id + offsetof(struct nvme_id_ctrl, fr)), 8);
    }

    std::vector<std::pair<uint32_t, uint32_t>> pieces;
    int refusePiece = 0;
};

}  // namespace

TEST_F(FirmwareUpdateTest, DriveRunsTheRevisionOfThePatchFileItWasSent) {
    Prepare();
    PatchFile(UpdateImage(1000000, "NEWREV01"));
    ASSERT_TRUE(Run());
    // The file's own length goes, not the 1,048,576 bytes of the cores: 61 full pieces and 576 bytes.
    ASSERT_EQ(pieces.size(), 62u);
    EXPECT_EQ(pieces[60], std::make_pair(60u * 16384, 16384u));
    EXPECT_EQ(pieces[61], std::make_pair(61u * 16384, 576u));
    EXPECT_EQ(Fw().SlotRevision(1), "NEWREV01");
    // The slot holding the new revision is not enough: the drive must also report it when asked,
    // without the test resetting it.
    EXPECT_EQ(IdentifyRevision(), "NEWREV01");
    uint8_t ram[0x20] = {};
    Fw().ReadRam(0x20058, ram, sizeof ram);
    // The flow also patches 32 bytes of RAM at 0x20058 with the values 0 to 31, and they must
    // still be there at the end.
    for (uint32_t i = 0; i < sizeof ram; ++i) EXPECT_EQ(ram[i], i);
    EXPECT_EQ(shown.Last().text, QStringLiteral("FFU Pass(MicroCodePatch.bin)"));
    EXPECT_EQ(worker->Context->Report.Result, reportstatus::kPass);
}

// Tests both limits at once. An image exactly as long as the two cores is still accepted, and
// 1,048,576 bytes divide into 64 pieces, so no empty or short piece may follow.
TEST_F(FirmwareUpdateTest, WholePiecesOnlyWhenTheImageFillsThem) {
    Prepare();
    PatchFile(UpdateImage(1048576, "NEWREV02"));
    ASSERT_TRUE(Run());
    ASSERT_EQ(pieces.size(), 64u);
    EXPECT_EQ(pieces.back(), std::make_pair(63u * 16384, 16384u));
}

// A patch longer than the cores loaded for the run, an empty one or none: the
// port's own ISP image goes instead, with its own length, and the status says so.
class FirmwareUpdateBoundsTest : public FirmwareUpdateTest, public ::testing::WithParamInterface<int> {};

TEST_P(FirmwareUpdateBoundsTest, PatchFileOutsideItsBoundsIsNotSent) {
    Prepare();
    // One byte above the 1,048,576 bytes of the two cores is already too much. Parameter 2 matches
    // neither condition, which leaves the run with no patch at all.
    if (GetParam() == 0) PatchFile(UpdateImage(1048577, "TOOLARGE"));
    if (GetParam() == 1) PatchFile({});
    ASSERT_TRUE(Run());
    EXPECT_EQ(Fw().SlotRevision(1), "PORTREV1");
    ASSERT_FALSE(pieces.empty());
    // The end of the last piece gives the total length sent. For 300000 bytes that is 18 full
    // pieces up to 294912 and then 5088 bytes.
    EXPECT_EQ(pieces.back().first + pieces.back().second, 300000u);
    EXPECT_EQ(shown.Last().text, QStringLiteral("FFU Pass(ISP image)"));
}

INSTANTIATE_TEST_SUITE_P(LargerEmptyMissing, FirmwareUpdateBoundsTest, ::testing::Values(0, 1, 2));

// The setup also gets a reference to the fixture's refusePiece, so a row can refuse a piece of the
// download by its number instead of adding a firmware fault.
struct FfuFailRow {
    const char* name;
    std::function<void(sim::DriveFirmware&, int&)> setup;
    const char* text;
    uint32_t percent;
};

class FirmwareUpdateFailTest : public FirmwareUpdateTest, public ::testing::WithParamInterface<FfuFailRow> {};

TEST_P(FirmwareUpdateFailTest, FailureGivesItsText) {
    Prepare();
    // Read before the fault is set, so that the check after the run shows the failed update left
    // the slot's revision alone.
    const std::string before = Fw().SlotRevision(1);
    GetParam().setup(Fw(), refusePiece);
    EXPECT_FALSE(Run());
    EXPECT_EQ(shown.Last().text, QString::fromLatin1(GetParam().text));
    EXPECT_EQ(shown.Last().percent, GetParam().percent);
    EXPECT_EQ(shown.Last().colour, colour::kRed);
    EXPECT_EQ(Fw().SlotRevision(1), before);
    // The flow's buffers must be given back on the failing paths too.
    EXPECT_EQ(worker->WorkBuffers.AllocatedCount(), 0);
}

// The percentage shows how far the run got: 55 while the RAM is patched and the image is sent, 95
// once it is activated. The commit row passes -1 for the sub-opcode, since that is a standard
// admin command.
INSTANTIATE_TEST_SUITE_P(
    Rows, FirmwareUpdateFailTest,
    ::testing::Values(
        FfuFailRow{"RamReadRefused", [](sim::DriveFirmware& f, int&) { f.AddFault(Refuse(vendorop::kDataIn, vendorop::kReadRam)); },
                   "Patch RAM 0x20058 fail(Read RAM)", 55},
        FfuFailRow{"RamWriteRefused", [](sim::DriveFirmware& f, int&) { f.AddFault(Refuse(vendorop::kDataOut, vendorop::kWriteRam)); },
                   "Patch RAM 0x20058 fail(Write RAM)", 55},
        FfuFailRow{"PieceRefused", [](sim::DriveFirmware&, int& piece) { piece = 3; }, "Download FW Image Fail", 55},
        FfuFailRow{"CommitRefused",
                   [](sim::DriveFirmware& f, int&) { f.AddFault(VendorFault::Status(nvme_admin_fw_commit, -1, 1, 0x06)); },
                   "FW Active Fail", 95}),
    [](const ::testing::TestParamInfo<FfuFailRow>& i) { return std::string(i.param.name); });

TEST_F(FirmwareUpdateTest, FirmwarePretestStationPassesWithoutTouchingTheDrive) {
    Prepare();
    rig.snapshot.systemIni.EnableFWPretest = 1;
    EXPECT_TRUE(Run());
    EXPECT_TRUE(pieces.empty());
}
