// A read-burn-in run over simulated drives holding a passed, a failed, an
// unfinished and a garbage burn-in result block (and one holding none): the
// workers run the check flow through the stand-in pretest library on virtual
// time, the run's finish stores each port's copy, and the result files and
// report texts land in "RDT File" under safe names. The vendor-command form
// reads the block through the burn-in firmware and in ROM mode.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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
#include "platform/messages.h"
#include "production/port_context.h"
#include "production/port_worker.h"
#include "production/rdt_check_flow.h"
#include "production/rdt_read_back.h"
#include "production/rdt_result.h"
#include "production/rdt_result_text.h"
#include "production/run_snapshot.h"
#include "production/run_state.h"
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
    ASSERT_TRUE(RdtResultCopiesAllocated());
    EXPECT_EQ(EightPortReadDone, 1);
    const uint8_t* pass = RdtResultCopy(0);
    EXPECT_TRUE(RdtBlockReadable(pass));
    EXPECT_TRUE(IsRDTErrorCodeZero(pass));
    EXPECT_EQ(RdtSummary(RdtResultCopy(1)).result, QStringLiteral("RDT Fail:Flash TimeOut,VDT Error"));
    EXPECT_EQ(RdtUnreadableText(RdtResultCopy(2)), QStringLiteral("RDT is not Finish"));
    EXPECT_EQ(RdtUnreadableText(RdtResultCopy(3)), QStringLiteral("RDT Result no exist(No RDT Signature)"));
    for (int p = 0; p < 4; ++p) EXPECT_EQ(RdtReadInfoCopies[p].Code, 0) << p;
    EXPECT_EQ(RdtReadInfoCopies[4].Code, 0x20);
    EXPECT_EQ(RdtReadFailureText(RdtReadInfoCopies[4]), QStringLiteral("Cannot Find RDT Block"));
    EXPECT_EQ(QByteArray(RdtReadInfoCopies[0].FirmwareVersion, 8), QByteArray("R0520ARD"));

    // Result files: a block below 160 KiB as one block, else the configured size; names made safe.
    EXPECT_EQ(Read(QStringLiteral("RDT File/RDT-PASS-01_RDT.bin")).size(), 0x28000);
    EXPECT_EQ(Read(QStringLiteral("RDT File/RDT-FAIL_02_RDT.bin")).size(), 320 * 1024);
    EXPECT_EQ(Read(QStringLiteral("RDT File/RDT_UNFIN_03_RDT.bin")).left(4), QByteArray("RDT@"));
    EXPECT_FALSE(QFile::exists(folder_.File(QStringLiteral("RDT File/RDT-NONE-05_RDT.bin"))));
    EXPECT_EQ(Read(QStringLiteral("RDT File/DBG/Status.bin")).size(), int(kLibraryStatusTableSize));
    EXPECT_FALSE(QDir(folder_.File(QStringLiteral("RDT File/RDT-FAIL"))).exists());

    // The report text of each drive, named after its serial number.
    for (size_t p = 0; p < 4; ++p) WriteRDTReportText(controllers_[p].get(), RdtResultCopy(int(p)), QStringLiteral("B58R"));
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
    std::memcpy(PortContexts[0].RdtBlock, older.data(), older.size());
    EXPECT_EQ(RunReadBurnIn(RunSnapshot{}), std::vector<bool>{false});
    EXPECT_FALSE(HasRDTSignature(RdtResultCopy(0)));
    EXPECT_EQ(RdtReadInfoCopies[0].Code, 0x20);
}

TEST_F(RdtCheckRun, VendorFormReadsThroughTheBurnInFirmwareAndInRom) {
    AddDrives({{"FW-RDT-01", testutil::FailedRdtBlock(3), 159}, {"FW-RDT-02", testutil::PassedRdtBlock(), 320}});
    drives_[1]->Firmware().SetMode(sim::RunMode::Rom);
    RunSnapshot snapshot;
    snapshot.systemIni.EnableFWPretest = 1;
    EXPECT_EQ(RunReadBurnIn(snapshot), (std::vector<bool>{true, true}));
    EXPECT_EQ(RdtSummary(RdtResultCopy(0)).errorCode, QStringLiteral("0x8002"));
    EXPECT_TRUE(RdtBlockReadable(RdtResultCopy(1)));
    EXPECT_EQ(QByteArray(RdtReadInfoCopies[1].FirmwareVersion, 5), QByteArray("U0615"));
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
    ASSERT_TRUE(RdtBlockReadable(RdtResultCopy(0)));
    EXPECT_FALSE(HasRDTSignature(RdtResultCopy(1)));

    for (const uint8_t op : {vendorop::kFlashId, vendorop::kDriveInfo}) {
        SCOPED_TRACE(int(op));
        drives_[0]->Firmware().AddFault(sim::VendorFault::Status(vendorop::kDataIn, op, 0, 0x06));
        EXPECT_EQ(RunReadBurnIn(snapshot).front(), false);
        EXPECT_FALSE(HasRDTSignature(RdtResultCopy(0)));
        EXPECT_EQ(QByteArray(RdtReadInfoCopies[0].FirmwareVersion, 8), QByteArray(8, '\0'));
        EXPECT_EQ(RunReadBurnIn(snapshot).front(), true);  // the drive itself still holds its block
        EXPECT_TRUE(RdtBlockReadable(RdtResultCopy(0)));
    }
}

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
    RdtReadBackResult r = ReadRDTResultFromDrive(0, 0x0308, block.data(), part);
    EXPECT_TRUE(r.ok) << r.failText.toStdString();
    EXPECT_EQ(block, testutil::PassedRdtBlock());
    EXPECT_EQ(r.firmwareVersion, QStringLiteral("R0520ARD"));
    EXPECT_EQ(Read(QStringLiteral("RDT File/RDT-PASS-01_RDT.bin")).size(), 0x28000);
    EXPECT_EQ(Read(QStringLiteral("RDT File/DBG/Param.bin")).size(), 1024);
    EXPECT_EQ(Read(QStringLiteral("RDT File/DBG/CardMode.bin")).size(), 9216);
    EXPECT_EQ(Read(QStringLiteral("RDT File/DBG/Status.bin")).size(), int(kLibraryStatusTableSize));

    r = ReadRDTResultFromDrive(1, 0x0408, block.data(), part);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failText, QStringLiteral("Cannot Find RDT Block"));
    EXPECT_EQ(Read(QStringLiteral("RDT File/DBG/RDT-NONE-02_Fail_Status.bin")).size(), int(kLibraryStatusTableSize));

    // A port the library does not list is never sent a library call.
    sim::LibraryStandins::Instance().ClearCalls();
    r = ReadRDTResultFromDrive(0, 0x7777, block.data(), part);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.failText.isEmpty());
    EXPECT_EQ(sim::LibraryStandins::Instance().CallCount("_ZelPtestResetDrive"), 0);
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

}  // namespace
