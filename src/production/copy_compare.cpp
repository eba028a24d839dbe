/*
 * Tests a drive by writing one pattern buffer over a planned range and comparing what comes back.
 * RunCopyCompare reads the serial number and sector count through the library, lets
 * PlanCopyCompare turn the settings into chunks, writes all chunks and then reads them in a second
 * pass. Failures travel as codes in the port context, and a final mismatch also leaves dumps.
 * CleanCopyCompare is a separate step that the caller runs afterwards.
 */
#include "production/copy_compare.h"

#include <nvme/types.h>

#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/test_procedure.h"
#include "hardware/file_helpers.h"
#include "hardware/pretest_library.h"
#include "hardware/program_folder.h"
#include "production/port_worker.h"

namespace {

namespace ccerror {
constexpr uint8_t kIdentify = 0x24;
constexpr uint8_t kIdentifySub = 0x1C;
constexpr uint8_t kWrite = 0xA0;
constexpr uint8_t kWriteSub = 0x24;
constexpr uint8_t kRead = 0xA1;
constexpr uint8_t kReadSub = 0x25;
constexpr uint8_t kMismatch = 0xA2;
constexpr uint8_t kFormat = 0xA3;
}  // namespace ccerror

// Retries come on top of the first attempt, so a transfer is tried at most six times.
constexpr int kRetries = 5;
constexpr uint32_t kRetryPauseMs = 5;
constexpr uint32_t kTransferTimeout = 10000;
constexpr uint64_t kProgressEvery = 250;
// Eight sectors of 512 bytes are the 4096 bytes of the identify buffer; change both together.
constexpr uint32_t kIdentifySectors = 8;

// Pattern 1 and unknown values fall to the default and give zeros. Pattern 0 repeats every 256
// bytes, so the byte at offset 300 is 44.
void FillPattern(std::vector<uint8_t>& buffer, int32_t pattern) {
    uint8_t value = 0;
    switch (pattern) {
    case 0:
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i % 256);
        return;
    case 7:
        for (auto& b : buffer) b = uint8_t(std::rand() % 256);
        return;
    case 2: value = 0xFF; break;
    case 3: value = 0x55; break;
    case 4: value = 0xAA; break;
    case 5: value = 0x5A; break;
    case 6: value = 0xA5; break;
    default: value = 0x00; break;
    }
    std::memset(buffer.data(), value, buffer.size());
}

// Builds the number from the highest byte down, so the host's byte order does not matter. Eight
// readable bytes are needed; 00 01 followed by six zeros gives 256.
uint64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

QString FailFolder() { return ProgramFolderPath + QStringLiteral("Log File\\CopyCompareFail"); }

// Writes a dump under a name made from the drive's serial number; a name that
// the safe-name rule refuses, or a failed write, is skipped.
void WriteDump(const QString& name, const std::vector<uint8_t>& buffer) {
    bool ok = false;
    const QString safe = SafeFileName(name, &ok);
    if (!ok) return;
    CreateFolderPath(FailFolder());
    WriteBinaryFile(FailFolder() + QLatin1Char('\\') + safe, buffer.data(), int64_t(buffer.size()));
}

}  // namespace

