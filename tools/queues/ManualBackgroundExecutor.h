#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/BackgroundExecutor.h"

namespace nudgerly {

// Runs jobs only when the test says so, on the test's thread: the way to reach the moment a worker
// would be in the middle of something. Exceptions from a job reach the caller of `runNext`/`runAll`.
class ManualBackgroundExecutor final : public BackgroundExecutor {
public:
    std::stop_source submit(std::string label, Job job) override;
    bool stop(std::chrono::milliseconds bound = defaultStopBound) override;

    // Runs the oldest queued job; false when none is queued.
    bool runNext();
    // Runs the oldest queued job with this label, passing over the others; false when none has it.
    bool runLabelled(std::string_view label);
    // Runs queued jobs, including those they queue, until none is left; returns how many ran.
    std::size_t runAll();
    // The same, leaving the jobs with this label queued, as workers stuck where they look.
    std::size_t runAllBut(std::string_view held);
    std::size_t pending() const;
    // The labels of the queued jobs, oldest first.
    std::vector<std::string> pendingLabels() const;

private:
    // Runs the oldest queued job that `label` is empty or names (or, with `held`, does not name).
    bool runFirst(std::string_view label, bool held = false);

    mutable std::mutex mutex_;
    std::deque<QueuedJob> queue_;
    bool stopped_ = false;
};

}  // namespace nudgerly
