/*
 * Loads two libraries from the program folder, looks their exports up into the shared table
 * PretestLibraryApi, and wraps a few of the calls made through it. LoadPretestLibraries drives the
 * work: it loads the first library, binds its groups, runs its init export, then loads and binds
 * the second. Each required export has a number, which the Bind functions return as the error code
 * when it is missing, with 0 for success. The wrappers that call devices through the table test
 * the cell for null first, so they may run before anything is bound.
 */
#include "hardware/pretest_library.h"

#include "hardware/msg_box.h"
#include "hardware/program_folder.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/messages.h"

#include <cstdio>
#include <cstring>
#include <vector>

// One function pointer per cell. A failed lookup stores null, and that null is what the wrappers
// below test before calling.
PretestLibraryCells PretestLibraryApi;
plat::Library PretestLibraryModule;
plat::Library SiblingLibraryModule;
QString BindFailureText;
_DriveHandleInfo LibraryDriveInfo{};
uint32_t LibraryDevicePortIds[kLibraryDevicePortIdCount]{};

const char kPretestLibraryFile[] = "SieveTestDll\\Sieve.dll";
const char kSiblingLibraryFile[] = "QV5518RNDLL.dll";

namespace {

constexpr size_t kPathBufferSize = 520;
constexpr size_t kMessageBufferSize = 128;
constexpr int kErrorFilenameTooLong = 206;
// Year, month and day as one decimal number, so that dates compare as integers.
constexpr uint32_t kRomCodeTagVersionDate = 20180713u;

// The debugger text of a missing export.
QString NullExportText(const char* name) {
    static const struct {
        const char* name;
        const char* text;
    } kSpecial[] = {
        {"_ZelPtestChangeId", "Null dll__ZelPtestChangeId\n"},
        {"_ZelDataInVendorCmdReadFlashUniqueId", "Null dll__ZelDataInVendorCmdReadFlashUniqueId\n"},
        {"_NVMePassThruVendor", "Null dll_NVMEPASSTHRUVENDOR\n"},
        {"_NVMePassThruVendorIOCTL", "Null dll_NVMEPASSTHRUVENDORIOCTL\n"},
        {"_SetDeviceTimeOutNVMe", "Null dll_SETDEVICETIMEOUTNVME\n"},
        {"_SCSICDBPassThru", "Null dll_SCSICDBPASSTHRU\n"},
        {"_GetPhysicalId", "Null dll_GetPhysicalId\n"},
    };
    for (const auto& s : kSpecial)
        if (std::strcmp(s.name, name) == 0) return QString::fromLatin1(s.text);
    // One leading underscore is dropped because the prefix ends in one: _ZelPtestTranRTC gives
    // Null dll_ZelPtestTranRTC.
    const char* bare = name[0] == '_' ? name + 1 : name;
    return QStringLiteral("Null dll_") + QString::fromLatin1(bare) + QStringLiteral("\n");
}

// Looks one export up into its cell. A missing one writes its debugger text and,
// in the pretest-function group, becomes the bind failure text.
struct Binder {
    plat::Library& module;
    bool setsFailureText;

    template <typename F>
    bool Lookup(const char* name, F& cell, bool reportMissing = true) {
        // Stored even when the lookup fails, so a missing optional export leaves a null cell
        // rather than a pointer from an earlier bind.
        cell = module.Function<F>(name);
        if (cell) return true;
        if (reportMissing) {
            const QString text = NullExportText(name);
            plat::OutputDebugText(text);
            // Later misses overwrite earlier ones, so when this group fails the text names the
            // export that stopped it.
            if (setsFailureText) BindFailureText = text;
        }
        return false;
    }
};

// Formats an error box text in the fixed-size buffer the boxes are built in.
template <typename... Args>
QString BoxText(const char* format, Args... args) {
    char text[kMessageBufferSize];
    std::snprintf(text, sizeof text, format, args...);
    return QString::fromLatin1(text);
}

// The absolute path of a library beside the program, or empty when it does not
// fit the path buffer.
QString LibraryPath(const char* relative) {
    const QString path = ProgramFolderPath + QString::fromLatin1(relative);
    // The limit counts 8-bit bytes including a terminator: 519 bytes pass, 520 do not.
    // LoadLibraryFile turns the empty path into error 206.
    if (size_t(plat::To8Bit(path).size()) >= kPathBufferSize) return QString();
    return path;
}

bool LoadLibraryFile(plat::Library& module, const char* relative, int* error) {
    const QString path = LibraryPath(relative);
    if (path.isEmpty()) {
        *error = kErrorFilenameTooLong;
        return false;
    }
    if (module.Load(path)) return true;
    *error = module.LastError();
    return false;
}

}  // namespace

