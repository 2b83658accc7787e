#include "core/GrowingFileSha256.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace nudgerly {
namespace {

UniqueFd duplicated(int fd) {
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy) {
        throw std::system_error(errno, std::generic_category());
    }
    return copy;
}

}  // namespace

GrowingFileSha256::GrowingFileSha256(int fd)
    : fd_(duplicated(fd)),
      piece_(static_cast<std::size_t>(pieceSize)),
      ends_(handOversInFlight, [this](int64_t& end, const std::stop_token& stop) { hashUpTo(end, stop); }) {}

void GrowingFileSha256::grewTo(int64_t size) noexcept {
    size_ = size;
    // Handed over once a whole piece waits rather than for each write.
    if (size_ - handedOver_ >= pieceSize) {
        handOver(size_);
    }
}

void GrowingFileSha256::handOver(int64_t end) noexcept {
    if (failed_) {
        return;
    }
    try {
        ends_.push(end);
        handedOver_ = end;
    } catch (...) {
        failed_ = true;
    }
}

std::optional<std::string> GrowingFileSha256::finishHex() {
    if (size_ > handedOver_) {
        handOver(size_);
    }
    if (!failed_) {
        try {
            ends_.drain();
        } catch (...) {
            failed_ = true;
        }
    }
    if (failed_) {
        return std::nullopt;
    }
    return Sha256::hex(hasher_.finish());
}

void GrowingFileSha256::hashUpTo(int64_t end, const std::stop_token& stop) {
    while (hashed_ < end && !stop.stop_requested()) {
        const auto wanted = static_cast<std::size_t>(std::min<int64_t>(pieceSize, end - hashed_));
        const ssize_t count = ::pread(fd_.get(), piece_.data(), wanted, hashed_);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw std::system_error(errno, std::generic_category());
        }
        if (count == 0) {
            throw std::system_error(EIO, std::generic_category(), "shorter than it was said to be");
        }
        hasher_.update(piece_.data(), static_cast<std::size_t>(count));
        hashed_ += count;
    }
}

}  // namespace nudgerly
