/*
 * Reads a burn-in result block back from one drive through the pretest library, then hands a
 * finished run's blocks to the window that shows them. ReadRDTResultFromDrive rescans the devices,
 * finds the port's handle, loads firmware and tables, and takes the drive through an ordered chain
 * of library calls in which later steps use buffers passed to earlier ones. One status table
 * serves the calls of that chain, so error texts are formed right after the call that failed.
 * FinishRdtReadRun later copies the blocks of the ports that took part into the result store and
 * notifies the registered window.
 */
#include "production/rdt_read_back.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "config/flash_database.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/drive_layouts.h"
#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/pretest_library.h"
#include "platform/memory.h"
#include "production/drive_setting_table.h"
#include "production/firmware_images.h"
#include "production/port_context.h"
#include "production/rdt_result.h"
#include "production/rdt_result_store.h"
#include "production/port_records.h"


namespace {

constexpr size_t kTotalBadBytes = 0x40000;
constexpr uint32_t kDriveInfoBytes = 2048;
constexpr uint32_t kParamBytes = 1024;
// Room for the 1024 parameter bytes followed by up to 8192 bytes of seed table.
constexpr uint32_t kCardModeBytes = 9216;
constexpr uint32_t kSettingBytes = 6144;
constexpr uint32_t kConnectivityBytes = 1024;
constexpr uint32_t kGpioBytes = 512;
constexpr uint32_t kAdjustBytes = 4608;

// The text is cut at 159 characters plus the terminator. Arguments must match the format, as the
// compiler does not check them here.
QString Format(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return QString::fromLatin1(text);
}

// The library's drives scanned again, with their location words (the run
// start's scan with its messages).
bool RescanLibraryDevices(int* found) {
    const PretestLibraryCells& api = PretestLibraryApi;
    if (!api.ZelNVMeOpenPCIeDrive || !api.ZelNVMeClosePCIeDrive) return false;
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kLibraryStatusTableSize]());
    if (!scratch) return false;
    // The old handles are closed before the shared LibraryDriveInfo is filled again, so no other
    // port may be using a handle from it during a rescan. The table is then cleared because the
    // close was handed it too.
    api.ZelNVMeClosePCIeDrive(scratch.get());
    uint8_t count = 0;
    std::memset(scratch.get(), 0, kLibraryStatusTableSize);
    uint8_t answer = api.ZelNVMeOpenPCIeDrive(&LibraryDriveInfo, &count, scratch.get());
    if (!answer) {
        ShowError("ZelNVMeOpenPCIeDrive Scan Device Fail");
        return false;
    }
    // A scan that succeeds but finds nothing is repeated up to five times, which makes six opens
    // at most. The answer of the last open decides the return value.
    for (int i = 0; i < 5 && count == 0; ++i) answer = api.ZelNVMeOpenPCIeDrive(&LibraryDriveInfo, &count, scratch.get());
    if (count == 0) {
        ShowError("DLL Scan No Device Fail");
        return false;
    }
    CollectLibraryDevicePortIds(count);
    *found = count;
    return answer != 0;
}

}  // namespace

