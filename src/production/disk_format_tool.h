#pragma once
// The window's disk format: the free drive letters, and the format of a
// port's drive by the system's disk partitioning tool ("diskpart.exe"). Used
// by the format tool of the window (port 0) and by the run's finish.
//
// A disk number names whatever disk has it now: drives that are reset,
// power-cycled or re-enumerated take other numbers, and another disk (the
// system disk, a data disk) can take theirs. So a disk number is never the
// proof of which drive it is. The port's drive is known by its serial number
// (as the flow wrote it) and by where its disk hangs, both read from a disk
// opened by its own device path; a disk is formatted only when the disk at
// that place reports that serial number through its own path, answers as a
// drive of the controller family and is not the system disk. The script is a
// private temporary file that names only that disk; the tool is started by its
// absolute path with an argument list.
#include <QString>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The first letter from C: to Z: that is not in the mask (bit 0 = A:), in
// lower case; 0 when all 24 are taken.
char FreeLetterIn(uint32_t mask);
// The first letter the system does not use (nothing is reserved).
char FirstFreeDriveLetter();
// Under the mutex "ThreadFormat": the first letter not in the run's mask of
// letters in use, whose bit is then set; 0 when all 24 are taken.
char TakeFreeDriveLetter(std::atomic<uint32_t>& driveLetterMask);

// Which drive a port produced and where its disk hangs.
struct DiskIdentity {
    bool valid = false;
    std::string parentLocation;  // location text of the disk's parent device
    std::string parentInstance;  // its instance identifier
    std::string locationPath;    // the disk's location path: how the script names it
    std::string serial;          // Identify Controller SN of the drive, trailing blanks removed
    uint32_t deviceFlags = 0;    // transport flags of the port's controller object
};

// Finds, among the present disks, the one that reports one of `serials`
// through its own device path, answers as a drive of the controller family
// (with the transport `deviceFlags`) and is not the system disk, and notes its
// place and serial number. No disk number is involved. False (with the
// reason) when no disk or more than one does, or no serial number is given.
bool NoteDriveBySerial(const std::vector<std::string>& serials, uint32_t deviceFlags, DiskIdentity* identity,
                       QString* why = nullptr);

// The number the disk at the noted place has now, when it is the one present
// disk there, has the noted location path, reports the noted serial number
// through its own device path,
// answers as a drive of the controller family and is not the system disk;
// -1 (with the reason) otherwise.
int FindDiskByIdentity(const DiskIdentity& identity, QString* why = nullptr);

// Formats the drive noted in `identity`: file system 0 FAT32, 1 NTFS, 2 exFAT;
// the letter in lower case (0: the volume gets none). `driveNumber` is the
// number the caller knew (for the debug output only); the disk found again is
// used. The script names the disk by its location path, never by its number,
// so a renumbering between the check and the tool's run cannot send the
// format to another disk (the tool then finds no disk there and fails). False
// for another file-system choice, a drive whose identity is not proven, a
// script that cannot be written, a tool that is missing or does not end with
// exit code 0 (the reason in why).
bool FormatDiskByDiskpart(uint32_t driveNumber, int fileSystemChoice, char letter, int port,
                          const DiskIdentity& identity, QString* why = nullptr);
