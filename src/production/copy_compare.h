#pragma once
// The data test at the end of the MP flow: a pattern written over the first
// part of namespace 1 in 64 KiB chunks through the pretest library, read back
// and compared chunk by chunk, with retries; a final mismatch leaves the
// written and the read chunk in "Log File\CopyCompareFail". The clean step
// formats the drive afterwards. Both run on the port's worker with the port's
// library drive handle.
#include <cstdint>

class InitZelDiskThread;
struct CopyCompareSettingStruct;

inline constexpr uint32_t kCopyCompareChunkSectors = 128;
inline constexpr uint32_t kCopyCompareChunkBytes = kCopyCompareChunkSectors * 512;
// The library carries a start LBA in 32 bits: no chunk may reach past this.
inline constexpr uint64_t kCopyCompareLbaLimit = uint64_t(1) << 32;

// What a pass covers on a drive of lbaCount sectors.
struct CopyComparePlan {
    uint64_t rangeSectors = 0;   // the configured range
    uint64_t chunks = 0;         // chunks written and compared
    uint64_t lastChunkSectors = 0;  // sectors of the last chunk (short at the drive's end)
};
// The range by percentage (RangeType 0) or MiB; whole chunks of it, except
// that a range reaching past the drive's end stops there with a short last
// chunk (no transfer ever starts at or past the end).
CopyComparePlan PlanCopyCompare(const CopyCompareSettingStruct& settings, uint64_t lbaCount);

// True when every chunk was written, read back and matched.
bool RunCopyCompare(InitZelDiskThread& thread);
// Formats the drive through the library; true on success.
bool CleanCopyCompare(InitZelDiskThread& thread);
