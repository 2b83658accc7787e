/*
 * Lets a producer append bytes to a file descriptor while a separate thread writes them. The
 * producer fills `block_` and, once it is full or flushed, pushes it into `blocks_`, whose thread
 * runs `writeBlock`. `writeBlock` writes the whole block, adds to `written_`, then tells `wrote_`
 * and `shared_` the new total. Every producer step runs through `unlessFailed`, which keeps the
 * first error in `error_` and skips all later steps.
 */
#include "core/WriteBehindFile.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace nudgerly {

bool WrittenBytes::waitFor(int64_t count) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked again on each wakeup. Once `end()` has been called, callers whose
    // count was never reached get false instead of waiting forever.
    changed_.wait(lock, [&] { return count_ >= count || ended_; });
    return count_ >= count;
}

void WrittenBytes::set(int64_t count) {
    {
        std::lock_guard lock(mutex_);
        count_ = count;
    }
    // All waiters are woken, since each one waits for a different count.
    changed_.notify_all();
}

void WrittenBytes::end() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

WriteBehindFile::WriteBehindFile(int fd, std::function<void(int64_t)> wrote)
    : fd_(fd),
      wrote_(std::move(wrote)),
      blocks_(blocksInFlight, [this](std::vector<char>& block, const std::stop_token&) { writeBlock(block); }) {
    // The first block gets its full capacity up front, so `append` never reallocates while filling
    // it.
    block_.reserve(blockSize);
}

WriteBehindFile::~WriteBehindFile() {
    blocks_.cancel();
    // Those waiting for bytes that will never come are let go.
    shared_->end();
}

template <typename Step>
bool WriteBehindFile::unlessFailed(Step step) {
    // The first failure sticks, and no step runs after it.
    if (error_ != 0) {
        return false;
    }
    try {
        step();
        return true;
    } catch (const std::system_error& failure) {
        // A system_error whose code is zero is still recorded as EIO, so `error_ != 0` always
        // means a failure.
        error_ = failure.code().value() != 0 ? failure.code().value() : EIO;
    } catch (const std::bad_alloc&) {
        error_ = ENOMEM;
    }
    return false;
}

bool WriteBehindFile::append(const char* data, std::size_t size) {
    return unlessFailed([&] {
        while (size > 0) {
            // Example: with 262,000 of the 262,144 bytes filled, appending 1,000 bytes takes 144,
            // hands the block over, then puts the other 856 into the next block.
            const std::size_t taken = std::min(size, blockSize - block_.size());
            block_.insert(block_.end(), data, data + taken);
            data += taken;
            size -= taken;
            if (block_.size() == blockSize) {
                handOver();
            }
        }
    });
}

bool WriteBehindFile::flush() {
    return unlessFailed([&] {
        if (!block_.empty()) {
            handOver();
        }
    });
}

void WriteBehindFile::handOver() {
    // A spare vector from the pipeline is reused if one is offered. The full block is moved out,
    // and `next` becomes the block being filled.
    std::vector<char> next = blocks_.spare().value_or(std::vector<char>{});
    next.reserve(blockSize);
    blocks_.push(std::exchange(block_, std::move(next)));
}

bool WriteBehindFile::drain() {
    // If the flush fails, the pipeline is not drained.
    return flush() && unlessFailed([&] { blocks_.drain(); });
}

// On the writing thread.
void WriteBehindFile::writeBlock(std::vector<char>& block) {
    std::size_t done = 0;
    while (done < block.size()) {
        // A short write loops on the rest of the block. EINTR retries without moving forward.
        const ssize_t count = ::write(fd_, block.data() + done, block.size() - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int failure = errno;
            // Waiters are let go before the throw, because the bytes they wait for will never be
            // written.
            shared_->end();
            throw std::system_error(failure, std::generic_category());
        }
        done += static_cast<std::size_t>(count);
        written_ += count;
    }
    block.clear();
    wrote_(written_);
    shared_->set(written_);
}

}  // namespace nudgerly
