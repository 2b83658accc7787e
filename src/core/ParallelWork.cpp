/*
 * Spreads a count of tasks over threads. parallelWidth picks how many threads to use.
 * runInParallel runs the caller and its helpers in one loop that claims indices from a shared
 * atomic counter, keeps the first failure and stops every thread through one stop source.
 */
#include "core/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/CancelledError.h"
#include "core/Processors.h"

namespace nudgerly {

std::size_t parallelWidth(std::size_t tasks, std::size_t cap) {
    const auto processors = static_cast<std::size_t>(Processors::availableToThisProcess());
    return std::max<std::size_t>(std::min({tasks, processors, cap}), 1);
}

void runInParallel(std::size_t tasks, std::size_t cap, std::stop_token outer,
                   const std::function<void(std::size_t, std::stop_token)>& task, const ThreadStarter& start) {
    std::stop_source stop;
    // The callback is unregistered when this function returns, so a later stop of outer touches no
    // destroyed stop source.
    const std::stop_callback forward(outer, [&stop] { stop.request_stop(); });
    std::atomic<std::size_t> next = 0;
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto fail = [&](std::exception_ptr error) {
        {
            const std::lock_guard lock(failureMutex);
            if (!failure) {
                // Only the first error is kept; any later ones are dropped.
                failure = std::move(error);
            }
        }
        stop.request_stop();
    };
    const auto work = [&] {
        while (!stop.stop_requested()) {
            // The counter can pass tasks once per thread, which only makes that thread return.
            const std::size_t index = next.fetch_add(1);
            if (index >= tasks) {
                return;
            }
            try {
                task(index, stop.get_token());
            } catch (...) {
                fail(std::current_exception());
            }
        }
    };
    {
        const std::size_t width = parallelWidth(tasks, cap);
        std::vector<std::jthread> helpers;
        try {
            helpers.reserve(width - 1);  // so that a thread once started is always kept, and joined
            for (std::size_t started = 1; started < width; ++started) {
                helpers.push_back(start([&work](std::stop_token) { work(); }));
            }
        } catch (...) {
            // Like a failed task: the threads already started stop and are joined before it is rethrown.
            fail(std::current_exception());
        }
        // The caller works as well, so width threads run in all. Leaving this block destroys
        // helpers, and the jthread destructors join them before failure is read.
        work();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Checked after failure, so an error from a task is rethrown in place of CancelledError.
    if (outer.stop_requested()) {
        throw CancelledError();
    }
}

}  // namespace nudgerly
