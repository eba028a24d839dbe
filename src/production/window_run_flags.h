#pragma once
// The window's run flags: what the window's pages, its tester power and its
// run controller tell each other about the run and the testers (GUI thread
// only; no worker sees them). The window's run panel owns them and gives
// them to its tester power, through which the run controller reaches them.
#include <atomic>
#include <cstdint>

struct WindowRunFlags {
    uint8_t RepeatRunFlag = 0;          // CB_RepeatMP: a passing run starts the next
    uint8_t ClearSmartRunFinished = 0;  // the clear-SMART tool's run has finished
    uint32_t RunActive = 0;             // a run went to its workers (until a power-off or Stop)
    uint32_t RunStopped = 0;            // the testers were stopped or powered off since
    uint8_t RdtPoweredOff = 0;          // the burn-in page's read left the testers off
    uint32_t DeviceChangeStop = 0;      // the device-change dialog chose Stop
    uint32_t OneButtonRdtRun = 0;       // the one-button burn-in read is under way
    // 1 makes the end of a run leave the tester ports powered: set from
    // CB_DoNotPowerOff and by the WD MPISP option.
    std::atomic<uint8_t> DoNotPowerOffFlag{0};
};
