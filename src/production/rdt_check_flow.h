#pragma once
// The burn-in result check of a read-burn-in run (the flows themselves are in
// port_flows.h) and the helpers they share with the other flows.
#include <cstdint>

class InitZelDiskThread;
struct PortContext;

// Splits a burn-in block address by the drive's geometry (drive-information
// bytes 0x13 planes, 0x14 channels, 0x16 interleave, 0x17 dies per CE); false
// when a geometry byte is 0 (the outputs set so far stay).
struct RdtAddress {
    uint32_t block = 0, plane = 0, ceDie = 0, ch = 0, ce = 0, die = 0;
};
bool SplitRdtAddress(uint32_t address, const uint8_t* driveInfo, RdtAddress* out);

// Reads the block through the burn-in firmware (mode 0xCD pages from the burn-in
// block address) into a buffer of the largest result size and writes it to the
// port's result file. False only when the buffer cannot be had or the first page
// cannot be read.
bool DumpRdtResultRDT(InitZelDiskThread& thread);
// Reads the block in ROM mode from block 0; true when a block with signature was read.
bool DumpRdtResultInRom(InitZelDiskThread& thread);
// The four channel logs behind the block (0xCC000 bytes each); the buffer holds
// at least 0x28000 + 4 x 0xCC000 bytes.
void DumpCrlcLogs(InitZelDiskThread& thread, const uint8_t* result);

// The pretest step's check of the drive's flash configuration (drive-information
// bytes 16 and 17).
bool DoCheckDeviceFlashConfiguration(InitZelDiskThread& thread);

// Result buffer bytes that a result size asks for: 0x28000 below 160 KiB, else the size.
uint32_t RdtResultFileBytes(uint32_t rdtResultSizeKb);
