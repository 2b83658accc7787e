#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

namespace nudgerly {

// A list of values kept in shared chunks of a few hundred, so that a copy with one value inserted or
// erased shares every chunk but one with the original: a step costs the chunk and the list of chunks,
// not the whole list. Copies are cheap and never see each other's edits.
template <typename T>
class ChunkedList {
public:
    static constexpr std::size_t chunkSize = 512;

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        Iterator() = default;
        Iterator(const ChunkedList* list, std::size_t chunk, std::size_t offset)
            : list_(list), chunk_(chunk), offset_(offset) {}
        reference operator*() const { return (*list_->chunks_[chunk_])[offset_]; }
        pointer operator->() const { return &**this; }
        Iterator& operator++() {
            if (++offset_ == list_->chunks_[chunk_]->size()) {
                ++chunk_;
                offset_ = 0;
            }
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator&, const Iterator&) = default;

    private:
        const ChunkedList* list_ = nullptr;
        std::size_t chunk_ = 0;
        std::size_t offset_ = 0;
    };

    ChunkedList() = default;
    explicit ChunkedList(std::span<const T> values) {
        for (std::size_t start = 0; start < values.size(); start += chunkSize) {
            const auto part = values.subspan(start, std::min(chunkSize, values.size() - start));
            chunks_.push_back(std::make_shared<const Chunk>(part.begin(), part.end()));
            ends_.push_back(start + part.size());
        }
    }

    std::size_t size() const { return ends_.empty() ? 0 : ends_.back(); }
    bool empty() const { return ends_.empty(); }
    const T& operator[](std::size_t index) const {
        const std::size_t chunk = chunkOf(index);
        return (*chunks_[chunk])[index - startOf(chunk)];
    }
    const T& front() const { return chunks_.front()->front(); }
    Iterator begin() const { return Iterator(this, 0, 0); }
    Iterator end() const { return Iterator(this, chunks_.size(), 0); }

    // The index of the first value for which `before` is false, for a list where it is true of a first
    // part only: reads the chunks' last values, then one chunk.
    template <typename Predicate>
    std::size_t partitionPoint(Predicate before) const {
        const auto chunk =
            std::ranges::partition_point(chunks_, [&](const auto& part) { return before(part->back()); });
        if (chunk == chunks_.end()) {
            return size();
        }
        const std::size_t at = static_cast<std::size_t>(chunk - chunks_.begin());
        return startOf(at) +
               static_cast<std::size_t>(std::ranges::partition_point(**chunk, before) - (*chunk)->begin());
    }

    // Inserts `value` before the one at `index` (at the end when `index` is the size).
    void insert(std::size_t index, const T& value) {
        if (chunks_.empty()) {
            chunks_.push_back(std::make_shared<const Chunk>(1, value));
            ends_.push_back(1);
            return;
        }
        const std::size_t chunk = index == size() ? chunks_.size() - 1 : chunkOf(index);
        Chunk edited = *chunks_[chunk];
        edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(index - startOf(chunk)), value);
        for (std::size_t later = chunk; later < ends_.size(); ++later) {
            ++ends_[later];
        }
        if (edited.size() < 2 * chunkSize) {
            chunks_[chunk] = std::make_shared<const Chunk>(std::move(edited));
            return;
        }
        // A chunk grown to twice the size is split in halves.
        const auto half = edited.begin() + static_cast<std::ptrdiff_t>(chunkSize);
        chunks_[chunk] = std::make_shared<const Chunk>(edited.begin(), half);
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1,
                       std::make_shared<const Chunk>(half, edited.end()));
        ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(chunk), startOf(chunk) + chunkSize);
    }

    void erase(std::size_t index) {
        const std::size_t chunk = chunkOf(index);
        for (std::size_t later = chunk; later < ends_.size(); ++later) {
            --ends_[later];
        }
        if (chunks_[chunk]->size() == 1) {
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk));
            ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(chunk));
            return;
        }
        Chunk edited = *chunks_[chunk];
        edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(index - startOf(chunk)));
        chunks_[chunk] = std::make_shared<const Chunk>(std::move(edited));
    }

    friend bool operator==(const ChunkedList& a, const ChunkedList& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    using Chunk = std::vector<T>;

    std::size_t chunkOf(std::size_t index) const {
        return static_cast<std::size_t>(std::ranges::upper_bound(ends_, index) - ends_.begin());
    }
    std::size_t startOf(std::size_t chunk) const { return chunk == 0 ? 0 : ends_[chunk - 1]; }

    std::vector<std::shared_ptr<const Chunk>> chunks_;
    std::vector<std::size_t> ends_;  // per chunk, the index after its last value
};

}  // namespace nudgerly
