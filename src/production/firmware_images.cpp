/*
 * Loads the firmware images and tables for one flash part from the program folder into a
 * FirmwareImageBuffers. LoadFirmwareAndTables makes sure the large buffers exist, clears the set
 * and runs LoadSteps, which copies the flash type's files into "Firmware\" and then reads them
 * from there, so each copy has to come before its read. A step that ends the load leaves the set
 * cleared, and the shared MPISP buffer is brought into line with the set after success and failure
 * alike. Other functions patch flash information and digests into images in memory, or allocate
 * and free the three ISP image buffers.
 */
#include "production/firmware_images.h"

#include <QDate>
#include <QFile>
#include <algorithm>
#include <cstring>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/program_folder.h"
#include "hardware/sha256.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "config/flash_database.h"
#include "config/mpisp_image.h"


namespace {

namespace cap = image_capacity;

// Indexed by flash type code, so the order is fixed: CopyWdImageForFlash counts on codes 2 to 7
// being the WD and TSB folders, and the seed table choice in LoadSteps names codes one by one.
// Codes 0 and 13 share the B16 folder.
const char* const kFlashFolders[kFlashTypeCount] = {
    "Firmware\\B16\\",        "Firmware\\B17\\",        "Firmware\\WD\\BiCS2\\",  "Firmware\\WD\\BiCS3\\",
    "Firmware\\WD\\BiCS4\\",  "Firmware\\TSB\\BiCS2\\", "Firmware\\TSB\\BiCS3\\", "Firmware\\TSB\\BiCS4\\",
    "Firmware\\HYNIX\\V3\\",  "Firmware\\HYNIX\\V4\\",  "Firmware\\SamsungV4\\",  "Firmware\\SamsungV5\\",
    "Firmware\\N18\\",        "Firmware\\B16\\",        "Firmware\\SLCMode\\",    "Firmware\\B27A\\",
    "Firmware\\B27B\\",       "Firmware\\SamsungV3\\",
};

const char kLinuxFolder[] = "File For Linux Tool";

// Windows error numbers the copy message reports.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorAccessDenied = 5;

// No separator is put in between, so ProgramFolderPath has to end with one.
QString Prog(const QString& relative) { return ProgramFolderPath + relative; }

void CannotOpen(const QString& fullPath) { ShowError(QStringLiteral("Cannot Open %1").arg(fullPath)); }

// Reads the file into buffer (capacity bytes at most); false when it is
// missing, cannot be opened or is larger than the capacity.
bool ReadImage(const QString& path, std::vector<uint8_t>& buffer, int32_t capacity, int32_t* length) {
    // The limit is the smaller of the stated capacity and the buffer's real size, so a capacity
    // larger than the buffer cannot cause an overrun. On failure the caller's length keeps its
    // earlier value.
    const int64_t n = ReadFileToBuffer(path, buffer.data(), std::min<int64_t>(capacity, buffer.size()));
    if (n < 0) return false;
    if (length) *length = static_cast<int32_t>(n);
    return true;
}

// Callers pass an empty source when a flash type has no folder for the file, which ends in the
// same message as a missing file. The reported number follows from the stage that failed, not from
// the system: 2 when the source cannot be read, 5 when the destination cannot be written.
bool CopyReplacing(const QString& source, const QString& destination) {
    QByteArray bytes;
    if (source.isEmpty() || !plat::FileExists(source) || !plat::ReadWholeFile(source, bytes)) {
        ShowError(QStringLiteral("Can't copy file from %1 to %2, s32ErrorCode = %3\r\n")
                      .arg(source, destination)
                      .arg(kErrorFileNotFound));
        return false;
    }
    if (!plat::WriteWholeFileAtomic(destination, bytes)) {
        ShowError(QStringLiteral("Can't copy file from %1 to %2, s32ErrorCode = %3\r\n")
                      .arg(source, destination)
                      .arg(kErrorAccessDenied));
        return false;
    }
    return true;
}

bool HasBytes(const uint8_t* image, int32_t length, int32_t at, const char* text, int32_t n) {
    // The sum is formed in 64 bits so that a large offset cannot wrap round and pass the length
    // check.
    return at >= 0 && static_cast<int64_t>(at) + n <= length && std::memcmp(image + at, text, n) == 0;
}

// A core-0 image must hold the embedded option table (and the revision area).
bool Core0LongEnough(const QString& path, int32_t length) {
    // Positions in core 0 are counted back from its end, so a shorter image would give a negative
    // offset.
    if (length >= core0_layout::kOptionTableFromEnd) return true;
    ShowError(QStringLiteral("ISP core 0 image %1 holds %2 bytes, fewer than the 65536 it needs")
                  .arg(path)
                  .arg(length));
    return false;
}

}  // namespace

