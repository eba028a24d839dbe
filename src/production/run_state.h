#pragma once
// The window's run state that the window's pages and the run controller share
// (no worker reads it): the window's run flags, the barcode tables and the
// stored burn-in result copies. The run's own masks, flags and workers and the
// counts since start-up are the run controller's (run.h, run_controller.h).
#include <QString>
#include <atomic>
#include <cstdint>

#include "production/port_context.h"

// The ports' running, bring-up and drive-letter masks are the run's (RunMasks, run.h).

// The pass, fail and test counts since start-up are the run controller's (RunTally).

// Run flags (the flags and clocks of one run are the run controller's Run).
extern uint8_t RepeatRunFlag;
extern uint8_t BarcodeAccepted;
extern uint8_t ClearSmartRunFinished;
// AutoStartFlag belongs to the command line (config/config_list.h).
extern uint32_t RunActive;
extern uint32_t RunStopped;
extern uint8_t RdtPoweredOff;
extern uint32_t DeviceChangeStop;
extern uint32_t OneButtonRdtRun;

// Texts scanned per port in the barcode dialog (NUL-terminated, space-filled
// by ResetRunState).
extern char BarcodeSNTable[kPortCount][21];
extern char BarcodePPIDTable[kPortCount][33];
extern char BarcodePSIDTable[kPortCount][33];

// The 12 burn-in read results of a read-burn-in run.
extern RdtReadInfo RdtReadInfoCopies[kPortCount];
// The 12 stored burn-in result blocks (kRdtBlockSize each), allocated when the
// burn-in power-off option is on at start-up, or on first use when it is
// turned on later. True when they exist; on an allocation failure shows
// "RDT Result Memory Init Fail" and returns false.
bool EnsureRdtResultCopies();
bool RdtResultCopiesAllocated();
// The stored block of a port (allocated on first use); null for a bad port or
// when the memory cannot be had.
uint8_t* RdtResultCopy(int port);
// Frees the blocks (tests).
void FreeRdtResultCopies();

// The day's test-result folder.
extern QString DumpFolder;

// Clears the run globals (main window constructor, before the command line is
// read): configuration record, flags, barcode tables.
void ResetRunState();
