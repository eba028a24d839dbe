// Stand-in for the device-toggle console program: hands its verb to the running
// simulated station through the station's local control socket and waits for
// the answer. Verbs: restart, rescan, chgproperty <hardware id>.
// Exit code 0 when the station carried the request out, 1 otherwise.
#include <QCoreApplication>
#include <QLocalSocket>
#include <QStringList>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return 1;
    const QString verb = args.first().toLower();
    QString line;
    if ((verb == "restart" || verb == "rescan") && args.size() == 1)
        line = verb;
    else if (verb == "chgproperty" && args.size() == 2 && args[1].size() <= 64)
        line = verb + " " + args[1];
    else
        return 1;

    const QString name = qEnvironmentVariable("MP_SIM_CONTROL_SOCKET");
    if (name.isEmpty()) return 1;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(5000)) return 1;
    socket.write((line + "\n").toLatin1());
    if (!socket.waitForBytesWritten(5000)) return 1;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(10000)) return 1;
    return socket.readLine().trimmed() == "OK" ? 0 : 1;
}
