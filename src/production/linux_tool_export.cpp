/*
 * Empties the Linux-tool folder and fills it again from one firmware load. SaveFileForLinuxBin
 * builds the drive-setting table from the loaded lengths and the configuration, hands it to the
 * template steps, and passes the finished template to the package writers as their option table.
 * The order of load, table, template and packages follows from that chain. The helpers above it
 * complete an image in place, so the caller's buffers hold the same bytes as the files.
 */
#include "production/linux_tool_export.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <vector>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/program_folder.h"
#include "platform/files.h"
#include "production/drive_setting_table.h"
#include "production/export_digests.h"
#include "config/flash_database.h"
#include "production/isp_packages.h"
#include "production/mp_info_template_steps.h"
#include "config/mpisp_image.h"

namespace {

namespace cap = image_capacity;

QString Prog(const QString& relative) { return ProgramFolderPath + relative; }
QString LinuxFile(const char* name) {
    return Prog(QLatin1String(linux_files::kFolder) + QLatin1Char('\\') + QLatin1String(name));
}

// Writes an image whose digest descriptor must be filled first; refused with a
// message when the descriptor points outside the image.
void WriteWithDigest(std::vector<uint8_t>& image, int32_t length, const char* name) {
    // Fills the digest in the caller's buffer and not in a copy. SaveFileForLinuxBin relies on
    // this when it copies MpIsp to the shared buffer afterwards.
    if (!FillImageDigest(image.data(), length)) {
        ShowError(QStringLiteral("%1 not written: its digest descriptor lies outside its %2 bytes")
                      .arg(QLatin1String(name))
                      .arg(length));
        return;
    }
    WriteRecordedFile(LinuxFile(name), image.data(), length);
}

void WriteBootIsp(std::vector<uint8_t>& image, int32_t length, const QString& partName, bool largeCore1,
                  const char* name) {
    // Has to come before the digest is filled: a change to the image after that would leave a
    // digest that no longer matches its bytes. An image without the digest tag is written without
    // one.
    UpdatePS4FlashInfo(partName, image.data(), length, largeCore1);
    if (HasBootIspDigestTag(image.data(), length)) {
        WriteWithDigest(image, length, name);
        return;
    }
    WriteRecordedFile(LinuxFile(name), image.data(), length);
}

// The firmware-update patch as placed: 1 byte up to the length of the cores
// loaded for this run, else none.
std::vector<uint8_t> ReadFirmwareUpdatePatch(const FirmwareImageBuffers& im) {
    // Added in 64 bits so that two large lengths cannot overflow, with a negative length counted
    // as 0. Lengths of -1 and 655360 give 655360, which is then limited to the size of the ISP
    // image buffer.
    const int64_t cores = int64_t(std::max(0, im.IspCore0Length)) + std::max(0, im.IspCore1Length);
    const int64_t bound = std::min<int64_t>(cores, cap::kIspImage);
    std::vector<uint8_t> patch;
    if (bound <= 0) return patch;
    patch.resize(size_t(bound));
    const int64_t length = ReadFileToBuffer(LinuxFile(linux_files::kFirmwareUpdatePatch), patch.data(), bound);
    patch.resize(length > 0 ? size_t(length) : 0);
    return patch;
}

}  // namespace

