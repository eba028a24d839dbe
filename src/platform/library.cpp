/*
 * Owns one dlopen handle: Load acquires it, Symbol searches it, and Free, which the destructor
 * also runs, closes it. Addresses obtained from Symbol must not be used once the library is freed,
 * reloaded or assigned over. Failures leave a code in lastError_ for the caller.
 */
#include "platform/library.h"

#include "platform/files.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <utility>

namespace plat {

// Emptying the source handle keeps its destructor from closing the library now owned here.
Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      lastError_(other.lastError_),
      lastErrorText_(std::move(other.lastErrorText_)),
      path_(std::move(other.path_)) {}

Library& Library::operator=(Library&& other) noexcept {
    // Without this check a self-move would close its own library.
    if (this != &other) {
        Free();
        handle_ = std::exchange(other.handle_, nullptr);
        lastError_ = other.lastError_;
        lastErrorText_ = std::move(other.lastErrorText_);
        path_ = std::move(other.path_);
    }
    return *this;
}

bool Library::Load(const QString& path) {
    // Runs before the path checks, so a failed Load leaves nothing loaded.
    Free();
    const QString native = NativePath(path);
    QFileInfo fi(native);
    if (native.isEmpty() || !fi.isAbsolute()) {
        lastError_ = kErrorInvalidName;
        lastErrorText_ = QStringLiteral("Library path is not absolute: %1").arg(path);
        return false;
    }
    if (!fi.isFile()) {
        lastError_ = kErrorModNotFound;
        lastErrorText_ = QStringLiteral("Library not found: %1").arg(path);
        return false;
    }
    // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
    // keeps the exports out of later libraries' symbol resolution.
    handle_ = ::dlopen(QFile::encodeName(native).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = ::dlerror();
        lastError_ = kErrorBadExeFormat;
        lastErrorText_ = e ? QString::fromLocal8Bit(e) : QStringLiteral("cannot load %1").arg(path);
        return false;
    }
    lastError_ = 0;
    lastErrorText_.clear();
    path_ = native;
    return true;
}

void* Library::Symbol(const char* name) {
    if (!handle_ || !name) {
        lastError_ = kErrorProcNotFound;
        return nullptr;
    }
    ::dlerror();
    void* p = ::dlsym(handle_, name);
    if (!p) {
        lastError_ = kErrorProcNotFound;
        lastErrorText_ = QStringLiteral("Export not found: %1").arg(QString::fromLatin1(name));
    }
    return p;
}

void Library::Free() {
    if (handle_) ::dlclose(handle_);
    // A second Free then does nothing.
    handle_ = nullptr;
    path_.clear();
}

}  // namespace plat
