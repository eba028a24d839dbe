#pragma once
// The SLC namespace split of a drive: its namespaces are formatted, detached
// and deleted, then made again as an SLC namespace (1) and a normal namespace
// (2) whose sizes follow the SLC percentage. Used by the MP flows on a port's
// worker and by the window for the selected ports.
#include <cstdint>

struct PortMapEntry;

// False when the entry has no attached controller object, when the drive
// information cannot be read or carries no SLC unit (with the station's
// NSPercentageForCFX), or when the vendor namespace mode, a create or an
// attach is refused (without it). Percent is clamped to 0..100.
// The station setting NSPercentageForCFX is read from the station settings;
// a worker passes the value of its run's copy.
bool setSlcNSPercentage(PortMapEntry& entry, int32_t percent);
bool setSlcNSPercentage(PortMapEntry& entry, int32_t percent, bool nsPercentageForCfx);
