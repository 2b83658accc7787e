#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "state/SearchTexts.h"

namespace nudgerly {
namespace {

TEST(SearchTextsTest, AQueryIsFoundOnlyWithinOneItemsText) {
    SearchTexts texts;
    for (const char* text : {"dana invoice", "", "ab", "cd", "x", "ü vü"}) {
        texts.add(text);
    }
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts.at(0), "dana invoice");
    EXPECT_EQ(texts.at(1), "");
    EXPECT_EQ(texts.at(3), "cd");
    const auto holding = [&](std::string_view query) {
        std::vector<std::size_t> found;
        const std::vector<bool> matches = texts.containing(query);
        for (std::size_t index = 0; index < matches.size(); ++index) {
            if (matches[index]) {
                found.push_back(index);
            }
        }
        return found;
    };
    using Found = std::vector<std::size_t>;
    EXPECT_EQ(holding("invoice"), Found{0});
    EXPECT_EQ(holding("dana invoice"), Found{0});
    EXPECT_EQ(holding("dana invoice "), Found{});
    // The texts lie side by side in one buffer: a query spanning two of them matches neither, and the
    // texts after it are still searched.
    EXPECT_EQ(holding("bc"), Found{});
    EXPECT_EQ(holding("einvoice"), Found{});
    EXPECT_EQ(holding("x"), Found{4});
    EXPECT_EQ(holding("xü"), Found{});
    EXPECT_EQ(holding("a"), (Found{0, 2}));
    EXPECT_EQ(holding("c"), (Found{0, 3}));
    EXPECT_EQ(holding("eab"), Found{});
    // The search looks for a query's least common byte first, wherever it lies in the query.
    EXPECT_EQ(holding("ice"), Found{0});
    EXPECT_EQ(holding("dan"), Found{0});
    EXPECT_EQ(holding("ü v"), Found{5});
    EXPECT_EQ(holding("ü"), Found{5});
    EXPECT_EQ(holding("üvü"), Found{});
}

}  // namespace
}  // namespace nudgerly
