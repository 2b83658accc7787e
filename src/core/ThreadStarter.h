#pragma once

#include <functional>
#include <stop_token>
#include <thread>
#include <utility>

namespace nudgerly {

// What a thread started by runInParallel or a BlockPipeline runs, given the thread's stop token.
using ThreadBody = std::function<void(std::stop_token)>;

// Starts a thread running `body`, or throws what kept it from starting: std::system_error when the
// system has no thread to give, std::bad_alloc when there is no memory for one. Tests pass starters
// that fail.
using ThreadStarter = std::function<std::jthread(ThreadBody body)>;

// The starter used outside tests.
inline std::jthread startThread(ThreadBody body) {
    return std::jthread(std::move(body));
}

}  // namespace nudgerly