QString FlashTypeFolder(int code) {
    // An empty result means no folder, and the callers treat it differently: CopyIspImagesForFlash
    // then does nothing and succeeds, while the option table and WD copies fail with a message.
    if (code < 0 || code >= kFlashTypeCount) return QString();
    return QLatin1String(kFlashFolders[code]);
}

FirmwareImageBuffers::FirmwareImageBuffers()
    : FirstImage(cap::kFirstImage),
      MpIsp(cap::kMpIsp),
      FwPretestMpIsp(cap::kMpIsp),
      WdMpIsp(cap::kMpIsp),
      IspImage(cap::kIspImage),
      IspA1Core0(cap::kIspImage),
      IspA2Core0(cap::kIspImage),
      SeedTable(cap::kSeedTable),
      DriveSettingTable(cap::kDriveSettingArea),
      MpInfoTemplate(cap::kMpInfoTemplate),
      Spi(cap::kSpi),
      BootIspA1(cap::kBootIsp),
      BootIspA2(cap::kBootIsp),
      I2cTable(cap::kI2cTable),
      EfuseKey(cap::kEfuseKey) {}

// Contents are zeroed but sizes stay, because ReadImage limits its reads by the vector's size.
// Zeroing also matters for files shorter than their buffer, whose tail would otherwise keep bytes
// of the previous load. ISP buffers that were freed stay empty here.
void FirmwareImageBuffers::Clear() {
    for (std::vector<uint8_t>* b : {&FirstImage, &MpIsp, &FwPretestMpIsp, &WdMpIsp, &IspImage, &IspA1Core0,
                                    &IspA2Core0, &SeedTable, &DriveSettingTable, &MpInfoTemplate, &Spi, &BootIspA1,
                                    &BootIspA2, &I2cTable, &EfuseKey})
        std::fill(b->begin(), b->end(), 0);
    FirstImageLength = MpIspLength = FwPretestMpIspLength = WdMpIspLength = 0;
    IspImageLength = IspA1Core0Length = IspA2Core0Length = IspCore0Length = IspCore1Length = 0;
    SeedTableLength = DriveSettingTableLength = SpiLength = BootIspA1Length = BootIspA2Length = 0;
    std::memset(MpIspVersion, 0, sizeof(MpIspVersion));
    std::memset(BootIspA1Version, 0, sizeof(BootIspA1Version));
    std::memset(BootIspA2Version, 0, sizeof(BootIspA2Version));
    FlashTypeCode = 0;
    DumpFolder.clear();
    FirmwareUpdatePatch.clear();
}

int32_t FirmwareImageBuffers::EmbeddedOptionTableOffset() const {
    if (IspCore0Length < core0_layout::kOptionTableFromEnd) return -1;
    // The combined image holds core 1 first and core 0 behind it, so the table is found back from
    // the joint end. With a core 1 of 100000 bytes, a core 0 of 200000 and the table 65536 from
    // the end, the offset is 234464.
    return IspCore1Length + IspCore0Length - core0_layout::kOptionTableFromEnd;
}

