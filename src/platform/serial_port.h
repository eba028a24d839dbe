#pragma once
// Serial ports. A Windows port name "\\.\COMn" is the entry "comN" of the folder
// "dosdevices" in the program folder when it exists (a symbolic link to the
// device), else /dev/ttyS(n-1). The port is a QSerialPort on the thread that
// opens it (the GUI thread).
//
// The reader hands what arrives to the owner in chunks, as the station's line
// host expects: a chunk is what arrived within 500 ms of its first byte, at most
// 64 bytes. Chunks are handed over one at a time and in arrival order: a chunk
// that arrives while the owner still handles the previous one waits for it.
// The port is read whenever data arrives, also while a chunk is handled (the
// handler may run the window's events): what waits for the owner is kept up
// to kQueueSize bytes, and the oldest waiting chunks are dropped beyond that,
// so a burst never stops the reading and the newest command survives it.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

class QSerialPort;
class QTimer;

namespace plat {

// The device path of a "\\.\COMn" name (n from 1); empty for any other name.
QString ResolveSerialPortName(const QString& windowsName, const QString& programFolder);

class SerialLink : public QObject {
    Q_OBJECT
public:
    static constexpr int kChunkSize = 64;
    static constexpr int kChunkWindowMs = 500;
    static constexpr int kWriteTimeoutMs = 500;
    static constexpr int kQueueSize = 1024;

    explicit SerialLink(QObject* parent = nullptr);
    ~SerialLink() override;

    // Opens the port at 9600 baud, 8 data bits, 1 stop bit, no flow control,
    // parity by index (0 none, 1 odd, 2 even). False (and closed) on any failure.
    bool Open(const QString& windowsName, int parityIndex, const QString& programFolder);
    void Close();
    bool IsOpen() const;
    // The device path the last Open used.
    QString DevicePath() const { return devicePath_; }
    // Why the last Open failed ("" after one that worked): the device path and
    // the setting or system error that stopped it.
    QString OpenError() const { return openError_; }

    // Writes the bytes; true when all were written within the write time-out.
    bool Write(const QByteArray& bytes);

    // Receives each chunk on the owner's thread.
    std::function<void(const QByteArray&)> onChunk;

private:
    void ReadAvailable();
    void EndWindow();
    void Deliver();
    void ScheduleDelivery();
    void Queue(const QByteArray& chunk);

    std::unique_ptr<QSerialPort> port_;
    QTimer* window_ = nullptr;
    QByteArray pending_;
    std::deque<QByteArray> chunks_;
    bool delivering_ = false;
    bool deliveryScheduled_ = false;
    qint64 queuedBytes_ = 0;
    QString devicePath_;
    QString openError_;
};

}  // namespace plat
