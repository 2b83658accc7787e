#include "sources/gmail/mime/MarkupCleanup.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "core/Regex.h"
#include "core/Text.h"

namespace nudgerly::MarkupCleanup {
namespace {

constexpr std::size_t none = std::string_view::npos;

// ---- Characters, read as ICU's matcher reads them. The text is valid UTF-8. ----

char32_t codePointAt(std::string_view text, std::size_t at, std::size_t& next) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto index = static_cast<int64_t>(at);
    UChar32 c = 0;
    U8_NEXT(bytes, index, static_cast<int64_t>(text.size()), c);
    next = static_cast<std::size_t>(index);
    return static_cast<char32_t>(c);
}

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

int64_t codePoints(std::string_view text) {
    return std::ranges::count_if(text, [](char byte) { return !isContinuation(byte); });
}

// One unit per character, two beyond the Basic Multilingual Plane (the four-byte sequences).
int64_t utf16Length(std::string_view text) {
    int64_t units = 0;
    for (const char byte : text) {
        units += (isContinuation(byte) ? 0 : 1) + (static_cast<unsigned char>(byte) >= 0xF0 ? 1 : 0);
    }
    return units;
}

// Whether the text from `at` on holds at least `units` UTF-16 units.
bool holdsUnits(std::string_view text, std::size_t at, int64_t units) {
    const std::size_t left = text.size() - at;
    return left >= static_cast<std::size_t>(units) * 4 || utf16Length(text.substr(at)) >= units;
}

// What a character folds to under full case folding when that is ASCII only ("ſ" to "s", "ß" to
// "ss"); empty for every other character beyond ASCII, which no ASCII name can match.
std::string asciiFolding(char32_t c) {
    std::array<UChar, 2> source{};
    int32_t length = 0;
    U16_APPEND_UNSAFE(source.data(), length, static_cast<UChar32>(c));
    std::array<UChar, 8> folded{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t foldedLength = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), source.data(),
                                               length, U_FOLD_CASE_DEFAULT, &status);
    std::string ascii;
    for (int32_t i = 0; U_SUCCESS(status) && i < foldedLength; ++i) {
        if (folded[i] >= 0x80) {
            return {};
        }
        ascii += static_cast<char>(folded[i]);
    }
    return ascii;
}

// Where the text from `at` spells `name` (lower-case ASCII) in any case, or none. A character's
// folding counts whole: a match may not end inside what one character folds to.
std::size_t caselessEnd(std::string_view text, std::size_t at, std::string_view name) {
    std::size_t matched = 0;
    while (matched < name.size()) {
        if (at >= text.size()) {
            return none;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte) != name[matched]) {
                return none;
            }
            ++at;
            ++matched;
            continue;
        }
        std::size_t next = 0;
        const std::string folded = asciiFolding(codePointAt(text, at, next));
        if (folded.empty() || name.substr(matched, folded.size()) != folded) {
            return none;
        }
        matched += folded.size();
        at = next;
    }
    return at;
}

// ICU's "\b" right after a name: at the end of the text, or before a character that is neither a word
// character nor one that joins the one before it (a combining mark, a format character).
bool wordEndsAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return true;
    }
    std::size_t next = 0;
    const auto c = static_cast<UChar32>(codePointAt(text, at, next));
    const bool joins = u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR;
    const bool word = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                      (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 || c == 0x200C ||
                      c == 0x200D;
    return !joins && !word;
}

// The run of "\s" (White_Space) characters from `at`: how many, and where it ends.
struct Blanks {
    int64_t count = 0;
    std::size_t end = 0;
};

Blanks blanksFrom(std::string_view text, std::size_t at) {
    Blanks blanks{.end = at};
    while (blanks.end < text.size()) {
        const auto byte = static_cast<unsigned char>(text[blanks.end]);
        std::size_t next = blanks.end + 1;
        const bool blank = byte < 0x80 ? byte == ' ' || (byte >= '\t' && byte <= '\r')
                                       : u_hasBinaryProperty(static_cast<UChar32>(codePointAt(text, blanks.end, next)),
                                                             UCHAR_WHITE_SPACE);
        if (!blank) {
            break;
        }
        ++blanks.count;
        blanks.end = next;
    }
    return blanks;
}

// The steps of a dot-all "." over a stretch: one per character, a CR LF pair as one.
int64_t dotSteps(std::string_view stretch) {
    int64_t steps = codePoints(stretch);
    for (std::size_t at = stretch.find("\r\n"); at != none; at = stretch.find("\r\n", at + 2)) {
        --steps;
    }
    return steps;
}

// The states a backtracking matcher saves during one replace-all, counted as ICU counts them, against
// the project's work budget and ICU's stack limit.
class Work {
public:
    // `stateSize`: the 64-bit slots one saved state takes on ICU's stack for the expression.
    Work(std::string_view text, int64_t stateSize) : text_(text), mostStacked_(stackSlots / stateSize - 1) {}

