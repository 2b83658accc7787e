#include <algorithm>
#include <new>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "LargeAllocationsFail.h"
#include "core/PipelinedSha256.h"
#include "core/Sha256.h"
#include "support/PatternBytes.h"
#include "support/ThreadsCannotStart.h"

namespace nudgerly {
namespace {

using test::patternBytes;

std::string pipelinedDigest(const std::string& stream, std::size_t piece) {
    PipelinedSha256 hasher;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        hasher.update(stream.data() + at, std::min(piece, stream.size() - at));
    }
    return hasher.finishHex();
}

TEST(PipelinedSha256Tests, GivesTheDigestOfTheWholeStreamWhateverItsPieces) {
    constexpr std::size_t mebibyte = std::size_t{1} << 20;
    // Around the hashing thread's block size, and more blocks than may wait at once.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, mebibyte - 1, mebibyte, mebibyte + 1, 9 * mebibyte + 7}) {
        for (const std::size_t piece : {std::size_t{1} << 14, mebibyte + 3}) {
            const std::string stream = patternBytes(size);
            EXPECT_EQ(pipelinedDigest(stream, piece), Sha256::hexDigest(stream)) << size << " in pieces of " << piece;
        }
    }
}

// Neither ends the process: each is the error of the caller, who then has no hasher.
TEST(PipelinedSha256Tests, AThreadOrABlockThatCannotBeHadIsTheCallersError) {
    {
        const test::ThreadsCannotStart noThreads;
        EXPECT_THROW(PipelinedSha256{}, std::system_error);
    }
    const test::LargeAllocationsFail noMemory(std::size_t{1} << 20);
    EXPECT_THROW(PipelinedSha256{}, std::bad_alloc);
}

}  // namespace
}  // namespace nudgerly
