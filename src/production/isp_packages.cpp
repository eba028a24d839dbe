/*
 * Builds the ISP and RDT package files from the core images under "Firmware\" and writes them to
 * the Linux tool folder. A package is core 1 followed directly by core 0. The ISP writer first
 * takes its buffers, then reads and checks the cores and puts the option table into each core 0,
 * and writes only after that, so an unusable image is found before the first package goes out. One
 * package buffer is reused from file to file. A large core 1 needs its digest filled in before the
 * authentication hash is taken over the package.
 */
#include "production/isp_packages.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/checksum_helpers.h"
#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/program_folder.h"
#include "hardware/sha256.h"
#include "production/export_digests.h"
#include "production/firmware_images.h"
#include "platform/memory.h"

namespace {

namespace cap = image_capacity;

// Joins without adding a separator, so ProgramFolderPath has to end with one.
QString Prog(const QString& relative) { return ProgramFolderPath + relative; }
QString LinuxFile(const QString& name) { return Prog(QStringLiteral("File For Linux Tool\\") + name); }
QString CoreFile(const QString& name) { return Prog(QStringLiteral("File For Linux Tool\\LsCoreBin\\") + name); }

// One core image read from "Firmware\".
struct Core {
    // Keeps its full capacity whatever the file's size. Only the first length bytes are image, so
    // writers must go by length and not by the vector's size.
    std::vector<uint8_t> bytes;
    int32_t length = 0;
};

// Takes a zeroed buffer of `bytes` for a writer; false after the writer's
// message when the memory cannot be had.
bool TakeBuffer(std::vector<uint8_t>& buffer, size_t bytes, const char* failure) {
    std::optional<std::vector<uint8_t>> taken = plat::AllocateZeroed(bytes);
    if (!taken) {
        ShowError(failure);
        return false;
    }
    buffer = std::move(*taken);
    return true;
}

// The package buffer: room for the largest package with its authentication
// tail, so that building it never asks for more memory.
bool TakePackageBuffer(std::vector<uint8_t>& package, const char* failure) {
    // FitsTogether limits the two cores to kIspImage; the tail and block sizes are the room
    // BuildAuthPackage may need beyond that.
    if (!TakeBuffer(package, static_cast<size_t>(cap::kIspImage) + kAuthTail + kAuthBlockSize, failure)) return false;
    package.clear();  // the capacity stays
    return true;
}

// Core 1 then core 0 into the package buffer taken before (no new memory).
void AssembleInto(std::vector<uint8_t>& package, const Core& core1, const Core& core0) {
    package.assign(static_cast<size_t>(std::max(0, core1.length) + std::max(0, core0.length)), 0);
    // Core 0 starts where core 1 ends: after a core 1 of 0x20000 bytes its first byte lands at
    // 0x20000. The assign above also drops the tail that an earlier authenticated package left in
    // the shared buffer.
    if (core1.length > 0) std::memcpy(package.data(), core1.bytes.data(), static_cast<size_t>(core1.length));
    if (core0.length > 0)
        std::memcpy(package.data() + core1.length, core0.bytes.data(), static_cast<size_t>(core0.length));
}

// Reads "Firmware\<name>" into the core's buffer (taken before), at most its
// size; false after "Cannot Open %s" when required and missing, silently when
// optional.
bool ReadCore(const QString& name, Core& core, bool required) {
    // Cleared first so that zeros follow a file shorter than the buffer.
    std::fill(core.bytes.begin(), core.bytes.end(), uint8_t(0));
    const QString path = Prog(QStringLiteral("Firmware\\") + name);
    const int64_t n = ReadFileToBuffer(path, core.bytes.data(), static_cast<int64_t>(core.bytes.size()));
    // An empty file counts as missing. The length of 0 set here is what Core0Usable later goes by.
    if (n <= 0) {
        core.length = 0;
        if (required) ShowError(QStringLiteral("Cannot Open %1").arg(path));
        return false;
    }
    core.length = static_cast<int32_t>(n);
    return true;
}

bool FitsTogether(const Core& core1, const Core& core0, const QString& what) {
    // Added in 64 bits so that two large lengths cannot overflow; a sum equal to the limit passes.
    // This check has to come before AssembleInto, whose buffer was sized from the same limit.
    if (static_cast<int64_t>(core1.length) + core0.length <= cap::kIspImage) return true;
    ShowError(QStringLiteral("%1: core 1 (%2 bytes) and core 0 (%3 bytes) exceed the %4-byte package")
                  .arg(what)
                  .arg(core1.length)
                  .arg(core0.length)
                  .arg(cap::kIspImage));
    return false;
}

// A package whose core 0 carries nothing is never written.
bool Core0Usable(const Core& core0, const QString& file) {
    // An image made up of zero bytes is refused like an empty one. The check also stops a variant
    // whose file was not found, since its length is 0.
    if (core0.length > 0 && HasContent(core0.bytes.data(), core0.length)) return true;
    ShowError(QStringLiteral("%1 not written: its core 0 image is empty").arg(file));
    return false;
}

// Fills the package's digest with a large core 1; false after its message when
// the descriptor points outside the package.
bool DigestWhenLarge(std::vector<uint8_t>& package, bool largeCore1, const QString& file) {
    // Without a large core 1 the package passes unchanged. The call belongs after the package is
    // complete and before an authentication hash is taken, because it alters package bytes.
    if (!largeCore1) return true;
    if (FillImageDigest(package.data(), static_cast<int32_t>(package.size()))) return true;
    ShowError(QStringLiteral("%1 not written: its digest descriptor lies outside its %2 bytes")
                  .arg(file)
                  .arg(package.size()));
    return false;
}

void WritePlain(std::vector<uint8_t>& package, const Core& core1, const Core& core0, const PackageSettings& s,
                const QString& packageName, const QString& core1Name, const QString& core0Name) {
    if (!Core0Usable(core0, packageName)) return;
    AssembleInto(package, core1, core0);
    if (!DigestWhenLarge(package, s.largeCore1, packageName)) return;
    // The package is written from the shared buffer, the two core files below from the cores' own
    // buffers. The core 0 file therefore holds the option table, but a digest filled into the
    // package does not appear in either core file.
    WriteRecordedFile(LinuxFile(packageName), package.data(), static_cast<int64_t>(package.size()));
    CreateFolderPath(Prog(QStringLiteral("File For Linux Tool\\LsCoreBin")));
    WriteRecordedFile(CoreFile(core1Name), core1.bytes.data(), core1.length);
    WriteRecordedFile(CoreFile(core0Name), core0.bytes.data(), core0.length);
}

// Writes the authenticated package of variant 0 or 1 in both folders; the
// digest of the last one written goes to "Sha256.bin" with SaveSHA256.
void WriteAuth(std::vector<uint8_t>& package, const Core& core1, const Core& core0, const PackageSettings& s,
               int variant) {
    const QString name = variant == 0 ? QStringLiteral("5520RN_ISP_Package_Auth.bin")
                                      : QStringLiteral("5520RN_ISP_Package_Auth_A2.bin");
    if (!Core0Usable(core0, name)) return;
    AssembleInto(package, core1, core0);
    if (!DigestWhenLarge(package, s.largeCore1, name)) return;
    uint8_t base[kAuthBlockSize] = {};
    // The digest bytes are later spread over this block. Without random filling the rest of it
    // stays zero, so the same input gives the same package.
    if (!s.noRandomAuthentication) RandomDistinctBytes(256, kAuthBlockSize, base);
    uint8_t digest[32];
    // The placement is worked out from the plain package length, before BuildAuthPackage changes
    // the size; the writes below use the size it leaves.
    BuildAuthPackage(package, ChooseAuthPlacement(core0.length, static_cast<int32_t>(package.size()), s.largeCore1),
                     base, s.authOffsets, digest);
    WriteRecordedFile(LinuxFile(name), package.data(), static_cast<int64_t>(package.size()));
    WriteRecordedFile(Prog(QStringLiteral("Firmware\\") + name), package.data(), static_cast<int64_t>(package.size()));
    if (s.saveSha256) WriteRecordedFile(LinuxFile(QStringLiteral("Sha256.bin")), digest, 32);
}

}  // namespace

