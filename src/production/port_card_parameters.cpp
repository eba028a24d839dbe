/*
 * Carries one port's window and barcode texts into a PortMpInfoRequest and lets BuildPortMpInfo do
 * the building into the port's context. In production mode it first asks the port's drive for its
 * current mode, because that mode goes into the inputs of the build.
 */
#include "production/port_card_parameters.h"

#include "hardware/nvme_controllers.h"
#include "production/drive_setting_table.h"
#include "production/port_flash_select.h"
#include "production/port_images.h"

bool BuildPortCardParameters(PortContext& ctx, const FirmwareImageBuffers& im, const _TestProcedureStruct& config,
                             const __SYSTEM_INI& station, PortCardTexts& texts) {
    PortImageInputs inputs;
    inputs.flashListText = texts.flashListText;
    // In production mode the port's table follows the mode its drive is in now.
    if (station.EnProductionMode && ctx.MapEntry && ctx.MapEntry->Device) {
        ControllerFlashIdSource drive(*ctx.MapEntry->Device);
        inputs.driveMode = GetDriveModeForTable(drive);
    }
    PortMpInfoRequest request;
    request.barcodeAccepted = texts.barcodeAccepted;
    request.barcodeSerial = texts.barcodeSerial;
    request.barcodePsid = texts.barcodePsid;
    request.barcodePpid = texts.barcodePpid;
    request.snStart = texts.snStart;
    request.snMask = texts.snMask;
    request.psidText = texts.psid;
    request.msidText = texts.msid;
    request.fwRevisionText = texts.fwRevision;
    request.deviceLabel = texts.deviceLabel;
    const bool ok = BuildPortMpInfo(ctx, im, config, station, inputs, request);
    // Copied back whether or not the build succeeded: texts is shared by successive ports, and the
    // next one starts from this serial number.
    texts.snStart = request.snStart;
    return ok;
}
