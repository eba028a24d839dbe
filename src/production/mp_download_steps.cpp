/*
 * Takes one port's drive from whatever it runs now to its production firmware and checks the
 * outcome. The loader goes in first, then the ISP image, the info block, the MP information and a
 * reset, followed by the mode check and the read-back compares. The steps share the port's context
 * and thread object: the ISP image completed for the download is used again to build the info
 * block, which in turn adds to the MP information and leaves its size for the compare. Running
 * them out of order would therefore send or compare stale data.
 */
#include "production/mp_download_steps.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "config/system_ini.h"
#include "hardware/checksum_helpers.h"
#include "hardware/drive_layouts.h"
#include "hardware/file_helpers.h"
#include "hardware/mp_info_image.h"
#include "hardware/nvme_controllers.h"
#include "hardware/pretest_library.h"
#include "hardware/program_folder.h"
#include "hardware/sha256.h"
#include "hardware/text_helpers.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "production/export_digests.h"
#include "production/firmware_images.h"
#include "production/mp_flow_support.h"
#include "production/port_worker.h"

using namespace mpflowerror;
using mpflow::Device;
using mpflow::Dump;
using mpflow::LibraryFail;
using mpflow::Trace;

namespace {

// The drive-setting-table word that asks the pretest to keep the burn-in result.
constexpr uint32_t kDstKeepRdtWord = 104;
// Controller RAM used by the RAM test of the second MPISP.
constexpr uint32_t kWdRamAddress = 0x40040000u;
constexpr uint32_t kWdRamBytes = 65536;
constexpr uint32_t kWdReadBytes = 32768;
// Seven parts of 2048 bytes, each written to a dump file of its own.
constexpr int kWdDataParts = 7;
// Vendor pass-through words of the library.
constexpr uint32_t kDataInOpcode = 0xC2;
constexpr uint32_t kReadMpInfoSub = 0x58;
constexpr uint32_t kWdDataSub = 0xFE;
// The flash-page read of the information-block form.
constexpr uint8_t kSystemPageMode = 0x81;
constexpr uint32_t kMaxPageBytes = 16384;
// Twice the largest page read, so a read limited to kMaxPageBytes stays inside the buffer.
constexpr uint32_t kPageBuffer = 32768;
// Where the info block carries the option table of its core 0.
constexpr uint32_t kOptionTableAtSmallCore0 = 0x90000;
// Both offsets lie 65536 bytes below a core 0 length: 0xA0000 - 0x10000 = 0x90000 and 0xF0000 -
// 0x10000 = 0xE0000. DownloadIspStep uses the same distance when it places the table.
constexpr uint32_t kOptionTableAtLargeCore0 = 0xE0000;
constexpr uint32_t kSmallCore0 = 0xA0000;
// From this core 0 length upwards DownloadIspStep does not copy the port's option table into the
// image.
constexpr uint32_t kLargeCore0Limit = 0xF0000;
// The read-back compares look at this many leading bytes of the table and not at the whole of it.
constexpr uint32_t kSignatureBytes = 8;
constexpr uint32_t kRunLengthArea = 64;

QString ProgramFile(const char* relative) { return ProgramFolderPath + QString::fromLatin1(relative); }

QString LinuxToolFile(const char* name) {
    return ProgramFolderPath + QStringLiteral("File For Linux Tool\\") + QString::fromLatin1(name);
}

// Sets the mode to 0 before the call, so a missing library function cannot leave an old mode
// behind. The result tells whether the call succeeded, the mode what the drive runs; callers look
// at both because each can be wrong on its own.
bool RunModeCall(InitZelDiskThread& t, uint8_t* mode) {
    PortContext& c = *t.Context;
    *mode = 0;
    const auto& api = PretestLibraryApi;
    return api.ZelPtestCheckRunMode && api.ZelPtestCheckRunMode(c.LibraryHandle, mode, t.StatusTable()) != 0;
}

}  // namespace

// ---------------------------------------------------------------- MPISP

bool DownloadMPISPBySmallPacket(InitZelDiskThread& t, const uint8_t* image, uint32_t length, int packetSize) {
    PortContext& c = *t.Context;
    QV5520RN* device = Device(t);
    std::unique_ptr<uint8_t[]> id(new (std::nothrow) uint8_t[flashid::kBlockBytes]());
    if (!device || !id || device->VendorReadFlashId(id.get(), flashid::kReadBytes, 0) != 0) {
        c.ErrorCode = kReadFlashId;
        return false;
    }
    // The flash ID block also tells what the drive is running. One already in MPISP or ISP is
    // reset before it gets the loader; in any other mode the loader is sent straight away.
    if (id[flashid::kRunMode] == runmode::kMpisp || id[flashid::kRunMode] == runmode::kIsp)
        device->VendorResetDrive(true);
    // The device takes the packet size in sectors: 16384 bytes become 32 of them, the 32768 of
    // DownloadWdMpispStep become 64. A size of zero or less falls back to 16384.
    if (packetSize <= 0) packetSize = 16384;
    // The image slots are 256 KiB: nothing longer is sent.
    if (!image || length > portbuf::kMpisp) {
        c.ErrorCode = kPacketDownload;
        return false;
    }
    // A zeroed buffer of the full slot size: what follows the image is 0, and the device call gets
    // this copy instead of the caller's image, which may be shared by the ports of the run.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[portbuf::kMpisp]());
    if (!copy) {
        c.ErrorCode = kPacketDownload;
        return false;
    }
    std::memcpy(copy.get(), image, length);
    if (device->VendorDownloadInPackets(copy.get(), length, uint32_t(packetSize) / 512, 0) != 0) {
        c.ErrorCode = kPacketDownload;
        return false;
    }
    return true;
}