    void save(int64_t states) { saved_ += states; }

    // `states` saved on top of `stacked` ones that are all still held.
    void saveStacked(int64_t stacked, int64_t states) {
        saved_ += states;
        overflowed_ = overflowed_ || stacked + states > mostStacked_;
    }

    bool exhausted() {
        // The text is not measured in UTF-16 while the states stay under the budget of its shortest
        // possible length: a unit for every three bytes.
        if (saved_ >= Regex::workBudget(static_cast<int64_t>(text_.size() + 2) / 3) && budget_ == 0) {
            budget_ = Regex::workBudget(utf16Length(text_));
        }
        return overflowed_ || (budget_ > 0 && saved_ >= budget_);
    }

private:
    // ICU's default stack limit is 8,000,000, which it reads as 32-bit units, for a stack of 64-bit
    // slots; the working state takes one state's room.
    static constexpr int64_t stackSlots = 8'000'000 / 4;

    std::string_view text_;
    int64_t mostStacked_;
    int64_t budget_ = 0;
    int64_t saved_ = 0;
    bool overflowed_ = false;
};

struct Name {
    std::size_t index = 0;
    std::size_t end = 0;
};

// An alternation saves a state before trying each alternative but the last.
int64_t alternationStates(std::size_t alternatives, std::size_t tried) {
    return static_cast<int64_t>(std::min(tried, alternatives - 1));
}

// ---- (?is)<(script|style|head|iframe|object|embed|svg)\b[^>]*>.*?</\1\s*> ----

constexpr std::array<std::string_view, 7> contentless{"script", "style", "head", "iframe", "object", "embed", "svg"};

// Whether a name can start with the byte: an ASCII letter that begins one, or any character beyond
// ASCII (it may fold into one).
bool mayBegin(std::string_view name, char byte) {
    return (static_cast<unsigned char>(byte) & 0x80) != 0 || (byte | 0x20) == name[0];
}

template <std::size_t count>
std::optional<Name> nameAt(std::string_view text, std::size_t at, const std::array<std::string_view, count>& names) {
    for (std::size_t index = 0; at < text.size() && index < count; ++index) {
        if (!mayBegin(names[index], text[at])) {
            continue;
        }
        if (const std::size_t end = caselessEnd(text, at, names[index]); end != none) {
            return Name{index, end};
        }
    }
    return std::nullopt;
}

// Where the opening tag's attributes end (its ">", or the end of the text), and how many characters
// they hold: "[^>]*" saves a state when it takes any, and one more for each it gives back on failure.
struct Attributes {
    std::size_t end = 0;
    int64_t characters = 0;
    int64_t loopState() const { return characters > 0 ? 1 : 0; }
};

Attributes attributesFrom(std::string_view text, std::size_t at) {
    const std::size_t end = std::min(text.find('>', at), text.size());
    return {.end = end, .characters = codePoints(text.substr(at, end - at))};
}

// The end of the element that opens at `open` with its content and closing tag, or none.
std::size_t contentlessElementEnd(std::string_view text, std::size_t open, Work& work) {
    const std::size_t alternatives = contentless.size();
    work.save(1);  // the match's own first state
    const auto name = nameAt(text, open + 1, contentless);
    if (!name || !wordEndsAt(text, name->end)) {
        work.save(alternationStates(alternatives, alternatives));
        return none;
    }
    const Attributes attributes = attributesFrom(text, name->end);
    const int64_t failed =
        alternationStates(alternatives, alternatives) + attributes.loopState() + attributes.characters;
    if (attributes.end == text.size()) {
        work.save(failed);
        return none;
    }
    // ".*?" saves a state at every position after the tag and tries the closing tag there; "\s*" in
    // it saves one more, then one per blank, all held above these.
    const int64_t stacked = 3 + (name->index + 1 < alternatives ? 1 : 0) + attributes.loopState();
    for (std::size_t from = attributes.end + 1;;) {
        const std::size_t candidate = std::min(text.find("</", from), text.size());
        work.save(dotSteps(text.substr(from, candidate - from)) + 1);
        if (candidate == text.size()) {
            break;
        }
        if (const std::size_t nameEnd = caselessEnd(text, candidate + 2, contentless[name->index]); nameEnd != none) {
            const Blanks blanks = blanksFrom(text, nameEnd);
            work.save(1);
            work.saveStacked(stacked, blanks.count);
            if (blanks.end < text.size() && text[blanks.end] == '>') {
                work.save(alternationStates(alternatives, name->index + 1) + attributes.loopState());
                return blanks.end + 1;
            }
        }
        from = candidate + 1;
    }
    work.save(failed);
    return none;
}

