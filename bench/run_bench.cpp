// Production-run benchmark: whole MP runs on 1, 4 and 12 simulated drives that
// answer at once, through the run controller as the Start button drives it
// (system flows, the pretest library stand-in, the real clock). Per run it
// prints the wall time, the time the start handler works (its own waits not
// counted), the waits the run prescribes on one port's path, their ratio, the
// longest stall of the GUI event loop seen by a 5 ms probe timer while the
// workers run, the peak memory of the process and the CPU time the GUI thread
// spent in the start handler (on a busy machine the wall figure of the start
// handler also holds the time the thread waited for a core).
//
// The waits are measured at the clock, each sleep for as long as it really
// took (a GUI thread's Delay sleeps 1 ms at a time, each a little longer). One
// port's path is the GUI thread's sleeps while no worker runs, plus the longer
// of the slowest worker's sleeps and the GUI thread's sleeps beside the
// workers (the start handler's wait after the workers have started).
//
// Every size runs in a fresh process of its own (the program starts a run
// cold), so the figures of one size do not depend on the sizes before it.
//
//   run_bench [--ports N ...]      (default: 1 4 12)
//
// Goals: a 12-port run at most 1.05 x the prescribed waits, no GUI stall above
// 50 ms while the workers run, peak memory under 400 MB.
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/common/headless_run.h"
#include "hardware/pretest_library.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "production/port_map.h"
#include "production/run_controller.h"
#include "sim/station.h"
#include "sim/station_file.h"

namespace {

// The real clock, with the sleeps of every thread added up as long as each
// really took. The GUI thread's sleeps are kept apart by whether a worker ran.
class MeasuringClock final : public plat::Clock {
public:
    using plat::Clock::Sleep;
    explicit MeasuringClock(std::thread::id gui) : gui_(gui) {}
    uint32_t TickCount() override { return real_.TickCount(); }
    // The ports whose worker runs (read on the GUI thread only).
    std::function<uint32_t()> runningPorts;
    bool Sleep(uint32_t ms, std::stop_token stop) override {
        const bool workers = std::this_thread::get_id() == gui_ && runningPorts && runningPorts() != 0;
        const auto from = std::chrono::steady_clock::now();
        const bool ranOut = real_.Sleep(ms, stop);
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
        std::lock_guard l(m_);
        const std::thread::id self = std::this_thread::get_id();
        if (self != gui_) slept_[self] += took;
        else if (workers) guiBesideWorkers_ += took;
        else guiAlone_ += took;
        return ranOut;
    }
    QDateTime LocalNow() override { return real_.LocalNow(); }
    QDateTime UtcNow() override { return real_.UtcNow(); }
    void Reset() {
        std::lock_guard l(m_);
        slept_.clear();
        guiAlone_ = guiBesideWorkers_ = 0;
    }
    // The GUI thread's sleeps so far.
    double GuiSleptMs() {
        std::lock_guard l(m_);
        return guiAlone_ + guiBesideWorkers_;
    }
    // The waits on one port's path (see the top of this file).
    double PrescribedMs() {
        std::lock_guard l(m_);
        double worker = 0;
        for (const auto& [id, ms] : slept_) worker = std::max(worker, ms);
        return guiAlone_ + std::max(worker, guiBesideWorkers_);
    }

private:
    const std::thread::id gui_;
    plat::RealClock real_;
    std::mutex m_;
    std::map<std::thread::id, double> slept_;
    double guiAlone_ = 0;
    double guiBesideWorkers_ = 0;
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

struct Figures {
    double wallMs = 0;
    double startMs = 0;  // the start handler alone (images, export, builder)
    double startCpuMs = 0;  // the GUI thread's CPU time in the start handler
    double prescribedMs = 0;
    double stallMs = 0;
    int passed = 0, failed = 0;
};

bool RunOnce(int drives, MeasuringClock& clock, Figures& out) {
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    QString error;
    if (!headless::WriteProgramFolder(root, QStringLiteral(MP_BENCH_BINARY_DIR), &error)) {
        std::fprintf(stderr, "program folder: %s\n", qPrintable(error));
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

    QString configName;
    StationPorts stationPorts;
    if (!headless::StartProgram(stationPorts, "0", (1u << drives) - 1, &configName, &error)) {
        std::fprintf(stderr, "start-up: %s\n", qPrintable(error));
        return false;
    }
    headless::HeadlessRun headlessRun(configName, stationPorts);
    RunController& run = headlessRun.run;
    clock.runningPorts = [&run] { return run.RunningPorts(); };
    struct Forget {
        MeasuringClock& c;
        ~Forget() { c.runningPorts = nullptr; }
    } forget{clock};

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
        const bool workers = run.RunningPorts() != 0;
        if (measuring && workers && workersBefore) longest = std::max(longest, gap - 5);
        workersBefore = workers;
    });
    // Waits for the run's end in the event loop, as the window does.
    QEventLoop untilEnded;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        run.TM_WaitInitializeCardFinishTimer();
        if (!run.Polling()) untilEnded.quit();
    });

    clock.Reset();
    QElapsedTimer wall;
    const auto threadCpuMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    };
    const double cpuBefore = threadCpuMs();
    wall.start();
    run.BTN_MultiDeviceStart2Click();
    const double startMs = double(wall.nsecsElapsed()) / 1e6 - clock.GuiSleptMs();
    out.startCpuMs = threadCpuMs() - cpuBefore;
    probe.start();
    probeTimer.start();
    measuring = true;
    poll.start();
    if (run.Polling()) untilEnded.exec();
    poll.stop();
    measuring = false;
    out.wallMs = double(wall.elapsed());
    out.startMs = startMs;
    out.prescribedMs = clock.PrescribedMs();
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
    bool row = false;  // one size in this process, its row only
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--ports")) continue;
        if (a == QLatin1String("--row")) {
            row = true;
            continue;
        }
        const int n = a.toInt();
        if (n >= 1 && n <= kPortCount) sizes.push_back(n);
    }
    if (sizes.empty()) sizes = {1, 4, 12};
    if (!row)
        std::printf("%-6s %10s %9s %14s %7s %13s %10s %6s %6s %13s\n", "ports", "wall ms", "start ms", "prescribed ms",
                    "ratio", "GUI stall ms", "peak MB", "pass", "fail", "start cpu ms");
    bool ok = true;
    if (!row) {
        // A fresh process per size.
        std::fflush(stdout);
        for (int n : sizes) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--row"), QString::number(n)});
            if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
                ok = false;
            std::fputs(child.readAllStandardOutput().constData(), stdout);
            std::fflush(stdout);
        }
        return ok ? 0 : 1;
    }
    MeasuringClock clock(std::this_thread::get_id());
    plat::ScopedClock scope(&clock);
    for (int n : sizes) {
        Figures f;
        if (!RunOnce(n, clock, f)) {
            std::printf("%-6d the run could not be set up\n", n);
            ok = false;
            continue;
        }
        const double ratio = f.prescribedMs > 0 ? f.wallMs / f.prescribedMs : 0;
        std::printf("%-6d %10.0f %9.0f %14.0f %7.3f %13.0f %10.1f %6d %6d %13.0f\n", n, f.wallMs, f.startMs,
                    f.prescribedMs, ratio, f.stallMs, PeakMemoryMb(), f.passed, f.failed, f.startCpuMs);
        // Figures of a run that did not pass on every drive measure something else.
        if (f.passed != n || f.failed != 0) ok = false;
    }
    return ok ? 0 : 1;
}
