/*
 * Takes the drive of one port from the mode it is found in to a finished ISP drive, as a chain of
 * steps that share one pass flag. A failed step stores its text in FlowFailText and clears the
 * flag; the later device steps are then skipped until End, which closes passed and failed runs
 * alike. The drive's mode and information have to be read before the reset to ROM, because the
 * start mode in the drive-setting table is chosen from them. The ISP image is put together in
 * memory between the pretest and the downloads, from the package file and the port's MP
 * information.
 */
#include "production/fw_pretest_flow.h"

#include <nvme/types.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/system_ini.h"
#include "hardware/drive_layouts.h"
#include "hardware/nvme_controllers.h"
#include "hardware/program_folder.h"
#include "hardware/text_helpers.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "production/drive_setting_table.h"
#include "production/export_digests.h"
#include "production/firmware_images.h"
#include "production/format_step.h"
#include "production/mp_flow_support.h"
#include "production/mp_info_template.h"
#include "production/port_worker.h"
#include "production/qc_checks.h"
#include "production/slc_namespace.h"

namespace {

constexpr uint32_t kChunkBytes = 32768;
// 32768 / 512 = 64, so the offset passed along grows by 64 from one download chunk to the next.
constexpr uint32_t kChunkSectors = kChunkBytes / 512;
constexpr uint32_t kIspChunkBytes = 16384;
constexpr uint32_t kDebugBlockBytes = pretestdebug::kBlockBytes;
constexpr uint32_t kDriveInfoBytes = 2048;
constexpr uint32_t kPretestReportBytes = 1024;
// The drive-setting table is written to this RAM address; the second MPISP image goes to address
// 0.
constexpr uint32_t kDriveSettingRamAddress = 0x40180000;
constexpr uint32_t kOptionTableBytes = 4096;
constexpr uint32_t kOptionTableBack = 65536;  // the option table sits this far before the ISP image's end
// A core 0 image of 0xF0000 (983,040) bytes or more gets no option table in PrepareIspImage.
constexpr uint32_t kCore0EmbedLimit = 0xF0000;
constexpr uint32_t kEfuseKeyBytes = 1024;
// The long timeout is meant for the pretest step alone; Run sets the short one before and after
// it.
constexpr uint32_t kShortTimeout = 5, kPretestTimeout = 120;

const uint8_t* MpInfoBytes(const PortContext& c) { return reinterpret_cast<const uint8_t*>(&c.MpInfo); }

// Dumps under the port's normal dump name.
void Dump(InitZelDiskThread& t, const char* name, const void* data, size_t length) {
    t.SaveDump(t.Inputs().dumpFolder, QString::fromLatin1(name), data, length, int(t.Context->PortIndex),
                  FieldText(t.Context->SerialNumber), true);
}

using mpflow::ReadRunMode;

// The text is itself the format string and must hold exactly one conversion for an unsigned value.
// With "fail(%04X)" a status of 0x1A3 gives "fail(01A3)"; a result longer than 95 characters is
// cut.
QString WithStatus(const char* text, uint32_t status) {
    char out[96];
    std::snprintf(out, sizeof out, text, unsigned(status));
    return QString::fromLatin1(out);
}

// The ISP package of the run chosen as the library flow's ISP download does.
QString IspPackageName(const PortContext& c, const _TestProcedureStruct& config) {
    // An RDT run takes its package before authentication is looked at. The authenticated names
    // need both the port's flag and the procedure's. The names have to match those written by
    // isp_packages.cpp, because a name without a file makes PrepareIspImage keep the image already
    // in memory.
    if (c.ProgramRdt) return QStringLiteral("5520RN_RDT_Package.bin");
    if (c.FwAuthentication && config.EnableFWAuth)
        return c.ControllerIsA1 ? QStringLiteral("5520RN_ISP_Package_Auth.bin")
                                : QStringLiteral("5520RN_ISP_Package_Auth_A2.bin");
    return c.ControllerIsA1 ? QStringLiteral("5520RN_ISP_Package.bin") : QStringLiteral("5520RN_ISP_Package_A2.bin");
}

// Holds the state of one run on one port. It keeps references to the worker and its context, so
// both must outlive it, and the worker's Context must be set before it is built.
class Flow {
public:
    explicit Flow(InitZelDiskThread& t) : t_(t), c_(*t.Context) {}

