#pragma once
// The format step of the MP flows for ports behind USB bridge testers: the
// port's drive is power-cycled through its tester and given a free drive
// letter, then partitioned and formatted by the system's disk partitioning
// tool ("diskpart.exe") with a script that names only that drive.
//
// The disk number the port map found can name another disk after the power
// cycle, so the drive is found again before anything is written: by where it
// hangs on the USB tree and by the serial number it reported before the
// cycle. A drive that cannot be found again that way is not formatted.
#include <QByteArray>
#include <QString>
#include <cstdint>

class InitZelDiskThread;

// Under the named mutex "ThreadFormat": notes where the port's drive hangs and
// its serial number, power-cycles the port through its tester, reserves the
// first free letter from C: in the run's DriveLetterMask and the file system (exFAT
// unless RB_FAT32 or RB_NTFS is ticked) in the worker's fields.
void AllocDriveLetter(InitZelDiskThread& thread);

// Finds the drive again, writes the script into a private temporary file and
// runs the tool hidden, waiting for its end. False for a file-system choice
// other than 0, 1, 2, a volume label that breaks the label rule, a script that
// cannot be written, and a drive that cannot be found again; true once the
// tool has ended (its own outcome is not examined).
bool FormatTargetDisk(InitZelDiskThread& thread, int32_t driveNumber, uint32_t fileSystemChoice, int port,
                      char letter);

// The script for one disk: "Select disk", "Clean", "convert mbr", "create
// partition primary", "format quick fs=..." (with "label=" when the label is
// not empty) and, when a letter was reserved, "assign letter=". Lines end in
// CR LF. Empty for a file-system choice other than 0, 1, 2 or a label that
// breaks the rule.
QByteArray FormatScriptText(int disk, uint32_t fileSystemChoice, const QString& label, char letter);
// The same script naming the disk by its location path ("Select disk=<path>"),
// which stays with the disk's place whatever number the disk takes. Empty also
// for a path that is empty or holds blanks, quotes or control characters.
QByteArray FormatScriptText(const QByteArray& locationPath, uint32_t fileSystemChoice, const QString& label,
                            char letter);

// The volume label rule: at most 11 characters of A-Z a-z 0-9 _ - (empty allowed).
bool FormatLabelAllowed(const QString& label);

// The disk number of the disk that hangs at a USB port (vendor, product,
// port and hub number of its parent USB device) and reports the serial number
// (20 bytes, compared without trailing blanks); -1 when no disk or more than
// one disk hangs there, or the one there reports another serial number.
struct UsbDiskWhere {
    char vid[8] = {};
    char pid[10] = {};
    uint32_t port = 0;
    uint32_t hub = 0;
};
bool UsbDiskLocation(int diskNumber, UsbDiskWhere* where);

// What AllocDriveLetter noted of the port's drive before its power cycle, kept
// by the port's worker for the one format that may follow.
struct PortDiskWitness {
    bool valid = false;
    UsbDiskWhere where;
    char serial[20] = {};
};
// locationPath (when given) gets the location path of the disk found, empty
// when it has none.
int FindDiskAgain(const UsbDiskWhere& where, const char serial[20], uint32_t deviceFlags, QString* why,
                  QByteArray* locationPath = nullptr);