// The caller owns block, which must hold at least kRdtBlockSize bytes. A missing block, a failed
// scan or an unknown port returns before any drive command, with ok not set and no failText.
RdtReadBackResult ReadRDTResultFromDrive(int port, uint32_t portId, uint8_t* block, const QString& flashPartName,
                                         FirmwareImageBuffers& images, const std::function<void()>& processEvents) {
    RdtReadBackResult r;
    auto pump = [&processEvents] {
        if (processEvents) processEvents();
    };
    (void)port;
    int found = 0;
    if (!block || !RescanLibraryDevices(&found)) return r;
    // The port must be one of the library's devices, searched among all the
    // identifiers collected; one past the library's table of handles has no
    // handle (as at the run start), so it is not read either.
    const int count = std::min<int>(found, int(kLibraryDevicePortIdCount));
    const int index = FindDwordIndex(LibraryDevicePortIds, count, portId);
    if (index < 0 || index >= int(std::size(LibraryDriveInfo.Handles))) return r;
    // This points into the shared handle table, so nothing run from processEvents may start
    // another scan while the read is going on.
    uint32_t* h = &LibraryDriveInfo.Handles[index];
    const PretestLibraryCells& api = PretestLibraryApi;

    // Without the status table no library call is made (each needs it); once it
    // exists the read ends with the reset, the status dump and the close.
    std::optional<std::vector<uint8_t>> status = plat::AllocateZeroed(kLibraryStatusTableSize);
    if (!status) {
        r.failText = QStringLiteral("Status Table Memory Init Fail");
        return r;
    }
    std::optional<std::vector<uint8_t>> totalBad = plat::AllocateZeroed(kTotalBadBytes);
    if (!totalBad) r.failText = QStringLiteral("Total Bad Block Memory Init Fail");
    pump();
    uint8_t* s = status->data();
    // Takes the first two status bytes at once, because the next library call gets the same table.
    auto text = [&](const char* format) { r.failText = Format(format, s[0], s[1]); };

    bool lastCallFailed = false;
    bool ok = false;
    std::vector<uint8_t> driveInfo(kDriveInfoBytes, 0), param(kParamBytes, 0), cardMode(kCardModeBytes, 0),
        setting(kSettingBytes, 0), connectivity(kConnectivityBytes, 0), gpio(kGpioBytes, 0), adjust(kAdjustBytes, 0);
    // A loop that runs once: each break leaves the chain early but still reaches the reset, status
    // dump and close below.
    do {
        if (!totalBad) break;
        FirmwareLoadRequest load;
        load.partName = flashPartName;
        if (!LoadFirmwareAndTables(load, images)) {
            r.failText = QStringLiteral("Load Bin File Fail");
            break;
        }
        const FirmwareImageBuffers& im = images;
        // At most 6144 bytes are copied into a private buffer; a shorter table leaves zeros behind
        // it. The build step then changes this copy and not the loaded image.
        std::copy_n(im.DriveSettingTable.begin(), std::min<size_t>(kSettingBytes, im.DriveSettingTable.size()),
                    setting.begin());
        DriveSettingInputs inputs;
        inputs.flashRecord = FlashDbRecord.Fields;
        inputs.flashListText = flashPartName;
        inputs.ispCore0Length = im.IspCore0Length;
        inputs.ispCore1Length = im.IspCore1Length;
        inputs.bootIspA1Length = im.BootIspA1Length;
        inputs.bootIspA2Length = im.BootIspA2Length;
        BuildDriveSettingTable(setting.data(), inputs);
        SaveModifiedDriveSettingTable(setting.data());

        // Remembers the outcome of the latest call, which later picks the status file's name. A
        // null format leaves failText to the caller.
        auto call = [&](bool result, const char* format) {
            lastCallFailed = !result;
            if (!result && format) text(format);
            return result;
        };
        // A library function that is absent ends the chain without a text and without touching
        // lastCallFailed; the same holds for the steps below.
        if (!api.ZelDataInVendorCmdReadDriveInfo ||
            !call(api.ZelDataInVendorCmdReadDriveInfo(h, driveInfo.data(), 4, s), "Read Drive Info Fail(0x%.2X/0x%.2X)"))
            break;
        // A negative length becomes 0 and one beyond the image is cut to its size. The call takes
        // 512-byte sectors, rounded up: 1025 bytes give 1536 / 512 = 3.
        const uint32_t mpispLength = uint32_t(std::clamp<int32_t>(im.MpIspLength, 0, int32_t(im.MpIsp.size())));
        if (!api.ZelPtestDownloadMpisp ||
            !call(api.ZelPtestDownloadMpisp(h, const_cast<uint8_t*>(im.MpIsp.data()), (mpispLength + 511) / 512, s),
                  "Download MPISP Fail(0x%.2X/0x%.2X)"))
            break;
        uint8_t mode = runmode::kUnknown;
        if (!api.ZelPtestCheckRunMode) break;
        // The result is not tested here: mode starts as unknown, so a call that fails without
        // setting it ends at the mode check below.
        call(api.ZelPtestCheckRunMode(h, &mode, s), nullptr);
        if (mode != runmode::kMpisp) {
            r.failText = QStringLiteral("Not MPISP mode");
            break;
        }
        if (!api.ZelPtestChkGPIOSetting ||
            !call(api.ZelPtestChkGPIOSetting(h, setting.data(), gpio.data(), 1, s), "Check GPIO Setting Fail(0x%.2X/0x%.2X)"))
            break;
        if (!api.ZelPtestFlashConnectivityTest ||
            !call(api.ZelPtestFlashConnectivityTest(h, setting.data(), connectivity.data(), 2, s),
                  "Check Flash Connectivity Fail(0x%.2X/0x%.2X)"))
            break;
        if (!api.ZelPtestSetChCeMap ||
            !call(api.ZelPtestSetChCeMap(h, setting.data(), connectivity.data(), param.data(), s),
                  "Gen CH/CE Map Fail(0x%.2X/0x%.2X)"))
            break;
        if (!api.ZelPtestTranDriveSettingTableToParamTable ||
            !call(api.ZelPtestTranDriveSettingTableToParamTable(h, setting.data(), param.data(), s),
                  "Gen Database to Parameter Fail(0x%.2X/0x%.2X)"))
            break;
        pump();
        const uint32_t seedLength =
            uint32_t(std::clamp<int32_t>(im.SeedTableLength, 0, int32_t(std::min<size_t>(im.SeedTable.size(), kCardModeBytes - kParamBytes))));
        // The parameters must be final by now, since the card mode buffer takes a copy of them.
        // The seed follows at offset 1024; with 100 seed bytes the sector count is (1024 + 100 +
        // 511) / 512 = 3.
        std::memcpy(cardMode.data(), param.data(), kParamBytes);
        std::copy_n(im.SeedTable.begin(), seedLength, cardMode.begin() + kParamBytes);
        const uint32_t cardSectors = (kParamBytes + seedLength + 511) / 512;
        if (!api.ZelPtestSetCardMode ||
            !call(api.ZelPtestSetCardMode(h, cardMode.data(), cardSectors, s), "Set Card Mode Fail(0x%.2X/0x%.2X)"))
            break;
        if (!api.ZelPtestTranAdj ||
            !call(api.ZelPtestTranAdj(h, adjust.data(), param.data(), setting.data(), s), "Tran Adj Fail(0x%.2X/0x%.2X)"))
            break;
        const QString dbg = GetProgramFolder() + QStringLiteral("RDT File\\DBG\\");
        WriteBinaryFile(dbg + QStringLiteral("Param.bin"), param.data(), kParamBytes);
        WriteBinaryFile(dbg + QStringLiteral("CardMode.bin"), cardMode.data(), kCardModeBytes);
        // At least one byte is allocated, so an empty seed table still gives the report call a
        // valid pointer.
        std::vector<uint8_t> seed(std::max<size_t>(im.SeedTable.size(), 1), 0);
        std::copy(im.SeedTable.begin(), im.SeedTable.end(), seed.begin());
        if (!api.ZelPtestCheckRDTReport ||
            !call(api.ZelPtestCheckRDTReport(h, block, totalBad->data(), param.data(), seed.data(), s), nullptr)) {
            r.failText = RDTReadFailText(s[1]);
            break;
        }
        const QString file = RdtFilePath(QStringLiteral("RDT File\\"), GetDeviceNameOfPort(port), QStringLiteral("_RDT.bin"));
        if (!file.isEmpty()) WriteBinaryFile(file, block, int64_t(kRdtBlockSize));
        // The revision field need not end in a zero byte, so at most 8 characters are taken.
        r.firmwareVersion = QString::fromLatin1(reinterpret_cast<const char*>(driveInfo.data()) + driveinfo::kRevision,
                                                int(strnlen(reinterpret_cast<const char*>(driveInfo.data()) + driveinfo::kRevision, 8)));
        ok = true;
    } while (false);

    pump();
    // Runs after success and failure alike. A failed reset replaces any earlier text and turns a
    // good read into a failed one.
    if (!api.ZelPtestResetDrive || !api.ZelPtestResetDrive(h, 0, s)) {
        r.failText = Format("Reset CPU Fail(0x%.2X/0x%.2X)", s[0], s[1]);
        ok = false;
    }
    const QString statusPath =
        lastCallFailed ? RdtFilePath(QStringLiteral("RDT File\\DBG\\"), GetDeviceNameOfPort(port), QStringLiteral("_Fail_Status.bin"))
                       : GetProgramFolder() + QStringLiteral("RDT File\\DBG\\Status.bin");
    // Written before the close, which is given the same table.
    if (!statusPath.isEmpty()) WriteBinaryFile(statusPath, s, int64_t(kLibraryStatusTableSize));
    if (api.ZelNVMeClosePCIeDrive && !api.ZelNVMeClosePCIeDrive(s)) r.failText = QStringLiteral("ZelNVMeClosePCIeDrive Fail");
    r.ok = ok;
    return r;
}

