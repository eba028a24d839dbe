// Production-run benchmark: whole MP runs on 1, 4 and 12 simulated drives that
// answer at once, through the run controller as the Start button drives it
// (system flows, the pretest library stand-in, the real clock). Per run it
// prints the wall time, the waits the run prescribes on one port's path (the
// sleeps of the GUI thread plus those of the slowest worker, measured at the
// clock), their ratio, the longest stall of the GUI event loop seen by a 5 ms
// probe timer while the workers run, and the peak memory of the process.
//
//   run_bench [--ports N ...]      (default: 1 4 12)
//
// Goals: a 12-port run at most 1.05 x the prescribed waits, no GUI stall above
// 50 ms while the workers run, peak memory under 400 MB.
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "config/config_list.h"
#include "config/flash_database.h"
#include "config/pretest_settings.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/file_helpers.h"
#include "hardware/program_folder.h"
#include "hardware/tester_boards.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "production/firmware_images.h"
#include "production/gui_synchronizer.h"
#include "production/linux_tool_export.h"
#include "production/port_card_parameters.h"
#include "production/port_map.h"
#include "production/report_file.h"
#include "production/run_controller.h"
#include "production/run_state.h"
#include "production/tester_power.h"
#include "sim/station.h"
#include "sim/station_file.h"
#include "tools/sample_station.h"

namespace {

// The real clock, with the sleeps of every thread added up.
class MeasuringClock final : public plat::Clock {
public:
    using plat::Clock::Sleep;
    uint32_t TickCount() override { return real_.TickCount(); }
    bool Sleep(uint32_t ms, std::stop_token stop) override {
        {
            std::lock_guard l(m_);
            slept_[std::this_thread::get_id()] += ms;
        }
        return real_.Sleep(ms, stop);
    }
    QDateTime LocalNow() override { return real_.LocalNow(); }
    QDateTime UtcNow() override { return real_.UtcNow(); }
    void Reset() {
        std::lock_guard l(m_);
        slept_.clear();
    }
    // The GUI thread's sleeps plus the largest sum of any other thread.
    uint64_t PrescribedMs(std::thread::id gui) {
        std::lock_guard l(m_);
        uint64_t worker = 0;
        for (const auto& [id, ms] : slept_)
            if (id != gui) worker = std::max(worker, ms);
        return slept_[gui] + worker;
    }

private:
    plat::RealClock real_;
    std::mutex m_;
    std::map<std::thread::id, uint64_t> slept_;
};

// The window's part without widgets.
class HeadlessWindow : public RunWindow {
public:
    void SetVisible(const char* n, bool v) override { visible[QLatin1String(n)] = v; }
    void SetEnabled(const char*, bool) override {}
    void SetText(const char* n, const QString& t) override { text[QLatin1String(n)] = t; }
    QString Text(const char* n) const override { return text.value(QLatin1String(n)); }
    bool Checked(const char*) const override { return false; }
    bool Visible(const char* n) const override { return visible.value(QLatin1String(n), true); }
    void ProcessEvents() override { QCoreApplication::processEvents(); }
    bool FlashListChange() override {
        std::memset(FlashDbRecord.PartName, 0, sizeof FlashDbRecord.PartName);
        const QByteArray name = Text("CMB_FlashList").toLatin1();
        std::memcpy(FlashDbRecord.PartName, name.constData(),
                    std::min(size_t(name.size()), sizeof FlashDbRecord.PartName - 1));
        return LookupFlashRecord(FlashDbRecord);
    }
    bool SaveFileForLinuxBin() override {
        LinuxExportRequest request;
        request.load.partName = Text("CMB_FlashList");
        return ::SaveFileForLinuxBin(request);
    }
    QHash<QString, bool> visible;
    QHash<QString, QString> text;
};

class MapPorts : public RunPorts {
public:
    PortMapEntry* ReadyEntry(int port) override {
        PortMapEntry& e = PortMap[port];
        return e.Device && e.CardMode != kCardModeNoCard && e.Device->IsDeviceAttached() ? &e : nullptr;
    }
    int CountWithDevice() override { return CountPortsWithDevice(); }
    uint32_t SelectedMask() const override { return SelectedPortMask.load(); }
};

QByteArray StationText(int drives) {
    QByteArray t = "[Station]\nkind = pcie-tester\nswitch = 8618\nsystem-disk = yes\n";
    for (int i = 1; i <= drives; ++i)
        t += QStringLiteral("\n[Drive %1]\nserial = QV5520BENCH%2\nmodel = QV5520 NVMe SSD\nfirmware = R0520A01\n"
                            "capacity = 256GB\nflash-id = 2C C3 08 32 E6 30 00 00\nmode = ISP\n")
                 .arg(i)
                 .arg(i, 4, 10, QLatin1Char('0'))
                 .toLatin1();
    return t;
}

bool CopyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    return QFile::copy(from, to);
}

struct Figures {
    double wallMs = 0;
    double startMs = 0;  // the start handler alone (images, export, builder)
    double prescribedMs = 0;
    double stallMs = 0;
    int passed = 0, failed = 0;
};

