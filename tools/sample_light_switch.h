#pragma once
// The light-switch table of the sample configuration and the option table
// image generated from it.
#include <QString>

namespace sample {

// Config\Default_LightSwitch.csv without its CRC line: a table of every option
// kind (check, drop and text; hexadecimal, decimal and string values; bit
// fields, bit positions of 8 and more, byte fields up to 64 bits, strings).
extern const char kSampleLightSwitchCsv[];

// Writes Firmware\LightSwitch5520.bin (4096 bytes: zeros with the table's
// values placed) and Config\Default_LightSwitch.csv whose CRC line carries the
// checksum of that image. root ends with '/'. False with a reason on failure.
bool WriteSampleLightSwitch(const QString& root, QString* error);

}  // namespace sample
