/*
 * Generates the settings files, flash database and binary images of a sample program folder. Two
 * tables drive the work: the flash parts become the lines of FlashDB/Flash.Set, and the image rows
 * give path, size and marks for each binary. An image starts as repeatable pseudo-random filler,
 * then version strings, tags and digest descriptors are laid over it at fixed offsets. Text passes
 * through a line-ending conversion before the common file writer; images go to that writer
 * directly. Root paths must end with '/', since names are appended to them as they are.
 */
#include "tools/sample_station_files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstring>

namespace sample {

// Flash IDs: maker code first (0x2C Micron, 0x98 Kioxia/Toshiba, 0xEC Samsung,
// 0xAD Hynix, 0x45 Sandisk).
const SampleFlashPart kSampleFlashParts[] = {
    {"B17A_TLC_512Gb_8CE", {0x2C, 0xC3, 0x08, 0x32, 0xE6, 0x00}, true},
    {"B27B_TLC_512Gb", {0x2C, 0xC3, 0x08, 0x32, 0xEA, 0x30}, true},
    {"B16A_TLC_256Gb(1V8)", {0x2C, 0xA4, 0x08, 0x32, 0xA1, 0x00}, true},
    {"Toshiba_bics4_TLC_512Gb", {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72}, true},
    {"Samsung_V5_TLC_512Gb", {0xEC, 0x3C, 0xA9, 0x10, 0x24, 0x00}, true},
    {"Hynix_V4_TLC_512Gb", {0xAD, 0xDE, 0x14, 0xA7, 0x42, 0x00}, true},
    {"Sandisk_bics4_TLC_512Gb", {0x45, 0x3C, 0x98, 0xB3, 0x76, 0x72}, true},
    {"B27A_TLC_256Gb", {0x2C, 0xB4, 0x78, 0x32, 0xAA, 0x00}, false},
    {"N18A_QLC_1Tb", {0x2C, 0xD3, 0x89, 0x32, 0xEA, 0x00}, false},
};
const int kSampleFlashPartCount = sizeof(kSampleFlashParts) / sizeof(kSampleFlashParts[0]);

// A row's position is part of its content: index + 1 seeds the filler, so moving or inserting rows
// changes the bytes of the rows after it. Sizes must leave room for the marks, because a mark that
// does not fit is dropped silently. Core0 rows need at least 0x10000 bytes, Core1 rows at least
// 0x2000 to contain their digest range.
const SampleImage kSampleImages[] = {
    {"Firmware/B17/ISP5520RN_core0.bin", 0xA0000, ImageMarks::Core0},
    {"Firmware/B17/ISP5520RN_core1.bin", 0x20000, ImageMarks::Core1},
    {"Firmware/B17/ISP5520RN_RDT_core0.bin", 0x60000, ImageMarks::Core0},
    {"Firmware/B17/ISP5520RN_RDT_core1.bin", 0x18000, ImageMarks::Core1},
    {"Firmware/B16/ISP5520RN_core0.bin", 0xA0001, ImageMarks::Core0},
    {"Firmware/B16/ISP5520RN_core1.bin", 0x20001, ImageMarks::Core1},
    {"Firmware/B16/ISP5520RN_RDT_core0.bin", 0x60000, ImageMarks::Core0},
    {"Firmware/B16/ISP5520RN_RDT_core1.bin", 0x18000, ImageMarks::Core1},
    {"Firmware/B27A/ISP5520RN_core0.bin", 0x90000, ImageMarks::Core0},
    {"Firmware/B27A/ISP5520RN_core0_A1.bin", 0x90000, ImageMarks::Core0},
    {"Firmware/B27A/ISP5520RN_core1.bin", 0x1C000, ImageMarks::Core1},
    {"Firmware/B27A/ISP5520RN_RDT_core0.bin", 0x60000, ImageMarks::Core0},
    {"Firmware/B27A/ISP5520RN_RDT_core1.bin", 0x18000, ImageMarks::Core1},
    {"Firmware/B27B/ISP5520RN_core0.bin", 0x98000, ImageMarks::Core0},
    {"Firmware/B27B/ISP5520RN_core0_A2.bin", 0x98000, ImageMarks::Core0},
    {"Firmware/B27B/ISP5520RN_core1.bin", 0x1C000, ImageMarks::Core1},
    {"Firmware/B27B/ISP5520RN_RDT_core0.bin", 0x60000, ImageMarks::Core0},
    {"Firmware/B27B/ISP5520RN_RDT_core1.bin", 0x18000, ImageMarks::Core1},
    {"Firmware/HYNIX/V4/ISP5520RN_core0.bin", 0x80000, ImageMarks::Core0},
    {"Firmware/HYNIX/V4/ISP5520RN_core1.bin", 0x18000, ImageMarks::Core1},
    {"Firmware/HYNIX/V4/ISP5520RN_RDT_core0.bin", 0x60000, ImageMarks::Core0},
    {"Firmware/HYNIX/V4/ISP5520RN_RDT_core1.bin", 0x18000, ImageMarks::Core1},
    {"Firmware/N18/ISP5520RN_core0.bin", 0x10000, ImageMarks::Core0},
    {"Firmware/N18/ISP5520RN_core1.bin", 0x10000, ImageMarks::Core1},
    {"Firmware/N18/ISP5520RN_RDT_core0.bin", 0x10000, ImageMarks::Core0},
    {"Firmware/N18/ISP5520RN_RDT_core1.bin", 0x10000, ImageMarks::Core1},
    {"Firmware/MPISP5520.bin", 262144, ImageMarks::MpIsp},
    {"Firmware/BootISP5520A1.bin", 65536, ImageMarks::BootIspTagged},
    {"Firmware/BootISP5520A2.bin", 20480, ImageMarks::BootIsp},
    {"Firmware/SPI5520RN.bin", 65536, ImageMarks::None},
    {"Firmware/MPINFO.bin", 4096, ImageMarks::None},
    {"Tables/SeedTable2304.bin", 8192, ImageMarks::None},
    {"Tables/SeedTable1536.bin", 6144, ImageMarks::None},
    {"Tables/I2CTable.bin", 512, ImageMarks::None},
    {"DriveSetting/DriveSettingTable.bin", 2048, ImageMarks::None},
    // The firmware-pretest loader (loaded only on stations with EnableFWPretest).
    {"Firmware/MPISP5520_2.bin", 262144, ImageMarks::MpIsp},
};
const int kSampleImageCount = sizeof(kSampleImages) / sizeof(kSampleImages[0]);

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes, QString* error) {
    // Creates missing parent folders, so callers need no set-up of their own; path must contain a
    // '/'. The result is not checked here because a folder that could not be made shows up as a
    // failed open below.
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile f(path);
    // A short write counts as a failure, just like a failed open. Truncate removes the tail of a
    // longer file left from an earlier run.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        if (error) *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

bool WriteCrLf(const QString& path, QByteArray lfText, QString* error) {
    // Expects LF-only text: an existing \r\n would become \r\r\n. lfText is a by-value copy, so
    // the caller's text stays as it was.
    lfText.replace("\n", "\r\n");
    return WriteFile(path, lfText, error);
}

const char kFlashSetIni[] =
    "[FlashDrivingSet]\n"
    "FlashODT=2\n"
    "FlashDriving=1\n"
    "ControlIODrivingCH0=0x1F\nDataDrivingCH0=0x1F\nControllerODTCH0=3\nSchmittWindowCH0=1\n"
    "ControlIODrivingCH1=0x1F\nDataDrivingCH1=0x1F\nControllerODTCH1=3\nSchmittWindowCH1=1\n"
    "ControlIODrivingCH2=0x0F\nDataDrivingCH2=0x0F\nControllerODTCH2=2\nSchmittWindowCH2=0\n"
    "ControlIODrivingCH3=0x0F\nDataDrivingCH3=0x0F\nControllerODTCH3=2\nSchmittWindowCH3=0\n";

// The change mode is off in the sample, so the station runs its normal flows;
// the drive keys show the form.
const char kSettingSet[] =
    "[SNINDICATOR]\n"
    "ENSNINDICATOR=0\n"
    "PHYSICALDRIVE1_SN=QV5520SAMPLE0001\n"
    "PHYSICALDRIVE1_MD=QV5520RN NVMe SSD 512GB\n"
    "PHYSICALDRIVE2_SN=DEFAULT\n"
    "PHYSICALDRIVE2_MD=\n";

// One record of 69 fields: the flash ID, then part parameters in the radix of
// their field (hexadecimal fields written without prefix).
QByteArray FlashRecord(const SampleFlashPart& part, int index) {
    QByteArray r;
    // Pads to two digits without cutting longer values: 0xA becomes "0A". Each helper leaves a
    // trailing space as the separator.
    auto hex = [&r](uint32_t v) { r += QByteArray::number(v, 16).toUpper().rightJustified(2, '0') + ' '; };
    auto dec = [&r](int v) { r += QByteArray::number(v) + ' '; };
    // The ID bytes take fields 0 to 5, so the numbering below holds only for a six-byte ID.
    for (uint8_t b : part.id) hex(b);
    dec(4);              // 6: planes
    dec(2);              // 7: dies per CE
    dec(1);              // 8
    dec(16);             // 9
    dec(4);              // 10
    // The table index makes this field differ per part: 2304 for the first row, 2312 for the
    // ninth.
    dec(2304 + index);   // 11: pages per block
    dec(1);              // 12
    hex(0x1F);           // 13
    dec(2);              // 14: divisor of field 11, never 0
    // Equals the sum of the next two fields: 16384 + 1952 = 18336.
    dec(18336);          // 15: page size with spare
    dec(16384);          // 16
    dec(1952);           // 17
    hex(0x3C);           // 18
    dec(9);              // 19
    hex(0xA);            // 20
    dec(1);              // 21
    // The loops derive values from the field number, so neighbouring fields differ and a reader
    // that is off by one gets a different value. Field 22 is 0x10 + 22, written "26"; field 35 is
    // 0xA0 + 35, written "C3"; field 42 is written "01".
    for (int i = 22; i <= 27; ++i) hex(0x10 + static_cast<uint32_t>(i));
    for (int i = 28; i <= 34; ++i) dec(i);
    for (int i = 35; i <= 38; ++i) hex(0xA0 + static_cast<uint32_t>(i));
    for (int i = 39; i <= 41; ++i) dec(i);
    for (int i = 42; i <= 45; ++i) hex(static_cast<uint32_t>(i - 41));
    for (int i = 46; i <= 48; ++i) dec(i);
    for (int i = 49; i <= 68; ++i) hex(static_cast<uint32_t>(i));
    // Drops the separator after field 68, so the record does not end in a space.
    r.chop(1);
    return r;
}

// Builds two numbered name lists, then one record per part keyed by its name. Release parts count
// up under A and the others under B, each list independent of the other.
QByteArray FlashDatabase() {
    QByteArray text = "[QV5520RN-DataBase-V1.00]\n";
    int a = 0, b = 0;
    for (int i = 0; i < kSampleFlashPartCount; ++i) {
        const auto& p = kSampleFlashParts[i];
        text += (p.release ? "A" + QByteArray::number(a++) : "B" + QByteArray::number(b++)) + '=' + p.name + '\n';
    }
    // The end marks take the next free number of each list. With seven release parts and two
    // others, they are A7 and B2.
    text += "A" + QByteArray::number(a) + "=[END]\n";
    text += "B" + QByteArray::number(b) + "=[END]\n";
    // The index passed on is the row in the whole table, not the A or B number, so B0, the eighth
    // row, gets index 7.
    for (int i = 0; i < kSampleFlashPartCount; ++i)
        text += QByteArray(kSampleFlashParts[i].name) + '=' + FlashRecord(kSampleFlashParts[i], i) + '\n';
    return text;
}

}  // namespace

