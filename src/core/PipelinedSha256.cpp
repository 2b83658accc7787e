/*
 * Feeds a stream into 1 MiB blocks. update copies bytes in through space and commit, and each full
 * block is pushed into blocks_, which hashes it on another thread. finishHex pushes the partial
 * last block and drains before reading the digest.
 */
#include "core/PipelinedSha256.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

namespace nudgerly {

PipelinedSha256::PipelinedSha256()
    : blocks_(maximumInFlight, [this](Block& block, const std::stop_token&) {
          hasher_.update(block.bytes.data(), block.size);
          // Cleared so that the block can come back as a spare.
          block.size = 0;
      }) {}

void PipelinedSha256::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const std::span<char> room = space();
        const std::size_t taken = std::min(size, room.size());
        std::memcpy(room.data(), bytes, taken);
        commit(taken);
        bytes += taken;
        size -= taken;
    }
}

std::span<char> PipelinedSha256::space() {
    return std::span<char>(block_.bytes).subspan(block_.size);
}

void PipelinedSha256::commit(std::size_t count) {
    // Clamped, so a count larger than space() never pushes size past the block.
    block_.size += std::min(count, blockSize - block_.size);
    if (block_.size == blockSize) {
        handOver();
    }
}

void PipelinedSha256::handOver() {
    std::optional<Block> spare = blocks_.spare();
    // A returned spare is reused, which avoids allocating a new megabyte for every block.
    Block next = spare ? std::move(*spare) : Block{};
    blocks_.push(std::exchange(block_, std::move(next)));
}

std::string PipelinedSha256::finishHex() {
    if (block_.size > 0) {
        blocks_.push(std::move(block_));
    }
    blocks_.drain();
    return Sha256::hex(hasher_.finish());
}

}  // namespace nudgerly
