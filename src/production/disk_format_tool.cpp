/*
 * Finds a port's drive again by serial number and location, and formats it with diskpart.
 * NoteDriveBySerial first records a DiskIdentity; FormatDiskByDiskpart later passes it to
 * FindDiskByIdentity, which checks the place and then the drive's own answer before a script is
 * written. Both searches ask disks through AskDisk, which works on a handle opened by device path.
 * The letter functions are independent of this and share the rule for choosing a free letter.
 * Functions with a why argument put the reason for a failure there.
 */
#include "production/disk_format_tool.h"

#include <nvme/types.h>

#include <QDir>
#include <QTemporaryFile>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "hardware/aspi_lib.h"
#include "hardware/nvme_controllers.h"
#include "hardware/storage_device.h"
#include "hardware/text_helpers.h"
#include "platform/debug_output.h"
#include "platform/device_io.h"
#include "platform/device_tree.h"
#include "platform/storage_layouts.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/system_programs.h"
#include "production/format_step.h"

namespace {

constexpr int kFirstLetter = 2;   // C:
constexpr int kLetterCount = 24;  // C: to Z:
constexpr size_t kPropertyBuffer = 512;
// Only these two bits of a caller's flags are used, both when an identity is noted and when a disk
// is asked.
constexpr uint32_t kTransportFlags = devflag::kInboxNvme | devflag::kNvmeMiniport;

// Copies 20 bytes without a terminator, so the caller must pass the length along. A failed
// allocation gives null and counts as a failed read.
bool ReadSerial(QV5520RN& controller, char serial[20]) {
    std::unique_ptr<uint8_t[]> id(new (std::nothrow) uint8_t[4096]());
    if (!id || !controller.NvmeIdentify(id.get(), 0, true)) return false;
    std::memcpy(serial, id.get() + offsetof(struct nvme_id_ctrl, sn), 20);
    return true;
}

// A location path fit for the script's one line: printable, without blanks.
bool ScriptSafePath(const std::string& path) {
    if (path.empty() || path.size() > 200) return false;
    // Bytes above 127 are refused whether char is signed or not: they are either negative and
    // below the blank, or greater than '~'.
    for (const char c : path)
        if (c <= ' ' || c > '~' || c == '"') return false;
    return true;
}

// The disk's own location path; empty when it has none fit for the script.
std::string DiskLocationPath(plat::DevNode node) {
    std::string path;
    if (!plat::ReadDeviceText(node, plat::DeviceProperty::LocationPaths, kPropertyBuffer, &path) ||
        !ScriptSafePath(path))
        return {};
    return path;
}

// Where a present disk hangs: its parent's location text and instance identifier.
bool DiskPlace(plat::DevNode node, std::string* location, std::string* instance) {
    plat::DevNode parent = plat::kNoDevNode;
    if (!plat::DeviceTree().Parent(node, &parent)) return false;
    // An empty location is refused because two disks without one would look as if they hung at the
    // same place.
    if (!plat::ReadDeviceText(parent, plat::DeviceProperty::LocationInformation, kPropertyBuffer, location) ||
        location->empty())
        return false;
    return plat::ReadInstanceId(parent, kPropertyBuffer, instance);
}

// Gives -1 when the request fails, the answer is too short or the number does not fit into an int,
// so a valid result is never negative.
int NumberThrough(plat::DeviceHandle h) {
    plat::StorageDeviceNumber number{};
    uint32_t returned = 0;
    if (!plat::DeviceIoControl(h, plat::ioctl::kStorageGetDeviceNumber, nullptr, 0, &number, sizeof number,
                               &returned) ||
        returned < sizeof number || number.deviceNumber > 0x7FFFFFFF)
        return -1;
    return int(number.deviceNumber);
}

// The number of the disk that holds the system volume C: now; -1 when there is none.
int SystemDiskNumber() {
    const plat::DeviceHandle h = plat::OpenDevice("\\\\.\\C:", plat::kAccessRead);
    if (h == plat::kInvalidDeviceHandle) return -1;
    const int n = NumberThrough(h);
    plat::CloseDevice(h);
    return n;
}

// What a disk opened by its own device path says of itself.
struct DiskAnswer {
    bool answered = false;  // it answers as a drive of the controller family
    int number = -1;        // its disk number now
    std::string serial;
};

// Opens the disk by its device path (never by a number) and asks it, through
// that handle, for its number and, as a drive of the controller family with
// the given transport, for its serial number. The system disk is sent no
// command at all.
DiskAnswer AskDisk(const std::string& devicePath, uint32_t deviceFlags, int systemDisk) {
    DiskAnswer a;
    const plat::DeviceHandle h = plat::OpenDevice(devicePath, plat::kAccessReadWrite);
    if (h == plat::kInvalidDeviceHandle) return a;
    a.number = NumberThrough(h);
    // The number is kept in the answer while answered stays false. FindDiskByIdentity uses this to
    // tell the system disk from a disk that is silent.
    if (a.number < 0 || a.number == systemDisk) {
        plat::CloseDevice(h);
        return a;
    }
    StorageDevice device;
    // From here on the device object holds the handle, so this path ends with CloseAfterCommand
    // and not with CloseDevice.
    device.AdoptHandle(h);  // held open: every command goes through this handle
    device.SetFlags(deviceFlags & kTransportFlags);
    AspiLib::ReadBusTypeAndAddress(device);  // a miniport drive is reached by its own SCSI port
    device.SetStorageDeviceNumber(a.number);
    QV5520RN controller;
    char serial[20] = {};
    // The serial number is read only after a successful attach. The controller points at the local
    // device, so it is detached before the device is closed.
    a.answered = controller.Attach(&device) && ReadSerial(controller, serial);
    controller.DetachDevice();
    device.CloseAfterCommand();
    if (a.answered) a.serial = SerialText(serial, sizeof serial);
    return a;
}

// Callers may pass null for why when they do not need the reason.
void Say(QString* why, const QString& text) {
    if (why) *why = text;
}

bool ListDisks(std::vector<plat::DeviceInterfaceEntry>* disks, QString* why) {
    if (plat::DeviceTree().PresentInterfaces(plat::DeviceInterfaceClass::Disk, disks)) return true;
    Say(why, QStringLiteral("the disks cannot be listed"));
    return false;
}

}  // namespace