// Xorshift filler: the same size and seed give the same bytes on every run, and a shorter size
// gives a prefix of the longer one.
QByteArray SampleImageBytes(int size, uint32_t seed) {
    QByteArray bytes(size, '\0');
    // Xorshift never leaves the state 0, so the + 1 keeps seed 0 from producing nothing but zero
    // bytes. The product wraps modulo 2^32, which unsigned arithmetic defines.
    uint32_t x = seed * 2654435761u + 1u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x & 0xFF);
    }
    return bytes;
}

namespace {

void Put(QByteArray& b, int at, const char* text, int n) {
    // Writes all n bytes or none. A mark ending exactly at the end still fits: 0xFFF8 + 8 =
    // 0x10000 in a 0x10000-byte image. text must have n readable bytes; no terminator is looked
    // for.
    if (at >= 0 && at + n <= b.size()) std::memcpy(b.data() + at, text, static_cast<size_t>(n));
}
void PutLe32(QByteArray& b, int at, uint32_t v) {
    // Spelled out byte by byte, so the result does not depend on the host's byte order: 0x2C0 is
    // stored as C0 02 00 00.
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    Put(b, at, bytes, 4);
}
// A digest descriptor at 0x290 naming the range to hash; the digest slot zeroed.
void PutDescriptor(QByteArray& b, uint32_t start, uint32_t length) {
    PutLe32(b, 0x294, start);
    PutLe32(b, 0x298, length);
    // The slot covers 0x2A0 to 0x2BF. A hashed range must stay clear of it, or filling in the
    // digest would change the data it was computed from.
    Put(b, 0x2A0, QByteArray(32, '\0').constData(), 32);
}

}  // namespace

