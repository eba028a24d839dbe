// The serial-number change on a simulated drive: the drive ends in its ISP
// firmware reporting the port's new serial number and model name; older ISP
// firmware gets the option-table change block with its digest; the DEFAULT
// serial number changes nothing; every failure gives its text and leaves the
// step and error codes alone.
#include <gtest/gtest.h>

#include <nvme/types.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/station_folder.h"
#include "common/run_inputs.h"
#include "hardware/drive_layouts.h"
#include "hardware/mp_info_image.h"
#include "production/firmware_images.h"
#include "production/flow_rig.h"
#include "production/port_flows.h"
#include "production/step_recorder.h"
#include "sim/drive_firmware.h"

namespace {

// Where the drive keeps the texts (MP-information image) and what the change block holds.
constexpr size_t kOptSerialAt = 268, kOptModelAt = 296, kSerialAt = 4608, kModelAt = 4640, kCore0KbAt = 4936;
// The serial number takes bytes 24 to 43 and the model name bytes 44 to 83, directly behind it.
// The 32-byte digest starts at 992 and ends exactly at the block's 1024 bytes.
constexpr size_t kBlockFlags = 0, kBlockSerial = 24, kBlockModel = 44, kBlockDigest = 992, kBlockBytes = 1024;

// Fills the whole field with the pad character first and then copies at most width bytes, so a
// short text is padded, a long one is cut and no terminator is written. There is no bounds check:
// at + width must lie within the vector.
void Put(std::vector<uint8_t>& b, size_t at, const std::string& text, size_t width, char pad = ' ') {
    std::memset(b.data() + at, pad, width);
    std::memcpy(b.data() + at, text.data(), std::min(width, text.size()));
}

// Strips trailing blanks and zero bytes alike, so a field compares equal whichever of the two pads
// it. A field holding nothing else gives an empty string.
std::string Text(const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// Each test starts with a simulated drive in ISP mode that holds the old serial number and model,
// and a record asking for new ones. A test adjusts the drive or the record, calls Run(), then
// reads the result from the drive (Fw(), Identity()), from the worker and from the steps collected
// in shown.
class SerialChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TestImages() outlives the fixture, so TearDown clears the folder again and later tests
        // do not inherit this one's path.
        testutil::TestImages().DumpFolder = folder_.File(QStringLiteral("TestResult"));
        sim::DriveConfig config = testutil::MiniportDriveConfig(1, 2);
        config.firmwareState.initialMode = sim::RunMode::Isp;
        rig.AddMiniportDrive(config);
        PortContext& c = rig.Context();
        // The image needs a length above zero to get the drive into MPISP mode; the NoMpispImage
        // row below sets it to 0 and gets "Set MPISP mode fail". The slot is filled for exactly
        // this length.
        c.MpispImageLength = 70000;
        std::memset(rig.Slots().MpispImage, 0x4D, c.MpispImageLength);
        c.Controls = &shown;
        rig.snapshot.systemIni.ENSNINDICATOR = 1;
        // With "0640" the flow sends the option-table change block, with "0641" it does not. The
        // default is therefore the older kind of firmware, and the drive has to be added before
        // this line because the image is written into it.
        SetDriveMpInfo("0640");
        SetRecord("NEWSERIAL0002", "NEW MODEL X");
    }
    void TearDown() override { testutil::TestImages().DumpFolder.clear(); }