// Asks the library for its version text and turns the date in it into a number, or returns 0 when
// the export is unbound or does not answer 1. BindInitFunctions must have run before.
uint32_t PretestLibraryVersionDate() {
    if (!PretestLibraryApi.ZELGetSieveDllVersion) return 0;
    char version[16] = {};
    if (PretestLibraryApi.ZELGetSieveDllVersion(version, 1) != 1) return 0;
    // Skips positions 4 and 7, where the separators stand: 2018-07-13 becomes 20180713.
    char digits[9] = {version[0], version[1], version[2], version[3], version[5], version[6], version[8], version[9], 0};
    // Read as a decimal number: the leading digits count, anything after them ends it.
    uint32_t date = 0;
    // A date without padding ends early: 2018/7/13 yields 20187, which is below any date of eight
    // digits.
    for (int i = 0; i < 8 && digits[i] >= '0' && digits[i] <= '9'; ++i) date = date * 10 + uint32_t(digits[i] - '0');
    return date;
}

// Bound apart from the rest, since BindPtestFunctions already calls the version export.
int BindInitFunctions(plat::Library& module) {
    Binder b{module, false};
    auto& a = PretestLibraryApi;
    if (!b.Lookup("_ZELInitSieveDll", a.ZELInitSieveDll)) return 1;
    if (!b.Lookup("_ZELGetSieveDllVersion", a.ZELGetSieveDllVersion)) return 2;
    return 0;
}

