/*
 * Runs the Linux tool export on a sample station folder and compares the written files with bytes
 * rebuilt from the generator's images. A test creates SampleImages, adjusts settings or input
 * files, calls SaveFileForLinuxBin and then looks at the output folder and the recorded messages.
 * SystemIni, TestProcedure and the image buffers are shared between tests; the SampleImages
 * constructor resets them, so settings must be changed after it. A refused file gives a message
 * while the export still returns true; a failed load makes it return false.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QMap>
#include <cstring>
#include <vector>

#include "hardware/sha256.h"
#include "common/run_inputs.h"
#include "image_fixture.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "production/export_digests.h"
#include "production/linux_tool_export.h"

namespace {

using testutil::Bytes;
using testutil::SampleImages;

// For this part the normal core 0 serves both the plain and the A2 packages.
const char kB17[] = "B17A_TLC_512Gb_8CE";

// Every file below "File For Linux Tool" with its bytes.
QMap<QString, QByteArray> ExportedFiles(const SampleImages& s) {
    // Keys are paths relative to the export folder, such as "LsCoreBin/5520RN_ISP_Core0_A1.bin".
    // The map keeps them sorted, so two exports can be compared as a whole, names and contents
    // together.
    QMap<QString, QByteArray> files;
    const QString root = s.station.File(QStringLiteral("File For Linux Tool/"));
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files.insert(path.mid(root.size()), f.readAll());
    }
    return files;
}

// Only the part name is set; the template steps stay empty unless a test fills them in.
LinuxExportRequest Request(const char* part) {
    LinuxExportRequest r;
    r.load.partName = QLatin1String(part);
    return r;
}

// Returns the 32 raw digest bytes, not hex text, as they are stored in the images.
QByteArray Sha(const QByteArray& data) {
    uint8_t d[32];
    Sha256Digest(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<uint32_t>(data.size()), d);
    return QByteArray(reinterpret_cast<const char*>(d), 32);
}

// The image with its digest slot filled from its descriptor (test's own reading).
QByteArray WithDigest(QByteArray image) {
    // Reads four bytes with the lowest first, so 00 10 00 00 gives 0x1000. The cast to uint8_t
    // keeps a byte of 0x80 or more from being sign-extended and spoiling the higher bits.
    auto le32 = [&image](int at) {
        uint32_t v = 0;
        for (int b = 3; b >= 0; --b) v = v << 8 | static_cast<uint8_t>(image[at + b]);
        return v;
    };
    // The descriptor holds the range's start at 0x294 and its length at 0x298. The digest is taken
    // before the slot at 0x2A0 is filled, so it covers the image as it was loaded. The image is
    // passed by value and the caller's bytes stay unchanged.
    const QByteArray d = Sha(image.mid(le32(0x294), le32(0x298)));
    image.replace(0x2A0, 32, d);
    return image;
}

TEST(LinuxToolExport, WritesTheWholeSetAndASecondPressGivesTheSameFiles) {
    SampleImages s;
    ASSERT_TRUE(s.Written());
    SampleImages::ChoosePart(kB17);
    // A leftover from an earlier export. Authentication is off here, so this file is not written
    // again and must disappear when the folder is rebuilt.
    s.station.Image(QStringLiteral("File For Linux Tool/5520RN_ISP_Package_Auth.bin"), 10);  // stale
    ASSERT_TRUE(SaveFileForLinuxBin(Request(kB17), testutil::TestImages()));
    EXPECT_EQ(s.sink.Count(), 0u);
    const QMap<QString, QByteArray> first = ExportedFiles(s);

    // These lengths fix the package sizes below: 0x20000 + 0xA0000 = 786432 bytes for the ISP
    // packages and 0x18000 + 0x60000 = 491520 for the burn-in package.
    const int32_t core0 = 0xA0000, core1 = 0x20000, rdt0 = 0x60000, rdt1 = 0x18000;
    const std::pair<const char*, int> expected[] = {
        {"DriveSettingTable.bin", 2048},
        {"MPInfo5520RN.bin", 8192},
        {"BootISP5520RNA1.bin", 65536},
        {"BootISP5520RNA2.bin", 20480},
        {"MPISP5520RN.bin", 262144},
        {"5520RN_ISP_Package.bin", core1 + core0},
        {"5520RN_ISP_Package_A2.bin", core1 + core0},
        {"LsCoreBin/5520RN_ISP_Core1_A1.bin", core1},
        {"LsCoreBin/5520RN_ISP_Core0_A1.bin", core0},
        {"LsCoreBin/5520RN_ISP_Core1_A2.bin", core1},
        {"LsCoreBin/5520RN_ISP_Core0_A2.bin", core0},
        {"5520RN_RDT_Package.bin", rdt1 + rdt0},
        {"LsCoreBin/5520RN_RDT__Core1.bin", rdt1},
        {"LsCoreBin/5520RN_RDT__Core0.bin", rdt0},
        {"I2CTable.bin", 512},
        {"SeedTab_Final.bin", 8192},
        {"ISP5520RN_core0.bin", core0},
        {"ISP5520RN_core1.bin", core1},
        {"ISP5520RN_RDT_core0.bin", rdt0},
        {"ISP5520RN_RDT_core1.bin", rdt1},
    };
    for (const auto& [name, size] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(first.contains(QLatin1String(name)));
        EXPECT_EQ(first.value(QLatin1String(name)).size(), size);
    }
    EXPECT_EQ(first.size(), static_cast<int>(std::size(expected)));  // the stale file is gone, nothing else

    // a second press writes identical files
    ASSERT_TRUE(SaveFileForLinuxBin(Request(kB17), testutil::TestImages()));
    // Compares names and contents, so a file that is added, lost or changed by the second export
    // fails the test.
    EXPECT_EQ(ExportedFiles(s), first);

    // contents: the MPISP with its digest, the boot images (no maker in the
    // name: no tail patch), the tagged one with its digest
    EXPECT_EQ(first.value(QStringLiteral("MPISP5520RN.bin")), WithDigest(SampleImages::Generated("Firmware/MPISP5520.bin")));
    EXPECT_EQ(first.value(QStringLiteral("BootISP5520RNA1.bin")),
              WithDigest(SampleImages::Generated("Firmware/BootISP5520A1.bin")));
    // Unlike the A1 boot image, this one is expected exactly as generated, with no digest filled
    // in.
    EXPECT_EQ(first.value(QStringLiteral("BootISP5520RNA2.bin")), SampleImages::Generated("Firmware/BootISP5520A2.bin"));
    // both plain packages: core 1, then core 0 carrying the template's option table
    QByteArray package = SampleImages::Generated("Firmware/B17/ISP5520RN_core1.bin");
    QByteArray normal = SampleImages::Generated("Firmware/B17/ISP5520RN_core0.bin");
    // The option table is the first 4096 bytes of MPInfo5520RN.bin. It goes to 0xA0000 - 0x10000 =
    // 0x90000 in core 0 and replaces as many bytes as it brings, so the length does not change.
    normal.replace(core0 - 65536, 4096, first.value(QStringLiteral("MPInfo5520RN.bin")).left(4096));
    package += normal;
    EXPECT_EQ(first.value(QStringLiteral("5520RN_ISP_Package.bin")), package);
    EXPECT_EQ(first.value(QStringLiteral("5520RN_ISP_Package_A2.bin")), package);
    EXPECT_EQ(first.value(QStringLiteral("SeedTab_Final.bin")), SampleImages::Generated("Tables/SeedTable2304.bin"));
    EXPECT_EQ(first.value(QStringLiteral("I2CTable.bin")), SampleImages::Generated("Tables/I2CTable.bin"));
    // the drive-setting table carries the chosen part's record
    const QByteArray table = first.value(QStringLiteral("DriveSettingTable.bin"));
    EXPECT_EQ(static_cast<uint8_t>(table[0x200]), 0x2C);
    // The export saves the same table a second time in the DriveSetting folder; both copies must
    // agree.
    EXPECT_EQ(s.station.Read(QStringLiteral("DriveSetting/DriveSettingTable_modify.bin")), table);
}

// Custom steps write recognisable bytes into the template, which are then looked for in the file,
// in the packages and in the loaded image. The two runs show that the embedded table is replaced
// only when ISP firmware is programmed.
TEST(LinuxToolExport, TemplateStepsAndTheEmbeddedOptionTable) {
    for (bool rdt : {false, true}) {
        SCOPED_TRACE(rdt ? "burn-in firmware" : "ISP firmware");
        SampleImages s;
        ASSERT_TRUE(s.Written());
        SampleImages::ChoosePart(kB17);
        // Set after SampleImages is built, because its constructor clears TestProcedure.
        TestProcedure.ProgramRDT = rdt ? 1 : 0;
        LinuxExportRequest r = Request(kB17);
        QByteArray seenTable;
        r.templateSteps.fillOptionTable = [](uint8_t* t, const FirmwareImageBuffers&) { std::memset(t, 0x77, 4096); };
        // Copies the table it is handed, so that the check below can prove it is the one written
        // to DriveSettingTable.bin. The 1024 bytes go behind the option table, at 4096, and so do
        // not disturb the 0x77 fill.
        r.templateSteps.fillMpInformation = [&seenTable](uint8_t* t, const uint8_t* table, const FirmwareImageBuffers&) {
            seenTable = QByteArray(reinterpret_cast<const char*>(table), 2048);
            std::memcpy(t + 4096, table, 1024);
        };
        ASSERT_TRUE(SaveFileForLinuxBin(r, testutil::TestImages()));
        const QByteArray mpInfo = s.station.Read(QStringLiteral("File For Linux Tool/MPInfo5520RN.bin"));
        EXPECT_EQ(mpInfo.left(4096), QByteArray(4096, '\x77'));
        EXPECT_EQ(mpInfo.mid(4096, 1024), seenTable.left(1024));
        EXPECT_EQ(seenTable, s.station.Read(QStringLiteral("File For Linux Tool/DriveSettingTable.bin")));
        const FirmwareImageBuffers& im = testutil::TestImages();
        const QByteArray embedded = Bytes(im.IspImage, im.EmbeddedOptionTableOffset(), 4096);
        if (rdt) {
            const QByteArray core0 = SampleImages::Generated("Firmware/B17/ISP5520RN_RDT_core0.bin");
            // In a burn-in run the image in memory keeps the table that came with the loaded core
            // 0, 64 KiB before that core's end.
            EXPECT_EQ(embedded, core0.mid(core0.size() - 65536, 4096));
        } else {
            EXPECT_EQ(embedded, QByteArray(4096, '\x77'));
        }
        // the packages always carry the packed table
        const QByteArray package = s.station.Read(QStringLiteral("File For Linux Tool/5520RN_ISP_Package.bin"));
        EXPECT_EQ(package.mid(package.size() - 65536, 4096), QByteArray(4096, '\x77'));
    }
}

// Every authenticated package variant: which core 0 goes into which package by
// the chip-version images the flash type's folder holds, each followed by its
// authentication block; "Sha256.bin" holds the digest of the package written last.
TEST(LinuxToolExport, EveryAuthenticatedPackageVariantCarriesTheCore0OfItsChipVersion) {
    struct Variant {
        const char* file;
        const char* core0;  // below Firmware/<folder>/
        // When true, the eight bytes at 0xFFF0 of this core 0 replace bytes 8 to 15 of the option
        // table placed in it.
        bool ownRevision;
    };
    struct Case {
        const char* part;
        const char* folder;
        std::vector<Variant> written;  // in the order written
        const char* notWritten;
    };
    // The normal core 0 goes to the plain name for B27B but to the A2 name for B27A, where the A1
    // image takes the plain name and is written last. The order within a row matters because
    // Sha256.bin is compared with the digest of the row's last entry.
    const Case cases[] = {
        {"B27B_TLC_512Gb", "B27B",
         {{"5520RN_ISP_Package_Auth.bin", "ISP5520RN_core0.bin", false},
          {"5520RN_ISP_Package_Auth_A2.bin", "ISP5520RN_core0_A2.bin", true}},
         nullptr},
        {"B27A_TLC_256Gb", "B27A",
         {{"5520RN_ISP_Package_Auth_A2.bin", "ISP5520RN_core0.bin", false},
          {"5520RN_ISP_Package_Auth.bin", "ISP5520RN_core0_A1.bin", true}},
         nullptr},
        {kB17, "B17", {{"5520RN_ISP_Package_Auth_A2.bin", "ISP5520RN_core0.bin", false}},
         "5520RN_ISP_Package_Auth.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        SampleImages s;
        ASSERT_TRUE(s.Written());
        SampleImages::ChoosePart(c.part);
        // These follow the constructor, which reads the settings again and would undo them.
        SystemIni.FWAuthentication = 1;
        SystemIni.NoRandomAuthentication = 1;
        SystemIni.SaveSHA256 = 1;
        TestProcedure.EnableFWAuth = 1;
        // Spreads the digest over offsets 1, 9, 17 up to 249. All 32 differ and fit the 256-byte
        // block, so no digest byte is lost.
        for (int i = 0; i < 32; ++i) TestProcedure.FWAuthenticationOffset[i] = static_cast<uint8_t>(8 * i + 1);
        ASSERT_TRUE(SaveFileForLinuxBin(Request(c.part), testutil::TestImages()));
        EXPECT_EQ(s.sink.Count(), 0u) << s.LastMessage();
        const QByteArray option = s.station.Read(QStringLiteral("File For Linux Tool/MPInfo5520RN.bin")).left(4096);
        const QString dir = QStringLiteral("Firmware/%1/").arg(QLatin1String(c.folder));
        const QByteArray core1 = SampleImages::Generated((dir + QStringLiteral("ISP5520RN_core1.bin")).toLatin1().constData());
        ASSERT_FALSE(core1.isEmpty());
        QByteArray lastDigest;
        for (const Variant& v : c.written) {
            SCOPED_TRACE(v.file);
            QByteArray core0 = SampleImages::Generated((dir + QLatin1String(v.core0)).toLatin1().constData());
            ASSERT_FALSE(core0.isEmpty());
            const int at = static_cast<int>(core0.size()) - 65536;
            // Read from the core as generated, before the table is put in.
            const QByteArray revision = core0.mid(0xFFF0, 8);
            core0.replace(at, 4096, option);
            // Comes after the table, whose own bytes at this place would otherwise win.
            if (v.ownRevision) core0.replace(at + 8, 8, revision);
            const QByteArray package = core1 + core0;  // the block follows the package
            const QByteArray digest = Sha(package);
            QByteArray block(256, '\0');
            // With NoRandomAuthentication set, the bytes between the digest bytes are expected to
            // be zero, which makes the whole block predictable.
            for (int i = 0; i < 32; ++i) block[8 * i + 1] = digest[i];
            // The digest covers core 1 and core 0 but not the block. The block is padded with
            // 16128 zeros, so the file grows by 16384 bytes.
            const QByteArray expected = package + block + QByteArray(16384 - 256, '\0');
            EXPECT_EQ(s.station.Read(QStringLiteral("File For Linux Tool/") + QLatin1String(v.file)), expected);
            // An authenticated package is also stored in the Firmware folder, with the same bytes.
            EXPECT_EQ(s.station.Read(QStringLiteral("Firmware/") + QLatin1String(v.file)), expected);
            lastDigest = digest;
        }
        EXPECT_EQ(s.station.Read(QStringLiteral("File For Linux Tool/Sha256.bin")), lastDigest);
        // With authentication on, the plain package is not written.
        EXPECT_FALSE(plat::FileExists(s.station.File(QStringLiteral("File For Linux Tool/5520RN_ISP_Package.bin"))));
        if (c.notWritten) {
            EXPECT_FALSE(plat::FileExists(s.station.File(QStringLiteral("File For Linux Tool/") + QLatin1String(c.notWritten))));
        }
    }
}

// Two-channel firmware without an A2 image: the package of the zeroed core 0
// is refused; the package of the normal core 0 stays.
TEST(LinuxToolExport, APackageWithAnEmptyCore0IsRefused) {
    SampleImages s;
    ASSERT_TRUE(s.Written());
    SampleImages::ChoosePart(kB17);
    SystemIni.FWAuthentication = 1;
    SystemIni.ChannelFW2 = 1;
    TestProcedure.EnableFWAuth = 1;
    // Still true: refusing one package is reported by a message and does not fail the export.
    ASSERT_TRUE(SaveFileForLinuxBin(Request(kB17), testutil::TestImages()));
    ASSERT_EQ(s.sink.Count(), 1u);
    EXPECT_TRUE(s.sink.Last().text.contains(QLatin1String("5520RN_ISP_Package_Auth_A2.bin not written")));
    const QByteArray written = s.station.Read(QStringLiteral("File For Linux Tool/5520RN_ISP_Package_Auth_A2.bin"));
    // The A2 name was first written with the normal core 0, and the refusal must not remove or
    // replace it. Its size is 131072 + 655360 + 16384 = 802816 bytes.
    ASSERT_EQ(written.size(), 0x20000 + 0xA0000 + 16384);
    EXPECT_EQ(written.left(0x20000), SampleImages::Generated("Firmware/B17/ISP5520RN_core1.bin"));
    // The first 0x1000 bytes are enough to tell the normal core 0 from a zeroed one, and they lie
    // far before the option table at 0x90000.
    EXPECT_EQ(written.mid(0x20000, 0x1000), SampleImages::Generated("Firmware/B17/ISP5520RN_core0.bin").left(0x1000));
}

TEST(LinuxToolExport, DigestDescriptorOutsideItsImageIsRefused) {
    SampleImages s;
    ASSERT_TRUE(s.Written());
    SampleImages::ChoosePart(kB17);
    QByteArray mpisp = SampleImages::Generated("Firmware/MPISP5520.bin");
    // The length field has its lowest byte first, so these three bytes make it at least 0xFFFFFF,
    // or 16777215, while the image has 262144 bytes.
    mpisp[0x298] = '\xFF';
    mpisp[0x299] = '\xFF';
    mpisp[0x29A] = '\xFF';
    s.station.Bytes(QStringLiteral("Firmware/MPISP5520.bin"), mpisp);
    ASSERT_TRUE(SaveFileForLinuxBin(Request(kB17), testutil::TestImages()));
    ASSERT_EQ(s.sink.Count(), 1u);
    EXPECT_TRUE(s.sink.Last().text.startsWith(QLatin1String("MPISP5520RN.bin not written")));
    // No file is left behind, so a tool reading the folder cannot pick up an image without a valid
    // digest.
    EXPECT_FALSE(plat::FileExists(s.station.File(QStringLiteral("File For Linux Tool/MPISP5520RN.bin"))));
}

// With a large core 1 every package carries its digest; a package whose
// descriptor points outside it is not written.
TEST(LinuxToolExport, PackageDigestWithALargeCore1) {
    SampleImages s;
    ASSERT_TRUE(s.Written());
    SampleImages::ChoosePart(kB17);
    SystemIni.LargeCore1Image = 1;
    QByteArray core1 = SampleImages::Generated("Firmware/B17/ISP5520RN_core1.bin");
    // Core 1 comes first in a package, so its descriptor is the package's descriptor. 0x29B is the
    // highest byte of the length, which becomes at least 0x7F000000 against a package of 786432
    // bytes.
    core1[0x29B] = '\x7F';  // the range's length reaches far past the package
    s.station.Bytes(QStringLiteral("Firmware/B17/ISP5520RN_core1.bin"), core1);
    ASSERT_TRUE(SaveFileForLinuxBin(Request(kB17), testutil::TestImages()));
    // Both ISP packages start with the same core 1, so both are refused, in the order they are
    // written.
    ASSERT_EQ(s.sink.Count(), 2u);
    EXPECT_TRUE(s.sink.Messages()[0].text.startsWith(QLatin1String("5520RN_ISP_Package.bin not written")));
    EXPECT_TRUE(s.sink.Messages()[1].text.startsWith(QLatin1String("5520RN_ISP_Package_A2.bin not written")));
    EXPECT_FALSE(plat::FileExists(s.station.File(QStringLiteral("File For Linux Tool/5520RN_ISP_Package.bin"))));
    // the burn-in package has a sound descriptor
    const QByteArray rdt = SampleImages::Generated("Firmware/B17/ISP5520RN_RDT_core1.bin") +
                           SampleImages::Generated("Firmware/B17/ISP5520RN_RDT_core0.bin");
    // The burn-in package begins with its own core 1, which was not changed, so it is written and
    // its digest slot is filled.
    EXPECT_EQ(s.station.Read(QStringLiteral("File For Linux Tool/5520RN_RDT_Package.bin")), WithDigest(rdt));
}

// A firmware-update patch placed in the folder survives its rebuild (also one
// left aside by an export that did not finish) and is read for the run when it
// fits the loaded cores (B17: 0xA0000 + 0x20000 bytes); a longer one is kept
// but not read.
TEST(LinuxToolExport, FirmwareUpdatePatchIsKeptAndReadWhenItFits) {
    // One station serves all four cases, so each case removes its patch at the end and the next
    // one starts without it.
    SampleImages s;
    ASSERT_TRUE(s.Written());
    SampleImages::ChoosePart(kB17);
    const QString patchFile = QStringLiteral("File For Linux Tool/MicroCodePatch.bin");
    struct Case {
        int length;
        bool leftAside;
        bool read;
    };
    // 0xC0000 is exactly the sum of both cores and still fits; 0xC0001 is one byte too long. An
    // empty patch file is kept, but the buffer stays empty.
    for (const Case c : {Case{0xC0000, false, true}, Case{1, true, true}, Case{0xC0001, false, false},
                         Case{0, false, false}}) {
        SCOPED_TRACE(c.length);
        const QByteArray patch = sample::SampleImageBytes(c.length, 77);
        // A patch left aside lies outside the export folder, so finding it inside afterwards shows
        // that the export put it back.
        s.station.Bytes(c.leftAside ? QStringLiteral("MicroCodePatch.bin.keep") : patchFile, patch);
        ASSERT_TRUE(SaveFileForLinuxBin(Request(kB17), testutil::TestImages()));
        EXPECT_EQ(s.station.Read(patchFile), patch);
        EXPECT_FALSE(QFile::exists(s.station.File(QStringLiteral("MicroCodePatch.bin.keep"))));
        const std::vector<uint8_t>& got = testutil::TestImages().FirmwareUpdatePatch;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(got.data()), qsizetype(got.size())),
                  c.read ? patch : QByteArray());
        QFile::remove(s.station.File(patchFile));
    }
    // With no patch in either place the export creates none and the buffer is empty.
    ASSERT_TRUE(SaveFileForLinuxBin(Request(kB17), testutil::TestImages()));
    EXPECT_TRUE(testutil::TestImages().FirmwareUpdatePatch.empty());
    EXPECT_FALSE(QFile::exists(s.station.File(patchFile)));
}

TEST(LinuxToolExport, FailedLoadStopsTheExport) {
    SampleImages s;
    ASSERT_TRUE(s.Written());
    QFile::remove(s.station.File(QStringLiteral("Firmware/SPI5520RN.bin")));
    // A missing input ends the export with false. Two messages follow: the first names the file,
    // the second reports the failed load as a whole.
    EXPECT_FALSE(SaveFileForLinuxBin(Request(kB17), testutil::TestImages()));
    ASSERT_EQ(s.sink.Count(), 2u);
    // The message shows the path with a backslash, although the test removed the file through a
    // path with '/'.
    EXPECT_EQ(s.sink.Messages()[0].text, QStringLiteral("Cannot Open ") + s.station.Root() + QStringLiteral("Firmware\\SPI5520RN.bin"));
    EXPECT_EQ(s.sink.Last().text, QStringLiteral("Load Bin File Fail"));
}

// What the export wrote reads back only as written.
TEST(LinuxToolExport, ReadBackChecksTheRecordedDigest) {
    SampleImages s;
    ASSERT_TRUE(s.Written());
    SampleImages::ChoosePart(kB17);
    ASSERT_TRUE(SaveFileForLinuxBin(Request(kB17), testutil::TestImages()));
    const QString package = s.station.Root() + QStringLiteral("File For Linux Tool\\5520RN_ISP_Package.bin");
    QByteArray bytes;
    EXPECT_EQ(ReadRecordedFile(package, bytes), RecordedRead::Ok);
    EXPECT_EQ(bytes, s.station.Read(QStringLiteral("File For Linux Tool/5520RN_ISP_Package.bin")));

    QByteArray changed = bytes;
    // One flipped bit leaves the length as it was, so only a check of the contents can notice it.
    changed[1000] = static_cast<char>(changed[1000] ^ 1);
    s.station.Bytes(QStringLiteral("File For Linux Tool/5520RN_ISP_Package.bin"), changed);
    EXPECT_EQ(ReadRecordedFile(package, bytes), RecordedRead::Changed);
    // bytes still held the good package from the first read; on a mismatch it must be emptied, so
    // a caller cannot go on with old data.
    EXPECT_TRUE(bytes.isEmpty());
    QFile::remove(s.station.File(QStringLiteral("File For Linux Tool/5520RN_ISP_Package.bin")));
    // Missing means the file was recorded but is gone. A name that was not exported gives
    // NotRecorded instead, even though no such file exists either.
    EXPECT_EQ(ReadRecordedFile(package, bytes), RecordedRead::Missing);
    EXPECT_EQ(ReadRecordedFile(s.station.Root() + QStringLiteral("File For Linux Tool\\Other.bin"), bytes),
              RecordedRead::NotRecorded);
}

// Every plain package variant of the sample tree: which core 0 goes into which
// package and core file, by the chip-version images the flash type's folder
// holds. Expected bytes: core 1, then core 0 carrying the template's option
// table 64 KiB before its end and, for an A1 or A2 image, its own revision
// over the table's revision (no maker in these part names: no tail patch).
TEST(LinuxToolExport, EveryPlainPackageVariantCarriesTheCore0OfItsChipVersion) {
    struct Core0 {
        const char* file;  // below Firmware/<folder>/
        bool ownRevision;
    };
    const Core0 normal{"ISP5520RN_core0.bin", false}, a1{"ISP5520RN_core0_A1.bin", true},
        a2{"ISP5520RN_core0_A2.bin", true};
    struct Case {
        const char* part;
        const char* folder;
        Core0 package, packageA2;  // 5520RN_ISP_Package.bin, 5520RN_ISP_Package_A2.bin
        std::vector<std::pair<const char*, Core0>> core0Files;  // LsCoreBin/<name> and its core 0
        std::vector<const char*> core1Files;
    };
    // The A1 image goes into the plain package for B27A, the A2 image into the A2 package for
    // B27B, and B17 uses its normal core 0 twice. The core file names differ too: B17 writes "_A1"
    // where the other two have no suffix.
    const Case cases[] = {
        {"B17A_TLC_512Gb_8CE", "B17", normal, normal,
         {{"5520RN_ISP_Core0_A1.bin", normal}, {"5520RN_ISP_Core0_A2.bin", normal}},
         {"5520RN_ISP_Core1_A1.bin", "5520RN_ISP_Core1_A2.bin"}},
        {"B27A_TLC_256Gb", "B27A", a1, normal,
         {{"5520RN_ISP_Core0.bin", a1}, {"5520RN_ISP_Core0_A2.bin", normal}},
         {"5520RN_ISP_Core1.bin", "5520RN_ISP_Core1_A2.bin"}},
        {"B27B_TLC_512Gb", "B27B", normal, a2,
         {{"5520RN_ISP_Core0.bin", normal}, {"5520RN_ISP_Core0_A2.bin", a2}},
         {"5520RN_ISP_Core1.bin", "5520RN_ISP_Core1_A2.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        SampleImages s;
        ASSERT_TRUE(s.Written());
        SampleImages::ChoosePart(c.part);
        ASSERT_TRUE(SaveFileForLinuxBin(Request(c.part), testutil::TestImages()));
        EXPECT_EQ(s.sink.Count(), 0u) << s.LastMessage();
        const QByteArray table = s.station.Read(QStringLiteral("File For Linux Tool/MPInfo5520RN.bin")).left(4096);
        ASSERT_EQ(table.size(), 4096);
        const QString dir = QStringLiteral("Firmware/%1/").arg(QLatin1String(c.folder));
        // Builds the expected core 0 from the generated one: revision saved, table placed 64 KiB
        // before the end, then the saved revision put over the table where the image brings its
        // own.
        auto prepared = [&](const Core0& core) {
            QByteArray b = SampleImages::Generated((dir + QLatin1String(core.file)).toLatin1().constData());
            const int at = int(b.size()) - 65536;
            const QByteArray revision = b.mid(0xFFF0, 8);
            b.replace(at, 4096, table);
            if (core.ownRevision) b.replace(at + 8, 8, revision);
            return b;
        };
        const QByteArray core1 = SampleImages::Generated((dir + QStringLiteral("ISP5520RN_core1.bin")).toLatin1().constData());
        ASSERT_FALSE(core1.isEmpty());
        const QMap<QString, QByteArray> files = ExportedFiles(s);
        EXPECT_EQ(files.value(QStringLiteral("5520RN_ISP_Package.bin")), core1 + prepared(c.package));
        EXPECT_EQ(files.value(QStringLiteral("5520RN_ISP_Package_A2.bin")), core1 + prepared(c.packageA2));
        QStringList coreFiles;
        for (const auto& [name, core] : c.core0Files) {
            SCOPED_TRACE(name);
            coreFiles << QStringLiteral("LsCoreBin/") + QLatin1String(name);
            EXPECT_EQ(files.value(coreFiles.last()), prepared(core));
        }
        for (const char* name : c.core1Files) {
            coreFiles << QStringLiteral("LsCoreBin/") + QLatin1String(name);
            EXPECT_EQ(files.value(coreFiles.last()), core1) << name;
        }
        // Collects what was really written, so an extra ISP core file fails the test as well. The
        // prefix leaves out the burn-in cores in the same folder.
        QStringList written;
        for (const QString& f : files.keys())
            if (f.startsWith(QStringLiteral("LsCoreBin/5520RN_ISP_"))) written << f;
        // The written names come sorted from the map, while these are in table order; without the
        // sort equal sets could compare as different.
        coreFiles.sort();
        EXPECT_EQ(written, coreFiles);
    }
}

}  // namespace

// A package writer that cannot have its memory says which buffer and ends; the
// export goes on with the next writer and the run start is not stopped.
TEST(LinuxToolExport, APackageWriterWithoutMemoryShowsWhichBufferAndEnds) {
    struct Case {
        int failing;  // the allocation that fails, in the writers' order
        const char* message;
    };
    // Failures 0 to 4 hit the ISP package writer and 5 to 7 the burn-in writer. The last two share
    // one text.
    const Case cases[] = {
        {0, "Save ISP Bin For Linux memory init fail"},
        {1, "Save ISP0 A1 Bin For Linux memory init fail"},
        {2, "Save ISP0 A2 Bin For Linux memory init fail"},
        {3, "Save ISP Bin For Linux memory1 init fail"},
        {4, "Save ISP Package Bin For Linux memory init fail"},
        {5, "SaveRDTBinForLinux memory init fail"},
        {6, "SaveRDTBinForLinux memory1 init fail"},
        {7, "SaveRDTBinForLinux memory1 init fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SampleImages s;
        ASSERT_TRUE(s.Written());
        SampleImages::ChoosePart(kB17);
        {
            // Only the chosen allocation fails, not those after it: with 0 the burn-in writer
            // still gets its buffers. The inner braces end the fault before the results are read.
            plat::ScopedAllocationFailure fault(c.failing);
            ASSERT_TRUE(SaveFileForLinuxBin(Request(kB17), testutil::TestImages()));
        }
        ASSERT_EQ(s.sink.Count(), 1u);
        EXPECT_EQ(s.sink.Last().text, QLatin1String(c.message));
        // Exactly one of the two packages is expected. For failing = 4 the ISP package is absent
        // and the burn-in package present; for failing = 5 it is the other way round.
        const bool ispWriterEnded = c.failing < 5;
        const QMap<QString, QByteArray> files = ExportedFiles(s);
        EXPECT_EQ(files.contains(QStringLiteral("5520RN_ISP_Package.bin")), !ispWriterEnded);
        EXPECT_EQ(files.contains(QStringLiteral("5520RN_RDT_Package.bin")), ispWriterEnded);
        EXPECT_TRUE(files.contains(QStringLiteral("MPInfo5520RN.bin")));  // the rest of the export is written
    }
}