// A: and B: are not looked at. With the mask 0x0D, which is A:, C: and D:, the loop stops at i = 2
// and returns 'e'.
char FreeLetterIn(uint32_t mask) {
    for (int i = 0; i < kLetterCount; ++i)
        if (!(mask & (1u << (kFirstLetter + i)))) return char('c' + i);
    return 0;
}

char FirstFreeDriveLetter() { return FreeLetterIn(plat::DeviceTree().LogicalDriveMask()); }

char TakeFreeDriveLetter(std::atomic<uint32_t>& driveLetterMask) {
    // Reading the mask and setting the bit are two atomic steps, not one. Without the mutex two
    // threads could read the same mask and both take the same letter.
    plat::NamedMutex mutex(QStringLiteral("ThreadFormat"));
    plat::NamedMutexLocker hold(mutex);
    const char letter = FreeLetterIn(driveLetterMask.load());
    // The letter is turned back into its bit, so 'e' sets bit 4. With no free letter the mask
    // stays as it was.
    if (letter) driveLetterMask.fetch_or(1u << (letter - 'a'));
    return letter;
}

bool NoteDriveBySerial(const std::vector<std::string>& serials, uint32_t deviceFlags, DiskIdentity* identity,
                       QString* why) {
    *identity = DiskIdentity{};
    std::vector<std::string> wanted;
    // Empty serial numbers are dropped, otherwise a disk that reports a blank one would match.
    for (const std::string& s : serials)
        if (!s.empty()) wanted.push_back(s);
    if (wanted.empty()) {
        Say(why, QStringLiteral("the drive has no serial number"));
        return false;
    }
    std::vector<plat::DeviceInterfaceEntry> disks;
    if (!ListDisks(&disks, why)) return false;
    const int systemDisk = SystemDiskNumber();
    // Collected in a local copy and handed over at the end, so after a failure the caller holds a
    // cleared identity with valid still false.
    DiskIdentity noted;
    int matches = 0;
    for (const auto& disk : disks) {
        const DiskAnswer a = AskDisk(disk.devicePath, deviceFlags, systemDisk);
        if (!a.answered) continue;
        if (std::find(wanted.begin(), wanted.end(), a.serial) == wanted.end()) continue;
        std::string location, instance;
        // A disk whose place cannot be read is skipped before it is counted, as it could not be
        // found again later.
        if (!DiskPlace(disk.node, &location, &instance)) continue;
        // A second match already decides the outcome, so the remaining disks are not asked.
        if (++matches > 1) break;
        noted.parentLocation = location;
        noted.parentInstance = instance;
        // An empty path is accepted for now, so that such a disk still counts as a match and a
        // duplicate serial number is noticed. It is refused after the loop.
        noted.locationPath = DiskLocationPath(disk.node);
        noted.serial = a.serial;
    }
    if (matches != 1) {
        Say(why, matches ? QStringLiteral("more than one disk reports its serial number")
                         : QStringLiteral("no disk reports its serial number"));
        return false;
    }
    if (noted.locationPath.empty()) {
        Say(why, QStringLiteral("its disk has no location path"));
        return false;
    }
    noted.deviceFlags = deviceFlags & kTransportFlags;
    noted.valid = true;
    *identity = noted;
    return true;
}

