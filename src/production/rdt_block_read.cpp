/*
 * Fetches the burn-in result from a drive's flash without the drive's own firmware: it forces ROM
 * mode, loads the MPISP image, finds the signature page and saves the pages behind it. Each stage
 * needs the one before it, and the run mode is read back after the reset and after the load to
 * prove that. One work buffer serves in turn for the flash ID, the loader image and the drive
 * information, while the result has a buffer of its own. A file is written only when the result
 * was filled exactly.
 */
#include "production/rdt_block_read.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "hardware/drive_layouts.h"
#include "hardware/file_helpers.h"
#include "hardware/nvme_controllers.h"
#include "hardware/rdt_result_block.h"

namespace {

constexpr uint32_t kWorkBytes = 0x20000;
constexpr uint32_t kDriveInfoBytes = 2048;
constexpr uint32_t kPieceBytes = 16384;
constexpr uint32_t kPieceSectors = kPieceBytes / 512;
constexpr uint32_t kSpareBytes = 1024;
constexpr uint8_t kPageMode = 0xCD;
constexpr uint32_t kSearchBlocks = 8;
constexpr uint32_t kSearchCes = 4;
constexpr uint32_t kSearchChannels = 4;
constexpr uint32_t kMaxPlanes = 16;
constexpr uint32_t kMaxDies = 16;
constexpr uint32_t kMaxPage = 0xFFFF;  // page numbers are 16 bits in the command

// Fills the work buffer with the image, sends it in 16 KiB pieces and confirms that the drive now
// runs it. Offsets are counted in 512-byte sectors, so each piece advances by 32.
bool LoadMpisp(QV5520RN& drive, uint8_t* work, const QString& mpispPath) {
    std::memset(work, 0, kWorkBytes);
    const int64_t length = ReadFileToBuffer(mpispPath, work, kWorkBytes);
    if (length <= 0 || length > int64_t(kWorkBytes)) return false;
    uint32_t remaining = uint32_t(length), at = 0, offset = 0;
    // The strict comparison keeps a piece back for the final call, even for an exact multiple: a
    // 32768-byte file sends one piece here and one below, which carries the last flag.
    while (remaining > kPieceBytes) {
        if (drive.VendorDownloadChunk(work + at, kPieceBytes, offset, false) != 0) return false;
        at += kPieceBytes;
        offset += kPieceSectors;
        remaining -= kPieceBytes;
    }
    // The last piece is a whole piece (the work buffer is zero behind the file).
    if (drive.VendorDownloadChunk(work + at, kPieceBytes, offset, true) != 0) return false;
    // Clears the loader bytes so that the mode is judged on the drive's new answer.
    std::memset(work, 0, flashid::kReadBytes);
    return drive.VendorReadFlashId(work, flashid::kReadBytes, 0) == 0 && work[flashid::kRunMode] == runmode::kMpisp;
}

bool IsSignaturePage(const uint8_t* page) { return std::memcmp(page, rdtblock::kSignatureText, 4) == 0; }

// Searches page 0 of every address for the signature page and reads the pages
// behind it; true when they filled the result exactly.
bool SearchAndRead(QV5520RN& drive, const uint8_t* info, uint8_t* out, uint32_t resultBytes) {
    // Needs valid drive information, since the page size and the number of planes and dies come
    // from it. Planes and dies are capped at 16 to bound the search.
    const uint32_t pageBytes = uint32_t(info[driveinfo::kSectorsPerPage]) * 512;
    const uint32_t planes = std::min<uint32_t>(info[driveinfo::kPlanes], kMaxPlanes);
    const uint32_t dies = std::min<uint32_t>(info[driveinfo::kDiesPerCe], kMaxDies);
    // A page must fit the buffer with its spare bytes.
    if (pageBytes == 0 || pageBytes + 512 > resultBytes + kSpareBytes) return false;
    FlashPageAddress at;
    for (uint32_t die = 0; die < dies; ++die)
        for (uint32_t block = 0; block < kSearchBlocks; ++block)
            for (uint32_t ce = 0; ce < kSearchCes; ++ce)
                for (uint32_t plane = 0; plane < planes; ++plane)
                    for (uint32_t ch = 0; ch < kSearchChannels; ++ch) {
                        at = FlashPageAddress{};
                        at.block = block;
                        at.page = 0;
                        at.a = uint8_t(plane);
                        at.c = uint8_t(ch);
                        at.d = uint8_t(ce);
                        at.e = uint8_t(die);
                        std::memset(out, 0, pageBytes + 512);
                        // An unreadable page and a page without the signature are treated alike:
                        // the search moves on to the next address.
                        if (!drive.VendorReadPhysicalPage(out, pageBytes + 512, at, kPageMode) || !IsSignaturePage(out))
                            continue;
                        uint32_t filled = pageBytes;
                        int failed = 0;
                        // Continues while a whole page still fits. The inner minimum stops the
                        // unsigned subtraction from wrapping when the first page is already larger
                        // than the result.
                        while (resultBytes - std::min(filled, resultBytes) >= pageBytes && at.page < kMaxPage &&
                               failed < kRdtBlockReadMaxFailedPages) {
                            ++at.page;
                            // The read takes pageBytes + 512: the overhang lands in the spare bytes.
                            if (!drive.VendorReadPhysicalPage(out + filled, pageBytes + 512, at, kPageMode)) {
                                // A failed page is skipped without leaving a gap: the next good
                                // page lands at the same position. Its number is used up all the
                                // same.
                                ++failed;
                                continue;
                            }
                            filled += pageBytes;
                        }
                        // The first signature page ends the search, whatever follows. With 16 KiB
                        // pages a 1024 KiB result needs exactly 64 good pages; a size that is no
                        // multiple of the page can't be filled.
                        return filled == resultBytes;
                    }
    return false;
}

}  // namespace

bool ReadRdtBlockFromFlash(QV5520RN& drive, uint32_t resultSizeKb, const QString& mpispPath, const QString& outPath) {
    // The upper limit also keeps the multiplication by 1024 far from overflowing 32 bits.
    if (resultSizeKb == 0 || resultSizeKb > kRdtBlockReadMaxKb) return false;
    const uint32_t resultBytes = resultSizeKb * 1024;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[resultBytes + kSpareBytes]);
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[kWorkBytes]());
    if (!out || !work) return false;
    std::memset(out.get(), 0, resultBytes + kSpareBytes);

    drive.VendorResetDrive(true);
    // The loader is sent only to a drive that reports ROM mode after the forced reset.
    if (drive.VendorReadFlashId(work.get(), flashid::kReadBytes, 0) != 0 || work[flashid::kRunMode] != runmode::kRom)
        return false;
    if (!LoadMpisp(drive, work.get(), mpispPath)) return false;

    bool written = false;
    std::memset(work.get(), 0, kDriveInfoBytes);
    if (drive.VendorReadDriveInfo(work.get(), kDriveInfoBytes) == 0 &&
        SearchAndRead(drive, work.get(), out.get(), resultBytes))
        written = SaveBufferToFile(outPath, out.get(), resultBytes) == int64_t(resultBytes);
    // Reached whether or not the search and the save worked, so the drive leaves the loader either
    // way.
    drive.VendorResetDrive(false);
    return written;
}
