#include "platform/clock.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <thread>

namespace plat {

namespace {
RealClock g_realClock;
std::atomic<Clock*> g_clock{&g_realClock};
thread_local std::stop_token t_stopToken;
// The clock whose participant the calling thread is.
thread_local const Clock* t_participantOf = nullptr;
}  // namespace

std::stop_token ThreadStopToken() { return t_stopToken; }
void SetThreadStopToken(std::stop_token token) { t_stopToken = std::move(token); }

ScopedThreadStopToken::ScopedThreadStopToken(std::stop_token token) : previous_(t_stopToken) {
    t_stopToken = std::move(token);
}
ScopedThreadStopToken::~ScopedThreadStopToken() { t_stopToken = std::move(previous_); }

EitherStop::EitherStop(std::stop_token a, std::stop_token b) {
    onA_.emplace(std::move(a), Request{&source_});
    onB_.emplace(std::move(b), Request{&source_});
}

// ---------------------------------------------------------------- real clock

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
    // The wait's predicate never holds: it ends by the time or by the stop,
    // and only the token tells which.
    cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
    return !stop.stop_requested();
}
QDateTime RealClock::LocalNow() { return QDateTime::currentDateTime(); }
QDateTime RealClock::UtcNow() { return QDateTime::currentDateTimeUtc(); }

// ---------------------------------------------------------------- virtual clock

VirtualClock::VirtualClock(QDateTime start) : start_(std::move(start)) {}

VirtualClock::~VirtualClock() {
    // A thread still marked as this clock's participant must not match a later clock at this address.
    if (t_participantOf == this) t_participantOf = nullptr;
    // A worker let go after a cut-off may still be leaving its participant
    // place: the clock lives until it has (bounded, for a worker that never ends).
    std::unique_lock lock(mutex_);
    membersLeft_.wait_for(lock, std::chrono::seconds(10), [this] { return members_ == 0; });
}

uint32_t VirtualClock::TickCount() { return static_cast<uint32_t>(1000000 + elapsed_.load()); }

bool VirtualClock::ThreadIsParticipant() const { return t_participantOf == this; }

int VirtualClock::Sleepers() const {
    std::lock_guard lock(mutex_);
    return int(sleepers_.size());
}

// Wakes every sleeper whose deadline has been reached; they count as running
// until they have left Sleep.
void VirtualClock::WakeDueLocked() {
    bool any = false;
    auto due = [&](Sleeper* s) {
        if (s->deadline > now_) return false;
        s->woken = true;
        if (s->participant) --idleParticipants_;
        ++waking_;
        any = true;
        return true;
    };
    sleepers_.erase(std::remove_if(sleepers_.begin(), sleepers_.end(), due), sleepers_.end());
    if (any) wake_.notify_all();
}

// One step of time: when nobody that takes part runs, time moves to the
// earliest deadline and its sleepers wake. The next step waits until they have
// run (and slept again, or left).
void VirtualClock::StepLocked() {
    if (waking_ > 0 || sleepers_.empty() || idleParticipants_ < participants_) return;
    uint64_t earliest = sleepers_.front()->deadline;
    for (const Sleeper* s : sleepers_) earliest = std::min(earliest, s->deadline);
    if (earliest > now_) {
        now_ = earliest;
        elapsed_.store(now_);
    }
    WakeDueLocked();
}

bool VirtualClock::Sleep(uint32_t ms, std::stop_token stop) {
    if (stop.stop_requested()) return false;
    ++sleepCalls_;
    // Wakes this sleeper when its stop is requested (made before the lock: it may run at once).
    std::stop_callback onStop(stop, [this] {
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    });
    std::unique_lock lock(mutex_);
    Sleeper self;
    self.deadline = now_ + ms;
    self.participant = ThreadIsParticipant();
    sleepers_.push_back(&self);
    if (self.participant) ++idleParticipants_;
    if (ms == 0)
        WakeDueLocked();  // due now: wakes without moving time
    else
        StepLocked();
    wake_.wait(lock, [&] { return self.woken || stop.stop_requested(); });
    if (self.woken) {
        --waking_;
    } else {
        sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), &self));
        if (self.participant) --idleParticipants_;
    }
    StepLocked();
    return self.woken;
}

QDateTime VirtualClock::LocalNow() {
    std::lock_guard lock(mutex_);
    return start_.addMSecs(static_cast<qint64>(now_));
}

QDateTime VirtualClock::UtcNow() { return LocalNow().toUTC(); }

void VirtualClock::Advance(uint64_t ms) {
    std::lock_guard lock(mutex_);
    now_ += ms;
    elapsed_.store(now_);
    WakeDueLocked();
}

void VirtualClock::SetLocalTime(const QDateTime& t) {
    std::lock_guard lock(mutex_);
    start_ = t.addMSecs(-static_cast<qint64>(now_));
}

void VirtualClock::AddParticipants(int delta) {
    std::lock_guard lock(mutex_);
    participants_ = std::max(0, participants_ + delta);
    StepLocked();
}

void VirtualClock::SetThreadParticipates(bool on) {
    t_participantOf = on ? this : nullptr;
    std::lock_guard lock(mutex_);
    members_ = std::max(0, members_ + (on ? 1 : -1));
    if (members_ == 0) membersLeft_.notify_all();
}

void VirtualClock::SetThreadWaitsOutside(bool on) {
    if (!ThreadIsParticipant()) return;
    std::lock_guard lock(mutex_);
    idleParticipants_ += on ? 1 : -1;
    StepLocked();
}

void VirtualClock::EndOutsideWaitOfAnother() {
    std::lock_guard lock(mutex_);
    idleParticipants_ -= 1;
    StepLocked();
}

// ---------------------------------------------------------------- the active clock

Clock& clock() { return *g_clock.load(); }
void SetClock(Clock* c) { g_clock.store(c ? c : &g_realClock); }

ScopedClock::ScopedClock(Clock* c) : previous_(&clock()) { SetClock(c); }
ScopedClock::~ScopedClock() { SetClock(previous_); }

ClockParticipants::ClockParticipants(int count, Clock& c) : clock_(c), untaken_(count) { clock_.AddParticipants(count); }

ClockParticipants::~ClockParticipants() {
    if (const int left = untaken_.exchange(0); left > 0) clock_.AddParticipants(-left);
}

ClockParticipants::Member::Member(ClockParticipants& places) : clock_(places.clock_) {
    // A member beyond the reserved places adds its own.
    if (places.untaken_.fetch_sub(1) <= 0) {
        places.untaken_.fetch_add(1);
        clock_.AddParticipants(1);
    }
    clock_.SetThreadParticipates(true);
}

ClockParticipants::Member::~Member() {
    clock_.AddParticipants(-1);
    clock_.SetThreadParticipates(false);  // the last touch of the clock
}

ClockOutsideWait::ClockOutsideWait(Clock& c) : clock_(c), counted_(c.ThreadHoldsPlace()) {
    clock_.SetThreadWaitsOutside(true);
}
ClockOutsideWait::~ClockOutsideWait() {
    if (!ended_.load()) clock_.SetThreadWaitsOutside(false);
}
void ClockOutsideWait::EndedByAnother() {
    if (ended_.exchange(true) || !counted_) return;
    clock_.EndOutsideWaitOfAnother();
}

}  // namespace plat
