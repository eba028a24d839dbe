#pragma once
// Station.txt of the sample program folder: the simulated station's
// description (format in sim/station_file.h).
#include <QString>

namespace sample {

// Describes the same station as the built-in default (the system disk and four
// drives on the miniport), with a commented-out PCIe tester of four drives.
extern const char kSampleStationDescription[];

// Writes Station.txt into root (which ends with '/'). False with a reason on failure.
bool WriteSampleStationDescription(const QString& root, QString* error);

}  // namespace sample
