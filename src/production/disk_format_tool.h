#pragma once
// The window's disk format: the free drive letters, and the format of a
// port's drive by the system's disk partitioning tool ("diskpart.exe"). Used
// by the format tool of the window (port 0) and by the run's finish.
//
// A disk number can name another disk once the drives were power-cycled or
// re-enumerated, so the port's drive is noted first (where its disk hangs and
// the serial number the port's own controller object reads) and found again
// by both before a script names it. The script is a private temporary file;
// the tool is started by its absolute path with an argument list.
#include <QString>
#include <cstdint>
#include <string>

struct PortMapEntry;

// The first letter from C: to Z: that is not in the mask (bit 0 = A:), in
// lower case; 0 when all 24 are taken.
char FreeLetterIn(uint32_t mask);
// The first letter the system does not use (nothing is reserved).
char FirstFreeDriveLetter();
// Under the mutex "ThreadFormat": the first letter not in DriveLetterMask,
// whose bit is then set; 0 when all 24 are taken.
char TakeFreeDriveLetter();

// Where a port's drive hangs and which drive it is.
struct DiskIdentity {
    bool valid = false;
    std::string parentLocation;  // location text of the disk's parent device
    std::string parentInstance;  // its instance identifier
    char serial[20] = {};        // Identify Controller SN of the port's drive
    uint32_t deviceFlags = 0;    // transport flags of the port's controller object
};

// Notes the port's drive: the disk that its DriveNumber names now and the
// serial number its controller object reads. False (with the reason) when the
// entry has no attached controller, the disk is not present or has no
// location, or the serial number cannot be read.
bool NoteDiskIdentity(const PortMapEntry& entry, DiskIdentity* identity, QString* why = nullptr);

// The disk number of the one present disk at the noted place that reports the
// noted serial number; -1 (with the reason) otherwise.
int FindDiskByIdentity(const DiskIdentity& identity, QString* why = nullptr);

// Formats the drive noted in `identity`: file system 0 FAT32, 1 NTFS, 2 exFAT;
// the letter in lower case (0: the volume gets none). `driveNumber` is the
// number the caller knows; the disk found again is used. False for another
// file-system choice, a drive that cannot be found again, a script that cannot
// be written or a tool that is missing; true once the tool has ended (its own
// outcome is not examined).
bool FormatDiskByDiskpart(uint32_t driveNumber, int fileSystemChoice, char letter, int port,
                          const DiskIdentity& identity, QString* why = nullptr);
