#include <condition_variable>
#include <mutex>
#include <new>
#include <stop_token>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "core/ServiceThread.h"

namespace nudgerly {
namespace {

// A service's loop as the owners write it: wait for work or the stop, with the wake taking the mutex.
struct WaitingService {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    bool sawStop = false;

    void body(const std::stop_token& stop) {
        std::unique_lock lock(mutex);
        running = true;
        changed.notify_all();
        changed.wait(lock, [&] { return stop.stop_requested(); });
        sawStop = true;
    }
    void wake() {
        const std::lock_guard lock(mutex);
        changed.notify_all();
    }
    void waitUntilRunning() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return running; });
    }
};

TEST(ServiceThreadTests, StopWakesTheWaitingBodyAndJoinsIt) {
    WaitingService service;
    ServiceThread thread;
    thread.start([&](const std::stop_token& stop) { service.body(stop); }, [&] { service.wake(); });
    EXPECT_TRUE(thread.started());
    service.waitUntilRunning();
    thread.stop();
    EXPECT_FALSE(thread.started());
    EXPECT_TRUE(service.sawStop);  // joined: the body's last write is seen without a lock
    thread.stop();                 // a second stop does nothing
}

TEST(ServiceThreadTests, AThreadThatCannotStartIsTheStartersErrorAndALaterStartTriesAgain) {
    int calls = 0;
    const ThreadStarter failingTwice = [&calls](ThreadBody body) -> std::jthread {
        ++calls;
        if (calls == 1) {
            throw std::system_error(EAGAIN, std::generic_category(), "no thread");
        }
        if (calls == 2) {
            throw std::bad_alloc();
        }
        return startThread(std::move(body));
    };
    WaitingService service;
    ServiceThread thread(failingTwice);
    const auto start = [&] {
        thread.start([&](const std::stop_token& stop) { service.body(stop); }, [&] { service.wake(); });
    };
    EXPECT_THROW(start(), std::system_error);
    EXPECT_FALSE(thread.started());
    EXPECT_THROW(start(), std::bad_alloc);
    EXPECT_FALSE(thread.started());
    thread.stop();  // nothing to stop
    start();
    EXPECT_TRUE(thread.started());
    start();  // running already: no second thread
    EXPECT_EQ(calls, 3);
    service.waitUntilRunning();
    // The destructor stops and joins it.
}

}  // namespace
}  // namespace nudgerly
