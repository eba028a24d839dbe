#include "config/test_procedure.h"

#include "config/config_list.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "config/test_procedure_keys.h"
#include "hardware/program_folder.h"
#include "platform/files.h"
#include "platform/ini_file.h"

_TestProcedureStruct TestProcedure;

void _TestProcedureStruct::clear() { *this = _TestProcedureStruct{}; }

void CopyToField(char* field, size_t width, const QString& text) {
    if (!field || width == 0) return;
    const QByteArray bytes = plat::To8Bit(text);
    const size_t n = std::min(static_cast<size_t>(bytes.size()), width - 1);
    std::memcpy(field, bytes.constData(), n);
    std::memset(field + n, 0, width - n);
}

void CopyToFullWidthField(char* field, size_t width, const QString& text) {
    if (!field || width == 0) return;
    const QByteArray bytes = plat::To8Bit(text);
    const size_t n = std::min(static_cast<size_t>(bytes.size()), width);
    std::memcpy(field, bytes.constData(), n);
    std::memset(field + n, 0, width - n);
}

namespace {

QString g_formatLabel;  // the label while no page is plugged in

ConfigPageHooks DefaultHooks() {
    ConfigPageHooks h;
    h.calcCapacitySectors = [] {};
    h.formatLabel = [] { return g_formatLabel; };
    h.setFormatLabel = [](const QString& text) { g_formatLabel = text; };
    h.seqReadThItemCount = [] { return 2; };  // "0:64KB", "1:32KB"
    h.selectSeqReadTh = [](int) {};
    return h;
}

ConfigPageHooks g_hooks = DefaultHooks();

}  // namespace

ConfigPageHooks& ConfigHooks() { return g_hooks; }

void ResetConfigHooks() {
    g_formatLabel.clear();
    g_hooks = DefaultHooks();
}

QString ConfigFilePath(const QString& name) {
    // A configuration is a file in the Config folder: a name that would lead
    // out of it, or no name at all, names no configuration.
    if (!IsPlainConfigName(name)) return QString();
    return plat::NativePath(ProgramFolderPath + QStringLiteral("Config\\") + name + QStringLiteral(".ini"));
}

bool LoadConfigIni(const QString& path) {
    using namespace cfgkeys;
    if (path.isEmpty() || !plat::FileExists(path)) return false;
    plat::IniFile ini(plat::NativePath(path));
    _TestProcedureStruct& r = TestProcedure;
    return ReadSection(ini, PsidSection(), r, Phase::Main) &&
           ReadSection(ini, TestProcedureSection(), r, Phase::Main) &&
           ReadSection(ini, RdtSection(), r, Phase::Main) &&
           ReadSection(ini, CidSection(), r, Phase::Main) &&
           ReadSection(ini, TestProcedureSection(), r, Phase::AfterCid) &&
           ReadSection(ini, FwAuthSection(), r, Phase::Main) &&
           ReadSection(ini, CopyCompareSection(), r, Phase::Main) &&
           ReadSection(ini, CapSortSection(), r, Phase::Main);
}

bool SaveConfigIni(const QString& path) {
    using namespace cfgkeys;
    plat::IniFile ini(plat::NativePath(path));
    _TestProcedureStruct& r = TestProcedure;
    // The keys go into the file's text in memory, in the order of the key-by-key
    // save; the file is then rewritten once.
    plat::IniBatch batch(ini);
    // [PSID] and [CAPSORT] belong to their own settings and are never written here.
    return WriteSection(ini, TestProcedureSection(), r, Phase::Main) &&
           WriteSection(ini, RdtSection(), r, Phase::Main) &&
           WriteSection(ini, CidSection(), r, Phase::Main) &&
           WriteSection(ini, TestProcedureSection(), r, Phase::AfterCid) &&
           WriteSection(ini, FwAuthSection(), r, Phase::Main) &&
           WriteSection(ini, CopyCompareSection(), r, Phase::Main) && batch.Commit();
}

namespace {
// The read-only attribute (the owner's write permission here) does not stop a
// save of the configuration.
void ClearReadOnly(const QString& path) {
    const QString native = plat::NativePath(path);
    QFileInfo fi(native);
    if (fi.exists() && fi.isFile() && !(fi.permissions() & QFileDevice::WriteOwner))
        QFile::setPermissions(native, fi.permissions() | QFileDevice::WriteOwner);
}
}  // namespace

bool SaveConfigIniFile(const QString& path) {
    ClearReadOnly(path);
    return SaveConfigIni(path);
}

bool SaveConfigSerialBegin(const QString& path, const QString& begin, QString* error) {
    ClearReadOnly(path);
    plat::IniFile ini(plat::NativePath(path));
    const QString section = QLatin1String(cfgkeys::TestProcedureSection().name);
    const QString key = QStringLiteral("SERIALBEGIN");
    bool ok = ini.WriteString(section, key, begin);
    QString why = ini.LastError();
    if (ok && plat::IniFile(plat::NativePath(path)).ReadString(section, key, QString()) != begin) {
        ok = false;
        why = QStringLiteral("Unable to write to %1 (SERIALBEGIN does not read back)").arg(ini.FileName());
    }
    if (!ok && error) *error = why.isEmpty() ? QStringLiteral("Unable to write to %1").arg(ini.FileName()) : why;
    return ok;
}
