#pragma once
// Everything one port's worker needs and produces during a run: the twelve
// port contexts, the records a finished run leaves for the report windows,
// and the records that travel as bytes (report record, result record, burn-in
// read information) with their layouts checked.
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "config/test_procedure.h"
#include "hardware/mp_info_image.h"
#include "production/port_map_entry.h"
#include "production/port_view.h"
#include "production/result_codes.h"

struct RunSnapshot;

// A result code of a port (step, error, sub, library codes) that the GUI
// thread may read while the port's worker writes it: the worker's cut off at
// the finish. Every write and every read is a single relaxed atomic access;
// whole copies of a context are taken only while no worker writes it.
struct SharedCode {
    uint8_t value;
    operator uint8_t() const { return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(value)).load(std::memory_order_relaxed); }
    SharedCode& operator=(uint8_t v) {
        std::atomic_ref<uint8_t>(value).store(v, std::memory_order_relaxed);
        return *this;
    }
};
static_assert(sizeof(SharedCode) == 1 && std::is_trivially_copyable_v<SharedCode>);


// The platform's local date-time layout (u16 each).
struct PortSystemTime {
    uint16_t Year;
    uint16_t Month;
    uint16_t DayOfWeek;
    uint16_t Day;
    uint16_t Hour;
    uint16_t Minute;
    uint16_t Second;
    uint16_t Milliseconds;
};
static_assert(sizeof(PortSystemTime) == 16);

// Now, local, from the clock.
PortSystemTime LocalSystemTime();

// Values of the report status words.
namespace reportstatus {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kPass = 1;
inline constexpr uint32_t kFail = 2;
}  // namespace reportstatus

// One port's line of the report file (204 bytes).
struct PortReportRecord {
    uint32_t Number;            // line number of the day, set when the line is written
    uint32_t Port;              // PortIndex, 0-based
    PortSystemTime StartTime;
    PortSystemTime EndTime;
    char ModelName[41];
    char SerialNumber[21];
    char Ppid[33];
    uint8_t Guid[16];
    uint8_t Reserved1[2];
    uint8_t LaneResult;         // PCIe lane count found by the lane check
    uint8_t Reserved2[16];
    uint16_t OriginalBad;
    uint16_t PretestBad;
    uint16_t SpareBlocks;
    // Status words in column order (reportstatus values).
    uint32_t Pretest;
    uint32_t DL_ISP;
    uint32_t CheckISP;
    uint32_t CopyCompare;
    uint32_t ClearCC;
    uint32_t QcCheck;
    uint32_t Result;
};
static_assert(sizeof(PortReportRecord) == 204);
static_assert(offsetof(PortReportRecord, StartTime) == 8);
static_assert(offsetof(PortReportRecord, EndTime) == 24);
static_assert(offsetof(PortReportRecord, ModelName) == 40);
static_assert(offsetof(PortReportRecord, SerialNumber) == 81);
static_assert(offsetof(PortReportRecord, Ppid) == 102);
static_assert(offsetof(PortReportRecord, Guid) == 135);
static_assert(offsetof(PortReportRecord, OriginalBad) == 170);
static_assert(offsetof(PortReportRecord, PretestBad) == 172);
static_assert(offsetof(PortReportRecord, SpareBlocks) == 174);
static_assert(offsetof(PortReportRecord, Pretest) == 176);
static_assert(offsetof(PortReportRecord, Result) == 200);

// The burn-in read result of one port (74 bytes).
struct RdtReadInfo {
    uint8_t Code;               // 0 = no failure
    uint8_t SubCode;
    char FirmwareVersion[8];
    char FailureText[64];
};
static_assert(sizeof(RdtReadInfo) == 74);
static_assert(offsetof(RdtReadInfo, FirmwareVersion) == 2);
static_assert(offsetof(RdtReadInfo, FailureText) == 10);

inline constexpr size_t kRdtBlockSize = 0x28000;
inline constexpr size_t kPretestTableBytes = 64;  // FailedChCe and the bytes after it

