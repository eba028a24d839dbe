/*
 * Keeps fault rules with their match counts under one mutex, so concurrent requests are counted
 * one at a time.
 */
#include "sim/faults.h"

namespace sim {

void FaultList::Add(const FaultRule& rule) {
    std::lock_guard l(mutex_);
    entries_.push_back({rule, 0});
}

void FaultList::Clear() {
    std::lock_guard l(mutex_);
    entries_.clear();
}

std::optional<FaultRule> FaultList::Match(uint32_t code, int opcode, int subOperation) {
    std::lock_guard l(mutex_);
    std::optional<FaultRule> fired;
    for (auto& e : entries_) {
        const FaultRule& r = e.rule;
        if (r.code == 0 && code == kOpenRequest) continue;  // "any request" means control requests
        if (r.code != 0 && r.code != code) continue;
        if (r.opcode >= 0 && r.opcode != opcode) continue;
        if (r.subOperation >= 0 && r.subOperation != subOperation) continue;
        ++e.seen;
        // seen is at least 1 here, so nth 0 without repeat never fires.
        const bool fires = r.repeat ? e.seen >= r.nth : e.seen == r.nth;
        // Of two nth 1 rules matching one request, the later is counted but not returned and,
        // without repeat, has lost its turn.
        if (fires && !fired) fired = r;
    }
    return fired;
}

}  // namespace sim