    bool Run();

private:
    void Progress(uint32_t percent, const char* text, uint32_t pauseMs = 200) {
        t_.UpdateProgress(percent, QString::fromLatin1(text), pauseMs, colour::kNavy);
    }
    // Each call replaces the text of the one before. When two checks in the same step fail, the
    // last is reported: a failed drive information read followed by a failed reset leaves the
    // reset's text.
    void Fail(const QString& text) {
        t_.FlowFailText = text;
        ok_ = false;
    }
    void Fail(const char* text) { Fail(QString::fromLatin1(text)); }
    // A nonzero firmware pretest status fails the step.
    void StatusCheck(const char* text) {
        // After a failed command the status is not read, so the command's own text stays.
        if (!ok_) return;
        if (const uint32_t s = ReadFwPretestStatus(t_)) Fail(WithStatus(text, s));
    }
    void DriveStateAndRom();
    void PrepareIspImage();
    void End();

    InitZelDiskThread& t_;
    PortContext& c_;
    QV5520RN* device_ = nullptr;
    bool ok_ = true;
    // Chooses the boot ISP image. It comes from the Identify data read in ROM mode, whereas the
    // ISP package is chosen by the context's ControllerIsA1.
    bool a1_ = false;
    uint32_t bootIspLength_ = 0;
    // The mode found before the reset; it can no longer be asked for once the drive is in ROM
    // mode.
    uint8_t initialMode_ = 0xFF;
    // Filled before the reset and searched for the RDT tag when the start mode is chosen.
    std::vector<uint8_t> driveInfo_ = std::vector<uint8_t>(kDriveInfoBytes, 0);
};

// A failure here clears the flag but does not leave the method, so a drive whose information could
// not be read is still sent to ROM mode.
void Flow::DriveStateAndRom() {
    if (device_->VendorReadDriveInfo(driveInfo_.data(), kDriveInfoBytes) != 0) Fail("Read DriveInfo fail!");
    uint8_t mode = ReadRunMode(*device_);
    initialMode_ = mode;
    if (mode != runmode::kRom) {
        Progress(5, "Force ROM");
        device_->VendorResetDrive(true);
        plat::clock().Sleep(500);
        // The reset command's own result is not what counts: the drive passes when this second
        // reading says ROM.
        mode = ReadRunMode(*device_);
        if (mode != runmode::kRom) Fail("Reset to ROM mode fail!");
    }
    if (mode == runmode::kRom) {
        std::vector<uint8_t> id(4096, 0);
        const bool read = device_->NvmeIdentify(id.data(), 0, true);
        // The firmware revision in the Identify data is a fixed-width field without a terminator,
        // so exactly three bytes are compared. A revision starting with "023" selects A1; another
        // revision or a failed Identify selects A2.
        a1_ = read && std::memcmp(id.data() + offsetof(struct nvme_id_ctrl, fr), "023", 3) == 0;
        const FirmwareImageBuffers& images = t_.Inputs().images;
        // A negative length becomes 0 before the conversion to unsigned, which would turn -1 into
        // 4,294,967,295.
        bootIspLength_ = uint32_t(std::max(0, a1_ ? images.BootIspA1Length : images.BootIspA2Length));
    }
}

// Copies the package file over the image in the port's buffer and then lays the option table over
// that. Run calls this after a failure too, so the method reports its own failures only while ok_
// holds and cannot replace an earlier text.
void Flow::PrepareIspImage() {
    const _TestProcedureStruct& config = t_.Snapshot().procedure;
    const QString path = ProgramFolderPath + QLatin1String(kLinuxToolFolderName) + QLatin1Char('\\') +
                         IspPackageName(c_, config);
    uint8_t* isp = t_.IspImage();
    if (!isp) {
        if (ok_) Fail("Init Memory Fail");
        return;
    }
    QByteArray package;
    // No package: the image stays as the run start made it.
    switch (plat::FileExists(path) ? ReadRecordedFile(t_.Inputs().digests, path, package) : RecordedRead::Missing) {
    case RecordedRead::Ok:
        // The package has to fit the two core lengths, which later decide how many bytes are
        // downloaded, and also the buffer. A larger one is not copied and the image stays as it
        // was; a shorter one replaces just the front of it.
        if (uint64_t(package.size()) <= uint64_t(c_.IspCore0ImageLength) + c_.IspCore1ImageLength &&
            size_t(package.size()) <= portbuf::kIspImage)
            std::memcpy(isp, package.constData(), size_t(package.size()));
        break;
    case RecordedRead::Missing:
        break;
    case RecordedRead::NotRecorded:
    case RecordedRead::Changed:
        // Only what this run wrote may be flashed.
        if (ok_) Fail("ISP package file changed since the run start");
        break;
    }
    // SaveRDTBinForLinux puts no option table into an RDT package, and none is added here either.
    if (c_.ProgramRdt) return;
    const FirmwareImageBuffers& images = t_.Inputs().images;
    const int32_t core0 = c_.ControllerIsA1 ? images.IspA1Core0Length : images.IspA2Core0Length;
    // The port's cores are the ones loaded for this run.
    const int64_t at = int64_t(c_.IspCore0ImageLength) + c_.IspCore1ImageLength - kOptionTableBack;
    // With a core 1 of 0x20000 and a core 0 of 0x80000 bytes the sum is 0xA0000, and the table
    // goes to 0x90000. The position is signed because cores of fewer than 65536 bytes together
    // make it negative; nothing is written then. This has to follow the package copy, which would
    // overwrite the table.
    if (c_.IspCore0ImageLength < kCore0EmbedLimit && core0 > 0 && at >= 0 &&
        uint64_t(at) + kOptionTableBytes <= portbuf::kIspImage)
        std::memcpy(isp + at, MpInfoBytes(c_), kOptionTableBytes);
}

// Both ways out pass through End, which releases the work buffers and sets the end time; a new
// early return has to call it as well.
bool Flow::Run() {
    device_ = c_.MapEntry ? c_.MapEntry->Device : nullptr;
    if (!device_) {
        Fail("Target disk miss!");
        End();
        return false;
    }
    device_->SetCommandTimeout(kShortTimeout);
    const MpFlowWindowStates& w = t_.Run().mpFlow;
    const __SYSTEM_INI& si = t_.Snapshot().systemIni;

    DriveStateAndRom();

    if (ok_) {
        Progress(10, "Memory Initial");
        if (!t_.AllocWorkBuffers()) Fail("Memory Initial fail");
    }
    if (ok_) {
        const uint32_t length = std::min<uint32_t>(c_.MpispImageLength, portbuf::kMpisp);
        Dump(t_, "MpIsp.bin", t_.Slots().MpispImage, length);
        Progress(15, "Download MPISP", 1200);
        if (!WriteBufferInChunks(t_, t_.Slots().MpispImage, length)) Fail("Download MPISP fail");
        // An accepted download does not show that the image is running, so the mode is read back.
        // If both checks fail, this text is the one kept.
        if (ReadRunMode(*device_) != runmode::kMpisp) Fail("Set MPISP mode fail");
    }
    if (ok_) {
        const uint32_t length = std::min<uint32_t>(c_.SecondMpispImageLength, portbuf::kMpisp);
        Dump(t_, "MpIsp2.bin", t_.Slots().SecondMpispImage, length);
        Progress(17, "Write MPISP2", 500);
        // Unlike the first image, this one goes out as a single RAM write, not in chunks, and only
        // after MPISP mode was confirmed.
        if (device_->VendorWriteRam(t_.Slots().SecondMpispImage, length, 0) != 0) Fail("Write MPISP2 fail");
        StatusCheck("Write MPISP2 fail(%04X)");
    }
    if (ok_) {
        // An RDT run gets 0. Otherwise a drive found in ISP mode gets 1 if its drive information
        // carries the RDT tag and 2 if not, and a drive found in another mode keeps 3. The value
        // must be in the table before the table is dumped and written.
        uint8_t startMode = 3;
        if (c_.ProgramRdt) startMode = 0;
        else if (initialMode_ == runmode::kIsp) startMode = HasRdtTag(driveInfo_.data(), driveInfo_.size()) ? 1 : 2;
        c_.DriveSettingTable[drive_setting::kStartMode] = startMode;
        const uint32_t length = std::min<uint32_t>(c_.DriveSettingTableLength, sizeof c_.DriveSettingTable);
        Dump(t_, "DriveSetTbl.bin", c_.DriveSettingTable, length);
        Progress(20, "Write DriveSetting table", 500);
        if (device_->VendorWriteRam(c_.DriveSettingTable, length, kDriveSettingRamAddress) != 0)
            Fail("Write Driving setting table fail");
        StatusCheck("Write Driving setting table fail(%04X)");
    }
    if (ok_) {
        device_->SetCommandTimeout(kPretestTimeout);
        Progress(30, "DoPretest");
        // The report is received but not evaluated; the outcome is taken from the status read
        // after the command.
        std::vector<uint8_t> report(kPretestReportBytes, 0);
        if (device_->VendorDoPretest(report.data(), kPretestReportBytes) != 0) Fail("Do pre-test command fail");
        StatusCheck("Pretest error code:(%04X)");
    }
    // Stands outside the ok_ check so that the short timeout also returns after a failed pretest.
    device_->SetCommandTimeout(kShortTimeout);

    PrepareIspImage();

    if (ok_) {
        Progress(50, "Download BootISP");
        const uint8_t* image = a1_ ? t_.Slots().BootIspA1 : t_.Slots().BootIspA2;
        const uint32_t length = std::min<uint32_t>(bootIspLength_, portbuf::kBootIsp);
        Dump(t_, "downloadBootISP.bin", image, length);
        if (device_->VendorDownloadBootIsp(image, length) != 0)
            Fail(a1_ ? "Download BootISP_A1 fail" : "Download BootISP_A2 fail");
    }
    if (const uint8_t* isp = t_.IspImageIfMade(); ok_ && isp) {
        Progress(60, "Download ISP");
        // Added in 64 bits so that the sum cannot wrap before it is cut to the buffer's size.
        const uint64_t whole = uint64_t(c_.IspCore0ImageLength) + c_.IspCore1ImageLength;
        const uint32_t length = uint32_t(std::min<uint64_t>(whole, portbuf::kIspImage));
        Dump(t_, "downloadISP.bin", isp, length);
        uint32_t status = 0;
        // A status of 0000 in this text means that a chunk command failed; another value is what
        // the firmware reported.
        if (!DownloadIspInChunks(t_, isp, length, &status)) Fail(WithStatus("Download ISP fail(%04X)", status));
        // Dumps separately the area where PrepareIspImage places the option table, 65536 bytes
        // before the end.
        if (!c_.ProgramRdt && length >= kOptionTableBack) {
            const uint32_t at = length - kOptionTableBack;
            if (at + kOptionTableBytes <= portbuf::kIspImage) Dump(t_, "downloadLSinISP.bin", isp + at, kOptionTableBytes);
        }
    }
    if (ok_) {
        // The dump keeps no PSID or MSID readable.
        mpflow::DumpMpInfo(t_, "FinalMpInfo.bin", MpInfoBytes(c_));
        Progress(80, "Write MPInfo");
        // The option table in the ISP image was copied from the start of this same structure, so
        // changing MpInfo between the two steps would make the drive's two copies differ.
        if (device_->VendorWriteMpInfo(MpInfoBytes(c_), sizeof c_.MpInfo) != 0) Fail("Write MPInfo fail");
        StatusCheck("Write MPInfo error code:(%04X)");
    }
    if (ok_) {
        Progress(85, "Write Index block");
        if (device_->VendorWriteIndexBlock() != 0) Fail("Write Index block fail");
        StatusCheck("Write Index block error code:(%04X)");
    }
    if (ok_ && w.downloadEfuseKey) {
        Progress(88, "Download eFuse Key");
        // The command is given 1024 bytes whatever the key's length: a 256-byte key is followed by
        // 768 zeros, and a longer one is cut.
        std::vector<uint8_t> key(kEfuseKeyBytes, 0);
        const std::vector<uint8_t>& runKey = t_.Inputs().images.EfuseKey;
        std::memcpy(key.data(), runKey.data(), std::min<size_t>(kEfuseKeyBytes, runKey.size()));
        if (device_->VendorDownloadEfuseKey(key.data(), kEfuseKeyBytes) != 0) {
            Fail("Download eFuse Key fail");
        } else {
            Progress(89, "Program eFuse Key");
            // Programming is a separate choice: without it the step passes once the key is
            // downloaded.
            if (w.programEfuseKey && device_->VendorProgramEfuseKey() != 0) Fail("Program eFuse Key fail");
        }
        // Both branches above arrive here, so the local key copy is wiped after a failed download
        // too. A return added before this line would leave the key in freed memory.
        mpflow::WipeSecret(key.data(), key.size());
    }
    if (ok_) {
        Progress(90, "Reset Device");
        if (device_->VendorResetDrive(false) == 0) {
            plat::clock().Sleep(500);
            if (ReadRunMode(*device_) != runmode::kIsp) Fail("set ISP mode fail!");
        }
    }
    // Either barcode setting brings in the PSID/MSID step without the window's check box, but only
    // with an OEM security index above 0.
    const bool barcode = (si.ENABLEBARCODE || si.AutoBarCode) && w.oemSecurityIndex > 0;
    if (ok_ && ((w.setPsidButtonVisible && w.psidSetChecked) || barcode)) {
        Progress(92, "Set PSID/MSID");
        if (mpflow::WritePsidMsid(device_, c_.Psid, w.msidText) != 0) Fail("set PSID/MSID fail!");
    }
    if (ok_ && w.programProductionFlag) {
        Progress(93, "Program production flag");
        if (device_->VendorProgramProductionFlag() != 0) Fail("Program production flag fail!");
    }
    if (ok_ && si.ShowSlcNsPercentage && w.slcNsPercentageChecked) {
        Progress(92, "set SLC Namespace percentage");
        if (!c_.MapEntry || !setSlcNSPercentage(*c_.MapEntry, ParsePercentText(w.slcNsPercentageText),
                                                t_.Snapshot().systemIni.NSPercentageForCFX != 0))
            Fail("Process SLC namespace fail!");
    }
    if (ok_ && w.formatCheckedVisible && w.usbBridgeMode) {
        Progress(93, "Format Target device");
        // Has to come before the format, which is handed the letter from t_.DriveLetter.
        AllocDriveLetter(t_);
        plat::clock().Sleep(1000);
        FormatTargetDisk(t_, int32_t(c_.MapEntry->DriveNumber), t_.FileSystemChoice, int(c_.PortIndex), t_.DriveLetter);
        plat::clock().Sleep(5000);
    }
    if (ok_ && c_.DoQc) {
        Progress(94, "Do QC");
        // QC comes last so that it checks the drive as the steps above left it. Whichever check
        // runs, its reason is taken from QcFailText.
        const bool qc = c_.ProgramRdt ? CheckBurnInQc(t_) : CheckQcSettings(t_);
        if (!qc) Fail(t_.QcFailText);
    }
    End();
    return ok_;
}

// On a pass FlowFailText is filled with the pass text, so a text in it does not mean failure;
// Run's return value tells the two apart.
void Flow::End() {
    if (ok_) {
        Progress(100, "Initial card Successful");
        t_.FlowFailText.clear();
        std::vector<uint8_t> info(kDriveInfoBytes, 0);
        char text[128];
        // The bad block count is two bytes, low byte first: 0x2C and 0x01 give 300. At most eight
        // characters of the revision are printed, so it needs no terminator within that width.
        if (device_ && device_->VendorReadDriveInfo(info.data(), kDriveInfoBytes) == 0)
            std::snprintf(text, sizeof text, "Pass! Firmware : %.8s , Pretest Total FBlock Bad:%d", c_.FwRevision,
                          int(info[driveinfo::kPretestBadBlocks] | info[driveinfo::kPretestBadBlocks + 1] << 8));
        else  // the count cannot be had: the pass stands, the count is not made up
            std::snprintf(text, sizeof text, "Pass! Firmware : %.8s , Pretest Total FBlock Bad:?", c_.FwRevision);
        t_.FlowFailText = QString::fromLatin1(text);
        t_.UpdateProgress(100, t_.FlowFailText, 200, colour::kGreen);
        // The pass is recorded as the library flow records it: the report
        // line says "Pass" and the result record shows the port passed.
        c_.Report.Result = reportstatus::kPass;
    } else {
        t_.UpdateProgress(100, t_.FlowFailText, 200, colour::kRed);
    }
    // Also reached when the run failed before AllocWorkBuffers, so this call must cope with
    // buffers that were never taken.
    t_.FreeWorkBuffers();
    c_.Report.EndTime = LocalSystemTime();
    plat::clock().Sleep(200);
}

}  // namespace

