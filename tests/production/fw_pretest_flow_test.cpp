// The firmware-pretest MP flow on simulated drives: from each start state the
// drive ends in ISP mode with the port's images and MP information; every
// step's failure gives its own text; the chunked downloads and the status
// reads between them.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <cstring>
#include <functional>
#include <vector>

#include "common/station_folder.h"
#include "common/run_inputs.h"
#include "config/system_ini.h"
#include "hardware/drive_layouts.h"
#include "production/export_digests.h"
#include "production/firmware_images.h"
#include "production/flow_rig.h"
#include "production/fw_pretest_flow.h"
#include "production/port_flows.h"
#include "common/port_records_rig.h"
#include "sim/drive_firmware.h"

namespace {

// The size is deliberately no multiple of a chunk, so the last download chunk is a short one; the
// MpispChunksCarryTheirOffsets test relies on this length giving exactly four chunks.
constexpr uint32_t kMpispLength = 100000;
constexpr uint32_t kIspCore0 = 131072, kIspCore1 = 131072;
// SetUp gives the A2 boot image 512 bytes more than this, so the two boot images differ in length
// as well as in content.
constexpr uint32_t kBootIspLength = 24576;
constexpr uint32_t kDriveSettingRam = 0x40180000;

// The i * 13 term alone repeats every 256 bytes, so i >> 8 is added to tell the pages apart: with
// seed 1, b[0] is 1, b[1] is 14 and b[256] is 2. The whole pattern repeats after 64 KiB. Different
// seeds give different bytes at the same position, which shows up a mix-up of two images.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13 + (i >> 8));
    return b;
}

// A test calls AddDrive() first, then changes the context, the run template or the firmware's
// faults, and calls Run() last. AddDrive() fills the images and would overwrite earlier changes to
// them, and the worker takes its copies when Run() makes it, so later changes do not reach it.
class FwPretestFlowTest : public ::testing::Test {
protected:
    // The test images and the recorded digests outlive a single test, so they are cleared both
    // here and in TearDown; otherwise lengths, keys or digests from one test would carry over to
    // the next.
    void SetUp() override {
        testutil::TestImages().Clear();
        // The flow's dumps land in this test's own folder, where the tests read them back to see
        // what was sent to memory that a reset wipes.
        testutil::TestImages().DumpFolder = folder_.File(QStringLiteral("TestResult"));
        testutil::TestImages().BootIspA1Length = int32_t(kBootIspLength);
        testutil::TestImages().BootIspA2Length = int32_t(kBootIspLength + 512);
        testutil::TestImages().EfuseKey = Pattern(1024, 0x11);
        ClearRecordedDigests();
    }
    void TearDown() override {
        testutil::TestImages().Clear();
        testutil::TestImages().DumpFolder.clear();
        ClearRecordedDigests();
    }

    // The default ROM revision leads the flow to the A2 boot ISP; a test that wants A1 passes a
    // revision such as 0235. Every start mode but ROM also means that an ISP is already present on
    // the drive.
    sim::DriveFirmware& AddDrive(sim::RunMode mode, bool burnIn = false, const char* romRevision = "0240") {
        sim::DriveConfig c = testutil::MiniportDriveConfig(1, 2);
        c.firmwareState.initialMode = mode;
        c.firmwareState.ispPresent = mode != sim::RunMode::Rom;
        c.firmwareState.burnInFirmware = burnIn;
        c.firmwareState.romRevision = romRevision;
        rig.AddMiniportDrive(c);
        // The tag is patched into the drive information only now because rig.drive is null until
        // AddMiniportDrive() has run.
        if (burnIn) rig.drive->Firmware().PatchDriveInfo(driveinfo::kBurnInTag, {'R', 'D', 'T'});
        FillImages();
        return rig.drive->Firmware();
    }