// Binds the pretest group in order and returns the number of the first required export that is
// missing; cells bound before it stay filled. *romCodeTagBound is only ever set to true, so the
// caller clears it beforehand.
int BindPtestFunctions(plat::Library& module, const PretestLibrarySettings& ini, bool* romCodeTagBound) {
    BindFailureText = QStringLiteral("Unknown API");
    uint32_t versionDate = 0;
    // Not asked with EmberFirmware or Halcyon set, where the export that depends on the date is
    // skipped anyway.
    if (!ini.EmberFirmware && !ini.Halcyon) versionDate = PretestLibraryVersionDate();

    Binder b{module, true};
    auto& a = PretestLibraryApi;
    if (!b.Lookup("_ZelPtestGetFlashId", a.ZelPtestGetFlashId)) return 3;
    if (!b.Lookup("_ZelPtestResetDrive", a.ZelPtestResetDrive)) return 4;
    if (!b.Lookup("_ZelPtestReadDriveInfo", a.ZelPtestReadDriveInfo)) return 5;
    if (!b.Lookup("_ZelPtestCheckRunMode", a.ZelPtestCheckRunMode)) return 6;
    if (!b.Lookup("_ZelPtestDownloadMpisp", a.ZelPtestDownloadMpisp)) return 7;
    if (!b.Lookup("_ZelPtestDumpSysBlock", a.ZelPtestDumpSysBlock)) return 8;
    if (!b.Lookup("_ZelPtestSramTest", a.ZelPtestSramTest)) return 9;
    if (!b.Lookup("_ZelPtestFlashConnectivityTest", a.ZelPtestFlashConnectivityTest)) return 10;
    if (!b.Lookup("_ZelPtestSetChCeMap", a.ZelPtestSetChCeMap)) return 11;
    if (!b.Lookup("_ZelPtestTranDriveSettingTableToParamTable", a.ZelPtestTranDriveSettingTableToParamTable))
        return 12;
    if (!b.Lookup("_ZelPtestSetCardMode", a.ZelPtestSetCardMode)) return 13;
    if (!b.Lookup("_ZelPtestTranAdj", a.ZelPtestTranAdj)) return 15;
    if (!b.Lookup("_ZELPtestProgramDummyAll", a.ZELPtestProgramDummyAll)) return 16;
    // These two are optional: a miss goes to the debugger and into the failure text, but binding
    // goes on. Code that calls them has to check the cell.
    b.Lookup("_ZelPtestChangeId", a.ZelPtestChangeId);
    b.Lookup("_ZelDataInVendorCmdReadFlashUniqueId", a.ZelDataInVendorCmdReadFlashUniqueId);
    if (!b.Lookup("_ZelPtestScanOrgBadBlock", a.ZelPtestScanOrgBadBlock)) return 17;
    if (!b.Lookup("_ZelPtestScanEraseBadBlock", a.ZelPtestScanEraseBadBlock)) return 18;
    if (!b.Lookup("_ZelPtestGenBadBlockBitMap", a.ZelPtestGenBadBlockBitMap)) return 19;
    if (!b.Lookup("_ZelPtestCalBadBlockCnt", a.ZelPtestCalBadBlockCnt)) return 20;
    // Needed for only one combination of settings; otherwise the cell is not touched here and
    // keeps its earlier value.
    if (ini.Halcyon && ini.Marlow && !ini.VendorFirmwareFolderFound) {
        if (!b.Lookup("_ZelPtestCalBadBlockCnt2", a.ZelPtestCalBadBlockCnt2)) return 79;
    }
    if (!b.Lookup("_ZelPtestCheckRDTReport", a.ZelPtestCheckRDTReport)) return 21;
    if (!b.Lookup("_ZelPtestSetSystemBlockAndBoundaryBlock", a.ZelPtestSetSystemBlockAndBoundaryBlock)) return 22;
    if (!b.Lookup("_ZelPtestGenDiffAddrTable", a.ZelPtestGenDiffAddrTable)) return 23;
    if (!b.Lookup("_ZelPtestSetDiskCapacity", a.ZelPtestSetDiskCapacity)) return 24;
    if (!b.Lookup("_ZelPtestCalculateInfoBlockBufSize", a.ZelPtestCalculateInfoBlockBufSize)) return 25;
    // The same export fills a second cell, so both lookups share code 25; the next pair does the
    // same with 26.
    if (!b.Lookup("_ZelPtestCalculateInfoBlockBufSize", a.ZelPtestCalculateInfoBlockBufSize2)) return 25;
    if (!b.Lookup("_ZelPtestGenInfoBlockBuf", a.ZelPtestGenInfoBlockBuf)) return 26;
    if (!b.Lookup("_ZelPtestGenInfoBlockBuf", a.ZelPtestGenInfoBlockBuf2)) return 26;
    if (!b.Lookup("_ZelPtestSaveInfoBlock", a.ZelPtestSaveInfoBlock)) return 27;
    // The Halcyon edition's libraries do without it, so its absence is not reported there.
    b.Lookup("_ZelPtestSaveInfoBlockOnly", a.ZelPtestSaveInfoBlockOnly, !ini.Halcyon);
    if (!b.Lookup("_ZelPtestDownloadIsp", a.ZelPtestDownloadIsp)) return 28;
    if (!b.Lookup("_ZelPtestCompareInfoCheckSum", a.ZelPtestCompareInfoCheckSum)) return 29;
    if (!b.Lookup("_ZelPtestWriteMpInfo", a.ZelPtestWriteMpInfo)) return 30;
    if (!b.Lookup("_ZelPtestChkGPIOSetting", a.ZelPtestChkGPIOSetting)) return 31;
    if (!b.Lookup("_ZelPtestTranRTC", a.ZelPtestTranRTC)) return 14;
    if (!b.Lookup("_ZelPtestSetPMIC", a.ZelPtestSetPMIC)) return 59;
    if (!b.Lookup("_ZelPtestReadRomVersion", a.ZelPtestReadRomVersion)) return 60;
    if (!b.Lookup("_ZelDataInVendorCmdReadPhysicalPageForRDT", a.ZelDataInVendorCmdReadPhysicalPageForRDT)) return 57;
    if (!b.Lookup("_ZelPtestRefRTLastBad", a.ZelPtestRefRTLastBad)) return 61;
    if (!b.Lookup("_ZELPtestShallowEraseFix", a.ZELPtestShallowEraseFix)) return 70;
    if (ini.EnCheckProgTime) {
        if (!b.Lookup("_ZelPtestChkProgTime", a.ZelPtestChkProgTime)) return 71;
    }
    if (ini.ShowOnlyCheckB1xMix || ini.CheckB1xMix) {
        if (!b.Lookup("_ZelPtestDistinguishGrade", a.ZelPtestDistinguishGrade)) return 76;
    }
    // Libraries dated before 20180713 are accepted without this export; from that date on its
    // absence fails the bind with 78.
    if (!ini.EmberFirmware && !ini.Halcyon && versionDate >= kRomCodeTagVersionDate) {
        if (!b.Lookup("_ZelPtestRomCodeTag", a.ZelPtestRomCodeTag)) return 78;
        if (romCodeTagBound) *romCodeTagBound = true;
    }
    return 0;
}

