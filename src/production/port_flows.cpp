#include "production/port_flows.h"

#include "production/port_worker.h"

const PortFlowTable& SystemPortFlows() {
    static const PortFlowTable table{
        RunFirmwareRdtCheckFlow, RunRdtCheckFlow,      RunQcOnlyFlow,        RunClearSmartFlow,
        RunFwEraseSysBlockFlow,  RunEraseSysBlockFlow, RunFwDumpSysBlockFlow, RunLibraryMpFlow,
        RunSerialChangeFlow,     RunFirmwareUpdateFlow, RunFwSpiDownloadFlow, RunSpiDownloadFlow,
        RunFirmwarePretestMpFlow,
    };
    return table;
}
