#pragma once
// A function run on the thread of a context object while the calling thread
// waits for it: Qt's blocking queued invocation. On the context's own thread
// it runs at once.
//
// Under ThreadSanitizer the hand-over goes through a mailbox guarded by a
// standard mutex and condition variable instead: Qt's own libraries are not
// instrumented, so the sanitizer cannot see the order that Qt's semaphore
// gives the two threads and would report every value handed over as a race.
#include <functional>

class QObject;

namespace plat {

void CallBlockingOnThreadOf(QObject* context, const std::function<void()>& fn);

}  // namespace plat
