/*
 * Power-cycles a port's USB-attached drive, then partitions and formats it with diskpart.
 * AllocDriveLetter runs first: before cutting the power it records the drive's USB place and
 * serial number in the worker's DiskWitness, then reserves a letter and a file system.
 * FormatTargetDisk consumes that witness, has FindDiskAgain locate the same drive under whatever
 * disk number it now has, and passes diskpart a script that selects it by location path. Since the
 * script wipes the disk, a doubtful identity ends in a refusal, not a guess.
 */
#include "production/format_step.h"

#include <nvme/types.h>

#include <QDir>
#include <QTemporaryFile>
#include <cstring>
#include <vector>

#include "config/system_ini.h"
#include "hardware/aspi_lib.h"
#include "hardware/nvme_controllers.h"
#include "hardware/storage_device.h"
#include "hardware/text_helpers.h"
#include "platform/clock.h"
#include "platform/device_tree.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/system_programs.h"
#include "production/port_worker.h"

namespace {

// Letters are counted by their bit in DriveLetterMask: bit 0 stands for A:, so C: is bit 2 and Z:
// is bit 25.
constexpr int kFirstLetter = 2;   // C:
constexpr int kLetterCount = 24;  // C: to Z:
constexpr uint32_t kPowerOffPauseMs = 500;
constexpr int kMaxLabel = 11;

// The null for an unknown choice doubles as the validity test of the callers.
const char* FileSystemText(uint32_t choice) {
    switch (choice) {
    case 0: return "fat32";
    case 1: return "ntfs";
    case 2: return "exfat";
    default: return nullptr;
    }
}

// The serial number is copied as 20 raw bytes with no terminating zero, so it must be handled with
// its length, as SerialText does.
bool IdentifySerial(QV5520RN& controller, char serial[20]) {
    std::vector<uint8_t> id(4096, 0);
    if (!controller.NvmeIdentify(id.data(), 0, true)) return false;
    std::memcpy(serial, id.data() + offsetof(struct nvme_id_ctrl, sn), 20);
    return true;
}

void Trace(InitZelDiskThread& t, const QString& text) { t.WriteTraceLog(QString::fromLatin1(t.TraceLogPath), text); }

}  // namespace

// The label goes unquoted into a script line, where a blank or line break would change the
// command; the letter ranges are ASCII only, which also makes the later toLatin1 lossless.
bool FormatLabelAllowed(const QString& label) {
    if (label.size() > kMaxLabel) return false;
    for (const QChar c : label) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                        u == '-';
        if (!ok) return false;
    }
    return true;
}

namespace {

// Builds the part common to both ways of selecting the disk. An empty result means refused input,
// and FormatTargetDisk then never starts the tool.
QByteArray ScriptText(const QByteArray& selectLine, uint32_t fileSystemChoice, const QString& label, char letter) {
    const char* fs = FileSystemText(fileSystemChoice);
    if (!fs || !FormatLabelAllowed(label)) return {};
    QByteArray s = selectLine;
    s += "Clean\r\n";
    s += "convert mbr\r\n";
    s += "create partition primary\r\n";
    if (label.isEmpty())
        s += QByteArray("format quick fs=") + fs + "\r\n";
    else
        s += QByteArray("format quick fs=") + fs + " label=" + label.toLatin1() + "\r\n";
    // Without a free letter the volume stays without one.
    if (letter >= 'a' && letter <= 'z') s += QByteArray("assign letter=") + letter + "\r\n";
    return s;
}

}  // namespace

QByteArray FormatScriptText(int disk, uint32_t fileSystemChoice, const QString& label, char letter) {
    if (disk < 0) return {};
    return ScriptText("Select disk " + QByteArray::number(disk) + "\r\n", fileSystemChoice, label, letter);
}

QByteArray FormatScriptText(const QByteArray& locationPath, uint32_t fileSystemChoice, const QString& label,
                            char letter) {
    if (locationPath.isEmpty() || locationPath.size() > 200) return {};
    // The path stands unquoted in the select line, so only printable ASCII without blanks or
    // quotes is accepted.
    for (const char c : locationPath)
        if (c <= ' ' || c > '~' || c == '"') return {};
    return ScriptText("Select disk=" + locationPath + "\r\n", fileSystemChoice, label, letter);
}