// The codes are fixed numbers per export, not positions: the last three lookups give 72 to 74
// after 43.
int BindNvmeFunctions(plat::Library& module) {
    Binder b{module, false};
    auto& a = PretestLibraryApi;
    if (!b.Lookup("_ZelNVMeOpenPCIeDrive", a.ZelNVMeOpenPCIeDrive)) return 36;
    if (!b.Lookup("_ZelNVMeClosePCIeDrive", a.ZelNVMeClosePCIeDrive)) return 37;
    if (!b.Lookup("_ZelNVMePassThrough", a.ZelNVMePassThrough)) return 38;
    if (!b.Lookup("_ZelNVMeReadSector", a.ZelNVMeReadSector)) return 39;
    if (!b.Lookup("_ZelNVMeWriteSector", a.ZelNVMeWriteSector)) return 40;
    if (!b.Lookup("_ZelNVMeIdentifyDevice", a.ZelNVMeIdentifyDevice)) return 41;
    if (!b.Lookup("_ZelNVMeStopDevDriver", a.ZelNVMeStopDevDriver)) return 42;
    if (!b.Lookup("_ZelNVMeRecoveryDevDriver", a.ZelNVMeRecoveryDevDriver)) return 43;
    if (!b.Lookup("_ZelNVMeFormat", a.ZelNVMeFormat)) return 72;
    if (!b.Lookup("_ZelNVMeWriteLba", a.ZelNVMeWriteLba)) return 73;
    if (!b.Lookup("_ZelNVMeReadLba", a.ZelNVMeReadLba)) return 74;
    return 0;
}

int BindDataInFunctions(plat::Library& module) {
    Binder b{module, false};
    auto& a = PretestLibraryApi;
    if (!b.Lookup("_ZelDataInVendorCmdReadFlashId", a.ZelDataInVendorCmdReadFlashId)) return 44;
    if (!b.Lookup("_ZelDataInVendorCmdReadRam", a.ZelDataInVendorCmdReadRam)) return 45;
    if (!b.Lookup("_ZelDataInVendorCmdFlashConnectivityTest", a.ZelDataInVendorCmdFlashConnectivityTest)) return 46;
    if (!b.Lookup("_ZelDataInVendorCmdReadPhysicalPage", a.ZelDataInVendorCmdReadPhysicalPage)) return 47;
    if (!b.Lookup("_ZelDataInVendorCmdReadDriveInfo", a.ZelDataInVendorCmdReadDriveInfo)) return 48;
    if (!b.Lookup("_ZelDataInVendorCmdReadGlobEraseCnt", a.ZelDataInVendorCmdReadGlobEraseCnt)) return 54;
    return 0;
}

