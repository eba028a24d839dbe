/*
 * Drives LoadFirmwareAndTables over a generated station folder and compares the resulting buffers,
 * copied files and messages with the bytes the generator wrote. A loading test builds
 * SampleImages, may replace single files or change SystemIni and TestProcedure, requests a load by
 * part name, then reads the outcome from testutil::TestImages() and the message sink. Those images
 * and settings outlive a single load, so the order of loads within a test matters. The last two
 * tests need no folder: they patch a byte vector in place and compare it whole with an expected
 * copy.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QTimeZone>
#include <cstring>

#include "hardware/sha256.h"
#include "common/run_inputs.h"
#include "image_fixture.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "config/mpisp_image.h"

namespace {

using testutil::Bytes;
using testutil::SampleImages;

// Codes 0 and 13 share the B16 folder, so the mapping can't be reversed from folder to code. The
// rows for -1 and 18 lie just outside the known range and must give an empty string.
TEST(FirmwareImages, FlashTypeFolders) {
    const std::pair<int, const char*> rows[] = {
        {0, "Firmware\\B16\\"},        {1, "Firmware\\B17\\"},        {2, "Firmware\\WD\\BiCS2\\"},
        {3, "Firmware\\WD\\BiCS3\\"},  {4, "Firmware\\WD\\BiCS4\\"},  {5, "Firmware\\TSB\\BiCS2\\"},
        {6, "Firmware\\TSB\\BiCS3\\"}, {7, "Firmware\\TSB\\BiCS4\\"}, {8, "Firmware\\HYNIX\\V3\\"},
        {9, "Firmware\\HYNIX\\V4\\"},  {10, "Firmware\\SamsungV4\\"}, {11, "Firmware\\SamsungV5\\"},
        {12, "Firmware\\N18\\"},       {13, "Firmware\\B16\\"},       {14, "Firmware\\SLCMode\\"},
        {15, "Firmware\\B27A\\"},      {16, "Firmware\\B27B\\"},      {17, "Firmware\\SamsungV3\\"},
        {-1, ""},                      {18, ""},
    };
    for (const auto& [code, folder] : rows) EXPECT_EQ(FlashTypeFolder(code), QLatin1String(folder)) << code;
}

// Every flash type of the sample tree loads with the lengths, tags and
// versions the generator wrote.
TEST(FirmwareImages, SampleTreeLoadsForEveryFlashType) {
    struct Case {
        const char* part;
        const char* folder;  // '/' separated
        int code;
        // A zero in a1 or a2 means the load must report no core 0 for that chip version. The B16
        // row is one byte longer than the B17 row in both cores, so a length left over from the
        // row before can't pass.
        int32_t core0, core1, a1, a2, seed;
    };
    const Case cases[] = {
        {"B17A_TLC_512Gb_8CE", "Firmware/B17/", 1, 0xA0000, 0x20000, 0, 0, 8192},
        {"B16A_TLC_256Gb(1V8)", "Firmware/B16/", 13, 0xA0001, 0x20001, 0, 0, 8192},
        {"B27A_TLC_256Gb", "Firmware/B27A/", 15, 0x90000, 0x1C000, 0x90000, 0, 8192},
        {"B27B_TLC_512Gb", "Firmware/B27B/", 16, 0x98000, 0x1C000, 0, 0x98000, 8192},
        {"Hynix_V4_TLC_512Gb", "Firmware/HYNIX/V4/", 9, 0x80000, 0x18000, 0, 0, 6144},
        {"N18A_QLC_1Tb", "Firmware/N18/", 12, 0x10000, 0x10000, 0, 0, 8192},
    };
    SampleImages s;  // one folder: each load takes only its own flash type's copies
    ASSERT_TRUE(s.Written()) << s.Error().toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        // Messages of an earlier row must not count here, because the check after the load expects
        // exactly zero.
        s.sink.Clear();
        // The time is half an hour before midnight UTC. A folder name built from local time in a
        // zone an hour or more ahead would carry the next day and fail the DumpFolder check.
        plat::VirtualClock clock(QDateTime(QDate(2026, 3, 7), QTime(23, 30), Qt::UTC));
        plat::ScopedClock useClock(&clock);
        ASSERT_TRUE(LoadFirmwareAndTables(s.Request(c.part), testutil::TestImages())) << s.LastMessage();
        EXPECT_EQ(s.sink.Count(), 0u) << s.LastMessage();
        const FirmwareImageBuffers& im = testutil::TestImages();
        EXPECT_EQ(im.FlashTypeCode, c.code);
        EXPECT_EQ(im.IspCore0Length, c.core0);
        EXPECT_EQ(im.IspCore1Length, c.core1);
        // The joined image holds both cores with no gap: for the B17 row 0xA0000 + 0x20000 gives
        // 0xC0000.
        EXPECT_EQ(im.IspImageLength, c.core0 + c.core1);
        EXPECT_EQ(im.IspA1Core0Length, c.a1);
        EXPECT_EQ(im.IspA2Core0Length, c.a2);
        EXPECT_EQ(im.SeedTableLength, c.seed);
        EXPECT_EQ(im.MpIspLength, 262144);
        EXPECT_EQ(im.BootIspA1Length, 65536);
        EXPECT_EQ(im.BootIspA2Length, 20480);
        EXPECT_EQ(im.SpiLength, 65536);
        EXPECT_EQ(im.DriveSettingTableLength, 2048);
        EXPECT_EQ(im.FwPretestMpIspLength, 0);
        EXPECT_EQ(im.WdMpIspLength, 0);
        // core 1 first, core 0 behind it, as the flash type's folder holds them
        const QByteArray core1 = SampleImages::Generated((QByteArray(c.folder) + "ISP5520RN_core1.bin").constData());
        const QByteArray core0 = SampleImages::Generated((QByteArray(c.folder) + "ISP5520RN_core0.bin").constData());
        EXPECT_EQ(Bytes(im.IspImage, 0, c.core1), core1);
        EXPECT_EQ(Bytes(im.IspImage, c.core1, c.core0), core0);
        // The revision text sits at 0xFFF0 within core 0, so its place in the joined image moves
        // with the length of core 1. For the B17 row that is 0x20000 + 0xFFF0 = 0x2FFF0.
        EXPECT_EQ(Bytes(im.IspImage, c.core1 + 0xFFF0, 8), QByteArray(sample::kSampleCoreRevision));
        EXPECT_EQ(Bytes(im.MpIspVersion, 16), QByteArray(sample::kSampleMpIspVersion));
        EXPECT_EQ(Bytes(im.BootIspA1Version, 16), QByteArray(sample::kSampleBootIspA1Version));
        EXPECT_EQ(Bytes(im.BootIspA2Version, 16), QByteArray(sample::kSampleBootIspA2Version));
        // the option table of the template is the one embedded in the core 0 just loaded
        EXPECT_EQ(Bytes(im.MpInfoTemplate, 0, 4096), core0.mid(c.core0 - 65536, 4096));
        // The template is two halves of 4096 bytes from different sources: the option table first,
        // the MPINFO file behind it.
        EXPECT_EQ(Bytes(im.MpInfoTemplate, 4096, 4096), SampleImages::Generated("Firmware/MPINFO.bin"));
        // The same table is also written out as a file. It starts 65536 bytes before the end of
        // core 0: at 0x90000 for the B17 row, and at 0 for N18, whose core 0 is exactly 65536
        // bytes long.
        EXPECT_EQ(s.station.Read(QStringLiteral("Firmware/LightSwitch_FromISP.bin")), core0.mid(c.core0 - 65536, 4096));
        // the copies of the flash type's images
        EXPECT_EQ(s.station.Read(QStringLiteral("Firmware/ISP5520RN_core0.bin")), core0);
        EXPECT_EQ(s.station.Read(QStringLiteral("File For Linux Tool/ISP5520RN_core1.bin")), core1);
        // Because the rows share one folder, this also checks removal. The B27A row leaves an A1
        // copy, and the B27B row after it, with a1 of 0, fails unless its load deletes that copy.
        EXPECT_EQ(plat::FileExists(s.station.File(QStringLiteral("Firmware/ISP5520RN_core0_A1.bin"))), c.a1 > 0);
        // the shared MPISP buffer follows the load
        EXPECT_EQ(MpIspImageLength, 262144);
        EXPECT_EQ(Bytes(MpIspImage, 262144), SampleImages::Generated("Firmware/MPISP5520.bin"));
        // the day's test-result folder (UTC date)
        EXPECT_EQ(im.DumpFolder, s.station.Root() + QStringLiteral("TestResult\\PtestLogFile_Drive2026_03_07"));
        EXPECT_TRUE(plat::DirectoryExists(s.station.File(QStringLiteral("TestResult/PtestLogFile_Drive2026_03_07/Fail"))));
    }
}

// One byte under, at and one over each bound of the load.
TEST(FirmwareImages, SizeBounds) {
    struct Case {
        const char* file;  // below the program folder, '/' separated
        int size;
        // Kept apart from the message because the two don't imply each other: the 8193-byte seed
        // table loads and still reports an error.
        bool loads;
        const char* message;  // the start of the error text, or empty
        bool optionTableFile = false;  // read the option table from LightSwitch5520.bin
    };
    // Core 0 has three limits. It needs at least 65536 bytes, the distance of the option table
    // from its end. Together with the 0x20000 bytes of the B17 core 1 it may reach 2113536, so
    // 1982464 bytes pass and 1982465 give the "ISP images " error. A file of 2113537 bytes is too
    // large by itself and already fails with "Cannot Open ".
    const Case cases[] = {
        {"Firmware/MPISP5520.bin", 262143, true, ""},
        {"Firmware/MPISP5520.bin", 262144, true, ""},
        {"Firmware/MPISP5520.bin", 262145, false, "Cannot Open "},
        {"Firmware/BootISP5520A1.bin", 65535, true, ""},
        {"Firmware/BootISP5520A1.bin", 65536, true, ""},
        {"Firmware/BootISP5520A1.bin", 65537, false, "Cannot Open "},
        {"Firmware/BootISP5520A2.bin", 65537, false, "Cannot Open "},
        {"Firmware/SPI5520RN.bin", 65536, true, ""},
        {"Firmware/SPI5520RN.bin", 65537, false, "Cannot Open "},
        {"Firmware/MPINFO.bin", 4095, true, ""},
        {"Firmware/MPINFO.bin", 4096, true, ""},
        {"Firmware/MPINFO.bin", 4097, false, "Cannot Open "},
        {"Tables/I2CTable.bin", 511, true, ""},
        {"Tables/I2CTable.bin", 512, true, ""},
        {"Tables/I2CTable.bin", 513, false, "Cannot Open "},
        {"Tables/SeedTable2304.bin", 8191, true, ""},
        {"Tables/SeedTable2304.bin", 8192, true, ""},
        {"Tables/SeedTable2304.bin", 8193, true, "Cannot Open "},  // the load goes on without a seed table
        {"DriveSetting/DriveSettingTable.bin", 2047, true, ""},
        {"DriveSetting/DriveSettingTable.bin", 2048, true, ""},
        {"DriveSetting/DriveSettingTable.bin", 2049, false, "Cannot Open "},
        {"Firmware/B17/ISP5520RN_core0.bin", 65535, false, "ISP core 0 image "},
        {"Firmware/B17/ISP5520RN_core0.bin", 65536, true, ""},
        {"Firmware/B17/ISP5520RN_core0.bin", 65537, true, ""},
        {"Firmware/B17/ISP5520RN_core0.bin", 2113536 - 0x20000, true, ""},
        {"Firmware/B17/ISP5520RN_core0.bin", 2113536 - 0x20000 + 1, false, "ISP images "},
        {"Firmware/B17/ISP5520RN_core0.bin", 2113537, false, "Cannot Open "},
        {"Firmware/B17/ISP5520RN_core1.bin", 2113537, false, "Cannot Open "},
        {"Firmware/B17/LightSwitch5520.bin", 4095, true, "", true},
        {"Firmware/B17/LightSwitch5520.bin", 4096, true, "", true},
        {"Firmware/B17/LightSwitch5520.bin", 4097, false, "Cannot Open ", true},
    };
    SampleImages s;
    ASSERT_TRUE(s.Written());
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 of %2 bytes").arg(QLatin1String(c.file)).arg(c.size).toStdString());
        const QString rel = QLatin1String(c.file);
        // Kept so the file can be put back at the end of the pass. Otherwise the next row would
        // run with two altered files and its message could come from the wrong one.
        const QByteArray original = s.station.Read(rel);
        s.station.Image(rel, c.size);
        s.sink.Clear();
        // Assigned in both directions on each pass, so a row never depends on what the row before
        // it selected.
        SystemIni.UseLightSwitch5520Bin = c.optionTableFile ? 1 : 0;
        // The part name must be a B17 one, since the rows for cores and option table replace files
        // in the B17 folder.
        const bool loaded = LoadFirmwareAndTables(s.Request("B17A_TLC_512Gb_8CE"), testutil::TestImages());
        EXPECT_EQ(loaded, c.loads);
        if (c.message[0]) {
            // A fatal check, so that Last() is read only once exactly one message is known to
            // exist.
            ASSERT_EQ(s.sink.Count(), 1u);
            EXPECT_TRUE(s.sink.Last().text.startsWith(QLatin1String(c.message))) << s.LastMessage();
        } else {
            EXPECT_EQ(s.sink.Count(), 0u) << s.LastMessage();
        }
        if (!loaded) {
            // nothing of a failed load is left to use
            EXPECT_EQ(testutil::TestImages().MpIspLength, 0);
            EXPECT_EQ(testutil::TestImages().IspImageLength, 0);
        }
        s.station.Bytes(rel, original);
    }
}

// The place of the option table follows the core 0 actually loaded, not the
// length measured at start-up in another folder.
TEST(FirmwareImages, OptionTablePlaceFollowsTheLoadedCore0) {
    SampleImages s;
    ASSERT_TRUE(s.Written());
    // A precondition of the test: the start-up length must differ from the 0x10000 of the N18 core
    // 0, or a stale length would give the right answer by chance.
    ASSERT_EQ(IspCore0Length, 0xA0000);  // the start-up folder is B17
    ASSERT_TRUE(LoadFirmwareAndTables(s.Request("N18A_QLC_1Tb"), testutil::TestImages()));
    const QByteArray core0 = SampleImages::Generated("Firmware/N18/ISP5520RN_core0.bin");
    // The offset counts from the start of the joined image: core 1 length plus core 0 length minus
    // 65536, here 0x10000, the first byte of core 0. With the start-up length it would come out as
    // 0xA0000.
    EXPECT_EQ(testutil::TestImages().EmbeddedOptionTableOffset(), 0x10000 + 0x10000 - 65536);
    EXPECT_EQ(Bytes(testutil::TestImages().MpInfoTemplate, 0, 4096), core0.left(4096));
}

// Images of another chip version or of an earlier load never linger.
TEST(FirmwareImages, EachLoadClearsWhatItDoesNotFill) {
    // Three loads run in a fixed order into the same buffers. B27A fills the A1 core, B27B fills
    // the A2 core and the pretest image, and B17A fills none of these, so each later load has
    // something left over to clear.
    SampleImages s;
    ASSERT_TRUE(s.Written());
    ASSERT_TRUE(LoadFirmwareAndTables(s.Request("B27A_TLC_256Gb"), testutil::TestImages()));
    // Shows that the A1 core really was filled; without this the zero expected after the next load
    // would prove nothing.
    EXPECT_EQ(testutil::TestImages().IspA1Core0Length, 0x90000);
    SystemIni.EnableFWPretest = 1;
    s.station.Image(QStringLiteral("Firmware/MPISP5520_2.bin"), 1000);
    ASSERT_TRUE(LoadFirmwareAndTables(s.Request("B27B_TLC_512Gb"), testutil::TestImages()));
    EXPECT_EQ(testutil::TestImages().IspA1Core0Length, 0);
    EXPECT_EQ(testutil::TestImages().IspA2Core0Length, 0x98000);
    EXPECT_EQ(testutil::TestImages().FwPretestMpIspLength, 1000);
    // the copy of the other chip version's image is gone from "Firmware\"
    EXPECT_FALSE(plat::FileExists(s.station.File(QStringLiteral("Firmware/ISP5520RN_core0_A1.bin"))));
    // The pretest file stays in the folder and just the setting changes, so the zero length below
    // shows that the setting decides and that the earlier 1000 bytes are forgotten.
    SystemIni.EnableFWPretest = 0;
    ASSERT_TRUE(LoadFirmwareAndTables(s.Request("B17A_TLC_512Gb_8CE"), testutil::TestImages()));
    EXPECT_EQ(testutil::TestImages().IspA2Core0Length, 0);
    EXPECT_EQ(testutil::TestImages().FwPretestMpIspLength, 0);
    // The length alone is not enough: the bytes of the B27B core must be wiped from the buffer
    // too.
    EXPECT_TRUE(std::all_of(testutil::TestImages().IspA2Core0.begin(), testutil::TestImages().IspA2Core0.end(),
                            [](uint8_t b) { return b == 0; }));
}

// Both rows run with the same files and settings, so the part name alone decides. This test puts
// the WD image below BiCS4, where the Sandisk part looks. The B17A part looks in its own folder
// and must fail with a copy error.
TEST(FirmwareImages, HalcyonEditionTakesTheWdImagesOfItsFolder) {
    struct Case {
        const char* part;
        bool loads;
    };
    const Case cases[] = {{"Sandisk_bics4_TLC_512Gb", true}, {"B17A_TLC_512Gb_8CE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        SampleImages s;
        ASSERT_TRUE(s.Written());
        SystemIni.Halcyon = 1;
        SystemIni.Marlow = 0;
        SystemIni.VendorFirmwareFolderFound = 0;
        // a BiCS4 folder with the WD image and every core the load needs
        for (const char* name : {"ISP5520RN_core0.bin", "ISP5520RN_core1.bin", "ISP5520RN_RDT_core0.bin",
                                 "ISP5520RN_RDT_core1.bin", "LightSwitch5520.bin"})
            s.station.Bytes(QStringLiteral("Firmware/WD/BiCS4/") + QLatin1String(name),
                            s.station.Read(QStringLiteral("Firmware/B17/") + QLatin1String(name)));
        // The 300 bytes are an arbitrary short length that the loaded WdMpIspLength must repeat.
        s.station.Image(QStringLiteral("Firmware/WD/BiCS4/MPISP5520_WD.bin"), 300);
        EXPECT_EQ(LoadFirmwareAndTables(s.Request(c.part), testutil::TestImages()), c.loads);
        if (c.loads) {
            EXPECT_EQ(testutil::TestImages().WdMpIspLength, 300);
            EXPECT_EQ(s.sink.Count(), 0u);
        } else {
            ASSERT_EQ(s.sink.Count(), 1u);
            EXPECT_TRUE(s.sink.Last().text.startsWith(QLatin1String("Can't copy file from ")));
        }
    }
}

TEST(FirmwareImages, SlcModeTakesTheNormalCoresFromItsFolder) {
    SampleImages s;
    ASSERT_TRUE(s.Written());
    // These sizes differ from the B17 cores of 0xA0000 and 0x20000, so the lengths after the load
    // tell which folder each core came from.
    s.station.Image(QStringLiteral("Firmware/SLCMode/ISP5520RN_core0.bin"), 0x20000);
    s.station.Image(QStringLiteral("Firmware/SLCMode/ISP5520RN_core1.bin"), 0x8000);
    SystemIni.ShowSLCModeSize = 1;
    TestProcedure.CapacityMethod = 4;
    // The part name still selects B17 as the flash type, so the shorter lengths below can come
    // from the SLCMode folder alone.
    ASSERT_TRUE(LoadFirmwareAndTables(s.Request("B17A_TLC_512Gb_8CE"), testutil::TestImages()));
    EXPECT_EQ(testutil::TestImages().IspCore0Length, 0x20000);
    EXPECT_EQ(testutil::TestImages().IspCore1Length, 0x8000);
    // the burn-in pair still comes from the flash type's folder
    EXPECT_EQ(s.station.Read(QStringLiteral("Firmware/ISP5520RN_RDT_core0.bin")),
              SampleImages::Generated("Firmware/B17/ISP5520RN_RDT_core0.bin"));
}

TEST(FirmwareImages, TailPatch) {
    struct Case {
        const char* name;
        const char* part;
        int tagAt;         // -1: no tag
        bool bootIspWord;  // "BOOTISP" at 16
        bool largeCore1;
        bool patched;
        // The values expected at 16, 14, 12 and 11 bytes before the marker. Maker 0xA2 goes with
        // Toshiba and Sandisk, 0xDA with the others. Kind is 5 or 7 for 0xA2 and 1 or 3 for 0xDA,
        // the lower one being for a boot image. A large core 1 turns the last pair from 3, 2 into
        // 2, 3.
        uint8_t maker, kind, b12, b11;
    };
    const Case cases[] = {
        {"marker at 4096 is too early", "B17A", 4096, false, false, false, 0, 0, 0, 0},
        {"marker at 6128 is the first accepted", "B17A Micron", 6128, false, false, true, 0xDA, 3, 3, 2},
        {"marker at 8192", "Micron", 8192, false, false, true, 0xDA, 3, 3, 2},
        {"boot image, Toshiba", "Toshiba_bics4", 8192, true, false, true, 0xA2, 5, 3, 2},
        {"ISP image, Sandisk, large core 1", "Sandisk_bics4", 8192, false, true, true, 0xA2, 7, 2, 3},
        {"Samsung", "Samsung_V5", 8192, false, false, true, 0xDA, 3, 3, 2},
        {"Hynix boot image", "Hynix_V4", 8192, true, false, true, 0xDA, 1, 3, 2},
        {"other maker", "B17A_TLC", 8192, false, false, false, 0, 0, 0, 0},
        {"no marker", "Micron", -1, false, false, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A filler that is none of the patched values, so a write in the wrong place shows up, and
        // so does a missing zero.
        std::vector<uint8_t> image(16384, 0xEE);
        // Copies the 16 characters without the terminator, which would otherwise change the byte
        // behind the marker.
        if (c.tagAt >= 0) std::memcpy(image.data() + c.tagAt, "QV5520AABOOTTail", 16);
        if (c.bootIspWord) std::memcpy(image.data() + 16, "BOOTISP", 7);
        std::vector<uint8_t> expected = image;
        if (c.patched) {
            // Offsets run backwards from the marker. With a marker at 8192, bytes 8176 to 8181 are
            // set and 8183 to 8186 are zeroed, while 8182 and 8187 to 8191 must keep the filler.
            const int p = c.tagAt;
            expected[p - 16] = c.maker;
            expected[p - 15] = 3;
            expected[p - 14] = c.kind;
            expected[p - 13] = 1;
            expected[p - 12] = c.b12;
            expected[p - 11] = c.b11;
            for (int i = p - 9; i <= p - 6; ++i) expected[i] = 0;
        }
        UpdatePS4FlashInfo(QLatin1String(c.part), image.data(), static_cast<int32_t>(image.size()), c.largeCore1);
        // Comparing the whole vector also covers the rows without a patch, where not one byte may
        // change.
        EXPECT_EQ(image, expected);
    }
}

TEST(FirmwareImages, ImageDigest) {
    struct Case {
        const char* name;
        int32_t length;
        // The range to hash. The test writes it into the image itself, which is where
        // FillImageDigest has to find it.
        uint32_t start, size;
        bool filled;
    };
    // The bound is start plus size: 0x400 + 3072 = 4096 fits, 3073 does not. In the "start far
    // outside" row the sum wraps in 32 bits to 0x10, so a plain 32-bit addition would accept it.
    // The SHA-256 digest takes 32 bytes from 0x2A0, so an image needs 0x2C0 bytes and 0x2BF is one
    // short.
    const Case cases[] = {
        {"range inside", 4096, 0x400, 0x800, true},
        {"range up to the end", 4096, 0x400, 4096 - 0x400, true},
        {"range one byte past the end", 4096, 0x400, 4096 - 0x400 + 1, false},
        {"start far outside", 4096, 0xFFFFFFF0u, 0x20, false},
        {"image shorter than the descriptor", 0x2BF, 0, 0x10, false},
        {"image just holding the digest slot", 0x2C0, 0, 0x10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image(static_cast<size_t>(c.length));
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
        if (c.length >= 0x29C) {
            for (int b = 0; b < 4; ++b) {
                // Both words are stored low byte first: a start of 0x400 becomes 00 04 00 00.
                image[0x294 + b] = static_cast<uint8_t>(c.start >> (8 * b));
                image[0x298 + b] = static_cast<uint8_t>(c.size >> (8 * b));
            }
        }
        std::vector<uint8_t> expected = image;
        // Hashes the untouched image before FillImageDigest runs. The range is used just for rows
        // expected to succeed, since in the others it reaches beyond the vector.
        if (c.filled) Sha256Digest(image.data() + c.start, c.size, expected.data() + 0x2A0);
        EXPECT_EQ(FillImageDigest(image.data(), c.length), c.filled);
        EXPECT_EQ(image, expected);
    }
}

}  // namespace
