/*
 * Tests GrowingFileSha256, which is given a descriptor to a file being written and told through
 * grewTo how long the file now is; its finishHex gives the SHA-256 hex digest of the bytes up to
 * that length, or nothing when the file turns out shorter. Each test writes a file in a fresh
 * temporary directory and compares against Sha256::hexDigest of the same bytes, or checks how the
 * hasher behaves when destroyed mid-read or when its thread cannot start.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/GrowingFileSha256.h"
#include "core/Sha256.h"
#include "core/UniqueFd.h"
#include "files/TempDir.h"
#include "support/PatternBytes.h"
#include "support/TestEnvironment.h"
#include "support/ThreadsCannotStart.h"

namespace nudgerly {
namespace {

using test::patternBytes;

// O_TRUNC makes each call start from an empty file named growing in the given directory.
UniqueFd createFile(const test::TempDir& dir) {
    return UniqueFd(::open((dir / "growing").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

// ASSERT_EQ in a void helper returns only from the helper: a short write fails the test, but the
// caller carries on.
void append(const UniqueFd& fd, std::string_view piece) {
    ASSERT_EQ(::write(fd.get(), piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
}

TEST(GrowingFileSha256Tests, HashesTheFileAsItGrowsFromWhatItAlreadyHeld) {
    constexpr std::size_t kibibyte = 1024;
    // Around the read-back piece, written in pieces smaller and larger than it, and with bytes kept
    // from before the hashing began.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, 256 * kibibyte, 256 * kibibyte + 1, 3 * 1024 * kibibyte + 5}) {
        for (const std::size_t piece : {16 * kibibyte, 300 * kibibyte}) {
            // kept is either 0 or up to 100 KiB + 3 bytes already on disk before the hasher
            // exists; min keeps it within size, so for size 1 it is 1.
            for (const std::size_t kept : {std::size_t{0}, std::min(size, 100 * kibibyte + 3)}) {
                const test::TempDir dir;
                const UniqueFd fd = createFile(dir);
                const std::string stream = patternBytes(size);
                append(fd, std::string_view(stream).substr(0, kept));
                GrowingFileSha256 hasher(fd.get());
                // Reports the bytes that were already held before anything is appended.
                hasher.grewTo(static_cast<int64_t>(kept));
                for (std::size_t at = kept; at < stream.size(); at += piece) {
                    append(fd, std::string_view(stream).substr(at, piece));
                    // The last piece may be short: for size 256 KiB + 1 in 300 KiB pieces with
                    // kept 0, the single grewTo reports the size, not 300 KiB.
                    hasher.grewTo(static_cast<int64_t>(std::min(at + piece, stream.size())));
                }
                EXPECT_EQ(hasher.finishHex(), Sha256::hexDigest(stream))
                    << size << " in pieces of " << piece << " after " << kept;
            }
        }
    }
}

TEST(GrowingFileSha256Tests, AFileShorterThanItWasSaidToBeHasNoDigest) {
    const test::TempDir dir;
    const UniqueFd fd = createFile(dir);
    append(fd, patternBytes(1000));
    GrowingFileSha256 hasher(fd.get());
    // Claims 2000 bytes where only 1000 exist, so reading up to the claimed length comes up short.
    hasher.grewTo(2000);
    EXPECT_EQ(hasher.finishHex(), std::nullopt);
}

TEST(GrowingFileSha256Tests, GoesAwayWhileHashingAtOnceAndLeavesTheWritersDescriptor) {
    using namespace std::chrono_literals;
    const test::TempDir dir;
    const UniqueFd fd = createFile(dir);
    // A terabyte-long hole: read back as zeros to its end, it would take many minutes.
    constexpr int64_t terabyte = int64_t{1} << 40;
    // ftruncate lengthens the file to 2^40 bytes without writing any data.
    ASSERT_EQ(::ftruncate(fd.get(), terabyte), 0);
    const uint64_t readBefore = test::bytesReadByThisProcess();
    std::optional<GrowingFileSha256> hasher(std::in_place, fd.get());
    hasher->grewTo(terabyte);
    // Gone only once the hashing is under way, rather than while the block still waits.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits up to ten seconds for this process to have read 16 MiB, showing the hasher's reading
    // has begun.
    while (test::bytesReadByThisProcess() - readBefore < (uint64_t{16} << 20) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_GE(test::bytesReadByThisProcess() - readBefore, uint64_t{16} << 20);
    const auto before = std::chrono::steady_clock::now();
    // Destroying the hasher mid-read must return within ten seconds instead of reading on to the
    // terabyte's end.
    hasher.reset();
    const auto goingAway = std::chrono::steady_clock::now() - before;
    EXPECT_LT(goingAway, 10s);
    // It read through a descriptor of its own: the writer's is still open.
    EXPECT_EQ(::pwrite(fd.get(), "x", 1, 0), 1);
}

TEST(GrowingFileSha256Tests, AHashingThreadThatCannotStartIsTheCallersError) {
    const test::TempDir dir;
    const UniqueFd fd = createFile(dir);
    const test::ThreadsCannotStart noThreads;
    // The braces make a temporary, so the exception must come from the constructor itself.
    EXPECT_THROW(GrowingFileSha256{fd.get()}, std::system_error);
}

}  // namespace
}  // namespace nudgerly
