#include "core/PipelinedSha256.h"

#include <algorithm>
#include <utility>

namespace nudgerly {

PipelinedSha256::PipelinedSha256()
    : blocks_(maximumInFlight, [this](std::vector<char>& block, const std::stop_token&) {
          hasher_.update(block.data(), block.size());
          block.clear();
      }) {
    block_.reserve(blockSize);
}

void PipelinedSha256::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const std::size_t taken = std::min(size, blockSize - block_.size());
        block_.insert(block_.end(), bytes, bytes + taken);
        bytes += taken;
        size -= taken;
        if (block_.size() == blockSize) {
            handOver();
        }
    }
}

void PipelinedSha256::handOver() {
    std::vector<char> next = blocks_.spare().value_or(std::vector<char>{});
    next.reserve(blockSize);
    blocks_.push(std::exchange(block_, std::move(next)));
}

std::string PipelinedSha256::finishHex() {
    if (!block_.empty()) {
        blocks_.push(std::move(block_));
    }
    blocks_.drain();
    return Sha256::hex(hasher_.finish());
}

}  // namespace nudgerly
