#pragma once
// The 2048-byte drive-setting table the controller firmware and the pretest
// library take from the system: built from the loaded base table, the
// configuration, the station settings and the flash part's database record.
#include <QString>
#include <cstddef>
#include <cstdint>

struct __SYSTEM_INI;
struct _TestProcedureStruct;
class FlashIdSource;

constexpr int kDriveSettingTableSize = 2048;

// Byte offsets of the table's little-endian 32-bit words.
namespace drive_setting {
constexpr size_t kClock = 0x000;
constexpr size_t kFormFactor = 0x008;
constexpr size_t kMarkA = 0x00C;  // 0x80000000
constexpr size_t kMarkB = 0x010;  // 0x80000000
constexpr size_t kCapacity = 0x014;
constexpr size_t kPretestOption = 0x018;
constexpr size_t kSpareRatio = 0x01C;
constexpr size_t kZero20 = 0x020;
constexpr size_t kChannelMask = 0x024;
constexpr size_t kChipEnableMask = 0x028;
constexpr size_t kZero30 = 0x030;
constexpr size_t kEraseBad = 0x034;
constexpr size_t kScanBadCount = 0x03C;
constexpr size_t kWord40 = 0x040;
constexpr size_t kWord44 = 0x044;
constexpr size_t kDisableTranAdj = 0x054;
constexpr size_t kDrivingFromSettings = 0x058;
constexpr size_t kDrivingSelector = 0x05C;
constexpr size_t kWord64 = 0x064;
constexpr size_t kWord68 = 0x068;
constexpr size_t kFeatureBits = 0x06C;
constexpr size_t kWholeCardSlc = 0x070;
constexpr size_t kFlashType = 0x074;
constexpr size_t kWord78 = 0x078;
constexpr size_t kStartMode = 0x079;  // byte: how the firmware-pretest flow found the drive
constexpr size_t kDisableOdt = 0x07C;
constexpr size_t kControlIoDriving = 0x080;   // 4 channels
constexpr size_t kDataDriving = 0x090;        // 4 channels
constexpr size_t kControllerOdt = 0x0A0;      // 4 channels
constexpr size_t kSchmittWindow = 0x0B0;      // 4 channels
constexpr size_t kSpecialId = 0x0C0;
constexpr size_t kIspWordC4 = 0x0C4;
constexpr size_t kIspCore0Sectors = 0x0C8;
constexpr size_t kIspCore1Sectors = 0x0CC;
constexpr size_t kStaticSlcCount = 0x0D0;
constexpr size_t kFlashRecord = 0x200;  // 128 words of the part's database record
constexpr size_t kFlashRecordWords = 128;
constexpr size_t kUnchangedFrom = 1024;  // bytes from here are never built
}  // namespace drive_setting

// What the table is built from besides the base table itself.
struct DriveSettingInputs {
    const _TestProcedureStruct* procedure = nullptr;
    const __SYSTEM_INI* station = nullptr;
    const uint32_t* flashRecord = nullptr;  // the 128 field words of the part's record
    QString flashListText;                  // the text of CMB_FlashList
    int32_t ispCore0Length = 0;             // the ISP core images loaded for the run
    int32_t ispCore1Length = 0;
    int32_t bootIspA1Length = 0;
    int32_t bootIspA2Length = 0;
};

// The clock of the configuration's FlashClock choice (1-8) in MHz; 0 for the
// automatic choice (0 or any other value).
uint32_t ConfiguredFlashClock(int32_t flashClock);

// The flash interface clock (MHz) the table gives the drive (word 0x000): the
// configured clock, else the automatic choice by the part record's maker code
// (field 0), its field 40 and the flash type of the configuration's
// FlashPartNum. flashRecord holds the 128 field words. QC expects this value.
uint32_t DriveSettingClock(const _TestProcedureStruct& config, const uint32_t* flashRecord);

// The spare ratio the table gives the drive (word 0x01C): with ShowSpareRatio
// the configuration's SpareRatio (ManualSpareRatio) or the ratio of its
// SpareRatioIndex (4, 8, 16, 32, 64, 96; 0 outside), else 0. QC expects this value.
uint32_t DriveSettingSpareRatio(const _TestProcedureStruct& config, const __SYSTEM_INI& station);

// Builds the table in place (its first 2048 bytes; bytes 1024 on never change).
void BuildDriveSettingTable(uint8_t* table, const DriveSettingInputs& inputs);

// Writes the table (2048 bytes) to "DriveSetting\DriveSettingTable_modify.bin";
// false when the file cannot be written (no message).
bool SaveModifiedDriveSettingTable(const uint8_t* table);

// The drive's mode for the production-mode table: 2 in ISP mode, 4 in ISP
// mode with the burn-in firmware, 0 otherwise or when a read fails.
int GetDriveModeForTable(FlashIdSource& drive);

// The production-mode adjustment of one port's table by its drive mode;
// portPretestOption becomes 3 for mode 4.
void ApplyAutoDriveSetting(uint8_t* table, int driveMode, bool doNotEraseBad, int32_t& portPretestOption);

// Writes a port's adjusted table to "DriveSetting\DriveSettingTable_Auto_Port<n>.bin";
// false when it cannot be written (no message).
bool SaveAutoDriveSettingTable(const uint8_t* table, int portNumber);
