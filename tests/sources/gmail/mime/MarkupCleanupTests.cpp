#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "reference/MarkupExpressions.h"
#include "sources/gmail/mime/MarkupCleanup.h"

namespace nudgerly {
namespace {

using reference::markupCleanedByExpressions;

TEST(MarkupCleanupTests, CleansAsTheExpressionsDoOnAnyText) {
    EXPECT_EQ(MarkupCleanup::cleaned("<p>a</p><\u017Ftyle>x</STYLE ><img src=x><lin\u212A href=y><\uFB06yle>y</style>"),
              "<p>a</p><br>");
    // Names spelled with the characters that fold into ASCII, joined ones, every kind of blank, line
    // ends (CR LF is one step of "."), characters beyond the BMP (two UTF-16 units) and bytes that are
    // not UTF-8.
    const std::vector<std::string> alphabet = {
        "<",      ">",      "</",     "/",      " ",     "\r\n",       "\r",         "\t",         "\u2003",
        "\u0085", "x",      "1",      "_",      "=",     "\"",         "\u00E9",     "\U0001F600", "\u0301",
        "\u00AD", "\u200D", "script", "SCRIPT", "style", "\u017Ftyle", "\uFB06yle",  "svg",        "head",
        "iframe", "object", "embed",  "img",    "video", "audio",      "source",     "lin\u212A",  "LINK",
        "p",      "P",      "div",    "h1",     "H6",    "h7",         "blockquote", "section",    "article",
        "table",  "tr",     "\u00DF", "\u0130", "\xFF"};
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        std::string sample;
        const auto length = random() % 32;
        for (std::size_t i = 0; i < length; ++i) {
            sample += alphabet[random() % alphabet.size()];
        }
        ASSERT_EQ(MarkupCleanup::cleaned(sample), markupCleanedByExpressions(sample)) << sample;
    }
}

std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// The fewest copies of `piece` before `rest` with which the expressions give up.
int fewestCopiesGivingUp(const std::string& piece, const std::string& rest) {
    int low = 1;
    int high = 1;
    while (markupCleanedByExpressions(repeated(piece, high) + rest)) {
        low = high;
        high *= 2;
    }
    while (low + 1 < high) {
        const int middle = (low + high) / 2;
        (markupCleanedByExpressions(repeated(piece, middle) + rest) ? low : high) = middle;
    }
    return high;
}

TEST(MarkupCleanupTests, GivesUpWhereTheExpressionsGiveUp) {
    // Openings that never close each cost a scan to the end, until the work budget runs out.
    for (const auto& [piece, rest] : {std::pair<std::string, std::string>{"<script>", "text"},
                                      {"<style>\r\n", repeated("\r\n", 2000)},
                                      {"<script", "<p>Hello</p>"},
                                      {"<svg a=b>", "</svg x>"},
                                      {"<img", std::string(3000, 'x')}}) {
        const int fewest = fewestCopiesGivingUp(piece, rest);
        EXPECT_TRUE(MarkupCleanup::cleaned(repeated(piece, fewest - 1) + rest)) << piece << " " << fewest;
        EXPECT_FALSE(MarkupCleanup::cleaned(repeated(piece, fewest) + rest)) << piece << " " << fewest;
    }
    // A long run of blanks in a closing tag outgrows the matcher's stack, one state per blank.
    for (const auto& [before, after] : {std::pair<std::string, std::string>{"<script></script", ">"},
                                        {"<svg a></svg", "x"},
                                        {"</p", ">"},
                                        {"</tr", ">"}}) {
        const std::size_t stateSize = before.starts_with("</") ? 5 : 6;
        std::vector<bool> cleaned;
        for (std::size_t blanks = 2'000'000 / stateSize - 6; blanks < 2'000'000 / stateSize; ++blanks) {
            std::string html = before;
            html.append(blanks, ' ').append(after);
            cleaned.push_back(markupCleanedByExpressions(html).has_value());
            ASSERT_EQ(MarkupCleanup::cleaned(html).has_value(), cleaned.back()) << before << blanks;
        }
        EXPECT_TRUE(cleaned.front() && !cleaned.back()) << before;
    }
}

}  // namespace
}  // namespace nudgerly
