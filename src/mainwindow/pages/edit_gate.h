#pragma once
// The edit gate of the parameter page: the page's controls are locked whenever
// the page is entered, a configuration is chosen or saved, and open only after
// the settings password.
#include <QStringList>

class QObject;
class TMainForm;

// Enables (enable true) or disables the parameter page's controls as one
// group, in a fixed order, respecting the station flags that limit some of
// them, and re-runs the reactions that enable the controls depending on a box.
// The "Load Config From" box and button belong to the group as well.
void ParameterItemEnableOrNot(TMainForm& form, QObject* sender, bool enable);
// True between a ParameterItemEnableOrNot(true) and the next (false).
bool EditGateOpen(const TMainForm& form);
// "Edit Config": asks for the password and opens the gate when it is right.
void BTN_EditConfigClick(TMainForm& form);
// The page becomes the active tab: refreshed from the record, then locked.
void ParameterPageEntered(TMainForm& form);

// Every control the gate sets, in its order (for checks and tests).
QStringList EditGateControls();
