/*
 * Tests WriteBehindFile, which takes appended bytes and writes them to a descriptor on a thread it
 * starts, reporting the running total through a callback. Each test opens a fresh file in its own
 * TempDir and checks one behaviour: bytes land in order after what the file already held, a flush
 * writes pending bytes, a failed write surfaces through error(), WrittenBytes waiters are let go
 * when the writer is destroyed, and a thread that cannot start throws.
 */
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/UniqueFd.h"
#include "core/WriteBehindFile.h"
#include "files/TempDir.h"
#include "support/PatternBytes.h"
#include "support/ThreadsCannotStart.h"

namespace nudgerly {
namespace {

using test::patternBytes;

std::string contents(int fd) {
    // Seeks to the end only to learn the size; pread then reads from offset 0 without relying on
    // the file offset.
    std::string text(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    return text;
}

TEST(WriteBehindFileTests, WritesEveryByteInOrderAfterWhatTheFileHeld) {
    constexpr std::size_t kibibyte = 1024;
    // Around the block size, and more blocks than there are to fill.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, 256 * kibibyte, 9 * 256 * kibibyte + 7}) {
        for (const std::size_t piece : {16 * kibibyte, 300 * kibibyte}) {
            const test::TempDir dir;
            const UniqueFd fd(::open((dir / "file").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            // The four existing bytes leave the offset at 4, so the writer must continue after
            // them rather than overwrite them.
            ASSERT_EQ(::write(fd.get(), "kept", 4), 4);
            const std::string stream = patternBytes(size);
            int64_t told = 0;
            // Keeps the last total reported; for size 0 it stays 0 and still matches.
            WriteBehindFile writer(fd.get(), [&](int64_t written) { told = written; });
            for (std::size_t at = 0; at < stream.size(); at += piece) {
                ASSERT_TRUE(writer.append(stream.data() + at, std::min(piece, stream.size() - at)));
            }
            ASSERT_TRUE(writer.drain());
            EXPECT_EQ(told, static_cast<int64_t>(size));
            EXPECT_TRUE(contents(fd.get()) == "kept" + stream) << size << " in pieces of " << piece;
        }
    }
}

TEST(WriteBehindFileTests, AFlushWritesWhatCameWithoutWaitingForMore) {
    const test::TempDir dir;
    const UniqueFd fd(::open((dir / "file").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    std::promise<int64_t> written;
    WriteBehindFile writer(fd.get(), [&](int64_t total) { written.set_value(total); });
    ASSERT_TRUE(writer.append("abc", 3));
    ASSERT_TRUE(writer.flush());
    // Blocks until the callback has run, so the flush only has to start the write, not finish it.
    EXPECT_EQ(written.get_future().get(), 3);
    EXPECT_EQ(contents(fd.get()), "abc");
}

TEST(WriteBehindFileTests, AFailedWriteStopsTheWritingAndTellsWhy) {
    const test::TempDir dir;
    // Opened read-only, so every write fails with EBADF.
    const UniqueFd fd(::open((dir / "file").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    WriteBehindFile writer(fd.get(), [](int64_t) { ADD_FAILURE() << "nothing was written"; });
    const std::string block = patternBytes(std::size_t{1} << 20);
    bool appended = true;
    // Appends go on while blocks are spare; at the latest the drain tells of the failure.
    for (int i = 0; i < 16 && appended; ++i) {
        appended = writer.append(block.data(), block.size());
    }
    // Passes if an append refused the bytes or the drain reported the failure.
    EXPECT_FALSE(appended && writer.drain());
    EXPECT_EQ(writer.error(), EBADF);
}

TEST(WriteBehindFileTests, OthersWaitForBytesWrittenUntilTheWriterGoes) {
    const test::TempDir dir;
    const UniqueFd fd(::open((dir / "file").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    std::shared_ptr<const WrittenBytes> written;
    {
        WriteBehindFile writer(fd.get(), [](int64_t) {});
        written = writer.written();
        ASSERT_TRUE(writer.append("abc", 3));
        ASSERT_TRUE(writer.flush());
        EXPECT_TRUE(written->waitFor(3));
        const std::string stream = patternBytes(std::size_t{3} << 20);
        ASSERT_TRUE(writer.append(stream.data(), stream.size()));
        // Goes away without draining.
    }
    // 4 MiB is more than the 3 + 3 MiB ever appended, so this can only return false once the
    // writer has gone.
    EXPECT_FALSE(written->waitFor(int64_t{4} << 20));
}

TEST(WriteBehindFileTests, AWritingThreadThatCannotStartIsTheCallersError) {
    const test::TempDir dir;
    const UniqueFd fd(::open((dir / "file").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // Makes thread creation fail while it is in scope.
    const test::ThreadsCannotStart noThreads;
    EXPECT_THROW(WriteBehindFile(fd.get(), [](int64_t) {}), std::system_error);
}

}  // namespace
}  // namespace nudgerly
