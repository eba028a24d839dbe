#pragma once
// The firmware images and tables a run programs drives with: chosen by the
// flash type of the selected part, copied from the flash type's folder into
// "Firmware\" and read into one set of buffers at every run start. Also the
// in-place patches of loaded images (tail block by flash maker, image digest).
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct __SYSTEM_INI;
struct _TestProcedureStruct;

// Capacities of the image buffers (the largest file each accepts; a larger
// file counts as missing).
namespace image_capacity {
constexpr int32_t kFirstImage = 65536;
constexpr int32_t kMpIsp = 262144;
constexpr int32_t kIspImage = 2113536;  // combined ISP image, A1 and A2 core 0, load scratch buffers
constexpr int32_t kSeedTable = 8192;
constexpr int32_t kDriveSettingArea = 6144;
constexpr int32_t kDriveSettingTable = 2048;  // the part of the area that is loaded and built
constexpr int32_t kMpInfoTemplate = 8192;
constexpr int32_t kMpInfoHalf = 4096;  // option table, then MP information
constexpr int32_t kSpi = 65536;
constexpr int32_t kBootIsp = 65536;
constexpr int32_t kI2cTable = 512;
constexpr int32_t kEfuseKey = 1024;
constexpr int32_t kWdBist = 196608;
constexpr int32_t kCore1 = 262144;  // core 1 of a package
}  // namespace image_capacity

// Where a core-0 image carries its parts.
namespace core0_layout {
// The option table (4096 bytes) sits this many bytes before the end of core 0.
constexpr int32_t kOptionTableFromEnd = 65536;
constexpr int32_t kOptionTableSize = 4096;
// The ISP firmware revision (16 bytes; the first 8 are the revision text).
constexpr int32_t kRevision = 0xFFF0;
constexpr int32_t kRevisionSize = 16;
// The option table's firmware revision field (8 bytes) inside the option table.
constexpr int32_t kOptionTableRevision = 8;
constexpr int32_t kOptionTableRevisionSize = 8;
// The WD built-in self-test image inside core 0.
constexpr int32_t kWdBist = 393216;
}  // namespace core0_layout

// The image digest descriptor at 0x290 of an image and its digest slot.
namespace digest_layout {
constexpr int32_t kDescriptor = 0x290;
constexpr int32_t kRangeStart = 0x294;   // u32 LE
constexpr int32_t kRangeLength = 0x298;  // u32 LE
constexpr int32_t kDigest = 0x2A0;       // 32 bytes
constexpr int32_t kDigestSize = 32;
constexpr int32_t kEnd = kDigest + kDigestSize;
}  // namespace digest_layout

// The MPISP image header: where the signed body lies and the slot of its
// SHA-256, which the MPISP download fills in the port's copy of the image.
// These are the image digest descriptor's fields.
namespace mpisp_header {
constexpr int32_t kBodyOffset = digest_layout::kRangeStart;  // u32 LE
constexpr int32_t kBodyLength = digest_layout::kRangeLength;  // u32 LE
constexpr int32_t kDigest = digest_layout::kDigest;           // 32 bytes
static_assert(kBodyOffset == 660 && kBodyLength == 664 && kDigest == 672);
}  // namespace mpisp_header

// Marks and version places of the boot-ISP, MPISP and tail block.
namespace image_marks {
constexpr char kBootIspDigestTag[] = "QV5520AABTAO";  // 12 bytes
constexpr int32_t kBootIspDigestTagAt = 16384;
constexpr char kTailTag[] = "QV5520AABOOTTail";  // 16 bytes, searched on 16-byte steps
constexpr int32_t kTailTagMinimum = 6128;           // a hit below this leaves the image alone
constexpr char kBootIspWord[] = "BOOTISP";          // 7 bytes at 16 or 16400
constexpr int32_t kBootIspWordAt[2] = {16, 16400};
constexpr int32_t kBootIspVersionAt = 16;  // 16 bytes
constexpr int32_t kVersionSize = 16;       // MPISP: the last 16 bytes
}  // namespace image_marks

// The tail block in front of the tail tag at P: bytes at P - n.
namespace tail_block {
constexpr int32_t kMaker = 16;
constexpr int32_t kFormat = 15;  // 3
constexpr int32_t kKind = 14;    // 1 boot image, 3 ISP image; OR 4 for Sandisk and Toshiba
constexpr int32_t kVersion = 13;  // 1
constexpr int32_t kCore1A = 12;   // 2 with a large core 1, else 3
constexpr int32_t kCore1B = 11;   // 3 with a large core 1, else 2
constexpr int32_t kClear = 9;     // four bytes cleared from here on
constexpr int32_t kClearBytes = 4;
}  // namespace tail_block

// Flash type code (0 to 17) and its folder of per-flash images.
constexpr int kFlashTypeCount = 18;
constexpr int kSlcModeFlashType = 14;
// "Firmware\B17\" and so on; empty for a code outside 0 to 17.
QString FlashTypeFolder(int code);

// Every image and table of a run, with the byte length of the file last
// loaded where the member has one. The buffers keep their capacity; a load
// clears everything it does not fill.
struct FirmwareImageBuffers {
    FirmwareImageBuffers();

