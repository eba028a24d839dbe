#pragma once
// Binding of the maker's pretest library ("SieveTestDll\Sieve.dll") and of the
// sibling controller's library ("QV5518RNDLL.dll"). Both lie in the program
// folder, are loaded by absolute path when the main window is created, and
// every entry point the system uses is looked up by its export name into one
// table of function pointers, PretestLibraryApi.
//
// Calling convention of the pretest library: arguments are numbers or buffer
// addresses; a drive operation takes as its first argument the address of the
// port's 32-bit handle word in LibraryDriveInfo and, mostly, the port's status
// table (work buffer 0) as its last; the result is a byte, 0 = failure, after
// which status table bytes 0 and 1 hold the index of the failed call and its
// return code. The sibling library works by library device index.
#include "platform/library.h"

#include <QString>
#include <cstddef>
#include <cstdint>

// The pretest library's drive table, filled by _ZelNVMeOpenPCIeDrive: one
// 32-bit handle per found drive from byte 0, the device count at byte 80; the
// rest belongs to the library.
struct _DriveHandleInfo {
    uint32_t Handles[20];
    uint8_t DeviceCount;
    uint8_t Private[663];
};
static_assert(sizeof(_DriveHandleInfo) == 744);
static_assert(offsetof(_DriveHandleInfo, DeviceCount) == 80);

inline constexpr size_t kLibraryStatusTableSize = 1024000;
inline constexpr size_t kLibraryDevicePortIdCount = 24;
inline constexpr uint32_t kLibraryPortIdControlCode = 0xE0001C00u;

