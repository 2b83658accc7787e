#include "state/SearchTexts.h"

#include <algorithm>
#include <cstring>

namespace nudgerly {
namespace {

// How common a byte is in what people write, lowercased: space, then English letters by frequency, then
// the lead bytes of other scripts' characters; digits, signs and the other bytes of such characters
// are rare.
int commonness(char byte) {
    static constexpr std::string_view byFrequency = " etaoinshrdlcumwfgypbvkjxqz";
    const std::size_t at = byFrequency.find(byte);
    if (at != std::string_view::npos) {
        return static_cast<int>(byFrequency.size() - at);
    }
    return static_cast<unsigned char>(byte) >= 0xC0 ? 1 + static_cast<int>(byFrequency.size()) : 0;
}

// The first place of `needle` (not empty) in `haystack` from `from` on, or npos. memchr runs at vector
// speed, so it looks for the needle's least common byte, at `rare`, and the needle is compared around
// each one it finds: a rare byte lets it skip most of the buffer at once.
std::size_t find(std::string_view haystack, std::string_view needle, std::size_t rare, std::size_t from) {
    if (needle.size() > haystack.size()) {
        return std::string_view::npos;
    }
    const std::size_t lastKey = haystack.size() - needle.size() + rare;  // where the rare byte of the last place lies
    for (std::size_t key = from + rare; key <= lastKey;) {
        const void* hit = std::memchr(haystack.data() + key, needle[rare], lastKey + 1 - key);
        if (hit == nullptr) {
            break;
        }
        key = static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
        if (haystack.compare(key - rare, needle.size(), needle) == 0) {
            return key - rare;
        }
        ++key;
    }
    return std::string_view::npos;
}

}  // namespace

void SearchTexts::reserve(std::size_t items, std::size_t bytes) {
    ends_.reserve(items);
    text_.reserve(bytes);
}

void SearchTexts::add(std::string_view text) {
    text_ += text;
    ends_.push_back(text_.size());
}

std::string_view SearchTexts::at(std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(start, ends_[index] - start);
}

std::vector<bool> SearchTexts::containing(std::string_view query) const {
    // One pass over the buffer, from each match on to the next text: a search call per text costs more
    // than the search itself when most texts do not match.
    std::vector<bool> found(ends_.size(), false);
    const auto rarest = std::ranges::min_element(query, {}, commonness);
    const auto rare = static_cast<std::size_t>(rarest - query.begin());
    std::size_t from = 0;
    std::size_t index = 0;
    while (index < ends_.size()) {
        const std::size_t at = find(text_, query, rare, from);
        if (at == std::string_view::npos) {
            break;
        }
        index = static_cast<std::size_t>(
            std::upper_bound(ends_.begin() + static_cast<std::ptrdiff_t>(index), ends_.end(), at) - ends_.begin());
        // A match that runs on into the next text is none: the first of this text would have been found.
        if (at + query.size() <= ends_[index]) {
            found[index] = true;
        }
        from = ends_[index];
        ++index;
    }
    return found;
}

}  // namespace nudgerly
