/*
 * Prepares one port's context from the buffers the whole run shares. BuildPortMpInfo first calls
 * CopyPortImages, because the request it then fills takes image lengths already limited to the
 * port's slots. The identity fields travel from the context into a local record, through the
 * template build, and back again. A placed option table is only remembered in the context;
 * FillPortIspImage later lays it over a fresh copy of the run's ISP image, so the shared buffer is
 * never altered for one port.
 */
#include "production/port_images.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "config/flash_database.h"
#include "production/drive_setting_table.h"
#include "production/mp_info_template.h"
#include "production/port_flows.h"

namespace {

// Clears the slot, then copies what the image holds of it.
void FillSlot(uint8_t* slot, size_t slotSize, const std::vector<uint8_t>& image) {
    // Zeroing the whole slot first keeps the tail of a longer earlier image from surviving behind
    // a shorter one.
    std::memset(slot, 0, slotSize);
    std::memcpy(slot, image.data(), std::min(slotSize, image.size()));
}

// The sign is tested before the cast, since a negative length turned into size_t would become huge
// and be cut to the full slot. So -1 gives 0, and a length one past the slot size gives the slot
// size.
uint32_t Length(int32_t length, size_t slotSize) {
    return length <= 0 ? 0u : uint32_t(std::min<size_t>(size_t(length), slotSize));
}


}  // namespace

void CopyPortImages(PortContext& ctx, const FirmwareImageBuffers& im, const _TestProcedureStruct& config,
                    const __SYSTEM_INI& station, const PortImageInputs& inputs) {
    // 1.
    if (ctx.Controls) {
        ctx.Controls->SetGaugeForeColour(colour::kBlack);
        ctx.Controls->SetStatusFontColour(colour::kGreen);
    }

    // 2. The image slots.
    // The bytes are the run's (RunImageSlots); the port takes their lengths.
    ctx.ImageSlot0Length = Length(im.FirstImageLength, portbuf::kImageSlot0);
    ctx.MpispImageLength = Length(im.MpIspLength, portbuf::kMpisp);
    ctx.SecondMpispImageLength = Length(im.FwPretestMpIspLength, portbuf::kMpisp);
    // The WD loader is sent only by a station of that edition.
    ctx.ThirdMpispImageLength = 0;
    // Halcyon must be set, with Marlow clear and no vendor firmware folder found; otherwise the
    // zero above stands even when a WD image is loaded.
    if (station.Halcyon && !station.Marlow && !station.VendorFirmwareFolderFound)
        ctx.ThirdMpispImageLength = Length(im.WdMpIspLength, portbuf::kMpisp);
    ctx.IspImageLength = Length(im.IspImageLength, portbuf::kIspImage);
    ctx.IspCore0ImageLength = Length(im.IspCore0Length, portbuf::kIspImage);
    ctx.IspCore1ImageLength = Length(im.IspCore1Length, portbuf::kIspImage);
    // BuildPortMpInfo only ever sets this flag, so it has to be cleared here or a placement from
    // an earlier run would be applied again by FillPortIspImage.
    ctx.IspOptionTablePlaced = 0;
    ctx.SpiImageLength = Length(im.SpiLength, portbuf::kSpiImage);
    ctx.SeedTableLength = Length(im.SeedTableLength, portbuf::kSeedTable);
    // Unlike the images above, this table's bytes are copied too, because the port changes its own
    // copy below.
    FillSlot(ctx.DriveSettingTable, sizeof ctx.DriveSettingTable, im.DriveSettingTable);
    ctx.DriveSettingTableLength = Length(im.DriveSettingTableLength, sizeof ctx.DriveSettingTable);

    // 3. The port's drive-setting table.
    DriveSettingInputs table;
    table.procedure = &config;
    table.station = &station;
    table.flashRecord = FlashDbRecord.Fields;
    table.flashListText = inputs.flashListText;
    // The core and boot lengths go in as the run holds them, not limited to a slot size.
    table.ispCore0Length = im.IspCore0Length;
    table.ispCore1Length = im.IspCore1Length;
    table.bootIspA1Length = im.BootIspA1Length;
    table.bootIspA2Length = im.BootIspA2Length;
    BuildDriveSettingTable(ctx.DriveSettingTable, table);
    // Called before the production-mode adjustment, so it is handed the table without that change.
    SaveModifiedDriveSettingTable(ctx.DriveSettingTable);
    if (station.EnProductionMode) {
        // The option passes through a signed local and is stored back, so that an adjustment made
        // by the call stays with the port.
        int32_t option = int32_t(ctx.PretestOption);
        ApplyAutoDriveSetting(ctx.DriveSettingTable, inputs.driveMode, station.DoNotEraseBad != 0, option);
        ctx.PretestOption = uint32_t(option);
        // Port numbers start at 0 in the context and at 1 here: port 0 is saved as 1.
        if (station.SaveProductionModeBin) SaveAutoDriveSettingTable(ctx.DriveSettingTable, int(ctx.PortIndex) + 1);
    }

    // 4.
    if (station.SetPMIC) FillSlot(ctx.I2cTable, sizeof ctx.I2cTable, im.I2cTable);

    // 5.
    std::memset(ctx.ParamTable, 0, sizeof ctx.ParamTable);
    std::memset(ctx.ParamTable2, 0, sizeof ctx.ParamTable2);
    // The size is the destination's, so config.MinProgSpeed must be at least that long.
    // BuildPortMpInfo later replaces this text with the one from the identity.
    std::memcpy(ctx.MinProgSpeedText, config.MinProgSpeed, sizeof ctx.MinProgSpeedText);
}

