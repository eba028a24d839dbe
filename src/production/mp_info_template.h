#pragma once
// The MP-information template file of the run: written by the Linux-tool
// export at run start into "File For Linux Tool\MPInfo5520RN.bin" of the
// program folder, and read back for every port of the run.
#include <QString>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "production/mp_info_builder.h"
#include "hardware/mp_info_image.h"

extern const char kLinuxToolFolderName[];     // "File For Linux Tool"
extern const char kMpInfoTemplateFileName[];  // "MPInfo5520RN.bin"

// Full path of the template file (mapped onto this machine).
QString MpInfoTemplatePath();

// Clears image, then reads the template into it. False when the file is
// missing or holds fewer than 8192 bytes (image then holds what was read).
bool LoadMpInfoTemplate(const QString& path, MPInfoImage& image);
// The run's template: the same, and false (image cleared) unless the file is
// the one the system wrote and recorded (export_digests.h).
bool LoadMpInfoTemplate(MPInfoImage& image);
// Writes the 8192-byte template and records it; false when it cannot be written.
bool SaveMpInfoTemplate(const MPInfoImage& image);

// The run start's per-port builder: reads the template file and builds the
// port's identity and image (mp_info_builder.h). A failure shows its message
// ("Load MPINFO5520RN.bin Fail", the burn-in loop message) and gives false.
bool BuildPortMpInfo(const _TestProcedureStruct& config, const __SYSTEM_INI& station, PortMpInfoRequest& request,
                     PortIdentity& identity, MPInfoImage& image);
