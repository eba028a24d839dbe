#pragma once
// The window's run state that the window's pages and the run controller share
// (no worker reads it): the barcode tables and the stored burn-in result
// copies. The window's run flags are its run panel's (WindowRunFlags,
// window_run_flags.h); the run's own masks, flags and workers, the counts
// since start-up and the ports' records are the run controller's (run.h,
// run_controller.h).
#include <QString>
#include <atomic>
#include <cstdint>

#include "production/port_context.h"

// The ports' running, bring-up and drive-letter masks are the run's (RunMasks, run.h).

// The pass, fail and test counts since start-up are the run controller's (RunTally).

// The barcode dialog accepted this lot's scans.
extern uint8_t BarcodeAccepted;
// AutoStartFlag belongs to the command line (config/config_list.h).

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

// The day's test-result folder is the loaded images' (FirmwareImages.DumpFolder)
// and the run's (RunInputs::dumpFolder).

// Clears the run globals (main window constructor, before the command line is
// read): configuration record, flags, barcode tables.
void ResetRunState();
