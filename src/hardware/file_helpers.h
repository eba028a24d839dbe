#pragma once
// File, folder and log helpers of the common services.
#include <QString>

// Creates the system's folders beside the program, each only when missing:
// "Log File", "File For Linux Tool", "RDT File", "RDT File\DBG\", "TestResult",
// "Log File\CopyCompareFail", "Log File\Trace".
void CreateLogFolders();
