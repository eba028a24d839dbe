#pragma once
// The TCP/IP link to the line host: a client socket on the GUI thread whose
// address and port are station settings ([TCP/IP] IPHigh, IPMid1, IPMid2,
// IPLow, Port), written back on every edit.
#include <QObject>
#include <QString>
#include <functional>

class QTcpSocket;

namespace linehost {

enum class TcpField { IPHigh, IPMid1, IPMid2, IPLow, Port };

// An edit of the address or port: a non-empty text (digits only, at most 10)
// becomes the setting and is written to System.ini when that file exists.
// An empty or non-numeric text leaves the setting as it was (false).
bool ApplyTcpEdit(TcpField field, const QString& text);

// The host text "%d.%d.%d.%d" of the settings (no range check, as stored).
QString TcpHostText();

class TcpLineHostLink : public QObject {
    Q_OBJECT
public:
    explicit TcpLineHostLink(QObject* parent = nullptr);
    ~TcpLineHostLink() override;

    // Button_ConnectTCPIPClick: disconnects an active socket (true), otherwise
    // starts connecting to the settings' host and port (false).
    bool Toggle();
    bool Active() const;

    std::function<void()> onConnected;
    std::function<void(const QString& error)> onError;

private:
    QTcpSocket* socket_ = nullptr;
};

}  // namespace linehost