// Changes the core 0 image in place, which is why it has to run before the image is copied into a
// package.
bool PrepareCore0ForPackage(uint8_t* core0, int32_t length, const uint8_t* optionTable, const QString& partName,
                            bool largeCore1, bool ownRevision) {
    // A short image is refused before anything in it is changed, because the table's position
    // would be negative. With the distance of 65536 that the callers' messages give, an image of
    // 0x40000 bytes takes its table at 0x30000.
    if (!core0 || !optionTable || length < core0_layout::kOptionTableFromEnd) return false;
    UpdatePS4FlashInfo(partName, core0, length, largeCore1);
    const int32_t at = length - core0_layout::kOptionTableFromEnd;
    std::memcpy(core0 + at, optionTable, core0_layout::kOptionTableSize);
    // Has to follow the table copy, which would overwrite it. The A1 and A2 images show their own
    // revision this way, while the normal image shows the one in the option table.
    if (ownRevision)
        std::memcpy(core0 + at + core0_layout::kOptionTableRevision, core0 + core0_layout::kRevision,
                    core0_layout::kOptionTableRevisionSize);
    return true;
}

// Uses the same layout as AssembleInto but allocates a new vector. A null core with a positive
// length leaves zeros in its place, so the other core does not move.
std::vector<uint8_t> AssembleIspPackage(const uint8_t* core1, int32_t core1Length, const uint8_t* core0,
                                        int32_t core0Length) {
    std::vector<uint8_t> package(static_cast<size_t>(std::max(0, core1Length) + std::max(0, core0Length)), 0);
    if (core1 && core1Length > 0) std::memcpy(package.data(), core1, static_cast<size_t>(core1Length));
    if (core0 && core0Length > 0)
        std::memcpy(package.data() + core1Length, core0, static_cast<size_t>(core0Length));
    return package;
}