// Entry point types. H: the handle argument; S: the status table.
namespace pretest_fn {
using H = uint32_t*;
using S = uint8_t*;
using B = uint8_t*;  // a buffer
using U = uint32_t;  // a number
using R = uint8_t;   // result byte, 0 = failure

using InitSieveDll = R (*)();
using GetSieveDllVersion = R (*)(char* text, U mode);
using GetFlashId = R (*)(H, B id, U sectors, S);
using ResetDrive = R (*)(H, U mode, S);
using ReadDriveInfo = R (*)(H, B info, U mode, S);
using CheckRunMode = R (*)(H, uint8_t* mode, S);
using DownloadMpisp = R (*)(H, B image, U sectors, S);
using DumpSysBlock = R (*)(H, B sysInfo, B infoBlock, B ispBlock, B block256, B badInfo, uint8_t* flags, S);
using SramTest = R (*)(H, S);
using FlashConnectivityTest = R (*)(H, B settingTable, B flashBlock, U mode, S);
using SetChCeMap = R (*)(H, B settingTable, B flashBlock, B paramTable, S);
using TranDriveSettingTableToParamTable = R (*)(H, B settingTable, B paramTable, S);
using SetCardMode = R (*)(H, B cardMode, U sectors, S);
using TranAdj = R (*)(H, B adjBlock, B paramTable, B settingTable, S);
using ProgramDummyAll = R (*)(H, B settingTable, B paramTable, S);
using ChangeId = R (*)(H, B settingTable, B paramTable, B changeIdBlock, U mode, S);
using ReadFlashUniqueId = R (*)(H, B ids, U sectors, S);
using ScanOrgBadBlock = R (*)(H, B orgStatus, U sectors, B settingTable, S);
using ScanEraseBadBlock = R (*)(H, B eraseStatus, U sectors, B totalStatus, U totalSectors, B settingTable, S);
using GenBadBlockBitMap = R (*)(B paramTable, B org, U orgSectors, B erase, U eraseSectors, B program,
                                U programSectors, B total, U totalSectors, B bitmap, U bitmapSectors, S);
using CalBadBlockCnt = R (*)(B statusBuffer, U sectors, B countInfo, U countSectors, S);
using CalBadBlockCnt2 = R (*)(B settingTable, B paramTable, B statusBuffer, U sectors, B countInfo,
                              U countSectors, S);
using CheckRDTReport = R (*)(H, B rdtResult, B totalStatus, B paramTable, B seedTable, S);
using SetSystemBlockAndBoundaryBlock = R (*)(H, B settingTable, B paramTable, B totalStatus, U sectors, S);
using GenDiffAddrTable = R (*)(H, B settingTable, B paramTable, B totalStatus, B bitmap, B fullDiff, B diff, S);
using SetDiskCapacity = R (*)(H, B settingTable, B paramTable, B bitmap, U bitmapSectors, S);
// The two info-block computations take no handle and are called with two argument
// lists: (sector count out, data-type length out, parameter table, second parameter
// table, boot-ISP length, 2, seed length, s, s, s, s, 2, 0x80, 0x50, [0x20,] r,
// core-0 sectors, core-1 sectors, status table), and (data-type table, second
// parameter table, info block, sector count, boot ISP, boot-ISP length, parameter
// table, 2, seed, seed length, wb5, s, wb2, s, wb3, s, wb1, s, wb4, 2, wb7, 0x80,
// wb9, 0x50, [wb15, 0x20,] wb8, r, ISP image, ISP sectors, status table); the
// bracketed pair is passed in the Halcyon2 edition only.
using CalculateInfoBlockBufSize = R (*)(uint32_t* sectors, uint16_t* dataTypeLength, ...);
using GenInfoBlockBuf = R (*)(B dataTypeTable, ...);
using SaveInfoBlock = R (*)(H, B dataTypeTable, B infoBlock, U sectors, B paramTable, S);
using SaveInfoBlockOnly = R (*)(H, B infoBlock, U sectors, B driveInfo, S);
using DownloadIsp = R (*)(H, B image, U sectors, B paramTable, B settingTable, S);
using CompareInfoCheckSum = R (*)(H, B paramTable, B infoBlock, U sectors, S);
using WriteMpInfo = R (*)(H, B mpInfo, U sectors, B paramTable, S);
using ChkGPIOSetting = R (*)(H, B settingTable, B gpioBlock, U mode, S);
using TranRTC = R (*)(H, B paramTable, S);
using SetPMIC = R (*)(H, B paramTable, B i2cTable, S);
using ReadRomVersion = R (*)(H, B romBlock, U mode, uint8_t* romCodeTag, S);
using ReadPhysicalPageForRDT = R (*)(H, B page, U sectors, U block, U pageNumber, S);
using RefRTLastBad = R (*)(H, U sysBlockFlags, B badInfo, B sysInfo, B infoBlock, B settingTable, B totalStatus, S);
using ShallowEraseFix = R (*)(H, B area, B paramTable, S);
using ChkProgTime = R (*)(H, B timeTable, U mode, B paramTable, S);
using DistinguishGrade = R (*)(H, B gradeBlock, U sectors, B paramTable, S);
using RomCodeTag = R (*)(H, uint8_t* romCodeTag, B paramTable, S);
using OpenPCIeDrive = R (*)(_DriveHandleInfo* table, uint8_t* count, S);
using ClosePCIeDrive = R (*)(S);
using PassThrough = R (*)(H, B data, U sectors, U opcode, U subOperation, U index, U arg6, U arg7, S);
using ReadWriteSector = R (*)(H, B data, U lba, U sectors, S);
using IdentifyDevice = R (*)(H, B data, U sectors, U nsid, U controller, S);
using DevDriver = R (*)(H, S);
using Format = R (*)(H);
using ReadWriteLba = R (*)(H, B data, U lba, U sectors, U timeoutMs);
using ReadFlashId = R (*)(H, B id, U sectors, S);
using ReadRam = R (*)(H, B data, U sectors, U address, S);
using VendorFlashConnectivityTest = R (*)(H, B data, U sectors, S);
using ReadPhysicalPage = R (*)(H, B page, U sectors, U block, U pageNumber, S);
using VendorReadDriveInfo = R (*)(H, B info, U sectors, S);
using ReadGlobEraseCnt = R (*)(H, B data, U sectors, S);
using DownloadFirmware = R (*)(H, B image, U sectors, S);
using WriteRam = R (*)(H, B data, U sectors, U address, S);
using WritePhysicalPage = R (*)(H, B page, U sectors, U block, U pageNumber, S);
using ProgSpiRom = R (*)(H, B image, U sectors, S);
using ErasePhysicalBlock = R (*)(H, U block, U channel, U ce, U lun, U plane, U mode, S);
using ResetCpu = R (*)(H, S);
// Sibling library, by library device index.
using NVMePassThruVendor = int (*)(U index, B block, U length);
using NVMePassThruVendorIOCTL = int (*)(U index, B data, U length, U controlCode);
using SetDeviceTimeOutNVMe = int (*)(U index, U seconds);
using SCSICDBPassThru = int (*)(U index, B cdb, U cdbLength, B data, U length, U dataIn);
using GetPhysicalId = int (*)(U index);
}  // namespace pretest_fn