bool CopyIspImagesForFlash(int flashCode, int rdtSet) {
    const QString folder = FlashTypeFolder(flashCode);
    // A code without a folder succeeds without touching "Firmware\", so the files already there
    // remain the ones that get loaded.
    if (folder.isEmpty()) return true;
    static const char* const kRdt[] = {"ISP5520RN_RDT_core0.bin", "ISP5520RN_RDT_core1.bin"};
    static const char* const kNormal[] = {"ISP5520RN_core0.bin", "ISP5520RN_core1.bin", "ISP5520RN_core0_A1.bin",
                                          "ISP5520RN_core0_A2.bin"};
    const char* const* names = rdtSet == 1 ? kRdt : kNormal;
    const int count = rdtSet == 1 ? 2 : 4;
    // What "Firmware\" holds of the set afterwards comes from this folder only.
    for (int i = 0; i < count; ++i) {
        const QString copy = plat::NativePath(Prog(QStringLiteral("Firmware\\") + QLatin1String(names[i])));
        // Without this, a file the new folder lacks would leave the copy of another flash type
        // behind, and the load would take it for this part's image.
        if (plat::FileExists(copy)) QFile::remove(copy);
    }
    // The export folder is made at start-up; a station folder without it gets it here.
    CreateFolderPath(Prog(QLatin1String(kLinuxFolder)));
    for (int i = 0; i < count; ++i) {
        const QString name = QLatin1String(names[i]);
        const QString source = Prog(folder + name);
        // A file missing from the folder is no error at this point. LoadSteps reports it if the
        // run needs it, and does without the A1 and A2 variants of core 0.
        if (!plat::FileExists(source)) continue;
        if (!CopyReplacing(source, Prog(QStringLiteral("Firmware\\") + name))) return false;
        if (!CopyReplacing(source, Prog(QLatin1String(kLinuxFolder) + QLatin1Char('\\') + name))) return false;
    }
    return true;
}

bool CopyOptionTableForFlash(int flashCode) {
    const QString name = QStringLiteral("LightSwitch5520.bin");
    // The SLC mode type and unknown codes leave the source empty, so CopyReplacing shows its
    // message and fails before it writes, and the existing "Firmware\LightSwitch5520.bin" stays as
    // it was.
    const QString folder = flashCode == kSlcModeFlashType ? QString() : FlashTypeFolder(flashCode);
    const QString source = folder.isEmpty() ? QString() : Prog(folder + name);
    return CopyReplacing(source, Prog(QStringLiteral("Firmware\\") + name));
}

bool CopyWdImageForFlash(int flashCode, int mpisp) {
    const QString name = mpisp ? QStringLiteral("MPISP5520_WD.bin") : QStringLiteral("WD_BIST.bin");
    // Other codes get no source and fail with the copy message, which ends the load where
    // LoadSteps requires this copy.
    const QString folder = flashCode >= 2 && flashCode <= 7 ? FlashTypeFolder(flashCode) : QString();
    const QString source = folder.isEmpty() ? QString() : Prog(folder + name);
    return CopyReplacing(source, Prog(QStringLiteral("Firmware\\") + name));
}

void UpdatePS4FlashInfo(const QString& partName, uint8_t* image, int32_t length, bool largeCore1) {
    if (!image || length <= 0) return;
    using namespace image_marks;
    const bool bootIsp = HasBytes(image, length, kBootIspWordAt[0], kBootIspWord, 7) ||
                         HasBytes(image, length, kBootIspWordAt[1], kBootIspWord, 7);
    // Base of the kind byte: 1 for an image with the boot word at either of its two places, 3 for
    // the others. The Sandisk and Toshiba branch adds bit 2, giving 5 or 7.
    const uint8_t n = bootIsp ? 1 : 3;
    int32_t p = -1;
    // Only offsets that are multiples of 16 are tried and the first match wins; a tag at any other
    // alignment is not found.
    for (int32_t at = 0; static_cast<int64_t>(at) + 16 <= length; at += 16) {
        if (std::memcmp(image + at, kTailTag, 16) == 0) {
            p = at;
            break;
        }
    }
    // Also catches the -1 of a search without a match. The fields below are addressed backwards
    // from the tag, so it needs enough bytes in front of it.
    if (p < kTailTagMinimum) return;
    // The match is case-sensitive and finds the word anywhere in the name. A part name with none
    // of the words leaves the image unchanged.
    auto has = [&partName](const char* w) { return partName.contains(QLatin1String(w)); };
    uint8_t maker, kind;
    if (has("Intel") || has("Micron") || has("Samsung") || has("Hynix")) {
        maker = 0xDA;
        kind = n;
    } else if (has("Sandisk") || has("Toshiba")) {
        maker = 0xA2;
        kind = n | 4;
    } else {
        return;
    }
    using namespace tail_block;
    image[p - kMaker] = maker;
    image[p - kFormat] = 3;
    image[p - kKind] = kind;
    image[p - kVersion] = 1;
    // The two bytes always hold 2 and 3 between them, and largeCore1 decides which comes first: 2
    // then 3 when it is set, 3 then 2 when not.
    image[p - kCore1A] = largeCore1 ? 2 : 3;
    image[p - kCore1B] = largeCore1 ? 3 : 2;
    std::memset(image + p - kClear, 0, kClearBytes);
}

