#pragma once
// Operating-system queries and actions of the bridge-driver installation, the
// tester power sequences and the device scans: 32-bit-on-64-bit and Windows 10
// checks, kernel-driver service control, NVMe disk and controller counts of the
// device tree, the wait for controllers to go away and the re-enumeration.
#include <cstdint>

// True when the 32-bit program runs on a 64-bit system (false when the query is missing).
bool IsWow64();
// True when the system's major version is 10.
bool IsWindows10();

// True when the stop control was accepted.
bool StopServiceByName(const char* name);
// True when the service started or was already running (error 1056).
bool StartServiceByName(const char* name);
// Stops the service (result ignored) and deletes it only when it is a demand-start
// service. True when deleted, or when its configuration reads with another start type;
// false when anything cannot be opened or read, or the delete fails.
bool DeleteDemandService(const char* name);
// Removes an old demand-start service of the name, then creates a kernel-driver service
// (demand start for start kind 1, system start otherwise). True when created.
bool InstallKernelDriverService(const char* driverPath, int startKind, const char* name);

// Present disks whose friendly name begins "NVMe " (case-sensitive); 0 when the list fails.
int CountNvmeDisks();
// Present PCI devices whose description contains "NVM Express"; 0 when the list fails.
int CountNvmeControllers();
// Polls CountNvmeControllers until it reports n or fewer (true), with a 20 ms Delay after
// each poll that is not; false after ceil(timeoutMs / 20) polls (no poll for 0).
bool WaitNvmeControllerCount(int n, uint32_t timeoutMs);
// Asks the platform to re-enumerate the device tree from its root; true on success.
bool ReenumerateDevices();