    std::vector<uint8_t> FirstImage;  // never filled by the load
    int32_t FirstImageLength = 0;
    std::vector<uint8_t> MpIsp;
    int32_t MpIspLength = 0;
    std::vector<uint8_t> FwPretestMpIsp;
    int32_t FwPretestMpIspLength = 0;
    std::vector<uint8_t> WdMpIsp;
    int32_t WdMpIspLength = 0;
    std::vector<uint8_t> IspImage;  // core 1, then core 0 at offset IspCore1Length
    int32_t IspImageLength = 0;
    std::vector<uint8_t> IspA1Core0;
    int32_t IspA1Core0Length = 0;
    std::vector<uint8_t> IspA2Core0;
    int32_t IspA2Core0Length = 0;
    int32_t IspCore0Length = 0;  // lengths of the two cores in IspImage
    int32_t IspCore1Length = 0;
    std::vector<uint8_t> SeedTable;
    int32_t SeedTableLength = 0;
    std::vector<uint8_t> DriveSettingTable;  // 6144-byte area, 2048 bytes loaded
    int32_t DriveSettingTableLength = 0;
    std::vector<uint8_t> MpInfoTemplate;  // option table, then MP information
    std::vector<uint8_t> Spi;
    int32_t SpiLength = 0;
    std::vector<uint8_t> BootIspA1;
    int32_t BootIspA1Length = 0;
    std::vector<uint8_t> BootIspA2;
    int32_t BootIspA2Length = 0;
    std::vector<uint8_t> I2cTable;
    std::vector<uint8_t> EfuseKey;
    // The firmware-update patch ("File For Linux Tool\MicroCodePatch.bin") as
    // the run start read it: 1 byte up to the loaded cores' length; empty when
    // none was placed or it does not fit (the update then sends the port's ISP image).
    std::vector<uint8_t> FirmwareUpdatePatch;

    // Outside the images: versions (16 bytes each) and the flash type.
    uint8_t MpIspVersion[16] = {};
    uint8_t BootIspA1Version[16] = {};
    uint8_t BootIspA2Version[16] = {};
    int FlashTypeCode = 0;
    // The day's test-result folder the workers write their dumps into.
    QString DumpFolder;

    // Every byte 0, every length 0, capacities kept.
    void Clear();
    // Offset of the option table embedded in core 0 of IspImage; -1 when core 0
    // is too short to hold one.
    int32_t EmbeddedOptionTableOffset() const;
};

// The three large buffers (the combined ISP image, A1 and A2 core 0,
// image_capacity::kIspImage bytes each): the main window takes them when it is
// created and gives them back when it closes. Allocate is false when one of
// them cannot be had (that buffer stays empty); a load takes missing ones again.
bool AllocateImageBuffers(FirmwareImageBuffers& images);
bool ImageBuffersAllocated(const FirmwareImageBuffers& images);
void FreeImageBuffers(FirmwareImageBuffers& images);

// What a load needs besides the files.
struct FirmwareLoadRequest {
    QString partName;  // the text of CMB_FlashList
    const __SYSTEM_INI* station = nullptr;               // null: SystemIni
    const _TestProcedureStruct* procedure = nullptr;     // null: TestProcedure
    bool downloadEfuseKey = false;                       // CB_DownloadEfuseKey checked
    // With [OPTION] UseLightSwitchPage: regenerates "Firmware\LightSwitch5520.bin"
    // from the configuration's option list (the light-switch page). False when
    // the list did not load (its message shown; neither the list file nor the
    // image was written): the load stops. Unset: nothing.
    std::function<bool()> regenerateOptionTable;
};

// Reads every image and table into images (the run controller's loaded set,
// RunController::FirmwareImages()), in the fixed order of the load. True when
// every required file was read. On failure its message ("Cannot Open %s" and
// the like) has been shown and images is cleared, so no image of a failed or
// earlier load is used. The shared MPISP buffer (MpIspImage) follows the
// loaded set.
bool LoadFirmwareAndTables(const FirmwareLoadRequest& request, FirmwareImageBuffers& images);

// Copies the ISP core images of the flash type's folder into "Firmware\" and
// "File For Linux Tool\": rdtSet 1 the burn-in pair, 0 the four normal images;
// a missing source is skipped. False after its message when a copy fails.
bool CopyIspImagesForFlash(int flashCode, int rdtSet);
// Copies the flash type's "LightSwitch5520.bin" into "Firmware\"; false after
// its message (a missing source included).
bool CopyOptionTableForFlash(int flashCode);
// Copies "MPISP5520_WD.bin" (mpisp nonzero) or "WD_BIST.bin" from the WD or
// Toshiba folder of the code into "Firmware\"; false after its message.
bool CopyWdImageForFlash(int flashCode, int mpisp);

// Patches the tail block of a boot-ISP or ISP core-0 image by the flash maker
// named in partName. largeCore1: the station's large core-1 flag.
void UpdatePS4FlashInfo(const QString& partName, uint8_t* image, int32_t length, bool largeCore1);

// Fills the digest slot of the image from its digest descriptor. False, with
// the image unchanged, when the image is too short for the descriptor or the
// descriptor's range lies outside the image.
bool FillImageDigest(uint8_t* image, int32_t length);
// True when the boot-ISP image carries the digest tag.
bool HasBootIspDigestTag(const uint8_t* image, int32_t length);

// The day's test-result folder for the date: "<program>TestResult\PtestLogFile_Drive<y>_<mm>_<dd>".
QString TestResultFolderFor(int year, int month, int day);
