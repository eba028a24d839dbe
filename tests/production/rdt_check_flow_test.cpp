// A read-burn-in run over simulated drives holding a passed, a failed, an
// unfinished and a garbage burn-in result block (and one holding none): the
// workers run the check flow through the stand-in pretest library on virtual
// time, the run's finish stores each port's copy, and the result files and
// report texts land in "RDT File" under safe names. The vendor-command form
// reads the block through the burn-in firmware and in ROM mode.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/rdt_blocks.h"
#include "common/rdt_station.h"
#include "config/flash_database.h"
#include "config/system_ini.h"
#include "tools/sample_station.h"
#include "common/sim_station.h"
#include "common/station_folder.h"
#include "hardware/drive_layouts.h"
#include "hardware/nvme_controllers.h"
#include "hardware/pretest_library.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "production/port_context.h"
#include "production/port_worker.h"
#include "production/rdt_check_flow.h"
#include "production/rdt_read_back.h"
#include "production/rdt_result.h"
#include "production/rdt_result_text.h"
#include "production/run_snapshot.h"
#include "common/run_inputs.h"
#include "common/port_records_rig.h"
#include "sim/drive_firmware.h"
#include "sim/library_standins.h"

namespace {

using testutil::RdtStation;

class RdtCheckRun : public ::testing::Test, public RdtStation {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Prepare()); }
    void TearDown() override { Release(); }
};

TEST_F(RdtCheckRun, LibraryFormReadsEachKindOfBlock) {
    AddDrives({{"RDT-PASS-01", testutil::PassedRdtBlock(), 159},
               {"RDT-FAIL/02", testutil::FailedRdtBlock(25), 320},
               {"RDT UNFIN 03", testutil::UnfinishedRdtBlock(), 160},
               {"RDT-GARBAGE-04", testutil::GarbageRdtBlock(), 160},
               {"RDT-NONE-05", {}, 160}});
    OpenLibrary();
    const std::vector<bool> passed = RunReadBurnIn(RunSnapshot{});
    EXPECT_EQ(passed, (std::vector<bool>{true, true, true, true, false}));

    // The stored copies as the burn-in pages read them.
    ASSERT_TRUE(Results().RdtResultCopiesAllocated());
    EXPECT_EQ(Results().EightPortReadDone, 1);
    const uint8_t* pass = Results().RdtResultCopy(0);
    EXPECT_TRUE(RdtBlockReadable(pass));
    EXPECT_TRUE(IsRDTErrorCodeZero(pass));
    EXPECT_EQ(RdtSummary(Results().RdtResultCopy(1)).result, QStringLiteral("RDT Fail:Flash TimeOut,VDT Error"));
    EXPECT_EQ(RdtUnreadableText(Results().RdtResultCopy(2)), QStringLiteral("RDT is not Finish"));
    EXPECT_EQ(RdtUnreadableText(Results().RdtResultCopy(3)), QStringLiteral("RDT Result no exist(No RDT Signature)"));
    for (int p = 0; p < 4; ++p) EXPECT_EQ(Results().RdtReadInfoCopies[p].Code, 0) << p;
    EXPECT_EQ(Results().RdtReadInfoCopies[4].Code, 0x20);
    EXPECT_EQ(RdtReadFailureText(Results().RdtReadInfoCopies[4]), QStringLiteral("Cannot Find RDT Block"));
    EXPECT_EQ(QByteArray(Results().RdtReadInfoCopies[0].FirmwareVersion, 8), QByteArray("R0520ARD"));

    // Result files: a block below 160 KiB as one block, else the configured size; names made safe.
    EXPECT_EQ(Read(QStringLiteral("RDT File/RDT-PASS-01_RDT.bin")).size(), 0x28000);
    EXPECT_EQ(Read(QStringLiteral("RDT File/RDT-FAIL_02_RDT.bin")).size(), 320 * 1024);
    EXPECT_EQ(Read(QStringLiteral("RDT File/RDT_UNFIN_03_RDT.bin")).left(4), QByteArray("RDT@"));
    EXPECT_FALSE(QFile::exists(folder_.File(QStringLiteral("RDT File/RDT-NONE-05_RDT.bin"))));
    EXPECT_EQ(Read(QStringLiteral("RDT File/DBG/Status.bin")).size(), int(kLibraryStatusTableSize));
    EXPECT_FALSE(QDir(folder_.File(QStringLiteral("RDT File/RDT-FAIL"))).exists());

    // The report text of each drive, named after its serial number.
    for (size_t p = 0; p < 4; ++p) WriteRDTReportText(controllers_[p].get(), Results().RdtResultCopy(int(p)), QStringLiteral("B58R"));
    const QByteArray failed = Read(QStringLiteral("RDT File/RDT-FAIL_02_RDT.txt"));
    EXPECT_TRUE(failed.startsWith("RDT Result ==> RDT Fail\r\n\r\nB58R\r\nRDT Error Code = 0x8002\r\n"));
    EXPECT_TRUE(failed.contains("<<<   Bad Block Information   >>>"));
    EXPECT_TRUE(Read(QStringLiteral("RDT File/RDT-PASS-01_RDT.txt")).startsWith("RDT Result ==> RDT Pass\r\n"));
    EXPECT_TRUE(Read(QStringLiteral("RDT File/RDT-GARBAGE-04_RDT.txt")).contains("Bad Block Information"));
}

