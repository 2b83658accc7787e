/*
 * Works out the queue's lists and counts in stages, each cached with the inputs it came from:
 * base, then sorted order, then completion marks, then the visible list, with the selection on
 * top. Every public read calls down through `base`, so a change to any input rebuilds that stage
 * and the ones above it. Any stage built afresh takes a fresh number from the one shared
 * `generations_` counter, and the stage above compares that number to tell whether it is out of
 * date. Changes to completion marks reach the completion and visible stages through the
 * publisher's toggle log when it covers every write since, and otherwise they are rebuilt in full.
 */
#include "state/DerivedQueue.h"

namespace nudgerly {

namespace {

// Null when the state has no snapshot for `source`; `ownersOf` then leaves it out.
std::shared_ptr<const ReviewSnapshot> snapshotOf(const PublishedState& state, ReviewSource source) {
    const auto found = state.snapshots.find(source);
    return found == state.snapshots.end() ? nullptr : found->second;
}

// Where `place` is or would go in `places`, which follow the sorted order.
// Where the item at `place` of the base list is or would go in `items`, which follow the sorted order.
std::size_t positionIn(const ChunkedList<QueueItems::Entry>& items, const std::vector<uint32_t>& rank, uint32_t place) {
    // A binary search that only holds because `items` keep the sorted order: every entry ranked
    // before `place` comes first. With ranks 0, 3, 7 shown and `place` ranked 5, the answer is 2.
    return items.partitionPoint([&](const QueueItems::Entry& shown) { return rank[shown.tag] < rank[place]; });
}

bool shownAt(const ChunkedList<QueueItems::Entry>& items, std::size_t at, uint32_t place) {
    // The position from `positionIn` may be past the end, or may hold a later-ranked item when
    // `place` is not shown.
    return at < items.size() && items[at].tag == place;
}

// The returned lists point at items inside these snapshots, so the snapshots go with each list to
// keep those items alive.
std::vector<std::shared_ptr<const ReviewSnapshot>> ownersOf(
    const std::array<std::shared_ptr<const ReviewSnapshot>, 2>& snapshots) {
    std::vector<std::shared_ptr<const ReviewSnapshot>> owners;
    for (const auto& snapshot : snapshots) {
        if (snapshot) {
            owners.push_back(snapshot);
        }
    }
    return owners;
}

}  // namespace

const DerivedQueue::Base& DerivedQueue::base(Date cutoff) {
    const PublishedState& state = publisher_.state();
    const std::array snapshots{snapshotOf(state, ReviewSource::messages), snapshotOf(state, ReviewSource::gmail)};
    // The cut-off only counts as a change once it leaves the half-open range (validAfter,
    // validUntil] that the base list reports as unchanged.
    const bool current = base_ && base_->snapshots == snapshots &&
                         base_->contactsPermission == state.contactsPermission &&
                         base_->contactsOnly == state.contactsOnly && base_->list.validAfter < cutoff &&
                         cutoff <= base_->list.validUntil;
    if (!current) {
        base_ = Base{
            .snapshots = snapshots,
            .contactsPermission = state.contactsPermission,
            .contactsOnly = state.contactsOnly,
            .list = QueueDerivation::baseItems(state, cutoff, memo_),
            .generation = ++generations_,
        };
    }
    return *base_;
}

const DerivedQueue::Sorted& DerivedQueue::sorted(Date cutoff) {
    const Base& current = base(cutoff);
    const QueueSort sort = publisher_.state().queueSort;
    if (!sorted_ || sorted_->baseGeneration != current.generation || sorted_->sort != sort) {
        sorted_ = Sorted{.baseGeneration = current.generation,
                         .sort = sort,
                         .order = QueueDerivation::sortedOrder(current.list, sort),
                         .generation = ++generations_};
        // `rank` is the inverse of `order`. With order {2, 0, 1}, rank becomes {1, 2, 0}, so place
        // 2 ranks first.
        sorted_->rank.resize(sorted_->order.size());
        for (std::size_t i = 0; i < sorted_->order.size(); ++i) {
            sorted_->rank[sorted_->order[i]] = static_cast<uint32_t>(i);
        }
    }
    return *sorted_;
}

const DerivedQueue::Visible& DerivedQueue::visibleStage(Date cutoff) {
    const Sorted& order = sorted(cutoff);
    const Completion& marks = completion(cutoff);
    const PublishedState& state = publisher_.state();
    const uint64_t completedWrites = marks.completedWrites;
    // Checked from the cheapest reuse to the dearest: the exact same inputs, then the same
    // normalised query, then a narrowing search, then a full pass.
    const bool sameFilters =
        visible_ && visible_->sortedGeneration == order.generation && visible_->sourceFilter == state.sourceFilter &&
        visible_->statusFilter == state.statusFilter && visible_->completionScope == state.completionScope;
    const bool sameMarks = sameFilters && visible_->completedWrites == completedWrites;
    if (sameMarks && visible_->search == state.search) {
        return *visible_;
    }
    std::string query = QueueDerivation::searchQuery(state);
    if (sameFilters && visible_->query == query) {
        // Marks that changed can be applied in place only when the toggle log covers every write
        // since; otherwise the code falls through to a full pass.
        const auto toggled =
            sameMarks ? std::optional<std::vector<std::string>>() : togglesSince(visible_->completedWrites);
        if (sameMarks || toggled) {
            if (toggled) {
                followToggles(*visible_, *toggled, order, marks);
                visible_->completedWrites = completedWrites;
            }
            visible_->search = state.search;  // only blanks around the query changed
            return *visible_;
        }
    }
    // A longer query finds a part of what the shorter one found, in the same order.
    const bool narrows = sameMarks && !visible_->query.empty() && query.find(visible_->query) != std::string::npos;
    QueueDerivation::SearchMatches matches = QueueDerivation::searchMatches(state, query, memo_);
    std::vector<uint32_t> candidates;
    if (narrows) {
        // `narrows` implies `sameMarks`, which implies `visible_` exists.
        candidates.reserve(visible_->items->size());
        for (const QueueItems::Entry& entry : visible_->items->entries()) {
            candidates.push_back(entry.tag);
        }
    }
    // The candidates keep the order of the previous visible list, which is already sorted, so the
    // narrowed result stays sorted as well.
    const std::vector<uint32_t> places =
        QueueDerivation::visibleFrom(narrows ? candidates : order.order, base_->list, marks.completed, state, matches);
    std::vector<QueueItems::Entry> shown;
    shown.reserve(places.size());
    for (const uint32_t place : places) {
        shown.push_back({.item = base_->list.items[place].item, .tag = place});
    }
    ChunkedList<QueueItems::Entry> entries(shown);
    // The same items as before are the same list, which the screens then need not look at again.
    std::shared_ptr<const QueueItems> items;
    // Keeping the old pointer when the entries match lets `selected` and the screens tell that
    // nothing changed by comparing pointers.
    if (visible_ && visible_->sortedGeneration == order.generation && visible_->items->entries() == entries) {
        items = visible_->items;
    } else {
        items = itemsOf(std::move(entries), *base_);
    }
    visible_ = Visible{
        .sortedGeneration = order.generation,
        .sourceFilter = state.sourceFilter,
        .statusFilter = state.statusFilter,
        .completionScope = state.completionScope,
        .completedWrites = completedWrites,
        .search = state.search,
        .query = std::move(query),
        .matches = std::move(matches),
        .items = std::move(items),
    };
    return *visible_;
}

bool DerivedQueue::followToggles(Visible& visible, const std::vector<std::string>& toggled, const Sorted& order,
                                 const Completion& marks) {
    const PublishedState& state = publisher_.state();
    // Works on a copy, so `visible.items`, which screens may still hold, is never changed in
    // place.
    ChunkedList<QueueItems::Entry> entries = visible.items->entries();
    bool changed = false;
    for (const std::string& identity : toggled) {
        // One identity can cover several places. Each place is inserted at, or erased from, its
        // own rank position, so only those spots change.
        for (const uint32_t place : identities(*base_).placesOf(identity)) {
            const std::size_t at = positionIn(entries, order.rank, place);
            const bool shown = shownAt(entries, at, place);
            const QueueDerivation::ItemRef& ref = base_->list.items[place];
            // Listing is tested against the current mark and the search matches already kept, so
            // the query is not run again.
            const bool listed = QueueDerivation::isListed(ref, marks.completed[place], state, visible.matches);
            if (listed && !shown) {
                entries.insert(at, {.item = ref.item, .tag = place});
                changed = true;
            } else if (!listed && shown) {
                entries.erase(at);
                changed = true;
            }
        }
    }
    if (changed) {
        // A new shared list is made only when something moved, so an idempotent toggle keeps the
        // old pointer.
        visible.items = itemsOf(std::move(entries), *base_);
    }
    return changed;
}

std::optional<std::vector<std::string>> DerivedQueue::togglesSince(uint64_t since) const {
    const uint64_t now = publisher_.writes(StateField::completed);
    std::vector<std::string> toggled;
    for (const StatePublisher::CompletedToggle& toggle : publisher_.completedToggles()) {
        if (toggle.write > since) {
            toggled.push_back(toggle.identity);
        }
    }
    // Each write of the completed set since `since` must appear as one remembered toggle. With
    // since 5 and now 8, toggles at writes 6, 7 and 8 pass, but if only two are left, the result
    // is nullopt and callers rebuild.
    if (toggled.size() != now - since) {
        return std::nullopt;
    }
    return toggled;
}

DerivedQueue::Indexes& DerivedQueue::indexes(const Base& base) {
    // Both indexes are dropped together whenever the base list is rebuilt, because their places
    // refer to it.
    if (indexes_.baseGeneration != base.generation) {
        indexes_ = Indexes{.baseGeneration = base.generation};
    }
    return indexes_;
}

const QueueDerivation::PlaceIndex& DerivedQueue::identities(const Base& base) {
    Indexes& made = indexes(base);
    if (!made.identities) {
        made.identities.emplace(base.list, &QueueDerivation::completionIdentity);
    }
    return *made.identities;
}

const QueueDerivation::PlaceIndex& DerivedQueue::ids(const Base& base) {
    Indexes& made = indexes(base);
    if (!made.ids) {
        made.ids.emplace(base.list, &QueueDerivation::itemID);
    }
    return *made.ids;
}

std::shared_ptr<const QueueItems> DerivedQueue::itemsOf(ChunkedList<QueueItems::Entry> items, const Base& base) const {
    return std::make_shared<const QueueItems>(std::move(items), ownersOf(base.snapshots));
}

std::shared_ptr<const QueueItems> DerivedQueue::visible(Date cutoff) {
    return visibleStage(cutoff).items;
}

std::shared_ptr<const QueueItems> DerivedQueue::sourceScoped(Date cutoff) {
    const Base& current = base(cutoff);
    std::vector<const ReviewItem*> items;
    // Not cached: filtered again on every call.
    for (const QueueDerivation::ItemRef& ref : QueueDerivation::sourceScoped(current.list.items, publisher_.state())) {
        items.push_back(ref.item);
    }
    return std::make_shared<const QueueItems>(items, ownersOf(current.snapshots));
}

std::shared_ptr<const ReviewItem> DerivedQueue::selected(Date cutoff) {
    std::shared_ptr<const QueueItems> items = visible(cutoff);
    const std::optional<std::string>& id = publisher_.state().selectedItemID;
    // Pointer equality: the same visible list and the same id give the same answer.
    if (selected_ && selected_->visible == items && selected_->selectedItemID == id) {
        return selected_->item;
    }
    const ReviewItem* chosen = id ? visibleItem(*id, cutoff) : nullptr;
    if (!chosen && !items->empty()) {
        chosen = &items->front();
    }
    // The aliasing constructor: the item shares ownership of `items`, so it outlives any later
    // rebuild of the visible list.
    std::shared_ptr<const ReviewItem> item = chosen ? std::shared_ptr<const ReviewItem>(items, chosen) : nullptr;
    selected_ = Selected{.visible = std::move(items), .selectedItemID = id, .item = item};
    return item;
}

const ReviewItem* DerivedQueue::visibleItem(const std::string& id, Date cutoff) {
    const Visible& shown = visibleStage(cutoff);
    // Up to date here, because `visibleStage` just brought the sorted and base stages up to date.
    const std::vector<uint32_t>& rank = sorted_->rank;
    const ReviewItem* first = nullptr;
    uint32_t firstRank = 0;
    for (const uint32_t place : ids(*base_).placesOf(id)) {
        const auto& entries = shown.items->entries();
        // An id can sit at several places. The shown one with the lowest rank comes first on
        // screen and wins.
        if (shownAt(entries, positionIn(entries, rank, place), place) && (!first || rank[place] < firstRank)) {
            first = base_->list.items[place].item;
            firstRank = rank[place];
        }
    }
    return first;
}

void DerivedQueue::count(Completion& made, const QueueDerivation::ItemRef& ref, bool completed, int64_t step) {
    if (completed) {
        made.completedCount += step;
    } else if (ref.item->source == ReviewSource::messages) {
        made.openMessages += step;
    } else {
        made.openGmail += step;
    }
}

const DerivedQueue::Completion& DerivedQueue::completion(Date cutoff) {
    const Base& current = base(cutoff);
    const uint64_t completedWrites = publisher_.writes(StateField::completed);
    if (completion_ && completion_->baseGeneration == current.generation &&
        completion_->completedWrites != completedWrites) {
        // If the log falls short, `completedWrites` stays old and the check below rebuilds in
        // full.
        if (const auto toggled = togglesSince(completion_->completedWrites)) {
            for (const std::string& identity : *toggled) {
                const bool done = publisher_.state().completed.contains(identity);
                for (const uint32_t place : identities(current).placesOf(identity)) {
                    // The check compares against the current set, not the direction of the toggle,
                    // so an identity toggled twice, or listed twice, moves each place once at
                    // most.
                    if (completion_->completed[place] != done) {
                        // Takes the place out of its old bucket and puts it in the new one, so the
                        // totals stay equal to a full count.
                        count(*completion_, current.list.items[place], !done, -1);
                        count(*completion_, current.list.items[place], done, 1);
                        completion_->completed[place] = done;
                    }
                }
            }
            completion_->completedWrites = completedWrites;
        }
    }
    if (!completion_ || completion_->baseGeneration != current.generation ||
        completion_->completedWrites != completedWrites) {
        Completion made{.baseGeneration = current.generation,
                        .completedWrites = completedWrites,
                        .completed = QueueDerivation::completedFlags(current.list, publisher_.state())};
        for (std::size_t i = 0; i < current.list.items.size(); ++i) {
            count(made, current.list.items[i], made.completed[i], 1);
        }
        completion_ = std::move(made);
    }
    return *completion_;
}

int64_t DerivedQueue::openCount(std::optional<ReviewSource> source, Date cutoff) {
    const Completion& made = completion(cutoff);
    if (!source) {
        // The total for both sources is just the sum, with no pass over the items.
        return made.openMessages + made.openGmail;
    }
    return *source == ReviewSource::messages ? made.openMessages : made.openGmail;
}

int64_t DerivedQueue::completedCount(Date cutoff) {
    return completion(cutoff).completedCount;
}

}  // namespace nudgerly