// True only when both reads succeed, the drive information has no RDT tag and the keep byte in the
// drive's own MP information is not zero. A failed read counts as false and sets no error code.
// The drive information lands in c.DriveInfo, where DownloadMpispStep looks for the tag right
// afterwards.
bool ReadKeepRdtFlag(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    const auto& api = PretestLibraryApi;
    if (!api.ZelDataInVendorCmdReadDriveInfo ||
        api.ZelDataInVendorCmdReadDriveInfo(c.LibraryHandle, c.DriveInfo, 2, t.StatusTable()) == 0)
        return false;
    std::unique_ptr<uint8_t[]> mp(new (std::nothrow) uint8_t[mpinfo::kImageBytes]());
    if (!mp || !api.ZelNVMePassThrough ||
        api.ZelNVMePassThrough(c.LibraryHandle, mp.get(), mpinfo::kImageBytes / 512, kDataInOpcode, kReadMpInfoSub, 0,
                               0, 0, t.StatusTable()) == 0)
        return false;
    return !HasRdtTag(c.DriveInfo, sizeof c.DriveInfo) && mp[mpinfo::kKeepBurnInResult.offset] != 0;
}

// Reads what it needs from the drive before it sends the loader, because the mode found at the
// start decides which of the burn-in settings apply. The changes to PretestOption and to the
// drive-setting table stay in the context for the steps that follow.
bool DownloadMpispStep(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    const __SYSTEM_INI& si = t.Snapshot().systemIni;
    const auto& api = PretestLibraryApi;

    // 1. The digest of the signed body into the header (only a body inside the
    // image). The run's loader is shared by its ports: the port sends a copy
    // of its own with the digest written.
    const uint8_t* const runLoader = t.Slots().MpispImage;
    // Left uninitialised because the copy below fills the whole slot.
    std::unique_ptr<uint8_t[]> loader(new (std::nothrow) uint8_t[portbuf::kMpisp]);
    if (!loader) return LibraryFail(t, errorcode::kMallocMem, 0x01);
    std::memcpy(loader.get(), runLoader, portbuf::kMpisp);
    const uint32_t bodyAt = plat::LoadLe32(loader.get() + mpisp_header::kBodyOffset);
    const uint32_t bodyLength = plat::LoadLe32(loader.get() + mpisp_header::kBodyLength);
    // The sum is made in 64 bits. An offset of 0xFFFFFF00 with a length of 0x200 would wrap to
    // 0x100 in 32 bits and pass the test. A body that does not fit leaves the header's digest as
    // loaded.
    if (uint64_t(bodyAt) + bodyLength <= std::min<uint64_t>(c.MpispImageLength, portbuf::kMpisp))
        Sha256Digest(loader.get() + bodyAt, bodyLength, loader.get() + mpisp_header::kDigest);

    // 2. The run mode.
    t.ShowStepText(QStringLiteral("Download MPISP"), 0, true);
    Trace(t, "       <1>ZelPtestCheckRunMode()\r\n");
    uint8_t mode = 0;
    if (!RunModeCall(t, &mode)) return LibraryFail(t, kCheckRunMode, 0x01);

    // 3. A drive in ISP firmware: its drive information, erase counts and burn-in flags.
    if (mode == runmode::kIsp) {
        Trace(t, "       <1.1>ZelDataInVendorCmdReadGlobEraseCnt()\r\n");
        if (!api.ZelPtestReadDriveInfo || api.ZelPtestReadDriveInfo(c.LibraryHandle, c.DriveInfo, 2, t.StatusTable()) == 0)
            return LibraryFail(t, kReadDriveInfo, 0x1D);
        Dump(t, "DumpDriveInfo.bin", c.DriveInfo, sizeof c.DriveInfo);
        Trace(t, "       <2>ZelDataInVendorCmdReadGlobEraseCnt()\r\n");
        uint8_t erase[512] = {};
        if (!api.ZelDataInVendorCmdReadGlobEraseCnt ||
            api.ZelDataInVendorCmdReadGlobEraseCnt(c.LibraryHandle, erase, 1, t.StatusTable()) == 0)
            return LibraryFail(t, kGlobEraseCount, 0x02);
        Dump(t, "DumpGlobEraseCnt.bin", erase, sizeof erase);
        // Has to come before the next block, which may turn option 3 into 2 and so change this
        // condition.
        if (c.PretestOption == 3 || c.KeepRdtResult) t.MpispStatus1 = ReadKeepRdtFlag(t) ? 1 : 0;
        // Without an RDT tag on the drive option 3 cannot stay: the port goes on with option 2,
        // does not check the burn-in result and sets the word that asks the pretest to keep it.
        if (c.PretestOption == 3 && !HasRdtTag(c.DriveInfo, sizeof c.DriveInfo)) {
            plat::StoreLe32(c.DriveSettingTable + kDstKeepRdtWord, 1);
            c.PretestOption = 2;
            c.CheckRdtResult = 0;
        }
    } else if (c.KeepRdtResult) {
        // A drive that is not in ISP firmware is not asked for its flags, so the port's own
        // request decides. Only EmberFirmware also sets the keep word and moves the port to option
        // 2.
        t.MpispStatus2 = 1;
        if (si.EmberFirmware) {
            plat::StoreLe32(c.DriveSettingTable + kDstKeepRdtWord, 1);
            c.PretestOption = 2;
        }
    } else {
        t.MpispStatus2 = 0;
    }

    // 4. What the drive holds now, for the dumps (a failure does not stop the step).
    if (QV5520RN* device = Device(t); device && device->VendorReadMpInfo(c.MpInfoReadBack, mpinfo::kImageBytes) == 0) {
        // Read into MpInfoReadBack, apart from c.MpInfo, so the data prepared for WriteMpInfoStep
        // is not overwritten by what the drive held before.
        mpflow::DumpMpInfo(t, "DumpMPInfo.bin", c.MpInfoReadBack);
        Dump(t, "DumpLightSwitch.bin", c.MpInfoReadBack, mpinfo::kOptionTableBytes);
        Dump(t, "DumpDriveSettingTable.bin", c.MpInfoReadBack + mpinfo::kDriveSetting.offset,
             mpinfo::kDriveSetting.length);
    }

    // 5. The loader.
    Trace(t, "       <3>DownloadMPISPBySmallPacket()\r\n");
    // Sends the port's own copy, the one with the digest filled in, not the run's shared loader.
    if (!DownloadMPISPBySmallPacket(t, loader.get(), c.MpispImageLength, 16384)) return false;
    Dump(t, "downloadMPISP.bin", loader.get(), std::min<uint32_t>(c.MpispImageLength, portbuf::kMpisp));

    // 6. It must run.
    Trace(t, "       <4>ZelPtestCheckRunMode()\r\n");
    // Asks again because the value in mode still dates from before the download. Whatever the call
    // returned, a mode other than MPISP is reported as kNotMpispMode.
    const bool ok = RunModeCall(t, &mode);
    if (mode != runmode::kMpisp) return LibraryFail(t, kNotMpispMode, 0x01);
    return ok;
}