TEST_F(RdtCheckRun, AFailedReadNeverShowsAnOlderBlock) {
    AddDrives({{"RDT-OLD-01", {}, 160}});
    OpenLibrary();
    const std::vector<uint8_t> older = testutil::PassedRdtBlock();
    std::memcpy(testutil::Published(0).RdtBlock, older.data(), older.size());
    EXPECT_EQ(RunReadBurnIn(RunSnapshot{}), std::vector<bool>{false});
    EXPECT_FALSE(HasRDTSignature(Results().RdtResultCopy(0)));
    EXPECT_EQ(Results().RdtReadInfoCopies[0].Code, 0x20);
}

TEST_F(RdtCheckRun, VendorFormReadsThroughTheBurnInFirmwareAndInRom) {
    AddDrives({{"FW-RDT-01", testutil::FailedRdtBlock(3), 159}, {"FW-RDT-02", testutil::PassedRdtBlock(), 320}});
    drives_[1]->Firmware().SetMode(sim::RunMode::Rom);
    RunSnapshot snapshot;
    snapshot.systemIni.EnableFWPretest = 1;
    EXPECT_EQ(RunReadBurnIn(snapshot), (std::vector<bool>{true, true}));
    EXPECT_EQ(RdtSummary(Results().RdtResultCopy(0)).errorCode, QStringLiteral("0x8002"));
    EXPECT_TRUE(RdtBlockReadable(Results().RdtResultCopy(1)));
    EXPECT_EQ(QByteArray(Results().RdtReadInfoCopies[1].FirmwareVersion, 5), QByteArray("U0615"));
    // The buffer holds a whole block even when the size asks for less.
    EXPECT_EQ(Read(QStringLiteral("RDT File/FW-RDT-01_RDT.bin")).size(), 0x28000);
    EXPECT_EQ(Read(QStringLiteral("RDT File/FW-RDT-02_RDT.bin")).size(), 320 * 1024);
}

