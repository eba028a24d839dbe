// The library MP flow on the simulated station, run by the port workers on
// virtual time: drives found in ROM, MPISP and ISP states end in ISP mode with
// their MP information; a failure of every library call and vendor command
// leaves its step, error and sub codes and its result text; a hung library
// call ends with the worker's cancel token.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/sim_station.h"
#include "common/run_inputs.h"
#include "config/pretest_settings.h"
#include "hardware/drive_layouts.h"
#include "hardware/nvme_controllers.h"
#include "hardware/pretest_library.h"
#include "platform/clock.h"
#include "image_fixture.h"
#include "production/firmware_images.h"
#include "production/linux_tool_export.h"
#include "production/mp_info_template_steps.h"
#include "production/port_card_parameters.h"
#include "production/port_images.h"
#include "production/port_worker.h"
#include "config/config_list.h"
#include "production/result_codes.h"
#include "common/port_records_rig.h"
#include "sim/drive_firmware.h"
#include "sim/faults.h"
#include "sim/library_standins.h"

namespace {

using testutil::SampleImages;

// One name serves as the chosen part, the procedure's flash part number, the export's part and
// each port's flash list text. SetUp and MakeStation both depend on it, so the places have to
// agree; changing it in one of them alone would have the ports prepared for a part that the export
// does not cover.
const char kPart[] = "B17A_TLC_512Gb_8CE";
// These 22 characters are shorter than the 40-byte model field of an NVMe identify, so the drive's
// answer comes back padded. Identify strips the padding before the comparison with this text.
const char kModel[] = "QV5520 FLOW TEST MODEL";

// SetUp checks that MP_BINARY_DIR is set before it copies anything; with an empty variable the
// path would start at the root folder.
QString Built(const QString& rel) {
    return QString::fromLocal8Bit(qgetenv("MP_BINARY_DIR")) + QLatin1Char('/') + rel;
}

// Captures the status texts of a port.
class TextControls : public PortControls {
public:
    bool MultiDevicePageShown() const override { return true; }
    // The percent is kept until the next SetStatus, which puts it before its text. A text shown
    // before the first gauge call gets 0, which is how "0 Download MPISP" comes to head the
    // progress list in the step-order test.
    void SetGauge(uint32_t percent, uint32_t) override { gauge = percent; }
    // Worker threads write here while the test thread may read, so the latest text and the list
    // change under one lock. The list keeps repeated texts too, so the order of the steps can be
    // compared exactly.
    void SetStatus(const QString& text, uint32_t) override {
        std::lock_guard l(m);
        last = text;
        shown << QStringLiteral("%1 %2").arg(gauge).arg(text);
    }
    void SetAltStatus(const QString&, uint32_t) override {}
    void SetDeviceLabel(const QString&) override {}
    void SetDeviceButton(const QString&) override {}
    void SetModeLabel(const QString&, uint32_t) override {}
    bool HasQorControls() const override { return false; }
    void SetQorStatus(const QString&, uint32_t) override {}
    void SetQorPanelColour(uint32_t) override {}
    void ProcessEvents() override {}
    // Returns a copy made under the lock, so the caller can go on using the text while a worker
    // shows another one.
    QString Last() {
        std::lock_guard l(m);
        return last;
    }

    // Every text shown, after the gauge's percent.
    QStringList Shown() {
        std::lock_guard l(m);
        return shown;
    }

private:
    std::mutex m;
    QString last;
    uint32_t gauge = 0;
    QStringList shown;
};

// A run carries a pointer to its slot lights, so there has to be an object behind it. The calls
// are dropped because these tests judge a port by its codes, report columns and texts.
class NoLights : public SlotLights {
public:
    void SetPass(int) override {}
    void SetFail(int) override {}
};

// One port: its drive, the listed device and the controller object of the port map.
struct Port {
    // Not owned: the drive belongs to the simulated station and is gone once that station is.
    // MakeStation therefore clears the ports before it resets the station.
    sim::NvmeDrive* drive = nullptr;
    StorageDevice device;
    // The controller is attached to the address of the device above, and the map entry below
    // points at this controller. A Port must therefore stay where it was made, which is why the
    // fixture holds each one through a unique_ptr and moves only the pointer.
    QV5520RN controller;
    PortMapEntry entry;
    TextControls controls;
};

// The code under test works with process-wide state: the settings, the procedure, the published
// port contexts, the library binding and the library's drive table. SetUp brings the binding and
// images into a known state, MakeStation does the same for drives and contexts, and TearDown takes
// the pointers out again. A test makes its station first and then changes the context, since
// MakeStation clears it.
class MpFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(images_.Written()) << images_.Error().toStdString();
        ASSERT_FALSE(qgetenv("MP_BINARY_DIR").isEmpty());
        // An earlier test may have left the library bound, so the binding is dropped before the
        // library files are copied and loaded again from this test's own folder.
        ResetPretestLibraryBinding();
        sim::LibraryStandins::Instance().Reset();
        // QFile::copy makes no folders, so the target folder has to exist before the copy below.
        images_.station.Folder(QStringLiteral("SieveTestDll"));
        ASSERT_TRUE(QFile::copy(Built(QStringLiteral("SieveTestDll/Sieve.dll")),
                                images_.station.File(QStringLiteral("SieveTestDll/Sieve.dll"))));
        ASSERT_TRUE(QFile::copy(Built(QStringLiteral("QV5518RNDLL.dll")),
                                images_.station.File(QStringLiteral("QV5518RNDLL.dll"))));
        // the grade call (same-grade-only mode) is bound only with the grade-mix settings
        SystemIni.ShowOnlyCheckB1xMix = 1;
        ASSERT_EQ(LoadPretestLibraries(), 1);
        // Back to 0 once the entries are bound, so that the tests run without the grade-mix
        // settings; the bound grade call stays available to the same-grade row of kEnds.
        SystemIni.ShowOnlyCheckB1xMix = 0;