// Sends the run's third loader image, checks that it runs and then uses it for a RAM write, two
// RAM reads and the data parts. The mode check stands before the RAM access so that a loader that
// did not start is reported as such and not as a RAM error.
bool DownloadWdMpispStep(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    const auto& api = PretestLibraryApi;
    t.ShowStepText(QStringLiteral("Download WD MPISP"), 0, true);
    Trace(t, "       <1>DownloadMPISPBySmallPacket()\r\n");
    if (!DownloadMPISPBySmallPacket(t, t.Slots().ThirdMpispImage, c.ThirdMpispImageLength, 32768)) return false;

    // Gives the loader half a second to start before its mode is asked.
    plat::clock().Sleep(500);
    Trace(t, "       <2>ZelPtestCheckRunMode()\r\n");
    uint8_t mode = 0;
    RunModeCall(t, &mode);
    if (mode != runmode::kMpisp) return LibraryFail(t, kNotMpispMode, 0x01);

    // The loader's RAM test: the data read back is not compared.
    std::unique_ptr<uint8_t[]> ram(new (std::nothrow) uint8_t[kWdRamBytes]);
    if (!ram) return LibraryFail(t, kWriteRam, 0x28);
    // A fixed pattern over all 65536 bytes, sent as 128 sectors in one write.
    std::memset(ram.get(), 0x5A, kWdRamBytes);
    if (!api.ZelDataOutVendorCmdWriteRam ||
        api.ZelDataOutVendorCmdWriteRam(c.LibraryHandle, ram.get(), kWdRamBytes / 512, kWdRamAddress,
                                        t.StatusTable()) == 0)
        return LibraryFail(t, kWriteRam, 0x28);
    // Two reads of 32768 bytes cover the area written: first at 0x40040000, then at 0x40048000.
    // The buffer is cleared each time so that it does not still hold the pattern or the first
    // half.
    for (uint32_t offset : {0u, kWdReadBytes}) {
        std::memset(ram.get(), 0, kWdRamBytes);
        if (!api.ZelDataInVendorCmdReadRam ||
            api.ZelDataInVendorCmdReadRam(c.LibraryHandle, ram.get(), kWdReadBytes / 512, kWdRamAddress + offset,
                                          t.StatusTable()) == 0)
            return LibraryFail(t, kReadRam, 0x29);
    }

    uint8_t part[2048];
    // The part number goes out as a parameter of the vendor command, and each answer is 2048 bytes
    // or 4 sectors. The first part that fails ends the step; the dumps of the earlier ones remain.
    for (int i = 0; i < kWdDataParts; ++i) {
        std::memset(part, 0, sizeof part);
        if (!api.ZelNVMePassThrough ||
            api.ZelNVMePassThrough(c.LibraryHandle, part, sizeof part / 512, kDataInOpcode, kWdDataSub, uint32_t(i), 0,
                                   0, t.StatusTable()) == 0)
            return LibraryFail(t, kWdMpispData, 0x2A);
        const QByteArray name = QByteArray("WD_MPISP_Data") + QByteArray::number(i) + ".bin";
        Dump(t, name.constData(), part, sizeof part);
    }
    return true;
}