// The vendor-command form on the same port after a passed read: a read whose
// first command fails shows nothing of the earlier drive, and an ISP-mode
// drive without the burn-in firmware whose block cannot be read fails.
TEST_F(RdtCheckRun, VendorFormNeverPassesOnAnEarlierOrAMissingBlock) {
    AddDrives({{"FW-RDT-01", testutil::PassedRdtBlock(), 160}, {"FW-NOTAG-02", {}, 160}});
    drives_[1]->Firmware().SetBurnInFirmware(false);
    RunSnapshot snapshot;
    snapshot.systemIni.EnableFWPretest = 1;
    EXPECT_EQ(RunReadBurnIn(snapshot), (std::vector<bool>{true, false}));
    ASSERT_TRUE(RdtBlockReadable(Results().RdtResultCopy(0)));
    EXPECT_FALSE(HasRDTSignature(Results().RdtResultCopy(1)));

    for (const uint8_t op : {vendorop::kFlashId, vendorop::kDriveInfo}) {
        SCOPED_TRACE(int(op));
        drives_[0]->Firmware().AddFault(sim::VendorFault::Status(vendorop::kDataIn, op, 0, 0x06));
        EXPECT_EQ(RunReadBurnIn(snapshot).front(), false);
        EXPECT_FALSE(HasRDTSignature(Results().RdtResultCopy(0)));
        EXPECT_EQ(QByteArray(Results().RdtReadInfoCopies[0].FirmwareVersion, 8), QByteArray(8, '\0'));
        EXPECT_EQ(RunReadBurnIn(snapshot).front(), true);  // the drive itself still holds its block
        EXPECT_TRUE(RdtBlockReadable(Results().RdtResultCopy(0)));
    }
}

// The vendor-command form whose work buffers cannot be had still reads the
// block with buffers of its own: through the burn-in firmware, then restarting
// the drive; an ISP-mode drive without the burn-in firmware in ROM mode only,
// without a restart. The read fails; the port's step and error codes stay as
// the read began (its texts tell the failure).
struct NoMemoryRow {
    const char* serial;
    bool burnIn;
    uint32_t restarts;
};

class RdtNoMemoryRun : public RdtCheckRun, public ::testing::WithParamInterface<NoMemoryRow> {};