        SampleImages::ChoosePart(kPart);
        // strncpy fills whatever remains of the field with zeros, so no tail of a longer, earlier
        // name can end up in the identity that the first test compares.
        std::strncpy(TestProcedure.ModelName, kModel, sizeof TestProcedure.ModelName);
        std::strncpy(TestProcedure.FlashPartNum, kPart, sizeof TestProcedure.FlashPartNum - 1);
        TestProcedure.ProgramISP = 1;
        TestProcedure.SNRULE = 0;
        // The serial start QVFT00000001 and the mask QVFT######## used by MakeStation have this
        // length: four fixed letters and eight digits.
        TestProcedure.SNINDEX = 8;  // 12 characters
        // BuildPortMpInfo works from the exported MP information template, so the export has to
        // come before any MakeStation. The secrets test exports a second time with other template
        // steps, and does so before its station for the same reason.
        LinuxExportRequest export_;  // the builder's own template steps
        export_.load.partName = QLatin1String(kPart);
        ASSERT_TRUE(SaveFileForLinuxBin(export_, testutil::TestImages())) << images_.LastMessage();
    }
    void TearDown() override {
        // The workers go first, because a worker still alive could touch the contexts, the library
        // binding or the library's drive table that the next lines clear.
        for (auto& t : PortThreads) t.reset();
        // The contexts outlive the fixture but point at its ports, controls and map entries.
        // Clearing all of them, not just those a test used, keeps the next test from meeting
        // pointers to destroyed objects.
        for (int p = 0; p < kPortCount; ++p) ClearPortContext(testutil::Published(p));
        ResetPretestLibraryBinding();
        sim::LibraryStandins::Instance().Reset();
        std::memset(&LibraryDriveInfo, 0, sizeof LibraryDriveInfo);
    }

    // A fresh station with one drive per mode, the library's devices opened and
    // each port prepared as the run start does (images, identity, MP information).
    void MakeStation(const std::vector<sim::RunMode>& modes,
                     const std::function<void(size_t, sim::DriveConfig&)>& adjust = nullptr) {
        // Ports hold raw pointers to the drives of the old station, so they have to go before the
        // station does. Tests that loop over rows call this function once per row and depend on
        // this order.
        ports_.clear();
        sim_.reset();  // its scopes end before the next station's begin
        sim_ = std::make_unique<testutil::SimStation>();
        for (size_t i = 0; i < modes.size(); ++i) {
            // Drive i becomes disk i + 1 with i + 2 as its second number, so the first drive has 1
            // and 2. ListPhysicalDrive further down gets the same pair, which is how the listed
            // device and the simulated drive come to be the same one.
            sim::DriveConfig c = testutil::MiniportDriveConfig(int(i) + 1, int(i) + 2);
            c.firmwareState.initialMode = modes[i];
            // Only a drive found in ROM code starts without ISP firmware; one in MPISP mode has it
            // but is not running it. The changed-package test relies on this: a ROM drive that
            // still has no ISP afterwards received none.
            c.firmwareState.ispPresent = modes[i] != sim::RunMode::Rom;
            // Runs after the defaults are filled in, so a test can override any of them, as the
            // production-mode test does to give its third drive burn-in firmware.
            if (adjust) adjust(i, c);
            sim_->station.AddDrive(c);
        }
        std::vector<uint8_t> scratch(kLibraryStatusTableSize);
        // The table is cleared so that the count and handles found below come from this station
        // alone and not from the one before.
        std::memset(&LibraryDriveInfo, 0, sizeof LibraryDriveInfo);
        ASSERT_EQ(PretestLibraryApi.ZelNVMeOpenPCIeDrive(&LibraryDriveInfo, &LibraryDriveInfo.DeviceCount,
                                                         scratch.data()),
                  1);
        // Port i takes Handles[i] and the station's drive i further down. With a differing count,
        // that pairing by index would give a port no valid handle or leave a drive without its
        // port.
        ASSERT_EQ(LibraryDriveInfo.DeviceCount, modes.size());
        // The serial number moves along from port to port: BuildPortMpInfo leaves the next start
        // in the request, and the loop takes it up for the following port. Four drives thus get
        // QVFT00000001 to QVFT00000004 in port order, before any worker runs, so the order in
        // which workers finish has no effect on the identities.
        QString snStart = QStringLiteral("QVFT00000001");
        for (size_t i = 0; i < modes.size(); ++i) {
            auto port = std::make_unique<Port>();
            port->drive = sim_->station.Drives()[i].get();
            const int disk = int(i) + 1;
            testutil::SimStation::ListPhysicalDrive(port->device, disk, devflag::kNvmeMiniport, disk + 1);
            port->device.SetLbaCount(port->drive->Config().blockCount);
            port->device.SetStorageDeviceNumber(disk);
            ASSERT_TRUE(port->controller.Attach(&port->device));
            // The map entry keeps the controller's address, not a copy. It stays valid after the
            // port moves into the list below, since that moves the unique_ptr and not the Port
            // itself.
            port->entry.Device = &port->controller;
            port->entry.DriveNumber = disk;

            PortContext& c = testutil::Published(i);
            // Everything an earlier row or run left in the context goes here, including option
            // flags and the trace switch. Tests therefore set TraceLogEnabled, CheckRdtResult and
            // the like after MakeStation; set before, they would be lost.
            ClearPortContext(c);
            c.PortIndex = uint32_t(i);
            c.SlotsPerBoard = 12;
            // Pretest and ISP download are both on by default, so a run walks the full flow unless
            // a test turns one off, as the "neither pretest nor ISP" row does.
            c.DoPretest = 1;
            c.ProgramIsp = 1;
            // Points into the global table rather than at a copy, so the handle is valid only
            // until the next MakeStation clears the table.
            c.LibraryHandle = &LibraryDriveInfo.Handles[i];
            c.MapEntry = &port->entry;
            c.Controls = &port->controls;
            PortImageInputs inputs;
            inputs.flashListText = QLatin1String(kPart);
            PortMpInfoRequest request;
            request.snStart = snStart;
            request.snMask = QStringLiteral("QVFT########");
            request.psidText = QStringLiteral("PSID0123456789ABCDEF0123456789AB");
            ASSERT_TRUE(BuildPortMpInfo(c, testutil::TestImages(), TestProcedure, SystemIni, inputs, request))
                << images_.LastMessage();
            snStart = request.snStart;
            ports_.push_back(std::move(port));
        }
        // Opening and attaching the drives has already used the station, so its counters start
        // again here and cover only what the test itself causes.
        sim_->station.ResetCounters();
    }

    // Bundles what a worker needs. The snapshot is copied, so later changes to the caller's
    // snapshot do not reach the run; window_ is taken as it stands now, so a test sets its boxes
    // before calling this. The lights are passed by address and have to outlive the run, which the
    // fixture sees to.
    WorkerRun MakeRun(const RunSnapshot& snapshot) {
        WorkerRun run;
        run.records = testutil::TestRecords();
        run.snapshot = std::make_shared<RunSnapshot>(snapshot);
        run.lights = &lights_;
        run.flows = &SystemPortFlows();
        run.mpFlow = window_;
        run.inputs = testutil::TestRunInputs();  // the loaded images, as the run start takes them
        return run;
    }

    // Turns on the comparison of the MP information and info block with what the drive holds.
    // Without it the compare rows at step 0x56 would never reach their failing command. The
    // setting is made in the snapshot alone, so the global SystemIni keeps its value.
    RunSnapshot Snapshot() {
        RunSnapshot s = TakeRunSnapshot();
        s.systemIni.CheckMPInfoAndInfoBlockData = 1;
        return s;
    }

    // Asks the drive itself, through the port's controller, so the test sees what a host would see
    // and not what the context says was written. The serial number is returned and the model goes
    // out through the pointer.
    static std::string Identify(Port& p, std::string* model) {
        std::vector<uint8_t> id(4096);
        EXPECT_TRUE(p.controller.NvmeIdentify(id.data(), 0, true));
        auto text = [&id](size_t at, size_t n) {
            // Identify strings have a fixed length, are padded with spaces and carry no
            // terminator. The length is therefore given explicitly, and only spaces at the end are
            // removed; spaces inside the model name stay.
            std::string s(reinterpret_cast<const char*>(&id[at]), n);
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        };
        *model = text(offsetof(struct nvme_id_ctrl, mn), 40);
        return text(offsetof(struct nvme_id_ctrl, sn), 20);
    }

    SampleImages images_;
    // Members are destroyed in reverse order: the workers at the end of the list first, then the
    // ports, then the station whose drives the ports point at. Moving the station below the ports
    // would leave them with pointers to drives already destroyed.
    std::unique_ptr<testutil::SimStation> sim_;
    std::vector<std::unique_ptr<Port>> ports_;
    NoLights lights_;
    MpFlowWindowStates window_;
    // The workers the tests make (as a run controller holds them).
    std::unique_ptr<PortWorker> PortThreads[kPortCount];
};

// Covers each starting mode in one run, with a second ROM drive so that two ports also take the
// same path at once. Whatever the start, every port has to end in the same state, apart from its
// serial number.
TEST_F(MpFlowTest, DrivesInEveryStateEndInIspModeWithTheirIdentity) {
    MakeStation({sim::RunMode::Rom, sim::RunMode::Mpisp, sim::RunMode::Isp, sim::RunMode::Rom});
    WorkerRun run = MakeRun(Snapshot());
    run.inputs = testutil::TestRunInputs();  // one run: its ports share its image slots
    // All four workers are made before the first Join, so the ports run side by side and share the
    // run's image slots while doing so.
    for (int p = 0; p < 4; ++p) PortThreads[p] = std::make_unique<PortWorker>(p, run);
    for (int p = 0; p < 4; ++p) PortThreads[p]->Join();

    const char* serials[] = {"QVFT00000001", "QVFT00000002", "QVFT00000003", "QVFT00000004"};
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        const PortContext& c = testutil::Published(p);
        EXPECT_EQ(PortThreads[p]->Thread().FlowResult, 1);
        // 0x63 is the step on which a full pass ends; any other value here means that the flow
        // stopped early.
        EXPECT_EQ(c.StepCode, 0x63);
        EXPECT_EQ(c.ErrorCode, 0);
        EXPECT_EQ(c.Report.Result, reportstatus::kPass);
        EXPECT_EQ(c.Report.Pretest, reportstatus::kPass);
        EXPECT_EQ(c.Report.DL_ISP, reportstatus::kPass);
        EXPECT_EQ(c.Report.CheckISP, reportstatus::kPass);
        EXPECT_TRUE(ports_[size_t(p)]->controls.Last().startsWith(QStringLiteral("Pass")))
            << ports_[size_t(p)]->controls.Last().toStdString();
        sim::DriveFirmware& fw = ports_[size_t(p)]->drive->Firmware();
        EXPECT_EQ(fw.Mode(), sim::RunMode::Isp);
        // The context holds the MP information built before the run and the firmware holds what
        // arrived, so this compares the whole block and not just the two identity fields read
        // below.
        EXPECT_EQ(fw.MpInfo(), std::vector<uint8_t>(c.MpInfo.bytes.begin(), c.MpInfo.bytes.end()));
        std::string model;
        EXPECT_EQ(Identify(*ports_[size_t(p)], &model), serials[p]);
        EXPECT_EQ(model, kModel);
    }
    // The library takes the shared slots through non-const pointers, and the
    // loader gets its digest in a copy of each port's own: the run's slots
    // hold the loaded images' bytes still.
    const std::shared_ptr<const RunImageSlots> loaded = MakeRunImageSlots(testutil::TestImages());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::memcmp(run.inputs->imageSlots.get(), loaded.get(), sizeof(RunImageSlots)), 0);
}