// Each entry keeps its trailing '/', because the file name is appended directly.
const char* const kSampleFlashFolders[] = {"Firmware/B17/", "Firmware/B16/", "Firmware/B27A/",
                                           "Firmware/B27B/", "Firmware/HYNIX/V4/", "Firmware/N18/"};
const int kSampleFlashFolderCount = sizeof(kSampleFlashFolders) / sizeof(kSampleFlashFolders[0]);

// The source image is not in the image table, so it must already be under root before this call.
// Copying stops at the first failure and leaves the copies made so far.
bool CopyOptionImageIntoFlashFolders(const QString& root, QString* error) {
    QFile source(root + "Firmware/LightSwitch5520.bin");
    if (!source.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1").arg(source.fileName());
        return false;
    }
    const QByteArray image = source.readAll();
    for (const char* folder : kSampleFlashFolders)
        if (!WriteFile(root + folder + "LightSwitch5520.bin", image, error)) return false;
    return true;
}

// index must lie within the image table; it is not checked. Marks go on after the filler, since
// the filler sets every byte.
QByteArray SampleImageContent(int index) {
    const SampleImage& img = kSampleImages[index];
    QByteArray b = SampleImageBytes(img.size, static_cast<uint32_t>(index + 1));
    switch (img.marks) {
        case ImageMarks::None: break;
        case ImageMarks::Core0:
            Put(b, kSampleTailTagAt, "QV5520AABOOTTail", 16);
            Put(b, 0xFFF0, kSampleCoreRevision, 8);
            Put(b, 0xFFF8, "        ", 8);
            break;
        case ImageMarks::Core1: PutDescriptor(b, 0x1000, 0x1000); break;
        case ImageMarks::MpIsp:
            // The range starts right after the digest slot and runs to the end of the file: 262144
            // - 0x2C0 = 261440 bytes. It therefore includes the version string in the last 16
            // bytes.
            PutDescriptor(b, 0x2C0, static_cast<uint32_t>(img.size - 0x2C0));
            Put(b, img.size - 16, kSampleMpIspVersion, 16);
            break;
        case ImageMarks::BootIsp:
        case ImageMarks::BootIspTagged: {
            // The file name selects the version string: a path containing "A1" gets the A1 text,
            // any other the A2 text.
            const bool a1 = QByteArray(img.path).contains("A1");
            Put(b, 16, a1 ? kSampleBootIspA1Version : kSampleBootIspA2Version, 16);
            Put(b, kSampleBootTailTagAt, "QV5520AABOOTTail", 16);
            if (img.marks == ImageMarks::BootIspTagged) {
                Put(b, 16384, "QV5520AABTAO", 12);
                // 0x4000 is 16384, so the hashed range begins with the tag just written and ends
                // at 0xBFFF. That fits the 65536-byte tagged image but would overrun the
                // 20480-byte one.
                PutDescriptor(b, 0x4000, 0x8000);
            }
            break;
        }
    }
    return b;
}

// Stops at the first file that fails, with its path in error; files written before it stay in
// place.
bool WriteStationCompanionFiles(const QString& root, QString* error) {
    if (!WriteCrLf(root + "FlashSet.ini", kFlashSetIni, error)) return false;
    if (!WriteCrLf(root + "Setting.set", kSettingSet, error)) return false;
    if (!WriteCrLf(root + "FlashDB/Flash.Set", FlashDatabase(), error)) return false;
    for (int i = 0; i < kSampleImageCount; ++i) {
        const auto& img = kSampleImages[i];
        if (!WriteFile(root + img.path, SampleImageContent(i), error))
            return false;
    }
    return true;
}

}  // namespace sample
