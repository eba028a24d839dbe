#pragma once
// Shared set-up of the libFuzzer harnesses: a program folder of their own
// (under /dev/shm when it exists, removed at exit), the executable placed in
// it, message boxes answered OK without a screen.
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hardware/program_folder.h"
#include "platform/files.h"
#include "platform/messages.h"

namespace fuzz {

inline QString& FolderText() {
    static QString root;
    return root;
}

inline void RemoveFolder() {
    if (!FolderText().isEmpty()) QDir(FolderText()).removeRecursively();
}

inline const QString& Folder() {
    static const bool made = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        FolderText() = base + QStringLiteral("/mp-fuzz-%1/").arg(getpid());
        QDir().mkpath(FolderText());
        ProgramFolderPath = FolderText();
        plat::SetExecutablePathOverride(FolderText() + QStringLiteral("mp5520rn"));
        plat::SetDefaultMessagePresenter([](const QString&, const QString&, int) { return 1; });
        std::atexit(RemoveFolder);
        return true;
    }();
    (void)made;
    return FolderText();
}

inline void Write(const QString& rel, const QByteArray& bytes) {
    const QString path = Folder() + rel;
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

inline QByteArray Bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Takes bytes from the front of the input, zeros when it has run out.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t Word() { return uint32_t(Byte()) | uint32_t(Byte()) << 8 | uint32_t(Byte()) << 16 | uint32_t(Byte()) << 24; }
    bool Bit() { return Byte() & 1; }
    void Fill(void* out, size_t n) {
        auto* o = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i) o[i] = Byte();
    }
    // The rest of the input.
    QByteArray Rest() {
        const QByteArray r = pos_ < size_ ? Bytes(data_ + pos_, size_ - pos_) : QByteArray();
        pos_ = size_;
        return r;
    }
    // Up to the next NUL byte (dropped), or the rest.
    QByteArray Piece() {
        QByteArray r;
        while (pos_ < size_ && data_[pos_] != 0) r += char(data_[pos_++]);
        if (pos_ < size_) ++pos_;
        return r;
    }
    size_t Left() const { return pos_ < size_ ? size_ - pos_ : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A check the harness makes: a failed one ends the run as a finding.
#define FUZZ_CHECK(cond)                                                                    \
    do {                                                                                    \
        if (!(cond)) {                                                                      \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

}  // namespace fuzz
