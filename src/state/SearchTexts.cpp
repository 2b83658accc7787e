#include "state/SearchTexts.h"

#include <algorithm>
#include <cstring>

namespace nudgerly {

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
    std::size_t from = 0;
    std::size_t index = 0;
    while (index < ends_.size()) {
        const void* match = ::memmem(text_.data() + from, text_.size() - from, query.data(), query.size());
        if (match == nullptr) {
            break;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(match) - text_.data());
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