// ---------------------------------------------------------------- failures

struct FailureRow {
    // One expected failure. The table rows hold functions that add a fault, not the faults
    // themselves, because the drive they apply to does not exist until the row's station is made.
    const char* what;
    std::function<void(sim::NvmeDrive&)> inject;
    // For a failed library call, the sub code is the number of that call. It stays the same
    // wherever the call fails: the run-mode check gives 0x01 in steps 0x01, 0x20, 0x21 and 0x61,
    // while its error code changes from 0x02 to 0x05 or 0x1E with the place. Rows for refused
    // vendor commands have 0x00 or 0xF0 instead.
    uint8_t step, error, sub;
    const char* text;  // the port's result text
    // Set for the rows that need the second loader step, 0x21; the test then gives the run a WD
    // loader and turns the step on in the context.
    bool halcyon = false;
};

// The nth call of the entry in the run fails with library status 0x07 and hands back the given
// answer. The default answer is 0; the row that answers 2 shows that the flow takes such a return
// for a failure as well.
void LibraryFault(const char* entry, int nth = 1, uint8_t answer = 0) {
    sim::LibraryStandins::Instance().AddFault(sim::LibraryFault::Fail(entry, 0x07, nth).Answer(answer));
}

// Puts the fault off until the row is run. It goes into the library object that all tests share
// and not into the drive, so the drive argument is ignored and the loops have to call ClearFaults
// before the next row.
std::function<void(sim::NvmeDrive&)> Lib(const char* entry, int nth = 1, uint8_t answer = 0) {
    return [=](sim::NvmeDrive&) { LibraryFault(entry, nth, answer); };
}

// This fault is kept by the drive's own firmware, so it disappears with the station when the next
// row makes a new one. The nth matching command is refused; earlier and later ones are carried
// out.
std::function<void(sim::NvmeDrive&)> Vendor(uint8_t opcode, uint8_t sub, int nth = 1) {
    return [=](sim::NvmeDrive& d) { d.Firmware().AddFault(sim::VendorFault::Status(opcode, sub, 0, 0x06, nth)); };
}

// Rows that name an nth call depend on how often the flow makes that call. The run-mode check
// comes four times in an ordinary run: at the start (0x01), in the MPISP step (0x20), after the
// loader (again 0x20) and after the reset (0x61). Likewise, drive information is read once for
// each of the two compares, so its second read belongs to the info block. Adding such a call to
// the flow shifts the numbers of the rows behind it.
const FailureRow kFailures[] = {
    {"run mode at the start", Lib("_ZelPtestCheckRunMode"), 0x01, 0x02, 0x01, "Init Memory Fail(01)"},
    {"run mode in the MPISP step", Lib("_ZelPtestCheckRunMode", 2), 0x20, 0x02, 0x01, "Download MPISP Fail(20)"},
    {"drive information", Lib("_ZelPtestReadDriveInfo"), 0x20, 0x25, 0x1D, "Download MPISP Fail(20)"},
    {"erase counts", Lib("_ZelDataInVendorCmdReadGlobEraseCnt"), 0x20, 0x03, 0x02, "Download MPISP Fail(20)"},
    {"flash ID", Vendor(vendorop::kDataIn, vendorop::kFlashId), 0x20, 0x30, 0x00, "Download MPISP Fail(20)"},
    {"packet download", Vendor(vendorop::kDataOut, vendorop::kDownload), 0x20, 0x04, 0x00, "Download MPISP Fail(20)"},
    {"mode after the loader", Lib("_ZelPtestCheckRunMode", 3), 0x20, 0x05, 0x01, "Download MPISP Fail(20)"},
    {"ISP download", Lib("_ZelPtestDownloadIsp"), 0x40, 0x16, 0x16, "Download ISP Fail(40)"},
    {"info-block size", Lib("_ZelPtestCalculateInfoBlockBufSize"), 0x50, 0x17, 0x17, "Write InfoBlock Fail(50)"},
    {"info-block build", Lib("_ZelPtestGenInfoBlockBuf"), 0x50, 0x1A, 0x18, "Write InfoBlock Fail(50)"},
    {"info-block save", Lib("_ZelPtestSaveInfoBlock"), 0x50, 0x1B, 0x19, "Write InfoBlock Fail(50)"},
    {"info-block save answers 2", Lib("_ZelPtestSaveInfoBlock", 1, 2), 0x50, 0x1B, 0x19, "Write InfoBlock Fail(50)"},
    {"info-block checksum", Lib("_ZelPtestCompareInfoCheckSum"), 0x50, 0x28, 0x21, "Write InfoBlock Fail(50)"},
    {"MP-information write", Lib("_ZelPtestWriteMpInfo"), 0x51, 0x1C, 0x1A, "Write MPInfo Fail(51)"},
    {"eFuse key download", Vendor(vendorop::kDataOut, vendorop::kEfuseKey), 0x52, 0x42, 0xF0, "Download eFuse Fail(52)"},
    {"eFuse key program", Vendor(vendorop::kNoData, vendorop::kProgramEfuse), 0x53, 0x43, 0xF0, "Write eFuse Fail(53)"},
    {"MP-info compare: drive information", Vendor(vendorop::kDataIn, vendorop::kDriveInfo), 0x56, 0x25, 0x00,
     "Compare Info/MPInfo Data Fail(56)"},
    // The compare goes on after a failed page read: the signature of the empty page stands last.
    {"MP-info compare: page read", Vendor(vendorop::kDataIn, vendorop::kReadPage), 0x56, 0x46, 0x00,
     "Compare Info/MPInfo Data Fail(56)"},
    {"reset", Lib("_ZelPtestResetDrive"), 0x60, 0x1D, 0x1B, "Reset CPU Fail(60)"},
    {"ISP mode", Lib("_ZelPtestCheckRunMode", 4), 0x61, 0x1E, 0x01, "ISP Mode Fail(61)"},
    {"info-block compare: drive information", Vendor(vendorop::kDataIn, vendorop::kDriveInfo, 2), 0x56, 0x25, 0x00,
     "Compare Info/MPInfo Data Fail(56)"},
    {"info-block compare: page read", Vendor(vendorop::kDataIn, vendorop::kReadPage, 3), 0x56, 0x45, 0x00,
     "Compare Info/MPInfo Data Fail(56)"},
    {"PSID/MSID", Vendor(vendorop::kDataOut, vendorop::kPsid), 0x66, 0x48, 0xF0, "Set PSID/MSID Fail(66)"},
    {"production flag", Vendor(vendorop::kNoData, vendorop::kProductionFlag), 0x54, 0x44, 0xF0,
     "Write production flag Fail(54)"},
    {"pretest ROM version", Lib("_ZelPtestReadRomVersion"), 0x30, 0x23, 0x04, "Pretest Fail(30)"},
    {"pretest parameter table", Lib("_ZelPtestTranDriveSettingTableToParamTable"), 0x30, 0x0A, 0x09,
     "Pretest Fail(30)"},
    {"WD MPISP packet download", Vendor(vendorop::kDataOut, vendorop::kDownload), 0x21, 0x04, 0x00,
     "Download WD MPISP Fail(21)", true},
    {"WD MPISP mode", Lib("_ZelPtestCheckRunMode", 2), 0x21, 0x05, 0x01, "Download WD MPISP Fail(21)", true},
    {"WD MPISP RAM write", Lib("_ZelDataOutVendorCmdWriteRam"), 0x21, 0x3A, 0x28, "Download WD MPISP Fail(21)", true},
    {"WD MPISP RAM read", Lib("_ZelDataInVendorCmdReadRam", 2), 0x21, 0x3B, 0x29, "Download WD MPISP Fail(21)", true},
    {"WD MPISP data part", Lib("_ZelNVMePassThrough", 7), 0x21, 0x3C, 0x2A, "Download WD MPISP Fail(21)", true},
};

