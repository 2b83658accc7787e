// The clean-up before an HTML mail is read, from any bytes: exactly what the three ICU expressions it
// stands for make of them, and absent exactly where they run out of their work budget or stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "core/Regex.h"
#include "core/Text.h"
#include "sources/gmail/mime/MarkupCleanup.h"

namespace {

using namespace nudgerly;

std::optional<std::string> byExpressions(const std::string& html) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string html(reinterpret_cast<const char*>(data), size);
    if (MarkupCleanup::cleaned(html) != byExpressions(html)) {
        std::abort();
    }
    return 0;
}
