#include "production/port_card_parameters.h"

#include "production/port_images.h"

bool BuildPortCardParameters(PortContext& ctx, const FirmwareImageBuffers& im, const _TestProcedureStruct& config,
                             const __SYSTEM_INI& station, PortCardTexts& texts) {
    PortImageInputs inputs;
    inputs.flashListText = texts.flashListText;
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
    texts.snStart = request.snStart;
    return ok;
}