    sim::DriveFirmware& Fw() { return rig.drive->Firmware(); }
    // Writes the old texts twice: the option copies at 268 and 296 in the first 4096 bytes, the
    // main copies at 4608 and 4640 in the second half. Exactly four characters of core0Kb are
    // copied without a terminator, so the argument must have at least four.
    void SetDriveMpInfo(const char* core0Kb) {
        std::vector<uint8_t> mp(8192, 0);
        Put(mp, kOptSerialAt, "OLDSERIAL0001", 20);
        Put(mp, kOptModelAt, "OLD MODEL", 40);
        Put(mp, kSerialAt, "OLDSERIAL0001", 20);
        Put(mp, kModelAt, "OLD MODEL", 40);
        std::memcpy(mp.data() + kCore0KbAt, core0Kb, 4);
        ASSERT_TRUE(Fw().WriteMpInfo(mp.data(), uint32_t(mp.size())));
    }
    // The entry is zeroed first so that nothing of a longer earlier text remains behind a shorter
    // one. An empty model means that the drive keeps its model name. Entry 0 belongs to the port
    // shown as Port1.
    void SetRecord(const char* serial, const char* model) {
        SerialChangeEntry& e = rig.snapshot.serialChange[0];
        std::memset(&e, 0, sizeof e);
        std::strncpy(e.SerialNumber, serial, 20);
        std::strncpy(e.ModelName, model, 40);
    }
    // Execute() is called directly, so the flow has ended when FlowResult is read. The worker
    // pointer is null until then: tests may look at worker only after Run().
    bool Run() {
        InitZelDiskThread& t = rig.Worker();
        t.Execute();
        worker = &t;
        return t.FlowResult != 0;
    }
    // Serial number and model name that Identify Controller reports now.
    std::pair<std::string, std::string> Identity() {
        // The text positions come from the NVMe structure rather than from the image offsets
        // above. This checks what the drive reports to a host, independently of what was written
        // into its MP information.
        uint8_t id[4096] = {};
        EXPECT_TRUE(rig.controller.NvmeIdentify(id, 0, true));
        return {Text(id + offsetof(struct nvme_id_ctrl, sn), 20), Text(id + offsetof(struct nvme_id_ctrl, mn), 40)};
    }

    testutil::StationFolder folder_;
    testutil::PortRig rig;
    testutil::StepRecorder shown;
    InitZelDiskThread* worker = nullptr;
};

}  // namespace

TEST_F(SerialChangeTest, DriveReportsTheNewSerialAndModelAfterTheChange) {
    // A nonzero code is planted so that the check after the run notices a flow that sets or clears
    // it.
    rig.Context().StepCode = 0x12;
    ASSERT_TRUE(Run());
    EXPECT_EQ(Fw().Mode(), sim::RunMode::Isp);
    EXPECT_EQ(Identity(), std::make_pair(std::string("NEWSERIAL0002"), std::string("NEW MODEL X")));
    const auto mp = Fw().MpInfo();
    // The option copies are read back separately, because Identify alone would not show whether
    // both places in the image were changed.
    EXPECT_EQ(Text(mp.data() + kOptSerialAt, 20), "NEWSERIAL0002");
    EXPECT_EQ(Text(mp.data() + kOptModelAt, 40), "NEW MODEL X");
    EXPECT_EQ(std::string(worker->Context->SerialNumber), "NEWSERIAL0002");
    EXPECT_EQ(worker->Context->StepCode, 0x12);  // the flow reports by its result only
    // The label keeps the fixed widths of the Identify fields: the revision is padded to 8
    // characters, the 11-character model gets 29 blanks behind it and the 13-character serial
    // number gets 7.
    EXPECT_EQ(shown.label, QStringLiteral("[Port1]FW Rev:%1\rMN:NEW MODEL X%2\rSN:NEWSERIAL0002%3")
                               .arg(QString::fromStdString(Fw().RunningRevision()).leftJustified(8, QLatin1Char(' ')))
                               .arg(QString(40 - 11, QLatin1Char(' ')), QString(20 - 13, QLatin1Char(' '))));
    const testutil::ShownStep last = shown.Last();
    EXPECT_EQ(last.text, QStringLiteral("SN=NEWSERIAL0002,ModelName=NEW MODEL X, set accomplished"));
    EXPECT_EQ(last.colour, colour::kGreen);

    // The change block of the older firmware, with its digest over the block.
    std::vector<uint8_t> expected(kBlockBytes, 0);
    // Both flags are set, giving 0x06, because serial number and model both change. With an empty
    // model only 0x02 is left, as a later test shows.
    expected[kBlockFlags] = 0x02 | 0x04;
    std::memcpy(&expected[kBlockSerial], "NEWSERIAL0002", 13);
    std::memcpy(&expected[kBlockModel], "NEW MODEL X", 11);
    // The hash covers all 1024 bytes while the digest field is still zero, and is stored only
    // afterwards. Hashing after the store, or only the first 992 bytes, would give a different
    // digest.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(expected.data()), qsizetype(expected.size())), QCryptographicHash::Sha256);
    std::memcpy(&expected[kBlockDigest], digest.constData(), 32);
    EXPECT_EQ(Fw().LastOptionChange(), expected);
}

