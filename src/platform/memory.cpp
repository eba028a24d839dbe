#include "platform/memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Under AddressSanitizer the pages are taken through calloc, which the
// sanitizer serves from fresh zeroed mappings for large sizes as well, so that
// it keeps watching the buffers' bounds.
#if defined(__SANITIZE_ADDRESS__)
#define MP_PAGES_THROUGH_CALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MP_PAGES_THROUGH_CALLOC 1
#endif
#endif

namespace plat {

namespace {
// Allocations still to go before the one that fails; negative: none fails.
std::atomic<int> allocationsBeforeFailure{-1};

// True when this allocation is the one made to fail.
bool FailThisAllocation() {
    int left = allocationsBeforeFailure.load();
    while (left >= 0 && !allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}
}  // namespace

std::optional<std::vector<uint8_t>> AllocateZeroed(size_t bytes) {
    if (FailThisAllocation()) return std::nullopt;
    try {
        return std::vector<uint8_t>(bytes, 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

void ZeroedPagesRelease::operator()(uint8_t* p) const {
    if (!p) return;
#ifdef MP_PAGES_THROUGH_CALLOC
    std::free(p);
#else
    munmap(p, bytes);
#endif
}

ZeroedPages AllocateZeroedPages(size_t bytes) {
    if (FailThisAllocation()) return ZeroedPages(nullptr, ZeroedPagesRelease{0});
    const size_t size = bytes ? bytes : 1;
#ifdef MP_PAGES_THROUGH_CALLOC
    return ZeroedPages(static_cast<uint8_t*>(std::calloc(size, 1)), ZeroedPagesRelease{size});
#else
    // Anonymous private pages: zeroed by the system when first touched.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return ZeroedPages(nullptr, ZeroedPagesRelease{0});
    return ZeroedPages(static_cast<uint8_t*>(p), ZeroedPagesRelease{size});
#endif
}

ScopedAllocationFailure::ScopedAllocationFailure(int failingAllocation) {
    allocationsBeforeFailure = failingAllocation < 0 ? -1 : failingAllocation;
}

ScopedAllocationFailure::~ScopedAllocationFailure() { allocationsBeforeFailure = -1; }

}  // namespace plat