TEST_P(RdtNoMemoryRun, VendorFormWithoutWorkBuffersStillReadsTheBlock) {
    const NoMemoryRow& c = GetParam();
    AddDrives({{c.serial, testutil::PassedRdtBlock(), 160}}, sim::RunMode::Isp, c.burnIn);
    RunSnapshot snapshot;
    snapshot.systemIni.EnableFWPretest = 1;
    std::vector<bool> passed;
    {
        plat::ScopedAllocationFailure noWorkBuffers(0);
        passed = RunReadBurnIn(snapshot);
    }
    EXPECT_EQ(passed, std::vector<bool>{false});
    EXPECT_TRUE(RdtBlockReadable(Results().RdtResultCopy(0)));
    EXPECT_EQ(Read(QStringLiteral("RDT File/") + QLatin1String(c.serial) + QStringLiteral("_RDT.bin")).left(4),
              QByteArray("RDT@"));
    EXPECT_EQ(drives_[0]->Firmware().ResetCount(), c.restarts);
    EXPECT_EQ(testutil::Published(0).StepCode, 0);
    EXPECT_EQ(testutil::Published(0).ErrorCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Drives, RdtNoMemoryRun,
                         ::testing::Values(NoMemoryRow{"FW-NOMEM-RDT", true, 1}, NoMemoryRow{"FW-NOMEM-ROM", false, 0}),
                         [](const auto& info) { return std::string(info.param.burnIn ? "BurnInFirmware" : "RomOnly"); });

TEST_F(RdtCheckRun, DirectReadOfOnePortThroughTheLibrary) {
    QString error;
    ASSERT_TRUE(sample::WriteSampleStation(folder_.Root(), &error)) << error.toStdString();
    ReadSystemIni();
    std::memset(&FlashDbRecord, 0, sizeof FlashDbRecord);
    std::strncpy(FlashDbRecord.PartName, "B17A_TLC_512Gb_8CE", sizeof FlashDbRecord.PartName - 1);
    LookupFlashRecord(FlashDbRecord);
    AddDrives({{"RDT-PASS-01", testutil::PassedRdtBlock(), 160}, {"RDT-NONE-02", {}, 160}});
    ASSERT_NO_FATAL_FAILURE(OpenLibrary());
    const QString part = QStringLiteral("B17A_TLC_512Gb_8CE");

    std::vector<uint8_t> block(testutil::kRdtBytes, 0);
    const QString modified = QStringLiteral("DriveSetting/DriveSettingTable_modify.bin");
    folder_.Bytes(modified, QByteArray(2048, '\x5A'));
    RdtReadBackResult r = ReadRDTResultFromDrive(0, 0x0308, block.data(), part, testutil::TestImages());
    EXPECT_TRUE(r.ok) << r.failText.toStdString();
    EXPECT_EQ(block, testutil::PassedRdtBlock());
    // The table the read built is the one last built: its built half, then the base file's.
    const QByteArray table = Read(modified);
    ASSERT_EQ(table.size(), 2048);
    EXPECT_NE(table.left(1024), QByteArray(1024, '\x5A'));
    EXPECT_EQ(table.mid(1024), Read(QStringLiteral("DriveSetting/DriveSettingTable.bin")).mid(1024));
    EXPECT_EQ(r.firmwareVersion, QStringLiteral("R0520ARD"));
    EXPECT_EQ(Read(QStringLiteral("RDT File/RDT-PASS-01_RDT.bin")).size(), 0x28000);
    EXPECT_EQ(Read(QStringLiteral("RDT File/DBG/Param.bin")).size(), 1024);
    EXPECT_EQ(Read(QStringLiteral("RDT File/DBG/CardMode.bin")).size(), 9216);
    EXPECT_EQ(Read(QStringLiteral("RDT File/DBG/Status.bin")).size(), int(kLibraryStatusTableSize));

    r = ReadRDTResultFromDrive(1, 0x0408, block.data(), part, testutil::TestImages());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failText, QStringLiteral("Cannot Find RDT Block"));
    EXPECT_EQ(Read(QStringLiteral("RDT File/DBG/RDT-NONE-02_Fail_Status.bin")).size(), int(kLibraryStatusTableSize));

    // A port the library does not list is never sent a library call.
    sim::LibraryStandins::Instance().ClearCalls();
    r = ReadRDTResultFromDrive(0, 0x7777, block.data(), part, testutil::TestImages());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.failText.isEmpty());
    EXPECT_EQ(sim::LibraryStandins::Instance().CallCount("_ZelPtestResetDrive"), 0);

    // Without its total-bad-block buffer the read sends the drive none of its
    // steps, yet restarts it, dumps the status table and closes the drives.
    QFile::remove(folder_.File(QStringLiteral("RDT File/DBG/Status.bin")));
    sim::LibraryStandins::Instance().ClearCalls();
    {
        plat::ScopedAllocationFailure noTotalBadBuffer(1);  // after the status table
        r = ReadRDTResultFromDrive(0, 0x0308, block.data(), part, testutil::TestImages());
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failText, QStringLiteral("Total Bad Block Memory Init Fail"));
    EXPECT_EQ(sim::LibraryStandins::Instance().CallCount("_ZelDataInVendorCmdReadDriveInfo"), 0);
    EXPECT_EQ(sim::LibraryStandins::Instance().CallCount("_ZelPtestResetDrive"), 1);
    EXPECT_EQ(sim::LibraryStandins::Instance().CallCount("_ZelNVMeClosePCIeDrive"), 2);  // the rescan's and the end's
    EXPECT_EQ(Read(QStringLiteral("RDT File/DBG/Status.bin")).size(), int(kLibraryStatusTableSize));
}

TEST(RdtAddress, SplitsByTheDriveGeometry) {
    uint8_t di[2048] = {};
    di[0x13] = 2;
    di[0x14] = 4;
    di[0x16] = 8;
    di[0x17] = 2;
    RdtAddress a;
    ASSERT_TRUE(SplitRdtAddress(37, di, &a));
    EXPECT_EQ(a.block, 2u);
    EXPECT_EQ(a.plane, 0u);
    EXPECT_EQ(a.ch, 1u);
    EXPECT_EQ(a.ce, 0u);
    EXPECT_EQ(a.die, 1u);
    di[0x16] = 0;
    EXPECT_FALSE(SplitRdtAddress(37, di, &a));
}

