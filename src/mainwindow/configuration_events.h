#pragma once
// Binds the configuration list, the serial-number controls, the edit gate,
// the station run-mode options and the PSID panel to their reactions, and
// adds the few controls of those reactions that the window layout lacks.
class TMainForm;

void ConnectConfigurationEvents(TMainForm& form);
