/*
 * Holds submitted jobs in a mutex-guarded queue and runs them on the calling thread when a run
 * method is called, each job keeping its label and its own stop source. Every run method goes
 * through runFirst, which takes the chosen job off the queue under the lock and runs it after
 * releasing the lock. Once stop has been called, new submissions are refused and queued jobs are
 * dropped with their stop requested.
 */
#include "queues/ManualBackgroundExecutor.h"

#include <algorithm>

namespace nudgerly {

std::stop_source ManualBackgroundExecutor::submit(std::string label, Job job) {
    std::stop_source stop;
    std::lock_guard lock(mutex_);
    // After stop, the job is not queued at all; the caller gets a stop source that has already
    // been stopped, so it sees the job as cancelled.
    if (stopped_) {
        stop.request_stop();
        return stop;
    }
    queue_.push_back({std::move(label), std::move(job), stop});
    return stop;
}

// The bound goes unused because no job runs on another thread; the queue is swapped out under the
// lock and each stop is requested after the lock is released.
bool ManualBackgroundExecutor::stop(std::chrono::milliseconds) {
    std::deque<QueuedJob> dropped;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        dropped.swap(queue_);
    }
    for (QueuedJob& entry : dropped) {
        entry.stop.request_stop();
    }
    return true;
}

bool ManualBackgroundExecutor::runNext() {
    return runFirst({});
}

bool ManualBackgroundExecutor::runLabelled(std::string_view label) {
    // An empty label would match every job in runFirst, so it is refused here instead of running
    // the oldest job.
    return !label.empty() && runFirst(label);
}

bool ManualBackgroundExecutor::runFirst(std::string_view label, bool held) {
    QueuedJob entry;
    {
        std::lock_guard lock(mutex_);
        // With held false, a job matches when its label equals `label`; with held true, it matches
        // when the label differs. For labels ["a", "b"], runFirst("a", true) picks "b".
        const auto found = std::ranges::find_if(queue_, [label, held](const QueuedJob& queued) {
            return label.empty() || (queued.label == label) != held;
        });
        if (found == queue_.end()) {
            return false;
        }
        // The job leaves the queue before it runs and outside the lock, so a job that submits
        // another does not block on mutex_.
        entry = std::move(*found);
        queue_.erase(found);
    }
    entry.job(entry.stop.get_token());
    return true;
}

std::size_t ManualBackgroundExecutor::runAll() {
    std::size_t ran = 0;
    // The loop also picks up jobs that earlier jobs queued, and it ends only when the queue is
    // empty.
    while (runNext()) {
        ++ran;
    }
    return ran;
}

std::size_t ManualBackgroundExecutor::runAllBut(std::string_view held) {
    std::size_t ran = 0;
    // An empty `held` matches every job, so the call then runs everything, as runAll does.
    while (runFirst(held, true)) {
        ++ran;
    }
    return ran;
}

std::size_t ManualBackgroundExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::vector<std::string> ManualBackgroundExecutor::pendingLabels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const QueuedJob& entry : queue_) {
        labels.push_back(entry.label);
    }
    return labels;
}

}  // namespace nudgerly
