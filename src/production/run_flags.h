#pragma once
#include <cstdint>

// 1 makes the end of a run leave the tester ports powered; cleared when the run
// state is reset at start-up, set from CB_DoNotPowerOff and by the WD MPISP option.
extern uint8_t DoNotPowerOffFlag;