TEST_F(MpFlowTest, EveryCallFailsWithItsCodesAndText) {
    // The eFuse, PSID and production flag steps run only if their boxes are set, so they are
    // turned on for the whole table; otherwise the rows for 0x52, 0x53, 0x54 and 0x66 would pass
    // through without a failure.
    window_.downloadEfuseKey = true;
    window_.programEfuseKey = true;
    window_.setPsidButtonVisible = true;
    window_.psidSetChecked = true;
    window_.msidText = QStringLiteral("MSID0123456789AB");
    window_.programProductionFlag = true;
    for (const FailureRow& row : kFailures) {
        SCOPED_TRACE(row.what);
        // Library faults and their counts outlive a station, so those of the row before are
        // removed first. Otherwise a fault that was not used up could strike in this row.
        sim::LibraryStandins::Instance().ClearFaults();
        MakeStation({sim::RunMode::Isp});
        PortContext& c = testutil::Published(0);
        WorkerRun run = MakeRun(Snapshot());
        // With the second loader turned on, step 0x21 comes before the ordinary MPISP download:
        // the first packet download and the second run-mode check then fail in 0x21, where the
        // same faults give 0x20 in the other rows.
        if (row.halcyon) {
            c.HalcyonEdition = 1;
            c.DownloadSecondMpisp = 1;
            // The run's WD loader is its MPISP loader.
            auto inputs = std::make_shared<RunInputs>(*testutil::TestRunInputs());
            // The loaded slots are shared and constant, so the change is made in a copy of both
            // the inputs and the slots. The other rows go on with the images as they were loaded.
            auto runSlots = std::make_shared<RunImageSlots>(*inputs->imageSlots);
            std::memcpy(runSlots->ThirdMpispImage, runSlots->MpispImage, sizeof runSlots->ThirdMpispImage);
            inputs->imageSlots = runSlots;
            run.inputs = inputs;
            // The length is kept in the context, apart from the image bytes, so it has to follow
            // the copy made above.
            c.ThirdMpispImageLength = c.MpispImageLength;
        }
        // Comes after MakeStation, which creates the drive that takes the vendor fault and makes
        // library calls of its own while opening the drives.
        row.inject(*ports_[0]->drive);
        InitZelDiskThread t(0, run);
        // Called directly, the flow runs on the test's own thread, so codes and texts are final
        // when it returns and need no Join.
        t.Execute();
        EXPECT_EQ(t.FlowResult, 0);
        EXPECT_EQ(c.StepCode, row.step);
        EXPECT_EQ(c.ErrorCode, row.error);
        EXPECT_EQ(c.SubCode, row.sub);
        EXPECT_EQ(c.Report.Result, reportstatus::kFail);
        const QString text = ports_[0]->controls.Last();
        // Only the beginning is compared, because the codes follow the step's text. Each expected
        // text already ends with its step number, for example "Write MPInfo Fail(51)" for step
        // 0x51.
        EXPECT_TRUE(text.startsWith(QLatin1String(row.text))) << text.toStdString();
        // The vendor-command codes 0x42 to 0x44 have no error text.
        if (row.error < 0x42 || row.error > 0x44) {
            // Looks for the error code behind an opening bracket: error 0x1C of the MP-information
            // write has to appear as "(1C". No row has the same step and error code, so the step's
            // own "(51)" cannot satisfy the check by accident.
            EXPECT_TRUE(text.contains(QString::asprintf("(%02X", row.error))) << text.toStdString();
        }
    }
}

// ---------------------------------------------------------------- gates and early ends

struct EndRow {
    // One run that ends without an error, though not always at the last step. The flow result, the
    // report's result and the drive's mode are kept as separate expectations because they do not
    // move together.
    const char* what;
    std::function<void(PortContext&, WorkerRun&)> set;
    bool pass;
    uint8_t step;
    // An early end can return 1 from the flow and still leave the report's result at fail, since
    // the port did no full production. The ISP check column stays at none wherever that check was
    // not made.
    uint32_t resultWord, checkIspWord;
    sim::RunMode modeAfter;
    const char* lastText;  // prefix of the port's last text; null: not checked
};

// The first four rows end before the CPU reset, so their drives are left in MPISP mode. With
// neither pretest nor ISP download, the drive stays in the ISP mode it started in and the flow
// still reaches 0x63. The last row changes nothing and gives the full pass to compare the others
// with.
const EndRow kEnds[] = {
    {"same-grade check", [](PortContext& c, WorkerRun&) { c.OnlyCheckSameGrade = 1; }, true, 0x72,
     reportstatus::kFail, reportstatus::kNone, sim::RunMode::Mpisp, nullptr},
    {"system-block dump", [](PortContext& c, WorkerRun&) { c.DumpSysBlockMode = 1; }, true, 0x30,
     reportstatus::kFail, reportstatus::kNone, sim::RunMode::Mpisp, "Dump system block complete"},
    {"whole-card erase", [](PortContext& c, WorkerRun&) { c.EraseWholeCard = 1; }, true, 0x30, reportstatus::kFail,
     reportstatus::kNone, sim::RunMode::Mpisp, "Erase whole card complete"},
    {"no-reset bring-up", [](PortContext&, WorkerRun& r) { r.mpNoResetCpuChecked = true; }, true, 0x56,
     reportstatus::kPass, reportstatus::kNone, sim::RunMode::Mpisp, "Prepare to bring up ISP"},
    {"neither pretest nor ISP", [](PortContext& c, WorkerRun&) { c.DoPretest = 0; c.ProgramIsp = 0; }, true, 0x63,
     reportstatus::kPass, reportstatus::kNone, sim::RunMode::Isp, nullptr},
    {"no optional box", [](PortContext&, WorkerRun&) {}, true, 0x63, reportstatus::kPass,
     reportstatus::kPass, sim::RunMode::Isp, "Pass"},
};

TEST_F(MpFlowTest, GatesAndEarlyEnds) {
    for (const EndRow& row : kEnds) {
        SCOPED_TRACE(row.what);
        MakeStation({sim::RunMode::Isp});
        WorkerRun run = MakeRun(Snapshot());
        // Applied before the thread is made, so that the thread starts with both the changed
        // context and the changed run.
        row.set(testutil::Published(0), run);
        InitZelDiskThread t(0, run);
        t.Execute();
        const PortContext& c = testutil::Published(0);
        EXPECT_EQ(t.FlowResult, row.pass ? 1 : 0) << ports_[0]->controls.Last().toStdString();
        EXPECT_EQ(c.StepCode, row.step);
        EXPECT_EQ(c.ErrorCode, 0);
        EXPECT_EQ(c.Report.Result, row.resultWord);
        EXPECT_EQ(c.Report.CheckISP, row.checkIspWord);
        EXPECT_EQ(ports_[0]->drive->Firmware().Mode(), row.modeAfter);
        // Bit 0 stands for port 0. It is set just in the no-reset row, the one that ends at step
        // 0x56, and has to be clear in the others.
        EXPECT_EQ(t.Masks().BringUpPortMask.load(), row.step == 0x56 ? 1u : 0u);
        if (row.lastText) {
            EXPECT_TRUE(ports_[0]->controls.Last().startsWith(QLatin1String(row.lastText)))
                << ports_[0]->controls.Last().toStdString();
        }
        // No eFuse key, PSID or production flag without their boxes.
        EXPECT_TRUE(ports_[0]->drive->Firmware().EfuseKey().empty());
        EXPECT_TRUE(ports_[0]->drive->Firmware().PsidBlock().empty());
        EXPECT_FALSE(ports_[0]->drive->Firmware().ProductionFlag());
    }
}

// Option 3 with a burn-in check is asked for on a drive that already runs its ISP firmware. The
// flow changes the request itself: the option drops from 3 to 2 and the check is switched off, so
// the run passes without a burn-in result.
TEST_F(MpFlowTest, AnIspDriveWithPretestOption3KeepsNoBurnInResult) {
    MakeStation({sim::RunMode::Isp});
    PortContext& c = testutil::Published(0);
    c.PretestOption = 3;
    c.CheckRdtResult = 1;
    InitZelDiskThread t(0, MakeRun(Snapshot()));
    t.Execute();
    EXPECT_EQ(t.FlowResult, 1);
    EXPECT_EQ(c.PretestOption, 2u);
    EXPECT_EQ(c.CheckRdtResult, 0);
    // Byte 104 is offset 0x68, the word that the production-mode test below expects to be 1 for a
    // drive in ISP mode.
    EXPECT_EQ(c.DriveSettingTable[104], 1);
}

