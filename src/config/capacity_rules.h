#pragma once
// Capacity choices of a production configuration and the rules that turn them
// into a sector count, and the PS0 clock presets of the flash clock list.
#include <QStringList>
#include <cstdint>

// Capacity methods (index of ComboBox_CapacityMethod).
enum CapacityMethodIndex : int32_t {
    kCapacityDefault = 0,
    kCapacityIdema = 1,
    kCapacityManual = 2,
    kCapacityManualIdema = 3,
    kCapacitySlcMode = 4,
};

// The sizes of the IDEMA list: 25 entries with more sizes on, else 3.
QStringList IdemaSizeItems(bool moreSizes);
// The four sizes of the SLC-mode list.
QStringList SlcModeSizeItems();
// Gigabytes of an IDEMA list entry ("1TB" counts as 1024); -1 for an index outside the list.
int IdemaSizeGb(bool moreSizes, int index);
// Sector count of G gigabytes by the IDEMA rule 97,696,368 + 1,953,504 x (G - 50);
// false when the count does not fit a 32-bit sector count.
bool IdemaSectors(int64_t gb, uint32_t* sectors);
// Sector counts of the SLC-mode sizes 81.25, 162.5, 325 and 650 GB; false outside 0..3.
bool SlcModeSectors(int index, uint32_t* sectors);
// The decimal value of a typed capacity: leading blanks and a sign allowed, reading
// stops at the first non-digit, 0 when there is no number; saturates far beyond
// any 32-bit count.
int64_t ManualSizeValue(const char* text);

// Sets TestProcedure.CapacitySectors from CapacityMethod, DiskSizeIndex and ManualSize
// (the IDEMA list chosen by the station setting ShowMoreIDEMA). An index outside its
// list and an unknown method leave the value unchanged; a typed capacity whose count
// does not fit 32 bits gives 0, the drive's own capacity.
void CalcCapacitySectors();

struct _TestProcedureStruct;
// The reason a configuration's capacity cannot be used, empty when it can: a typed
// sector count or IDEMA size whose count does not fit the drive's 32-bit sector count
// (the count is never cut to 32 bits). The parameter page's save check and the run
// start refuse such a configuration with this text.
QString CapacityRefusal(const _TestProcedureStruct& procedure);

// PS0 LDPC and flash clock index preset by the flash clock item, or -1 for no change.
// flashType is FlashTypeFromPartName of the chosen part.
int FlashClockPresetIndex(int flashClockIndex, int flashType);
