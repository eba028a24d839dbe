// Stand-in for the companion diagnostics tool. It is started in its own
// folder, reads the settings the production program wrote into
// "AP_Setting.cfg" ([Setting]), tells the running simulated station which
// device it opens ("handyrig <Device>" on the station's control socket) and
// writes what it did into "HandyRig.log" beside its settings: the device, the
// sheets it would show, the active sheet and the station's answer.
// Exit code 0 when the station knows the device, 1 otherwise.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSettings>
#include <QStringList>

namespace {

constexpr int kMaxSheets = 32;
constexpr int kMaxText = 256;

QString Bounded(const QString& text) { return text.left(kMaxText); }

// OK or ERR from the station; empty when it cannot be reached.
QString AskStation(const QString& device) {
    const QString name = qEnvironmentVariable("MP_SIM_CONTROL_SOCKET");
    if (name.isEmpty() || device.isEmpty()) return {};
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(5000)) return {};
    socket.write(("handyrig " + device + "\n").toLatin1());
    if (!socket.waitForBytesWritten(5000)) return {};
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(10000)) return {};
    return QString::fromLatin1(socket.readLine().trimmed());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString folder = QDir::currentPath();
    QSettings settings(folder + "/AP_Setting.cfg", QSettings::IniFormat);
    settings.beginGroup("Setting");
    const QString device = Bounded(settings.value("Device").toString());
    const int sheets = qBound(0, settings.value("SheetCnt").toInt(), kMaxSheets);
    QStringList lines;
    lines << "MPMode=" + Bounded(settings.value("MPMode").toString());
    lines << "Device=" + device;
    for (int i = 0; i < sheets; ++i)
        lines << QString("Sheet%1=").arg(i) + Bounded(settings.value(QString("SheetName_%1").arg(i)).toString());
    lines << "ActiveSheet=" + Bounded(settings.value("ActiveSheet").toString());
    const QString answer = AskStation(device);
    lines << "Station=" + (answer.isEmpty() ? QStringLiteral("none") : answer);

    QFile log(folder + "/HandyRig.log");
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    log.write((lines.join("\r\n") + "\r\n").toLatin1());
    return answer == "OK" ? 0 : 1;
}
