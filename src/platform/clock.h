#pragma once
// Time source of the whole system. Every wait goes through the active clock so
// that tests can run seconds of power sequencing in virtual time, and every
// wait can be cancelled through a stop token.
#include <QDateTime>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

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

// A stop token that is set as soon as either of two others is.
class EitherStop {
public:
    EitherStop(std::stop_token a, std::stop_token b);
    std::stop_token Token() const { return source_.get_token(); }
    EitherStop(const EitherStop&) = delete;
    EitherStop& operator=(const EitherStop&) = delete;

private:
    struct Request {
        std::stop_source* source;
        void operator()() const { source->request_stop(); }
    };
    std::stop_source source_;
    std::optional<std::stop_callback<Request>> onA_;
    std::optional<std::stop_callback<Request>> onB_;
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

    // Threads that take part in time (see VirtualClock; nothing on a real
    // clock). Use them through ClockParticipants and ClockOutsideWait.
    // Adds (or with a negative count removes) places of participating threads.
    virtual void AddParticipants(int delta) { (void)delta; }
    // Marks the calling thread as the holder of a place (or no longer).
    virtual void SetThreadParticipates(bool on) { (void)on; }
    // The calling participant waits on something other than the clock (on) or
    // runs again (off).
    virtual void SetThreadWaitsOutside(bool on) { (void)on; }
    // Any thread: a participant waiting outside (whose wait this thread ends,
    // such as a call the GUI thread has just answered) counts as running again
    // from now, before it has woken.
    virtual void EndOutsideWaitOfAnother() {}
    // The calling thread holds a place (its waits count in time).
    virtual bool ThreadHoldsPlace() const { return false; }
};

class RealClock final : public Clock {
public:
    using Clock::Sleep;
    uint32_t TickCount() override;
    bool Sleep(uint32_t ms, std::stop_token stop) override;
    QDateTime LocalNow() override;
    QDateTime UtcNow() override;
};

// Time moves only when threads sleep or a test advances it. Each sleeper has
// its own deadline. Threads started together for one job (a run's workers)
// are participants: while any participant runs, time stands still; once every
// participant sleeps (or waits outside the clock), time jumps to the earliest
// deadline of all sleepers and wakes exactly those due, which count as running
// until they have returned from their sleep. A thread that is no participant
// (the GUI or test thread) sleeps the same way: with no participant running,
// its sleep moves time to its deadline at once, as a lone sleeper expects.
// So 12 workers that each wait 1 s take 1 virtual second together, every time.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0)));
    ~VirtualClock() override;
    using Clock::Sleep;
    uint32_t TickCount() override;
    bool Sleep(uint32_t ms, std::stop_token stop) override;
    QDateTime LocalNow() override;
    QDateTime UtcNow() override;
    void AddParticipants(int delta) override;
    void SetThreadParticipates(bool on) override;
    void SetThreadWaitsOutside(bool on) override;
    void EndOutsideWaitOfAnother() override;
    bool ThreadHoldsPlace() const override { return ThreadIsParticipant(); }
    // Moves time on and wakes the sleepers that are due.
    void Advance(uint64_t ms);
    void SetLocalTime(const QDateTime& t);
    uint64_t ElapsedMs() const { return elapsed_.load(); }
    uint64_t SleepCalls() const { return sleepCalls_.load(); }
    int Sleepers() const;

private:
    struct Sleeper {
        uint64_t deadline = 0;
        bool participant = false;
        bool woken = false;
    };
    bool ThreadIsParticipant() const;
    void WakeDueLocked();
    void StepLocked();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    QDateTime start_;
    uint64_t now_ = 0;
    std::vector<Sleeper*> sleepers_;
    int participants_ = 0;         // places, taken or reserved
    int idleParticipants_ = 0;     // participants asleep or waiting outside the clock
    int waking_ = 0;               // woken sleepers that have not yet returned
    int members_ = 0;              // threads holding a participant place now
    std::condition_variable membersLeft_;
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

// Places for threads that take part in time, reserved by the thread that
// starts them before it starts them (so that no thread's first sleep runs
// ahead of a sibling that has not started yet). Each thread takes its place
// with a Member for its whole life; places not taken are given back when this
// object ends. It must live until every member has been made.
class ClockParticipants {
public:
    explicit ClockParticipants(int count, Clock& c = clock());
    ~ClockParticipants();
    ClockParticipants(const ClockParticipants&) = delete;
    ClockParticipants& operator=(const ClockParticipants&) = delete;

    class Member {
    public:
        explicit Member(ClockParticipants& places);
        ~Member();
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;

    private:
        Clock& clock_;
    };

private:
    Clock& clock_;
    std::atomic<int> untaken_;
};

// A participant that blocks on something other than the clock (a thread it
// joins, a call answered by the GUI thread) lets time go on meanwhile, until it
// runs again (so how much time passed during such a wait is not fixed).
class ClockOutsideWait {
public:
    explicit ClockOutsideWait(Clock& c = clock());
    ~ClockOutsideWait();
    ClockOutsideWait(const ClockOutsideWait&) = delete;
    ClockOutsideWait& operator=(const ClockOutsideWait&) = delete;

public:
    // Called by the thread that ends this wait (the GUI thread answering the
    // call): the waiting thread counts as running again at once, so time does
    // not move on while it wakes. The destructor then changes nothing.
    void EndedByAnother();

private:
    Clock& clock_;
    bool counted_ = false;
    std::atomic<bool> ended_{false};
};

}  // namespace plat
