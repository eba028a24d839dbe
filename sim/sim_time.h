#pragma once
// The station's view of time: the system installs its clock's tick count, so
// that what the station does "after a delay" follows the same (possibly
// virtual) clock as the system's waits.
#include <cstdint>

namespace sim {

void SetTickHook(uint32_t (*hook)());
// Milliseconds on the installed clock (a monotonic real clock when none is installed).
uint32_t TickMs();
// True when tick `at` has been reached (wrap-safe over spans below 24 days).
inline bool TickReached(uint32_t now, uint32_t at) { return int32_t(now - at) >= 0; }

}  // namespace sim
