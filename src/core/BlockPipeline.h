#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace nudgerly {

// Hands blocks from one producer to a consumer on a thread of its own, so that the producer goes on
// while earlier blocks are consumed. At most `capacity` blocks wait or are being consumed at once;
// beyond that push() waits, so what is held stays bounded however slow the consumer is. Consumed
// blocks come back as spares for the producer to fill again.
//
// When no thread can be started, the consumer runs on the producer's thread inside push(): the work is
// still done, only not beside the producer. An exception the consumer throws ends the consumption: the
// blocks still waiting are dropped, and push() and drain() throw it on the producer's thread from then
// on. The destructor drops the blocks not consumed yet, requests the consumer's stop token and waits
// for it, so nothing the consumer captured is touched once the pipeline has gone.
//
// Used by one producer thread at a time.
template <typename Block>
class BlockPipeline {
public:
    using Consumer = std::function<void(Block& block, std::stop_token stop)>;

    BlockPipeline(std::size_t capacity, Consumer consume)
        : capacity_(std::max<std::size_t>(capacity, 1)), consume_(std::move(consume)) {
        try {
            thread_ = std::jthread([this](std::stop_token stop) { consumeBlocks(stop); });
        } catch (const std::system_error&) {
            // Consumed inline from now on.
        }
    }

    ~BlockPipeline() {
        std::deque<Block> dropped;
        {
            const std::lock_guard lock(mutex_);
            dropped.swap(waiting_);
            inFlight_ -= dropped.size();
        }
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }

    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    // Waits while `capacity` blocks are in flight; throws what the consumer threw.
    void push(Block block) {
        if (!thread_.joinable()) {
            consumeInline(block);
            return;
        }
        std::unique_lock lock(mutex_);
        waitForProducer(lock, [&] { return inFlight_ < capacity_; });
        waiting_.push_back(std::move(block));
        ++inFlight_;
        // The consumer is woken only when it ran out of blocks, not for each one.
        const bool wake = consumerWaits_;
        lock.unlock();
        if (wake) {
            changed_.notify_all();
        }
    }

    // A block the consumer is done with, to be filled again; none when none has come back.
    std::optional<Block> spare() {
        const std::lock_guard lock(mutex_);
        if (spare_.empty()) {
            return std::nullopt;
        }
        std::optional<Block> block(std::move(spare_.back()));
        spare_.pop_back();
        return block;
    }

    // Waits until every block pushed is consumed; throws what the consumer threw.
    void drain() {
        std::unique_lock lock(mutex_);
        waitForProducer(lock, [&] { return inFlight_ == 0; });
    }

private:
    template <typename Ready>
    void waitForProducer(std::unique_lock<std::mutex>& lock, Ready ready) {
        producerWaits_ = true;
        changed_.wait(lock, [&] { return failure_ || ready(); });
        producerWaits_ = false;
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

    void consumeInline(Block& block) {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        try {
            consume_(block, {});
        } catch (...) {
            failure_ = std::current_exception();
            throw;
        }
        keepSpare(std::move(block));
    }

    void keepSpare(Block&& block) {
        if (spare_.size() < capacity_) {
            spare_.push_back(std::move(block));
        }
    }

    void consumeBlocks(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        for (;;) {
            consumerWaits_ = true;
            changed_.wait(lock, stop, [&] { return !waiting_.empty(); });
            consumerWaits_ = false;
            if (stop.stop_requested()) {
                return;
            }
            Block block = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            std::exception_ptr failure;
            try {
                consume_(block, stop);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            --inFlight_;
            if (failure) {
                failure_ = failure;
                inFlight_ -= waiting_.size();
                waiting_.clear();
            } else {
                keepSpare(std::move(block));
            }
            // The producer waits only for room, for the end of the blocks or for a failure.
            if (producerWaits_) {
                changed_.notify_all();
            }
            if (failure) {
                return;
            }
        }
    }

    const std::size_t capacity_;
    const Consumer consume_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Block> waiting_;
    std::vector<Block> spare_;
    std::size_t inFlight_ = 0;  // waiting or being consumed
    bool producerWaits_ = false;
    bool consumerWaits_ = false;
    std::exception_ptr failure_;
    std::jthread thread_;  // last: it starts once the rest is in place
};

}  // namespace nudgerly
