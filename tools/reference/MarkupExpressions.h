#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/Regex.h"
#include "core/Text.h"

// The HTML mail's clean-up as three ICU expressions make it, within the same work budget: what
// MarkupCleanup must equal on any bytes, for its tests and its fuzz target.
namespace nudgerly::reference {

inline std::optional<std::string> markupCleanedByExpressions(const std::string& html) {
    static const Regex contentless(R"((?is)<(script|style|head|iframe|object|embed|svg)\b[^>]*>.*?</\1\s*>)");
    static const Regex media(R"((?is)<(img|video|audio|source|link)\b[^>]*>)");
    static const Regex blockEnds(R"((?i)</(p|div|h[1-6]|blockquote|section|article|table|tr)\s*>)");
    std::optional<icu::UnicodeString> text = text::toUnicode(html);
    for (const auto& [pattern, replacement] : {std::pair{&contentless, u""}, {&media, u""}, {&blockEnds, u"$0<br>"}}) {
        text = pattern->replacingAllWithinBudget(*text, icu::UnicodeString(replacement));
        if (!text) {
            return std::nullopt;
        }
    }
    return text::toUtf8(*text);
}

}  // namespace nudgerly::reference