bool SaveFileForLinuxBin(const LinuxExportRequest& request, FirmwareImageBuffers& images) {
    // A request without its own station settings or procedure falls back to the global ones. The
    // rest of the export uses only these two references, so one export cannot mix both sources.
    const __SYSTEM_INI& s = request.load.station ? *request.load.station : SystemIni;
    const _TestProcedureStruct& t = request.load.procedure ? *request.load.procedure : TestProcedure;
    FirmwareImageBuffers& im = images;

    // These are removed before the load because the package writers take core images from
    // "Firmware\" later on; a core file of an earlier export should not get into the new packages.
    for (const char* name : {"ISP5520RN_core0.bin", "ISP5520RN_core0_A1.bin", "ISP5520RN_core0_A2.bin",
                             "ISP5520RN_core1.bin", "ISP5520RN_RDT_core0.bin", "ISP5520RN_RDT_core1.bin"}) {
        const QString path = plat::NativePath(Prog(QStringLiteral("Firmware\\") + QLatin1String(name)));
        if (plat::FileExists(path)) QFile::remove(path);
    }
    const QString folder = Prog(QLatin1String(linux_files::kFolder) + QLatin1Char('\\'));
    // The operator's firmware-update patch is set aside while the folder is emptied.
    const QString patch = plat::NativePath(LinuxFile(linux_files::kFirmwareUpdatePatch));
    const QString aside = plat::NativePath(Prog(QLatin1String(linux_files::kFirmwareUpdatePatch) + QStringLiteral(".keep")));
    bool patchAside = false;
    if (QFileInfo::exists(patch)) {
        // QFile::rename does not replace an existing file, so an older kept copy has to go first.
        // The patch in the folder wins over a copy left aside.
        QFile::remove(aside);
        patchAside = QFile::rename(patch, aside);
    } else {
        patchAside = QFileInfo::exists(aside);  // set aside by an export that did not finish
    }
    CreateFolderPath(folder);
    DeleteFolderTree(folder);
    // Has to follow the emptying, which would delete the patch, and precede
    // ReadFirmwareUpdatePatch, which reads it from the folder.
    if (patchAside) QFile::rename(aside, patch);
    // The recorded digests belong to the files just deleted. They are dropped before the first new
    // file is written, so the record describes this export alone.
    ClearRecordedDigests();

    if (!LoadFirmwareAndTables(request.load, im)) {
        ShowError(QStringLiteral("Load Bin File Fail"));
        return false;
    }
    // Needs the core lengths that the load has just set, since they bound how much of the patch is
    // read.
    im.FirmwareUpdatePatch = ReadFirmwareUpdatePatch(im);

    // The drive-setting table of the export, built on a copy of the loaded base.
    std::vector<uint8_t> table(im.DriveSettingTable.begin(), im.DriveSettingTable.begin() + kDriveSettingTableSize);
    DriveSettingInputs inputs;
    inputs.procedure = &t;
    inputs.station = &s;
    inputs.flashRecord = FlashDbRecord.Fields;
    inputs.flashListText = request.load.partName;
    inputs.ispCore0Length = im.IspCore0Length;
    inputs.ispCore1Length = im.IspCore1Length;
    inputs.bootIspA1Length = im.BootIspA1Length;
    inputs.bootIspA2Length = im.BootIspA2Length;
    BuildDriveSettingTable(table.data(), inputs);
    SaveModifiedDriveSettingTable(table.data());
    WriteRecordedFile(LinuxFile(linux_files::kDriveSettingTable), table.data(), kDriveSettingTableSize);

    // Kept as a named object because the two references below may bind to its members; it has to
    // live until both steps have been called.
    const MpInfoTemplateSteps builder = MakeMpInfoTemplateSteps();
    const auto& fillOptionTable =
        request.templateSteps.fillOptionTable ? request.templateSteps.fillOptionTable : builder.fillOptionTable;
    const auto& fillMpInformation =
        request.templateSteps.fillMpInformation ? request.templateSteps.fillMpInformation : builder.fillMpInformation;
    uint8_t* templ = im.MpInfoTemplate.data();
    if (fillOptionTable) fillOptionTable(templ, im);
    // The table is copied into core 0 only after fillOptionTable, otherwise the image would carry
    // the table as loaded. A burn-in export (ProgramRDT) leaves the core 0 in this buffer as it
    // is.
    if (!t.ProgramRDT) {
        // The loader refused a core 0 too short to hold the table.
        const int32_t at = im.EmbeddedOptionTableOffset();
        if (at >= 0) std::memcpy(im.IspImage.data() + at, templ, core0_layout::kOptionTableSize);
    }
    if (fillMpInformation) fillMpInformation(templ, table.data(), im);
    WriteRecordedFile(LinuxFile(linux_files::kMpInfo), templ, cap::kMpInfoTemplate);

    const bool largeCore1 = s.LargeCore1Image != 0;
    WriteBootIsp(im.BootIspA1, im.BootIspA1Length, request.load.partName, largeCore1, linux_files::kBootIspA1);
    WriteBootIsp(im.BootIspA2, im.BootIspA2Length, request.load.partName, largeCore1, linux_files::kBootIspA2);

    WriteWithDigest(im.MpIsp, im.MpIspLength, linux_files::kMpIsp);
    if (im.FwPretestMpIspLength > 0) WriteWithDigest(im.FwPretestMpIsp, im.FwPretestMpIspLength, linux_files::kFwPretestMpIsp);
    // Written only with Halcyon set and both Marlow and VendorFirmwareFolderFound clear. No digest
    // is filled here, the bytes go out as loaded; in the other cases the emptied folder simply has
    // no such file.
    if (s.Halcyon && !s.Marlow && !s.VendorFirmwareFolderFound)
        WriteRecordedFile(LinuxFile(linux_files::kWdMpIsp), im.WdMpIsp.data(), im.WdMpIspLength);
    // The shared MPISP buffer carries the digest as well.
    std::memcpy(MpIspImage, im.MpIsp.data(), static_cast<size_t>(im.MpIspLength));

    // The settings hold a pointer to the template, not a copy. The template therefore has to be
    // completely filled by now and stay in place until both package writers are done.
    const PackageSettings packages = MakePackageSettings(s, t, request.load.partName, templ);
    SaveIspPackagesForLinux(packages);
    SaveRDTBinForLinux(packages);

    WriteRecordedFile(LinuxFile(linux_files::kI2cTable), im.I2cTable.data(), cap::kI2cTable);
    WriteRecordedFile(LinuxFile(linux_files::kSeedTable), im.SeedTable.data(), im.SeedTableLength);
    return true;
}
