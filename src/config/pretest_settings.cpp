/*
 * Translates the integer station flags into the booleans the pretest library loader takes, where
 * any nonzero value counts as on, and stores the loader's tag result back in the station record.
 */
#include "config/pretest_settings.h"

#include "config/system_ini.h"

PretestLibrarySettings PretestLibrarySettingsOf(const __SYSTEM_INI& ini) {
    PretestLibrarySettings s;
    s.EmberFirmware = ini.EmberFirmware != 0;
    s.Halcyon = ini.Halcyon != 0;
    s.Marlow = ini.Marlow != 0;
    s.VendorFirmwareFolderFound = ini.VendorFirmwareFolderFound != 0;
    s.EnCheckProgTime = ini.EnCheckProgTime != 0;
    s.ShowOnlyCheckB1xMix = ini.ShowOnlyCheckB1xMix != 0;
    s.CheckB1xMix = ini.CheckB1xMix != 0;
    s.EnableFWPretest = ini.EnableFWPretest != 0;
    return s;
}

int LoadPretestLibraries() {
    bool romCodeTagBound = false;
    const int result = LoadPretestLibraries(PretestLibrarySettingsOf(SystemIni), &romCodeTagBound);
    // The flag is only raised here; a load that binds no tag export leaves its earlier value.
    if (romCodeTagBound) SystemIni.PtestRomCodeTagBound = 1;
    return result;
}