    // Each image has its own seed, 1 to 7, so a step that sends the wrong buffer fails its
    // comparison. The MPISP and boot images go to the run's shared slots, the setting table and MP
    // information to the port context, and the ISP image to the rig, which puts it into the run
    // inputs when the worker is made.
    void FillImages() {
        PortContext& c = rig.Context();
        const auto mpisp = Pattern(kMpispLength, 1), mpisp2 = Pattern(4096, 2), setting = Pattern(2048, 3),
                   isp = Pattern(kIspCore0 + kIspCore1, 4), a1 = Pattern(portbuf::kBootIsp, 5),
                   a2 = Pattern(portbuf::kBootIsp, 6), mp = Pattern(8192, 7);
        std::memcpy(rig.Slots().MpispImage, mpisp.data(), mpisp.size());
        c.MpispImageLength = kMpispLength;
        std::memcpy(rig.Slots().SecondMpispImage, mpisp2.data(), mpisp2.size());
        c.SecondMpispImageLength = 4096;
        std::memcpy(c.DriveSettingTable, setting.data(), setting.size());
        c.DriveSettingTableLength = 2048;
        rig.SetRunIspImage(isp.data(), isp.size());
        c.IspCore0ImageLength = kIspCore0;
        c.IspCore1ImageLength = kIspCore1;
        std::memcpy(rig.Slots().BootIspA1, a1.data(), a1.size());
        std::memcpy(rig.Slots().BootIspA2, a2.data(), a2.size());
        std::memcpy(&c.MpInfo, mp.data(), mp.size());
        testutil::SetText(c.SerialNumber, "FWSERIAL01");
        testutil::SetText(c.FwRevision, "FWREV001");
        // The rig copies the snapshot into each new worker, so this must be set before Worker() is
        // called.
        rig.snapshot.systemIni.EnableFWPretest = 1;
    }

    // Runs the flow through the worker; returns its result.
    bool Run() {
        // Every call makes a new worker and destroys the previous one, so pointers into an earlier
        // worker are no longer valid. The drive is not renewed: a second Run() in the same test
        // meets it as the first run left it.
        InitZelDiskThread& t = rig.Worker();
        t.Execute();
        worker_ = &t;
        text_ = t.FlowFailText.toStdString();
        return t.FlowResult != 0;
    }
    InitZelDiskThread* worker_ = nullptr;  // the last run's worker (the rig keeps it)
    // After the n-th command of (opcode, sub) the firmware pretest reports status.
    void StatusAfter(uint8_t opcode, uint8_t sub, int nth, uint16_t status) {
        sim::NvmeController& ctrl = rig.drive->Controller();
        sim::DriveFirmware* fw = &rig.drive->Firmware();
        // The handler in place is kept and called from the new one, so the drive still carries out
        // the command as usual.
        auto base = ctrl.AdminHandler(opcode);
        // The count is shared because the lambda captures by value: copies of the handler must go
        // on counting together, and a captured plain int could not be changed there.
        auto seen = std::make_shared<int>(0);
        ctrl.SetAdminHandler(opcode, [=](const sim::NvmeCommand& cmd, uint8_t* data, uint32_t length) {
            const sim::NvmeResult r = base(cmd, data, length);
            // The status is set after the command has succeeded, so it is the status read that
            // follows which fails. The low byte of CDW12 is the sub-opcode, and only matching
            // commands are counted: with nth 2 for RAM writes, the MPISP2 write passes and the
            // setting table write is followed by the error.
            if ((cmd.Cdw(12) & 0xFF) == sub && ++*seen == nth) fw->SetPretestStatus(status);
            return r;
        });
    }

    testutil::StationFolder folder_;
    testutil::PortRig rig;
    std::string text_;
};

// The startCode is the byte the flow is expected to put into the setting table for this start
// state. The mode alone does not decide it, since a burn-in drive also starts in ISP mode.
struct StartRow {
    const char* name;
    sim::RunMode mode;
    bool burnIn;
    uint8_t startCode;
};

}  // namespace

class FwPretestStartTest : public FwPretestFlowTest, public ::testing::WithParamInterface<StartRow> {};

