#pragma once
// Where the platform keeps its own programs (the disk partitioning tool
// "diskpart.exe"). The system starts them by the absolute path given here,
// never through a search path or a shell.
#include <QString>

namespace plat {

// The absolute path of the system program of that file name (matched without
// regard to case); empty when the platform has none.
QString SystemProgramPath(const QString& fileName);

// Supplied by the one place that picks the backend.
QString DefaultSystemProgramPath(const QString& fileName);

}  // namespace plat