// packageLength is the length before a tail is added. The result says where the block goes, which
// bytes are hashed and how long the finished file is.
AuthPlacement ChooseAuthPlacement(int32_t core0Length, int32_t packageLength, bool largeCore1) {
    AuthPlacement p;
    const int32_t t = packageLength;
    // A small core 0 is tested first and wins over largeCore1. The block goes right behind the
    // package, the hash covers the whole package without the block, and the file grows by
    // kAuthTail.
    if (core0Length <= kAuthSmallCore0Limit) {
        p = {t, 0, t, t + kAuthTail};
    } else if (largeCore1) {
        // The block goes to a fixed place, the hash skips the first kAuthTail bytes and runs to
        // the package's end, and the file keeps its length.
        p = {kAuthBlockLargeCore1At, kAuthTail, t - kAuthTail, t};
    } else {
        // The block takes the start of the package's last kAuthTail bytes. The file keeps its
        // length, and the hashed range includes the block's own place.
        p = {t - kAuthTail, 0, t, t};
    }
    return p;
}

void BuildAuthPackage(std::vector<uint8_t>& package, const AuthPlacement& p, const uint8_t base[kAuthBlockSize],
                      const uint8_t offsets[kAuthOffsetCount], uint8_t digest[32]) {
    // The buffer may have to be longer than the file for a while, so that clearing and writing the
    // block stay inside it; the last resize cuts it to p.fileLength.
    const size_t fileLength = static_cast<size_t>(std::max(p.fileLength, p.blockAt + kAuthBlockSize));
    if (package.size() < fileLength) package.resize(fileLength, 0);
    // The block can lie inside the hashed range, so its bytes are zeroed before the hash is taken.
    // Whoever checks the digest has to zero the same bytes first.
    std::memset(package.data() + p.blockAt, 0, kAuthBlockSize);
    Sha256Digest(package.data() + p.hashFrom, static_cast<uint32_t>(std::max(0, p.hashLength)), digest);
    uint8_t block[kAuthBlockSize];
    std::memcpy(block, base, kAuthBlockSize);
    // With offsets[0] = 17, digest[0] goes to block[17]. Each offset must be below kAuthBlockSize,
    // and two equal offsets would lose the earlier digest byte.
    for (int i = 0; i < kAuthOffsetCount; ++i) block[offsets[i]] = digest[i];
    std::memcpy(package.data() + p.blockAt, block, kAuthBlockSize);
    package.resize(static_cast<size_t>(p.fileLength));
}

bool HasContent(const uint8_t* data, int32_t length) {
    return data && length > 0 && std::any_of(data, data + length, [](uint8_t b) { return b != 0; });
}