// One cell per lookup, named after the export without its leading underscore.
// All null until binding; written once each; never cleared.
struct PretestLibraryCells {
    // group 1
    pretest_fn::InitSieveDll ZELInitSieveDll = nullptr;
    pretest_fn::GetSieveDllVersion ZELGetSieveDllVersion = nullptr;
    // group 2
    pretest_fn::GetFlashId ZelPtestGetFlashId = nullptr;
    pretest_fn::ResetDrive ZelPtestResetDrive = nullptr;
    pretest_fn::ReadDriveInfo ZelPtestReadDriveInfo = nullptr;
    pretest_fn::CheckRunMode ZelPtestCheckRunMode = nullptr;
    pretest_fn::DownloadMpisp ZelPtestDownloadMpisp = nullptr;
    pretest_fn::DumpSysBlock ZelPtestDumpSysBlock = nullptr;
    pretest_fn::SramTest ZelPtestSramTest = nullptr;
    pretest_fn::FlashConnectivityTest ZelPtestFlashConnectivityTest = nullptr;
    pretest_fn::SetChCeMap ZelPtestSetChCeMap = nullptr;
    pretest_fn::TranDriveSettingTableToParamTable ZelPtestTranDriveSettingTableToParamTable = nullptr;
    pretest_fn::SetCardMode ZelPtestSetCardMode = nullptr;
    pretest_fn::TranAdj ZelPtestTranAdj = nullptr;
    pretest_fn::ProgramDummyAll ZELPtestProgramDummyAll = nullptr;
    pretest_fn::ChangeId ZelPtestChangeId = nullptr;                                  // optional
    pretest_fn::ReadFlashUniqueId ZelDataInVendorCmdReadFlashUniqueId = nullptr;      // optional
    pretest_fn::ScanOrgBadBlock ZelPtestScanOrgBadBlock = nullptr;
    pretest_fn::ScanEraseBadBlock ZelPtestScanEraseBadBlock = nullptr;
    pretest_fn::GenBadBlockBitMap ZelPtestGenBadBlockBitMap = nullptr;
    pretest_fn::CalBadBlockCnt ZelPtestCalBadBlockCnt = nullptr;
    pretest_fn::CalBadBlockCnt2 ZelPtestCalBadBlockCnt2 = nullptr;                    // gated
    pretest_fn::CheckRDTReport ZelPtestCheckRDTReport = nullptr;
    pretest_fn::SetSystemBlockAndBoundaryBlock ZelPtestSetSystemBlockAndBoundaryBlock = nullptr;
    pretest_fn::GenDiffAddrTable ZelPtestGenDiffAddrTable = nullptr;
    pretest_fn::SetDiskCapacity ZelPtestSetDiskCapacity = nullptr;
    pretest_fn::CalculateInfoBlockBufSize ZelPtestCalculateInfoBlockBufSize = nullptr;
    pretest_fn::CalculateInfoBlockBufSize ZelPtestCalculateInfoBlockBufSize2 = nullptr;  // second cell
    pretest_fn::GenInfoBlockBuf ZelPtestGenInfoBlockBuf = nullptr;
    pretest_fn::GenInfoBlockBuf ZelPtestGenInfoBlockBuf2 = nullptr;                      // second cell
    pretest_fn::SaveInfoBlock ZelPtestSaveInfoBlock = nullptr;
    pretest_fn::SaveInfoBlockOnly ZelPtestSaveInfoBlockOnly = nullptr;                // optional
    pretest_fn::DownloadIsp ZelPtestDownloadIsp = nullptr;
    pretest_fn::CompareInfoCheckSum ZelPtestCompareInfoCheckSum = nullptr;
    pretest_fn::WriteMpInfo ZelPtestWriteMpInfo = nullptr;
    pretest_fn::ChkGPIOSetting ZelPtestChkGPIOSetting = nullptr;
    pretest_fn::TranRTC ZelPtestTranRTC = nullptr;
    pretest_fn::SetPMIC ZelPtestSetPMIC = nullptr;
    pretest_fn::ReadRomVersion ZelPtestReadRomVersion = nullptr;
    pretest_fn::ReadPhysicalPageForRDT ZelDataInVendorCmdReadPhysicalPageForRDT = nullptr;
    pretest_fn::RefRTLastBad ZelPtestRefRTLastBad = nullptr;
    pretest_fn::ShallowEraseFix ZELPtestShallowEraseFix = nullptr;
    pretest_fn::ChkProgTime ZelPtestChkProgTime = nullptr;                            // gated
    pretest_fn::DistinguishGrade ZelPtestDistinguishGrade = nullptr;                  // gated
    pretest_fn::RomCodeTag ZelPtestRomCodeTag = nullptr;                              // gated
    // group 3
    pretest_fn::OpenPCIeDrive ZelNVMeOpenPCIeDrive = nullptr;
    pretest_fn::ClosePCIeDrive ZelNVMeClosePCIeDrive = nullptr;
    pretest_fn::PassThrough ZelNVMePassThrough = nullptr;
    pretest_fn::ReadWriteSector ZelNVMeReadSector = nullptr;
    pretest_fn::ReadWriteSector ZelNVMeWriteSector = nullptr;
    pretest_fn::IdentifyDevice ZelNVMeIdentifyDevice = nullptr;
    pretest_fn::DevDriver ZelNVMeStopDevDriver = nullptr;
    pretest_fn::DevDriver ZelNVMeRecoveryDevDriver = nullptr;
    pretest_fn::Format ZelNVMeFormat = nullptr;
    pretest_fn::ReadWriteLba ZelNVMeWriteLba = nullptr;
    pretest_fn::ReadWriteLba ZelNVMeReadLba = nullptr;
    // group 4
    pretest_fn::ReadFlashId ZelDataInVendorCmdReadFlashId = nullptr;
    pretest_fn::ReadRam ZelDataInVendorCmdReadRam = nullptr;
    pretest_fn::VendorFlashConnectivityTest ZelDataInVendorCmdFlashConnectivityTest = nullptr;
    pretest_fn::ReadPhysicalPage ZelDataInVendorCmdReadPhysicalPage = nullptr;
    pretest_fn::VendorReadDriveInfo ZelDataInVendorCmdReadDriveInfo = nullptr;
    pretest_fn::ReadGlobEraseCnt ZelDataInVendorCmdReadGlobEraseCnt = nullptr;
    // group 5
    pretest_fn::DownloadFirmware ZelDataOutVendorCmdDownloadFirmware = nullptr;
    pretest_fn::WriteRam ZelDataOutVendorCmdWriteRam = nullptr;
    pretest_fn::WritePhysicalPage ZelDataOutVendorCmdWritePhysicalPage = nullptr;
    pretest_fn::ProgSpiRom ZelDataOutVendorCmdProgSpiRom = nullptr;
    // group 6
    pretest_fn::ErasePhysicalBlock ZelNonDataVendorCmdErasePhysicalBlock = nullptr;
    pretest_fn::ResetCpu ZelNonDataVendorCmdResetCpu = nullptr;
    // group 7 (sibling library)
    pretest_fn::NVMePassThruVendor NVMePassThruVendor = nullptr;
    pretest_fn::NVMePassThruVendorIOCTL NVMePassThruVendorIOCTL = nullptr;
    pretest_fn::SetDeviceTimeOutNVMe SetDeviceTimeOutNVMe = nullptr;
    pretest_fn::SCSICDBPassThru SCSICDBPassThru = nullptr;
    pretest_fn::GetPhysicalId GetPhysicalId = nullptr;
};