// ---------------------------------------------------------------- ISP

bool DownloadIspStep(InitZelDiskThread& t) {
    // The image is put together in layers: the one built at run start, the package file over it,
    // and the port's own option table last. The table has to come after the package, which would
    // otherwise overwrite it with the table packed at export time.
    PortContext& c = *t.Context;
    const _TestProcedureStruct& config = t.Snapshot().procedure;
    const auto& api = PretestLibraryApi;
    const bool a1 = c.ControllerIsA1 != 0;

    // 1-2. The run's package replaces the image built at run start, when it is
    // the file the run start wrote.
    const char* package = c.ProgramRdt ? "5520RN_RDT_Package.bin"
                          : c.FwAuthentication && config.EnableFWAuth
                              ? (a1 ? "5520RN_ISP_Package_Auth.bin" : "5520RN_ISP_Package_Auth_A2.bin")
                              : (a1 ? "5520RN_ISP_Package.bin" : "5520RN_ISP_Package_A2.bin");
    // Added in 64 bits, since two 32-bit lengths could wrap to a small total that passes the
    // limits below.
    const uint64_t ispLength = uint64_t(c.IspCore0ImageLength) + c.IspCore1ImageLength;
    uint8_t* isp = t.IspImage();
    if (!isp) return LibraryFail(t, kDownloadIsp, 0x16);
    const QString packagePath = LinuxToolFile(package);
    // A package that is not there is no error; the image built at run start is sent instead. One
    // that is there must match its recorded digest, or the step ends before anything is sent.
    if (plat::FileExists(packagePath)) {
        QByteArray bytes;
        if (ReadRecordedFile(t.Inputs().digests, packagePath, bytes) != RecordedRead::Ok) {
            c.ErrorCode = kDownloadIsp;
            c.SubCode = kPackageChanged;
            t.ShowStepText(QStringLiteral("%1 differs from the file the run start wrote").arg(QLatin1String(package)), 75,
                           false);
            return false;
        }
        // Only a package that fits both the two cores' total and the image slot is copied. A
        // shorter one replaces the start of the image and leaves the rest; the length sent still
        // comes from the core lengths.
        if (uint64_t(bytes.size()) <= std::min<uint64_t>(ispLength, portbuf::kIspImage))
            std::memcpy(isp, bytes.constData(), size_t(bytes.size()));
    }

    // 3. The port's option table into core 0 of the image.
    const int64_t optionAt = int64_t(ispLength) - 65536;
    const FirmwareImageBuffers& images = t.Inputs().images;
    // Each controller type has a core 0 of its own, so the test looks at the one loaded for this
    // port's type.
    const bool core0Loaded = a1 ? images.IspA1Core0Length > 0 : images.IspA2Core0Length > 0;
    // Core 0 is the last part of the image, so 65536 bytes before the image's end is also 65536
    // before the end of core 0. Cores of 262144 and 655360 bytes make 917504, and the table goes
    // to 851968. The offset is signed: an image under 64 KiB gives a negative one and is skipped
    // instead of wrapping to a huge offset.
    if (!c.ProgramRdt && c.IspCore0ImageLength < kLargeCore0Limit && core0Loaded && optionAt >= 0 &&
        uint64_t(optionAt) + mpinfo::kOptionTableBytes <= portbuf::kIspImage)
        std::memcpy(isp + optionAt, c.MpInfo.data(), mpinfo::kOptionTableBytes);

    // 4-5. The download.
    Trace(t, "       <1>ZelPtestDownloadIsp()\r\n");
    t.ShowStepText(QStringLiteral("Download Isp"), 75, true);
    const uint32_t sendLength = uint32_t(std::min<uint64_t>(ispLength, portbuf::kIspImage));
    Dump(t, "downloadISP.bin", isp, sendLength);
    if (!c.ProgramRdt && optionAt >= 0 && uint64_t(optionAt) + mpinfo::kOptionTableBytes <= portbuf::kIspImage)
        Dump(t, "downloadLSinISP.bin", isp + optionAt, mpinfo::kOptionTableBytes);
    // The drive-setting table goes along with the image, so the keep word that DownloadMpispStep
    // may have set has to be in it by now.
    if (!api.ZelPtestDownloadIsp ||
        api.ZelPtestDownloadIsp(c.LibraryHandle, isp, sendLength / 512, c.ParamTable, c.DriveSettingTable,
                                t.StatusTable()) == 0)
        return LibraryFail(t, kDownloadIsp, 0x16);
    // 6.
    return !t.CheckAbort();
}