// With a change of flash ID asked for by the drive-setting table, the flash ID
// is read again after the change: a refused re-read fails the pretest with
// "Read FlashID Fail" instead of leaving the table naming the old flash.
TEST_F(MpFlowTest, AFailedFlashIdReadAfterTheChangeFailsThePretest) {
    MakeStation({sim::RunMode::Isp});
    PortContext& c = testutil::Published(0);
    // This bit asks the pretest to change the flash ID. It is added with OR, so the rest of the
    // table built by MakeStation stays as it was.
    c.DriveSettingTable[192] |= 0x04;
    // The MPISP step reads the flash ID once, the change reads it before and after.
    ports_[0]->drive->Firmware().AddFault(sim::VendorFault::Status(vendorop::kDataIn, vendorop::kFlashId, 0, 0x06, 3));
    InitZelDiskThread t(0, MakeRun(Snapshot()));
    t.Execute();
    EXPECT_EQ(t.FlowResult, 0);
    EXPECT_EQ(c.StepCode, 0x30);
    // The error code is that of the refused flash ID read in the failure table, but the step is
    // now 0x30 instead of 0x20: the first read in the MPISP step went well, so only the pretest
    // can have failed.
    EXPECT_EQ(c.ErrorCode, 0x30);
    EXPECT_EQ(c.Report.Result, reportstatus::kFail);
    EXPECT_TRUE(ports_[0]->controls.Last().startsWith(QLatin1String("Pretest Fail(30)")))
        << ports_[0]->controls.Last().toStdString();
}

// Checks the drive's side of the optional steps by reading back what the firmware received. The
// failure table turns the same boxes on but sees only codes and texts.
TEST_F(MpFlowTest, TheOptionalDriveStepsProgramWhatTheirBoxesAskFor) {
    window_.downloadEfuseKey = true;
    window_.programEfuseKey = true;
    window_.setPsidButtonVisible = true;
    window_.psidSetChecked = true;
    window_.msidText = QStringLiteral("MSID0123456789ABCDEF");  // 16 characters are sent
    window_.programProductionFlag = true;
    MakeStation({sim::RunMode::Rom});
    InitZelDiskThread t(0, MakeRun(Snapshot()));
    t.Execute();
    ASSERT_EQ(t.FlowResult, 1) << ports_[0]->controls.Last().toStdString();
    sim::DriveFirmware& fw = ports_[0]->drive->Firmware();
    EXPECT_EQ(fw.EfuseKey().size(), 1024u);
    EXPECT_TRUE(fw.EfuseProgrammed());
    EXPECT_TRUE(fw.ProductionFlag());
    // The block is 512 bytes: 32 characters of PSID, then 16 of MSID from offset 32, and zeros up
    // to the end. The window's text has 20 characters, so the final CDEF must not show up at
    // offset 48, and a longer copy would fail the comparison.
    std::vector<uint8_t> psid(512, 0);
    const char* text = testutil::Published(0).Psid;
    std::memcpy(psid.data(), text, 32);
    std::memcpy(psid.data() + 32, "MSID0123456789AB", 16);
    EXPECT_EQ(fw.PsidBlock(), psid);
}

// The PSID and MSID appear in no trace line and no dump in the clear.
TEST_F(MpFlowTest, SecretsStayOutOfTheTraceAndTheDumps) {
    // Set before MakeStation and Snapshot, since the first hands SystemIni to the MP information
    // builder and the second takes it for the run.
    SystemIni.ShowSupportPSID = 1;
    window_.setPsidButtonVisible = true;
    window_.psidSetChecked = true;
    window_.msidText = QStringLiteral("MSIDSECRET123456");
    images_.station.Folder(QStringLiteral("Log File/Trace"));
    // The template carries the MSID the window holds.
    LinuxExportRequest export_;
    // Replaces the template that SetUp exported by one with the MSID in it. It has to precede
    // MakeStation, which builds the port's MP information from the template.
    export_.templateSteps = MakeMpInfoTemplateSteps([] {
        MpInfoTemplateInputs in;
        in.msidText = QStringLiteral("MSIDSECRET123456");
        return in;
    });
    export_.load.partName = QLatin1String(kPart);
    ASSERT_TRUE(SaveFileForLinuxBin(export_, testutil::TestImages()));
    MakeStation({sim::RunMode::Isp});
    testutil::Published(0).TraceLogEnabled = 1;
    // Twice: the second run also dumps the MP information the drive holds.
    for (int pass = 0; pass < 2; ++pass) {
        InitZelDiskThread t(0, MakeRun(Snapshot()));
        t.Execute();
        ASSERT_EQ(t.FlowResult, 1) << "run " << pass << ": " << ports_[0]->controls.Last().toStdString();
    }
    // Proves that the MSID really is in the MP information. Without this, a template that lost it
    // would let the searches below succeed with nothing to hide.
    ASSERT_TRUE(QByteArray(reinterpret_cast<const char*>(testutil::Published(0).MpInfo.data()), 8192)
                    .contains("MSIDSECRET123456"));
    // The run start's load made the day's dump folder below "TestResult".
    ASSERT_TRUE(testutil::TestImages().DumpFolder.contains(QLatin1String("TestResult")));
    testutil::TestImages().DumpFolder.clear();
    const QByteArray psid("PSID0123456789ABCDEF0123456789AB");
    const QByteArray msid("MSIDSECRET123456");
    int files = 0;
    bool traceSeen = false;
    QDirIterator it(images_.station.Root(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Only dumps and traces are searched. Other files below the root, such as the template
        // exported above with its MSID, are allowed to hold the text.
        if (!path.contains(QLatin1String("TestResult")) && !path.contains(QLatin1String("Trace"))) continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ++files;
        EXPECT_FALSE(bytes.contains(psid)) << path.toStdString();
        EXPECT_FALSE(bytes.contains(msid)) << path.toStdString();
        if (path.contains(QLatin1String("Trace"))) {
            traceSeen = true;
            // The trace may show the last four characters of the PSID and has asterisks for the
            // rest. The line has to be present, so leaving the PSID out of the trace altogether
            // would fail as well.
            EXPECT_TRUE(bytes.contains("Device PSID:****************************89AB")) << bytes.left(400).constData();
            EXPECT_TRUE(bytes.contains("Step7.1: Set PSID/MSID"));
        }
    }
    EXPECT_TRUE(traceSeen);
    // A search that met no files would find no secret either. This and the check that a trace was
    // seen keep the test from passing on an empty folder.
    EXPECT_GT(files, 10);
}

TEST_F(MpFlowTest, AProducedDriveIsPretestedAndProducedAgainWithItsBadBlocks) {
    // The flash has bad blocks 7 and 901. The first run scans them; the second
    // finds the info block the first wrote and takes the original bad-block
    // status back from it instead of scanning.
    MakeStation({sim::RunMode::Rom});
    // The station is not made again between the two passes, so this reference stays valid and the
    // second pass meets the drive as the first one left it, in ISP mode.
    sim::DriveFirmware& fw = ports_[0]->drive->Firmware();
    std::vector<uint8_t> infoBlock[2];
    uint32_t spare[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        InitZelDiskThread t(0, MakeRun(Snapshot()));
        t.Execute();
        const PortContext& c = testutil::Published(0);
        ASSERT_EQ(t.FlowResult, 1) << ports_[0]->controls.Last().toStdString();
        EXPECT_EQ(c.ErrorCode, 0);
        EXPECT_EQ(c.Report.Pretest, reportstatus::kPass);
        EXPECT_EQ(fw.Mode(), sim::RunMode::Isp);
        // The context counts bad blocks per channel and chip enable, so they are summed. The total
        // has to be 2 in both passes, whether the blocks were scanned or taken back from the info
        // block.
        uint32_t bad = 0;
        for (const auto& ch : c.ChCeBadTotals)
            for (uint32_t n : ch) bad += n;
        EXPECT_EQ(bad, 2u);
        spare[pass] = c.Report.SpareBlocks;
        const uint32_t sectors = sim::LibraryStandins::Instance().StateOf(sim_->station.Drives()[0]).infoBlockSectors;
        ASSERT_GT(sectors, 0u);
        // The size comes from the library's own record of the info block in sectors of 512 bytes.
        // It is checked to be above zero first, since two empty reads would compare as equal.
        infoBlock[pass] = fw.InfoBlock(0, sectors * 512);
    }
    EXPECT_EQ(spare[1], spare[0]);
    // 4096 / 32 is 128, and the two bad blocks come off it, leaving 126. The line above makes sure
    // that the second pass neither counts them twice nor forgets them.
    EXPECT_EQ(spare[0], 4096u / 32 - 2);
    // The info block written again holds the same bad-block status maps.
    EXPECT_EQ(infoBlock[1], infoBlock[0]);
}

TEST_F(MpFlowTest, ProductionModeFitsEachPortsTableToTheModeItsDriveIsIn) {
    // Ports 0-2: a drive in ROM code, one running its ISP firmware, one running
    // the burn-in firmware.
    MakeStation({sim::RunMode::Rom, sim::RunMode::Isp, sim::RunMode::Isp}, [](size_t i, sim::DriveConfig& c) {
        c.firmwareState.burnInFirmware = i == 2;
    });
    // A changed copy of the settings is handed straight to BuildPortCardParameters, so the global
    // SystemIni is not touched. No flow is run in this test; it looks at the prepared table alone.
    __SYSTEM_INI station = SystemIni;
    station.EnProductionMode = 1;
    station.DoNotEraseBad = 0;
    struct Case {
        uint32_t pretestOption;  // of the port afterwards
        uint32_t optionBits;     // word 0x18 beyond the configuration's option
        uint32_t eraseBad;       // word 0x34
        uint32_t word68;
    };
    // One row per port, in the order of the station. All three go in with option 1. The ROM drive
    // and the ISP drive keep it, with the ISP drive gaining bit 1 in word 0x18; the drive with
    // burn-in firmware comes out with option 3, both low bits set and no bad-block erase.
    const Case cases[] = {{1, 0x80000000u, 64, 0}, {1, 0x80000002u, 64, 1}, {3, 0x80000003u, 0, 0}};
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        PortContext& c = testutil::Published(p);
        c.PretestOption = 1;
        PortCardTexts texts;
        texts.snStart = QStringLiteral("QVFT00000001");
        texts.snMask = QStringLiteral("QVFT########");
        texts.flashListText = QLatin1String(kPart);
        ASSERT_TRUE(BuildPortCardParameters(c, testutil::TestImages(), TestProcedure, station, texts));
        auto word = [&c](size_t at) {
            // Copied byte by byte because a word inside the byte table need not be aligned for a
            // direct read.
            uint32_t v = 0;
            std::memcpy(&v, c.DriveSettingTable + at, 4);
            return v;
        };
        EXPECT_EQ(c.PretestOption, cases[p].pretestOption);
        // The mask picks the top bit and the two low ones. The configuration's own option is
        // merged into the low bits, so it is added to the expectation: with option 0, port 1 gives
        // 0x80000002, and with option 1 it gives 0x80000003.
        EXPECT_EQ(word(0x18) & 0x80000003u, cases[p].optionBits | (TestProcedure.PretestOption & 3u));
        EXPECT_EQ(word(0x34), cases[p].eraseBad);
        EXPECT_EQ(word(0x40), 1u);
        // A 0 in this column means that the word is left unchecked for that port, not that it has
        // to be 0.
        if (cases[p].word68) {
            EXPECT_EQ(word(0x68), 1u);
        }
    }
}

