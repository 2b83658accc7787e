/*
 * Checks ChunkedList against std::vector as a model: random inserts and erasures must leave the
 * same elements in the same order, copies taken before an edit must keep their contents, and
 * partitionPoint must agree with std::ranges::lower_bound on a sorted list. valuesOf reads a list
 * both by index and by iteration and fails the test if the two disagree, so every comparison
 * checks both ways of reading.
 */
#include <cstddef>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/ChunkedList.h"

namespace nudgerly {
namespace {

std::vector<int> valuesOf(const ChunkedList<int>& list) {
    std::vector<int> values;
    for (std::size_t i = 0; i < list.size(); ++i) {
        values.push_back(list[i]);
    }
    EXPECT_EQ(values, std::vector<int>(list.begin(), list.end()));  // walking and indexing agree
    return values;
}

// Inserts and erases anywhere, enough to split chunks and empty them, in a list and in its copies.
TEST(ChunkedListTest, EditsAnswerAsAVectorAndLeaveCopiesAlone) {
    // The fixed seed 3 gives the same sequence of edits on every run, so a reported step number
    // reproduces.
    std::mt19937 random(3);
    std::vector<int> expected(1'500);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<int>(i) * 2;
    }
    ChunkedList<int> list(expected);
    ASSERT_EQ(valuesOf(list), expected);
    for (int step = 0; step < 6'000; ++step) {
        // Copied before the edit and checked at every 97th step against kept, so an edit through
        // list that also changed the copy would show.
        const ChunkedList<int> before = list;
        const std::vector<int> kept = expected;
        // Inserts win at first, then erasures empty the list.
        if (!expected.empty() && random() % 100 < (step < 3'000 ? 30u : 80u)) {
            const std::size_t at = random() % expected.size();
            list.erase(at);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            // There are expected.size() + 1 positions, so inserting at the very end (at == size)
            // is covered too.
            const std::size_t at = random() % (expected.size() + 1);
            list.insert(at, step);
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), step);
        }
        ASSERT_EQ(list.size(), expected.size());
        // Full comparisons only every 97th step keep the 6000 steps quick; the size is still
        // checked at every step.
        if (step % 97 == 0) {
            ASSERT_EQ(valuesOf(list), expected) << "step " << step;
            ASSERT_EQ(valuesOf(before), kept) << "the copy before step " << step;
        }
    }
    EXPECT_EQ(valuesOf(list), expected);
}

TEST(ChunkedListTest, FindsTheEndOfASortedListsFirstPart) {
    std::vector<int> sorted;
    for (int i = 0; i < 2'000; ++i) {
        // i / 3 gives each value three times (0,0,0,1,1,1,…), ending at 666 for i = 1999.
        sorted.push_back(i / 3);
    }
    const ChunkedList<int> list(sorted);
    // Values below the first, at the edges of runs, and past the last: 171 first appears at index
    // 513, while 667 and 1000 both give 2000, the list's size.
    for (const int value : {-1, 0, 1, 170, 171, 512, 666, 667, 1'000}) {
        const auto expected = std::ranges::lower_bound(sorted, value) - sorted.begin();
        EXPECT_EQ(list.partitionPoint([&](int each) { return each < value; }), static_cast<std::size_t>(expected))
            << value;
    }
    // An empty list answers 0 even when the predicate holds for everything.
    EXPECT_EQ(ChunkedList<int>().partitionPoint([](int) { return true; }), 0u);
}

}  // namespace
}  // namespace nudgerly
