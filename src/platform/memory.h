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
#include <optional>
#include <vector>

namespace plat {

// A zero-filled buffer of `bytes`, or nothing when the memory cannot be had.
std::optional<std::vector<uint8_t>> AllocateZeroed(size_t bytes);

class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(int failingAllocation);
    ~ScopedAllocationFailure();
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};

}  // namespace plat
