// The companion diagnostics tool started for a port (its settings file and
// what the station's stand-in saw) and the burn-in block read into a file.
#include <gtest/gtest.h>

#include <QFile>
#include <cstring>
#include <vector>

#include "common/rdt_blocks.h"
#include "common/station_folder.h"
#include "hardware/drive_layouts.h"
#include "platform/ini_file.h"
#include "production/companion_tool.h"
#include "production/flow_rig.h"
#include "production/port_map.h"
#include "production/rdt_block_read.h"
#include "sim/control_server.h"

namespace {

// Puts one simulated drive at index 2 of the port map and sets up no other port, so a test can
// choose between a port with a drive and one without.
class CompanionToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.AddMiniportDrive(testutil::MiniportDriveConfig(3, 4));
        station.PortMap[2] = rig.entry;
    }
    testutil::StationFolder folder;
    testutil::PortRig rig;
    StationPorts station;
};

TEST_F(CompanionToolTest, WritesItsSettingsAndStartsTheToolInItsFolder) {
    if (qgetenv("MP_BINARY_DIR").isEmpty()) GTEST_SKIP() << "MP_BINARY_DIR not set";
    // The file exists beforehand with a key of its own and MPMode=0. That separates an update from
    // a rewrite: OwnKey has to survive while MPMode turns from 0 to 1.
    folder.Text(QStringLiteral("HdRig/AP_Setting.cfg"), "[Setting]\nOwnKey=kept\nMPMode=0\n");
    folder.Bytes(QStringLiteral("HdRig/HandyRigs_5520.exe"), "placed");
    EXPECT_TRUE(OpenHandyRig(station, 2));

    plat::IniFile ini(folder.File(QStringLiteral("HdRig/AP_Setting.cfg")));
    const QString s = QStringLiteral("Setting");
    char name[64] = {};
    // The expected device name is asked of the same controller, so the test does not depend on how
    // the rig names its drives.
    rig.controller.GetAttachedDeviceName(name, sizeof name);
    const struct {
        const char* key;
        QString value;
    } rows[] = {{"MPMode", "1"},
                {"Device", QString::fromLatin1(name)},
                {"SheetCnt", "7"},
                {"ActiveSheet", "SSD Info"},
                {"SheetName_0", "Read Flash ID"},
                {"SheetName_1", "ID Table Controller"},
                {"SheetName_2", "ID Table Namespace"},
                {"SheetName_3", "Mark Bad Info"},
                {"SheetName_4", "Flash Diagnosis"},
                {"SheetName_5", "Card Info"},
                {"SheetName_6", "SSD Info"},
                {"OwnKey", "kept"}};
    // The default is an empty string, so a key that was never written shows up as a mismatch under
    // its own name.
    for (const auto& r : rows) EXPECT_EQ(ini.ReadString(s, QLatin1String(r.key), QString()), r.value) << r.key;

    // The stand-in ran in the tool's folder and the station knew the device.
    QFile log(folder.File(QStringLiteral("HdRig/HandyRig.log")));
    // The log is opened straight after the call with no wait, so the tool has to have written it
    // by the time OpenHandyRig returns.
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("Device=" + QByteArray(name) + "\r\n")) << text.constData();
    // Sheets count from 0, so Sheet6 is the last of the seven. The three lines are matched as one
    // piece, which also fixes their order and their line ends.
    EXPECT_TRUE(text.contains("Sheet6=SSD Info\r\nActiveSheet=SSD Info\r\nStation=OK\r\n")) << text.constData();
}

TEST_F(CompanionToolTest, NothingWithoutTheToolOrADrive) {
    EXPECT_FALSE(OpenHandyRig(station, 2));  // no tool in HdRig
    EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("HdRig/AP_Setting.cfg"))));
    folder.Bytes(QStringLiteral("HdRig/HandyRigs_5520.exe"), "placed");
    // The tool's file is in place from here on, so only the port can be the reason for the
    // refusal.
    EXPECT_FALSE(OpenHandyRig(station, 5));  // no drive on port 5
    EXPECT_FALSE(OpenHandyRig(station, 12));
    EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("HdRig/AP_Setting.cfg"))));
}

// A drive in ROM mode that keeps a burn-in result block in its flash.
class RdtBlockReadTest : public ::testing::Test {
protected:
    // Starts the drive in ROM mode and hands its firmware the same block that the test keeps for
    // comparison. The loader image and the output folder are made here too, so a test that expects
    // failure has to bring about its own cause.
    void SetUp() override {
        sim::DriveConfig c = testutil::MiniportDriveConfig(1, 2);
        c.firmwareState.initialMode = sim::RunMode::Rom;
        drive = &rig.AddMiniportDrive(c);
        block = testutil::PassedRdtBlock();
        drive->Firmware().SetBurnInResult(block);
        folder.Image(QStringLiteral("firmware/MPISP5520.bin"), 0x9000);
        folder.Folder(QStringLiteral("RDT File"));
        out = folder.File(QStringLiteral("RDT File/tempRDT.bin"));
    }
    // A file that cannot be opened gives an empty array, so a missing result fails the size check.
    QByteArray Written() {
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    testutil::StationFolder folder;
    testutil::PortRig rig;
    // Points at the drive held by the rig; the fixture does not own it.
    sim::NvmeDrive* drive = nullptr;
    std::vector<uint8_t> block;
    QString out;
};

TEST_F(RdtBlockReadTest, TheBlockFoundInTheFlashIsKept) {
    const uint32_t kb = uint32_t(testutil::kRdtBytes / 1024);
    ASSERT_TRUE(ReadRdtBlockFromFlash(rig.controller, kb, folder.File(QStringLiteral("firmware/MPISP5520.bin")), out));
    const QByteArray written = Written();
    // Has to stop the test on a mismatch, because memcmp below reads the block's full length from
    // the written data.
    ASSERT_EQ(size_t(written.size()), testutil::kRdtBytes);
    EXPECT_EQ(std::memcmp(written.constData(), block.data(), block.size()), 0);
}

TEST_F(RdtBlockReadTest, BadSizesAndAMissingLoaderWriteNothing) {
    const QString mpisp = folder.File(QStringLiteral("firmware/MPISP5520.bin"));
    // Zero and one above the maximum are the sizes just outside the accepted range.
    EXPECT_FALSE(ReadRdtBlockFromFlash(rig.controller, 0, mpisp, out));
    EXPECT_FALSE(ReadRdtBlockFromFlash(rig.controller, kRdtBlockReadMaxKb + 1, mpisp, out));
    EXPECT_FALSE(ReadRdtBlockFromFlash(rig.controller, 160, folder.File(QStringLiteral("firmware/none.bin")), out));
    // A result smaller than one flash page cannot hold the page that is read into it.
    EXPECT_FALSE(ReadRdtBlockFromFlash(rig.controller, 1, mpisp, out));
    // One check at the end covers all the refused calls, since nothing removes the file between
    // them.
    EXPECT_FALSE(QFile::exists(out));
}

}  // namespace