// ---------------------------------------------------------------- info block

namespace {

// The info block and its data-type table, freed on every path.
struct InfoBlockBuffers {
    std::unique_ptr<uint8_t[]> block;
    std::unique_ptr<uint8_t[]> types;
};

}  // namespace

// Asks the library how large the info block will be, builds it in memory, saves it and has its
// checksum compared. The buffer is allocated from the first answer, so the sizes used for the
// build must be the ones used for the calculation. It has to run after DownloadIspStep, whose
// image it builds in, and before WriteMpInfoStep, which sends the type code added here.
bool WriteInfoBlockStep(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    const __SYSTEM_INI& si = t.Snapshot().systemIni;
    const MpFlowWindowStates& window = t.Run().mpFlow;
    const auto& api = PretestLibraryApi;
    if (t.CheckAbort()) return false;

    // 2. Sizes.
    const uint32_t blocks = plat::LoadLe16(c.ParamTable + 50);
    // 64 bytes per block, rounded up to whole sectors: 1001 blocks take 64064 bytes and so 126
    // sectors. The block count has 16 bits, so the product cannot overflow.
    const uint32_t s = (blocks * 64 + 511) / 512;
    uint32_t r = 320;
    // The setting counts two sectors per unit: 160 gives 320, the same as the default, and 200
    // gives 400. Smaller settings keep the default.
    if (si.EmberFirmware && si.RDTResultSize >= 160) r = uint32_t(si.RDTResultSize) * 2;
    const bool a1 = c.ControllerIsA1 != 0;
    const int64_t bootLength =
        GetFileLength(ProgramFile(a1 ? "Firmware\\BootISP5520A1.bin" : "Firmware\\BootISP5520A2.bin"));
    // The boot ISP slot holds 64 KiB; a longer (or missing) file has no place in the info block.
    if (bootLength <= 0 || bootLength > int64_t(portbuf::kBootIsp)) {
        c.ErrorCode = kInfoBlockSize;
        c.SubCode = 0x17;
        return false;
    }
    c.ImageSlot0Length = uint32_t(bootLength);
    // Work buffer 8 holds the burn-in result; the info block takes r sectors of it.
    const uint32_t wb8Sectors = uint32_t(t.WorkBuffers.Size(8) / 512);
    // The limit matters twice: the table file read further down fills up to r sectors of this
    // buffer, and the library is told that it holds r sectors.
    if (r > wb8Sectors) r = wb8Sectors;
    const bool halcyon2 = si.Halcyon2 != 0;
    // The library takes the run's seed table and boot image through non-const
    // pointers and only reads them (a test holds the run's slots unchanged).
    uint8_t* seed = c.HalcyonEdition ? t.WorkBuffers[14] : const_cast<uint8_t*>(t.Slots().SeedTable);
    // Has to follow the same flag as the pointer above it. The Halcyon edition uses a fixed 16384
    // bytes of work buffer 14, the others the run's table, limited to its slot.
    const uint32_t seedLength = c.HalcyonEdition ? 0x4000u : std::min<uint32_t>(c.SeedTableLength, portbuf::kSeedTable);
    const uint32_t core0Sectors = c.IspCore0ImageLength / 512;
    const uint32_t core1Sectors = c.IspCore1ImageLength / 512;
    // The build gets this total, limited to the slot that holds the image, while the size
    // calculation gets the two cores separately.
    const uint32_t ispSectors = uint32_t(std::min<uint64_t>(uint64_t(c.IspCore0ImageLength) + c.IspCore1ImageLength,
                                                            portbuf::kIspImage) / 512);
    // The status maps come from work buffers of 256 KiB.
    if (uint64_t(s) * 512 > t.WorkBuffers.Size(1)) {
        // At 64 bytes per block a map of 256 KiB holds 4096 blocks. With 4097 blocks s becomes 513
        // sectors, or 262656 bytes, and the step ends here before a map is used.
        c.ErrorCode = kInfoBlockSize;
        c.SubCode = 0x17;
        return false;
    }

    // 3-4. The info block's size.
    t.ShowStepText(QStringLiteral("Calculate Info Block Buf Size"), 80, true);
    Trace(t, "       <1>ZelPtestCalculateInfoBlockBufSize()\r\n");
    uint32_t sectors = 0;
    uint16_t typeLength = 0;
    const uint32_t b = uint32_t(bootLength);
    // Stays 0 when the library lacks the function, so that case fails like a call that returned 0.
    uint8_t sized = 0;
    if (api.ZelPtestCalculateInfoBlockBufSize) {
        // The Halcyon2 form has one more size, 0x20, just before r. The build call below has the
        // matching extra buffer, wb[15], at the same place; both calls must pick their form by the
        // same flag.
        sized = halcyon2
                    ? api.ZelPtestCalculateInfoBlockBufSize(&sectors, &typeLength, c.ParamTable, c.ParamTable2, b, 2u,
                                                            seedLength, s, s, s, s, 2u, 0x80u, 0x50u, 0x20u, r,
                                                            core0Sectors, core1Sectors, t.StatusTable())
                    : api.ZelPtestCalculateInfoBlockBufSize(&sectors, &typeLength, c.ParamTable, c.ParamTable2, b, 2u,
                                                            seedLength, s, s, s, s, 2u, 0x80u, 0x50u, r, core0Sectors,
                                                            core1Sectors, t.StatusTable());
    }
    if (sized == 0) return LibraryFail(t, kInfoBlockSize, 0x17);

    // 5. Buffers.
    InfoBlockBuffers buffers;
    buffers.block.reset(new (std::nothrow) uint8_t[size_t(sectors) * 512]);
    // A new of zero bytes may still return a pointer that is not null, so a size of 0 sectors
    // needs its own test.
    if (!buffers.block || sectors == 0) {
        c.ErrorCode = kInfoBlockMemory;
        return false;
    }
    // One byte more than the library asked for, so the buffer is not empty even for a length of 0.
    buffers.types.reset(new (std::nothrow) uint8_t[size_t(typeLength) + 1]);
    if (!buffers.types) {
        c.ErrorCode = kDataTypeMemory;
        return false;
    }
    std::memset(buffers.block.get(), 0, size_t(sectors) * 512);
    std::memset(buffers.types.get(), 0, size_t(typeLength) + 1);
    // CompareInfoBlockCopies takes the length of its read-back from this.
    t.InfoBlockSectors = sectors;

    // 6-7.
    t.ShowStepText(QStringLiteral("Gen Info Block Buf"), 85, true);
    Trace(t, "       <2>ZelPtestGenInfoBlockBuf()\r\n");
    // Puts the chosen table file into work buffer 8, which the build passes on as the burn-in
    // result, so it has to be read before the build. A name that SafeFileName does not accept
    // leaves the buffer as it was.
    if (!c.HalcyonEdition && window.magTableChosen && !window.magTableFile.isEmpty()) {
        bool safe = false;
        const QString name = SafeFileName(window.magTableFile, &safe);
        if (safe)
            ReadFileToBuffer(ProgramFolderPath + QStringLiteral("RDT File\\") + name, t.WorkBuffers[8],
                             int64_t(r) * 512);
    }

    // 8. The build.
    uint8_t* boot = const_cast<uint8_t*>(a1 ? t.Slots().BootIspA1 : t.Slots().BootIspA2);
    uint8_t* isp = t.IspImage();
    if (!isp) return LibraryFail(t, kInfoBlockBuild, 0x18);
    Dump(t, "GenBootISP2.bin", boot, b);
    PortWorkBuffers& wb = t.WorkBuffers;
    uint8_t built = 0;
    if (api.ZelPtestGenInfoBlockBuf) {
        // The units differ: the boot image and the seed table have their lengths in bytes, the
        // status maps, the burn-in result and the ISP image in sectors. Every buffer must stay
        // paired with its own length when an argument is moved.
        built = halcyon2 ? api.ZelPtestGenInfoBlockBuf(buffers.types.get(), c.ParamTable2, buffers.block.get(), sectors,
                                                       boot, b, c.ParamTable, 2u, seed, seedLength, wb[5], s, wb[2], s,
                                                       wb[3], s, wb[1], s, wb[4], 2u, wb[7], 0x80u, wb[9], 0x50u, wb[15],
                                                       0x20u, wb[8], r, isp, ispSectors, t.StatusTable())
                         : api.ZelPtestGenInfoBlockBuf(buffers.types.get(), c.ParamTable2, buffers.block.get(), sectors,
                                                       boot, b, c.ParamTable, 2u, seed, seedLength, wb[5], s, wb[2], s,
                                                       wb[3], s, wb[1], s, wb[4], 2u, wb[7], 0x80u, wb[9], 0x50u, wb[8],
                                                       r, isp, ispSectors, t.StatusTable());
    }
    // Called before the result is checked, so a failed build reaches the dump as well.
    Dump(t, "downloadBootISP.bin", boot, b, built != 0);
    if (built == 0) return LibraryFail(t, kInfoBlockBuild, 0x18);

    // 9. The data-type table's run-length code into the MP information. A code
    // that does not fit its field cannot describe the info block: the step fails.
    uint8_t code[kRunLengthArea] = {};
    const int codeLength = RunLengthEncode(buffers.types.get(), typeLength, code, int(sizeof code));
    // Changes c.MpInfo in memory only; it reaches the drive with WriteMpInfoStep. A code length of
    // zero or less is treated like a code that does not fit.
    if (codeLength <= 0 || !mpinfo::PutInfoData(c.MpInfo, code, size_t(codeLength))) {
        c.ErrorCode = kInfoBlockBuild;
        c.SubCode = 0x18;
        t.ShowStepText(QStringLiteral("Info data type table does not fit the MP information"), 85, false);
        return false;
    }
    Dump(t, "upInfoDataType.bin", buffers.types.get(), typeLength);

    // 10. The parameter table for the Linux tool.
    WriteRecordedFile(LinuxToolFile("ParameterTable.bin"), c.ParamTable, portbuf::kParamTable);
    // The table is dumped again under another name after the save and the compare, so a change
    // made to it by those calls can be seen.
    Dump(t, "upParamTableBuf_BeforeWriteInfoBlock.bin", c.ParamTable, portbuf::kParamTable);

    // 11. The save must answer exactly 1.
    t.ShowStepText(QStringLiteral("Save Info Block"), 86, true);
    Trace(t, "       <3>ZelPtestSaveInfoBlock()\r\n");
    Dump(t, "InfoBlockBuf.bin", buffers.block.get(), size_t(sectors) * 512);
    if (!api.ZelPtestSaveInfoBlock || api.ZelPtestSaveInfoBlock(c.LibraryHandle, buffers.types.get(), buffers.block.get(),
                                                                sectors, c.ParamTable, t.StatusTable()) != 1)
        return LibraryFail(t, kInfoBlockSave, 0x19);

    // 12.
    Trace(t, "       <4>ZelPtestCompareInfoCheckSum()\r\n");
    // Works on the block buffer as it was saved, so nothing may change or free it between the save
    // and this call.
    if (!api.ZelPtestCompareInfoCheckSum ||
        api.ZelPtestCompareInfoCheckSum(c.LibraryHandle, c.ParamTable, buffers.block.get(), sectors, t.StatusTable()) ==
            0)
        return LibraryFail(t, kInfoCheckSum, 0x21);

    // 13.
    Dump(t, "InfoBlockBuf_new.bin", buffers.block.get(), size_t(sectors) * 512);
    Dump(t, "upParamTableBuf_AfterWriteInfoBlock.bin", c.ParamTable, portbuf::kParamTable);
    return !t.CheckAbort();
}