TEST_F(MpFlowTest, AChangedIspPackageStopsThePort) {
    MakeStation({sim::RunMode::Rom});
    // The file is overwritten after the station and its ports are ready, so the preparation
    // succeeds and the change is noticed during the run, at the ISP download step.
    images_.station.Bytes(QStringLiteral("File For Linux Tool/5520RN_ISP_Package_A2.bin"), QByteArray(4096, '\x11'));
    InitZelDiskThread t(0, MakeRun(Snapshot()));
    t.Execute();
    const PortContext& c = testutil::Published(0);
    EXPECT_EQ(t.FlowResult, 0);
    EXPECT_EQ(c.StepCode, 0x40);
    EXPECT_EQ(c.ErrorCode, 0x16);
    // A failed library download gives sub code 0x16 in the failure table. The 0xF1 here tells the
    // two apart, although step and error are the same.
    EXPECT_EQ(c.SubCode, 0xF1);
    EXPECT_EQ(c.Report.DL_ISP, reportstatus::kFail);
    EXPECT_FALSE(ports_[0]->drive->Firmware().IspPresent());
}

TEST_F(MpFlowTest, AChangedTemplateStopsThePortsPreparation) {
    // The block has the full 8192 bytes and differs only in content, so it is not its length that
    // stops the preparation. No station is needed, since the call has to fail before it uses a
    // drive.
    images_.station.Bytes(QStringLiteral("File For Linux Tool/MPInfo5520RN.bin"), QByteArray(8192, '\x22'));
    PortContext& c = testutil::Published(0);
    ClearPortContext(c);
    PortImageInputs inputs;
    PortMpInfoRequest request;
    EXPECT_FALSE(BuildPortMpInfo(c, testutil::TestImages(), TestProcedure, SystemIni, inputs, request));
    EXPECT_EQ(images_.LastMessage(), "Load MPINFO5520RN.bin Fail");
}

TEST_F(MpFlowTest, AnAutomaticHalcyonRunLeavesItsResultMarker) {
    MakeStation({sim::RunMode::Isp});
    RunSnapshot snapshot = Snapshot();
    snapshot.systemIni.Halcyon = 1;
    // A global flag, set only around the run and put back before the result is checked. No fatal
    // check stands between the two assignments, so a failure cannot leave it on for later tests.
    AutoStartFlag = 1;
    LibraryFault("_ZelPtestResetDrive");
    InitZelDiskThread t(0, MakeRun(snapshot));
    t.Execute();
    AutoStartFlag = 0;
    EXPECT_EQ(images_.station.Read(QStringLiteral("InitCardResult.log")), QByteArray("Fail"));
}

TEST_F(MpFlowTest, AFailedLibraryCallCopiesTheLibraryStatus) {
    MakeStation({sim::RunMode::Rom});
    // 0x5C differs from the 0x07 of the other injected faults, so finding it in the context shows
    // that the status came from this very call. 0x1A is the number of the MP-information write,
    // the same value that the failure table expects as its sub code.
    sim::LibraryStandins::Instance().AddFault(sim::LibraryFault::Fail("_ZelPtestWriteMpInfo", 0x5C));
    InitZelDiskThread t(0, MakeRun(Snapshot()));
    t.Execute();
    EXPECT_EQ(testutil::Published(0).LibraryCallIndex, 0x1A);
    EXPECT_EQ(testutil::Published(0).LibraryReturnCode, 0x5C);
    EXPECT_EQ(testutil::Published(0).Report.DL_ISP, reportstatus::kFail);
}

// The trace of a failed port ends with the step that failed and the codes the
// report line's last column shows.
TEST_F(MpFlowTest, AFailedPortsTraceEndsWithTheFailingStepAndItsCodes) {
    images_.station.Folder(QStringLiteral("Log File/Trace"));
    MakeStation({sim::RunMode::Rom});
    testutil::Published(0).TraceLogEnabled = 1;
    sim::LibraryStandins::Instance().AddFault(sim::LibraryFault::Fail("_ZelPtestWriteMpInfo", 0x5C));
    InitZelDiskThread t(0, MakeRun(Snapshot()));
    t.Execute();
    ASSERT_EQ(t.FlowResult, 0);
    const PortContext& c = testutil::Published(0);
    // For this fault the values are step 51, error 1C, sub 1A and library status 5C, which gives
    // "511C(1A5C)".
    const QString code = QString::asprintf("%02X%02X(%02X%02X)", int(c.StepCode), int(c.ErrorCode), int(c.SubCode),
                                           int(c.LibraryReturnCode));
    // The path is kept with backslashes, which Qt does not take as separators on Linux, so they
    // are turned into slashes before the file is opened.
    QFile trace(QString::fromLatin1(t.TraceLogPath).replace(QLatin1Char('\\'), QLatin1Char('/')));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly)) << trace.fileName().toStdString();
    // Trimmed before splitting, because the newline at the end would otherwise yield an empty last
    // line.
    const QList<QByteArray> lines = trace.readAll().trimmed().split('\n');
    EXPECT_EQ(lines.last().trimmed(),
              QString::asprintf("Fail: step %02X, error %02X, sub %02X, library call 1A returned 5C (report code %s)",
                                int(c.StepCode), int(c.ErrorCode), int(c.SubCode), qPrintable(code))
                  .toLatin1());
}

