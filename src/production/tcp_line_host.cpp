/*
 * Keeps the line host's address and port in the station settings and opens a client socket to
 * them. ApplyTcpEdit stores an edit and writes it back at once; Toggle reads the settings when it
 * starts connecting, so an edit leaves an open connection alone. The outcome arrives later through
 * the onConnected and onError callbacks, either of which may be unset.
 */
#include "production/tcp_line_host.h"

#include <QHostAddress>
#include <QTcpSocket>

#include "config/system_ini.h"

namespace linehost {

bool ApplyTcpEdit(TcpField field, const QString& text) {
    if (text.isEmpty() || text.size() > 10) return false;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // Ten digits can exceed 32 bits: "9999999999" parses as a 64-bit number and is refused here,
    // before the cast could change it.
    if (!ok || value < 0 || value > INT32_MAX) return false;
    const auto v = static_cast<int32_t>(value);
    switch (field) {
    case TcpField::IPHigh: SystemIni.IPHigh = v; WriteBackIPHigh(); break;
    case TcpField::IPMid1: SystemIni.IPMid1 = v; WriteBackIPMid1(); break;
    case TcpField::IPMid2: SystemIni.IPMid2 = v; WriteBackIPMid2(); break;
    case TcpField::IPLow: SystemIni.IPLow = v; WriteBackIPLow(); break;
    case TcpField::Port: SystemIni.Port = v; WriteBackPort(); break;
    }
    return true;
}

QString TcpHostText() {
    return QStringLiteral("%1.%2.%3.%4").arg(SystemIni.IPHigh).arg(SystemIni.IPMid1).arg(SystemIni.IPMid2).arg(SystemIni.IPLow);
}

TcpLineHostLink::TcpLineHostLink(QObject* parent) : QObject(parent), socket_(new QTcpSocket(this)) {
    connect(socket_, &QTcpSocket::connected, this, [this] {
        if (onConnected) onConnected();
    });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (onError) onError(socket_->errorString());
    });
}

TcpLineHostLink::~TcpLineHostLink() = default;

bool TcpLineHostLink::Active() const { return socket_->state() != QAbstractSocket::UnconnectedState; }

bool TcpLineHostLink::Toggle() {
    if (Active()) {
        // Active is true during host lookup and connecting too, so this also cancels an attempt
        // that has not finished.
        socket_->abort();
        return true;
    }
    // a port outside 0..65535 cannot be connected to: report it as the socket would
    if (SystemIni.Port < 0 || SystemIni.Port > 65535) {
        if (onError) onError(QStringLiteral("Invalid port %1").arg(SystemIni.Port));
        return false;
    }
    socket_->connectToHost(TcpHostText(), static_cast<quint16>(SystemIni.Port));
    return false;
}

}  // namespace linehost