// ---------------------------------------------------------------- MP information, reset, mode

bool WriteMpInfoStep(InitZelDiskThread& t) {
    // Sends c.MpInfo as a whole. Whatever belongs in it, such as the type code from
    // WriteInfoBlockStep, must be there before this step starts.
    PortContext& c = *t.Context;
    const auto& api = PretestLibraryApi;
    t.ShowStepText(QStringLiteral("Write MpInfo"), 87, true);
    Trace(t, "       <1>ZelPtestWriteMpInfo()\r\n");
    mpflow::DumpMpInfo(t, "downloadMPInfo.bin", c.MpInfo.data());
    Dump(t, "downloadDriveSettingTable.bin", c.MpInfo.at(mpinfo::kDriveSetting), mpinfo::kDriveSetting.length);
    if (!api.ZelPtestWriteMpInfo ||
        api.ZelPtestWriteMpInfo(c.LibraryHandle, c.MpInfo.data(), mpinfo::kImageBytes / 512, c.ParamTable,
                                t.StatusTable()) == 0)
        return LibraryFail(t, kWriteMpInfo, 0x1A);
    // An abort noticed here makes the step return false although the MP information is already on
    // the drive.
    return !t.CheckAbort();
}

// Restarts the drive once the image, the info block and the MP information are on it.
// CheckIspModeStep then expects it to be running ISP firmware and no longer the loader.
bool ResetCpuStep(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    const auto& api = PretestLibraryApi;
    t.ShowStepText(QStringLiteral("Reset Drive"), 88, true);
    Trace(t, "       <1>ZelPtestResetDrive()\r\n");
    if (!api.ZelPtestResetDrive || api.ZelPtestResetDrive(c.LibraryHandle, 0, t.StatusTable()) == 0)
        return LibraryFail(t, kResetCpu, 0x1B);
    return !t.CheckAbort();
}

