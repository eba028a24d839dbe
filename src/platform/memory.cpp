#include "platform/memory.h"

#include <atomic>
#include <new>

namespace plat {

namespace {
// Allocations still to go before the one that fails; negative: none fails.
std::atomic<int> allocationsBeforeFailure{-1};
}  // namespace

std::optional<std::vector<uint8_t>> AllocateZeroed(size_t bytes) {
    int left = allocationsBeforeFailure.load();
    while (left >= 0 && !allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) return std::nullopt;
    try {
        return std::vector<uint8_t>(bytes, 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

ScopedAllocationFailure::ScopedAllocationFailure(int failingAllocation) {
    allocationsBeforeFailure = failingAllocation < 0 ? -1 : failingAllocation;
}

ScopedAllocationFailure::~ScopedAllocationFailure() { allocationsBeforeFailure = -1; }

}  // namespace plat
