#include "hardware/program_folder.h"

#include "platform/files.h"

QString ProgramFolderPath;

QString ProgramPath(const QString& relative) { return plat::NativePath(ProgramFolderPath + relative); }
