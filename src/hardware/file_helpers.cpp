#include "hardware/file_helpers.h"

#include "hardware/program_folder.h"
#include "platform/files.h"

void CreateLogFolders() {
    static const char* const kFolders[] = {"Log File",   "File For Linux Tool",      "RDT File",        "RDT File\\DBG\\",
                                           "TestResult", "Log File\\CopyCompareFail", "Log File\\Trace"};
    for (const char* f : kFolders) {
        const QString path = ProgramFolderPath + QString::fromLatin1(f);
        if (!plat::DirectoryExists(path)) plat::MakeDirectories(path);
    }
}
