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
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/CancelledError.h"
#include "core/ThreadStarter.h"

namespace nudgerly {

// Hands blocks from one producer to a consumer on a thread of its own, so that the producer goes on
// while earlier blocks are consumed. At most `capacity` blocks wait or are being consumed at once;
// beyond that push() waits, so what is held stays bounded however slow the consumer is. Consumed
// blocks come back as spares for the producer to fill again.
//
// Errors are the producer's: a consumer thread that cannot be started is the constructor's exception,
// and an exception the consumer throws ends the consumption (the blocks still waiting are dropped) and
// is thrown by push() and drain() from then on. cancel(), and the destructor, drop the blocks not
// consumed yet, request the consumer's stop token and join its thread, so nothing the consumer captured
// is touched once they return.
//
// Used by one producer thread at a time.
template <typename Block>
class BlockPipeline {
    // Nothing on the consumer's thread may throw outside the consumer, where nobody would catch it.
    static_assert(std::is_nothrow_move_constructible_v<Block>);

public:
    using Consumer = std::function<void(Block& block, std::stop_token stop)>;

    // Throws what `start` threw: std::system_error or std::bad_alloc.
    BlockPipeline(std::size_t capacity, Consumer consume, const ThreadStarter& start = startThread)
        : capacity_(std::max<std::size_t>(capacity, 1)), consume_(std::move(consume)) {
        spare_.reserve(capacity_);  // kept spares never allocate on the consumer's thread
        thread_ = start([this](std::stop_token stop) { consumeBlocks(stop); });
    }

    ~BlockPipeline() { cancel(); }

    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    // Waits while `capacity` blocks are in flight; throws what the consumer threw, or CancelledError
    // once cancelled.
    void push(Block block) {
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

    // Waits until every block pushed is consumed; throws what the consumer threw, or CancelledError
    // once cancelled.
    void drain() {
        std::unique_lock lock(mutex_);
        waitForProducer(lock, [&] { return inFlight_ == 0; });
    }

    // Drops the blocks not consumed yet, stops the consumer and waits for its thread to end.
    void cancel() {
        std::deque<Block> dropped;
        {
            const std::lock_guard lock(mutex_);
            cancelled_ = true;
            dropped.swap(waiting_);
            inFlight_ -= dropped.size();
        }
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }

private:
    template <typename Ready>
    void waitForProducer(std::unique_lock<std::mutex>& lock, Ready ready) {
        if (cancelled_) {
            throw CancelledError();
        }
        producerWaits_ = true;
        changed_.wait(lock, [&] { return failure_ || ready(); });
        producerWaits_ = false;
        if (failure_) {
            std::rethrow_exception(failure_);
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
            } else if (spare_.size() < capacity_) {
                spare_.push_back(std::move(block));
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
    bool cancelled_ = false;
    std::exception_ptr failure_;
    std::jthread thread_;  // last: it starts once the rest is in place
};

}  // namespace nudgerly
