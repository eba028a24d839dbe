/*
 * Cuts a serial port's byte stream into chunks and hands them to onChunk one at a time. Bytes
 * collect in pending_, which moves to the chunks_ queue when it is full or its timer fires, and a
 * queued call then empties that queue. deliveryScheduled_ and delivering_ keep it to one waiting
 * call and one running loop, even when a handler runs events itself. Reading, timer and delivery
 * share this state without locks, so they depend on the event loop of the one thread the object
 * lives on.
 */
#include "platform/serial_port.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTimer>

#include "platform/debug_output.h"

namespace plat {

QString ResolveSerialPortName(const QString& windowsName, const QString& programFolder) {
    // Matches the whole name, in any letter case: "\\.\COM12" captures 12, while a plain "COM12"
    // does not match.
    static const QRegularExpression kName(QStringLiteral("^\\\\\\\\\\.\\\\COM([0-9]{1,3})$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = kName.match(windowsName);
    if (!m.hasMatch()) return {};
    const int n = m.captured(1).toInt();
    if (n < 1 || n > 256) return {};
    const QString link = QDir(programFolder).filePath(QStringLiteral("dosdevices/com%1").arg(n));
    // exists() follows a link to its target, so isSymLink() is needed to accept a link whose
    // device is absent. Such a port then fails to open instead of falling back to another device.
    // Without an entry, COM3 becomes /dev/ttyS2.
    if (QFileInfo(link).exists() || QFileInfo(link).isSymLink()) return link;
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

SerialLink::SerialLink(QObject* parent) : QObject(parent) {
    window_ = new QTimer(this);
    window_->setSingleShot(true);
    window_->setInterval(kChunkWindowMs);
    connect(window_, &QTimer::timeout, this, &SerialLink::EndWindow);
}

SerialLink::~SerialLink() { Close(); }

bool SerialLink::Open(const QString& windowsName, int parityIndex, const QString& programFolder) {
    Close();
    openError_.clear();
    devicePath_ = ResolveSerialPortName(windowsName, programFolder);
    if (devicePath_.isEmpty()) {
        openError_ = QStringLiteral("%1 is not a serial port name").arg(windowsName);
        return false;
    }
    // A dosdevices entry is a link: QSerialPort takes the device it names.
    const QString target = QFileInfo(devicePath_).isSymLink() ? QFileInfo(devicePath_).symLinkTarget() : devicePath_;
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(target);
    static const QSerialPort::Parity kParity[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                  QSerialPort::EvenParity};
    static const char* const kParityNames[] = {"no parity", "odd parity", "even parity"};
    const char* failed = nullptr;
    // The index is checked first because it later selects from kParity. The chain stops at the
    // first refusal, which leaves its name in failed for the error text.
    if (parityIndex < 0 || parityIndex >= 3) failed = "parity setting";
    else if (!port->open(QIODevice::ReadWrite)) failed = "open";
    else if (!port->setBaudRate(QSerialPort::Baud9600)) failed = "9600 baud";
    else if (!port->setDataBits(QSerialPort::Data8)) failed = "8 data bits";
    else if (!port->setStopBits(QSerialPort::OneStop)) failed = "1 stop bit";
    else if (!port->setParity(kParity[parityIndex])) failed = kParityNames[parityIndex];
    else if (!port->setFlowControl(QSerialPort::NoFlowControl)) failed = "no flow control";
    if (failed) {
        openError_ = QStringLiteral("%1 (%2): %3 refused").arg(devicePath_, target, QLatin1String(failed));
        if (port->error() != QSerialPort::NoError)
            openError_ += QStringLiteral(" (%1)").arg(port->errorString());
        if (port->isOpen()) port->close();
        return false;
    }
    port->setReadBufferSize(kQueueSize);
    connect(port.get(), &QSerialPort::readyRead, this, &SerialLink::ReadAvailable);
    port_ = std::move(port);
    return true;
}

void SerialLink::Close() {
    // Everything collected from the old port is discarded, so none of it can reach onChunk after a
    // close or a reopen.
    window_->stop();
    pending_.clear();
    chunks_.clear();
    queuedBytes_ = 0;
    if (port_) {
        // The port object outlives this call until its deferred deletion, so its signals are cut
        // off now.
        port_->disconnect(this);
        if (port_->isOpen()) port_->close();
        // the port may be closed from inside a chunk's handler: delete it later
        port_.release()->deleteLater();
    }
}

bool SerialLink::IsOpen() const { return port_ && port_->isOpen(); }

bool SerialLink::Write(const QByteArray& bytes) {
    if (!IsOpen()) return false;
    if (port_->write(bytes) != bytes.size()) return false;
    // The time-out applies to each wait, so a long write that keeps making progress can take
    // longer than 500 ms in total.
    while (port_->bytesToWrite() > 0)
        if (!port_->waitForBytesWritten(kWriteTimeoutMs)) return false;
    return true;
}

void SerialLink::ReadAvailable() {
    if (!port_) return;
    const QByteArray data = port_->readAll();
    for (char c : data) {
        // The window starts with a chunk's first byte and later bytes do not extend it. If 150
        // bytes arrive at once, two chunks of 64 are queued and 22 bytes stay pending until the
        // timer fires.
        if (pending_.isEmpty()) window_->start();
        pending_.append(c);
        if (pending_.size() == kChunkSize) {
            window_->stop();
            Queue(pending_);
            pending_.clear();
        }
    }
    ScheduleDelivery();
}

void SerialLink::Queue(const QByteArray& chunk) {
    chunks_.push_back(chunk);
    queuedBytes_ += chunk.size();
    qint64 dropped = 0;
    // Sixteen chunks of 64 bytes fill the 1024 exactly; a seventeenth makes 1088 and pushes out
    // the oldest. The newest chunk is kept in any case.
    while (queuedBytes_ > kQueueSize && chunks_.size() > 1) {
        queuedBytes_ -= chunks_.front().size();
        dropped += chunks_.front().size();
        chunks_.pop_front();
    }
    if (dropped > 0)
        OutputDebugText(QStringLiteral("[RS232]Receive queue full: %1 bytes dropped").arg(dropped));
}

void SerialLink::EndWindow() {
    if (pending_.isEmpty()) return;
    Queue(pending_);
    pending_.clear();
    ScheduleDelivery();
}

// Chunks are handed over from the event loop, never from inside the port's
// readyRead: a handler that runs the window's events would otherwise leave
// what arrives meanwhile unannounced in the port's buffer, which, once full,
// is never read again.
void SerialLink::ScheduleDelivery() {
    if (deliveryScheduled_ || delivering_ || chunks_.empty()) return;
    deliveryScheduled_ = true;
    // Since this object is the call's context, Qt drops the call if the link is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            deliveryScheduled_ = false;
            Deliver();
        },
        Qt::QueuedConnection);
}

void SerialLink::Deliver() {
    if (delivering_) return;  // the running handler takes the rest when it returns
    delivering_ = true;
    while (!chunks_.empty()) {
        // The chunk is copied and taken off the queue before the handler runs, because the handler
        // may close the port or let more data in, and both change chunks_.
        const QByteArray chunk = chunks_.front();
        chunks_.pop_front();
        queuedBytes_ -= chunk.size();
        if (onChunk) onChunk(chunk);
        // what arrived while the handler ran without being announced
        if (port_ && port_->bytesAvailable() > 0) ReadAvailable();
    }
    delivering_ = false;
}

}  // namespace plat
