#pragma once
// Binds the edit gate and the station run-mode options to their reactions,
// and adds the few controls of those reactions (and of the PSID panel) that
// the window layout lacks. The configuration list, the serial-number controls
// and the PSID panel bind their own (ConfigListPage, SerialPage, PsidPanel).
class TMainForm;

void ConnectConfigurationEvents(TMainForm& form);