bool CheckIspModeStep(InitZelDiskThread& t) {
    t.ShowStepText(QStringLiteral("Check ISP Mode"), 89, true);
    Trace(t, "       <1>ZelPtestCheckRunMode()\r\n");
    uint8_t mode = 0;
    const bool ok = RunModeCall(t, &mode);
    // Tested before the abort, so a drive that came up in the wrong mode is reported even when the
    // run is being stopped.
    if (mode != runmode::kIsp) return LibraryFail(t, kNotIspMode, 0x01);
    if (t.CheckAbort()) return false;
    return ok;
}

// ---------------------------------------------------------------- read-back compares

bool CompareMPInfoData(InitZelDiskThread& t) {
    // Goes on after a failure, and a later one overwrites the error code. Without a device both
    // reads fail and the page stays all zero, so with a non-zero signature in c.MpInfo the code
    // left is kMpInfoSignature.
    PortContext& c = *t.Context;
    QV5520RN* device = Device(t);
    bool result = true;
    uint8_t info[1024] = {};
    if (!device || device->VendorReadDriveInfo(info, sizeof info) != 0) {
        c.ErrorCode = kReadDriveInfo;
        result = false;
    }
    uint8_t page[1024] = {};
    FlashPageAddress at;
    // The place of the MP information is taken from the drive's own information, so the drive
    // information has to be read first.
    at.block = info[driveinfo::kMpInfoBlock];
    at.page = 0;
    at.a = 2;
    if (!device || device->VendorReadFlashPage(page, sizeof page, at, kSystemPageMode) != 0) {
        c.ErrorCode = kReadFlashPage;
        result = false;
    }
    if (std::memcmp(page, c.MpInfo.data(), kSignatureBytes) != 0) {
        c.ErrorCode = kMpInfoSignature;
        result = false;
        Dump(t, "ReadBackMPInfoBlock.bin", page, sizeof page, false);
    }
    return result;
}

