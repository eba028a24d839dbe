#pragma once
// The run start's preparation of one port before its worker exists: the
// firmware images and tables copied into the port's slots, the port's own
// drive-setting table, the I2C table, the cleared library tables, and then the
// port's identity and MP-information image built from the exported template.
#include <QString>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "production/firmware_images.h"
#include "production/mp_info_builder.h"
#include "production/port_context.h"

struct PortImageInputs {
    QString flashListText;  // the text of CMB_FlashList
    // The drive's mode for the production-mode table (GetDriveModeForTable);
    // used only with the station option EnProductionMode.
    int driveMode = 0;
};

// Steps 1 to 5 of the per-port build: gauge and status colours, the image
// slots (each cleared over its size, then filled) with their lengths, the
// port's drive-setting table (adjusted by the drive's mode in production
// mode), the I2C table with SetPMIC, the two parameter tables cleared and the
// minimum program speed text.
void CopyPortImages(PortContext& ctx, const FirmwareImageBuffers& images, const _TestProcedureStruct& config,
                    const __SYSTEM_INI& station, const PortImageInputs& inputs);

// The whole per-port build: CopyPortImages, then the identity and MPInfoImage
// from the template file into the context. False after its message when the
// template is missing or the burn-in loop counts are wrong.
bool BuildPortMpInfo(PortContext& ctx, const FirmwareImageBuffers& images, const _TestProcedureStruct& config,
                     const __SYSTEM_INI& station, const PortImageInputs& inputs, PortMpInfoRequest& request);

// The port's ISP image as the run start leaves it for the port's steps: the
// run's combined image (its first IspImageLength bytes, zero after them) with
// the port's option table placed into core 0. out holds portbuf::kIspImage
// bytes, all zero when called.
void FillPortIspImage(uint8_t* out, const FirmwareImageBuffers& images, const PortContext& ctx);
