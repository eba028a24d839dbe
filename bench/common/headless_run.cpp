/*
 * Prepares and wires a production run that has no window: a sample station is written to a folder,
 * the start-up loads its configuration into the program's globals, and the run object is built
 * from those. WriteProgramFolder comes first because it sets the program folder that StartProgram
 * works on. HeadlessRun comes after StartProgram, since its constructor copies texts out of the
 * loaded TestProcedure. During the run the controller calls back into the window and port adapters
 * and the per-port build function set here.
 */
#include "bench/common/headless_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/config_list.h"
#include "config/flash_database.h"
#include "config/pretest_settings.h"
#include "config/station_files.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/file_helpers.h"
#include "hardware/program_folder.h"
#include "hardware/tester_boards.h"
#include "platform/files.h"
#include "production/firmware_images.h"
#include "production/linux_tool_export.h"
#include "production/port_context.h"
#include "production/port_map.h"
#include "production/report_file.h"
#include "tools/sample_station.h"

namespace headless {

namespace {

// A text field of the configuration, as the parameter page shows it.
template <size_t N>
QString Field(const char (&text)[N]) {
    // strnlen stops at N, so a field filled to its last byte without a NUL is still read only
    // inside its array.
    return QString::fromLatin1(text, int(strnlen(text, N))).trimmed();
}

bool CopyFile(const QString& from, const QString& to) {
    // QFile::copy refuses to overwrite an existing file, so an earlier copy has to go first.
    QFile::remove(to);
    return QFile::copy(from, to);
}

}  // namespace

void HeadlessWindow::ProcessEvents() { QCoreApplication::processEvents(); }

bool HeadlessWindow::FlashListChange() {
    std::memset(FlashDbRecord.PartName, 0, sizeof FlashDbRecord.PartName);
    const QByteArray name = flashPart.toLatin1();
    // At most size - 1 bytes are copied over the zeroed field, so a longer part name is cut and
    // the last byte stays NUL for the lookup.
    std::memcpy(FlashDbRecord.PartName, name.constData(),
                std::min(size_t(name.size()), sizeof FlashDbRecord.PartName - 1));
    return LookupFlashRecord(FlashDbRecord);
}

bool HeadlessWindow::SaveFileForLinuxBin(FirmwareImageBuffers& images) {
    LinuxExportRequest request;
    request.load.partName = flashPart;
    // The leading :: picks the free function; without it the name would resolve to this method,
    // which takes one argument.
    return ::SaveFileForLinuxBin(request, images);
}

PortMapEntry* MapPorts::ReadyEntry(int port) {
    PortMapEntry& e = station_.PortMap[port];
    // Device is tested first because the attachment check calls through it; a port failing any of
    // the three tests gives null.
    return e.Device && e.CardMode != kCardModeNoCard && e.Device->IsDeviceAttached() ? &e : nullptr;
}

int MapPorts::CountWithDevice() { return station_.CountPortsWithDevice(); }

uint32_t MapPorts::SelectedMask() const { return station_.SelectedPortMask.load(); }

bool WriteProgramFolder(const QString& root, const QString& builtDir, QString* why) {
    if (!sample::WriteSampleStation(root, why)) return false;
    const QString built = builtDir.endsWith(QLatin1Char('/')) ? builtDir : builtDir + QLatin1Char('/');
    QDir().mkpath(root + QStringLiteral("SieveTestDll"));
    for (const QString& rel : {QStringLiteral("SieveTestDll/Sieve.dll"), QStringLiteral("QV5518RNDLL.dll")}) {
        if (!CopyFile(built + rel, root + rel)) {
            *why = QStringLiteral("cannot copy ") + built + rel;
            return false;
        }
    }
    plat::SetExecutablePathOverride(root + QStringLiteral("mp5520rn"));
    ProgramFolderPath = root;
    return true;
}

bool StartProgram(StationPorts& station, const char* failTimeOut, uint32_t selectedMask, QString* configName,
                  QString* why) {
    ResetRunState();
    CreateLogFolders();
    ReadSystemIni();
    ReadSettingSet();
    const ConfigListSelection selection = SelectConfigFromList();
    // A negative index means no choice was made, and must be caught before it indexes names.
    if (selection.selected < 0) {
        *why = QStringLiteral("no configuration chosen in the list");
        return false;
    }
    *configName = selection.names[selection.selected];
    if (!LoadConfigIni(ProgramPath(QStringLiteral("Config\\") + *configName + QStringLiteral(".ini")))) {
        *why = QStringLiteral("the configuration ") + *configName + QStringLiteral(" does not load");
        return false;
    }
    // Set after the load so that the caller's value replaces the configuration's own; snprintf
    // cuts a longer text to the field.
    std::snprintf(TestProcedure.FailTimeOut, sizeof TestProcedure.FailTimeOut, "%s", failTimeOut);
    if (!LoadPretestLibraries()) {
        *why = QStringLiteral("the pretest libraries do not load");
        return false;
    }
    TesterUninit();
    TesterInit();
    station.BuildPortMap();
    station.SelectedPortMask = selectedMask;
    return true;
}

HeadlessRun::HeadlessRun(const QString& configName, StationPorts& station)
    : ports(station), power(window, flags, station), run(window, ports, power) {
    // The members are built in declaration order, so window, ports, flags and power exist before
    // run receives them.
    window.flashPart = Field(TestProcedure.FlashPartNum);
    window.configName = configName;
    run.sync = &sync;
    // The parameter page's texts, as the window hands them to each port's build.
    window.page.snStart = Field(TestProcedure.SERIALBEGIN);
    window.page.snMask = Field(TestProcedure.SERIALMASK);
    window.page.fwRevision = Field(TestProcedure.FWRevision);
    // The function captures this and reads window.page at each call, so it is valid only while
    // this object stays in place. Each port gets a fresh copy of the texts and only snStart is
    // written back, even when the build fails.
    run.buildPortCardParameters = [this](int port) {
        PortCardTexts t;
        t.snStart = window.page.snStart;
        t.snMask = window.page.snMask;
        t.psid = window.page.psid;
        t.msid = window.page.msid;
        t.fwRevision = window.page.fwRevision;
        t.flashListText = window.flashPart;
        const bool ok = BuildPortCardParameters(run.PortRecord(port), run.FirmwareImages(), TestProcedure, SystemIni, t);
        window.page.snStart = t.snStart;  // advanced for the next port
        return ok;
    };
}

}  // namespace headless
