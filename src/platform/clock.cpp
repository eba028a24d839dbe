#include "platform/clock.h"

#include <QElapsedTimer>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace plat {

namespace {
RealClock g_realClock;
std::atomic<Clock*> g_clock{&g_realClock};
thread_local std::stop_token t_stopToken;
}  // namespace

std::stop_token ThreadStopToken() { return t_stopToken; }
void SetThreadStopToken(std::stop_token token) { t_stopToken = std::move(token); }

ScopedThreadStopToken::ScopedThreadStopToken(std::stop_token token) : previous_(t_stopToken) {
    t_stopToken = std::move(token);
}
ScopedThreadStopToken::~ScopedThreadStopToken() { t_stopToken = std::move(previous_); }

uint32_t RealClock::TickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool RealClock::Sleep(uint32_t ms, std::stop_token stop) {
    if (!stop.stop_possible()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    return !cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
}
QDateTime RealClock::LocalNow() { return QDateTime::currentDateTime(); }
QDateTime RealClock::UtcNow() { return QDateTime::currentDateTimeUtc(); }

VirtualClock::VirtualClock(QDateTime start) : start_(std::move(start)) {}

uint32_t VirtualClock::TickCount() { return static_cast<uint32_t>(1000000 + elapsed_.load()); }

bool VirtualClock::Sleep(uint32_t ms, std::stop_token stop) {
    if (stop.stop_requested()) return false;
    ++sleepCalls_;
    elapsed_ += ms;
    // Let other threads that poll the clock run.
    std::this_thread::yield();
    return true;
}

QDateTime VirtualClock::LocalNow() {
    std::lock_guard lock(mutex_);
    return start_.addMSecs(static_cast<qint64>(elapsed_.load()));
}

QDateTime VirtualClock::UtcNow() { return LocalNow().toUTC(); }

void VirtualClock::Advance(uint64_t ms) { elapsed_ += ms; }

void VirtualClock::SetLocalTime(const QDateTime& t) {
    std::lock_guard lock(mutex_);
    start_ = t.addMSecs(-static_cast<qint64>(elapsed_.load()));
}

Clock& clock() { return *g_clock.load(); }
void SetClock(Clock* c) { g_clock.store(c ? c : &g_realClock); }

ScopedClock::ScopedClock(Clock* c) : previous_(&clock()) { SetClock(c); }
ScopedClock::~ScopedClock() { SetClock(previous_); }

}  // namespace plat
