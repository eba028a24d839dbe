#pragma once
// The SPI download runs (RunFwSpiDownloadFlow and RunSpiDownloadFlow are in
// port_flows.h) and their SPI write through the pretest library.
class InitZelDiskThread;

// Writes the port's SPI image (whole 512-byte sectors of it) through the
// library while the MPISP loader runs; on failure SubCode 0x1E and the
// library's status codes.
bool ProgramSpiByLibrary(InitZelDiskThread& thread);
