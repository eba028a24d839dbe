/*
 * Supplies millisecond ticks from an installed hook, or from the steady clock when the hook is
 * null.
 */
#include "sim/sim_time.h"

#include <atomic>
#include <chrono>

namespace sim {
namespace {
std::atomic<uint32_t (*)()> g_tickHook{nullptr};
}

void SetTickHook(uint32_t (*hook)()) { g_tickHook.store(hook); }

uint32_t TickMs() {
    if (auto hook = g_tickHook.load()) return hook();
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so ticks wrap after about 49.7 days; compare them with
    // TickReached.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace sim