bool FillImageDigest(uint8_t* image, int32_t length) {
    using namespace digest_layout;
    if (!image || length < kEnd) return false;
    const uint32_t start = plat::LoadLe32(image + kRangeStart);
    const uint32_t size = plat::LoadLe32(image + kRangeLength);
    // Start and size come from the image itself, so they are checked before hashing. In 32 bits a
    // start of 0xFFFFFF00 with a size of 0x200 would wrap to 0x100 and pass; the 64-bit sum does
    // not.
    if (static_cast<uint64_t>(start) + size > static_cast<uint64_t>(length)) return false;
    uint8_t digest[kDigestSize];
    // Hashed into a local array first, so the image is not altered while it is being read. If the
    // range covers the digest field, the hash takes in the bytes that stood there before.
    Sha256Digest(image + start, size, digest);
    std::memcpy(image + kDigest, digest, kDigestSize);
    return true;
}

bool HasBootIspDigestTag(const uint8_t* image, int32_t length) {
    return image && HasBytes(image, length, image_marks::kBootIspDigestTagAt, image_marks::kBootIspDigestTag, 12);
}

QString TestResultFolderFor(int year, int month, int day) {
    // Month and day are padded to two digits: 2024, 3 and 7 give "PtestLogFile_Drive2024_03_07".
    return Prog(QStringLiteral("TestResult\\PtestLogFile_Drive%1_%2_%3")
                    .arg(year)
                    .arg(month, 2, 10, QLatin1Char('0'))
                    .arg(day, 2, 10, QLatin1Char('0')));
}

