#pragma once
// The configuration's settings dialogs as the rest of the program reaches
// them: created once, shown modally by the parameter page's buttons.
class QWidget;

// The burn-in, voltage-detect, firmware-authentication and manual-driving
// dialogs, created at program start (after the station settings are read);
// the thermal-throttling dialog is created by the main window's constructor.
// Each creates only what does not exist yet.
void CreateSettingsDialogs(QWidget* owner);
void CreateThermalThrottlingDialog(QWidget* owner);
// Destroys them all (program end, tests).
void FreeSettingsDialogs();

// Shows one dialog modally for the configuration chosen now (creating it
// when missing); returns the dialog's result (1 after Save).
int ExecuteRDTSetting();
int ExecuteVDTSetting();
int ExecuteThermalThrottlingSet();
int ExecuteFWAuthentication();
int ExecuteManualDriving();

// Binds the parameter page's buttons, found by name under the window:
// Button_RDTSet, Button_SetVDT, BTN_ThermalThrotllingSet,
// Button_FWAuthentication, Button_SetManualDriving. Binding twice is harmless.
void ConnectSettingsDialogButtons(QWidget* window);