// Writes *where only on success; a disk without a USB parent counts as not found, because its
// place could not be recognised later.
bool UsbDiskLocation(int diskNumber, UsbDiskWhere* where) {
    std::vector<plat::DeviceInterfaceEntry> disks;
    if (!plat::DeviceTree().PresentInterfaces(plat::DeviceInterfaceClass::Disk, &disks)) return false;
    for (size_t i = 0; i < disks.size(); ++i) {
        if (AspiLib::GetDiskNumber(disks, int(i)) != diskNumber) continue;
        UsbDiskWhere w;
        AspiLib::GetParentUsbLocation(disks[i].node, w.vid, w.pid, &w.port, &w.hub);
        if (w.port == 0 && w.hub == 0) return false;  // not on the USB tree
        *where = w;
        return true;
    }
    return false;
}

// Works in two stages: the USB place must single out one disk, then that disk must report the
// expected serial number. The place alone would accept another drive plugged into the same port,
// and the serial number is read only from the disk at that place.
int FindDiskAgain(const UsbDiskWhere& where, const char serial[20], uint32_t deviceFlags, QString* why,
                  QByteArray* locationPath) {
    std::vector<plat::DeviceInterfaceEntry> disks;
    if (!plat::DeviceTree().PresentInterfaces(plat::DeviceInterfaceClass::Disk, &disks)) {
        if (why) *why = QStringLiteral("the disks cannot be listed");
        return -1;
    }
    int found = -1, matches = 0;
    std::string path;
    for (size_t i = 0; i < disks.size(); ++i) {
        UsbDiskWhere w;
        AspiLib::GetParentUsbLocation(disks[i].node, w.vid, w.pid, &w.port, &w.hub);
        if (w.port != where.port || w.hub != where.hub || std::memcmp(w.vid, where.vid, sizeof w.vid) != 0 ||
            std::memcmp(w.pid, where.pid, sizeof w.pid) != 0)
            continue;
        // The scan goes on after a hit so that a second disk at the same place is noticed; found
        // and path are used only when the count ends at exactly 1.
        ++matches;
        found = AspiLib::GetDiskNumber(disks, int(i));
        path.clear();
        plat::ReadDeviceText(disks[i].node, plat::DeviceProperty::LocationPaths, 512, &path);
    }
    if (matches != 1 || found < 0) {
        if (why) *why = matches ? QStringLiteral("more than one disk at its USB port") : QStringLiteral("no disk at its USB port");
        return -1;
    }
    // The disk at that port must be the drive that was there before the cycle.
    StorageDevice device;
    device.OpenPhysicalDrive(found);
    device.CloseAfterCommand();
    device.SetFlags(deviceFlags | devflag::kPhysicalDrive);
    device.SetStorageDeviceNumber(found);
    QV5520RN controller;
    char now[20] = {};
    const bool read = controller.Attach(&device) && IdentifySerial(controller, now);
    // Detached before the result is tested, so the failure path also lets go of the local device.
    controller.DetachDevice();
    if (!read) {
        if (why) *why = QStringLiteral("disk %1 does not answer").arg(found);
        return -1;
    }
    // Two blank serial numbers would compare equal and prove nothing, so an empty one is refused
    // as well.
    if (SerialText(now, 20) != SerialText(serial, 20) || SerialText(serial, 20).empty()) {
        if (why) *why = QStringLiteral("disk %1 reports another serial number").arg(found);
        return -1;
    }
    if (locationPath) *locationPath = QByteArray::fromStdString(path);
    return found;
}

// The mutex is held until the function returns, so ports go through the power cycle and the letter
// choice one at a time.
void AllocDriveLetter(InitZelDiskThread& t) {
    plat::NamedMutex mutex(QStringLiteral("ThreadFormat"));
    plat::NamedMutexLocker hold(mutex);
    PortContext& c = *t.Context;
    QV5520RN* device = c.MapEntry ? c.MapEntry->Device : nullptr;

    // Where the drive hangs and what it is, while its disk number still names it.
    PortDiskWitness witness;
    if (device && c.MapEntry && UsbDiskLocation(int(c.MapEntry->DriveNumber), &witness.where) &&
        IdentifySerial(*device, witness.serial))
        witness.valid = true;
    // Stored even when invalid, so a witness from an earlier cycle cannot be taken for this one;
    // the later format is then refused.
    t.DiskWitness = witness;

    if (device) {
        // The outcome of the power commands is not examined: the step goes on.
        device->UsbTesterPowerOff(true, kPowerOffPauseMs);
        device->UsbTesterPowerOn(uint32_t(t.Snapshot().systemIni.FormatPowerOnDelay));
    }

    t.DriveLetter = 0;
    t.FileSystemChoice = 2;
    for (int i = 0; i < kLetterCount; ++i) {
        const uint32_t bit = 1u << (kFirstLetter + i);
        std::atomic<uint32_t>& letters = t.Masks().DriveLetterMask;
        // Test and set are two separate atomic operations; the mutex keeps another port in this
        // function from taking the same letter in between. With mask 0xC (C: and D: taken) the
        // loop stops at i = 2, sets bit 4 and yields 'e'.
        if (letters.load() & bit) continue;
        letters.fetch_or(bit);
        t.DriveLetter = char('c' + i);
        break;
    }
    if (t.DriveLetter) {
        const FormatWindowStates& w = t.Run().format;
        if (w.fat32Checked) t.FileSystemChoice = 0;
        else if (w.ntfsChecked) t.FileSystemChoice = 1;
    }
}

