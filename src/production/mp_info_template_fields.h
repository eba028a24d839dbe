#pragma once
// The station-wide fields of the MP-information template that the Linux-tool
// export writes at run start before the ports' images are built from it:
// model name, serial number and firmware revision of the option table (then
// the packed configuration), and the identity, identifiers, versions,
// drive-setting data and qualified name of the MP information. Pure functions
// over the records, the inputs below and the image.
#include <QString>
#include <cstdint>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/mp_info_image.h"

struct MpInfoTemplateInputs {
    QString fwRevisionText;                      // Edit_FWRevision
    const uint8_t* ispRevisionArea = nullptr;    // 16 bytes at offset 0xFFF0 of the loaded core-0 image; null: none
    int32_t ispCore0FileLength = 0;              // core-0 length of the cores loaded for this run
    int32_t core0Length = 0;                     // lengths of the loaded ISP images
    int32_t core1Length = 0;
    const uint8_t* driveSettingTable = nullptr;  // the table the export built (at least 1024 bytes); null: none
    bool magTableChosen = false;                 // CB_MagTableFile visible and ticked, EDT_MagTableFile not empty
    // Texts of the parameter page, in image order: PCI vendor, device, subsystem
    // vendor, subsystem, NVMe vendor, NVMe subsystem vendor (hexadecimal).
    QString identifierTexts[6];
    QString msidText;                            // EDT_MsidSet
    const uint8_t* mpIspVersion = nullptr;       // 16 bytes each; null: left as loaded
    const uint8_t* bootIspA1Version = nullptr;
    const uint8_t* bootIspA2Version = nullptr;
    QString libraryVersionText;                  // what the pretest library reported at start-up
    QString toolVersionText;                     // the program's version text
};

// Option-table half: model name, serial field (placeholder or SERIALBEGIN),
// firmware revision, then the packed configuration. With a revision text the
// configuration's FWRevision is taken, each NUL among its 8 characters made a
// blank in the record itself (the caller's copy).
void FillTemplateOptionTable(MPInfoImage& image, _TestProcedureStruct& config, const __SYSTEM_INI& station,
                             const MpInfoTemplateInputs& inputs);

// MP-information half, every field of the template's own with its content flags.
void FillTemplateMpInformation(MPInfoImage& image, const _TestProcedureStruct& config, const __SYSTEM_INI& station,
                               const MpInfoTemplateInputs& inputs);