int FindDiskByIdentity(const DiskIdentity& identity, QString* why) {
    if (!identity.valid || identity.serial.empty() || identity.locationPath.empty()) {
        Say(why, QStringLiteral("the drive's identity is not proven"));
        return -1;
    }
    std::vector<plat::DeviceInterfaceEntry> disks;
    if (!ListDisks(&disks, why)) return -1;
    const plat::DeviceInterfaceEntry* at = nullptr;
    int matches = 0;
    for (const auto& disk : disks) {
        std::string location, instance;
        if (!DiskPlace(disk.node, &location, &instance)) continue;
        // All three texts must agree. The noted location path is not empty at this point, so a
        // disk without a usable path cannot match.
        if (location != identity.parentLocation || instance != identity.parentInstance ||
            DiskLocationPath(disk.node) != identity.locationPath)
            continue;
        ++matches;
        // Points into the disks vector, which must not change until the disk has been asked.
        at = &disk;
    }
    if (matches != 1 || !at) {
        Say(why, matches ? QStringLiteral("more than one disk at its place") : QStringLiteral("no disk at its place"));
        return -1;
    }
    // The disk at that place must report the port's serial number through its own path.
    const int systemDisk = SystemDiskNumber();
    const DiskAnswer a = AskDisk(at->devicePath, identity.deviceFlags, systemDisk);
    // Tested before answered, because the system disk also comes back unanswered and would
    // otherwise be reported with the wrong reason.
    if (a.number >= 0 && a.number == systemDisk) {
        Say(why, QStringLiteral("disk %1 is the system disk").arg(a.number));
        return -1;
    }
    if (!a.answered) {
        Say(why, QStringLiteral("the disk at its place does not answer"));
        return -1;
    }
    // Another drive may have been plugged into the same place since the identity was noted; the
    // place alone does not prove which drive it is.
    if (a.serial != identity.serial) {
        Say(why, QStringLiteral("disk %1 reports another serial number").arg(a.number));
        return -1;
    }
    return a.number;
}

bool FormatDiskByDiskpart(uint32_t driveNumber, int fileSystemChoice, char letter, int port,
                          const DiskIdentity& identity, QString* why) {
    // Checked first, so no disk is opened for a bad choice and the later cast to unsigned cannot
    // turn a negative value into a large one.
    if (fileSystemChoice < 0 || fileSystemChoice > 2) {
        Say(why, QStringLiteral("unknown file system"));
        return false;
    }
    const int disk = FindDiskByIdentity(identity, why);
    if (disk < 0) return false;
    // A changed number is logged and is no error, since the script uses the location path.
    if (uint32_t(disk) != driveNumber)
        plat::OutputDebugText(QStringLiteral("[Format] Disk%1 is Disk%2 now").arg(driveNumber).arg(disk));
    const QByteArray script =
        FormatScriptText(QByteArray::fromStdString(identity.locationPath), uint32_t(fileSystemChoice), QString(), letter);
    // The object deletes the file when it goes out of scope, so it has to live until diskpart has
    // ended.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/Port%1_format_XXXXXX.txt").arg(port));
    // An empty script text stops the run here, and comparing the written size catches a partial
    // write.
    if (script.isEmpty() || !file.open() || file.write(script) != script.size() || !file.flush()) {
        Say(why, QStringLiteral("the script cannot be written"));
        return false;
    }
    file.close();
    const QString tool = plat::SystemProgramPath(QStringLiteral("diskpart.exe"));
    if (tool.isEmpty()) {
        Say(why, QStringLiteral("diskpart.exe not found"));
        return false;
    }
    // Waits without a time limit, so the calling thread is blocked for the whole format.
    const plat::ProcessResult r = plat::StartProcess(tool, {QStringLiteral("/s"), file.fileName()}, plat::kWaitInfinite);
    plat::OutputDebugText(QStringLiteral("[Format] diskpart on Disk%1: started %2, exit code %3")
                              .arg(disk)
                              .arg(r.started)
                              .arg(r.exitCode));
    // The exit code means something only when the process was started, so that is tested first.
    if (!r.started || r.exitCode != 0) {
        Say(why, r.started ? QStringLiteral("diskpart.exe failed (exit code %1)").arg(r.exitCode)
                           : QStringLiteral("diskpart.exe did not start"));
        return false;
    }
    return true;
}
