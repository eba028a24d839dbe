// Flows this build does not hold yet. Each fails at once with its own step and
// error code and a red text that names it, so a mode never passes by accident.
// A flow's own file replaces its line here.
#include "production/port_flows.h"
#include "production/port_worker.h"

bool RunClearSmartFlow(InitZelDiskThread& t) { return t.FailFlowNotAvailable("Clear SMART flow"); }
bool RunFwEraseSysBlockFlow(InitZelDiskThread& t) { return t.FailFlowNotAvailable("Firmware erase system block flow"); }
bool RunEraseSysBlockFlow(InitZelDiskThread& t) { return t.FailFlowNotAvailable("Erase system block flow"); }
bool RunFwDumpSysBlockFlow(InitZelDiskThread& t) { return t.FailFlowNotAvailable("Firmware dump system block flow"); }
bool RunSerialChangeFlow(InitZelDiskThread& t) { return t.FailFlowNotAvailable("Serial number change flow"); }
bool RunFirmwareUpdateFlow(InitZelDiskThread& t) { return t.FailFlowNotAvailable("Firmware update flow"); }
bool RunFwSpiDownloadFlow(InitZelDiskThread& t) { return t.FailFlowNotAvailable("Firmware SPI download flow"); }
bool RunSpiDownloadFlow(InitZelDiskThread& t) { return t.FailFlowNotAvailable("SPI download flow"); }
