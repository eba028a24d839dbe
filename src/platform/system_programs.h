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

// The program to start for a tool that the station keeps in the program
// folder (such as "HdRig\HandyRigs_5520.exe", given as its absolute path):
// the backend's stand-in for that tool when it has one, else the file itself.
// Empty when the file does not exist or the result is not absolute.
QString ToolProgramPath(const QString& placedFile);
// Supplied by the one place that picks the backend: the stand-in for a tool
// of that file name, or empty.
QString DefaultToolStandInPath(const QString& fileName);

}  // namespace plat
