#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

namespace nudgerly {

// How many threads `tasks` tasks are given: one per task, no more than the machine's hardware threads
// nor `cap`, and at least one.
std::size_t parallelWidth(std::size_t tasks, std::size_t cap);

// Runs task(index, stop) once for every index below `tasks`, on the calling thread and on up to
// parallelWidth(tasks, cap) - 1 threads started for the call and joined before it returns. Each thread
// takes the next index not taken yet, so a thread that cannot be started leaves its share to the
// others: at worst the caller runs every task itself, and the work is done whatever is free.
//
// `stop` is requested when `outer` is and when a task throws; the indices not taken by then are not
// run. Once every thread has ended, the first exception a task threw is rethrown, and otherwise
// CancelledError when `outer` was stopped.
void runInParallel(std::size_t tasks, std::size_t cap, std::stop_token outer,
                   const std::function<void(std::size_t index, std::stop_token stop)>& task);

}  // namespace nudgerly
