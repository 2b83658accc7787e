#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

#include "core/ThreadStarter.h"

namespace nudgerly {

// How many threads `tasks` tasks are given: one per task, no more than the processors this process may
// use (Processors::availableToThisProcess) nor `cap`, and at least one.
std::size_t parallelWidth(std::size_t tasks, std::size_t cap);

// Runs task(index, stop) once for every index below `tasks`, on the calling thread and on up to
// parallelWidth(tasks, cap) - 1 threads started for the call and joined before it returns. Each thread
// takes the next index not taken yet.
//
// `stop` is requested when `outer` is, when a task throws and when a thread cannot be started; the
// indices not taken by then are not run. Once every thread that started has ended, the first error is
// rethrown: what a task threw, or what `start` threw (std::system_error, std::bad_alloc). Otherwise
// CancelledError when `outer` was stopped.
void runInParallel(std::size_t tasks, std::size_t cap, std::stop_token outer,
                   const std::function<void(std::size_t index, std::stop_token stop)>& task,
                   const ThreadStarter& start = startThread);

}  // namespace nudgerly
