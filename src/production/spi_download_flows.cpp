// The SPI download runs: the SPI image is written into the drive's SPI ROM
// while the MPISP loader runs. The firmware-pretest form uses only vendor
// commands of the port's controller and reports by its text; the library form
// uses the library MP flow's MPISP step and the library's SPI entry and
// leaves its codes.
#include <QString>
#include <algorithm>
#include <cstring>
#include <vector>

#include "hardware/drive_layouts.h"
#include "hardware/nvme_controllers.h"
#include "hardware/pretest_library.h"
#include "hardware/text_helpers.h"
#include "platform/clock.h"
#include "production/fw_pretest_flow.h"
#include "production/mp_download_steps.h"
#include "production/mp_flow_support.h"
#include "production/port_flows.h"
#include "production/port_worker.h"
#include "production/result_codes.h"
#include "production/spi_download_flows.h"

namespace {

constexpr uint8_t kSpiWriteSubCode = 0x1E;

uint32_t SpiLength(const PortContext& c) { return std::min<uint32_t>(c.SpiImageLength, portbuf::kSpiImage); }

}  // namespace

bool RunFwSpiDownloadFlow(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    QV5520RN* device = c.MapEntry ? c.MapEntry->Device : nullptr;
    // Byte 4 of the last flash-ID block read.
    uint8_t mode = runmode::kUnknown;
    auto readMode = [&]() {
        mode = device ? mpflow::ReadRunMode(*device) : runmode::kUnknown;
        return mode != runmode::kUnknown;
    };
    bool ok = true;
    auto fail = [&](const char* text) {
        t.FlowFailText = QString::fromLatin1(text);
        ok = false;
    };

    t.ShowStepText(QStringLiteral("Read Flash ID......"), 0, true);
    if (!readMode()) fail("Download SPI Read Flash ID fail!");
    if (ok && mode != runmode::kRom) {
        t.ShowStepText(QStringLiteral("Reset to ROM mode......"), 10, true);
        device->VendorResetDrive(true);
        plat::clock().Sleep(500);
        readMode();
        if (mode != runmode::kRom) fail("Download SPI Reset to ROM mode fail!");
    }
    if (ok) {
        t.ShowStepText(QStringLiteral("Download MPISP......"), 20, true);
        const uint32_t length = std::min<uint32_t>(c.MpispImageLength, portbuf::kMpisp);
        if (!WriteBufferInChunks(t, t.Slots().MpispImage, length)) fail("Download SPI Download MPISP fail");
    }
    if (ok) {
        t.ShowStepText(QStringLiteral("Program SPI......"), 50, true);
        readMode();
        if (mode != runmode::kMpisp) fail("Download SPI Set MPISP mode fail");
        else if (!device->VendorProgramSpiRom(t.Slots().SpiImage, SpiLength(c))) fail("Download SPI Program ROM fail");
    }
    // A drive left running the loader goes back to what its flash holds.
    if (mode == runmode::kMpisp) device->VendorResetDrive(false);
    if (ok) t.ShowStepText(QStringLiteral("Download SPI Pass......"), 100, true);
    else t.ShowStepText(t.FlowFailText, 100, false);
    return ok;
}

bool ProgramSpiByLibrary(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    t.ShowStepText(QStringLiteral("Download SPI"), 50, true);
    const uint32_t sectors = SpiLength(c) / 512;
    t.SaveDump(t.Inputs().dumpFolder, QStringLiteral("downloadSPI.bin"), t.Slots().SpiImage, size_t(sectors) * 512, int(c.PortIndex),
                  FieldText(c.SerialNumber), true);
    const auto& api = PretestLibraryApi;
    const bool ok = api.ZelDataOutVendorCmdProgSpiRom && c.LibraryHandle &&
                    api.ZelDataOutVendorCmdProgSpiRom(c.LibraryHandle, const_cast<uint8_t*>(t.Slots().SpiImage), sectors,
                                                      t.StatusTable()) != 0;
    if (!ok) {
        c.SubCode = kSpiWriteSubCode;
        t.CopyLibraryStatus();
    }
    return ok;
}

bool RunSpiDownloadFlow(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    t.ResetPortStatus();
    bool ok = true;
    if (!t.AllocWorkBuffers()) {
        c.StepCode = stepcode::kInitMemory;
        c.ErrorCode = errorcode::kMallocMem;
        t.ShowStepText(QStringLiteral("Init Memory Fail"), 5, false);
        ok = false;
    }
    if (ok) {
        c.StepCode = stepcode::kDownloadMpisp;
        if (!DownloadMpispStep(t)) {
            t.ShowStepText(QStringLiteral("Download SPI: Download MPISP Fail"), 0, false);
            ok = false;
        }
    }
    if (ok && !ProgramSpiByLibrary(t)) {
        t.ShowStepText(QStringLiteral("Download SPI Fail"), 0, false);
        ok = false;
    }
    if (ok) {
        c.Report.Result = reportstatus::kPass;
        t.ShowStepText(QStringLiteral("Download SPI Pass"), 100, true);
    }
    if (const uint8_t* status = t.WorkBuffers[0])
        t.SaveDump(t.Inputs().dumpFolder, QStringLiteral("StatusTable.bin"), status, std::min(t.WorkBuffers.Size(0), kLibraryStatusTableSize),
                      int(c.PortIndex), FieldText(c.SerialNumber), ok);
    t.FreeWorkBuffers();
    return ok;
}
