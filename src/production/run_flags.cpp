#include "production/run_flags.h"

uint8_t DoNotPowerOffFlag = 0;