// Real threads and virtual time meet here, so the order matters: wait until the library call is
// entered, let it hang for five virtual seconds, cancel, and then see how soon the worker ends.
TEST_F(MpFlowTest, AHungLibraryCallEndsWithTheWorkersCancelToken) {
    MakeStation({sim::RunMode::Isp});
    sim::LibraryStandins::Instance().AddFault(sim::LibraryFault::Hang("_ZelPtestDownloadIsp"));
    // The test thread takes part in time: while it runs, time stands still.
    plat::ClockParticipants places(1, sim_->clock);
    plat::ClockParticipants::Member self(places);
    const WorkerRun run = MakeRun(Snapshot());
    PortThreads[0] = std::make_unique<PortWorker>(0, run);
    // Held through a shared pointer of the test's own, so the results can still be read after the
    // worker has been abandoned.
    std::shared_ptr<InitZelDiskThread> state = PortThreads[0]->State();
    {
        // While this object lives, the test thread no longer holds the clock back, so the worker's
        // waits can advance time. Without it, the loop for 5000 ms would spin for ever on a clock
        // that stands still.
        plat::ClockOutsideWait waiting(sim_->clock);
        auto& lib = sim::LibraryStandins::Instance();
        while (lib.CallCount("_ZelPtestDownloadIsp") == 0) QThread::yieldCurrentThread();
        const uint64_t entered = sim_->clock.ElapsedMs();
        while (sim_->clock.ElapsedMs() < entered + 5000) QThread::yieldCurrentThread();  // hangs on
    }
    EXPECT_FALSE(state->Ended());
    const uint64_t atCancel = sim_->clock.ElapsedMs();
    PortThreads[0]->Abandon();
    // The test thread holds the clock again, so a limit in virtual milliseconds might never run
    // out. The loop is bounded by its number of turns instead.
    for (int i = 0; i < 20000000 && !state->Ended(); ++i) QThread::yieldCurrentThread();
    ASSERT_TRUE(state->Ended());
    EXPECT_LE(sim_->clock.ElapsedMs() - atCancel, 100u);
    EXPECT_EQ(state->FlowResult, 0);
    // Read through the state and not through the published context. The codes have to be those of
    // the time-out, not 0x40 of the ISP download step in which the call was hanging.
    EXPECT_EQ(state->Context->StepCode, 0xF0);
    EXPECT_EQ(state->Context->ErrorCode, 0x90);
    // The time-out codes alone: nothing of the step the cancel cut short.
    EXPECT_EQ(state->Context->SubCode, 0);
}

// A drive produced with its burn-in result checked keeps the result in the info
// block it was given; the drive information names the page where it lies, so a
// later pretest takes it from there (the library's copy is gone by then).
TEST_F(MpFlowTest, ABurnInResultKeptInTheInfoBlockIsFoundAgain) {
    // the drive names another page before its info block is saved
    MakeStation({sim::RunMode::Rom}, [](size_t, sim::DriveConfig& c) { c.firmwareState.romResultPage = 12; });
    sim::DriveFirmware& fw = ports_[0]->drive->Firmware();
    std::vector<uint8_t> result(0x28000, 0);
    std::memcpy(result.data(), "RDT@", 4);
    result[8] = 1;  // finished; error word 0
    // A pattern that wraps at 256: index 16 gives 208 and index 20 gives 260 - 256 = 4.
    // Neighbouring bytes differ, so a copy placed at a wrong offset cannot match.
    for (size_t i = 16; i < 0x400; ++i) result[i] = uint8_t(i * 13);
    fw.SetBurnInResult(result);
    testutil::Published(0).CheckRdtResult = 1;
    {
        InitZelDiskThread t(0, MakeRun(Snapshot()));
        t.Execute();
        ASSERT_EQ(t.FlowResult, 1) << ports_[0]->controls.Last().toStdString();
    }
    // Where the drive information says the result begins, the info block holds it.
    const std::vector<uint8_t> info = fw.DriveInfo();
    // The station started with page 12, so another value shows that the drive information was
    // renewed when the info block was saved, and that the offset below is not worked out from the
    // old page.
    EXPECT_NE(info[191], 12);
    // The two bytes of the drive information multiply to a count of 512-byte sectors, which gives
    // the byte offset of the result within the info block.
    const uint32_t from = uint32_t(info[67]) * info[191] * 512;
    const uint32_t sectors = sim::LibraryStandins::Instance().StateOf(sim_->station.Drives()[0]).infoBlockSectors;
    // Has to hold before the comparison below: std::equal with one end iterator does not know
    // where the second range ends and would read past a shorter block.
    ASSERT_GE(sectors * 512u, from + result.size());
    const std::vector<uint8_t> block = fw.InfoBlock(0, sectors * 512);
    EXPECT_TRUE(std::equal(result.begin(), result.end(), block.begin() + from));

    // Produced again from ROM code with the result kept: the library no longer has
    // it, so only the info block can give it.
    fw.SetBurnInResult({});
    fw.Reset(true);
    testutil::Published(0).CheckRdtResult = 0;
    testutil::Published(0).KeepRdtResult = 1;
    InitZelDiskThread t(0, MakeRun(Snapshot()));
    t.Execute();
    EXPECT_EQ(t.FlowResult, 1) << ports_[0]->controls.Last().toStdString();
    EXPECT_EQ(testutil::Published(0).ErrorCode, 0);
    EXPECT_EQ(t.MpispStatus1, 1);  // found in the info block
    // The call count covers both runs, since nothing resets it between them. A count of 2 would
    // mean that the second run asked the library instead of reading the info block.
    EXPECT_EQ(sim::LibraryStandins::Instance().CallCount("_ZelPtestCheckRDTReport"), 1);  // the first run's only
}


// ---------------------------------------------------------------- the steps in order

