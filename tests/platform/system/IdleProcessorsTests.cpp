#include <chrono>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/system/IdleProcessors.h"

namespace nudgerly {
namespace {

using IdleProcessors::Ticks;

// As Linux writes it: the whole first, then each processor; the last two fields are guest time,
// already counted in user and nice. Time at lower priority (nice, the second) and stolen time (the
// eighth) are not idle.
const std::string procStat =
    "cpu  500 0 100 1400 0 0 0 0 0 0\n"
    "cpu0 100 0 50 350 0 0 0 0 40 0\n"
    "cpu1 100 100 0 300 0 0 0 0 0 0\n"
    "cpu2 100 0 50 345 5 0 0 0 0 0\n"
    "cpu3 100 0 0 350 0 0 0 50 0 0\n"
    "intr 12345 0 0\nctxt 99\nbtime 1700000000\nprocs_running 3\n";

TEST(IdleProcessorsTests, TicksAreSummedOverTheUsableProcessors) {
    EXPECT_EQ(IdleProcessors::ticksIn(procStat), (Ticks{.processors = 4, .idle = 1350, .total = 2000}));
    EXPECT_EQ(IdleProcessors::ticksIn(procStat, std::set<int>{1, 3}),
              (Ticks{.processors = 2, .idle = 650, .total = 1000}));
    EXPECT_EQ(IdleProcessors::ticksIn(procStat, std::set<int>{7}), std::nullopt);
    // Older kernels write fewer fields; a line that does not read is left out.
    EXPECT_EQ(IdleProcessors::ticksIn("cpu0 1 2 3 4\ncpu1 1 x 3 4\ncpu2 5\ncpux 1 1 1 1\n"),
              (Ticks{.processors = 1, .idle = 4, .total = 10}));
    EXPECT_EQ(IdleProcessors::ticksIn(""), std::nullopt);
}

TEST(IdleProcessorsTests, IdleProcessorsAreTheIdleShareOfTheTimeThatPassed) {
    const Ticks before{.processors = 8, .idle = 1000, .total = 2000};
    // 800 ticks passed over eight processors, 400 of them idle: four processors' worth.
    EXPECT_DOUBLE_EQ(*IdleProcessors::idleBetween(before, {.processors = 8, .idle = 1400, .total = 2800}), 4.0);
    EXPECT_DOUBLE_EQ(*IdleProcessors::idleBetween(before, {.processors = 8, .idle = 1000, .total = 2800}), 0.0);
    EXPECT_EQ(IdleProcessors::idleBetween(before, before), std::nullopt);
    EXPECT_EQ(IdleProcessors::idleBetween(before, {.processors = 8, .idle = 900, .total = 2800}), std::nullopt);
    EXPECT_EQ(IdleProcessors::idleBetween(before, {.processors = 4, .idle = 1400, .total = 2800}), std::nullopt);
}

TEST(IdleProcessorsTests, ThisComputerSaysHowManyOfItsProcessorsAreIdle) {
    const auto idle = IdleProcessors::measure(std::chrono::milliseconds(200));
    ASSERT_TRUE(idle.has_value());
    EXPECT_GE(*idle, 0.0);
    EXPECT_LE(*idle, static_cast<double>(std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace nudgerly
