#include "sim/control_server.h"

#include "sim/disk_partitioner.h"
#include "sim/station.h"
#include "sim/tree_events.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sim {

// The mutex guards the request list, the name and the two start-up flags.
struct ControlServer::Impl {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> requests;
    QString name;
    bool listening = false;
    bool failed = false;
    QThread* thread = nullptr;

    void Record(const std::string& line) {
        std::lock_guard l(mutex);
        requests.push_back(line);
        changed.notify_all();
    }
};

namespace {

constexpr qsizetype kMaxLine = 8192;  // a partitioning script travels in one line

// Must run on the server thread, because Qt objects belong to the thread that creates them. It
// only sets up the handlers; the event loop that the constructor's thread enters afterwards
// delivers the signals.
void Serve(ControlServer::Impl* impl) {
    auto* server = new QLocalServer;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // The process number keeps simultaneous runs apart, and removing the name first clears a
    // socket left by a crashed process that had the same number.
    const QString name = QStringLiteral("mp-sim-control-%1").arg(QCoreApplication::applicationPid());
    QLocalServer::removeServer(name);
    const bool ok = server->listen(name);
    {
        // The failure is published as well, or the constructor would wait for ever.
        std::lock_guard l(impl->mutex);
        impl->name = ok ? server->fullServerName() : QString();
        impl->listening = ok;
        impl->failed = !ok;
        impl->changed.notify_all();
    }
    if (!ok) return;
    QObject::connect(server, &QLocalServer::newConnection, server, [server, impl] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, impl] {
                // One read signal may bring several lines; an incomplete line stays buffered until
                // its end arrives.
                while (socket->canReadLine()) {
                    const std::string line = socket->readLine(kMaxLine).trimmed().toStdString();
                    // The order matters: the action is done before the request is counted, so
                    // WaitForRequests returns after its effect, and the request is counted before
                    // the client sees the answer. Refused lines are recorded too.
                    const bool understood = ControlServer::Execute(line);
                    impl->Record(line);
                    socket->write(understood ? "OK\n" : "ERR\n");
                    socket->flush();
                }
                // A client that sends more than the limit without a line end is cut off, which
                // bounds the buffered data.
                if (!socket->canReadLine() && socket->bytesAvailable() > kMaxLine) socket->abort();
            });
        }
    });
}

// The drive of a device name as the system shows it: "PhysicalDriveN" or "ScsiN:",
// with or without "\\.\" before it.
NvmeDrive* DriveByDeviceName(Station& station, const std::string& name) {
    std::string n = Station::NormalisePath(name);
    if (n.rfind("\\\\.\\", 0) == 0) n = n.substr(4);  // the "\\.\" prefix is optional
    const std::string physical = "physicaldrive";
    const std::string scsi = "scsi";
    // Reads one to three digits in the range from..end and gives -1 for anything else, so the
    // value cannot overflow.
    auto number = [&](size_t from, size_t end) {
        if (from >= end || end - from > 3) return -1;
        int v = 0;
        for (size_t i = from; i < end; ++i) {
            if (n[i] < '0' || n[i] > '9') return -1;
            v = v * 10 + (n[i] - '0');
        }
        return v;
    };
    if (n.rfind(physical, 0) == 0) {
        const int disk = number(physical.size(), n.size());
        return disk < 0 ? nullptr : station.DriveByDisk(disk);
    }
    if (n.rfind(scsi, 0) == 0 && n.size() > scsi.size() && n.back() == ':') {
        // The range leaves out the final colon: "scsi2:" gives 2, and "scsi:" gives an empty range
        // and so no drive.
        const int port = number(scsi.size(), n.size() - 1);
        return port < 0 ? nullptr : station.DriveByScsiPort(port);
    }
    return nullptr;
}

}  // namespace

ControlServer::ControlServer() : impl_(new Impl) {
    impl_->thread = QThread::create([this] {
        Serve(impl_);
        QEventLoop loop;
        loop.exec();
    });
    impl_->thread->setObjectName(QStringLiteral("station control"));
    impl_->thread->start();
    std::unique_lock l(impl_->mutex);
    // The predicate also covers a server that reported before this wait began.
    impl_->changed.wait(l, [this] { return impl_->listening || impl_->failed; });
    if (impl_->listening) qputenv(kControlSocketVariable, impl_->name.toLocal8Bit());
}

ControlServer& ControlServer::Instance() {
    // Lives until the process ends: the started programs may still call in at exit.
    static ControlServer* server = new ControlServer;
    return *server;
}

QString ControlServer::SocketName() const {
    std::lock_guard l(impl_->mutex);
    return impl_->name;
}

std::vector<std::string> ControlServer::Requests() const {
    std::lock_guard l(impl_->mutex);
    return impl_->requests;
}

int ControlServer::RequestCount() const {
    std::lock_guard l(impl_->mutex);
    return int(impl_->requests.size());
}

bool ControlServer::WaitForRequests(int count, int timeoutMs) const {
    std::unique_lock l(impl_->mutex);
    // The count is a total since the server started. To wait for one more request after 3 were
    // handled, pass 4.
    return impl_->changed.wait_for(l, std::chrono::milliseconds(timeoutMs),
                                   [&] { return int(impl_->requests.size()) >= count; });
}

// Each prefix includes its blank, so a bare "diskpart" is not understood. False also covers a
// known verb whose action did not succeed, such as "handyrig" with an unknown drive.
bool ControlServer::Execute(const std::string& line) {
    Station& station = CurrentStation();
    if (line == "rescan" || line == "restart") {
        RescanDeviceTree(station);
        return true;
    }
    const std::string script = "diskpart ";
    if (line.rfind(script, 0) == 0) {
        // Base64 lets a script of several lines travel in a one-line request.
        const QByteArray text = QByteArray::fromBase64(QByteArray::fromStdString(line.substr(script.size())));
        return RunPartitionScript(station, text.toStdString());
    }
    const std::string tool = "handyrig ";
    if (line.rfind(tool, 0) == 0) return DriveByDeviceName(station, line.substr(tool.size())) != nullptr;
    const std::string verb = "chgproperty ";
    if (line.rfind(verb, 0) == 0) {
        std::string id = line.substr(verb.size());
        // The length check keeps a single quote character from counting as both the opening and
        // the closing one.
        if (id.size() >= 2 && id.front() == '"' && id.back() == '"') id = id.substr(1, id.size() - 2);
        return HardwareUpdate(station, id);
    }
    return false;
}

// A candidate that is not an executable file is passed over, so a wrong override falls back to the
// next place instead of failing.
std::string StandInProgramPath(const char* name, const char* overrideVariable) {
    const QString file = QString::fromLatin1(name);
    QStringList candidates;
    if (qEnvironmentVariableIsSet(overrideVariable)) candidates << qEnvironmentVariable(overrideVariable);
    if (QCoreApplication::instance()) candidates << QCoreApplication::applicationDirPath() + "/" + file;
    if (qEnvironmentVariableIsSet("MP_BINARY_DIR")) candidates << qEnvironmentVariable("MP_BINARY_DIR") + "/" + file;
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable()) return info.absoluteFilePath().toStdString();
    }
    return {};
}

// An unreadable program gives the same empty result as one that was not found.
QByteArray DevToggleStandInBytes() {
    const std::string path = StandInProgramPath("mp_devtoggle", "MP_DEVTOGGLE_PROGRAM");
    if (path.empty()) return {};
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string HandyRigStandInPath() { return StandInProgramPath("mp_handyrig", "MP_HANDYRIG_PROGRAM"); }

}  // namespace sim