PackageSettings MakePackageSettings(const __SYSTEM_INI& s, const _TestProcedureStruct& t, const QString& partName,
                                    const uint8_t* optionTable) {
    PackageSettings p;
    p.partName = partName;
    // Only the pointer is kept, so the caller's table has to live as long as the settings are
    // used.
    p.optionTable = optionTable;
    p.largeCore1 = s.LargeCore1Image != 0;
    // The system setting and the procedure both have to ask for authentication; the WD BIST flag
    // below is formed in the same way.
    p.authenticated = s.FWAuthentication && t.EnableFWAuth;
    p.channelFw2 = s.ChannelFW2 != 0;
    p.noRandomAuthentication = s.NoRandomAuthentication != 0;
    p.saveSha256 = s.SaveSHA256 != 0;
    std::memcpy(p.authOffsets, t.FWAuthenticationOffset, kAuthOffsetCount);
    p.wdBist = s.ShowWDBIST && t.RDTBlock.EnableWDBIST;
    return p;
}

void SaveIspPackagesForLinux(const PackageSettings& s) {
    // Without an option table no core 0 can be prepared, so the writer ends without a message and
    // before taking memory.
    if (!s.optionTable) return;
    Core core1, normal, a1, a2;
    std::vector<uint8_t> package;
    // every buffer first, in this order; a refusal ends the writer with its message
    if (!TakeBuffer(normal.bytes, cap::kIspImage, "Save ISP Bin For Linux memory init fail")) return;
    if (!TakeBuffer(a1.bytes, cap::kIspImage, "Save ISP0 A1 Bin For Linux memory init fail")) return;
    if (!TakeBuffer(a2.bytes, cap::kIspImage, "Save ISP0 A2 Bin For Linux memory init fail")) return;
    if (!TakeBuffer(core1.bytes, cap::kCore1, "Save ISP Bin For Linux memory1 init fail")) return;
    if (!TakePackageBuffer(package, "Save ISP Package Bin For Linux memory init fail")) return;
    if (!ReadCore(QStringLiteral("ISP5520RN_core1.bin"), core1, true)) return;
    if (!ReadCore(QStringLiteral("ISP5520RN_core0.bin"), normal, true)) return;
    if (!FitsTogether(core1, normal, QStringLiteral("ISP5520RN_core0.bin"))) return;
    if (!PrepareCore0ForPackage(normal.bytes.data(), normal.length, s.optionTable, s.partName, s.largeCore1, false)) {
        ShowError(QStringLiteral("ISP5520RN_core0.bin holds %1 bytes, fewer than the 65536 it needs").arg(normal.length));
        return;
    }
    bool hasA1 = false, hasA2 = false;
    struct Variant {
        const char* file;
        Core* core;
        bool* flag;
    };
    // A variant that cannot be read is skipped, but one that is too large or too short ends the
    // writer. The package writes start after this loop, so in that case none is written, not even
    // the one with the normal core 0.
    for (const Variant& v : {Variant{"ISP5520RN_core0_A1.bin", &a1, &hasA1}, Variant{"ISP5520RN_core0_A2.bin", &a2, &hasA2}}) {
        if (!ReadCore(QLatin1String(v.file), *v.core, false)) continue;
        if (!FitsTogether(core1, *v.core, QLatin1String(v.file))) return;
        if (!PrepareCore0ForPackage(v.core->bytes.data(), v.core->length, s.optionTable, s.partName, s.largeCore1,
                                    true)) {
            ShowError(QStringLiteral("%1 holds %2 bytes, fewer than the 65536 it needs")
                          .arg(QLatin1String(v.file))
                          .arg(v.core->length));
            return;
        }
        *v.flag = true;
    }

    if (s.authenticated) {
        // An A2 image decides even when an A1 image was read too: the normal core 0 then goes out
        // as variant 0, and the A1 image is not used. The A2 package is written last, so
        // Sha256.bin ends up with its digest.
        if (hasA2) {
            WriteAuth(package, core1, normal, s, 0);
            WriteAuth(package, core1, a2, s, 1);
        } else if (hasA1) {
            // With just an A1 image the roles are swapped: the normal core 0 takes the A2 name.
            // Writing A1 last leaves its digest in Sha256.bin.
            WriteAuth(package, core1, normal, s, 1);
            WriteAuth(package, core1, a1, s, 0);
        } else {
            WriteAuth(package, core1, normal, s, 1);
            // Two-channel firmware takes its A2 core 0 here; without one there is
            // nothing to write and the package of the normal core 0 stays.
            if (s.channelFw2) WriteAuth(package, core1, a2, s, 1);
        }
        return;
    }

    const QString pkg = QStringLiteral("5520RN_ISP_Package.bin");
    const QString pkgA2 = QStringLiteral("5520RN_ISP_Package_A2.bin");
    // The cores are assigned to the names as in the authenticated branch. Here each package also
    // gets its own pair of core files.
    if (hasA2) {
        WritePlain(package, core1, normal, s, pkg, QStringLiteral("5520RN_ISP_Core1.bin"), QStringLiteral("5520RN_ISP_Core0.bin"));
        WritePlain(package, core1, a2, s, pkgA2, QStringLiteral("5520RN_ISP_Core1_A2.bin"),
                   QStringLiteral("5520RN_ISP_Core0_A2.bin"));
    } else if (hasA1) {
        WritePlain(package, core1, normal, s, pkgA2, QStringLiteral("5520RN_ISP_Core1_A2.bin"),
                   QStringLiteral("5520RN_ISP_Core0_A2.bin"));
        WritePlain(package, core1, a1, s, pkg, QStringLiteral("5520RN_ISP_Core1.bin"), QStringLiteral("5520RN_ISP_Core0.bin"));
    } else {
        // Both package names receive the same normal core 0, so IspPackageName finds a file for
        // either controller revision.
        WritePlain(package, core1, normal, s, pkg, QStringLiteral("5520RN_ISP_Core1_A1.bin"),
                   QStringLiteral("5520RN_ISP_Core0_A1.bin"));
        WritePlain(package, core1, normal, s, pkgA2, QStringLiteral("5520RN_ISP_Core1_A2.bin"),
                   QStringLiteral("5520RN_ISP_Core0_A2.bin"));
    }
}