namespace {

TEST_P(FwPretestStartTest, EndsInIspWithTheImagesAndMpInformation) {
    const StartRow& row = GetParam();
    sim::DriveFirmware& fw = AddDrive(row.mode, row.burnIn);
    ASSERT_TRUE(Run()) << text_;
    EXPECT_EQ(text_, "Pass! Firmware : FWREV001 , Pretest Total FBlock Bad:12");
    EXPECT_EQ(fw.Mode(), sim::RunMode::Isp);
    const PortContext& c = testutil::Published(0);
    // The loader ran (the flow checks the MPISP mode) from the image the flow dumped.
    const QByteArray loader = folder_.Read(QStringLiteral("TestResult/Port0_MpIsp.bin"));
    ASSERT_EQ(loader.size(), int(kMpispLength));
    EXPECT_EQ(std::memcmp(loader.constData(), rig.Slots().MpispImage, kMpispLength), 0);
    // The table went to RAM with the start-mode code (RAM is lost at the reset: the dump shows it).
    const QByteArray dumped = folder_.Read(QStringLiteral("TestResult/Port0_DriveSetTbl.bin"));
    ASSERT_EQ(dumped.size(), 2048);
    // FillImages() leaves 3 + 121 * 13 = 1576, which is 40 as a byte, at offset 0x79. None of the
    // expected codes is 40, so the check passes only if the flow has written the code itself.
    EXPECT_EQ(uint8_t(dumped[0x79]), row.startCode);
    const RunImageSlots& runSlots = rig.Slots();
    // The slot is filled to its full capacity, but the drive must receive only the configured A2
    // length, 24576 + 512 = 25088 bytes.
    EXPECT_EQ(fw.BootIsp(), std::vector<uint8_t>(runSlots.BootIspA2, runSlots.BootIspA2 + kBootIspLength + 512));
    const auto isp = fw.IspImage();
    ASSERT_EQ(isp.size(), size_t(kIspCore0 + kIspCore1));
    ASSERT_NE(worker_, nullptr);
    ASSERT_NE(worker_->IspImageIfMade(), nullptr);
    // The comparison is with the worker's own image and not with the pattern from FillImages(),
    // because the flow puts the option table into the image before sending it.
    EXPECT_EQ(std::memcmp(isp.data(), worker_->IspImageIfMade(), isp.size()), 0);
    const auto mp = fw.MpInfo();
    EXPECT_EQ(std::memcmp(mp.data(), &c.MpInfo, 8192), 0);
    EXPECT_TRUE(fw.IndexBlockWritten());
    EXPECT_TRUE(fw.PretestDone());
    // The flow leaves the step and error codes as they were.
    EXPECT_EQ(c.StepCode, 0);
    EXPECT_EQ(c.ErrorCode, 0);
}

// ROM and MPISP share code 3, a normal ISP start gives 2 and burn-in firmware gives 1.
const StartRow kStartRows[] = {
    {"ROM", sim::RunMode::Rom, false, 3},
    {"MPISP", sim::RunMode::Mpisp, false, 3},
    {"ISP", sim::RunMode::Isp, false, 2},
    {"burnin", sim::RunMode::Isp, true, 1},
};

}  // namespace

// The row names go unfiltered into the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(States, FwPretestStartTest, ::testing::ValuesIn(kStartRows),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

TEST_F(FwPretestFlowTest, ARomRevisionOf023TakesTheA1BootIsp) {
    // The revision starts with 023, unlike the default 0240. The expected data is then the A1
    // image at its own length, without the extra 512 bytes of A2.
    sim::DriveFirmware& fw = AddDrive(sim::RunMode::Rom, false, "0235");
    ASSERT_TRUE(Run()) << text_;
    const RunImageSlots& runSlots = rig.Slots();
    EXPECT_EQ(fw.BootIsp(), std::vector<uint8_t>(runSlots.BootIspA1, runSlots.BootIspA1 + kBootIspLength));
}

