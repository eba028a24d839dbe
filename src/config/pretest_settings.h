#pragma once
// The pretest libraries bound with the station settings.
#include "hardware/pretest_library.h"

struct __SYSTEM_INI;

PretestLibrarySettings PretestLibrarySettingsOf(const __SYSTEM_INI& ini);

// Loads the libraries with the settings of SystemIni; sets
// SystemIni.PtestRomCodeTagBound when the ROM-code tag export was bound.
int LoadPretestLibraries();
