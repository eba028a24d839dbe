/*
 * Defines the flag once for the program, 0 until code sets it.
 */
#include "production/run_flags.h"

std::atomic<uint8_t> DoNotPowerOffFlag{0};
