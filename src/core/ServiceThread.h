#pragma once

#include <functional>
#include <thread>

#include "core/ThreadStarter.h"

namespace nudgerly {

// The one thread a long-lived service keeps beside its callers (a watcher, a listener, a writer behind
// them). It starts through a ThreadStarter, so that a thread the system cannot give is the starter's
// exception, thrown by `start` with nothing left running; it is asked to stop through its stop token
// and woken by the service's `wake` (an eventfd written, a condition variable notified under its
// mutex), so that a body waiting in poll or on a condition sees the stop at once; and `stop` or the
// destructor joins it. The body checks its token after every wait and returns once it is requested.
//
// `start` and `stop` are for the service that owns the thread, never for the thread itself.
class ServiceThread {
public:
    explicit ServiceThread(ThreadStarter starter = startThread) : starter_(std::move(starter)) {}
    ~ServiceThread() { stop(); }
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    // Starts `body` unless the thread runs already; `wake` makes the body's wait return. Throws what
    // the starter threw (std::system_error, std::bad_alloc); a later call tries again.
    void start(ThreadBody body, std::function<void()> wake);

    bool started() const { return thread_.joinable(); }

    // Asks the thread to stop, wakes it and waits for it to end; nothing when it is not running.
    void stop();

private:
    ThreadStarter starter_;
    std::function<void()> wake_;
    std::jthread thread_;
};

}  // namespace nudgerly
