#pragma once
// The flows a worker runs (one per run and port) and the one table that says
// which of them a port runs. Each flow takes the worker, returns true for a
// pass, and leaves its step and error codes in the worker's context.
//
// A new kind of run is one row of SystemPortFlows() (port_flows.cpp): when it
// is chosen and its flow with the pretest library and with the firmware
// pretest; its entry points are declared here and defined in their own file.
#include <vector>

#include "config/system_ini.h"
#include "production/port_context.h"

class InitZelDiskThread;

// A flow over the worker; non-zero (true) is a pass.
using PortFlow = bool (*)(InitZelDiskThread& thread);

// The kinds of run, in the order the dispatch tries them.
enum class FlowRow { ReadRdt = 1, QcOnly, ClearSmart, EraseSysBlock, DumpSysBlock, SerialChange, FirmwareUpdate,
                     DownloadSpi, Mp };

// One kind of run: when the port's run options and the run's station
// settings choose it, and the flow it runs.
struct PortFlowEntry {
    FlowRow row;
    const char* name;
    bool (*chosen)(const PortContext& ctx, const __SYSTEM_INI& station);
    PortFlow library;   // with the pretest library
    PortFlow firmware;  // with the firmware pretest (EnableFWPretest); null: the port passes at once
    // The firmware flow also runs with the pretest library when the station
    // reads the burn-in result by the MP flow (ReadRDTByMP).
    bool firmwareWhenReadRdtByMp = false;
};

// The rows in dispatch order; the first whose test holds is taken, the last
// always holds.
using PortFlowTable = std::vector<PortFlowEntry>;

// The system's table.
const PortFlowTable& SystemPortFlows();

// The row of a table (tests substitute a row's flows); the last row when
// the table has none for it.
PortFlowEntry& FlowEntryOf(PortFlowTable& table, FlowRow row);
const PortFlowEntry& FlowEntryOf(const PortFlowTable& table, FlowRow row);

// The row a table chooses for the port.
const PortFlowEntry& ChooseFlowEntry(const PortFlowTable& table, const PortContext& ctx, const __SYSTEM_INI& station);
// The row the system's table chooses for the port.
FlowRow ChoosePortFlowRow(const PortContext& ctx, const __SYSTEM_INI& station);

// The flow of a row for the station (null: the port passes at once).
PortFlow FlowOfEntry(const PortFlowEntry& entry, const __SYSTEM_INI& station);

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
