#pragma once
// What the station settings show, hide and preset on the main window at
// start-up, and the run-mode options that keep their state in System.ini.
class QObject;
class TMainForm;

// ForceCutOffTimeOut in seconds as the run uses it: with the one-button
// burn-in result page (or the Morvane mode) 0 gives 60 and below 30 gives
// 150; otherwise 0 gives 600 and below 40 gives 150.
int NormalizedForceCutOffTimeOut(int seconds, bool oneButtonPage);

// Applies the station settings to the window, rule after rule (called once
// from the window's creation, after the page's lists are filled).
void DependSystemIniToUpdateUIorOption(TMainForm& form, QObject* sender = nullptr);
// Tabs by edition, then packs the visible controller options of the two
// columns from the top.
void InitPageShowOrHideOption(TMainForm& form, QObject* sender = nullptr);

// Reactions that keep a station setting in System.ini (written only when that
// file exists; a refused write ends the reaction).
void ComboBox_RS232ParityChange(TMainForm& form);
void CheckBox_EraseSysBlockClick(TMainForm& form);
void CheckBox_OnlyCheckIfSameGradeClick(TMainForm& form);
void CB_DumpSystemBlockClick(TMainForm& form);