namespace {

// The steps of the load; false ends it (its message shown).
bool LoadSteps(const FirmwareLoadRequest& r, const __SYSTEM_INI& s, const _TestProcedureStruct& t,
               FirmwareImageBuffers& im) {
    const bool rdt = t.ProgramRDT != 0;
    const bool halcyonEdition = s.Halcyon && !s.Marlow && !s.VendorFirmwareFolderFound;
    im.FlashTypeCode = FlashTypeFromPartName(r.partName);
    const int code = im.FlashTypeCode;

    // For files the load cannot do without: a failed read shows the full path and returns false,
    // which the callers pass on to end the load. A null length is allowed where the size read does
    // not matter.
    auto required = [](const QString& rel, std::vector<uint8_t>& buffer, int32_t capacity, int32_t* length) {
        const QString path = Prog(rel);
        if (ReadImage(path, buffer, capacity, length)) return true;
        CannotOpen(path);
        return false;
    };

    int32_t driveSettingLength = 0;
    if (!required(QStringLiteral("DriveSetting\\DriveSettingTable.bin"), im.DriveSettingTable,
                  cap::kDriveSettingTable, &driveSettingLength))
        return false;
    im.DriveSettingTableLength = driveSettingLength;

    if (!required(QStringLiteral("Firmware\\MPISP5520.bin"), im.MpIsp, cap::kMpIsp, &im.MpIspLength)) return false;
    if (s.EnableFWPretest && !required(QStringLiteral("Firmware\\MPISP5520_2.bin"), im.FwPretestMpIsp, cap::kMpIsp,
                                       &im.FwPretestMpIspLength))
        return false;
    // The version is the last kVersionSize bytes of the MPISP image, while the boot images below
    // carry theirs at a fixed offset. An image too short for it keeps the zeros that Clear left.
    if (im.MpIspLength >= image_marks::kVersionSize)
        std::memcpy(im.MpIspVersion, im.MpIsp.data() + im.MpIspLength - image_marks::kVersionSize,
                    image_marks::kVersionSize);

    if (halcyonEdition) {
        // Has to come before the read, which takes the file from "Firmware\" and not from the
        // flash type's folder. With a flash code outside 2 to 7 the load ends here.
        if (!CopyWdImageForFlash(code, 1)) return false;
        if (!required(QStringLiteral("Firmware\\MPISP5520_WD.bin"), im.WdMpIsp, cap::kMpIsp, &im.WdMpIspLength))
            return false;
    }

    if (!required(QStringLiteral("Firmware\\BootISP5520A1.bin"), im.BootIspA1, cap::kBootIsp, &im.BootIspA1Length))
        return false;
    if (im.BootIspA1Length >= image_marks::kBootIspVersionAt + image_marks::kVersionSize)
        std::memcpy(im.BootIspA1Version, im.BootIspA1.data() + image_marks::kBootIspVersionAt,
                    image_marks::kVersionSize);
    if (!required(QStringLiteral("Firmware\\BootISP5520A2.bin"), im.BootIspA2, cap::kBootIsp, &im.BootIspA2Length))
        return false;
    if (im.BootIspA2Length >= image_marks::kBootIspVersionAt + image_marks::kVersionSize)
        std::memcpy(im.BootIspA2Version, im.BootIspA2.data() + image_marks::kBootIspVersionAt,
                    image_marks::kVersionSize);

    // Both the RDT and the normal set are copied whatever ProgramRDT says; rdt only decides which
    // one is read below. The RDT set comes from the part's own folder even in SLC mode, where just
    // the normal set is switched to the SLC folder.
    if (!CopyIspImagesForFlash(code, 1)) return false;
    if (halcyonEdition && t.RDTBlock.EnableWDBIST && !CopyWdImageForFlash(code, 0)) return false;
    const bool slcMode = s.ShowSLCModeSize && t.CapacityMethod == 4;
    if (!CopyIspImagesForFlash(slcMode ? kSlcModeFlashType : code, 0)) return false;

    // Core 0 and core 1 through scratch buffers, then the combined image.
    std::vector<uint8_t> core0(cap::kIspImage), core1(cap::kIspImage);
    const QString core0Rel = rdt ? QStringLiteral("Firmware\\ISP5520RN_RDT_core0.bin")
                                 : QStringLiteral("Firmware\\ISP5520RN_core0.bin");
    int32_t core0Length = 0;
    if (!required(core0Rel, core0, cap::kIspImage, &core0Length)) return false;
    if (!Core0LongEnough(Prog(core0Rel), core0Length)) return false;
    if (!rdt) {
        // The option table embedded in the core 0 just read, at its own length.
        const int32_t at = core0Length - core0_layout::kOptionTableFromEnd;
        plat::WriteWholeFileAtomic(
            Prog(QStringLiteral("Firmware\\LightSwitch_FromISP.bin")),
            QByteArray(reinterpret_cast<const char*>(core0.data()) + at, core0_layout::kOptionTableSize));
    }
    const QString core1Rel = rdt ? QStringLiteral("Firmware\\ISP5520RN_RDT_core1.bin")
                                 : QStringLiteral("Firmware\\ISP5520RN_core1.bin");
    int32_t core1Length = 0;
    if (!required(core1Rel, core1, cap::kIspImage, &core1Length)) return false;
    // Each core fits the buffer by itself, but the two are joined in one buffer of the same
    // capacity, so their sum needs its own check.
    if (static_cast<int64_t>(core0Length) + core1Length > cap::kIspImage) {
        ShowError(QStringLiteral("ISP images %1 and %2 together hold %3 bytes, more than the %4 of the ISP image")
                      .arg(Prog(core1Rel), Prog(core0Rel))
                      .arg(static_cast<int64_t>(core0Length) + core1Length)
                      .arg(cap::kIspImage));
        return false;
    }
    // Core 1 goes first and core 0 follows without a gap. EmbeddedOptionTableOffset and the
    // WD_BIST position below both rely on this layout, and core 0 cannot be placed until the
    // length of core 1 is known.
    std::memcpy(im.IspImage.data(), core1.data(), static_cast<size_t>(core1Length));
    std::memcpy(im.IspImage.data() + core1Length, core0.data(), static_cast<size_t>(core0Length));
    im.IspCore0Length = core0Length;
    im.IspCore1Length = core1Length;
    im.IspImageLength = core0Length + core1Length;

    for (int v = 0; v < 2; ++v) {
        const QString rel = v == 0 ? QStringLiteral("Firmware\\ISP5520RN_core0_A1.bin")
                                   : QStringLiteral("Firmware\\ISP5520RN_core0_A2.bin");
        std::vector<uint8_t>& image = v == 0 ? im.IspA1Core0 : im.IspA2Core0;
        int32_t& length = v == 0 ? im.IspA1Core0Length : im.IspA2Core0Length;
        // A missing variant is accepted and keeps length 0. One that exists must be readable and
        // long enough, or the load ends.
        if (!plat::FileExists(Prog(rel))) continue;
        if (!required(rel, image, cap::kIspImage, &length)) return false;
        if (!Core0LongEnough(Prog(rel), length)) return false;
    }
    core0 = {};
    core1 = {};

    if (s.ShowWDBIST && rdt && t.RDTBlock.EnableWDBIST) {
        std::vector<uint8_t> bist(cap::kWdBist);
        if (!required(QStringLiteral("Firmware\\WD_BIST.bin"), bist, cap::kWdBist, nullptr)) return false;
        // The position is given within core 0, so the length of core 1 in front of it is added.
        const int64_t at = static_cast<int64_t>(im.IspCore1Length) + core0_layout::kWdBist;
        if (at + cap::kWdBist > cap::kIspImage) {
            ShowError(QStringLiteral("The WD_BIST image does not fit into the ISP image behind a core 1 of %1 bytes")
                          .arg(im.IspCore1Length));
            return false;
        }
        // The full WD_BIST capacity is written over that part of core 0; a shorter file is padded
        // with zeros from the fresh vector. The recorded image lengths do not change.
        std::memcpy(im.IspImage.data() + at, bist.data(), cap::kWdBist);
    }

    if (s.ShowEfuseSecurity && r.downloadEfuseKey &&
        !required(QStringLiteral("Firmware\\ManufacturingFwKey.bin"), im.EfuseKey, cap::kEfuseKey, nullptr))
        return false;

    std::vector<uint8_t> half(cap::kMpInfoHalf);
    if (!required(QStringLiteral("Firmware\\MPINFO.bin"), half, cap::kMpInfoHalf, nullptr)) return false;
    // The template is joined from two files: MPINFO fills the second half here, and the option
    // table fills the first half below.
    std::memcpy(im.MpInfoTemplate.data() + cap::kMpInfoHalf, half.data(), cap::kMpInfoHalf);

    CopyOptionTableForFlash(code);  // a failure has shown its message; the load goes on
    // A list that did not load is never written over with what little was read
    // of it, and no drive gets an option table made without it.
    if (s.UseLightSwitchPage && r.regenerateOptionTable && !r.regenerateOptionTable()) {
        ShowError(QStringLiteral("The light switch list did not load: nothing is produced with it"));
        return false;
    }
    // An RDT run takes LightSwitch5520.bin in any case, because LightSwitch_FromISP.bin is
    // extracted above only in runs without RDT.
    const QString optionRel = rdt || s.UseLightSwitch5520Bin ? QStringLiteral("Firmware\\LightSwitch5520.bin")
                                                             : QStringLiteral("Firmware\\LightSwitch_FromISP.bin");
    // The scratch buffer still holds MPINFO; without clearing it, an option table shorter than
    // half the template would be followed by MPINFO bytes.
    std::fill(half.begin(), half.end(), 0);
    if (!required(optionRel, half, cap::kMpInfoHalf, nullptr)) return false;
    std::memcpy(im.MpInfoTemplate.data(), half.data(), cap::kMpInfoHalf);

    // By the folder table these are B16, B17, N18, B16 again, B27A and B27B. Every other code,
    // including one outside the table, gets the 1536 table.
    const bool seed2304 = code == 0 || code == 1 || code == 12 || code == 13 || code == 15 || code == 16;
    const QString seedRel =
        seed2304 ? QStringLiteral("Tables\\SeedTable2304.bin") : QStringLiteral("Tables\\SeedTable1536.bin");
    // Unlike the other tables, a seed table that cannot be read does not end the load: the message
    // appears and the length stays 0.
    if (!ReadImage(Prog(seedRel), im.SeedTable, cap::kSeedTable, &im.SeedTableLength)) {
        im.SeedTableLength = 0;
        CannotOpen(Prog(seedRel));
    }

    if (!required(QStringLiteral("Firmware\\SPI5520RN.bin"), im.Spi, cap::kSpi, &im.SpiLength)) return false;
    if (!required(QStringLiteral("Tables\\I2CTable.bin"), im.I2cTable, cap::kI2cTable, nullptr)) return false;

    CreateFolderPath(Prog(QStringLiteral("TestResult")));
    // The date is taken in UTC, so near midnight the folder can carry a different day from the
    // station's local date.
    const QDate today = plat::clock().UtcNow().date();
    im.DumpFolder = TestResultFolderFor(today.year(), today.month(), today.day());
    CreateFolderPath(im.DumpFolder);
    CreateFolderPath(im.DumpFolder + QStringLiteral("\\Fail"));
    return true;
}

}  // namespace

