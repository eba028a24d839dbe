#include "production/port_card_parameters.h"

#include <algorithm>
#include <cstring>

#include "config/flash_database.h"
#include "production/drive_setting_table.h"
#include "production/mp_info_template.h"

namespace {

// Clears the slot over its full size, then copies what the image holds of it.
void CopySlot(uint8_t* slot, size_t slotSize, const std::vector<uint8_t>& image) {
    std::memset(slot, 0, slotSize);
    std::memcpy(slot, image.data(), std::min(slotSize, image.size()));
}

uint32_t Length(int32_t length, size_t bound) {
    if (length < 0) return 0;
    return uint32_t(std::min<size_t>(size_t(length), bound));
}

}  // namespace

bool BuildPortCardParameters(PortContext& ctx, const FirmwareImageBuffers& im, const _TestProcedureStruct& config,
                             const __SYSTEM_INI& station, PortCardTexts& texts) {
    if (PortControls* c = ctx.Controls) {
        c->SetGauge(0, colour::kBlack);
        c->SetStatus(QString(), colour::kGreen);
    }
    CopySlot(ctx.ImageSlot0, sizeof ctx.ImageSlot0, im.FirstImage);
    ctx.ImageSlot0Length = Length(im.FirstImageLength, sizeof ctx.ImageSlot0);
    CopySlot(ctx.BootIspA1, sizeof ctx.BootIspA1, im.BootIspA1);
    CopySlot(ctx.BootIspA2, sizeof ctx.BootIspA2, im.BootIspA2);
    CopySlot(ctx.MpispImage, sizeof ctx.MpispImage, im.MpIsp);
    ctx.MpispImageLength = Length(im.MpIspLength, sizeof ctx.MpispImage);
    CopySlot(ctx.SecondMpispImage, sizeof ctx.SecondMpispImage, im.FwPretestMpIsp);
    ctx.SecondMpispImageLength = Length(im.FwPretestMpIspLength, sizeof ctx.SecondMpispImage);
    if (station.Halcyon && !station.Marlow && !station.VendorFirmwareFolderFound) {
        CopySlot(ctx.ThirdMpispImage, sizeof ctx.ThirdMpispImage, im.WdMpIsp);
        ctx.ThirdMpispImageLength = Length(im.WdMpIspLength, sizeof ctx.ThirdMpispImage);
    }
    CopySlot(ctx.IspImage, sizeof ctx.IspImage, im.IspImage);
    ctx.IspImageLength = Length(im.IspImageLength, sizeof ctx.IspImage);
    ctx.IspCore0ImageLength = Length(im.IspCore0Length, sizeof ctx.IspImage);
    ctx.IspCore1ImageLength = Length(im.IspCore1Length, sizeof ctx.IspImage);
    CopySlot(ctx.SpiImage, sizeof ctx.SpiImage, im.Spi);
    ctx.SpiImageLength = Length(im.SpiLength, sizeof ctx.SpiImage);
    CopySlot(ctx.SeedTable, sizeof ctx.SeedTable, im.SeedTable);
    ctx.SeedTableLength = Length(im.SeedTableLength, sizeof ctx.SeedTable);
    CopySlot(ctx.DriveSettingTable, sizeof ctx.DriveSettingTable, im.DriveSettingTable);
    ctx.DriveSettingTableLength = Length(im.DriveSettingTableLength, sizeof ctx.DriveSettingTable);

    DriveSettingInputs inputs;
    inputs.procedure = &config;
    inputs.station = &station;
    inputs.flashRecord = FlashDbRecord.Fields;
    inputs.flashListText = texts.flashListText;
    inputs.ispCore0Length = im.IspCore0Length;
    inputs.ispCore1Length = im.IspCore1Length;
    inputs.bootIspA1Length = im.BootIspA1Length;
    inputs.bootIspA2Length = im.BootIspA2Length;
    BuildDriveSettingTable(ctx.DriveSettingTable, inputs);

    if (station.SetPMIC) CopySlot(ctx.Area512, sizeof ctx.Area512, im.I2cTable);
    std::memset(ctx.ParamTable, 0, sizeof ctx.ParamTable);
    std::memset(ctx.ParamTable2, 0, sizeof ctx.ParamTable2);
    std::memcpy(ctx.MinProgSpeedText, config.MinProgSpeed, sizeof ctx.MinProgSpeedText);

    PortMpInfoRequest request;
    request.portIndex = int(ctx.PortIndex);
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
    request.ispImage = ctx.IspImage;
    request.ispCapacity = sizeof ctx.IspImage;
    request.ispCore1Length = im.IspCore1Length;
    request.ispCore0FileLength = IspCore0Length;
    request.ispCore1FileLength = IspCore1Length;

    PortIdentity identity;
    std::memcpy(identity.SerialNumber, ctx.SerialNumber, sizeof identity.SerialNumber);
    std::memcpy(identity.Psid, ctx.Psid, sizeof identity.Psid);
    std::memcpy(identity.Msid, ctx.Msid, sizeof identity.Msid);
    std::memcpy(identity.Ppid, ctx.Ppid, sizeof identity.Ppid);
    MPInfoImage image;
    const bool ok = BuildPortMpInfo(config, station, request, identity, image);
    std::memcpy(ctx.MpInfo, image.data(), std::min(sizeof ctx.MpInfo, size_t(mpinfo::kImageBytes)));
    std::memcpy(ctx.SerialNumber, identity.SerialNumber, sizeof ctx.SerialNumber);
    std::memcpy(ctx.Psid, identity.Psid, sizeof ctx.Psid);
    std::memcpy(ctx.Msid, identity.Msid, sizeof ctx.Msid);
    std::memcpy(ctx.Ppid, identity.Ppid, sizeof ctx.Ppid);
    std::memcpy(ctx.FwRevisionIn, identity.FwRevisionIn, sizeof ctx.FwRevisionIn);
    std::memcpy(ctx.FwRevision, identity.FwRevision, sizeof ctx.FwRevision);
    texts.snStart = request.snStart;
    return ok;
}
