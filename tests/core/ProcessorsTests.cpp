/*
 * Tests how Processors reads a control-group CPU limit from its text, and that parallelWidth and
 * Processors::availableToThisProcess follow the processors the thread is pinned to.
 */
#include <gtest/gtest.h>

#include "core/ParallelWork.h"
#include "core/Processors.h"
#include "support/PinnedThread.h"

namespace nudgerly {
namespace {

TEST(ProcessorsTests, AControlGroupLimitPaysForWholeProcessorsRoundedUp) {
    // Quota over period, rounded up: 150000/100000 is 1.5 and pays for 2, and 5000/100000 rounds
    // up to 1.
    EXPECT_EQ(Processors::allowedBy("200000 100000\n"), 2);
    EXPECT_EQ(Processors::allowedBy("150000 100000"), 2);
    EXPECT_EQ(Processors::allowedBy("5000 100000"), 1);
    EXPECT_EQ(Processors::allowedBy("max 100000"), std::nullopt);
    EXPECT_EQ(Processors::allowedBy("-1 100000"), std::nullopt);  // cgroup v1's "no limit"
    // Malformed or overflowing text may give no limit or a limit, but never fewer than one
    // processor.
    for (const char* unreadable : {"", "100000", "1x 100000", "100000 0", "9223372036854775807 1"}) {
        const auto allowed = Processors::allowedBy(unreadable);
        EXPECT_TRUE(!allowed || *allowed >= 1) << unreadable;
    }
}

TEST(ProcessorsTests, ParallelWorkIsAsWideAsTheProcessorsTheProgramMayUse) {
    const auto two = test::firstAllowedProcessors(2);
    // Skips when a control-group limit below two would cap the width.
    if (two.size() < 2 || Processors::controlGroupLimit().value_or(2) < 2) {
        GTEST_SKIP() << "fewer than two processors to run on";
    }
    // As `taskset` would leave a program started under it.
    std::size_t width = 0;
    int processors = 0;
    test::onProcessors(two, [&] {
        width = parallelWidth(100, 100);
        processors = Processors::availableToThisProcess();
    });
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(processors, 2);
    test::onProcessors(test::firstAllowedProcessors(1), [&] { width = parallelWidth(100, 100); });
    EXPECT_EQ(width, 1u);
    // The width never exceeds the task count, and is at least one even for zero tasks.
    EXPECT_EQ(parallelWidth(1, 100), 1u);
    EXPECT_EQ(parallelWidth(0, 0), 1u);
}

}  // namespace
}  // namespace nudgerly
