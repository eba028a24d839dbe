#pragma once
// The floating "PSID  Set" panel of the main window and its save into [PSID]
// of the current configuration. The PSID and MSID edits show their text
// masked; the panel's "Show" box reveals it.
#include <QString>

class TMainForm;

void BTN_SetPSIDClick(TMainForm& form);
void CB_PsidSetClick(TMainForm& form);
void EDT_PsidSetChange(TMainForm& form);
void EDT_MsidSetChange(TMainForm& form);
void BTN_PsidSetClick(TMainForm& form);
void BTN_PsidSetCloseClick(TMainForm& form);
// The panel's values into the record and Config\<name>.ini [PSID].
bool SavePSIDtoCnfg(TMainForm& form, const QString& name);
// Shows the PSID and MSID in the clear (reveal) or masked.
void CB_PsidShowClick(TMainForm& form);
