#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/CancelledError.h"
#include "core/ParallelWork.h"
#include "support/ThreadsCannotStart.h"

namespace nudgerly {
namespace {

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
        const auto bound = static_cast<int>(std::min<std::size_t>({cap, std::thread::hardware_concurrency(), 64}));
        EXPECT_LE(record.mostAtOnce, std::max(bound, 1)) << cap;
        EXPECT_LE(record.threads.size(), static_cast<std::size_t>(std::max(bound, 1))) << cap;
    }
}

TEST(ParallelWorkTests, WithoutThreadsTheCallerRunsEveryTask) {
    const test::ThreadsCannotStart noThreads;
    Record record(40);
    runInParallel(40, 8, {}, [&](std::size_t index, std::stop_token) { record.ran(index); });
    EXPECT_EQ(record.runs, std::vector<int>(40, 1));
    EXPECT_EQ(record.threads, std::set{std::this_thread::get_id()});
}

struct TaskFailure : std::runtime_error {
    TaskFailure() : std::runtime_error("task failed") {}
};

TEST(ParallelWorkTests, AFailingTaskStopsTheOthersAndItsErrorComesBack) {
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
                                       never.wait(lock, stop, [] { return false; });
                                       runningOneSawTheStop = true;
                                   } else if (index == 1) {
                                       throw TaskFailure();
                                   }
                               }),
                 TaskFailure);
    EXPECT_TRUE(runningOneSawTheStop);
    EXPECT_EQ(started, 2);
}

TEST(ParallelWorkTests, AStoppedCallerGetsCancelledErrorWithoutTheRest) {
    std::stop_source outer;
    std::atomic<int> ran = 0;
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
