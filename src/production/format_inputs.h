#pragma once
// What the format step reads of the main window: the file-system radio
// buttons and the volume label. The run start takes them once (the window's
// base panel stays disabled while workers run).
#include <QString>

struct FormatWindowStates {
    bool fat32Checked = false;  // RB_FAT32
    bool ntfsChecked = false;   // RB_NTFS
    QString label;              // EDT_FormatLabel (may be empty)
};
