/*
 * Turns Gmail message bodies into text in two forms: one-line text for classification and
 * normalised multi-line text for display. renderHTML cleans the markup and takes its visible text,
 * and falls back to stripping tags from the raw HTML when either step gives nothing. singleLine
 * collapses whitespace runs, and normalize unifies line endings and trims lines. patterns exposes
 * this file's regular expressions.
 */
#include "sources/gmail/mime/GmailBodyFormatter.h"

#include "core/Text.h"
#include "platform/formats/HtmlText.h"
#include "sources/gmail/mime/MarkupCleanup.h"
#include "sources/gmail/mime/MarkupTags.h"

namespace nudgerly::GmailBodyFormatter {
namespace {

const Regex& whitespaceRun() {
    static const Regex pattern(R"(\s+)");
    return pattern;
}

const Regex& lineBreakTag() {
    static const Regex pattern(R"((?i)<br\s*/?>)");
    return pattern;
}

// Replaces matches left to right without overlap and never searches the inserted text again. For
// example, "aaa" with target "aa" replaces once and leaves the final "a".
std::string replacingEvery(std::string_view text, std::string_view target, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t found = text.find(target); found != std::string_view::npos; found = text.find(target, copied)) {
        out.append(text, copied, found - copied);
        out.append(replacement);
        copied = found + target.size();
    }
    out.append(text, copied);
    return out;
}

// Works on the HTML as received: line-break tags become line feeds, every other tag goes.
std::string strippedTags(std::string_view html) {
    // Line-break tags are turned into line feeds first, so the general tag strip does not remove
    // them.
    return MarkupTags::replacingAll(lineBreakTag().replacingAll(html, "\n"), "");
}

}  // namespace

std::string classificationText(std::string_view text, bool isHTML) {
    if (isHTML) {
        return singleLine(renderHTML(text));
    }
    // Plain text decodes only these two entities, `&nbsp;` first, so "&amp;nbsp;" ends as the
    // literal "&nbsp;", not a space.
    return singleLine(replacingEvery(replacingEvery(text, "&nbsp;", " "), "&amp;", "&"));
}

// For example, "  a\n\t b " becomes "a b".
std::string singleLine(std::string_view text) {
    return text::trimmed(whitespaceRun().replacingAll(text, " "));
}

std::string renderHTML(std::string_view body) {
    // The display text keeps 20,000 characters; a body's first megabytes hold them, and the clean-up's
    // work budget grows with the text.
    const std::string_view html = HtmlText::readPart(body);
    // Either step may give nothing; in both cases the raw part falls back to the tag strip.
    if (const auto cleaned = MarkupCleanup::cleaned(html)) {
        if (auto text = HtmlText::visibleText(*cleaned)) {
            return std::move(*text);
        }
    }
    return strippedTags(html);
}

std::string normalize(std::string_view text) {
    // "\r\n" is replaced before a lone "\r", so a Windows line ending becomes one line feed, not
    // two.
    std::string unified = replacingEvery(text, "\r\n", "\n");
    unified = replacingEvery(unified, "\r", "\n");
    // No-break spaces become plain spaces, and object replacement characters are removed.
    unified = replacingEvery(unified, "\u00A0", " ");
    unified = replacingEvery(unified, "\uFFFC", "");

    std::string out;
    out.reserve(unified.size());
    bool previousEmpty = true;  // drops empty lines at the start
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = unified.find('\n', start);
        std::string_view line =
            std::string_view(unified).substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Only spaces and tabs are trimmed from each end of a line.
        const auto first = line.find_first_not_of(" \t");
        line = first == std::string_view::npos ? std::string_view()
                                               : line.substr(first, line.find_last_not_of(" \t") - first + 1);
        // An empty line is kept only after a non-empty one, so runs of blank lines shrink to one.
        // For example, "a\n\n\n b" gives "a\n\nb".
        if (!line.empty() || !previousEmpty) {
            out.append(line);
            out += '\n';
        }
        previousEmpty = line.empty();
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    // Every kept line ended in a line feed; the last one and trailing empty lines go.
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// The pointers refer to function-local statics and stay valid for the rest of the program.
std::vector<const Regex*> patterns() {
    return {&whitespaceRun(), &lineBreakTag()};
}

}  // namespace nudgerly::GmailBodyFormatter
