#pragma once
// The run start's preparation of one port before its worker exists: copies of
// the firmware images and tables loaded for the run, the port's drive-setting
// table, and the port's identity and MP information built from the exported
// template (GUI thread, ports one after the other in port order).
#include <QByteArray>
#include <QString>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "production/firmware_images.h"
#include "production/port_context.h"

// What the builder reads of the window and the barcode entry for one port.
struct PortCardTexts {
    QString snStart;        // EDT_SNStart; advanced for the next port (rule 0)
    QString snMask;         // EDT_SNMask
    QString psid;           // EDT_PsidSet
    QString msid;           // EDT_MsidSet
    QString fwRevision;     // Edit_FWRevision
    QString deviceLabel;    // LB_Device<n+1>
    QString flashListText;  // CMB_FlashList
    bool barcodeAccepted = false;
    QByteArray barcodeSerial, barcodePsid, barcodePpid;
};

// The window's texts handed to the per-port build (BuildPortMpInfo of port_images.h):
// image slots, drive-setting table, identity and MpInfo.
// False after its message (template missing, burn-in loop count too large).
bool BuildPortCardParameters(PortContext& ctx, const FirmwareImageBuffers& images, const _TestProcedureStruct& config,
                             const __SYSTEM_INI& station, PortCardTexts& texts);
