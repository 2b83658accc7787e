#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/BlockPipeline.h"
#include "core/Sha256.h"

namespace nudgerly {

// SHA-256 of a stream, hashed on a thread of its own: the producer puts its bytes into blocks and
// goes on while earlier blocks are hashed, so a transfer and the hashing of its bytes take as long as
// the slower of the two rather than both. At most a few blocks wait; beyond that the producer waits.
// Used from one thread at a time.
class PipelinedSha256 {
public:
    // Throws std::system_error when the hashing thread cannot start, std::bad_alloc without memory for
    // a block.
    PipelinedSha256();
    PipelinedSha256(const PipelinedSha256&) = delete;
    PipelinedSha256& operator=(const PipelinedSha256&) = delete;

    // Copies the bytes into the blocks.
    void update(const void* data, std::size_t size);
    // The unfilled rest of the block being filled, never empty: a producer that reads its bytes from
    // somewhere reads them straight into it and then says how many with commit(), saving a copy.
    std::span<char> space();
    // The first `count` bytes of space() were filled.
    void commit(std::size_t count);
    // Waits for every byte handed over and returns the digest in lowercase hex; call once.
    std::string finishHex();

private:
    static constexpr std::size_t blockSize = std::size_t{1} << 20;
    static constexpr std::size_t maximumInFlight = 4;

    // Its bytes keep their length when it comes back as a spare: only a new block is cleared.
    struct Block {
        std::vector<char> bytes = std::vector<char>(blockSize);
        std::size_t size = 0;  // of `bytes`, those filled
    };

    void handOver();

    Sha256 hasher_;  // the hashing thread's alone until the blocks are drained
    Block block_;    // being filled by the producer
    // Last: it goes first, dropping what it had not hashed yet.
    BlockPipeline<Block> blocks_;
};

}  // namespace nudgerly