// Returns false before touching the disk for a bad file system or label, an unproven drive or a
// script that cannot be written. A letter of 0 still formats, but the script then has no assign
// line.
bool FormatTargetDisk(InitZelDiskThread& t, int32_t driveNumber, uint32_t fileSystemChoice, int port, char letter) {
    if (!FileSystemText(fileSystemChoice)) return false;
    const QString label = t.Run().format.label;
    if (!FormatLabelAllowed(label)) {
        t.ShowStepText(QStringLiteral("Format label refused: up to %1 of A-Z a-z 0-9 _ -").arg(kMaxLabel), 98, false);
        return false;
    }

    const PortDiskWitness witness = t.DiskWitness;
    // Cleared before use, so a second call without a new AllocDriveLetter is refused even if this
    // one fails early.
    t.DiskWitness = PortDiskWitness{};  // one format per power cycle
    QString why = QStringLiteral("its place and serial number were not noted before the power cycle");
    int disk = -1;
    QByteArray locationPath;
    if (witness.valid) {
        QV5520RN* device = t.Context->MapEntry ? t.Context->MapEntry->Device : nullptr;
        // The flags of the port's existing device are reused to open the drive again, as its disk
        // number may have changed.
        const uint32_t flags = device ? device->GetStorageDeviceFlags() : 0;
        disk = FindDiskAgain(witness.where, witness.serial, flags, &why, &locationPath);
        // The script names the disk by this path, so a drive that was found but has none cannot be
        // formatted.
        if (disk >= 0 && locationPath.isEmpty()) {
            why = QStringLiteral("its disk has no location path");
            disk = -1;
        }
    }
    if (disk < 0) {
        t.ShowStepText(QStringLiteral("Format Disk%1 refused: %2").arg(driveNumber).arg(why), 98, false);
        Trace(t, QStringLiteral("       Format refused: %1\r\n").arg(why));
        return false;
    }
    if (disk != driveNumber)
        Trace(t, QStringLiteral("       Disk%1 is Disk%2 after the power cycle\r\n").arg(driveNumber).arg(disk));

    // Named by its place: a renumbering before the tool runs cannot move the format to another disk.
    const QByteArray script = FormatScriptText(locationPath, fileSystemChoice, label, letter);
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/Port%1_format_XXXXXX.txt").arg(port));
    if (script.isEmpty() || !file.open() || file.write(script) != script.size() || !file.flush()) return false;
    // Closed so that diskpart can open it; the file itself stays until the QTemporaryFile object
    // is destroyed on return.
    file.close();

    t.ShowStepText(letter ? QStringLiteral("Format Disk%1 to %2:").arg(disk).arg(QLatin1Char(letter))
                          : QStringLiteral("Format Disk%1").arg(disk),
                   98, true);
    const QString tool = plat::SystemProgramPath(QStringLiteral("diskpart.exe"));
    if (tool.isEmpty()) {
        Trace(t, QStringLiteral("       diskpart.exe not found\r\n"));
        return true;
    }
    // The wait has no time limit: returning earlier would delete the script while the tool may
    // still need it.
    const plat::ProcessResult r =
        plat::StartProcess(tool, {QStringLiteral("/s"), file.fileName()}, plat::kWaitInfinite);
    Trace(t, QStringLiteral("       diskpart ended: started %1, exit code %2\r\n").arg(r.started).arg(r.exitCode));
    if (!r.started || r.exitCode != 0) {
        t.ShowStepText(QStringLiteral("Format Disk%1 failed: diskpart.exe exit code %2").arg(disk).arg(r.exitCode), 98,
                       false);
        return false;
    }
    return true;
}