bool AllocateImageBuffers(FirmwareImageBuffers& images) {
    bool all = true;
    for (std::vector<uint8_t>* buffer : {&images.IspImage, &images.IspA1Core0, &images.IspA2Core0}) {
        std::vector<uint8_t>& b = *buffer;
        // A buffer that already has its full size is kept with its contents, so a repeated call
        // fills in only what is missing.
        if (b.size() == size_t(cap::kIspImage)) continue;
        try {
            b.assign(size_t(cap::kIspImage), 0);
        } catch (const std::bad_alloc&) {
            // Left empty so that the size check here and in ImageBuffersAllocated sees it as
            // missing. The loop still tries the remaining buffers.
            b = std::vector<uint8_t>();
            all = false;
        }
    }
    return all;
}

bool ImageBuffersAllocated(const FirmwareImageBuffers& images) {
    for (const std::vector<uint8_t>* b : {&images.IspImage, &images.IspA1Core0, &images.IspA2Core0})
        if (b->size() != size_t(cap::kIspImage)) return false;
    return true;
}

void FreeImageBuffers(FirmwareImageBuffers& images) {
    // Assigning a new vector gives the memory back, which clear() would not do. The next load
    // allocates the buffers again through AllocateImageBuffers.
    for (std::vector<uint8_t>* b : {&images.IspImage, &images.IspA1Core0, &images.IspA2Core0}) *b = std::vector<uint8_t>();
    images.IspImageLength = images.IspA1Core0Length = images.IspA2Core0Length = 0;
    // With core 0 at length 0, EmbeddedOptionTableOffset returns -1 and no longer points into a
    // freed image.
    images.IspCore0Length = images.IspCore1Length = 0;
}

