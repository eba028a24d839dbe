#pragma once
// Buffers whose allocation may fail. A writer that takes megabytes at once
// asks here and shows its own message when the memory cannot be had, instead
// of ending the program with an exception.
//
// Allocations can be made to fail (fault injection, as the simulated station
// injects faults into the devices): while a ScopedAllocationFailure lives, the
// allocation with the given number (0 = the next one asked for here) fails.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace plat {

// A zero-filled buffer of `bytes`, or nothing when the memory cannot be had.
std::optional<std::vector<uint8_t>> AllocateZeroed(size_t bytes);

// A zero-filled buffer whose pages cost memory only once they are written: the
// pages come zeroed from the system on first touch, so a large buffer of which
// little is used stays cheap, and taking it costs no time. Null when the
// memory cannot be had (counted like AllocateZeroed for the failure below).
struct ZeroedPagesRelease {
    size_t bytes = 0;
    void operator()(uint8_t* p) const;
};
using ZeroedPages = std::unique_ptr<uint8_t[], ZeroedPagesRelease>;
ZeroedPages AllocateZeroedPages(size_t bytes);

class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(int failingAllocation);
    ~ScopedAllocationFailure();
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};

}  // namespace plat
