#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/BlockPipeline.h"
#include "support/ThreadsCannotStart.h"

namespace nudgerly {
namespace {

struct ConsumerFailure : std::runtime_error {
    ConsumerFailure() : std::runtime_error("consumer failed") {}
};

// What the consumer was given, and on which threads.
struct Consumed {
    std::mutex mutex;
    std::vector<int> blocks;
    std::vector<std::thread::id> threads;

    void add(int block) {
        const std::lock_guard lock(mutex);
        blocks.push_back(block);
        threads.push_back(std::this_thread::get_id());
    }
};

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
    EXPECT_EQ(std::count(consumed.threads.begin(), consumed.threads.end(), std::this_thread::get_id()), 0);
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
    for (const bool threads : {true, false}) {
        std::optional<test::ThreadsCannotStart> noThreads;
        if (!threads) {
            noThreads.emplace();
        }
        Consumed consumed;
        BlockPipeline<int> pipeline(4, [&](int& block, std::stop_token) {
            consumed.add(block);
            if (block == 5) {
                throw ConsumerFailure();
            }
        });
        bool refused = false;
        for (int block = 0; block < 50 && !refused; ++block) {
            try {
                pipeline.push(block);
            } catch (const ConsumerFailure&) {
                refused = true;
            }
        }
        EXPECT_TRUE(refused) << threads;
        EXPECT_THROW(pipeline.drain(), ConsumerFailure) << threads;
        EXPECT_THROW(pipeline.push(99), ConsumerFailure) << threads;
        EXPECT_EQ(consumed.blocks, upTo(6)) << threads;
        // Inline, the producer's thread consumes.
        EXPECT_EQ(consumed.threads.front() == std::this_thread::get_id(), !threads) << threads;
    }
}

TEST(BlockPipelineTests, GoingAwayUnfinishedDropsWhatWaitsAndWaitsForTheConsumer) {
    Consumed consumed;
    std::atomic<bool> consumerEnded = false;
    std::promise<void> consuming;
    {
        BlockPipeline<int> pipeline(3, [&](int& block, std::stop_token stop) {
            consumed.add(block);
            consuming.set_value();
            // Held up until the pipeline goes.
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, stop, [] { return false; });
            consumerEnded = true;
        });
        for (int block = 0; block < 3; ++block) {
            pipeline.push(block);
        }
        consuming.get_future().wait();
    }
    EXPECT_TRUE(consumerEnded);
    EXPECT_EQ(consumed.blocks, std::vector{0});
}

}  // namespace
}  // namespace nudgerly
