#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ChunkedList.h"
#include "core/Date.h"
#include "review/ReviewItem.h"
#include "state/QueueDerivation.h"
#include "state/QueueItems.h"
#include "state/SnapshotMemo.h"
#include "state/StatePublisher.h"

namespace nudgerly {

// The queue's lists and counts for the published state, worked out once per change and shared by every
// screen that reads them: the list, the detail pane, the command centre and the sidebar's counts. Each
// stage is kept with what it was worked out from, and is worked out again as soon as any of that was
// written since, or the lookback's cut-off has moved past an item's time; so every read answers what
// working it out afresh would, and nothing goes stale. Stages: the base list (snapshots, Contacts
// access, contacts-only, the cut-off), its sorted order (the sort order), its completion marks and
// counts (the completed set), and the visible list (source and status filters, completion scope,
// search).
// A search that extends the previous one narrows the previous visible list instead of the whole.
// Marks toggled one at a time (StatePublisher::completedToggles) change the completion stage and the
// visible list only where the toggled identities' items are: a click on a long queue costs what it
// costs on a short one.
// Main thread only.
class DerivedQueue {
public:
    explicit DerivedQueue(const StatePublisher& publisher) : publisher_(publisher) {}

    std::shared_ptr<const QueueItems> visible(Date cutoff);
    // The base list restricted to the source filter, in snapshot order.
    std::shared_ptr<const QueueItems> sourceScoped(Date cutoff);
    // The visible item with the selected id, else the first visible item; null when nothing is visible.
    std::shared_ptr<const ReviewItem> selected(Date cutoff);
    // The first visible item with `id`, or null.
    const ReviewItem* visibleItem(const std::string& id, Date cutoff);
    // Open items of the base list for one source or (none) both.
    int64_t openCount(std::optional<ReviewSource> source, Date cutoff);
    // Completed items of the base list, both sources.
    int64_t completedCount(Date cutoff);

    SnapshotMemo& memo() { return memo_; }

private:
    struct Base {
        std::array<std::shared_ptr<const ReviewSnapshot>, 2> snapshots;  // Messages, Gmail
        ContactsPermission contactsPermission = ContactsPermission::notDetermined;
        bool contactsOnly = false;
        QueueDerivation::BaseList list;
        uint64_t generation = 0;
    };
    struct Sorted {
        uint64_t baseGeneration = 0;
        QueueSort sort = QueueSort::priority;
        std::vector<uint32_t> order;  // places in the base list
        std::vector<uint32_t> rank;   // per place in the base list, its place in `order`
        uint64_t generation = 0;
    };
    struct Visible {
        uint64_t sortedGeneration = 0;
        std::optional<ReviewSource> sourceFilter;
        std::optional<ReviewStatus> statusFilter;
        QueueCompletionScope completionScope = QueueCompletionScope::open;
        uint64_t completedWrites = 0;
        std::string search;  // as published
        std::string query;   // as searched
        QueueDerivation::SearchMatches matches;
        std::shared_ptr<const QueueItems> items;  // tagged with their places in the base list
    };
    // What the completion marks make of the base list.
    struct Completion {
        uint64_t baseGeneration = 0;
        uint64_t completedWrites = 0;
        std::vector<bool> completed;  // per item of the base list
        int64_t openMessages = 0;
        int64_t openGmail = 0;
        int64_t completedCount = 0;
    };
    struct Selected {
        std::shared_ptr<const QueueItems> visible;
        std::optional<std::string> selectedItemID;
        std::shared_ptr<const ReviewItem> item;
    };

    // The places of the base list's items by completion identity and by id, made when first asked for.
    struct Indexes {
        uint64_t baseGeneration = 0;
        std::optional<QueueDerivation::PlaceIndex> identities;
        std::optional<QueueDerivation::PlaceIndex> ids;
    };

    const Base& base(Date cutoff);
    const Sorted& sorted(Date cutoff);
    const Visible& visibleStage(Date cutoff);
    const Completion& completion(Date cutoff);
    std::shared_ptr<const QueueItems> itemsOf(ChunkedList<QueueItems::Entry> items, const Base& base) const;
    // The identities toggled since the `since`th write of the completed set, when every write since
    // was a toggle the publisher still remembers.
    std::optional<std::vector<std::string>> togglesSince(uint64_t since) const;
    const QueueDerivation::PlaceIndex& identities(const Base& base);
    const QueueDerivation::PlaceIndex& ids(const Base& base);
    Indexes& indexes(const Base& base);
    static void count(Completion& made, const QueueDerivation::ItemRef& ref, bool completed, int64_t step);
    bool followToggles(Visible& visible, const std::vector<std::string>& toggled, const Sorted& order,
                       const Completion& marks);

    const StatePublisher& publisher_;
    SnapshotMemo memo_;
    uint64_t generations_ = 0;
    std::optional<Base> base_;
    std::optional<Sorted> sorted_;
    std::optional<Visible> visible_;
    std::optional<Completion> completion_;
    std::optional<Selected> selected_;
    Indexes indexes_;
};

}  // namespace nudgerly