bool RunOnce(int drives, MeasuringClock& clock, Figures& out) {
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    QString error;
    if (!sample::WriteSampleStation(root, &error)) {
        std::fprintf(stderr, "sample station: %s\n", qPrintable(error));
        return false;
    }
    QFile station(root + QStringLiteral("Station.txt"));
    station.open(QIODevice::WriteOnly | QIODevice::Truncate);
    station.write(StationText(drives));
    station.close();
    sim::Station simStation;
    std::string why;
    if (!sim::BuildStationFromFile((root + QStringLiteral("Station.txt")).toStdString(), simStation, &why)) {
        std::fprintf(stderr, "station: %s\n", why.c_str());
        return false;
    }
    sim::ScopedStation scope(&simStation);
    const QString bin = QStringLiteral(MP_BENCH_BINARY_DIR) + QLatin1Char('/');
    QDir().mkpath(root + QStringLiteral("SieveTestDll"));
    CopyFile(bin + QStringLiteral("SieveTestDll/Sieve.dll"), root + QStringLiteral("SieveTestDll/Sieve.dll"));
    CopyFile(bin + QStringLiteral("QV5518RNDLL.dll"), root + QStringLiteral("QV5518RNDLL.dll"));
    plat::SetExecutablePathOverride(root + QStringLiteral("mp5520rn"));
    ProgramFolderPath = root;

    ResetRunState();
    ReportFilePath.clear();  // the day's report file of this run's folder, not the last one's
    CreateLogFolders();
    ReadSystemIni();
    ReadSettingSet();
    const ConfigListSelection selection = SelectConfigFromList();
    const QString configName = selection.selected >= 0 ? selection.names[selection.selected] : QString();
    LoadConfigIni(ProgramPath(QStringLiteral("Config\\") + configName + QStringLiteral(".ini")));
    std::snprintf(TestProcedure.FailTimeOut, sizeof TestProcedure.FailTimeOut, "0");
    if (!LoadPretestLibraries()) return false;
    TesterUninit();
    TesterInit();
    BuildPortMap();
    SelectedPortMask = (1u << drives) - 1;

    HeadlessWindow window;
    window.text[QStringLiteral("CMB_FlashList")] = QString::fromLatin1(TestProcedure.FlashPartNum);
    window.text[QStringLiteral("CMB_ConfigList")] = configName;
    MapPorts ports;
    TesterPower power(window);
    RunController run(window, ports, power);
    QtGuiSynchronizer sync;
    run.sync = &sync;
    run.buildPortCardParameters = [&window](int port) {
        PortCardTexts t;
        t.flashListText = window.Text("CMB_FlashList");
        return BuildPortCardParameters(PortContexts[port], FirmwareImages, TestProcedure, SystemIni, t);
    };

    QElapsedTimer probe;
    qint64 longest = 0;
    bool measuring = false;
    QTimer probeTimer;
    probeTimer.setInterval(5);
    // Only gaps that lie wholly in the workers' phase count (the finish runs
    // on the GUI thread by design).
    bool workersBefore = false;
    QObject::connect(&probeTimer, &QTimer::timeout, [&] {
        const qint64 gap = probe.restart();
        const bool workers = RunningPortMask.load() != 0;
        if (measuring && workers && workersBefore) longest = std::max(longest, gap - 5);
        workersBefore = workers;
    });
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] { run.TM_WaitInitializeCardFinishTimer(); });

    clock.Reset();
    QElapsedTimer wall;
    wall.start();
    run.BTN_MultiDeviceStart2Click();
    const qint64 startMs = wall.elapsed();
    probe.start();
    probeTimer.start();
    measuring = true;
    poll.start();
    while (run.Polling()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    measuring = false;
    out.wallMs = double(wall.elapsed());
    out.startMs = double(startMs);
    out.prescribedMs = double(clock.PrescribedMs(std::this_thread::get_id()));
    out.stallMs = double(longest);
    out.passed = run.LastRunPassed();
    out.failed = run.LastRunFailed();
    FreePretestLibraries();
    plat::SetExecutablePathOverride(QString());
    return true;
}

double PeakMemoryMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plat::SetDefaultMessagePresenter([](const QString& caption, const QString& text, int) {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(caption), qPrintable(text));
        return 1;
    });
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--ports")) continue;
        const int n = a.toInt();
        if (n >= 1 && n <= kPortCount) sizes.push_back(n);
    }
    if (sizes.empty()) sizes = {1, 4, 12};
    MeasuringClock clock;
    plat::ScopedClock scope(&clock);
    std::printf("%-6s %10s %9s %14s %7s %13s %10s %6s %6s\n", "ports", "wall ms", "start ms", "prescribed ms",
                "ratio", "GUI stall ms", "peak MB", "pass", "fail");
    bool ok = true;
    for (int n : sizes) {
        Figures f;
        if (!RunOnce(n, clock, f)) {
            std::printf("%-6d the run could not be set up\n", n);
            ok = false;
            continue;
        }
        const double ratio = f.prescribedMs > 0 ? f.wallMs / f.prescribedMs : 0;
        std::printf("%-6d %10.0f %9.0f %14.0f %7.3f %13.0f %10.1f %6d %6d\n", n, f.wallMs, f.startMs, f.prescribedMs,
                    ratio, f.stallMs, PeakMemoryMb(), f.passed, f.failed);
    }
    return ok ? 0 : 1;
}