// The arrange function runs after the drive exists and before the worker is made, so it can add
// faults to the firmware and also set options in the run template.
struct FailRow {
    const char* name;
    std::function<void(FwPretestFlowTest&, sim::DriveFirmware&, WorkerRun&)> arrange;
    const char* text;
};

using sim::VendorFault;
namespace vo = vendorop;

}  // namespace

class FwPretestFailTest : public FwPretestFlowTest, public ::testing::WithParamInterface<FailRow> {
public:
    // StatusAfter() is protected and the lambdas of the table stand outside the class, so they
    // cast the fixture to this type and go through this public method.
    void After(uint8_t opcode, uint8_t sub, int nth, uint16_t status) { StatusAfter(opcode, sub, nth, status); }
};

namespace {

// A failed command and a bad status after a good command are separate cases: the first mostly
// gives a plain text, the second adds the status as four hex digits. The last number of a fault
// picks the matching command: the first RAM write is MPISP2, the second the setting table. A
// failed ISP chunk shows 0000 because no status was set.
const FailRow kFailRows[] = {
    {"drive info", [](auto&, auto& fw, auto&) { fw.AddFault(VendorFault::Status(vo::kDataIn, vo::kDriveInfo, 0, 6)); },
     "Read DriveInfo fail!"},
    {"stays out of ROM",
     [](auto&, auto& fw, auto&) {
         // The drive was added in ROM mode, so it is moved out first; the override then brings it
         // back to ISP at the reset and the flow never sees ROM. The "ISP mode" row is the
         // reverse: the drive starts in ROM and stays there, so only the closing switch to ISP
         // fails.
         fw.SetMode(sim::RunMode::Isp);
         fw.SetResetOverride(sim::RunMode::Isp);
     },
     "Reset to ROM mode fail!"},
    {"MPISP", [](auto&, auto& fw, auto&) { fw.AddFault(VendorFault::Status(vo::kDataOut, vo::kDownload, 0, 6, 2)); },
     "Set MPISP mode fail"},
    {"MPISP2", [](auto&, auto& fw, auto&) { fw.AddFault(VendorFault::Status(vo::kDataOut, vo::kWriteRam, 0, 6, 1)); },
     "Write MPISP2 fail"},
    {"MPISP2 status", [](auto&, auto& fw, auto&) { fw.SetPretestStatus(0x0102); }, "Write MPISP2 fail(0102)"},
    {"setting table", [](auto&, auto& fw, auto&) { fw.AddFault(VendorFault::Status(vo::kDataOut, vo::kWriteRam, 0, 6, 2)); },
     "Write Driving setting table fail"},
    {"setting table status",
     [](auto& test, auto&, auto&) { static_cast<FwPretestFailTest&>(test).After(vo::kDataOut, vo::kWriteRam, 2, 0x0033); },
     "Write Driving setting table fail(0033)"},
    {"pretest", [](auto&, auto& fw, auto&) { fw.AddFault(VendorFault::Status(vo::kDataIn, vo::kPretest, 0, 6)); },
     "Do pre-test command fail"},
    {"pretest status",
     [](auto& test, auto&, auto&) { static_cast<FwPretestFailTest&>(test).After(vo::kDataIn, vo::kPretest, 1, 0x0BAD); },
     "Pretest error code:(0BAD)"},
    {"boot ISP", [](auto&, auto& fw, auto&) { fw.AddFault(VendorFault::Status(vo::kDataOut, vo::kBootIsp, 0, 6)); },
     "Download BootISP_A2 fail"},
    {"ISP chunk", [](auto&, auto& fw, auto&) { fw.AddFault(VendorFault::Status(vo::kDataOut, vo::kIspChunk, 0, 6, 3)); },
     "Download ISP fail(0000)"},
    {"ISP status",
     [](auto& test, auto&, auto&) { static_cast<FwPretestFailTest&>(test).After(vo::kDataOut, vo::kIspChunk, 3, 0x0042); },
     "Download ISP fail(0042)"},
    {"MP info", [](auto&, auto& fw, auto&) { fw.AddFault(VendorFault::Status(vo::kDataOut, vo::kMpInfo, 0, 6)); },
     "Write MPInfo fail"},
    {"MP info status",
     [](auto& test, auto&, auto&) { static_cast<FwPretestFailTest&>(test).After(vo::kDataOut, vo::kMpInfo, 1, 0x0007); },
     "Write MPInfo error code:(0007)"},
    {"index block",
     [](auto&, auto& fw, auto&) { fw.AddFault(VendorFault::Status(vo::kNoData, vo::kWriteIndexBlock, 0, 6)); },
     "Write Index block fail"},
    {"index block status",
     [](auto& test, auto&, auto&) { static_cast<FwPretestFailTest&>(test).After(vo::kNoData, vo::kWriteIndexBlock, 1, 0x0101); },
     "Write Index block error code:(0101)"},
    {"eFuse download",
     [](auto&, auto& fw, auto& run) {
         run.mpFlow.downloadEfuseKey = true;
         fw.AddFault(VendorFault::Status(vo::kDataOut, vo::kEfuseKey, 0, 6));
     },
     "Download eFuse Key fail"},
    {"eFuse program",
     [](auto&, auto& fw, auto& run) {
         // Both options are on and only the programming command has a fault, so the key download
         // before it succeeds and the text must be that of the second step.
         run.mpFlow.downloadEfuseKey = run.mpFlow.programEfuseKey = true;
         fw.AddFault(VendorFault::Status(vo::kNoData, vo::kProgramEfuse, 0, 6));
     },
     "Program eFuse Key fail"},
    {"ISP mode", [](auto&, auto& fw, auto&) { fw.SetResetOverride(sim::RunMode::Rom); }, "set ISP mode fail!"},
    {"PSID",
     [](auto&, auto& fw, auto& run) {
         run.mpFlow.setPsidButtonVisible = run.mpFlow.psidSetChecked = true;
         fw.AddFault(VendorFault::Status(vo::kDataOut, vo::kPsid, 0, 6));
     },
     "set PSID/MSID fail!"},
    {"QC", [](auto&, auto&, auto&) { testutil::Published(0).DoQc = 1; }, "QC:Model Name not match"},
    {"production flag",
     [](auto&, auto& fw, auto& run) {
         run.mpFlow.programProductionFlag = true;
         fw.AddFault(VendorFault::Status(vo::kNoData, vo::kProductionFlag, 0, 6));
     },
     "Program production flag fail!"},
};

}  // namespace

