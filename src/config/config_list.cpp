/*
 * Manages which production configuration is current. The name lives twice, as IniName in
 * System.ini and as SystemIni.IniName in memory, and the functions here change the memory copy
 * only after the file write succeeded. The list, the copy from another folder, Save As and the
 * command line all pass names through IsPlainConfigName, so a name cannot point outside the Config
 * folder. Failures that concern the user are shown here, and callers act on the returned value.
 */
#include "config/config_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/program_folder.h"
#include "platform/files.h"
#include "platform/ini_file.h"

uint8_t AutoStartFlag = 0;
uint8_t NoCloseFlag = 0;

const char kConfigFileNotFound[] = "config file not found";
const char kLightSwitchFileNotFound[] = "Light switch file not found";
const char kLoadConfigFromFail[] = "Load Config From Fail";

namespace {

const QString kInitial = QStringLiteral("INITIAL");

// Windows error numbers of a failed copy.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorAccessDenied = 5;

// Probes by really opening the file, since a file that exists may still be locked or denied; the
// QFile closes itself on return.
bool CanOpenForReading(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly);
}

// The file name part of a path: the text after the last '\', '/' or ':'.
QString FileNamePart(const QString& path) {
    // With no separator the cut stays at -1 and mid(0) returns the whole text.
    int cut = -1;
    for (int i = 0; i < path.size(); ++i)
        if (path[i] == QLatin1Char('\\') || path[i] == QLatin1Char('/') || path[i] == QLatin1Char(':')) cut = i;
    return path.mid(cut + 1);
}

}  // namespace

// The dot names are compared after trimming, so " .. " is refused too. The colon is refused
// because on Windows it introduces a drive or a file stream.
bool IsPlainConfigName(const QString& name) {
    const QString t = name.trimmed();
    if (t.isEmpty() || t == QLatin1String(".") || t == QLatin1String("..")) return false;
    // Without a separator the name is one entry of the Config folder: "v1..2" is as good as "v1.2".
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'));
}

bool WriteIniNameToSystemIni(const QString& path) {
    if (!SystemIniExists()) plat::WriteWholeFileAtomic(SystemIniPath(), QByteArray());
    // Only the bare name is kept, so callers may pass any folder in front of it.
    const QString name = RemoveFileExtension(path);
    plat::IniFile ini(SystemIniPath());
    if (!ini.WriteString(kInitial, QStringLiteral("IniName"), name)) return false;
    SystemIni.IniName = name;
    return true;
}

QStringList ListConfigNames() {
    const QString folder = plat::NativePath(ProgramFolderPath + QStringLiteral("Config"));
    QDir dir(folder);
    if (!dir.exists()) return {};
    dir.setNameFilters({QStringLiteral("*.ini")});
    // Hidden files are listed as well, so a configuration with that attribute can still be chosen.
    dir.setFilter(QDir::Files | QDir::Hidden);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    QStringList names;
    for (const QFileInfo& fi : dir.entryInfoList()) {
        if (fi.suffix().compare(QLatin1String("ini"), Qt::CaseInsensitive) != 0) continue;
        if (!CanOpenForReading(fi.filePath())) continue;
        // the list offers only what the start and the command line take
        if (!IsPlainConfigName(fi.fileName())) continue;
        // The plain-name test ran on the full file name; the list itself carries names without
        // extension, the form in which IniName is stored.
        names << RemoveFileExtension(fi.fileName());
    }
    return names;
}

ConfigListSelection SelectConfigFromList() {
    ConfigListSelection s;
    QString iniName;
    if (SystemIniExists()) iniName = plat::IniFile(SystemIniPath()).ReadString(kInitial, QStringLiteral("IniName"), {});
    s.names = ListConfigNames();
    bool writeName = false;
    for (int i = 0; i < s.names.size(); ++i) {
        // Only an empty IniName at the first entry lands here. It adopts that entry, and because
        // selected is then 0 no later entry can replace it.
        if (i == 0 && iniName.isEmpty()) {
            iniName = s.names[0];
            s.selected = 0;
            writeName = true;
        } else if (s.selected < 0 && s.names[i].compare(iniName, Qt::CaseInsensitive) == 0) {
            s.selected = i;
        }
    }
    if (s.selected >= 0) {
        s.matched = true;
        if (writeName) {
            plat::IniFile ini(SystemIniPath());
            // A failed write leaves SystemIni.IniName as it was, but the entry remains selected
            // and matched.
            if (ini.WriteString(kInitial, QStringLiteral("IniName"), iniName)) SystemIni.IniName = iniName;
        }
    } else if (!s.names.isEmpty()) {
        // IniName names a file that is not in the list: the first entry is only displayed, matched
        // stays false and the stored name is kept.
        s.selected = 0;
    }
    return s;
}