uint32_t ReadFwPretestStatus(InitZelDiskThread& t) {
    QV5520RN* device = t.Context->MapEntry ? t.Context->MapEntry->Device : nullptr;
    std::vector<uint8_t> block(kDebugBlockBytes, 0);
    uint32_t status = 0;
    // This read returns true for success, whereas the download and write commands return 0. High
    // byte 0x12 and low byte 0x34 give status 0x1234.
    if (device && device->VendorReadPretestDebugInfo(block.data(), kDebugBlockBytes) && block[pretestdebug::kNoStatus] == 0)
        status = uint32_t(block[pretestdebug::kStatusHigh]) * 256 + block[pretestdebug::kStatusLow];
    t.SaveDump(t.Inputs().dumpFolder, QStringLiteral("FwSieveDbgInfo.bin"), block.data(), block.size(), int(t.Context->PortIndex),
                  FieldText(t.Context->SerialNumber), false);
    return status;
}

bool WriteBufferInChunks(InitZelDiskThread& t, const uint8_t* buffer, uint32_t length) {
    QV5520RN* device = t.Context->MapEntry ? t.Context->MapEntry->Device : nullptr;
    // No image (none loaded for the run): nothing is sent in its place.
    if (!device || !buffer || length == 0) return false;
    uint32_t offset = 0, pos = 0, remaining = length;
    // The strict comparison leaves a chunk for the marked last send even at an exact multiple:
    // 65,536 bytes go as one chunk here and one below. A length of 70,000 gives offsets 0, 64 and
    // 128, the last chunk holding 4,464 bytes and 28,304 zeros.
    while (remaining > kChunkBytes) {
        if (device->VendorDownloadChunk(buffer + pos, kChunkBytes, offset, false) != 0) return false;
        offset += kChunkSectors;
        pos += kChunkBytes;
        remaining -= kChunkBytes;
    }
    // The last chunk goes whole; nothing is read past the buffer's end.
    std::vector<uint8_t> last(kChunkBytes, 0);
    std::memcpy(last.data(), buffer + pos, remaining);
    return device->VendorDownloadChunk(last.data(), kChunkBytes, offset, true) == 0;
}

