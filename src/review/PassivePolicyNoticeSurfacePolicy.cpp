#include "review/PassivePolicyNoticeSurfacePolicy.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <unicode/unistr.h>

#include "core/Regex.h"
#include "core/Text.h"

namespace nudgerly::PassivePolicyNoticeSurfacePolicy {
namespace {

const Regex& notice() {
    static const Regex pattern(
        R"(\b(?:privacy (?:notice|notices|policy|policies)|terms (?:of (?:service|use)|and conditions)|legal (?:notice|notices|terms)|cookie (?:notice|policy)|data protection (?:notice|policy))\b)",
        Regex::caseInsensitive);
    return pattern;
}

const Regex& update() {
    static const Regex pattern(
        R"(\b(?:(?:we['’]?re|we are) (?:updating|changing|revising)|(?:we['’]?ve|we have) (?:updated|changed|revised)|changes? to|updates? to|updated|revised|new)\b)",
        Regex::caseInsensitive);
    return pattern;
}

const Regex& noAction() {
    static const Regex pattern(
        R"(\b(?:no action (?:is )?(?:required|needed)|you (?:do not|don['’]?t) need to (?:do|take) anything|nothing (?:is )?required (?:from|of) you)\b)",
        Regex::caseInsensitive);
    return pattern;
}

const Regex& actionRequired() {
    static const Regex pattern(
        R"(\b(?:action required|you (?:must|need to|are required to)|required to|must (?:accept|agree|consent|acknowledge|confirm|sign)|(?:accept|agree to|consent to|acknowledge|confirm|sign) (?:the |our |these )?(?:updated |new |revised )?(?:terms|privacy (?:notice|policy))|(?:account|access) (?:will|may) be (?:closed|restricted|suspended|limited)|to (?:keep|continue using|avoid losing) (?:your )?(?:account|access))\b)",
        Regex::caseInsensitive);
    return pattern;
}

// The words one of which every notice the patterns find holds. Checked first, as a queue of thousands
// of mails would otherwise run the regular expressions on each; in the text's bytes unless a character
// of it folds into ASCII letters.
constexpr std::array<std::string_view, 5> noticeWords{"privacy", "terms", "legal", "cookie", "data protection"};

bool isAscii(std::string_view text) {
    return std::ranges::none_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool holdsANoticeWord(std::string_view asciiText) {
    const std::string lower = text::asciiLowercased(asciiText);
    return std::ranges::any_of(noticeWords,
                               [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

// The same for text with other characters, some of which match the words' letters under the patterns'
// case-insensitive matching (a long s, a Kelvin sign): what they match folds to the word, so the text's
// case folding holds the word whenever the patterns can find it.
bool foldingHoldsANoticeWord(const icu::UnicodeString& text) {
    icu::UnicodeString folded(text);
    folded.foldCase();
    return std::ranges::any_of(noticeWords, [&](std::string_view word) {
        return folded.indexOf(
                   icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())))) >= 0;
    });
}

}  // namespace

bool excludes(ReviewSource source, std::string_view text) {
    if (source != ReviewSource::gmail) {
        return false;
    }
    const bool ascii = isAscii(text);
    if ((ascii || !text::foldsIntoAscii(text)) && !holdsANoticeWord(text)) {
        return false;
    }
    const icu::UnicodeString lower = text::toUnicode(text::lowercased(text));
    if (!ascii && !foldingHoldsANoticeWord(lower)) {
        return false;
    }
    if (!notice().search(lower) || !update().search(lower)) {
        return false;
    }
    const bool saysNoAction = noAction().search(lower);
    const bool demandsAction = actionRequired().search(lower);
    return saysNoAction || !demandsAction;
}

}  // namespace nudgerly::PassivePolicyNoticeSurfacePolicy