// ---- (?is)<(img|video|audio|source|link)\b[^>]*> ----

constexpr std::array<std::string_view, 5> media{"img", "video", "audio", "source", "link"};

std::size_t mediaTagEnd(std::string_view text, std::size_t open, Work& work) {
    const std::size_t alternatives = media.size();
    work.save(1);
    const auto name = nameAt(text, open + 1, media);
    if (!name || !wordEndsAt(text, name->end)) {
        work.save(alternationStates(alternatives, alternatives));
        return none;
    }
    const Attributes attributes = attributesFrom(text, name->end);
    if (attributes.end == text.size()) {
        work.save(alternationStates(alternatives, alternatives) + attributes.loopState() + attributes.characters);
        return none;
    }
    work.save(alternationStates(alternatives, name->index + 1) + attributes.loopState());
    return attributes.end + 1;
}

// ---- (?i)</(p|div|h[1-6]|blockquote|section|article|table|tr)\s*> ----

constexpr std::array<std::string_view, 8> blocks{"p", "div", "h", "blockquote", "section", "article", "table", "tr"};
constexpr std::size_t heading = 2;  // "h", followed by a level

std::optional<Name> blockNameAt(std::string_view text, std::size_t at) {
    for (std::size_t index = 0; at < text.size() && index < blocks.size(); ++index) {
        if (!mayBegin(blocks[index], text[at])) {
            continue;
        }
        std::size_t end = caselessEnd(text, at, blocks[index]);
        if (end != none && index == heading) {
            end = end < text.size() && text[end] >= '1' && text[end] <= '6' ? end + 1 : none;
        }
        if (end != none) {
            return Name{index, end};
        }
    }
    return std::nullopt;
}

std::size_t blockEndTagEnd(std::string_view text, std::size_t open, Work& work) {
    const std::size_t alternatives = blocks.size();
    work.save(1);
    if (text.substr(open, 2) != "</") {
        return none;
    }
    const auto name = blockNameAt(text, open + 2);
    if (!name) {
        work.save(alternationStates(alternatives, alternatives));
        return none;
    }
    // "\s*" saves one state, then one per blank, above the match's first state and the alternative's.
    const Blanks blanks = blanksFrom(text, name->end);
    work.save(1);
    work.saveStacked(2 + (name->index + 1 < alternatives ? 1 : 0), blanks.count);
    if (blanks.end < text.size() && text[blanks.end] == '>') {
        work.save(alternationStates(alternatives, name->index + 1));
        return blanks.end + 1;
    }
    work.save(alternationStates(alternatives, alternatives));
    return none;
}

// ---- Replacing every match, as ICU's find goes: a match is tried at each "<" that leaves room for
// the expression's shortest match (in UTF-16 units), and the search goes on after each match. ----

struct Expression {
    std::size_t (*matchEnd)(std::string_view, std::size_t, Work&);
    int64_t shortestMatch;
    int64_t stateSize;
    bool keepsMatch;  // the replacement is "$0<br>" rather than nothing
};

std::optional<std::string> replacingMatches(std::string_view text, const Expression& expression) {
    Work work(text, expression.stateSize);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t open = text.find('<'); open != none && holdsUnits(text, open, expression.shortestMatch);) {
        const std::size_t end = expression.matchEnd(text, open, work);
        if (work.exhausted()) {
            return std::nullopt;
        }
        if (end == none) {
            open = text.find('<', open + 1);
            continue;
        }
        out.append(text, copied, (expression.keepsMatch ? end : open) - copied);
        if (expression.keepsMatch) {
            out.append("<br>");
        }
        copied = end;
        open = text.find('<', end);
    }
    out.append(text, copied);
    return out;
}

// The shortest match of each as ICU's compiler reckons it, in UTF-16 units; a saved state is two slots,
// three for the captured name and one for the "[^>]*" loop.
constexpr Expression contentlessElements{contentlessElementEnd, 5, 6, false};
constexpr Expression mediaTags{mediaTagEnd, 3, 6, false};
constexpr Expression blockEndTags{blockEndTagEnd, 3, 5, true};

}  // namespace

std::optional<std::string> cleaned(std::string_view html) {
    // The expressions read UTF-16, in which ill-formed UTF-8 has become U+FFFD.
    std::string wellFormed;
    if (!text::isValidUtf8(html)) {
        wellFormed = text::toUtf8(text::toUnicode(html));
        html = wellFormed;
    }
    const auto withoutContent = replacingMatches(html, contentlessElements);
    if (!withoutContent) {
        return std::nullopt;
    }
    const auto withoutMedia = replacingMatches(*withoutContent, mediaTags);
    if (!withoutMedia) {
        return std::nullopt;
    }
    return replacingMatches(*withoutMedia, blockEndTags);
}

}  // namespace nudgerly::MarkupCleanup
