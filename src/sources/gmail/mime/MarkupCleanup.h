#pragma once

#include <optional>
#include <string>
#include <string_view>

// The clean-up of an HTML mail before it is read. In this order: elements whose content is never text
// to read go with their content, then media that could be fetched, then every closing tag of a block
// gets a line-break tag after it. Each step is exactly the replacement of every match of a
// case-insensitive ICU regular expression, Unicode case folding included ("ſ" reads as "s", the
// Kelvin sign as "k", "ﬆ" as "st"):
//   (?is)<(script|style|head|iframe|object|embed|svg)\b[^>]*>.*?</\1\s*>   removed
//   (?is)<(img|video|audio|source|link)\b[^>]*>                           removed
//   (?i)</(p|div|h[1-6]|blockquote|section|article|table|tr)\s*>          followed by "<br>"
// and each works in one pass over the UTF-8 text instead of through a backtracking matcher. Inline
// styles stay: the reader needs them to leave hidden text out, and it never fetches what they name.
namespace nudgerly::MarkupCleanup {

// The cleaned HTML. Absent where a backtracking matcher would give up on a step, so that the mails
// that fall back to stripped tags stay the same: when the states it saves reach four per UTF-16 unit
// of the step's text plus 500,000 (ICU's time limit in ticks of 10,000, as the project sets it) or
// outgrow ICU's 8 MB backtracking stack. Unclosed openings of the first two expressions cost it a scan
// to the end each, so hostile markup meets that limit.
std::optional<std::string> cleaned(std::string_view html);

}  // namespace nudgerly::MarkupCleanup