// What a finished run leaves for the report status window (2204 bytes).
struct PortResultRecord {
    uint32_t State;             // the Result status word: 0 never run, 1 passed, 2 failed
    uint8_t StepCode;
    uint8_t ErrorCode;
    uint8_t SubCode;
    uint8_t LibraryCallIndex;
    uint8_t LibraryReturnCode;
    uint8_t TProgFailKind;
    uint8_t Reserved1;
    uint8_t PretestTable[kPretestTableBytes];
    uint8_t DriveInfo[512];
    uint8_t ShallowEraseMap[512];
    uint8_t FlashIdTable[256];
    uint8_t Reserved2;
    uint16_t RdtFailFlags;
    uint16_t Reserved3;
    uint16_t PretestBad;
    uint16_t SpareBlocks;
    uint32_t ChCeBadTotals[4][4];
    uint32_t ChCeUnitBadCounts[4][4][4];
    uint32_t WriteSpeedTable[4][4][8];
    uint32_t PlaneCount;
    uint32_t MinProgSpeed;
};
static_assert(sizeof(PortResultRecord) == 2204);
static_assert(offsetof(PortResultRecord, StepCode) == 4);
static_assert(offsetof(PortResultRecord, PretestTable) == 11);
static_assert(offsetof(PortResultRecord, DriveInfo) == 75);
static_assert(offsetof(PortResultRecord, ShallowEraseMap) == 587);
static_assert(offsetof(PortResultRecord, FlashIdTable) == 1099);
static_assert(offsetof(PortResultRecord, RdtFailFlags) == 1356);
static_assert(offsetof(PortResultRecord, PretestBad) == 1360);
static_assert(offsetof(PortResultRecord, SpareBlocks) == 1362);
static_assert(offsetof(PortResultRecord, ChCeBadTotals) == 1364);
static_assert(offsetof(PortResultRecord, ChCeUnitBadCounts) == 1428);
static_assert(offsetof(PortResultRecord, WriteSpeedTable) == 1684);
static_assert(offsetof(PortResultRecord, PlaneCount) == 2196);
static_assert(offsetof(PortResultRecord, MinProgSpeed) == 2200);

// Sizes of the port's image slots and tables.
namespace portbuf {
inline constexpr size_t kImageSlot0 = 64 * 1024;
inline constexpr size_t kBootIsp = 64 * 1024;
inline constexpr size_t kMpisp = 256 * 1024;
inline constexpr size_t kIspImage = 2113536;
inline constexpr size_t kIspOptionTable = 4096;
inline constexpr size_t kMpInfo = 8192;
inline constexpr size_t kSeedTable = 8 * 1024;
inline constexpr size_t kDriveSettingArea = 6 * 1024;
inline constexpr size_t kDriveSettingUsed = 2048;
inline constexpr size_t kParamTable = 1024;
inline constexpr size_t kParamTable2 = 256;
inline constexpr size_t kSpiImage = 64 * 1024;
inline constexpr size_t kI2cTable = 512;
inline constexpr size_t kWriteTimeTable = 1024;
inline constexpr size_t kArea512 = 512;
inline constexpr size_t kShallowEraseMap = 512;
inline constexpr size_t kDriveInfo = 1024;
inline constexpr size_t kMpInfoReadBack = 8 * 1024;
inline constexpr size_t kFlashIdTable = 256;
inline constexpr size_t kFlashUniqueIds = 256;
inline constexpr size_t kIdentityText = 64;
inline constexpr size_t kFlashPartName = 256;
}  // namespace portbuf

// The port's links to its map entry and its controls: set when the port is
// shown and kept from run to run.
struct PortLinks {
    PortMapEntry* MapEntry;
    PortControls* Controls;     // the port's gauge, labels and button; null: none
};

