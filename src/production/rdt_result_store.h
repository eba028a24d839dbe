#pragma once
// The stored burn-in results of a read-burn-in run: each port's read record
// and result block, copied from the run's records by its finish and shown by
// the burn-in pages until the next read. Owned by the run controller
// (RunController::RdtResults()); GUI thread.
#include <cstdint>
#include <memory>
#include <mutex>

#include "production/port_context.h"

class RdtResultStore {
public:
    // The 12 burn-in read results of the last read-burn-in run.
    RdtReadInfo RdtReadInfoCopies[kPortCount] = {};
    // Set by the read-burn-in run's finish (or a read start that found no
    // drive): the 8-port page's read waits for it and clears it.
    uint8_t EightPortReadDone = 0;

    // The 12 stored burn-in result blocks (kRdtBlockSize each), allocated when
    // the burn-in power-off option is on at start-up, or on first use when it
    // is turned on later. True when they exist; on an allocation failure
    // shows "RDT Result Memory Init Fail" and returns false.
    bool EnsureRdtResultCopies();
    bool RdtResultCopiesAllocated() const;
    // The stored block of a port (allocated on first use); null for a bad port
    // or when the memory cannot be had.
    uint8_t* RdtResultCopy(int port);
    // The block when the blocks exist (never allocates); null otherwise.
    const uint8_t* StoredCopy(int port) const;
    // Frees the blocks (the window's close).
    void FreeRdtResultCopies();
    // Every stored block (those that exist) and read record zero.
    void ClearCopies();

private:
    mutable std::mutex mutex_;
    std::unique_ptr<uint8_t[]> copies_;
};
