#pragma once
// Adds the few controls of the edit gate, the station run-mode options and the
// PSID panel that the window layout lacks, and binds the erase box's reaction.
// The pages bind their own controls (EditGate, WindowGating, ConfigListPage,
// SerialPage, PsidPanel).
class TMainForm;

void ConnectConfigurationEvents(TMainForm& form);
