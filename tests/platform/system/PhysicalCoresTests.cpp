/*
 * Tests PhysicalCores::countIn, which reads text in the format Linux uses to list processors and
 * counts distinct cores, optionally only among the processor numbers in a given set. It also tests
 * availableToThisProcess on the running machine. The processor helper builds one record per
 * hardware thread. Threads sharing a physical id and core id count once, a record with no core id
 * counts on its own, and text with no processor records gives 0.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/system/PhysicalCores.h"
#include "support/PinnedThread.h"

namespace nudgerly {
namespace {

// Builds one record ending in a blank line; only the processor number, physical id and core id
// vary, so records differ in just those three fields.
std::string processor(int number, int package, int core) {
    return "processor\t: " + std::to_string(number) +
           "\nvendor_id\t: GenuineIntel\nphysical id\t: " + std::to_string(package) +
           "\nsiblings\t: 4\ncore id\t\t: " + std::to_string(core) + "\ncpu cores\t: 2\nflags\t\t: fpu vme\n\n";
}

TEST(PhysicalCoresTests, HardwareThreadsOfOneCoreCountOnce) {
    // Two cores with two threads each, listed as Linux lists them: first threads first.
    EXPECT_EQ(PhysicalCores::countIn(processor(0, 0, 0) + processor(1, 0, 1) + processor(2, 0, 0) + processor(3, 0, 1)),
              2);
    // Two sockets reuse the same core ids.
    EXPECT_EQ(PhysicalCores::countIn(processor(0, 0, 0) + processor(1, 0, 1) + processor(2, 1, 0) + processor(3, 1, 1)),
              4);
    // No blank line at the end, Windows line ends, no physical id at all.
    EXPECT_EQ(PhysicalCores::countIn("processor : 0\r\ncore id : 0\r\nprocessor : 1\r\ncore id : 3"), 2);
}

TEST(PhysicalCoresTests, ProcessorsWithoutCoreIdsEachCount) {
    const std::string arm =
        "processor\t: 0\nBogoMIPS\t: 48.00\nCPU part\t: 0xd08\n\n"
        "processor\t: 1\nBogoMIPS\t: 48.00\nCPU part\t: 0xd08\n\n"
        "processor\t: 2\nBogoMIPS\t: 48.00\n\nHardware\t: BCM2835\n";
    // None of the three records has a core id, so each counts, giving 3; the Hardware line after
    // the last blank line starts no record.
    EXPECT_EQ(PhysicalCores::countIn(arm), 3);
    EXPECT_EQ(PhysicalCores::countIn(""), 0);
    EXPECT_EQ(PhysicalCores::countIn("MemTotal: 1 kB\n"), 0);
}

TEST(PhysicalCoresTests, OnlyProcessorsTheProcessMayUseCount) {
    const std::string twoCoresFourThreads =
        processor(0, 0, 0) + processor(1, 0, 1) + processor(2, 0, 0) + processor(3, 0, 1);
    EXPECT_EQ(PhysicalCores::countIn(twoCoresFourThreads, std::set<int>{0, 2}), 1);  // siblings
    EXPECT_EQ(PhysicalCores::countIn(twoCoresFourThreads, std::set<int>{0, 1}), 2);
    // Processor 9 matches no record, so only processor 3 is counted, and its single core gives 1.
    EXPECT_EQ(PhysicalCores::countIn(twoCoresFourThreads, std::set<int>{3, 9}), 1);
    EXPECT_EQ(PhysicalCores::countIn(twoCoresFourThreads, std::set<int>{}), 0);
    EXPECT_EQ(PhysicalCores::countIn("processor : 0\nprocessor : 1\nprocessor : 2\n", std::set<int>{1, 2}), 2);
}

TEST(PhysicalCoresTests, AProgramKeptToOneProcessorHasOneCore) {
    int cores = 0;
    // The count is taken inside test::onProcessors with the one processor given by
    // test::firstAllowedProcessors, so it must come out as 1.
    test::onProcessors(test::firstAllowedProcessors(1), [&] { cores = PhysicalCores::availableToThisProcess(); });
    EXPECT_EQ(cores, 1);
    EXPECT_GE(PhysicalCores::availableToThisProcess(), 1);
}

}  // namespace
}  // namespace nudgerly