// The port's options of one run, filled from the run's snapshot at the run
// start (FillPortOptions). The flows read them; a few steps narrow them for
// the rest of their own run (the pretest option, the burn-in check).
struct PortRunOptions {
    // Run options, 0 or 1
    uint8_t DoPretest;
    uint8_t ProgramIsp;
    uint8_t DownloadSpi;
    uint8_t ProgramRdt;
    uint8_t CheckRdtResult;
    uint8_t CheckTProg;
    uint8_t ControllerIsA1;     // written by the pretest step: 1 A1, 0 A2
    uint8_t SetPmic;
    uint8_t NoFlashConfigCheck;
    uint8_t ReadRdtMode;
    uint8_t ClearSmartMode;
    uint8_t TestWritePerformance;
    uint8_t ShallowEraseCheck;
    uint8_t QcOnlyMode;
    uint8_t DoQc;
    uint8_t ShowMoreIdema;
    uint8_t DoCopyCompare;
    uint8_t CheckPcieLane;
    uint8_t KeepRdtResult;
    uint8_t AutoSaveRdtResult;
    uint8_t TraceLogEnabled;
    uint8_t EraseSysBlockMode;
    uint8_t EraseWholeCard;
    uint8_t DumpSysBlockMode;
    uint8_t OnlyCheckSameGrade;
    uint8_t CheckGradeMix;
    uint8_t QorMode;
    uint8_t HalcyonEdition;
    uint8_t MarlowEdition;
    uint8_t FwAuthentication;
    uint8_t DownloadSecondMpisp;
    uint8_t LoadA2;
    uint8_t ShowSmartTemperature;
    uint8_t ReservedOption;
    uint8_t FirmwareUpdateMode;
    uint8_t HasRomCodeTag;
    uint8_t SlcTProgSorting;
    uint8_t TlcTProgSorting;
    uint8_t SlcNsPercentageCheck;
    // Numbers
    uint32_t PortIndex;
    uint32_t PretestOption;
    uint32_t SlotsPerBoard;
    uint32_t RdtResultSizeKb;
    uint32_t SlcTProgLimit;
    uint32_t TlcTProgLimit;
    uint32_t SlcNsPercentage;
    uint32_t CapLevel1;
    uint32_t CapLevel2;
    uint32_t* LibraryHandle;    // the port's handle slot in LibraryDriveInfo
    char FlashPartName[portbuf::kFlashPartName];
    // Copy of the configuration's [CopyCompare] block
    CopyCompareSettingStruct CopyCompareSettings;
};

// The lengths of the run's images and tables the port sends (CopyPortImages
// at the run start). The bytes are the run's, identical across ports and
// shared read-only (RunImageSlots, run.h); a port's ISP image exists only
// while its steps send it.
struct PortImageSlots {
    uint32_t IspCore0ImageLength;
    uint32_t IspCore1ImageLength;
    uint32_t IspImageLength;
    uint32_t ImageSlot0Length;
    uint32_t MpispImageLength;
    uint32_t SecondMpispImageLength;
    uint32_t ThirdMpispImageLength;
    uint32_t SeedTableLength;
    uint32_t DriveSettingTableLength;
    uint32_t SpiImageLength;
};