// The library form's code table: each step that fails leaves its own code and
// text in the port's read record (status bytes 0x42/0x01 as the fault gives
// them); a failed final reset after a good read leaves 0x1D.
struct CodeCase {
    const char* serial;
    const char* entry;  // the library entry that fails (nullptr: see the case)
    int nth;
    sim::RunMode mode;
    bool burnInTag;
    uint8_t code;
    const char* text;
};

class RdtCodeRun : public RdtCheckRun {
protected:
    void RunCases(const std::vector<CodeCase>& cases) {
        std::vector<testutil::DriveCase> drives;
        for (const CodeCase& c : cases) drives.push_back({c.serial, testutil::PassedRdtBlock(), 160});
        AddDrives(drives);
        auto& lib = sim::LibraryStandins::Instance();
        for (size_t i = 0; i < cases.size(); ++i) {
            const CodeCase& c = cases[i];
            sim::DriveFirmware& fw = drives_[i]->Firmware();
            fw.SetBurnInFirmware(c.burnInTag);
            if (c.mode != sim::RunMode::Isp) fw.SetMode(c.mode);
            if (c.entry) {
                sim::LibraryFault f = sim::LibraryFault::Fail(c.entry, 0x01, c.nth).OnDevice(int(i));
                f.callIndex = 0x42;
                lib.AddFault(f);
            } else if (c.code == 0x04) {
                fw.AddFault(sim::VendorFault::Status(0xC1, -1, 0, 0x06));  // the first packet of the loader
            }
        }
        OpenLibrary();
        const std::vector<bool> passed = RunReadBurnIn(RunSnapshot{});
        for (size_t i = 0; i < cases.size(); ++i) {
            const CodeCase& c = cases[i];
            SCOPED_TRACE(c.serial);
            EXPECT_FALSE(passed[i]);
            EXPECT_EQ(Results().RdtReadInfoCopies[i].Code, c.code);
            const QString text = QString::fromLatin1(Results().RdtReadInfoCopies[i].FailureText);
            if (c.code == 0x04) {
                EXPECT_TRUE(text.startsWith(QLatin1String(c.text))) << text.toStdString();
            } else {
                EXPECT_EQ(text, QLatin1String(c.text));
            }
            // The port's codes: the burn-in check's step with the read code as the error,
            // except for the run mode, which leaves its own (and no read code).
            const PortContext& port = testutil::Published(i);
            const bool runMode = c.entry && std::strcmp(c.entry, "_ZelPtestCheckRunMode") == 0 && c.nth == 1;
            EXPECT_EQ(port.StepCode, runMode ? 0x00 : 0x31);
            EXPECT_EQ(port.ErrorCode, runMode ? 0x02 : c.code);
            EXPECT_EQ(port.SubCode, runMode || c.code == 0x20 ? 0x01 : 0x00);
        }
    }
};

TEST_F(RdtCodeRun, LibraryFormCodesOfTheStepsBeforeTheLibraryCheck) {
    RunCases({
        {"RUNMODE", "_ZelPtestCheckRunMode", 1, sim::RunMode::Isp, true, 0x00, ""},
        {"CODE-25", "_ZelDataInVendorCmdReadDriveInfo", 1, sim::RunMode::Isp, true, 0x25,
         "Read Drive Info Fail(0x42/0x01)"},
        {"CODE-04", nullptr, 0, sim::RunMode::Isp, true, 0x04, "Download MPISP Fail("},
        {"CODE-05", "_ZelPtestCheckRunMode", 2, sim::RunMode::Isp, true, 0x05, "Not MPISP Mode"},
        {"CODE-26A", "_ZelDataInVendorCmdReadDriveInfo", 1, sim::RunMode::Rom, true, 0x26,
         "Read Drive Info in not ISP mode Fail(0x42/0x01)"},
        {"CODE-26B", "_ZelPtestDumpSysBlock", 1, sim::RunMode::Rom, true, 0x26, "Dump SysBlock Fail(0x42/0x01)"},
        {"CODE-26C", nullptr, 0, sim::RunMode::Isp, false, 0x26, "Dump Info Block Fail(Flag = 0x0)"},
    });
}