// The RDT cores are packed as they were read, without PrepareCore0ForPackage, so this package gets
// no option table and no flash information update.
void SaveRDTBinForLinux(const PackageSettings& s) {
    Core core0, core1;
    std::vector<uint8_t> package;
    if (!TakeBuffer(core0.bytes, cap::kIspImage, "SaveRDTBinForLinux memory init fail")) return;
    if (!TakeBuffer(core1.bytes, cap::kCore1, "SaveRDTBinForLinux memory1 init fail")) return;
    if (!TakePackageBuffer(package, "SaveRDTBinForLinux memory1 init fail")) return;
    if (!ReadCore(QStringLiteral("ISP5520RN_RDT_core0.bin"), core0, true)) return;
    if (!ReadCore(QStringLiteral("ISP5520RN_RDT_core1.bin"), core1, true)) return;
    if (!FitsTogether(core1, core0, QStringLiteral("ISP5520RN_RDT_core0.bin"))) return;
    const QString name = QStringLiteral("5520RN_RDT_Package.bin");
    if (!Core0Usable(core0, name)) return;
    AssembleInto(package, core1, core0);
    if (s.wdBist) {
        std::vector<uint8_t> bist(cap::kWdBist, 0);
        const QString rel = QStringLiteral("Firmware\\WD_BIST.bin");
        // Only a negative result counts as a failure. A file shorter than kWdBist is followed by
        // the zeros the buffer started with.
        if (ReadFileToBuffer(Prog(rel), bist.data(), cap::kWdBist) < 0) {
            ShowError(QStringLiteral("Cannot Open %1%2").arg(ProgramFolderPath, rel));
            return;
        }
        // The area's offset counts from the start of core 0, so the length of core 1 in front of
        // it is added.
        const size_t at = static_cast<size_t>(core1.length) + core0_layout::kWdBist;
        // The area goes into the package as far as the package reaches.
        if (at < package.size())
            std::memcpy(package.data() + at, bist.data(), std::min<size_t>(cap::kWdBist, package.size() - at));
        WriteRecordedFile(LinuxFile(QStringLiteral("WD_BIST.bin")), bist.data(), cap::kWdBist);
    }
    // Comes after the BIST copy, so that the package is complete when its digest is filled in.
    if (!DigestWhenLarge(package, s.largeCore1, name)) return;
    WriteRecordedFile(LinuxFile(name), package.data(), static_cast<int64_t>(package.size()));
    CreateFolderPath(Prog(QStringLiteral("File For Linux Tool\\LsCoreBin")));
    // Both files hold the cores as read; the BIST area and the digest were put into the package
    // alone.
    WriteRecordedFile(CoreFile(QStringLiteral("5520RN_RDT__Core1.bin")), core1.bytes.data(), core1.length);
    WriteRecordedFile(CoreFile(QStringLiteral("5520RN_RDT__Core0.bin")), core0.bytes.data(), core0.length);
}