// The port's state and results of one run: all zero when the run starts
// (NewPortRun), whatever the run before left.
struct PortRunState {
    // Run state
    uint8_t Busy;
    uint8_t Done;
    // Results in numbers
    uint32_t SlcTProgResult;
    uint32_t TlcTProgResult;
    uint32_t TlcTProgResult2;
    uint32_t ReservedWords[6];
    // Codes (result_codes.h)
    uint8_t TProgFailKind;
    SharedCode StepCode;
    SharedCode ErrorCode;
    SharedCode SubCode;
    SharedCode LibraryCallIndex;
    SharedCode LibraryReturnCode;
    // Buffers and tables
    uint8_t RdtBlock[kRdtBlockSize];
    uint8_t FailedChCe[16];     // CH x 4 + CE; after a pass: good, minimum good, later bad (u16 LE)
    uint16_t RdtFailFlags;
    uint32_t ChCeBadTotals[4][4];
    uint32_t ChCeUnitBadCounts[4][4][4];
    uint32_t PlaneCount;
    char Psid[portbuf::kIdentityText];
    char Msid[portbuf::kIdentityText];
    char Ppid[portbuf::kIdentityText];
    uint8_t Guid[portbuf::kIdentityText];
    char SerialNumber[portbuf::kIdentityText];
    char ModelName[portbuf::kIdentityText];
    char FwRevisionIn[9];
    char FwRevision[17];
    char MinProgSpeedText[4];
    MPInfoImage MpInfo;         // the port's MP-information image
    // The port's option table as the run start placed it into core 0 of the
    // port's ISP image (the image itself is made by the step that sends it,
    // from the run's combined image: InitZelDiskThread::IspImage).
    uint8_t IspOptionTablePlaced;
    uint32_t IspOptionTableAt;
    uint8_t IspOptionTable[portbuf::kIspOptionTable];
    uint8_t DriveSettingTable[portbuf::kDriveSettingArea];
    uint8_t ParamTable[portbuf::kParamTable];
    uint8_t ParamTable2[portbuf::kParamTable2];
    uint8_t I2cTable[portbuf::kI2cTable];
    uint8_t WriteTimeTable[portbuf::kWriteTimeTable];
    uint8_t Area512[portbuf::kArea512];
    uint8_t ShallowEraseMap[portbuf::kShallowEraseMap];
    uint8_t DriveInfo[portbuf::kDriveInfo];
    uint8_t MpInfoReadBack[portbuf::kMpInfoReadBack];
    uint8_t FlashIdTable[portbuf::kFlashIdTable];
    uint8_t FlashUniqueIds[portbuf::kFlashUniqueIds];
    uint8_t ReservedArea1[256];
    uint32_t WriteSpeedTable[4][4][8];
    uint8_t ReservedArea2[256];
    // The port's report record
    PortReportRecord Report;
    // Burn-in read result
    RdtReadInfo ReadInfo;
};

// One port's run record: its links, the options and images of the run and
// its state and results. Zero at program start; made new and filled on the
// GUI thread at the run start; a worker works on its own copy and hands the
// result back when it ends (port_worker.h).
struct PortContext : PortLinks, PortRunOptions, PortImageSlots, PortRunState {};
static_assert(sizeof(CopyCompareSettingStruct) == 20);
static_assert(std::is_trivially_copyable_v<PortContext>);
static_assert(sizeof(MPInfoImage) == portbuf::kMpInfo);

// Every field zero (a context is far too large for a temporary).
void ClearPortContext(PortContext& ctx);

// Makes the port's context new for a run: options, images, state and results
// zero (nothing of an earlier run stays), the links kept (GUI thread, run start).
void NewPortRun(PortContext& ctx);

// What the run options take from the window at run start.
struct PortRunInputs {
    uint32_t SlotsPerBoard = 0;     // tester slots per board of board 0
    bool EraseWholeCardChecked = false;  // CB_EraseWholeCard
    QString FlashPartName;          // the text of CMB_FlashList
};

// Copies the run options of the snapshot, the run flags and the window's
// inputs into the context (GUI thread, run start).
void FillPortOptions(PortContext& ctx, const RunSnapshot& snapshot, const PortRunInputs& inputs);

// The first 64 bytes from FailedChCe on, as the result record holds them:
// FailedChCe, RdtFailFlags (LE), two zero bytes, the first 44 bytes of ChCeBadTotals.
void PretestTableBytes(const PortContext& ctx, uint8_t out[kPretestTableBytes]);

// The codes that name a port's failure in its texts (FailureText), as the
// context holds them; pcieLaneIndex is the run's configuration's.
PortResultCodes ResultCodesOf(const PortContext& ctx, int32_t pcieLaneIndex);


// The decimal value of a 4-character text that need not end in NUL.
uint32_t DecimalOfField4(const char text[4]);
