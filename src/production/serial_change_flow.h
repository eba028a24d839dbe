#pragma once
// The serial-number change of finished drives (stations in the serial-number
// change mode): the port's new serial number and model name come from the
// serial-change table of Setting.set; older ISP firmware first takes them as
// an option-table change block with its SHA-256; then the drive is dropped to
// ROM mode, runs the MPISP loader, has its MP-information block rewritten
// page by page and is reset back into its ISP firmware.
//
// The flow reports only through its result and the worker's FlowFailText;
// StepCode and ErrorCode keep what they held.
#include <cstdint>

class InitZelDiskThread;
class QV5520RN;

// RunSerialChangeFlow is declared in port_flows.h.

// The 1024-byte option-table change block: flags (serial number always, model
// name when model40 holds one), the 20 serial and 40 model bytes, and the
// SHA-256 of the whole block taken while the digest field is zero.
void BuildOptionChangeBlock(const char* serial20, const char* model40, uint8_t out[1024]);

// Erases the drive's MP-information block (drive-information byte 34) and
// writes the 8192-byte MP information into each of its written pages
// (bytes 72-73). Refuses before the erase when the drive's geometry cannot
// carry the image (a page below 16 sectors, no pages, a geometry byte of 0).
// True when every command was accepted.
bool WriteMpInfoPages(InitZelDiskThread& thread, QV5520RN& device, const uint8_t* driveInfo2048,
                      const uint8_t* mpInfo8192);