TEST_F(RdtCodeRun, LibraryFormCodesOfTheLibraryCheckAndTheReset) {
    RunCases({
        {"CODE-06", "_ZelPtestChkGPIOSetting", 1, sim::RunMode::Isp, true, 0x06, "Check GPIO Setting Fail(0x42/0x01)"},
        {"CODE-08", "_ZelPtestFlashConnectivityTest", 1, sim::RunMode::Isp, true, 0x08,
         "Check Flash Connectivity Fail(0x42/0x01)"},
        {"CODE-09", "_ZelPtestSetChCeMap", 1, sim::RunMode::Isp, true, 0x09, "Gen CH/CE Map Fail(0x42/0x01)"},
        {"CODE-0A", "_ZelPtestTranDriveSettingTableToParamTable", 1, sim::RunMode::Isp, true, 0x0A,
         "Gen Database to Parameter Fail(0x42/0x01)"},
        {"CODE-0B", "_ZelPtestSetCardMode", 1, sim::RunMode::Isp, true, 0x0B, "Set Card Mode Fail(0x42/0x01)"},
        {"CODE-0C", "_ZelPtestTranAdj", 1, sim::RunMode::Isp, true, 0x0C, "Tran Adj Fail(0x42/0x01)"},
        {"CODE-20", "_ZelPtestCheckRDTReport", 1, sim::RunMode::Isp, true, 0x20, ""},
        {"CODE-1D", "_ZelPtestResetDrive", 1, sim::RunMode::Isp, true, 0x1D, "Reset CPU Fail(0x42/0x01)"},
    });
    EXPECT_EQ(Results().RdtReadInfoCopies[6].SubCode, 0x01);  // the report call's status byte 1
    EXPECT_EQ(RdtReadFailureText(Results().RdtReadInfoCopies[6]), RDTReadFailText(0x01));
}

// The flash configuration check of the pretest: channel mask 15, and a CE mask
// of 1, 3, 5, 9 or 15.
TEST_F(RdtCheckRun, FlashConfigurationTakesOnlyTheListedChipEnableMasks) {
    AddDrives({{"FLASH-CONFIG", {}, 160}});
    OpenLibrary();
    WorkerRun run;
    run.records = testutil::TestRecords();
    run.snapshot = std::make_shared<RunSnapshot>();
    InitZelDiskThread t(0, run);
    ASSERT_TRUE(t.AllocWorkBuffers());
    for (int channels : {15, 7}) {
        for (int ces = 0; ces < 16; ++ces) {
            SCOPED_TRACE(testing::Message() << "channels " << channels << " CEs " << ces);
            drives_[0]->Firmware().PatchDriveInfo(16, {uint8_t(channels), uint8_t(ces)});
            t.Context->ErrorCode = 0;
            const bool listed = ces == 1 || ces == 3 || ces == 5 || ces == 9 || ces == 15;
            const bool ok = DoCheckDeviceFlashConfiguration(t);
            EXPECT_EQ(ok, channels == 15 && listed);
            EXPECT_EQ(t.Context->ErrorCode, ok ? 0 : channels != 15 ? 0x29 : 0x2A);
        }
    }
    sim::LibraryStandins::Instance().AddFault(sim::LibraryFault::Fail("_ZelPtestReadDriveInfo", 0x07));
    EXPECT_FALSE(DoCheckDeviceFlashConfiguration(t));
    EXPECT_EQ(t.Context->ErrorCode, 0x25);
    EXPECT_EQ(t.Context->SubCode, 0x1D);
    t.FreeWorkBuffers();
}

}  // namespace
