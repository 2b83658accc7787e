/*
 * Keeps one thread. start assigns nothing until the starter returns, so a throw leaves the object
 * unstarted. stop requests the stop, wakes the thread, then joins it.
 */
#include "core/ServiceThread.h"

#include <utility>

namespace nudgerly {

void ServiceThread::start(ThreadBody body, std::function<void()> wake) {
    if (thread_.joinable()) {
        return;
    }
    std::jthread started = starter_(std::move(body));
    wake_ = std::move(wake);
    thread_ = std::move(started);
}

void ServiceThread::stop() {
    if (!thread_.joinable()) {
        return;
    }
    thread_.request_stop();
    if (wake_) {
        wake_();
    }
    thread_.join();
}

}  // namespace nudgerly