// Each row starts from a fresh ROM drive with one thing arranged to go wrong. The expected error
// code follows from the text: rfind with position 0 tests for the prefix "QC:", which calls for
// 0x50, and any other text calls for 0.
TEST_P(FwPretestFailTest, EveryStepFailsWithItsText) {
    const FailRow& row = GetParam();
    sim::DriveFirmware& fw = AddDrive(sim::RunMode::Rom);
    row.arrange(*this, fw, rig.runTemplate);
    EXPECT_FALSE(Run());
    EXPECT_EQ(text_, row.text);
    // Only the QC check sets an error code.
    EXPECT_EQ(testutil::Published(0).ErrorCode, std::string(row.text).rfind("QC:", 0) == 0 ? 0x50 : 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, FwPretestFailTest, ::testing::ValuesIn(kFailRows), [](const auto& info) {
    std::string name;
    // Only letters and digits may stay, as gtest rejects spaces in parameter names: "MPISP2
    // status" becomes "MPISP2status". Two rows whose names differ only in the dropped characters
    // would collide.
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

namespace {

// The drive gets the PSID/MSID block: the port's 32 PSID bytes, then the MSID cut
// to 16 characters, the rest zero (as the library flow sends it).
TEST_F(FwPretestFlowTest, ThePsidMsidBlockReachesTheDrive) {
    sim::DriveFirmware& fw = AddDrive(sim::RunMode::Rom);
    testutil::SetText(rig.Context().Psid, "PSIDPSIDPSIDPSIDPSIDPSIDPSID0123");
    rig.runTemplate.mpFlow.setPsidButtonVisible = rig.runTemplate.mpFlow.psidSetChecked = true;
    // The text has 20 characters, so the cut at 16 is really exercised: "CDEF" must not reach the
    // block.
    rig.runTemplate.mpFlow.msidText = QStringLiteral("MSID0123456789ABCDEF");
    ASSERT_TRUE(Run()) << text_;
    std::vector<uint8_t> block(512, 0);
    std::memcpy(block.data(), "PSIDPSIDPSIDPSIDPSIDPSIDPSID0123", 32);
    std::memcpy(block.data() + 32, "MSID0123456789AB", 16);
    EXPECT_EQ(fw.PsidBlock(), block);
}

// The dump of the MP information the flow writes keeps the PSID mask, the
// masked PSID and the MSID blank; the drive gets them.
TEST_F(FwPretestFlowTest, TheFinalMpInfoDumpBlanksPsidAndMsid) {
    // The MSID ends where the masked PSID starts: 0x13D0 + 16 = 0x13E0. A blanking range that is
    // off by even one byte therefore shows in the comparison below.
    constexpr size_t kPsidMaskAt = 0x1378, kMsidAt = 0x13D0, kMaskedPsidAt = 0x13E0;
    AddDrive(sim::RunMode::Rom);
    // These fields are written after AddDrive(), which fills the whole MP information with a
    // pattern and would overwrite them.
    uint8_t* mp = reinterpret_cast<uint8_t*>(&rig.Context().MpInfo);
    std::memcpy(mp + kPsidMaskAt, "\x11\x22\x33\x44\x55\x66\x77\x08", 8);
    std::memcpy(mp + kMsidAt, "MSIDSECRET123456", 16);
    std::memcpy(mp + kMaskedPsidAt, "PSIDSECRETPSIDSECRETPSIDSECRET12", 32);
    ASSERT_TRUE(Run()) << text_;
    // The expected dump is built from what the drive received, so the dump may differ from it only
    // in the blanked fields.
    std::vector<uint8_t> expected = rig.drive->Firmware().MpInfo();
    ASSERT_EQ(expected.size(), 8192u);
    EXPECT_EQ(std::memcmp(expected.data() + kMsidAt, "MSIDSECRET123456", 16), 0);
    QByteArray dump;
    // The search goes through subfolders and matches only the end of the file name. If no dump is
    // found, the buffer stays empty and the last comparison fails, so a missing file cannot pass
    // unnoticed.
    QDirIterator it(folder_.File(QStringLiteral("TestResult")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String("FinalMpInfo.bin"))) continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        dump = f.readAll();
    }
    std::fill_n(expected.begin() + kPsidMaskAt, 8, 0);
    std::fill_n(expected.begin() + kMsidAt, 16, 0);
    std::fill_n(expected.begin() + kMaskedPsidAt, 32, 0);
    EXPECT_EQ(std::vector<uint8_t>(dump.begin(), dump.end()), expected);
}

TEST_F(FwPretestFlowTest, APortWithoutControllerFailsWithoutACommand) {
    AddDrive(sim::RunMode::Rom);
    rig.entry.Device = nullptr;
    // The counters are reset after the drive is set up, so the zero below speaks only of requests
    // made by the run.
    rig.sim.station.ResetCounters();
    EXPECT_FALSE(Run());
    EXPECT_EQ(text_, "Target disk miss!");
    EXPECT_EQ(rig.sim.station.RequestCount(), 0u);
}

TEST_F(FwPretestFlowTest, AFailedStepSkipsTheEfuseSteps) {
    sim::DriveFirmware& fw = AddDrive(sim::RunMode::Rom);
    rig.runTemplate.mpFlow.downloadEfuseKey = rig.runTemplate.mpFlow.programEfuseKey = true;
    // The fault hits the MP information step while both eFuse options are on. Programming fuses
    // cannot be undone, so a drive that has already failed must get neither the key nor the
    // program command.
    fw.AddFault(VendorFault::Status(vendorop::kDataOut, vendorop::kMpInfo, 0, 6));
    EXPECT_FALSE(Run());
    EXPECT_TRUE(fw.EfuseKey().empty());
    EXPECT_FALSE(fw.EfuseProgrammed());
}

TEST_F(FwPretestFlowTest, ADebugBlockWithoutStatusCountsAsNoError) {
    sim::DriveFirmware& fw = AddDrive(sim::RunMode::Rom);
    // The same value 0x0102 fails the "MPISP2 status" row; here the second argument leaves the
    // status out of the block, and the value must then be ignored.
    fw.SetPretestStatus(0x0102, false);
    EXPECT_TRUE(Run()) << text_;
}

// A run that loaded other ISP cores than the firmware folder found at start-up
// (start-up: 0xA0000 + 0x20000 bytes; this run's: 128 KiB + 128 KiB): the
// option table goes 64 KiB before the end of this run's cores, inside what the
// drive receives, and no other byte of the image changes.
TEST_F(FwPretestFlowTest, TheOptionTableGoesWhereTheRunsCoresKeepIt) {
    sim::DriveFirmware& fw = AddDrive(sim::RunMode::Isp);
    // These lengths are globals, so they are saved here and put back before the first ASSERT,
    // which would otherwise leave the test with the changed values in place.
    const int32_t startUp0 = IspCore0Length, startUp1 = IspCore1Length;
    IspCore0Length = 0xA0000;
    IspCore1Length = 0x20000;
    testutil::TestImages().IspA1Core0Length = testutil::TestImages().IspA2Core0Length = int32_t(kIspCore0);
    const bool passed = Run();
    IspCore0Length = startUp0;
    IspCore1Length = startUp1;
    ASSERT_TRUE(passed) << text_;
    const auto isp = fw.IspImage();
    ASSERT_EQ(isp.size(), size_t(kIspCore0 + kIspCore1));
    const auto pattern = Pattern(kIspCore0 + kIspCore1, 4);
    // The table belongs at 262144 - 65536 = 196608. Worked out from the start-up lengths it would
    // be at 786432 - 65536 = 720896, far beyond the 262144 bytes the drive receives.
    const size_t at = kIspCore0 + kIspCore1 - 65536, table = 4096;
    const auto mp = fw.MpInfo();
    // The option table is the first 4096 bytes of the MP information; the two comparisons after
    // this one cover all bytes before and behind it.
    EXPECT_EQ(std::memcmp(isp.data() + at, mp.data(), table), 0) << "the option table is not at the run's place";
    EXPECT_EQ(std::memcmp(isp.data(), pattern.data(), at), 0);
    EXPECT_EQ(std::memcmp(isp.data() + at + table, pattern.data() + at + table, isp.size() - at - table), 0);
}

TEST_F(FwPretestFlowTest, OnlyThePackageThisRunWroteIsFlashed) {
    AddDrive(sim::RunMode::Rom);
    const QString path = folder_.File(QStringLiteral("File For Linux Tool/5520RN_ISP_Package_A2.bin"));
    QDir().mkpath(folder_.File(QStringLiteral("File For Linux Tool")));
    const auto package = Pattern(kIspCore0 + kIspCore1, 0x77);
    // Writing through WriteRecordedFile() also records the file's digest, which the flow later
    // compares with the file. The seed differs from that of the ISP image, so the drive's content
    // shows which of the two was flashed.
    ASSERT_TRUE(WriteRecordedFile(path, package.data(), int64_t(package.size())));
    ASSERT_TRUE(Run()) << text_;
    const auto isp = rig.drive->Firmware().IspImage();
    ASSERT_EQ(isp.size(), package.size());
    EXPECT_EQ(isp, package);

    // A package changed behind the run's back is refused.
    folder_.Bytes(QStringLiteral("File For Linux Tool/5520RN_ISP_Package_A2.bin"),
                  QByteArray(int(package.size()), '\x33'));
    // The replaced file has the same size as the recorded one, so a check of the length alone
    // would not catch it. The drive is reset because the first run left it in ISP mode.
    rig.drive->Firmware().Reset(true);
    EXPECT_FALSE(Run());
    EXPECT_EQ(text_, "ISP package file changed since the run start");
}

TEST_F(FwPretestFlowTest, IspChunksAndTheirProgress) {
    AddDrive(sim::RunMode::Rom);
    // 1 MiB: 64 chunks numbered 0 to 63; progress after the 1st, 5th ... 61st chunk.
    rig.Context().IspCore0ImageLength = 512 * 1024;
    // The context lengths are set before Worker() because the worker copies the context when it is
    // made.
    rig.Context().IspCore1ImageLength = 512 * 1024;
    InitZelDiskThread& t = rig.Worker();
    ASSERT_TRUE(t.AllocWorkBuffers());
    ASSERT_EQ(rig.drive->Firmware().Mode(), sim::RunMode::Rom);
    // The loader download is skipped in this test, so the drive is put into MPISP mode by hand
    // before the chunks are sent.
    rig.drive->Firmware().SetMode(sim::RunMode::Mpisp);
    // A start value other than 0 shows that the function really writes the status.
    uint32_t status = 1;
    rig.sim.station.ResetCounters();
    EXPECT_TRUE(DownloadIspInChunks(t, t.IspImage(), 1024 * 1024, &status));
    EXPECT_EQ(status, 0u);
    std::vector<uint32_t> chunks;
    // The log also holds the status reads between the chunks, so only the chunk commands are
    // picked out; CDW13 carries the chunk number. With 64 chunks for 1 MiB, each one carries 16
    // KiB.
    for (const auto& r : rig.sim.station.Requests())
        if (r.hasNvme && r.nvme.Opcode() == vendorop::kDataOut && (r.nvme.Cdw(12) & 0xFF) == vendorop::kIspChunk)
            chunks.push_back(r.nvme.Cdw(13));
    ASSERT_EQ(chunks.size(), 64u);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(chunks[i], i);
    EXPECT_EQ(t.ProgressPercent, 75u);
}

TEST_F(FwPretestFlowTest, MpispChunksCarryTheirOffsets) {
    AddDrive(sim::RunMode::Rom);
    InitZelDiskThread& t = rig.Worker();
    rig.sim.station.ResetCounters();
    EXPECT_TRUE(WriteBufferInChunks(t, t.Slots().MpispImage, 100000));
    std::vector<uint32_t> offsets;
    for (const auto& r : rig.sim.station.Requests())
        if (r.hasNvme && r.nvme.Opcode() == vendorop::kDataOut && (r.nvme.Cdw(12) & 0xFF) == vendorop::kDownload)
            offsets.push_back(r.nvme.Cdw(13));
    // The offsets fit 32 KiB chunks counted in units of 512 bytes, 64 units each: three full
    // chunks make 98304 bytes and the fourth carries the other 1696. The top bit marks the last
    // chunk, and after it the drive is expected in MPISP mode.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 64, 128, 192 | 0x80000000u}));
    EXPECT_EQ(rig.drive->Firmware().Mode(), sim::RunMode::Mpisp);
}

TEST_F(FwPretestFlowTest, TheDispatchRunsTheFlowOnAFirmwarePretestStation) {
    AddDrive(sim::RunMode::Rom);
    InitZelDiskThread& t = rig.Worker();
    // Nothing is executed here: the test checks only the row the worker chooses and the function
    // which the flow table holds for it, so a changed table entry fails here without a run.
    EXPECT_EQ(t.ChooseFlowRow(), FlowRow::Mp);
    EXPECT_EQ(FlowEntryOf(SystemPortFlows(), FlowRow::Mp).firmware, &RunFirmwarePretestMpFlow);
}

}  // namespace