namespace {
// The shared MPISP buffer follows the loaded set (serial-number change mode, read-back).
void FollowLoadedMpIsp(const FirmwareImageBuffers& images) {
    // Wiped whole first, so a shorter image leaves no tail of a longer earlier one. After a load
    // that failed in its steps the length is 0 and the buffer stays all zeros.
    std::memset(MpIspImage, 0, sizeof(MpIspImage));
    MpIspImageLength = images.MpIspLength;
    std::memcpy(MpIspImage, images.MpIsp.data(), static_cast<size_t>(images.MpIspLength));
}

bool LoadInto(const FirmwareLoadRequest& request, FirmwareImageBuffers& images) {
    // Without a station or procedure in the request, the global settings are used. Both are
    // references, so the structures must outlive the load.
    const __SYSTEM_INI& station = request.station ? *request.station : SystemIni;
    const _TestProcedureStruct& procedure = request.procedure ? *request.procedure : TestProcedure;
    // every step below writes into the large buffers at their full capacity
    if (!AllocateImageBuffers(images)) {
        ShowError("Not enough memory for the firmware images");
        return false;
    }
    images.Clear();
    if (!LoadSteps(request, station, procedure, images)) {
        // Steps that succeeded before the failure have already filled buffers; clearing them keeps
        // a half-loaded set from being used.
        images.Clear();
        return false;
    }
    return true;
}
}  // namespace

bool LoadFirmwareAndTables(const FirmwareLoadRequest& request, FirmwareImageBuffers& images) {
    const bool ok = LoadInto(request, images);
    // Runs after a failed load too, so the shared buffer matches whatever the set now holds.
    FollowLoadedMpIsp(images);
    return ok;
}