bool CopyConfigFromPath() {
    const QString name = SystemIni.LoadConfigName;
    if (!IsPlainConfigName(name)) {
        ShowError(kLoadConfigFromFail);
        ShowError(kConfigFileNotFound);
        return false;
    }
    const QString source = plat::From8Bit(SystemIni.ConfigFromPath);
    // LoadConfigName carries no extension, so "setup1" is copied to Config\setup1.ini.
    const QString destination = GetProgramFolder() + QStringLiteral("Config\\") + name + QStringLiteral(".ini");

    // The chain below stops at the first failing step and its number goes into the message. The
    // source is read completely before the destination is touched, so an unreadable source cannot
    // damage an existing configuration.
    int error = 0;
    QByteArray content;
    const QString nativeSource = plat::NativePath(source);
    if (source.isEmpty() || !QFileInfo(nativeSource).isFile())
        error = kErrorFileNotFound;
    else if (!plat::ReadWholeFile(nativeSource, content))
        error = kErrorAccessDenied;
    else if (!plat::DirectoryExists(plat::NativePath(GetProgramFolder() + QStringLiteral("Config"))))
        error = kErrorPathNotFound;
    else if (!plat::WriteWholeFileAtomic(plat::NativePath(destination), content))
        error = kErrorAccessDenied;
    if (error) {
        ShowError(kLoadConfigFromFail);
        ShowError(QStringLiteral("Can't copy file from %1 to %2, s32ErrorCode = %3\r\n")
                      .arg(source, destination)
                      .arg(error));
        return false;
    }
    if (SystemIniExists()) {
        plat::IniFile ini(SystemIniPath());
        // The copy already succeeded, so a failed name write does not turn the result into false;
        // the previous name then stays current.
        if (ini.WriteString(kInitial, QStringLiteral("IniName"), name)) SystemIni.IniName = name;
    }
    return true;
}

void RememberLoadConfigFrom(const QString& chosenPath, bool checked) {
    // The settings in memory change first and regardless of whether System.ini exists, so
    // CopyConfigFromPath can use them in this session.
    SystemIni.IsLoadConfigFrom = checked ? 1 : 0;
    CopyToField(SystemIni.ConfigFromPath, chosenPath);
    SystemIni.LoadConfigName = RemoveFileExtension(chosenPath);
    // Written only when the file exists, the three keys with one rewrite.
    WriteBackStationKeys({StationKey::IsLoadConfigFrom, StationKey::LoadConfigName, StationKey::ConfigFromPath});
}

QString ConfigSaveAsPath(const QString& chosenPath) {
    // The chosen folder is dropped, so "D:\work\run.txt" is saved as config\run.txt.ini: the
    // extension is appended, not replaced.
    QString file = FileNamePart(chosenPath);
    if (!IsPlainConfigName(file) || RemoveFileExtension(file).trimmed().isEmpty()) {
        ShowError(kConfigFileNotFound);
        return QString();
    }
    if (!file.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive)) file += QStringLiteral(".ini");
    return GetProgramFolder() + QStringLiteral("config\\") + file;
}

QStringList UnknownCommandLineArguments(const QStringList& args) {
    if (args.isEmpty() || args[0] != QLatin1String("/s")) return args;
    // Skips "/s" and the name; mid gives an empty list when there are fewer arguments. For "/s
    // a.ini x /noClose" both of the last two are reported, since "/noClose" counts only directly
    // after the name.
    QStringList unknown = args.mid(2);
    if (!unknown.isEmpty() && unknown.front() == QLatin1String("/noClose")) unknown.removeFirst();
    return unknown;
}

CommandLineResult GetCommandLineParameter(const QStringList& args) {
    if (args.isEmpty() || args[0] != QLatin1String("/s")) return CommandLineResult::Ignored;
    // "/s" without a name leaves this empty, which IsPlainConfigName refuses, so it ends in Quit.
    const QString name = args.size() > 1 ? args[1] : QString();
    if (!IsPlainConfigName(name) || !ConfigFileExists(name)) {
        ShowError(QStringLiteral("Error!There is no %1 file in ./Config\r\n").arg(name));
        return CommandLineResult::Quit;
    }
    // Set only once the name has been accepted, so a Quit leaves both start flags untouched.
    AutoStartFlag = 1;
    WriteIniNameToSystemIni(GetProgramFolder() + name);
    if (args.size() > 2 && args[2] == QLatin1String("/noClose")) NoCloseFlag = 1;
    return CommandLineResult::AutoStart;
}
