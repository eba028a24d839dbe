// The blocking call onto another thread: the function runs on the context
// object's thread while the caller waits, and at once on that thread itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <thread>

#include "platform/blocking_call.h"

TEST(BlockingCall, RunsOnTheContextsThreadWhileTheCallerWaits) {
    QObject context;
    std::thread::id ranOn;
    int value = 0;
    int seenByCaller = -1;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        for (int i = 1; i <= 3; ++i)
            plat::CallBlockingOnThreadOf(&context, [&] {
                ranOn = std::this_thread::get_id();
                value += i;
            });
        seenByCaller = value;  // written on the context's thread, read here after the calls returned
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    caller.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(seenByCaller, 6);

    bool ranAtOnce = false;
    plat::CallBlockingOnThreadOf(&context, [&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);
}
