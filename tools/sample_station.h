#pragma once
#include <QString>

namespace sample {

// Writes a complete sample program folder (station settings, the default
// configuration and the folders the program expects) into folder. Existing
// files are replaced. Returns false with a reason when a file cannot be written.
bool WriteSampleStation(const QString& folder, QString* error = nullptr);

}  // namespace sample
