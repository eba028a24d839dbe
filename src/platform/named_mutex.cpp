/*
 * Implements a recursive, thread-owned lock shared by name. The registry holds only weak pointers
 * and the objects hold the state, so a state lives as long as some object of its name. Lock sleeps
 * on the condition variable while a limited TryLock polls the clock; both take ownership through
 * TryTake.
 */
#include "platform/named_mutex.h"

#include "platform/clock.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace plat {

struct NamedMutex::State {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id owner;
    int count = 0;

    bool TryTake() {  // with m held
        const auto self = std::this_thread::get_id();
        if (count == 0) {
            owner = self;
            count = 1;
            return true;
        }
        if (owner == self) {
            ++count;
            return true;
        }
        return false;
    }
};

namespace {
std::mutex g_registryMutex;
std::map<QString, std::weak_ptr<NamedMutex::State>> g_registry;
}  // namespace

NamedMutex::NamedMutex(const QString& name) : name_(name) {
    std::lock_guard lock(g_registryMutex);
    auto& slot = g_registry[name];
    state_ = slot.lock();
    if (!state_) {
        state_ = std::make_shared<State>();
        slot = state_;
    }
}

NamedMutex::~NamedMutex() {
    std::lock_guard lock(g_registryMutex);
    auto it = g_registry.find(name_);
    // This share is dropped before the expired() test, so the entry goes only when no other object
    // of the name is left.
    state_.reset();
    if (it != g_registry.end() && it->second.expired()) g_registry.erase(it);
}

void NamedMutex::Lock() {
    std::unique_lock lock(state_->m);
    state_->cv.wait(lock, [this] { return state_->TryTake(); });
}

bool NamedMutex::TryLock(uint32_t timeoutMs) {
    if (timeoutMs == kInfinite) {
        Lock();
        return true;
    }
    const uint32_t start = clock().TickCount();
    for (;;) {
        {
            std::lock_guard lock(state_->m);
            if (state_->TryTake()) return true;
        }
        // Checked after a failed try, so a time-out of 0 still makes one attempt.
        if (clock().TickCount() - start >= timeoutMs) return false;
        if (!clock().Sleep(1)) return false;  // the waiting thread was cancelled
    }
}

bool NamedMutex::Unlock() {
    {
        std::lock_guard lock(state_->m);
        if (state_->count == 0 || state_->owner != std::this_thread::get_id()) return false;
        // After two takes the first call lowers the count to 1 and the thread stays owner; the
        // second reaches 0 and wakes the waiters.
        if (--state_->count > 0) return true;
        state_->owner = std::thread::id();
    }
    state_->cv.notify_all();
    return true;
}

}  // namespace plat
