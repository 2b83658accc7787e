#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "core/ChunkedList.h"
#include "review/ReviewItem.h"
#include "review/ReviewSnapshot.h"

namespace nudgerly {

// A list of queue items in its order, as pointers into the published snapshots, which it keeps alive.
// Made once and never changed, so the screens that read the same state share one; reading an item
// copies nothing. A list one item longer or shorter than another shares most of its storage.
class QueueItems {
public:
    // One item, with a number its maker keeps beside it (DerivedQueue: the item's place in its base list).
    struct Entry {
        const ReviewItem* item = nullptr;
        uint32_t tag = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Walks the items as `const ReviewItem&`.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ReviewItem;
        using difference_type = std::ptrdiff_t;
        using pointer = const ReviewItem*;
        using reference = const ReviewItem&;

        Iterator() = default;
        explicit Iterator(ChunkedList<Entry>::Iterator at) : at_(at) {}
        reference operator*() const { return *at_->item; }
        pointer operator->() const { return at_->item; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++at_;
            return before;
        }
        friend bool operator==(const Iterator&, const Iterator&) = default;

    private:
        ChunkedList<Entry>::Iterator at_;
    };

    QueueItems() = default;
    // `items` point into the items of `owners`.
    QueueItems(const std::vector<const ReviewItem*>& items, std::vector<std::shared_ptr<const ReviewSnapshot>> owners)
        : owners_(std::move(owners)) {
        std::vector<Entry> entries;
        entries.reserve(items.size());
        for (const ReviewItem* item : items) {
            entries.push_back({.item = item});
        }
        items_ = ChunkedList<Entry>(entries);
    }
    QueueItems(ChunkedList<Entry> items, std::vector<std::shared_ptr<const ReviewSnapshot>> owners)
        : items_(std::move(items)), owners_(std::move(owners)) {}

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const ReviewItem& operator[](std::size_t index) const { return *items_[index].item; }
    const ChunkedList<Entry>& entries() const { return items_; }
    const ReviewItem& front() const { return *items_.front().item; }
    Iterator begin() const { return Iterator(items_.begin()); }
    Iterator end() const { return Iterator(items_.end()); }

    // The first item with `id`, or null.
    const ReviewItem* find(std::string_view id) const {
        for (const Entry& entry : items_) {
            if (entry.item->id == id) {
                return entry.item;
            }
        }
        return nullptr;
    }

    // The snapshots the items point into.
    const std::vector<std::shared_ptr<const ReviewSnapshot>>& owners() const { return owners_; }

    // Whether both list the same ids in the same order.
    bool sameIDs(const QueueItems& other) const {
        if (items_.size() != other.items_.size()) {
            return false;
        }
        return std::equal(items_.begin(), items_.end(), other.items_.begin(),
                          [](const Entry& a, const Entry& b) { return a.item == b.item || a.item->id == b.item->id; });
    }

private:
    ChunkedList<Entry> items_;
    std::vector<std::shared_ptr<const ReviewSnapshot>> owners_;
};

}  // namespace nudgerly