// A passing run with every drive-side box walks the steps in their order, each
// with its trace line and its progress text and percent; a failure marks the
// report column of its step.
TEST_F(MpFlowTest, TheStepsRunInOrderAndAFailureMarksItsColumn) {
    // All boxes are on so that the optional steps 5.1, 5.2, 7.1 and 7.2 appear in the lists below.
    // They stay on for the column rows too, which need them for the eFuse, PSID and production
    // flag failures.
    window_.downloadEfuseKey = true;
    window_.programEfuseKey = true;
    window_.setPsidButtonVisible = true;
    window_.psidSetChecked = true;
    window_.msidText = QStringLiteral("MSID0123456789AB");
    window_.programProductionFlag = true;
    images_.station.Folder(QStringLiteral("Log File/Trace"));
    MakeStation({sim::RunMode::Rom});
    testutil::Published(0).TraceLogEnabled = 1;
    {
        InitZelDiskThread t(0, MakeRun(Snapshot()));
        t.Execute();
        ASSERT_EQ(t.FlowResult, 1) << ports_[0]->controls.Last().toStdString();
        QFile trace(QString::fromLatin1(t.TraceLogPath).replace(QLatin1Char('\\'), QLatin1Char('/')));
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly)) << trace.fileName().toStdString();
        QStringList steps;
        for (const QByteArray& line : trace.readAll().split('\n')) {
            const QString text = QString::fromLatin1(line).trimmed();
            if (text.startsWith(QLatin1String("Step")) || text.startsWith(QLatin1String("Final")) ||
                text.startsWith(QLatin1String("<")))
                steps << text;
        }
        // The steps with their sub-steps, as the trace shows them.
        const QStringList expected = {
            "Step0: Init Memory",
            "Step1: Download MPISP", "<1>ZelPtestCheckRunMode()", "<3>DownloadMPISPBySmallPacket()",
            "<4>ZelPtestCheckRunMode()",
            "Step2: Do Pretest", "<1>ZelPtestReadRomVersion()", "<3>ZelPtestChkGPIOSetting()",
            "<4>ZelPtestDumpSysBlock()", "<6>ZelPtestRefRTLastBad()", "<7>ZelPtestSramTest()",
            "<8>ZelPtestFlashConnectivityTest()", "<9>ZelPtestSetChCeMap()", "<10>ZelPtestTranDriveSettingTableToParamTable()",
            "<11>ZelPtestSetCardMode()", "<12>DoCheckDeviceFlashConfiguration()", "<13>ZelPtestTranRTC()",
            "<15>ZelPtestTranAdj()", "<18>ZelPtestScanEraseBadBlock()", "<19>ZelPtestGenBadBlockBitMap()",
            "<20>ZelPtestCalBadBlockCnt()", "<21>ZelPtestScanOrgBadBlock()", "<22>ZelPtestGenBadBlockBitMap()",
            "<23>ZelPtestCalBadBlockCnt()", "<27>ZelPtestCalBadBlockCnt()", "<28>ZelPtestGenBadBlockBitMap()",
            "<29>ZelPtestSetSystemBlockAndBoundaryBlock()", "<30>ZelPtestGenDiffAddrTable()", "<31>ZelPtestSetDiskCapacity()",
            "Step3: Download ISP", "<1>ZelPtestDownloadIsp()",
            "Step4: Write Info Block", "<1>ZelPtestCalculateInfoBlockBufSize()", "<2>ZelPtestGenInfoBlockBuf()",
            "<3>ZelPtestSaveInfoBlock()", "<4>ZelPtestCompareInfoCheckSum()",
            "Step5: Write MP Info", "<1>ZelPtestWriteMpInfo()",
            "Step5.1: Download eFuse Key",
            "Step5.2: Program eFuse Key", "<3>CompareMPInfoData()",
            "Step6: Reset CPU", "<1>ZelPtestResetDrive()",
            "Step7: Check If ISP Mode", "<1>ZelPtestCheckRunMode()", "<2>CheckMPInfoAndInfoBlockData()",
            "Step7.1: Set PSID/MSID",
            "Step7.2: Program production flag",
            "Final: Update Device Information",
        };
        // Joined into one text so that a mismatch shows both sequences in full instead of a single
        // index.
        EXPECT_EQ(steps.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
        // The progress of the steps: each text after its percent, then the pass text.
        QStringList shown = ports_[0]->controls.Shown();
        ASSERT_FALSE(shown.isEmpty());
        // Taken off before the list is compared, because this text goes on with details of the
        // firmware and can only be matched by its beginning.
        EXPECT_TRUE(shown.takeLast().startsWith(QLatin1String("100 Pass! Firmware : ")));
        // The percents are not strictly rising: they fall from 89 back to 88 at "Set PSID/MSID".
        // Several steps also share one percent, so both the number and the text belong to the
        // comparison.
        const QStringList progress = {
            "0 Download MPISP", "9 Check IC ROM", "10 Check GPIO Setting", "12 Dump System Block",
            "13 Ref. Last Bad", "15 Check SRAM Test", "20 Flash Connectivity Test", "25 Generate CH/CE Map",
            "30 Tran Database to ParamTable", "40 Set Card Mode", "40 Tran RTC", "50 TranAdj",
            "55 Scan Erase Bad Block", "55 Scan Org Bad Block", "55 Gen Org Bad Block BitMap", "60 Update Total Bad Block Status",
            "62 Set System Block and First Block", "65 Gen Diff Addr Table", "70 Set Disk Capacity", "75 Download Isp",
            "80 Calculate Info Block Buf Size", "85 Gen Info Block Buf", "86 Save Info Block", "87 Write MpInfo",
            "88 Download eFuse Key", "88 Program eFuse Key", "88 Reset Drive", "89 Check ISP Mode",
            "89 Read MPInfo/Info Block Compare", "88 Set PSID/MSID", "88 Program production flag",
        };
        EXPECT_EQ(shown.join(QLatin1Char('\n')).toStdString(), progress.join(QLatin1Char('\n')).toStdString());
        const PortContext& c = testutil::Published(0);
        EXPECT_EQ(c.StepCode, stepcode::kUpdateDeviceInfo);
        EXPECT_EQ(c.Report.Pretest, reportstatus::kPass);
        EXPECT_EQ(c.Report.DL_ISP, reportstatus::kPass);
        EXPECT_EQ(c.Report.CheckISP, reportstatus::kPass);
        EXPECT_EQ(c.Report.QcCheck, reportstatus::kNone);
        EXPECT_EQ(c.Report.CopyCompare, reportstatus::kNone);
    }

    struct ColumnRow {
        const char* what;
        std::function<void(sim::NvmeDrive&)> inject;
        uint32_t pretest, dlIsp, checkIsp;
    };
    const uint32_t none = reportstatus::kNone, pass = reportstatus::kPass, fail = reportstatus::kFail;
    // The column follows the kind of step and not its place in the flow. A failed MPISP download
    // counts as a pretest failure, and PSID or production flag failures turn the download column
    // to fail although the ISP check has already passed. A failed compare marks none of the three
    // columns, so it leaves pass, pass and none.
    const ColumnRow rows[] = {
        {"MPISP", Lib("_ZelPtestCheckRunMode", 2), fail, none, none},
        {"pretest", Lib("_ZelPtestReadRomVersion"), fail, none, none},
        {"ISP download", Lib("_ZelPtestDownloadIsp"), pass, fail, none},
        {"MP information", Lib("_ZelPtestWriteMpInfo"), pass, fail, none},
        {"eFuse key", Vendor(vendorop::kDataOut, vendorop::kEfuseKey), pass, fail, none},
        {"MP-info compare", Vendor(vendorop::kDataIn, vendorop::kDriveInfo), pass, pass, none},
        {"reset", Lib("_ZelPtestResetDrive"), pass, fail, none},
        {"ISP mode", Lib("_ZelPtestCheckRunMode", 4), pass, pass, fail},
        {"PSID", Vendor(vendorop::kDataOut, vendorop::kPsid), pass, fail, pass},
        {"production flag", Vendor(vendorop::kNoData, vendorop::kProductionFlag), pass, fail, pass},
    };
    for (const ColumnRow& row : rows) {
        SCOPED_TRACE(row.what);
        sim::LibraryStandins::Instance().ClearFaults();
        MakeStation({sim::RunMode::Isp});
        row.inject(*ports_[0]->drive);
        InitZelDiskThread t(0, MakeRun(Snapshot()));
        t.Execute();
        const PortContext& c = testutil::Published(0);
        EXPECT_EQ(t.FlowResult, 0);
        EXPECT_EQ(c.Report.Pretest, row.pretest);
        EXPECT_EQ(c.Report.DL_ISP, row.dlIsp);
        EXPECT_EQ(c.Report.CheckISP, row.checkIsp);
    }
}

// The checks of the programmed drive follow in their order; a failed lane check
// stops the flow before the copy compare.
TEST_F(MpFlowTest, TheChecksOfTheProgrammedDriveFollowInOrder) {
    images_.station.Folder(QStringLiteral("Log File/Trace"));
    // Both runs have the same drive and the same checks turned on; only the expected lane setting
    // differs. The second run thus shows that the lane check alone is what stops the flow.
    for (const int lane : {2, 0}) {  // X4 as the drive has it, then X1
        SCOPED_TRACE(lane);
        MakeStation({sim::RunMode::Isp});
        PortContext& c = testutil::Published(0);
        c.TraceLogEnabled = 1;
        c.DoQc = 1;
        c.CheckPcieLane = 1;
        c.DoCopyCompare = 1;
        c.CopyCompareSettings.ClearCopyCompare = 1;
        c.CopyCompareSettings.RangeType = 1;
        c.CopyCompareSettings.MB = 1;
        RunSnapshot snapshot = Snapshot();
        // Set in the snapshot's procedure, so the global TestProcedure is the same for both turns
        // of the loop.
        snapshot.procedure.PCIeLaneIndex = lane;
        InitZelDiskThread t(0, MakeRun(snapshot));
        t.Execute();
        QFile trace(QString::fromLatin1(t.TraceLogPath).replace(QLatin1Char('\\'), QLatin1Char('/')));
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
        QStringList steps;
        for (const QByteArray& line : trace.readAll().split('\n')) {
            const QString text = QString::fromLatin1(line).trimmed();
            if (text.startsWith(QLatin1String("Step")) || text.startsWith(QLatin1String("Final"))) steps << text;
        }
        const QStringList shown = ports_[0]->controls.Shown();
        // Holds for both lanes: the QC step itself succeeds before the lane check, and a failed
        // lane check does not take its pass back.
        EXPECT_EQ(c.Report.QcCheck, reportstatus::kPass);
        if (lane == 2) {
            EXPECT_EQ(t.FlowResult, 1) << shown.join(QLatin1Char('\n')).toStdString();
            // Only the tail is compared, since the steps before it are covered by the step-order
            // test. In the failing run below, the tail is two lines long and ends with the lane
            // check, so nothing may follow it, not even the "Final" line.
            EXPECT_EQ(steps.mid(steps.size() - 5).join(QLatin1Char('|')).toStdString(),
                      "Step8: Do QC|Step8.1: Check PCIe Lane|Step9: Do Copy Compare|Step9-2: Clean Copy Compare|"
                      "Final: Update Device Information");
            EXPECT_EQ(c.StepCode, stepcode::kUpdateDeviceInfo);
            EXPECT_EQ(c.Report.CopyCompare, reportstatus::kPass);
            EXPECT_EQ(c.Report.ClearCC, reportstatus::kPass);
            EXPECT_TRUE(shown.contains(QStringLiteral("99 Clean Copy Compare")));
        } else {
            EXPECT_EQ(t.FlowResult, 0);
            EXPECT_EQ(steps.mid(steps.size() - 2).join(QLatin1Char('|')).toStdString(),
                      "Step8: Do QC|Step8.1: Check PCIe Lane");
            EXPECT_EQ(c.StepCode, stepcode::kCheckPcieLane);
            EXPECT_EQ(c.ErrorCode, errorcode::kLaneMismatch);
            // None, and not fail: the copy compare was asked for but never began, and the report
            // has to show that difference.
            EXPECT_EQ(c.Report.CopyCompare, reportstatus::kNone);
            EXPECT_EQ(c.Report.ClearCC, reportstatus::kNone);
        }
    }
}

}  // namespace
