/*
 * Keeps the stored blocks of all ports in one zero-filled allocation, port n starting at n *
 * kRdtBlockSize. The lock covers the lookup, not later use of the returned pointer, which is dead
 * after FreeRdtResultCopies.
 */
#include "production/rdt_result_store.h"

#include <cstring>
#include <new>

#include "hardware/msg_box.h"

bool RdtResultStore::EnsureRdtResultCopies() {
    {
        std::lock_guard lock(mutex_);
        if (copies_) return true;
        copies_.reset(new (std::nothrow) uint8_t[kRdtBlockSize * kPortCount]());
        if (copies_) return true;
    }
    // Shown after the lock is released, so the message doesn't hold up other callers.
    ShowError("RDT Result Memory Init Fail");
    return false;
}

bool RdtResultStore::RdtResultCopiesAllocated() const {
    std::lock_guard lock(mutex_);
    return copies_ != nullptr;
}

uint8_t* RdtResultStore::RdtResultCopy(int port) {
    if (port < 0 || port >= kPortCount) return nullptr;
    // Must come before the lock below: it takes the same non-recursive mutex.
    if (!EnsureRdtResultCopies()) return nullptr;
    std::lock_guard lock(mutex_);
    return copies_.get() + size_t(port) * kRdtBlockSize;
}

const uint8_t* RdtResultStore::StoredCopy(int port) const {
    if (port < 0 || port >= kPortCount) return nullptr;
    std::lock_guard lock(mutex_);
    return copies_ ? copies_.get() + size_t(port) * kRdtBlockSize : nullptr;
}

void RdtResultStore::FreeRdtResultCopies() {
    std::lock_guard lock(mutex_);
    copies_.reset();
}

void RdtResultStore::ClearCopies() {
    {
        std::lock_guard lock(mutex_);
        if (copies_) std::memset(copies_.get(), 0, kRdtBlockSize * kPortCount);
    }
    // The records are cleared even when no blocks are allocated.
    std::memset(RdtReadInfoCopies, 0, sizeof RdtReadInfoCopies);
}
