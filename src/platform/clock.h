#pragma once
// Time source of the whole system. Every wait goes through the active clock so
// that tests can run seconds of power sequencing in virtual time.
#include <QDateTime>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace plat {

// The stop token of the calling thread (empty unless a worker installed one).
// Waits without an explicit token, and the device I/O a thread issues, are
// cancelled through it.
std::stop_token ThreadStopToken();
void SetThreadStopToken(std::stop_token token);

// Installs a stop token for the calling thread while in scope.
class ScopedThreadStopToken {
public:
    explicit ScopedThreadStopToken(std::stop_token token);
    ~ScopedThreadStopToken();
    ScopedThreadStopToken(const ScopedThreadStopToken&) = delete;
    ScopedThreadStopToken& operator=(const ScopedThreadStopToken&) = delete;

private:
    std::stop_token previous_;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping like the platform's tick count.
    virtual uint32_t TickCount() = 0;
    // Blocks the calling thread for ms (a virtual clock advances instead).
    // Returns false when the stop was requested before the time was up.
    virtual bool Sleep(uint32_t ms, std::stop_token stop) = 0;
    // The same, cancelled through the calling thread's stop token.
    bool Sleep(uint32_t ms) { return Sleep(ms, ThreadStopToken()); }
    virtual QDateTime LocalNow() = 0;
    virtual QDateTime UtcNow() = 0;
    // Seconds since 1970, as the C runtime's time().
    virtual int64_t Seconds() { return UtcNow().toSecsSinceEpoch(); }
};

class RealClock final : public Clock {
public:
    using Clock::Sleep;
    uint32_t TickCount() override;
    bool Sleep(uint32_t ms, std::stop_token stop) override;
    QDateTime LocalNow() override;
    QDateTime UtcNow() override;
};

// Time moves only when someone sleeps or a test advances it.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0)));
    using Clock::Sleep;
    uint32_t TickCount() override;
    bool Sleep(uint32_t ms, std::stop_token stop) override;
    QDateTime LocalNow() override;
    QDateTime UtcNow() override;
    void Advance(uint64_t ms);
    void SetLocalTime(const QDateTime& t);
    uint64_t ElapsedMs() const { return elapsed_.load(); }
    uint64_t SleepCalls() const { return sleepCalls_.load(); }

private:
    mutable std::mutex mutex_;
    QDateTime start_;
    std::atomic<uint64_t> elapsed_{0};
    std::atomic<uint64_t> sleepCalls_{0};
};

Clock& clock();
// Installs a clock (nullptr restores the real one). The caller keeps ownership.
void SetClock(Clock* c);

// Restores the previous clock when it leaves scope (for tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock* c);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

}  // namespace plat