// Reads both copies of the info block page by page and compares the start of the option table
// inside each with c.MpInfo. It depends on the size left by WriteInfoBlockStep: with 0 sectors no
// buffer is allocated and it ends with kInfoBlockMemory.
bool CompareInfoBlockCopies(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    QV5520RN* device = Device(t);
    const size_t bytes = size_t(t.InfoBlockSectors) * 512;
    std::unique_ptr<uint8_t[]> block(bytes ? new (std::nothrow) uint8_t[bytes] : nullptr);
    if (!block) {
        c.ErrorCode = kInfoBlockMemory;
        return false;
    }
    uint8_t info[1024] = {};
    if (!device || device->VendorReadDriveInfo(info, sizeof info) != 0) {
        c.ErrorCode = kReadDriveInfo;
        return false;
    }
    // The drive gives its page size in sectors: 8 mean 4096 bytes, 32 mean 16384, and anything
    // larger is limited to 16384 to stay inside the page buffer.
    const uint32_t pageBytes = std::min<uint32_t>(uint32_t(info[driveinfo::kSectorsPerPage]) * 512, kMaxPageBytes);
    // A drive that names no page size cannot be read page by page.
    if (pageBytes == 0) {
        c.ErrorCode = kReadFlashPage;
        return false;
    }
    // Only a core 0 of exactly 0xA0000 bytes uses the lower offset; every other length uses the
    // upper one.
    const uint32_t optionAt = c.IspCore0ImageLength == kSmallCore0 ? kOptionTableAtSmallCore0 : kOptionTableAtLargeCore0;
    // Rounded up so that a partly used last page counts: 1536000 bytes in pages of 16384 need 94.
    const uint32_t pages = uint32_t((bytes + pageBytes - 1) / pageBytes);
    std::unique_ptr<uint8_t[]> page(new (std::nothrow) uint8_t[kPageBuffer]);
    if (!page) {
        c.ErrorCode = kInfoBlockMemory;
        return false;
    }
    for (uint8_t copy = 0; copy < 2; ++copy) {
        // Cleared for each copy, so the second compare cannot succeed on bytes left from the
        // first.
        std::memset(block.get(), 0, bytes);
        size_t filled = 0;
        for (uint32_t number = info[driveinfo::kInfoFirstPage]; number < pages; ++number) {
            std::memset(page.get(), 0, kPageBuffer);
            FlashPageAddress at;
            at.block = info[driveinfo::kSystemCopies];
            at.page = number;
            at.a = copy;
            if (device->VendorReadFlashPage(page.get(), pageBytes, at, kSystemPageMode) != 0) {
                c.ErrorCode = kReadFlashPage;
                return false;
            }
            // Never past the info block's length.
            const size_t n = std::min<size_t>(pageBytes, bytes - filled);
            std::memcpy(block.get() + filled, page.get(), n);
            filled += n;
            if (filled == bytes) break;
        }
        // An info block too short to hold the option table cannot match.
        if (uint64_t(optionAt) + kSignatureBytes > bytes ||
            std::memcmp(block.get() + optionAt, c.MpInfo.data(), kSignatureBytes) != 0) {
            c.ErrorCode = kInfoBlockSignature;
            Dump(t, copy == 0 ? "ReadBackInfoBlockCore0_1st.bin" : "ReadBackInfoBlockCore0_2nd.bin", block.get(),
                 bytes, false);
            return false;
        }
    }
    return true;
}

// The info block is compared only when the MP information matched, so an error code set by the
// first compare is not replaced by the second.
bool CheckMPInfoAndInfoBlockData(InitZelDiskThread& t) {
    t.ShowStepText(QStringLiteral("Read MPInfo/Info Block Compare"), 89, true);
    if (!CompareMPInfoData(t)) return false;
    return CompareInfoBlockCopies(t);
}
