#pragma once
// The companion station files: Setting.set and the SLC namespace percentages
// of System.ini [SLCNSSET]. (FlashSet.ini fills the station settings record:
// config/system_ini.h.)
#include <QStringList>
#include <cstdint>

// One drive position of the serial-number change mode. A text that fills its
// field completely carries no terminating zero.
struct SerialChangeEntry {
    char SerialNumber[21];
    char ModelName[41];
};
static_assert(sizeof(SerialChangeEntry) == 62, "serial change entry is 62 bytes");

constexpr int kSerialChangePositions = 12;
extern SerialChangeEntry SerialChangeTable[kSerialChangePositions];

// Reads Setting.set: the serial-number change mode and its table.
void ReadSettingSet();

// Reads [SLCNSSET] of System.ini beside the executable. False when the file or
// the section (with at least one key) is missing: the list keeps its items.
// Otherwise true with the items read in order; a text that is not a valid
// percentage shows "SLC Namespace Percentage Setting in System.ini Fail" and
// ends the list there.
bool ReadSlcNsPercentageItems(QStringList& items);