int BindDataOutFunctions(plat::Library& module) {
    Binder b{module, false};
    auto& a = PretestLibraryApi;
    if (!b.Lookup("_ZelDataOutVendorCmdDownloadFirmware", a.ZelDataOutVendorCmdDownloadFirmware)) return 49;
    if (!b.Lookup("_ZelDataOutVendorCmdWriteRam", a.ZelDataOutVendorCmdWriteRam)) return 50;
    if (!b.Lookup("_ZelDataOutVendorCmdWritePhysicalPage", a.ZelDataOutVendorCmdWritePhysicalPage)) return 51;
    if (!b.Lookup("_ZelDataOutVendorCmdProgSpiRom", a.ZelDataOutVendorCmdProgSpiRom)) return 58;
    return 0;
}

int BindNonDataFunctions(plat::Library& module) {
    Binder b{module, false};
    auto& a = PretestLibraryApi;
    if (!b.Lookup("_ZelNonDataVendorCmdErasePhysicalBlock", a.ZelNonDataVendorCmdErasePhysicalBlock)) return 52;
    if (!b.Lookup("_ZelNonDataVendorCmdResetCpu", a.ZelNonDataVendorCmdResetCpu)) return 53;
    return 0;
}

int BindSiblingFunctions(plat::Library& module) {
    Binder b{module, false};
    auto& a = PretestLibraryApi;
    if (!b.Lookup("_NVMePassThruVendor", a.NVMePassThruVendor)) return 55;
    if (!b.Lookup("_NVMePassThruVendorIOCTL", a.NVMePassThruVendorIOCTL)) return 56;
    if (!b.Lookup("_SetDeviceTimeOutNVMe", a.SetDeviceTimeOutNVMe)) return 62;
    if (!b.Lookup("_SCSICDBPassThru", a.SCSICDBPassThru)) return 77;
    if (!b.Lookup("_GetPhysicalId", a.GetPhysicalId)) return 80;
    return 0;
}

// The init group goes first because the pretest group calls the version export bound there. The
// first nonzero code ends the bind, and the exports of later groups are then not looked up.
int BindPretestLibrary(plat::Library& module, const PretestLibrarySettings& settings, bool* romCodeTagBound) {
    if (const int code = BindInitFunctions(module)) return code;
    if (const int code = BindPtestFunctions(module, settings, romCodeTagBound)) return code;
    for (int (*group)(plat::Library&) : {BindNvmeFunctions, BindDataInFunctions, BindDataOutFunctions,
                                         BindNonDataFunctions}) {
        if (const int code = group(module)) return code;
    }
    return 0;
}

int BindSiblingLibrary(plat::Library& module) { return BindSiblingFunctions(module); }

// Returns 1 when both libraries are ready or EnableFWPretest is set, and 0 after showing an error
// box.
int LoadPretestLibraries(const PretestLibrarySettings& settings, bool* romCodeTagBound) {
    if (settings.EnableFWPretest) {
        // In this mode both libraries are unloaded and nothing is bound, so a return of 1 does not
        // prove that the cells are usable.
        PretestLibraryModule.Free();
        SiblingLibraryModule.Free();
        return 1;
    }
    plat::SetCurrentFolder(ProgramFolderPath);

    int error = 0;
    if (!LoadLibraryFile(PretestLibraryModule, kPretestLibraryFile, &error)) {
        ShowError(BoxText("Load DLL fail,Error Code=%d", error));
        return 0;
    }
    if (const int code = BindPretestLibrary(PretestLibraryModule, settings, romCodeTagBound)) {
        const QByteArray failure = plat::To8Bit(BindFailureText);
        ShowError(BoxText("Load DLL API fail,Error Code=%d\n\r%s", code, failure.constData()));
        return 0;
    }
    // Runs only after the bind has filled the cell; any return value other than 1 stops the load
    // before the second library.
    const uint8_t init = PretestLibraryApi.ZELInitSieveDll();
    if (init != 1) {
        ShowError(BoxText("Init Sieve fail,Error Code=%d", int(init)));
        return 0;
    }
    if (!LoadLibraryFile(SiblingLibraryModule, kSiblingLibraryFile, &error)) {
        ShowError(BoxText("Load QV5518RN DLL fail,Error Code=%d", error));
        return 0;
    }
    if (const int code = BindSiblingLibrary(SiblingLibraryModule)) {
        ShowError(BoxText("Load 5518RN DLL API fail,Error Code=%d", code));
        return 0;
    }
    return 1;
}

