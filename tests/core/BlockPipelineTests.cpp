/*
 * Tests for BlockPipeline<int>, which passes each pushed block to a consumer callback running on a
 * thread of its own. The consumer sees blocks in push order, and push makes the producer wait
 * while `capacity` blocks are in flight. An exception from the consumer drops the queued blocks
 * and is rethrown by later push and drain calls. Cancelling, or destroying the pipeline
 * unfinished, drops what waits and returns only after the consumer has seen its stop token and
 * ended.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/BlockPipeline.h"
#include "core/CancelledError.h"
#include "core/ThreadStarter.h"

namespace nudgerly {
namespace {

// A distinct type lets the tests check that the consumer's own exception is the one rethrown.
struct ConsumerFailure : std::runtime_error {
    ConsumerFailure() : std::runtime_error("consumer failed") {}
};

// What the consumer was given, and on which threads.
struct Consumed {
    // The consumer thread writes under this lock; the test reads after drain or destruction has
    // finished the consumer.
    std::mutex mutex;
    std::vector<int> blocks;
    std::vector<std::thread::id> threads;

    void add(int block) {
        const std::lock_guard lock(mutex);
        blocks.push_back(block);
        threads.push_back(std::this_thread::get_id());
    }
};

// The expected consumption sequence 0 to count - 1.
std::vector<int> upTo(int count) {
    std::vector<int> blocks;
    for (int block = 0; block < count; ++block) {
        blocks.push_back(block);
    }
    return blocks;
}

TEST(BlockPipelineTests, ConsumesEveryBlockInOrderOnAThreadOfItsOwnAndGivesThemBack) {
    Consumed consumed;
    BlockPipeline<int> pipeline(3, [&](int& block, std::stop_token) { consumed.add(block); });
    for (int block = 0; block < 100; ++block) {
        pipeline.push(block);
    }
    pipeline.drain();
    EXPECT_EQ(consumed.blocks, upTo(100));
    // None of the consumer's calls ran on the producer's thread.
    EXPECT_EQ(std::count(consumed.threads.begin(), consumed.threads.end(), std::this_thread::get_id()), 0);
    // After drain, a block is available from spare() for reuse.
    EXPECT_TRUE(pipeline.spare().has_value());
}

TEST(BlockPipelineTests, TheProducerWaitsWhileCapacityBlocksAreInFlight) {
    constexpr int capacity = 3;
    constexpr int count = 40;
    std::atomic<int> pushed = 0;
    std::vector<int> pushedWhileConsuming;
    BlockPipeline<int> pipeline(capacity, [&](int& block, std::stop_token) {
        // While this block is in flight the producer gets as far as the capacity lets it...
        const int allowed = std::min(block + capacity, count);
        while (pushed < allowed) {
            std::this_thread::yield();
        }
        // ...and no further, however long it is given.
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::yield();
        }
        // Written only by the consumer thread and read after drain has returned.
        pushedWhileConsuming.push_back(pushed);
    });
    for (int block = 0; block < count; ++block) {
        pipeline.push(block);
        ++pushed;
    }
    pipeline.drain();
    std::vector<int> expected;
    for (int block = 0; block < count; ++block) {
        expected.push_back(std::min(block + capacity, count));
    }
    EXPECT_EQ(pushedWhileConsuming, expected);
}

TEST(BlockPipelineTests, AConsumerFailureDropsWhatWaitsAndReachesTheProducer) {
    Consumed consumed;
    BlockPipeline<int> pipeline(4, [&](int& block, std::stop_token) {
        consumed.add(block);
        // The failure drops any blocks queued behind block 5.
        if (block == 5) {
            throw ConsumerFailure();
        }
    });
    bool refused = false;
    // Stops at the first push that rethrows the consumer's failure.
    for (int block = 0; block < 50 && !refused; ++block) {
        try {
            pipeline.push(block);
        } catch (const ConsumerFailure&) {
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
    // The failure keeps being reported by drain and by every later push.
    EXPECT_THROW(pipeline.drain(), ConsumerFailure);
    EXPECT_THROW(pipeline.push(99), ConsumerFailure);
    // Exactly blocks 0 to 5 were consumed; nothing queued after the failing block ran.
    EXPECT_EQ(consumed.blocks, upTo(6));
}

TEST(BlockPipelineTests, AConsumerThreadThatCannotStartIsTheConstructorsError) {
    const auto consume = [](int&, std::stop_token) { ADD_FAILURE() << "nothing is consumed"; };
    // An injected starter replaces thread creation, and the constructor lets its exception through
    // with the same type.
    const ThreadStarter noThread = [](ThreadBody) -> std::jthread {
        throw std::system_error(EAGAIN, std::generic_category());
    };
    const ThreadStarter noMemory = [](ThreadBody) -> std::jthread { throw std::bad_alloc(); };
    EXPECT_THROW(BlockPipeline<int>(3, consume, noThread), std::system_error);
    EXPECT_THROW(BlockPipeline<int>(3, consume, noMemory), std::bad_alloc);
}

// Whether cancelled or destroyed unfinished, the pipeline drops what waits and returns only once the
// consumer has seen its stop and ended.
TEST(BlockPipelineTests, CancelledOrGoneUnfinishedItDropsWhatWaitsAndWaitsForTheConsumer) {
    // The same scenario runs once with cancel() and once by leaving the scope unfinished.
    for (const bool cancel : {true, false}) {
        Consumed consumed;
        std::atomic<bool> consumerEnded = false;
        std::promise<void> consuming;
        {
            BlockPipeline<int> pipeline(3, [&](int& block, std::stop_token stop) {
                consumed.add(block);
                // Only block 0 is ever consumed, because this call does not return until stopped
                // and the other blocks are dropped; a second set_value would throw.
                consuming.set_value();
                // Held up until it is told to stop.
                std::mutex mutex;
                std::condition_variable_any never;
                std::unique_lock lock(mutex);
                // The predicate is never true, so this wait ends only when the stop token is
                // triggered.
                never.wait(lock, stop, [] { return false; });
                consumerEnded = true;
            });
            for (int block = 0; block < 3; ++block) {
                pipeline.push(block);
            }
            // Waits until block 0 is inside the consumer before cancelling or destroying.
            consuming.get_future().wait();
            if (cancel) {
                pipeline.cancel();
                // cancel() has returned only after the consumer ended.
                EXPECT_TRUE(consumerEnded);
                EXPECT_THROW(pipeline.push(3), CancelledError);
                EXPECT_THROW(pipeline.drain(), CancelledError);
            }
        }
        // In the uncancelled case, the destructor at the end of the scope above did the waiting.
        EXPECT_TRUE(consumerEnded) << cancel;
        EXPECT_EQ(consumed.blocks, std::vector{0}) << cancel;
    }
}

}  // namespace
}  // namespace nudgerly
