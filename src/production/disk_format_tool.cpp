#include "production/disk_format_tool.h"

#include <nvme/types.h>

#include <QDir>
#include <QTemporaryFile>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "hardware/aspi_lib.h"
#include "hardware/nvme_controllers.h"
#include "hardware/storage_device.h"
#include "platform/debug_output.h"
#include "platform/device_tree.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/system_programs.h"
#include "production/format_step.h"
#include "production/port_map_entry.h"
#include "production/run_state.h"

namespace {

constexpr int kFirstLetter = 2;   // C:
constexpr int kLetterCount = 24;  // C: to Z:
constexpr size_t kPropertyBuffer = 512;

std::string Trimmed(const char* text, size_t n) {
    std::string s(text, strnlen(text, n));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool ReadSerial(QV5520RN& controller, char serial[20]) {
    std::unique_ptr<uint8_t[]> id(new (std::nothrow) uint8_t[4096]());
    if (!id || !controller.NvmeIdentify(id.get(), 0, true)) return false;
    std::memcpy(serial, id.get() + offsetof(struct nvme_id_ctrl, sn), 20);
    return true;
}

// Where a present disk hangs: its parent's location text and instance identifier.
bool DiskPlace(plat::DevNode node, std::string* location, std::string* instance) {
    plat::DevNode parent = plat::kNoDevNode;
    if (!plat::DeviceTree().Parent(node, &parent)) return false;
    if (!plat::ReadDeviceText(parent, plat::DeviceProperty::LocationInformation, kPropertyBuffer, location) ||
        location->empty())
        return false;
    return plat::ReadInstanceId(parent, kPropertyBuffer, instance);
}

void Say(QString* why, const QString& text) {
    if (why) *why = text;
}

}  // namespace

char FreeLetterIn(uint32_t mask) {
    for (int i = 0; i < kLetterCount; ++i)
        if (!(mask & (1u << (kFirstLetter + i)))) return char('c' + i);
    return 0;
}

char FirstFreeDriveLetter() { return FreeLetterIn(plat::DeviceTree().LogicalDriveMask()); }

char TakeFreeDriveLetter() {
    plat::NamedMutex mutex(QStringLiteral("ThreadFormat"));
    plat::NamedMutexLocker hold(mutex);
    const char letter = FreeLetterIn(DriveLetterMask);
    if (letter) DriveLetterMask |= 1u << (letter - 'a');
    return letter;
}

bool NoteDiskIdentity(const PortMapEntry& entry, DiskIdentity* identity, QString* why) {
    *identity = DiskIdentity{};
    QV5520RN* device = entry.Device;
    if (!device || !device->IsDeviceAttached()) {
        Say(why, QStringLiteral("no drive"));
        return false;
    }
    std::vector<plat::DeviceInterfaceEntry> disks;
    if (!plat::DeviceTree().PresentInterfaces(plat::DeviceInterfaceClass::Disk, &disks)) {
        Say(why, QStringLiteral("the disks cannot be listed"));
        return false;
    }
    DiskIdentity noted;
    bool placed = false;
    for (size_t i = 0; i < disks.size() && !placed; ++i)
        if (AspiLib::GetDiskNumber(disks, int(i)) == int(entry.DriveNumber))
            placed = DiskPlace(disks[i].node, &noted.parentLocation, &noted.parentInstance);
    if (!placed) {
        Say(why, QStringLiteral("disk %1 is not present or has no location").arg(entry.DriveNumber));
        return false;
    }
    if (!ReadSerial(*device, noted.serial) || Trimmed(noted.serial, 20).empty()) {
        Say(why, QStringLiteral("the drive does not report its serial number"));
        return false;
    }
    noted.deviceFlags = device->GetStorageDeviceFlags();
    noted.valid = true;
    *identity = noted;
    return true;
}

int FindDiskByIdentity(const DiskIdentity& identity, QString* why) {
    if (!identity.valid) {
        Say(why, QStringLiteral("the drive was not noted"));
        return -1;
    }
    std::vector<plat::DeviceInterfaceEntry> disks;
    if (!plat::DeviceTree().PresentInterfaces(plat::DeviceInterfaceClass::Disk, &disks)) {
        Say(why, QStringLiteral("the disks cannot be listed"));
        return -1;
    }
    int found = -1, matches = 0;
    for (size_t i = 0; i < disks.size(); ++i) {
        std::string location, instance;
        if (!DiskPlace(disks[i].node, &location, &instance)) continue;
        if (location != identity.parentLocation || instance != identity.parentInstance) continue;
        ++matches;
        found = AspiLib::GetDiskNumber(disks, int(i));
    }
    if (matches != 1 || found < 0) {
        Say(why, matches ? QStringLiteral("more than one disk at its place") : QStringLiteral("no disk at its place"));
        return -1;
    }
    // The disk at that place must report the port's serial number through its own handle.
    StorageDevice device;
    device.OpenPhysicalDrive(found);
    AspiLib::ReadBusTypeAndAddress(device);  // a miniport drive is reached by its SCSI port
    device.CloseAfterCommand();
    device.SetFlags(identity.deviceFlags | devflag::kPhysicalDrive);
    device.SetStorageDeviceNumber(found);
    QV5520RN controller;
    char now[20] = {};
    const bool read = controller.Attach(&device) && ReadSerial(controller, now);
    controller.DetachDevice();
    if (!read) {
        Say(why, QStringLiteral("disk %1 does not answer").arg(found));
        return -1;
    }
    if (Trimmed(now, 20) != Trimmed(identity.serial, 20)) {
        Say(why, QStringLiteral("disk %1 reports another serial number").arg(found));
        return -1;
    }
    return found;
}

bool FormatDiskByDiskpart(uint32_t driveNumber, int fileSystemChoice, char letter, int port,
                          const DiskIdentity& identity, QString* why) {
    if (fileSystemChoice < 0 || fileSystemChoice > 2) {
        Say(why, QStringLiteral("unknown file system"));
        return false;
    }
    const int disk = FindDiskByIdentity(identity, why);
    if (disk < 0) return false;
    if (uint32_t(disk) != driveNumber)
        plat::OutputDebugText(QStringLiteral("[Format] Disk%1 is Disk%2 now").arg(driveNumber).arg(disk));
    const QByteArray script = FormatScriptText(disk, uint32_t(fileSystemChoice), QString(), letter);
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/Port%1_format_XXXXXX.txt").arg(port));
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
    const plat::ProcessResult r = plat::StartProcess(tool, {QStringLiteral("/s"), file.fileName()}, plat::kWaitInfinite);
    plat::OutputDebugText(QStringLiteral("[Format] diskpart on Disk%1: started %2, exit code %3")
                              .arg(disk)
                              .arg(r.started)
                              .arg(r.exitCode));
    return true;
}