bool BuildPortMpInfo(PortContext& ctx, const FirmwareImageBuffers& images, const _TestProcedureStruct& config,
                     const __SYSTEM_INI& station, const PortImageInputs& inputs, PortMpInfoRequest& request) {
    CopyPortImages(ctx, images, config, station, inputs);
    request.portIndex = int(ctx.PortIndex);
    // The run's image as the port's slot holds it (zero past its length).
    static const uint8_t kNoImage[1] = {};
    request.ispImage = images.IspImage.empty() ? kNoImage : images.IspImage.data();
    request.ispCapacity = portbuf::kIspImage;
    // The recorded length can exceed the bytes really loaded, so the smaller counts: a length of
    // 1000 with 800 bytes in the vector gives 800, and an empty vector gives 0.
    request.ispLength = std::min<size_t>(ctx.IspImageLength, images.IspImage.size());
    request.ispCore1Length = int32_t(ctx.IspCore1ImageLength);
    // The cores loaded for this run place the option table (never the lengths
    // of the folder found at start-up: a run may load another flash type's cores).
    request.ispCore0FileLength = images.IspCore0Length;
    request.ispCore1FileLength = images.IspCore1Length;
    // Only the MP flow writes the identity to the drive (the single-purpose runs do not).
    request.programsIdentity = ChoosePortFlowRow(ctx, station) == FlowRow::Mp;
    // Four fields go in and seven come out: both firmware revisions and the speed text are results
    // only.
    PortIdentity identity;
    std::memcpy(identity.SerialNumber, ctx.SerialNumber, sizeof identity.SerialNumber);
    std::memcpy(identity.Psid, ctx.Psid, sizeof identity.Psid);
    std::memcpy(identity.Msid, ctx.Msid, sizeof identity.Msid);
    std::memcpy(identity.Ppid, ctx.Ppid, sizeof identity.Ppid);
    // The result is kept for the return; the copies below are made whether or not the build
    // succeeded.
    const bool ok = BuildPortMpInfo(config, station, request, identity, ctx.MpInfo);
    // Offset 0 is a valid place for the table; only a negative value means that none was placed.
    if (request.optionTableAt >= 0) {
        ctx.IspOptionTablePlaced = 1;
        ctx.IspOptionTableAt = uint32_t(request.optionTableAt);
        std::memcpy(ctx.IspOptionTable, request.optionTable, sizeof ctx.IspOptionTable);
    }
    std::memcpy(ctx.SerialNumber, identity.SerialNumber, sizeof ctx.SerialNumber);
    std::memcpy(ctx.Psid, identity.Psid, sizeof ctx.Psid);
    std::memcpy(ctx.Msid, identity.Msid, sizeof ctx.Msid);
    std::memcpy(ctx.Ppid, identity.Ppid, sizeof ctx.Ppid);
    std::memcpy(ctx.FwRevisionIn, identity.FwRevisionIn, sizeof ctx.FwRevisionIn);
    std::memcpy(ctx.FwRevision, identity.FwRevision, sizeof ctx.FwRevision);
    std::memcpy(ctx.MinProgSpeedText, identity.MinProgSpeedText, sizeof ctx.MinProgSpeedText);
    return ok;
}

void FillPortIspImage(uint8_t* out, const FirmwareImageBuffers& images, const PortContext& ctx) {
    // Limits the copy by the port's length, the capacity of out and the bytes really loaded, so
    // neither buffer is overrun.
    const size_t length = std::min<size_t>({ctx.IspImageLength, portbuf::kIspImage, images.IspImage.size()});
    std::memcpy(out, images.IspImage.data(), length);
    // The table must fit whole, ending at the capacity at the latest; otherwise it is left out. It
    // is written after the image because it replaces bytes of it.
    if (ctx.IspOptionTablePlaced && size_t(ctx.IspOptionTableAt) + sizeof ctx.IspOptionTable <= portbuf::kIspImage)
        std::memcpy(out + ctx.IspOptionTableAt, ctx.IspOptionTable, sizeof ctx.IspOptionTable);
}