// Unloads the modules but leaves the cells as they are; ResetPretestLibraryBinding also clears
// them.
void FreePretestLibraries() {
    if (PretestLibraryModule.IsLoaded()) PretestLibraryModule.Free();
    if (SiblingLibraryModule.IsLoaded()) SiblingLibraryModule.Free();
}

// Does nothing when no drive is recorded or the export is unbound. The library gets a zeroed
// status table of kLibraryStatusTableSize bytes that is discarded afterwards; a return of 0 is
// shown as an error message.
void CloseLibraryPCIeDrives() {
    std::vector<uint8_t> status(kLibraryStatusTableSize, 0);
    if (LibraryDriveInfo.DeviceCount == 0 || !PretestLibraryApi.ZelNVMeClosePCIeDrive) return;
    if (PretestLibraryApi.ZelNVMeClosePCIeDrive(status.data()) == 0)
        plat::PresentMessage(QStringLiteral("ZelNVMeClosePCIeDrive Error"), QStringLiteral("ZelNVMeClosePCIeDrive Fail"),
                             16);
}

// Asks each device for its port id and returns the last call's result: -1 when the export is
// unbound or a call gave -1, and 0 when count is 0 or less.
int CollectLibraryDevicePortIds(int count) {
    std::memset(LibraryDevicePortIds, 0, sizeof LibraryDevicePortIds);
    if (!PretestLibraryApi.NVMePassThruVendorIOCTL) return -1;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t answer[4] = {};
        result = PretestLibraryApi.NVMePassThruVendorIOCTL(uint32_t(i), answer, 4, kLibraryPortIdControlCode);
        if (result == -1) break;
        // Devices past the end of the table are still queried, so their result can end the loop,
        // but their id is not kept.
        if (size_t(i) >= kLibraryDevicePortIdCount) continue;
        // Byte 0 is the low half and byte 2 the high half: 0x34 and 0x12 give 0x1234.
        const uint32_t id = uint32_t(answer[0]) | uint32_t(answer[2]) << 8;
        bool present = false;
        if (i > 0)
            for (uint32_t known : LibraryDevicePortIds) present = present || known == id;
        // A repeated id leaves this slot 0 instead of moving later ids forward, so slot numbers
        // keep matching device numbers.
        if (!present) LibraryDevicePortIds[i] = id;
    }
    return result;
}

void SetLibraryDeviceTimeOut(int count, int timeout) {
    if (!PretestLibraryApi.SetDeviceTimeOutNVMe) return;
    // Short timeouts are raised to 10 seconds: 3 becomes 10, while 30 stays 30. Negative values
    // also end at 10, which keeps the conversion to unsigned in range.
    const int seconds = timeout < 10 ? 10 : timeout;
    for (int i = 0; i < count; ++i) PretestLibraryApi.SetDeviceTimeOutNVMe(uint32_t(i), uint32_t(seconds));
}

// Returns the binding to its initial state; with the cells null again, the wrappers above return
// early until the next bind.
void ResetPretestLibraryBinding() {
    FreePretestLibraries();
    PretestLibraryApi = PretestLibraryCells{};
    BindFailureText.clear();
    LibraryDriveInfo = _DriveHandleInfo{};
    std::memset(LibraryDevicePortIds, 0, sizeof LibraryDevicePortIds);
}
