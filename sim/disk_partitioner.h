#pragma once
// The station's side of the disk partitioning tool's stand-in: a partitioning
// script run against the station's disks. Commands (one a line, without regard
// to case): "select disk N" or "select disk=<location path>" (the disk at that
// place, whatever its number), "clean" (the disk's data is erased), "convert mbr"
// (an empty MBR at LBA 0), "create partition primary" (one partition from LBA
// 2048 to the end), "format quick fs=<fat32|ntfs|exfat> [label=<text>]" and
// "assign letter=<c>". Every script is recorded with its outcome, and what it
// made of each disk is kept for the tests.
#include "sim/station.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct PartitionRun {
    std::string script;   // as the tool was given it
    int disk = -1;        // the disk selected (-1 none)
    bool ok = false;
    std::string error;    // why the script stopped
};

struct DiskVolume {
    bool mbr = false;
    bool partition = false;
    std::string fileSystem;  // "fat32", "ntfs", "exfat"; empty: not formatted
    std::string label;
    char letter = 0;
};

inline constexpr uint64_t kPartitionStartLba = 2048;

// Runs a script on the station; true when every command was carried out.
bool RunPartitionScript(Station& station, const std::string& script);
// A fault of the station: runs once, just before the next script is carried
// out (as a renumbering or a drive leaving between the program's last look at
// its disks and the tool's run). Empty: nothing.
void SetBeforeNextPartitionScript(std::function<void(Station&)> event);
// The scripts run so far (every station), oldest first.
std::vector<PartitionRun> PartitionRuns();
void ClearPartitionRuns();
// What the scripts made of a drive (none: no script touched it).
std::optional<DiskVolume> VolumeOf(const NvmeDrive* drive);

// The stand-in's program file: the project's built "mp_diskpart", found beside
// the running executable, in MP_BINARY_DIR, or at MP_DISKPART_PROGRAM. Empty
// when it cannot be found.
std::string DiskPartStandInPath();

}  // namespace sim