CopyComparePlan PlanCopyCompare(const CopyCompareSettingStruct& s, uint64_t n) {
    CopyComparePlan plan;
    if (s.RangeType == 0) {
        const uint64_t pct = s.Percentage > 0 ? uint64_t(s.Percentage) : 0;
        // Splitting n keeps the product from overflowing on large drives and still gives the exact
        // rounded-down share. For n = 1050 and 30 percent it is 10 * 30 + 50 * 30 / 100 = 315. A
        // negative percentage counts as 0.
        plan.rangeSectors = n / 100 * pct + n % 100 * pct / 100;
    } else {
        // One MiB is 2048 sectors of 512 bytes.
        plan.rangeSectors = s.MB > 0 ? uint64_t(s.MB) * 2048 : 0;
    }
    if (plan.rangeSectors > n) {
        // Past the drive's end: up to the last sector, the last chunk short.
        plan.chunks = (n + kCopyCompareChunkSectors - 1) / kCopyCompareChunkSectors;
        // With n = 1000 the rounding up gives 8 chunks, and the last one has 1000 % 128 = 104
        // sectors. A remainder of 0 means the last chunk is full.
        const uint64_t rest = n % kCopyCompareChunkSectors;
        plan.lastChunkSectors = rest ? rest : kCopyCompareChunkSectors;
    } else {
        // A remainder is dropped here: a range of 315 sectors gives 2 chunks, or 256 sectors.
        plan.chunks = plan.rangeSectors / kCopyCompareChunkSectors;
        plan.lastChunkSectors = kCopyCompareChunkSectors;
    }
    // A drive of 0 sectors gets here with no chunks but a full last chunk size, so the size is
    // cleared.
    if (plan.chunks == 0) plan.lastChunkSectors = 0;
    return plan;
}

