/*
 * Starts the diagnostics tool on one port's drive. OpenHandyRig checks the port's controller
 * object and the tool's presence, calls HandyRigDefaultSetting to describe the drive in the
 * settings file, and then blocks until the tool has ended. The settings go first because nothing
 * can be written for the tool once the call is waiting.
 */
#include "production/companion_tool.h"

#include <QFileInfo>

#include "hardware/nvme_controllers.h"
#include "hardware/program_folder.h"
#include "platform/ini_file.h"
#include "platform/process.h"
#include "platform/system_programs.h"
#include "production/port_map.h"

namespace {

// A port number out of range gives null, just as a port without a controller object does, so
// callers test one pointer.
QV5520RN* PortDevice(const StationPorts& station, int port) {
    if (port < 0 || port >= kPortCount) return nullptr;
    return station.PortMap[port].Device;
}

}  // namespace

QString HandyRigToolPath() { return ProgramPath(QStringLiteral("HdRig\\HandyRigs_5520.exe")); }
QString HandyRigSettingsPath() { return ProgramPath(QStringLiteral("HdRig\\AP_Setting.cfg")); }

bool HandyRigDefaultSetting(const StationPorts& station, int port) {
    QV5520RN* device = PortDevice(station, port);
    if (!device) return false;
    char name[64] = {};
    device->GetAttachedDeviceName(name, sizeof name);
    plat::IniFile ini(HandyRigSettingsPath());
    const QString s = QStringLiteral("Setting");
    bool ok = ini.WriteInteger(s, QStringLiteral("MPMode"), 1);
    // The chain stops at the first failed write, so a false result can leave the earlier keys
    // already changed.
    ok = ok && ini.WriteString(s, QStringLiteral("Device"), QString::fromLatin1(name));
    ok = ok && ini.WriteInteger(s, QStringLiteral("SheetCnt"), 7);
    ok = ok && ini.WriteString(s, QStringLiteral("ActiveSheet"), QStringLiteral("SSD Info"));
    // The array, SheetCnt and the loop bound share the count 7 and must change together.
    const char* const sheets[7] = {"Read Flash ID", "ID Table Controller", "ID Table Namespace", "Mark Bad Info",
                                   "Flash Diagnosis",  "Card Info",           "SSD Info"};
    for (int i = 0; ok && i < 7; ++i)
        ok = ini.WriteString(s, QStringLiteral("SheetName_%1").arg(i), QString::fromLatin1(sheets[i]));
    return ok;
}

bool OpenHandyRig(const StationPorts& station, int port, const std::function<void()>& processEvents) {
    if (!PortDevice(station, port)) return false;
    const QString placed = HandyRigToolPath();
    if (!QFileInfo(placed).isFile()) return false;
    const QString program = plat::ToolProgramPath(placed);
    if (program.isEmpty()) return false;
    HandyRigDefaultSetting(station, port);
    // The default argument is an empty function, and calling that would throw. This is the
    // window's last turn before the wait.
    if (processEvents) processEvents();
    // The tool runs in its own folder; the program's working folder stays as it
    // is. Its first argument is its own name (the platform's start gives that),
    // then two empty arguments.
    plat::StartProcess(program, {QString(), QString()}, plat::kWaitInfinite,
                       QFileInfo(placed).absolutePath());
    return true;
}
