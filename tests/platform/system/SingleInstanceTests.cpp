#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include "files/TempDir.h"
#include "platform/system/SingleInstance.h"

namespace nudgerly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A later start that gives up as soon as the socket does not answer.
const SingleInstance::Reaching atOnce{.startingGrace = 0ms};

using Answer = SingleInstance::Answer;

// Asks from another thread, as a second program would, while this one answers like the running one.
Answer askWhileAnswering(SingleInstance& running, const fs::path& folder) {
    auto asked = std::async(std::launch::async, [folder] { return SingleInstance::showRunningInstance(folder); });
    pollfd request{.fd = running.requestDescriptor(), .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&request, 1, 10'000), 1);
    EXPECT_TRUE(running.takeShowRequests());
    return asked.get();
}

TEST(SingleInstanceTests, OneInstancePerFolderAndALaterStartReachesIt) {
    test::TempDir dir;
    // Longer than a socket address holds, as a deep home folder may be.
    const fs::path folder = dir / std::string(120, 'n') / "Nudgerly";
    std::optional<SingleInstance> first = SingleInstance::claim(folder);
    ASSERT_TRUE(first);
    ASSERT_GE(first->requestDescriptor(), 0);
    EXPECT_FALSE(SingleInstance::claim(folder));
    EXPECT_TRUE(SingleInstance::claim(dir / "other"));  // another home is another instance
    EXPECT_EQ(askWhileAnswering(*first, folder), Answer::willShow);
    EXPECT_FALSE(first->takeShowRequests());  // nothing else waits

    // Gone, it leaves its socket file, which the next instance takes over.
    first.reset();
    EXPECT_EQ(SingleInstance::showRunningInstance(folder, atOnce), Answer::unreachable);
    std::optional<SingleInstance> next = SingleInstance::claim(folder);
    ASSERT_TRUE(next);
    EXPECT_EQ(askWhileAnswering(*next, folder), Answer::willShow);

    // One that cannot be reached is told apart from one that answered, once it had time to start.
    fs::remove(folder / "instance.socket");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(SingleInstance::showRunningInstance(folder, {.startingGrace = 100ms}), Answer::unreachable);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 100ms);
}

TEST(SingleInstanceTests, OnlyTheUserCanReachTheSocket) {
    test::TempDir dir;
    for (const fs::path& folder : {dir / "short", dir / std::string(120, 'n') / "Nudgerly"}) {
        const mode_t previous = ::umask(022);
        const std::optional<SingleInstance> instance = SingleInstance::claim(folder);
        ::umask(previous);
        ASSERT_TRUE(instance);
        struct stat status {};
        ASSERT_EQ(::lstat((folder / "instance.socket").c_str(), &status), 0);
        EXPECT_TRUE(S_ISSOCK(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0600u) << folder;
    }
}

TEST(SingleInstanceTests, ALaterStartWaitsForAFirstThatIsStillStarting) {
    test::TempDir dir;
    const fs::path folder = dir.path();
    // A socket file left by an instance that is gone refuses; then there is none; then the first
    // instance listens.
    SingleInstance::claim(folder).reset();
    std::optional<SingleInstance> first;
    std::promise<void> listening;
    int tries = 1;
    const SingleInstance::Reaching reaching{.startingGrace = 60s, .beforeRetry = [&] {
                                                if (++tries == 2) {
                                                    fs::remove(folder / "instance.socket");
                                                } else {
                                                    first = SingleInstance::claim(folder);
                                                    listening.set_value();
                                                }
                                            }};
    auto asked = std::async(std::launch::async, [&] { return SingleInstance::showRunningInstance(folder, reaching); });
    ASSERT_EQ(listening.get_future().wait_for(10s), std::future_status::ready);
    pollfd request{.fd = first->requestDescriptor(), .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&request, 1, 10'000), 1);
    EXPECT_TRUE(first->takeShowRequests());
    EXPECT_EQ(asked.get(), Answer::willShow);
    EXPECT_EQ(tries, 3);
}

TEST(SingleInstanceTests, ARunningInstanceThatDoesNotAnswerIsNotWaitedForBeyondThePatience) {
    test::TempDir dir;
    const std::optional<SingleInstance> stuck = SingleInstance::claim(dir.path());
    ASSERT_TRUE(stuck);
    EXPECT_EQ(SingleInstance::showRunningInstance(dir.path(), {.patience = 50ms}), Answer::noAnswer);
}

}  // namespace
}  // namespace nudgerly
