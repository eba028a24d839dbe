/*
 * A script is carried out line by line against namespace 1 of the selected drive: a line is split
 * into words, Apply writes the sectors the command stands for, and the volume state it leaves is
 * stored by drive once the command has succeeded. Selecting a disk loads that state again, so a
 * later script can go on where an earlier one ended. The first command that fails ends the script,
 * and what came before it stays done. The registry's mutex is not held while Apply or the fault
 * event runs.
 */
#include "sim/disk_partitioner.h"
#include "sim/control_server.h"
#include "sim/device_tree.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <sstream>

namespace sim {
namespace {

// Volumes are keyed by the drive's address, without owning the drive. An entry stays until
// ClearPartitionRuns, so a state outlives the script that made it.
struct Registry {
    std::mutex mutex;
    std::vector<PartitionRun> runs;
    std::map<const NvmeDrive*, DiskVolume> volumes;
    std::function<void(Station&)> beforeNext;
};

Registry& Reg() {
    static Registry r;
    return r;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Splits at white space, so a blank line gives no words and a label cannot hold a blank: "label=My
// Disk" arrives as two words.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// "key=value" of a word, empty when the key differs.
bool Value(const std::string& word, const std::string& key, std::string* value) {
    // The key must be given in lower case. The word is lowered for the comparison alone, so
    // "LABEL=Data" with key "label" yields "Data" with its case kept.
    const std::string prefix = key + "=";
    if (Lower(word).rfind(prefix, 0) != 0) return false;
    *value = word.substr(prefix.size());
    return true;
}

// Nothing is written, and nothing reported, when the drive has no namespace 1 or the block lies
// past its end.
void WriteSector(NvmeDrive& drive, uint64_t lba, const std::vector<uint8_t>& sector) {
    std::lock_guard l(drive.Controller().Mutex());
    if (SimNamespace* ns = drive.Controller().Namespace(1); ns && lba < ns->blockCount)
        ns->Write(lba, 1, sector.data());
}

uint64_t BlockCount(NvmeDrive& drive) {
    std::lock_guard l(drive.Controller().Mutex());
    SimNamespace* ns = drive.Controller().Namespace(1);
    return ns ? ns->blockCount : 0;
}

// One command on the selected drive; an empty text when it was carried out.
std::string Apply(Station& station, const std::vector<std::string>& w, NvmeDrive*& selected, int* disk,
                  DiskVolume& volume) {
    // The commands depend on each other through the volume state: create needs convert, format
    // needs create, and assign needs format.
    const std::string verb = Lower(w[0]);
    std::string path;
    if (verb == "select" && w.size() == 2 && Value(w[1], "disk", &path)) {
        // By the disk's location path: whatever number the disk has now.
        selected = DriveByLocationPath(station, path);
        if (!selected) return "no disk at " + path;
        *disk = selected->Config().diskNumber;
        volume = VolumeOf(selected).value_or(DiskVolume{});
        return {};
    }
    if (verb == "select" && w.size() == 3 && Lower(w[1]) == "disk") {
        char* end = nullptr;
        const long n = std::strtol(w[2].c_str(), &end, 10);
        // The whole word must be a number: "1x" leaves the end pointer at "x" and is refused.
        if (!end || *end || n < 0) return "bad disk number";
        selected = station.DriveByDisk(int(n));
        *disk = int(n);
        if (!selected) return "no disk " + w[2];
        volume = VolumeOf(selected).value_or(DiskVolume{});
        return {};
    }
    if (!selected) return "no disk selected";
    if (verb == "clean" && w.size() == 1) {
        std::lock_guard l(selected->Controller().Mutex());
        if (SimNamespace* ns = selected->Controller().Namespace(1)) ns->Erase();
        // With the state reset, "convert mbr" is needed again before a partition can be created.
        volume = DiskVolume{};
        return {};
    }
    if (verb == "convert" && w.size() == 2 && Lower(w[1]) == "mbr") {
        std::vector<uint8_t> mbr(512, 0);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        WriteSector(*selected, 0, mbr);
        volume.mbr = true;
        return {};
    }
    if (verb == "create" && w.size() == 3 && Lower(w[1]) == "partition" && Lower(w[2]) == "primary") {
        if (!volume.mbr) return "no partition table";
        const uint64_t blocks = BlockCount(*selected);
        if (blocks <= kPartitionStartLba) return "disk too small";
        std::vector<uint8_t> mbr(512, 0);
        mbr[446 + 4] = 0x07;
        // The start and size fields of an MBR entry have 32 bits, so the size is capped. A disk of
        // 1000000 blocks gets 997952.
        const uint64_t size = std::min<uint64_t>(blocks - kPartitionStartLba, 0xFFFFFFFFu);
        for (int i = 0; i < 4; ++i) {
            // Little-endian: the start 2048 (0x800) is stored as 00 08 00 00.
            mbr[446 + 8 + i] = uint8_t(kPartitionStartLba >> (8 * i));
            mbr[446 + 12 + i] = uint8_t(size >> (8 * i));
        }
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        WriteSector(*selected, 0, mbr);
        volume.partition = true;
        return {};
    }
    if (verb == "format" && w.size() >= 3 && Lower(w[1]) == "quick") {
        if (!volume.partition) return "no partition";
        std::string fs, label;
        if (!Value(w[2], "fs", &fs)) return "no file system";
        fs = Lower(fs);
        if (fs != "fat32" && fs != "ntfs" && fs != "exfat") return "unknown file system " + fs;
        if (w.size() == 4 && !Value(w[3], "label", &label)) return "bad label";
        if (w.size() > 4) return "too many arguments";
        std::vector<uint8_t> boot(512, 0);
        const std::string tag = fs == "fat32" ? "FAT32   " : fs == "ntfs" ? "NTFS    " : "EXFAT   ";
        std::copy(tag.begin(), tag.end(), boot.begin() + 3);
        // The boot sector takes at most 32 bytes of the label; the volume state keeps the whole
        // text.
        std::copy(label.begin(), label.begin() + long(std::min<size_t>(label.size(), 32)), boot.begin() + 64);
        boot[510] = 0x55;
        boot[511] = 0xAA;
        WriteSector(*selected, kPartitionStartLba, boot);
        volume.fileSystem = fs;
        volume.label = label;
        return {};
    }
    if (verb == "assign" && w.size() == 2) {
        std::string letter;
        if (!Value(w[1], "letter", &letter) || letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
            return "bad letter";
        if (volume.fileSystem.empty()) return "no volume";
        volume.letter = char(std::tolower(static_cast<unsigned char>(letter[0])));
        return {};
    }
    return "unknown command: " + w[0];
}

}  // namespace

void SetBeforeNextPartitionScript(std::function<void(Station&)> event) {
    std::lock_guard l(Reg().mutex);
    Reg().beforeNext = std::move(event);
}

bool RunPartitionScript(Station& station, const std::string& script) {
    std::function<void(Station&)> before;
    {
        std::lock_guard l(Reg().mutex);
        // The swap empties the stored event, which makes it run once. It is called after the lock
        // is released, so it may itself call the functions here that take this mutex.
        before.swap(Reg().beforeNext);
    }
    if (before) before(station);
    PartitionRun run;
    run.script = script;
    NvmeDrive* selected = nullptr;
    DiskVolume volume;
    std::istringstream in(script);
    run.ok = true;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto w = Words(line);
        if (w.empty()) continue;
        // The registry must be unlocked here, because a select command calls VolumeOf, which takes
        // the same mutex, and std::mutex cannot be locked twice by one thread.
        const std::string error = Apply(station, w, selected, &run.disk, volume);
        if (!error.empty()) {
            run.ok = false;
            run.error = error;
            break;
        }
        std::lock_guard l(Reg().mutex);
        // Stored after each command, so a script that stops later still leaves the state its
        // earlier commands made.
        if (selected) Reg().volumes[selected] = volume;
    }
    std::lock_guard l(Reg().mutex);
    Reg().runs.push_back(run);
    return run.ok;
}

std::vector<PartitionRun> PartitionRuns() {
    std::lock_guard l(Reg().mutex);
    return Reg().runs;
}

void ClearPartitionRuns() {
    std::lock_guard l(Reg().mutex);
    Reg().runs.clear();
    Reg().volumes.clear();
    Reg().beforeNext = nullptr;
}

std::optional<DiskVolume> VolumeOf(const NvmeDrive* drive) {
    std::lock_guard l(Reg().mutex);
    auto it = Reg().volumes.find(drive);
    if (it == Reg().volumes.end()) return std::nullopt;
    return it->second;
}

std::string DiskPartStandInPath() { return StandInProgramPath("mp_diskpart", "MP_DISKPART_PROGRAM"); }

}  // namespace sim
