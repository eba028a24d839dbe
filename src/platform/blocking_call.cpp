#include "platform/blocking_call.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#if defined(__SANITIZE_THREAD__)
#define MP_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MP_THREAD_SANITIZER 1
#endif
#endif

#ifdef MP_THREAD_SANITIZER
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace {

// Guards the mailboxes' registry; a mailbox is made under it.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}

struct PendingCall {
    const std::function<void()>* fn = nullptr;
    bool done = false;
};

// One per target thread, living on it; every call posted to it waits on the
// mailbox's own mutex and condition variable.
class Mailbox final : public QObject {
public:
    void Call(const std::function<void()>& fn) {
        PendingCall call;
        call.fn = &fn;
        {
            std::lock_guard l(m_);
            queue_.push_back(&call);
        }
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        std::unique_lock l(m_);
        done_.wait(l, [&] { return call.done; });
    }

protected:
    void customEvent(QEvent*) override {
        // The mailbox may have been made on the calling thread: its making is
        // seen here through the registry's lock (Qt's event queue hides it).
        { std::lock_guard made(RegistryMutex()); }
        for (;;) {
            PendingCall* call;
            {
                std::lock_guard l(m_);
                if (queue_.empty()) return;
                call = queue_.front();
                queue_.pop_front();
            }
            (*call->fn)();
            {
                std::lock_guard l(m_);
                call->done = true;
            }
            done_.notify_all();
        }
    }

private:
    std::mutex m_;
    std::condition_variable done_;
    std::deque<PendingCall*> queue_;
};

Mailbox* MailboxOf(QThread* thread) {
    // Kept for the life of the process, and never destroyed: a worker let go
    // may still be reaching it while the process exits.
    static auto* boxes = new std::map<QThread*, Mailbox*>;
    std::lock_guard l(RegistryMutex());
    Mailbox*& box = (*boxes)[thread];
    if (!box) {
        box = new Mailbox;
        box->moveToThread(thread);
    }
    return box;
}

}  // namespace
#endif

namespace plat {

void CallBlockingOnThreadOf(QObject* context, const std::function<void()>& fn) {
    if (QThread::currentThread() == context->thread()) {
        fn();
        return;
    }
#ifdef MP_THREAD_SANITIZER
    MailboxOf(context->thread())->Call(fn);
#else
    QMetaObject::invokeMethod(context, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
#endif
}

}  // namespace plat
