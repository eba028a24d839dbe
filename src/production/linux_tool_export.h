#pragma once
// The export of every image and table the Linux production tool needs into
// "File For Linux Tool" (also the staging folder the run's own workers read
// back from). Every file written has its SHA-256 recorded (export_digests.h).
#include <cstdint>
#include <functional>

#include "production/firmware_images.h"

// The steps of the MP-info template that belong to its builder. Unset steps
// leave the template as loaded.
struct MpInfoTemplateSteps {
    // Fills the option-table half (model name, serial number, firmware
    // revision) and packs the configuration into it. template8192: the
    // template; images: the loaded set (ISP revision area, lengths).
    std::function<void(uint8_t* template8192, const FirmwareImageBuffers& images)> fillOptionTable;
    // Fills the MP-information half; driveSettingTable: the 2048-byte table
    // the export built.
    std::function<void(uint8_t* template8192, const uint8_t* driveSettingTable, const FirmwareImageBuffers& images)>
        fillMpInformation;
};

struct LinuxExportRequest {
    FirmwareLoadRequest load;
    // Unset steps are the builder's own (MakeMpInfoTemplateSteps without the
    // window's texts): the template is always filled.
    MpInfoTemplateSteps templateSteps;
};

// Names of the files the export writes into "File For Linux Tool".
namespace linux_files {
inline constexpr char kFolder[] = "File For Linux Tool";
inline constexpr char kDriveSettingTable[] = "DriveSettingTable.bin";
inline constexpr char kMpInfo[] = "MPInfo5520RN.bin";
inline constexpr char kBootIspA1[] = "BootISP5520RNA1.bin";
inline constexpr char kBootIspA2[] = "BootISP5520RNA2.bin";
inline constexpr char kMpIsp[] = "MPISP5520RN.bin";
inline constexpr char kFwPretestMpIsp[] = "MPISP5520RN_2.bin";
inline constexpr char kWdMpIsp[] = "MPISP5520RN_WD.bin";
inline constexpr char kI2cTable[] = "I2CTable.bin";
inline constexpr char kSeedTable[] = "SeedTab_Final.bin";
// Placed by the operator for a firmware update; kept through the rebuild.
inline constexpr char kFirmwareUpdatePatch[] = "MicroCodePatch.bin";
}  // namespace linux_files

// Loads images (the run controller's loaded set, RunController::FirmwareImages())
// and rebuilds the folder from scratch on it: true when the firmware load
// succeeded and the set was written; false after "Load Bin File Fail".
// A firmware-update patch placed in the folder stays there and is read into
// images.FirmwareUpdatePatch when it fits the loaded cores.
// A file that cannot be written is skipped; the package writers report their
// own failures without changing the result.
bool SaveFileForLinuxBin(const LinuxExportRequest& request, FirmwareImageBuffers& images);