bool DownloadIspInChunks(InitZelDiskThread& t, const uint8_t* buffer, uint32_t length, uint32_t* status) {
    *status = 0;
    QV5520RN* device = t.Context->MapEntry ? t.Context->MapEntry->Device : nullptr;
    if (!device || !buffer) return false;
    uint32_t percent = 60, chunk = 0, pos = 0, remaining = length;
    const uint32_t whole = length / kIspChunkBytes;
    // Rounded up to keep the number of progress updates at 20 or fewer. For 1 MiB, whole is 64 and
    // step is 83 / 20 = 4.
    const uint32_t step = (whole + 19) / 20;
    // Starting at whole makes the first chunk report at once; after that one chunk in step does.
    // For 1 MiB this gives 16 updates, 60 to 75 %. Twenty updates end at 79 %, below the 80 % of
    // the next step in Run.
    uint32_t counter = whole;
    // Sends one chunk and then asks for the status, since the firmware can accept the command and
    // still report an error. The position is given as a chunk number, not as a byte or sector
    // offset.
    auto send = [&](const uint8_t* data) {
        if (device->VendorDownloadIspChunk(data, kIspChunkBytes, chunk) != 0) return false;
        if (const uint32_t s = ReadFwPretestStatus(t)) {
            *status = s;
            return false;
        }
        return true;
    };
    while (remaining > kIspChunkBytes) {
        if (!send(buffer + pos)) return false;
        pos += kIspChunkBytes;
        remaining -= kIspChunkBytes;
        ++chunk;
        ++counter;
        if (counter >= step) {
            t.UpdateProgress(percent, QStringLiteral("Download ISP"), 200, colour::kNavy);
            ++percent;
            counter = 0;
        }
    }
    // The rest of the image is copied into a full-sized buffer because the command is given 16,384
    // bytes even for a shorter tail.
    std::vector<uint8_t> last(kIspChunkBytes, 0);
    std::memcpy(last.data(), buffer + pos, remaining);
    return send(last.data());
}

bool RunFirmwarePretestMpFlow(InitZelDiskThread& t) {
    Flow flow(t);
    return flow.Run();
}