extern PretestLibraryCells PretestLibraryApi;
extern plat::Library PretestLibraryModule;
extern plat::Library SiblingLibraryModule;
extern QString BindFailureText;
extern _DriveHandleInfo LibraryDriveInfo;
extern uint32_t LibraryDevicePortIds[kLibraryDevicePortIdCount];

// The two library files, relative to the program folder.
extern const char kPretestLibraryFile[];  // "SieveTestDll\\Sieve.dll"
extern const char kSiblingLibraryFile[];  // "QV5518RNDLL.dll"

// The station settings that decide what is loaded and which exports are required.
struct PretestLibrarySettings {
    bool EmberFirmware = false;
    bool Halcyon = false;
    bool Marlow = false;
    bool VendorFirmwareFolderFound = false;
    bool EnCheckProgTime = false;
    bool ShowOnlyCheckB1xMix = false;
    bool CheckB1xMix = false;
    bool EnableFWPretest = false;
};

// Loads, binds and initialises both libraries (nothing with the firmware
// pretest). 1 on success; 0 after one error box. romCodeTagBound, when given,
// is set when the ROM-code tag export was bound.
int LoadPretestLibraries(const PretestLibrarySettings& settings, bool* romCodeTagBound = nullptr);
void FreePretestLibraries();

// 0 when every required export is bound, else the failure code of the first
// missing one.
int BindPretestLibrary(plat::Library& module, const PretestLibrarySettings& settings, bool* romCodeTagBound = nullptr);
int BindSiblingLibrary(plat::Library& module);
int BindInitFunctions(plat::Library& module);
int BindPtestFunctions(plat::Library& module, const PretestLibrarySettings& settings, bool* romCodeTagBound = nullptr);
int BindNvmeFunctions(plat::Library& module);
int BindDataInFunctions(plat::Library& module);
int BindDataOutFunctions(plat::Library& module);
int BindNonDataFunctions(plat::Library& module);
int BindSiblingFunctions(plat::Library& module);

// The version date of the library (20180713 for "2018-07-13"), 0 when the
// version call fails or is not bound.
uint32_t PretestLibraryVersionDate();

// Run end: closes the library's drives when the last scan found any.
void CloseLibraryPCIeDrives();
// Run start: the PCI location word of each library device into
// LibraryDevicePortIds; the result of the last control call (-1: no answer).
int CollectLibraryDevicePortIds(int count);
// Run start on USB-bridge testers: each device's command time-out, at least 10 s.
void SetLibraryDeviceTimeOut(int count, int timeout);

// Back to the state before any load (tests).
void ResetPretestLibraryBinding();
