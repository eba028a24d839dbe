#pragma once
// Entry points of the flows a worker runs (one per run and port). Each takes
// the worker, returns true for a pass, and leaves its step and error codes in
// the worker's context.
class InitZelDiskThread;

bool RunFirmwareRdtCheckFlow(InitZelDiskThread& thread);
bool RunRdtCheckFlow(InitZelDiskThread& thread);
bool RunQcOnlyFlow(InitZelDiskThread& thread);
bool RunClearSmartFlow(InitZelDiskThread& thread);
bool RunFwEraseSysBlockFlow(InitZelDiskThread& thread);
bool RunEraseSysBlockFlow(InitZelDiskThread& thread);
bool RunFwDumpSysBlockFlow(InitZelDiskThread& thread);
bool RunLibraryMpFlow(InitZelDiskThread& thread);
bool RunSerialChangeFlow(InitZelDiskThread& thread);
bool RunFirmwareUpdateFlow(InitZelDiskThread& thread);
bool RunFwSpiDownloadFlow(InitZelDiskThread& thread);
bool RunSpiDownloadFlow(InitZelDiskThread& thread);
bool RunFirmwarePretestMpFlow(InitZelDiskThread& thread);
