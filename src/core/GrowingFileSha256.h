#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/BlockPipeline.h"
#include "core/Sha256.h"
#include "core/UniqueFd.h"

namespace nudgerly {

// SHA-256 of a file while it is being written, read back on a thread of its own as it grows. The
// writer only says how far the file has grown: its bytes are neither copied nor hashed on its thread,
// and the hashing reads them from the page cache just after they were written. Used from one thread
// at a time.
class GrowingFileSha256 {
public:
    // Reads through a descriptor of its own, duplicated from `fd`, which must be open for reading.
    // Throws std::system_error when it gets no descriptor or no thread, std::bad_alloc without memory.
    explicit GrowingFileSha256(int fd);
    GrowingFileSha256(const GrowingFileSha256&) = delete;
    GrowingFileSha256& operator=(const GrowingFileSha256&) = delete;

    // The first `size` bytes of the file are written and stay as they are. Waits while the hashing
    // is many pieces behind.
    void grewTo(int64_t size) noexcept;
    // Waits until every byte the file grew to is hashed and returns the digest in lowercase hex, or
    // nothing when the file could not be read back; call once.
    std::optional<std::string> finishHex();

private:
    // Small enough that a piece read back is still in the processor's cache when it is hashed.
    static constexpr int64_t pieceSize = int64_t{256} << 10;
    // The hashing may fall this many hand-overs of at least a piece behind before the writer waits.
    static constexpr std::size_t handOversInFlight = 64;

    void handOver(int64_t end) noexcept;
    // On the hashing thread: hashes the bytes up to `end`.
    void hashUpTo(int64_t end, const std::stop_token& stop);

    UniqueFd fd_;
    int64_t size_ = 0;
    int64_t handedOver_ = 0;
    bool failed_ = false;
    int64_t hashed_ = 0;  // the hashing thread's alone, like the hasher and the piece
    Sha256 hasher_;
    std::vector<char> piece_;
    // Last: it goes first, dropping what it had not hashed yet.
    BlockPipeline<int64_t> ends_;
};

}  // namespace nudgerly