// The dump of the MP information read from the drive keeps the PSID mask, the
// masked PSID and the MSID blank; the rest is the drive's.
TEST_F(SerialChangeTest, TheDumpOfTheOriginalMpInfoBlanksPsidAndMsid) {
    // The MSID's 16 bytes end at 0x13E0, where the masked PSID starts, so those two ranges adjoin;
    // the 8-byte mask lies apart, at 0x1378.
    constexpr size_t kPsidMaskAt = 0x1378, kMsidAt = 0x13D0, kMaskedPsidAt = 0x13E0;
    std::vector<uint8_t> mp = Fw().MpInfo();
    Put(mp, kPsidMaskAt, "\x11\x22\x33\x44\x55\x66\x77\x08", 8);
    Put(mp, kMsidAt, "MSIDSECRET123456", 16);
    Put(mp, kMaskedPsidAt, "PSIDSECRETPSIDSECRETPSIDSECRET12", 32);
    ASSERT_TRUE(Fw().WriteMpInfo(mp.data(), uint32_t(mp.size())));
    ASSERT_TRUE(Run());
    QByteArray dump;
    // The search goes through subfolders and matches only the end of the file name, so the test
    // does not depend on how the dump's folder and prefix are built. If no file matches, dump
    // stays empty and the size check stops the test.
    QDirIterator it(folder_.File(QStringLiteral("TestResult")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String("_MPInfo_Org.bin"))) continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        dump = f.readAll();
    }
    ASSERT_EQ(dump.size(), 8192);
    // The expectation starts from the image as it was before the run, so the dump must still show
    // the old serial number. Comparing every byte also catches blanking that reaches beyond the
    // three ranges.
    std::vector<uint8_t> expected = mp;
    std::fill_n(expected.begin() + kPsidMaskAt, 8, 0);
    std::fill_n(expected.begin() + kMsidAt, 16, 0);
    std::fill_n(expected.begin() + kMaskedPsidAt, 32, 0);
    EXPECT_EQ(std::vector<uint8_t>(dump.begin(), dump.end()), expected);
}

TEST_F(SerialChangeTest, NewerFirmwareGetsNoChangeBlockAndAnEmptyModelKeepsTheModel) {
    // One step above the fixture's "0640" is enough to leave the change block out, so this pins
    // the boundary from its upper side.
    SetDriveMpInfo("0641");
    SetRecord("NEWSERIAL0003", "");
    ASSERT_TRUE(Run());
    EXPECT_TRUE(Fw().LastOptionChange().empty());
    EXPECT_EQ(Identity(), std::make_pair(std::string("NEWSERIAL0003"), std::string("OLD MODEL")));
}

