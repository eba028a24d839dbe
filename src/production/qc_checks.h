#pragma once
// The quality check of a finished drive: what its identify data, drive
// information and MP information report is compared item by item with the
// production configuration, the station settings and the port's identity.
// The first mismatch ends a check with its error code and, for the settings
// check, a text beginning "QC:". All run on the port's worker and talk to the
// drive through the port's controller object.
#include <cstdint>

class InitZelDiskThread;

// The worker flow of a QC-only run: the drive must be in ISP mode, then the
// settings check; the result text is shown and the result returned.
bool RunQcOnlyFlow(InitZelDiskThread& thread);
// Every item of the configuration against the drive; on false ErrorCode and
// the worker's QcFailText name the first mismatch (empty after a pass).
bool CheckQcSettings(InitZelDiskThread& thread);
// The QC of a drive that carries the burn-in firmware (no failure text).
bool CheckBurnInQc(InitZelDiskThread& thread);
// True when namespace 1 holds at least the configured capacity.
bool CheckDiskCapacity(InitZelDiskThread& thread);
// True when the negotiated PCIe link width equals the configured one.
bool CheckPcieLane(InitZelDiskThread& thread);

// The LBA count CheckDiskCapacity expects (0: no check).
struct _TestProcedureStruct;
uint64_t QcExpectedLbaCount(const _TestProcedureStruct& config, bool moreIdemaSizes);
