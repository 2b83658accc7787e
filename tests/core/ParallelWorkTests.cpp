/*
 * Tests runInParallel, which runs a number of tasks by index on up to a capped number of threads,
 * and parallelWidth. The tests check that each task runs once within the bound, that a thread
 * start that throws stops the work and its exception surfaces after the started threads end, that
 * a throwing task stops the others through their stop_token and its exception comes back, and that
 * stopping the caller's token ends in CancelledError. FailingLastStart is passed as the thread
 * starter to make one start throw.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/CancelledError.h"
#include "core/ParallelWork.h"

namespace nudgerly {
namespace {

// Counts the runs of each index, the distinct thread ids seen and the most tasks running at one
// moment, all under one mutex.
struct Record {
    std::mutex mutex;
    std::vector<int> runs;
    std::set<std::thread::id> threads;
    int running = 0;
    int mostAtOnce = 0;

    explicit Record(std::size_t tasks) : runs(tasks) {}

    void ran(std::size_t index) {
        {
            const std::lock_guard lock(mutex);
            ++runs[index];
            threads.insert(std::this_thread::get_id());
            // The pre-increment counts this task in the measure before it is compared.
            mostAtOnce = std::max(mostAtOnce, ++running);
        }
        // Long enough for the tasks of the other threads to overlap this one.
        for (int i = 0; i < 200; ++i) {
            std::this_thread::yield();
        }
        const std::lock_guard lock(mutex);
        --running;
    }
};

TEST(ParallelWorkTests, RunsEveryTaskOnceOnNoMoreThreadsThanItsBound) {
    for (const std::size_t cap : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
        Record record(64);
        runInParallel(64, cap, {}, [&](std::size_t index, std::stop_token) { record.ran(index); });
        EXPECT_EQ(record.runs, std::vector<int>(64, 1)) << cap;
        // The bound is the smallest of the cap, the hardware threads and the 64 tasks; max with 1
        // covers hardware_concurrency returning 0.
        const auto bound = static_cast<int>(std::min<std::size_t>({cap, std::thread::hardware_concurrency(), 64}));
        EXPECT_LE(record.mostAtOnce, std::max(bound, 1)) << cap;
        EXPECT_LE(record.threads.size(), static_cast<std::size_t>(std::max(bound, 1))) << cap;
    }
}

// Starts threads as usual, except the last of `count` starts, which throws `failure`; keeps track of
// the threads that started and of those that have ended.
struct FailingLastStart {
    // The 1-based number of the start that throws.
    std::size_t count;
    std::exception_ptr failure;
    std::size_t calls = 0;
    // Atomic because thread bodies bump ended while the test thread reads both.
    std::atomic<int> started = 0;
    std::atomic<int> ended = 0;

    std::jthread operator()(ThreadBody body) {
        if (++calls == count) {
            std::rethrow_exception(failure);
        }
        ++started;
        // ended is bumped only after body returns, so ended equal to started once the call is over
        // shows every started thread finished.
        return std::jthread([this, body = std::move(body)](std::stop_token stop) {
            body(stop);
            ++ended;
        });
    }
};

TEST(ParallelWorkTests, AThreadThatCannotStartStopsTheWorkAndIsTheCallsErrorOnceTheOthersEnded) {
    // The width for 1000 tasks capped at 4.
    const std::size_t width = parallelWidth(1000, 4);
    if (width < 2) {
        GTEST_SKIP() << "one hardware thread: no thread is started";
    }
    const std::vector<std::pair<std::exception_ptr, std::string>> failures = {
        {std::make_exception_ptr(std::system_error(EAGAIN, std::generic_category())), "no thread"},
        {std::make_exception_ptr(std::bad_alloc()), "no memory"},
    };
    for (const auto& [failure, name] : failures) {
        // The test expects width - 1 starts: the last of them throws, so width - 2 threads run.
        FailingLastStart starter{.count = width - 1, .failure = failure};
        std::mutex mutex;
        std::set<std::thread::id> ranOn;
        // Every task holds its thread until the work is stopped: only the failed start can let it go.
        const auto task = [&](std::size_t, std::stop_token stop) {
            {
                const std::lock_guard lock(mutex);
                ranOn.insert(std::this_thread::get_id());
            }
            std::mutex waiting;
            std::condition_variable_any never;
            std::unique_lock lock(waiting);
            // The predicate is never true, so only a stop request on stop ends the wait.
            never.wait(lock, stop, [] { return false; });
        };
        std::string thrown = "nothing";
        try {
            // std::ref passes the starter by reference, so its counters can be read afterwards.
            runInParallel(1000, 4, {}, task, std::ref(starter));
        } catch (const std::system_error&) {
            thrown = "no thread";
        } catch (const std::bad_alloc&) {
            thrown = "no memory";
        }
        EXPECT_EQ(thrown, name);
        // One fewer than the starts attempted, the failed one.
        EXPECT_EQ(starter.started, static_cast<int>(width) - 2) << name;
        EXPECT_EQ(starter.ended, starter.started) << name << ": joined before the call returned";
        // The started threads took at most a task each; the caller, none once a start had failed.
        EXPECT_LE(ranOn.size(), width - 2) << name;
        EXPECT_FALSE(ranOn.contains(std::this_thread::get_id())) << name;
    }
}

struct TaskFailure : std::runtime_error {
    TaskFailure() : std::runtime_error("task failed") {}
};

TEST(ParallelWorkTests, AFailingTaskStopsTheOthersAndItsErrorComesBack) {
    // Needs two threads so that tasks 0 and 1 run at the same time.
    if (parallelWidth(2, 2) < 2) {
        GTEST_SKIP() << "one hardware thread";
    }
    std::atomic<int> started = 0;
    std::atomic<bool> runningOneSawTheStop = false;
    // One task waits for the stop the other's failure requests; the tasks not taken by then never run.
    EXPECT_THROW(runInParallel(1000, 2, {},
                               [&](std::size_t index, std::stop_token stop) {
                                   ++started;
                                   if (index == 0) {
                                       std::mutex mutex;
                                       std::condition_variable_any never;
                                       std::unique_lock lock(mutex);
                                       // Blocks until the failure of task 1 stops the work.
                                       never.wait(lock, stop, [] { return false; });
                                       runningOneSawTheStop = true;
                                   } else if (index == 1) {
                                       throw TaskFailure();
                                   }
                               }),
                 TaskFailure);
    EXPECT_TRUE(runningOneSawTheStop);
    // Exactly two started: the stop came before any other index was taken.
    EXPECT_EQ(started, 2);
}

TEST(ParallelWorkTests, AStoppedCallerGetsCancelledErrorWithoutTheRest) {
    std::stop_source outer;
    std::atomic<int> ran = 0;
    // With a cap of 1, tasks run in index order, so stopping inside task 2 means indexes 0, 1 and
    // 2 run and none after.
    EXPECT_THROW(runInParallel(1000, 1, outer.get_token(),
                               [&](std::size_t index, std::stop_token) {
                                   ++ran;
                                   if (index == 2) {
                                       outer.request_stop();
                                   }
                               }),
                 CancelledError);
    EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace nudgerly