TEST_F(SerialChangeTest, EmptyModelLeavesFlagAndModelBytesOfTheBlockClear) {
    SetRecord("NEWSERIAL0004", "");
    ASSERT_TRUE(Run());
    const auto block = Fw().LastOptionChange();
    ASSERT_EQ(block.size(), kBlockBytes);
    EXPECT_EQ(block[kBlockFlags], 0x02);
    // The 40 model bytes must be zero, not blanks: the digest covers them, so a different padding
    // would also change the digest.
    EXPECT_TRUE(std::all_of(block.begin() + kBlockModel, block.begin() + kBlockModel + 40, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(Text(Fw().MpInfo().data() + kOptModelAt, 40), "OLD MODEL");
}

TEST_F(SerialChangeTest, DefaultSerialChangesNothingButStillCyclesTheDrive) {
    // The record carries a model as well, to show that a default serial number suppresses the
    // model change too: the whole image has to stay as it was.
    SetRecord("DEFAULT0000", "ANY MODEL");
    const auto before = Fw().MpInfo();
    ASSERT_TRUE(Run());
    EXPECT_TRUE(Fw().LastOptionChange().empty());
    EXPECT_EQ(Fw().MpInfo(), before);
    EXPECT_EQ(Fw().Mode(), sim::RunMode::Isp);
    EXPECT_EQ(Fw().ResetCount(), 2u);  // to ROM and back
    EXPECT_EQ(shown.Last().text, QStringLiteral("sn is default, no change anything"));
    EXPECT_EQ(shown.Last().colour, colour::kGreen);
}

TEST_F(SerialChangeTest, PageWriteProgressFollowsTheBlocksPageCount) {
    struct Row {
        uint16_t pages;
        std::vector<uint32_t> percents;
    };
    // Ten pages give ten progress values, but 256 pages give only 28, so the number of steps shown
    // does not simply equal the page count.
    for (const Row& row : {Row{256, testutil::Rising(61, 28)}, Row{10, testutil::Rising(61, 10)}}) {
        SCOPED_TRACE(row.pages);
        // The count is stored low byte first: 256 becomes {0x00, 0x01} and 10 becomes {0x0A,
        // 0x00}.
        Fw().PatchDriveInfo(driveinfo::kPagesWritten, {uint8_t(row.pages), uint8_t(row.pages >> 8)});
        // Both rows use the same drive and recorder. Without this the second row would also count
        // the first row's steps; the drive itself is back in ISP mode after a successful run.
        shown.Clear();
        ASSERT_TRUE(Run());
        EXPECT_EQ(shown.PercentsOf(QStringLiteral("Write MpInfo")), row.percents);
        sim::PageAddress last = Fw().SystemCopyAddress(Fw().DriveInfo()[driveinfo::kMpInfoCopy]);
        // Pages count from zero, so the last one is 255 or 9. Finding it written shows that the
        // flow filled the block to its end and did not stop after the image data.
        last.page = row.pages - 1u;
        EXPECT_TRUE(Fw().PageWritten(last));
    }
}

TEST_F(SerialChangeTest, OneRefusedPageWriteIsTriedAgain) {
    // A fault without Always() refuses one command only, so the repeated write succeeds. The
    // EveryPageWriteRefused row covers the case where repeating does not help.
    Fw().AddFault(sim::VendorFault::Status(vendorop::kDataOut, vendorop::kWritePage, 0, 0x06));
    ASSERT_TRUE(Run());
    EXPECT_EQ(Identity().first, "NEWSERIAL0002");
}

// One way for the change to fail: setup prepares it on a fixture that would otherwise succeed, and
// the remaining fields say what must be seen afterwards. endMode tells how far the flow got before
// it gave up.
struct SerialFailRow {
    const char* name;
    std::function<void(testutil::PortRig&)> setup;
    const char* text;
    sim::RunMode endMode;
    bool mpInfoKept = true;  // the MP-information half of the drive's image is as it was
};

class SerialChangeFailTest : public SerialChangeTest, public ::testing::WithParamInterface<SerialFailRow> {};

TEST_P(SerialChangeFailTest, FailureGivesItsTextInRedAndKeepsTheCodes) {
    const SerialFailRow& row = GetParam();
    rig.Context().StepCode = 0x12;
    rig.Context().ErrorCode = 0x34;
    // Taken before setup and the run, so it is the image the drive started with.
    const auto before = Fw().MpInfo();
    row.setup(rig);
    EXPECT_FALSE(Run());
    EXPECT_EQ(worker->FlowFailText, QString::fromLatin1(row.text));
    EXPECT_EQ(shown.Last().text, QString::fromLatin1(row.text));
    EXPECT_EQ(shown.Last().colour, colour::kRed);
    EXPECT_EQ(worker->Context->StepCode, 0x12);
    EXPECT_EQ(worker->Context->ErrorCode, 0x34);
    // Work buffers must be given back on every failing path, however early or late the flow stops.
    EXPECT_EQ(worker->WorkBuffers.AllocatedCount(), 0);
    EXPECT_EQ(rig.drive->Firmware().Mode(), row.endMode);
    // Nothing of the MP information was lost on the way.
    const auto after = rig.drive->Firmware().MpInfo();
    if (row.mpInfoKept) {
        // Only the bytes from 4096 on are compared, so a difference in the option copies at 268
        // and 296 does not count here. The comparison reads as many bytes from after as before
        // holds.
        EXPECT_TRUE(std::equal(before.begin() + 4096, before.end(), after.begin() + 4096));
    }
}

namespace {
using sim::RunMode;
using sim::VendorFault;
// Builds a setup function that makes the drive refuse a command. The arguments are captured by
// value because the function runs long after this call has returned. One refusal is enough for
// most rows; the page-write and erase rows pass always, since a single refused page write is
// simply repeated.
auto Fault(uint8_t opcode, uint8_t sub, bool always = false) {
    return [=](testutil::PortRig& r) {
        VendorFault f = VendorFault::Status(opcode, sub, 0, 0x06);
        if (always) f.Always();
        r.drive->Firmware().AddFault(f);
    };
}
}  // namespace

// The end mode follows the flow's path: ISP until the reset, ROM until the MPISP download, then
// MPISP until the reset back. Refused page writes lose the old contents because the erase before
// them succeeded; with a refused erase, a page too small or no written pages the image survives.
// In DoesNotComeBack the forced ROM mode suits the first reset, so only the last one fails, after
// the new image was written. The row names become test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Rows, SerialChangeFailTest,
    ::testing::Values(
        SerialFailRow{"NoController", [](testutil::PortRig& r) { r.entry.Device = nullptr; }, "Target disk miss!",
                      RunMode::Isp},
        SerialFailRow{"NoSerialForThePort",
                      [](testutil::PortRig& r) { std::memset(&r.snapshot.serialChange[0], 0, sizeof(SerialChangeEntry)); },
                      "No serial number for this port in Setting.set!", RunMode::Isp},
        SerialFailRow{"StartsInRom", [](testutil::PortRig& r) { r.drive->Firmware().SetMode(RunMode::Rom); },
                      "SN Changer have to device start from ISP mode!", RunMode::Rom},
        SerialFailRow{"StartsInMpisp", [](testutil::PortRig& r) { r.drive->Firmware().SetMode(RunMode::Mpisp); },
                      "SN Changer have to device start from ISP mode!", RunMode::Mpisp},
        SerialFailRow{"DriveInfoRefused", Fault(vendorop::kDataIn, vendorop::kDriveInfo), "Read DriveInfo fail!",
                      RunMode::Isp},
        SerialFailRow{"MpInfoRefused", Fault(vendorop::kDataIn, vendorop::kReadMpInfo), "Read MPInfo fail", RunMode::Isp},
        SerialFailRow{"ChangeBlockRefused", Fault(vendorop::kDataOut, vendorop::kMpInfo), "LS Change Command Fail!",
                      RunMode::Isp},
        SerialFailRow{"StaysInIsp",
                      [](testutil::PortRig& r) { r.drive->Firmware().SetResetOverride(RunMode::Isp); },
                      "Reset to ROM mode fail!", RunMode::Isp},
        SerialFailRow{"MpispRefused", Fault(vendorop::kDataOut, vendorop::kDownload), "Set MPISP mode fail",
                      RunMode::Rom},
        SerialFailRow{"NoMpispImage", [](testutil::PortRig& r) { r.Context().MpispImageLength = 0; },
                      "Set MPISP mode fail", RunMode::Rom},
        SerialFailRow{"EveryPageWriteRefused", Fault(vendorop::kDataOut, vendorop::kWritePage, true),
                      "!!write mpinfo fail!!", RunMode::Mpisp, false},
        SerialFailRow{"EraseRefused", Fault(vendorop::kNoData, vendorop::kEraseBlock, true), "!!write mpinfo fail!!",
                      RunMode::Mpisp},
        SerialFailRow{"PageTooSmallForTheImage",
                      [](testutil::PortRig& r) { r.drive->Firmware().PatchDriveInfo(driveinfo::kSectorsPerPage, {8}); },
                      "!!write mpinfo fail!!", RunMode::Mpisp},
        SerialFailRow{"NoWrittenPages",
                      [](testutil::PortRig& r) { r.drive->Firmware().PatchDriveInfo(driveinfo::kPagesWritten, {0, 0}); },
                      "!!write mpinfo fail!!", RunMode::Mpisp},
        SerialFailRow{"DoesNotComeBack",
                      [](testutil::PortRig& r) { r.drive->Firmware().SetResetOverride(RunMode::Rom); },
                      "Back to ISP mode fail!", RunMode::Rom, false}),
    [](const ::testing::TestParamInfo<SerialFailRow>& i) { return std::string(i.param.name); });
