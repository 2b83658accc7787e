#include "core/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/CancelledError.h"

namespace nudgerly {

std::size_t parallelWidth(std::size_t tasks, std::size_t cap) {
    const std::size_t hardware = std::max(std::thread::hardware_concurrency(), 1u);
    return std::max<std::size_t>(std::min({tasks, hardware, cap}), 1);
}

void runInParallel(std::size_t tasks, std::size_t cap, std::stop_token outer,
                   const std::function<void(std::size_t, std::stop_token)>& task) {
    std::stop_source stop;
    const std::stop_callback forward(outer, [&stop] { stop.request_stop(); });
    std::atomic<std::size_t> next = 0;
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto work = [&] {
        while (!stop.stop_requested()) {
            const std::size_t index = next.fetch_add(1);
            if (index >= tasks) {
                return;
            }
            try {
                task(index, stop.get_token());
            } catch (...) {
                {
                    const std::lock_guard lock(failureMutex);
                    if (!failure) {
                        failure = std::current_exception();
                    }
                }
                stop.request_stop();
            }
        }
    };
    {
        const std::size_t width = parallelWidth(tasks, cap);
        std::vector<std::jthread> helpers;
        helpers.reserve(width - 1);  // nothing has started yet should this throw
        for (std::size_t started = 1; started < width; ++started) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // the threads there are take the rest
            }
        }
        work();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (outer.stop_requested()) {
        throw CancelledError();
    }
}

}  // namespace nudgerly
