/*
 * Sends new firmware to a port's NVMe drive: it overwrites a small piece of controller RAM,
 * downloads an image in pieces, then commits it. RunFirmwareUpdateFlow drives the sequence, and a
 * failed step skips the later ones. LoadFirmwareUpdateImage must run before DownloadFirmwareImage,
 * because they share the port's ISP image area: the first leaves the chosen image there and
 * returns its length, the second sends that many bytes from it.
 */
#include "production/firmware_update_flow.h"

#include <algorithm>
#include <memory>
#include <new>

#include "config/system_ini.h"
#include "platform/debug_output.h"
#include "hardware/nvme_controllers.h"
#include "platform/clock.h"
#include "production/linux_tool_export.h"
#include "production/port_flows.h"
#include "production/port_worker.h"
#include "production/result_codes.h"

namespace {

constexpr uint32_t kPieceBytes = 16384;
constexpr uint32_t kPatchAddress = 0x20000;
constexpr uint32_t kPatchBlockBytes = 512;
constexpr uint32_t kPatchFrom = 0x58;
constexpr uint32_t kPatchBytes = 32;
constexpr uint32_t kCommitReplaceAndActivate = 3;
constexpr uint32_t kUpdateSlot = 1;

QV5520RN* Controller(InitZelDiskThread& t) { return t.Context->MapEntry ? t.Context->MapEntry->Device : nullptr; }

}  // namespace

// A patch that is absent, empty or too long is no error: the area keeps the ISP image it already
// holds and that one is sent.
uint32_t LoadFirmwareUpdateImage(InitZelDiskThread& t, const std::vector<uint8_t>* patch, int64_t maxLength,
                                 bool* fromPatch) {
    *fromPatch = false;
    uint8_t* isp = t.IspImage();
    if (!isp) return 0;
    // The tighter of the caller's limit and the area's capacity, so the copy below cannot run past
    // the area.
    const int64_t bound = std::min<int64_t>(maxLength, int64_t(portbuf::kIspImage));
    if (patch && !patch->empty() && int64_t(patch->size()) <= bound) {
        std::copy(patch->begin(), patch->end(), isp);
        *fromPatch = true;
        return uint32_t(patch->size());
    }
    return std::min<uint32_t>(t.Context->IspImageLength, portbuf::kIspImage);
}

bool DownloadFirmwareImage(InitZelDiskThread& t, uint32_t length) {
    QV5520RN* device = Controller(t);
    const uint8_t* image = t.IspImageIfMade();
    length = std::min<uint32_t>(length, portbuf::kIspImage);
    if (!device || !image || length == 0) return false;
    uint32_t offset = 0;
    // The loop stops while 1 to 16384 bytes remain, so the closing call never sends an empty
    // piece. For 40000 bytes it sends 16384 at offsets 0 and 16384, then 7232 at 32768; for
    // exactly 32768 it runs once and the closing call sends the second full piece.
    while (length - offset > kPieceBytes) {
        if (device->NvmeFirmwareDownload(image + offset, kPieceBytes, offset) != 0) return false;
        offset += kPieceBytes;
    }
    return device->NvmeFirmwareDownload(image + offset, length - offset, offset) == 0;
}

bool ActivateFirmware(InitZelDiskThread& t) {
    QV5520RN* device = Controller(t);
    return device && device->NvmeFirmwareCommit(kCommitReplaceAndActivate, kUpdateSlot) == 0;
}

bool RunFirmwareUpdateFlow(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    t.ResetPortStatus();
    if (!t.AllocWorkBuffers()) {
        t.ShowStepText(QStringLiteral("Init Memory Fail"), 5, false);
        t.FreeWorkBuffers();
        return false;
    }
    // The length sent is the length of the image sent, never more than the
    // cores loaded for this run allow.
    bool fromPatch = false;
    // Summed in 64 bits so that adding the two core lengths cannot overflow.
    const int64_t cores = int64_t(c.IspCore0ImageLength) + c.IspCore1ImageLength;
    const uint32_t length = LoadFirmwareUpdateImage(t, t.Run().updatePatch.get(), cores, &fromPatch);
    // The status and the trace say which image goes to the drive.
    const QString source = fromPatch ? QLatin1String(linux_files::kFirmwareUpdatePatch) : QStringLiteral("ISP image");
    plat::OutputDebugText(QStringLiteral("[FFU] port%1 sends %2 (%3 bytes)").arg(c.PortIndex).arg(source).arg(length));
    if (c.TraceLogEnabled) {
        t.OpenTraceLog();
        t.WriteTraceLog(QString::fromLatin1(t.TraceLogPath),
                        QStringLiteral("FFU image: %1, %2 bytes\r\n").arg(source).arg(length));
    }

    bool ok = true;
    // Clears ok instead of returning, so every path after the allocation still reaches
    // FreeWorkBuffers at the end.
    auto fail = [&](const char* text, uint32_t percent) {
        t.ShowStepText(QString::fromLatin1(text), percent, false);
        ok = false;
    };
    QV5520RN* device = Controller(t);
    t.ShowStepText(QStringLiteral("Patch RAM 0x20058......"), 10, true);
    uint8_t block[kPatchBlockBytes] = {};
    // RAM is changed by reading a whole 512-byte block, altering part of it and writing it back;
    // without the read, the other 480 bytes would be overwritten with zeros.
    if (!device || device->VendorReadRam(block, kPatchBlockBytes, kPatchAddress) != 0) {
        fail("Patch RAM 0x20058 fail(Read RAM)", 55);
    } else {
        // Bytes 0x58 to 0x77 of the block, RAM 0x20058 to 0x20077, take the values 0 to 31.
        for (uint32_t i = 0; i < kPatchBytes; ++i) block[kPatchFrom + i] = uint8_t(i);
        if (device->VendorWriteRam(block, kPatchBlockBytes, kPatchAddress) != 0)
            fail("Patch RAM 0x20058 fail(Write RAM)", 55);
    }
    if (ok) {
        plat::clock().Sleep(1000);
        t.ShowStepText(QStringLiteral("Download FW Image......"), 20, true);
        if (!DownloadFirmwareImage(t, length)) fail("Download FW Image Fail", 55);
    }
    if (ok) {
        t.ShowStepText(QStringLiteral("FW Active Pass"), 60, true);
        // Reached only when every piece was accepted, so a partly sent image is never committed.
        if (!ActivateFirmware(t)) {
            fail("FW Active Fail", 95);
        } else {
            c.Report.Result = reportstatus::kPass;
            t.ShowStepText(QStringLiteral("FFU Pass(%1)").arg(source), 100, true);
        }
    }
    t.FreeWorkBuffers();
    return ok;
}