// ---------------------------------------------------------------- read-burn-in runs

namespace {
// Borrowed, not owned: the window must be unregistered with null before it is destroyed.
RdtReadRunWindow* g_window = nullptr;
}

void SetRdtReadRunWindow(RdtReadRunWindow* window) { g_window = window; }

// Bit p of the mask stands for port p, so 0x05 copies ports 0 and 2. If the copies cannot be had,
// nothing is copied, but the done flag and the notification still follow.
void FinishRdtReadRun(uint32_t workerPortMask, const PortRecords& records, RdtResultStore& store) {
    if (store.EnsureRdtResultCopies()) {
        for (int p = 0; p < kPortCount; ++p) {
            if (!(workerPortMask & (1u << p))) continue;
            if (uint8_t* copy = store.RdtResultCopy(p)) std::memcpy(copy, records.Context(p).RdtBlock, kRdtBlockSize);
            store.RdtReadInfoCopies[p] = records.Context(p).ReadInfo;
        }
    }
    // Set after the copying and before the notification, so the window finds the store filled when
    // it is called.
    store.EightPortReadDone = 1;
    if (g_window) g_window->ReadRunFinished();
}

// Only passes the news on; the store and its done flag stay as they were.
void RdtReadRunFoundNoDrive() {
    if (g_window) g_window->ReadRunFoundNoDrive();
}
