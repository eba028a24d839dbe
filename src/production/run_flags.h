#pragma once
// Flags that the run's workers and the window share. Each is an atomic: the
// window writes it on the GUI thread while workers read it.
#include <atomic>
#include <cstdint>

// 1 makes the end of a run leave the tester ports powered; cleared when the run
// state is reset at start-up, set from CB_DoNotPowerOff and by the WD MPISP option.
extern std::atomic<uint8_t> DoNotPowerOffFlag;