bool RunCopyCompare(InitZelDiskThread& t) {
    PortContext& ctx = *t.Context;
    t.ShowStepText(QStringLiteral("Copy Compare"), 98, true);
    t.CopyCompareStarted = 1;

    const PretestLibraryCells& api = PretestLibraryApi;
    uint32_t* handle = ctx.LibraryHandle;
    uint8_t* status = t.StatusTable();
    // Returns false so that a failing step can set both codes, fetch the library's status and
    // leave in one statement.
    auto libraryFail = [&](uint8_t error, uint8_t sub) {
        ctx.ErrorCode = error;
        ctx.SubCode = sub;
        t.CopyLibraryStatus();
        return false;
    };

    std::vector<uint8_t> identify(4096, 0);
    // The handle and the entry point are tested before the first call, and the second identify
    // relies on the same test. Identify reports failure as 0, while the transfers below must
    // return exactly 1.
    if (!handle || !status || !api.ZelNVMeIdentifyDevice ||
        api.ZelNVMeIdentifyDevice(handle, identify.data(), kIdentifySectors, 0, 1, status) == 0)
        return libraryFail(ccerror::kIdentify, ccerror::kIdentifySub);
    // The serial number field has 20 bytes and no terminator; the 21st byte stays zero and ends
    // the text.
    char serial[21] = {};
    std::memcpy(serial, identify.data() + offsetof(struct nvme_id_ctrl, sn), 20);

    // The buffer is reused, so the controller data is wiped before namespace data is read from it.
    std::fill(identify.begin(), identify.end(), 0);
    if (api.ZelNVMeIdentifyDevice(handle, identify.data(), kIdentifySectors, 1, 0, status) == 0)
        return libraryFail(ccerror::kIdentify, ccerror::kIdentifySub);
    const uint64_t n = Le64(identify.data() + offsetof(struct nvme_id_ns, nsze));

    const CopyComparePlan plan = PlanCopyCompare(ctx.CopyCompareSettings, n);
    const uint64_t chunks = plan.chunks;
    auto sectorsOf = [&](uint64_t k) {
        return k + 1 == chunks ? uint32_t(plan.lastChunkSectors) : kCopyCompareChunkSectors;
    };
    // The library takes the start LBA in 32 bits: a range it cannot address is
    // refused before anything is written, never wrapped onto the drive's start.
    if (chunks && (chunks - 1) * kCopyCompareChunkSectors + sectorsOf(chunks - 1) > kCopyCompareLbaLimit) {
        ctx.ErrorCode = ccerror::kWrite;
        ctx.SubCode = ccerror::kWriteSub;
        return false;
    }
    // With no chunks the transfer functions are not needed: both loops are skipped and the run
    // passes.
    if (chunks && (!api.ZelNVMeWriteLba || !api.ZelNVMeReadLba)) return libraryFail(ccerror::kWrite, ccerror::kWriteSub);

    std::vector<uint8_t> written(kCopyCompareChunkBytes), read(kCopyCompareChunkBytes);
    // Filled once and left unchanged, because the second pass compares against this same buffer.
    // That is also what makes the random pattern comparable.
    FillPattern(written, ctx.CopyCompareSettings.Pattern);
    if (t.CheckAbort()) return false;

    auto progress = [&](const char* what, uint32_t percent, uint64_t k) {
        // Shows the text for chunks 0, 250, 500 and so on, which keeps the window from being
        // updated for every 64 KiB.
        if (k % kProgressEvery) return;
        char text[96];
        std::snprintf(text, sizeof text, "%s (%lld/%lld)", what, static_cast<long long>(k),
                      static_cast<long long>(chunks));
        t.ShowStepText(QString::fromLatin1(text), percent, true);
    };

    for (uint64_t k = 0; k < chunks; ++k) {
        progress("Copy Compare Write", 98, k);
        const uint64_t lba = k * kCopyCompareChunkSectors;
        const uint32_t sectors = sectorsOf(k);
        bool ok = api.ZelNVMeWriteLba(handle, written.data(), uint32_t(lba), sectors, kTransferTimeout) == 1;
        for (int retry = 0; !ok && retry < kRetries; ++retry) {
            Delay(kRetryPauseMs);
            ok = api.ZelNVMeWriteLba(handle, written.data(), uint32_t(lba), sectors, kTransferTimeout) == 1;
        }
        if (!ok) return libraryFail(ccerror::kWrite, ccerror::kWriteSub);
        // An abort is noticed between chunks and returns false without setting an error code here.
        if (t.CheckAbort()) return false;
    }

    for (uint64_t k = 0; k < chunks; ++k) {
        progress("Copy Compare Read && Compare", 99, k);
        const uint64_t lba = k * kCopyCompareChunkSectors;
        const uint32_t sectors = sectorsOf(k);
        const size_t bytes = size_t(sectors) * 512;  // a short chunk is compared over its own length
        auto readChunk = [&] {
            // Cleared before every attempt: the bytes of the previous chunk equal the pattern and
            // could make an incomplete read look like a match.
            std::fill(read.begin(), read.end(), 0);
            return api.ZelNVMeReadLba(handle, read.data(), uint32_t(lba), sectors, kTransferTimeout) == 1;
        };
        bool ok = readChunk();
        for (int retry = 0; !ok && retry < kRetries; ++retry) {
            Delay(kRetryPauseMs);
            ok = readChunk();
        }
        if (!ok) return libraryFail(ccerror::kRead, ccerror::kReadSub);
        bool same = std::memcmp(read.data(), written.data(), bytes) == 0;
        for (int retry = 0; !same && retry < kRetries; ++retry) {
            Delay(kRetryPauseMs);
            // A reread that fails counts as no match, so a read error at this stage ends as
            // kMismatch and not as kRead.
            same = readChunk() && std::memcmp(read.data(), written.data(), bytes) == 0;
        }
        if (!same) {
            ctx.ErrorCode = ccerror::kMismatch;
            const QString sn = QString::fromLatin1(serial);
            WriteDump(sn + QStringLiteral("_WriteBuffer.bin"), written);
            char name[48];
            std::snprintf(name, sizeof name, "_LBA0x%llX_ReadBuffer.bin", static_cast<unsigned long long>(lba));
            // The start LBA is part of the name: a mismatch in the third chunk gives
            // "_LBA0x100_ReadBuffer.bin" after the serial number. The whole 64 KiB buffer is
            // dumped even for a short chunk.
            WriteDump(sn + QString::fromLatin1(name), read);
            return false;
        }
        if (t.CheckAbort()) return false;
    }
    return true;
}

bool CleanCopyCompare(InitZelDiskThread& t) {
    t.ShowStepText(QStringLiteral("Clean Copy Compare"), 99, true);
    const PretestLibraryCells& api = PretestLibraryApi;
    // A missing handle or entry point gives the same error code as a failed format.
    if (!t.Context->LibraryHandle || !api.ZelNVMeFormat || api.ZelNVMeFormat(t.Context->LibraryHandle) == 0) {
        t.Context->ErrorCode = ccerror::kFormat;
        return false;
    }
    return true;
}
