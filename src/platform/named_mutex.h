#pragma once
// Stand-in for the platform's named mutexes ("ThreadLed", "ThreadMap",
// "ThreadFormat"): every object opened with one name shares one lock within
// the process. Like the platform's mutexes it is owned by a thread and may be
// taken again by the owning thread (each take needs one release).
#include <QString>
#include <cstdint>
#include <memory>

namespace plat {

class NamedMutex {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    // Opens the mutex of that name, creating it when no object holds it yet.
    explicit NamedMutex(const QString& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    const QString& Name() const { return name_; }

    // Waits without time limit.
    void Lock();
    // Waits at most timeoutMs on the clock (0: only tries, kInfinite: no limit);
    // true when the calling thread owns the mutex. A limited wait also ends
    // (false) when the thread's stop token is set.
    bool TryLock(uint32_t timeoutMs = 0);
    // Releases one take; false when the calling thread does not own it.
    bool Unlock();

    struct State;

private:
    QString name_;
    std::shared_ptr<State> state_;
};

// Takes the mutex for one scope.
class NamedMutexLocker {
public:
    explicit NamedMutexLocker(NamedMutex& m) : m_(m) { m_.Lock(); }
    ~NamedMutexLocker() { m_.Unlock(); }
    NamedMutexLocker(const NamedMutexLocker&) = delete;
    NamedMutexLocker& operator=(const NamedMutexLocker&) = delete;

private:
    NamedMutex& m_;
};

}  // namespace plat
