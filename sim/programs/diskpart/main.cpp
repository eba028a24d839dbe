// Stand-in for the system's disk partitioning tool: "/s <script file>" hands
// the script to the running simulated station through the station's local
// control socket and waits for the answer. Exit code 0 when the station
// carried every command out, 1 otherwise (a missing or oversized script, no
// station, a command the station refused).
#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QStringList>

namespace {
constexpr qint64 kMaxScript = 4096;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2 || args[0].toLower() != "/s") return 1;
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxScript) return 1;
    const QByteArray script = file.read(kMaxScript);

    const QString name = qEnvironmentVariable("MP_SIM_CONTROL_SOCKET");
    if (name.isEmpty()) return 1;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(5000)) return 1;
    socket.write("diskpart " + script.toBase64() + "\n");
    if (!socket.waitForBytesWritten(5000)) return 1;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(10000)) return 1;
    return socket.readLine().trimmed() == "OK" ? 0 : 1;
}
