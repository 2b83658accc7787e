/*
 * Works out the queue screens' lists and header lines from a PublishedState without writing it.
 * `baseItems` comes first. It gathers both snapshots' items that pass Contacts access, the memo's
 * hidden flags, the lookback cut-off and the contacts-only filter, and the other steps work on its
 * places. `sortedOrder` sorts those places once with an ItemOrder. `completedFlags` and
 * `searchMatches` give per-item answers, and `visibleFrom` keeps the sorted places that `isListed`
 * accepts. ItemRef, PlaceIndex and SearchMatches hold pointers or indices into the base list and
 * the snapshots, so they are only good while those live unchanged.
 */
#include "state/QueueDerivation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include "core/RawEnum.h"
#include "core/Text.h"
#include "review/RefreshLaunchPolicy.h"

namespace nudgerly::QueueDerivation {
namespace {

// The index into this array is what ItemRef::slot and SearchMatches::bySlot use: 0 for Messages, 1
// for Gmail.
constexpr std::array bothSources{ReviewSource::messages, ReviewSource::gmail};

// Only Messages items are narrowed; an item whose contact status is unknown counts as not a known
// contact and is dropped while the filter is on.
bool passesContactsOnly(const ReviewItem& item, const PublishedState& state) {
    return !state.contactsOnly || item.source != ReviewSource::messages || item.isKnownContact.value_or(false);
}

// Status groups follow the enum's declared values, lower first.
int statusRank(const ReviewItem& item) {
    return static_cast<int>(item.status);
}

// Absent times sort as the distant past (newest first) or the distant future (oldest first), so
// undated items come last either way.
double timeOrPast(const ReviewItem& item) {
    return item.timestamp ? item.timestamp->secondsSinceReferenceDate : -std::numeric_limits<double>::infinity();
}
double timeOrFuture(const ReviewItem& item) {
    return item.timestamp ? item.timestamp->secondsSinceReferenceDate : std::numeric_limits<double>::infinity();
}

std::string days(int64_t count) {
    return std::to_string(count);
}

}  // namespace

const std::string& completionIdentity(const ReviewItem& item) {
    return item.completionKey ? *item.completionKey : item.id;
}

// An explicit priority wins even when lower than its status's default; a status outside the three
// cases falls back to 25.
int64_t effectivePriority(const ReviewItem& item) {
    if (item.priority) {
        return *item.priority;
    }
    switch (item.status) {
        case ReviewStatus::reply: return 70;
        case ReviewStatus::action: return 65;
        case ReviewStatus::nudgerly: return 25;
    }
    return 25;
}

// Example: a window of 216000 seconds is 2.5 days, which rounds to 3; a window of 0.4 days rounds
// to 0 and gives 1. A NaN fails the comparison below and also gives 1.
int64_t savedDays(const ReviewSnapshot& snapshot) {
    const double rounded = std::round(snapshot.windowEnd.secondsSince(snapshot.windowStart) / 86'400.0);
    // Also keeps a reversed or non-finite window from reaching the integer conversion.
    if (!(rounded >= 1)) {
        return 1;
    }
    // Windows of 1e15 days or more are clamped so the cast cannot overflow.
    return rounded < 1e15 ? static_cast<int64_t>(rounded) : int64_t{1'000'000'000'000'000};
}

std::vector<ReviewSource> viewSources(const PublishedState& state) {
    if (state.sourceFilter) {
        return {*state.sourceFilter};
    }
    return {bothSources.begin(), bothSources.end()};
}

LookbackWindow viewLookback(const PublishedState& state) {
    if (!state.sourceFilter) {
        return state.refreshLookbacks.combined;
    }
    return *state.sourceFilter == ReviewSource::messages ? state.refreshLookbacks.messages
                                                         : state.refreshLookbacks.gmail;
}

Date lookbackCutoff(const PublishedState& state, Date now, LocalCalendar& calendar) {
    // Off the queue no view is shown: the counts beside the sidebar's rows are those of all sources, not
    // of whichever view was open last.
    const LookbackWindow lookback =
        state.section == Section::queue ? viewLookback(state) : state.refreshLookbacks.combined;
    // Steps back by the lookback's day count. If the calendar gives nothing, the cut-off is `now`,
    // so only items dated at or after now, and undated ones, stay.
    return calendar.addingDays(now, -toRaw(lookback)).value_or(now);
}

bool isCompleted(const ReviewItem& item, const PublishedState& state) {
    return state.completed.contains(completionIdentity(item));
}

// Both bounds start infinite, so the empty list returned without Contacts access holds for every
// cut-off.
BaseList baseItems(const PublishedState& state, Date cutoff, SnapshotMemo& memo) {
    BaseList base{.validAfter = Date{-std::numeric_limits<double>::infinity()},
                  .validUntil = Date{std::numeric_limits<double>::infinity()}};
    if (!allowsReadingContacts(state.contactsPermission)) {
        return base;
    }
    for (std::size_t slot = 0; slot < bothSources.size(); ++slot) {
        const auto found = state.snapshots.find(bothSources[slot]);
        // A missing or null snapshot adds nothing.
        if (found == state.snapshots.end() || !found->second) {
            continue;
        }
        const auto& snapshotItems = found->second->items;
        const auto answers = memo.answers(found->second, false);
        for (std::size_t i = 0; i < snapshotItems.size(); ++i) {
            const ReviewItem& item = snapshotItems[i];
            if (answers->hidden[i] || !passesContactsOnly(item, state)) {
                continue;
            }
            // A dated item strictly before the cut-off is dropped and raises `validAfter` to the
            // latest dropped time. Kept dated items lower `validUntil` to the earliest kept time.
            // Example: kept items at 10 and 20 and a dropped one at 5 give a list valid for any
            // cut-off above 5 and up to 10. Undated items are always kept.
            if (item.timestamp && *item.timestamp < cutoff) {
                base.validAfter = std::max(base.validAfter, *item.timestamp);
                continue;
            }
            if (item.timestamp) {
                base.validUntil = std::min(base.validUntil, *item.timestamp);
            }
            // `i` is this item's index in its snapshot, and `slot` says which snapshot.
            base.items.push_back({&item, static_cast<uint32_t>(i), static_cast<uint8_t>(slot)});
        }
    }
    return base;
}

std::vector<ItemRef> sourceScoped(const std::vector<ItemRef>& items, const PublishedState& state) {
    std::vector<ItemRef> scoped;
    for (const ItemRef& ref : items) {
        if (!state.sourceFilter || ref.item->source == *state.sourceFilter) {
            scoped.push_back(ref);
        }
    }
    return scoped;
}

// The sort is stable, so items the comparer finds equal keep base order: Messages first, each in
// snapshot order.
std::vector<uint32_t> sortedOrder(const BaseList& base, QueueSort sort) {
    std::vector<uint32_t> order(base.items.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<uint32_t>(i);
    }
    const ItemOrder before(sort);
    std::ranges::stable_sort(order,
                             [&](uint32_t a, uint32_t b) { return before(*base.items[a].item, *base.items[b].item); });
    return order;
}

std::vector<bool> completedFlags(const BaseList& base, const PublishedState& state) {
    std::vector<bool> flags;
    flags.reserve(base.items.size());
    for (const ItemRef& ref : base.items) {
        flags.push_back(isCompleted(*ref.item, state));
    }
    return flags;
}

std::string searchQuery(const PublishedState& state) {
    return text::lowercased(text::trimmed(state.search));
}

const std::string& itemID(const ReviewItem& item) {
    return item.id;
}

// The table size is a power of two at least twice the item count, so masking works as a modulo and
// there is always an empty slot to end a probe. Example: 3 items grow the size 2, 4, 8.
PlaceIndex::PlaceIndex(const BaseList& base, Key key) : base_(&base), key_(key) {
    // Open addressing, at most half full: a lookup reads a slot or two.
    std::size_t size = 2;
    while (size < 2 * base.items.size()) {
        size *= 2;
    }
    slots_.assign(size, empty);
    for (std::size_t place = 0; place < base.items.size(); ++place) {
        std::size_t slot = std::hash<std::string>{}(key(*base.items[place].item)) & (size - 1);
        // Linear probing: a taken slot passes the place to the next one, wrapping round.
        while (slots_[slot] != empty) {
            slot = (slot + 1) & (size - 1);
        }
        slots_[slot] = static_cast<uint32_t>(place);
    }
}

// Walks the probe chain from the key's hash up to the first empty slot. Other keys that share the
// chain are skipped by comparing keys, and the places are sorted because probe order is not base
// order.
std::vector<uint32_t> PlaceIndex::placesOf(const std::string& key) const {
    std::vector<uint32_t> places;
    for (std::size_t slot = std::hash<std::string>{}(key) & (slots_.size() - 1); slots_[slot] != empty;
         slot = (slot + 1) & (slots_.size() - 1)) {
        if (key_(*base_->items[slots_[slot]].item) == key) {
            places.push_back(slots_[slot]);
        }
    }
    std::ranges::sort(places);
    return places;
}

// For an empty query `bySlot` stays empty, and `holds` answers true without reading it.
SearchMatches searchMatches(const PublishedState& state, std::string_view query, SnapshotMemo& memo) {
    SearchMatches matches{.searching = !query.empty()};
    if (!matches.searching) {
        return matches;
    }
    for (std::size_t slot = 0; slot < bothSources.size(); ++slot) {
        const auto found = state.snapshots.find(bothSources[slot]);
        if (found != state.snapshots.end() && found->second) {
            matches.bySlot[slot] = memo.answers(found->second, true)->searchTexts.containing(query);
        }
    }
    return matches;
}

// `completed == showCompleted` lists only open items in the open scope and only completed ones in
// the completed scope.
bool isListed(const ItemRef& ref, bool completed, const PublishedState& state, const SearchMatches& matches) {
    const ReviewItem& item = *ref.item;
    const bool showCompleted = state.completionScope == QueueCompletionScope::completed;
    return (!state.sourceFilter || item.source == *state.sourceFilter) &&
           (!state.statusFilter || item.status == *state.statusFilter) && completed == showCompleted &&
           matches.holds(ref);
}

std::vector<uint32_t> visibleFrom(const std::vector<uint32_t>& candidates, const BaseList& base,
                                  const std::vector<bool>& completed, const PublishedState& state,
                                  const SearchMatches& matches) {
    std::vector<uint32_t> visible;
    for (const uint32_t place : candidates) {
        if (isListed(base.items[place], completed[place], state, matches)) {
            visible.push_back(place);
        }
    }
    return visible;
}

struct ItemOrder::Collation {
    std::unique_ptr<icu::Collator> collator;
};

// If the collator cannot be made, it stays null and `personBefore` compares lowercased bytes
// instead.
ItemOrder::ItemOrder(QueueSort sort) : sort_(sort), collation_(std::make_unique<Collation>()) {
    UErrorCode status = U_ZERO_ERROR;
    collation_->collator.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status)) {
        collation_->collator.reset();
        return;
    }
    // Secondary strength tells accents apart but not case.
    collation_->collator->setStrength(icu::Collator::SECONDARY);
}

ItemOrder::~ItemOrder() = default;

bool ItemOrder::personBefore(std::string_view first, std::string_view second) const {
    if (!collation_->collator) {
        return text::lowercased(first) < text::lowercased(second);
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto result =
        collation_->collator->compareUTF8(icu::StringPiece(first.data(), static_cast<int32_t>(first.size())),
                                          icu::StringPiece(second.data(), static_cast<int32_t>(second.size())), status);
    // A comparison error counts as "not before", so the two names tie.
    return U_SUCCESS(status) && result == UCOL_LESS;
}

// Keys are tried in turn. Priority and type sorts group by status rank first; the priority sort
// then puts the higher effective priority first. Example: two reply items, one with priority 80
// and one with none (70), put the 80 first. The oldest sort puts earlier times first; every other
// sort puts newer first. Undated items come last in both, and names break what is left.
bool ItemOrder::operator()(const ReviewItem& first, const ReviewItem& second) const {
    const bool groupsByStatus = sort_ == QueueSort::priority || sort_ == QueueSort::type;
    if (groupsByStatus && statusRank(first) != statusRank(second)) {
        return statusRank(first) < statusRank(second);
    }
    if (sort_ == QueueSort::priority && effectivePriority(first) != effectivePriority(second)) {
        return effectivePriority(first) > effectivePriority(second);
    }
    if (sort_ == QueueSort::oldest) {
        if (timeOrFuture(first) != timeOrFuture(second)) {
            return timeOrFuture(first) < timeOrFuture(second);
        }
    } else if (timeOrPast(first) != timeOrPast(second)) {
        return timeOrPast(first) > timeOrPast(second);
    }
    return personBefore(first.person, second.person);
}

// The completed view shows no progress lines.
std::vector<RefreshProgress> visibleRefreshProgresses(const PublishedState& state) {
    std::vector<RefreshProgress> progresses;
    if (state.completionScope == QueueCompletionScope::completed) {
        return progresses;
    }
    for (const ReviewSource source : viewSources(state)) {
        if (const auto found = state.refreshProgressBySource.find(source);
            found != state.refreshProgressBySource.end()) {
            progresses.push_back(found->second);
        }
    }
    return progresses;
}

// Unlike `visibleRefreshProgresses`, this ignores the completion scope.
bool isRefreshingCurrentView(const PublishedState& state) {
    return std::ranges::any_of(viewSources(state), [&](ReviewSource s) { return state.refreshingSources.contains(s); });
}

bool isSetUp(const PublishedState& state, ReviewSource source) {
    return source == ReviewSource::messages ? state.messagesPermission == MessagesPermission::granted
                                            : state.gmailStatus.connected;
}

// A refresh can start when at least one source that could be launched, given the filter and what
// is already refreshing, is set up.
bool canRefreshCurrentView(const PublishedState& state) {
    const auto targets = RefreshLaunchPolicy::launchableTargets(state.sourceFilter, state.refreshingSources);
    return std::ranges::any_of(targets, [&](ReviewSource source) { return isSetUp(state, source); });
}

// Compares the view's lookback `n` with the shortest saved window among the view's snapshots.
// Example: lookback 30, Messages saved 30 days and Gmail 14 gives covered 14. With no refresh and
// no filter, the line is "Saved history is shorter than 30 days"; with the Gmail filter it is
// "Saved history covers 14 days".
std::string rangeSummary(const PublishedState& state) {
    const int64_t n = toRaw(viewLookback(state));
    const bool refreshing = !visibleRefreshProgresses(state).empty();
    std::vector<const ReviewSnapshot*> saved;
    for (const ReviewSource source : viewSources(state)) {
        if (const ReviewSnapshot* snapshot = state.snapshot(source)) {
            saved.push_back(snapshot);
        }
    }
    if (saved.empty()) {
        if (refreshing) {
            return "Loading the last " + days(n) + " days";
        }
        // "scans" is plural when both sources are in view.
        return "No saved " + days(n) + (state.sourceFilter ? " days scan" : " days scans");
    }
    const auto shortest = std::ranges::min(saved, {}, [](const ReviewSnapshot* s) { return savedDays(*s); });
    const int64_t covered = savedDays(*shortest);
    if (covered >= n) {
        return "Showing the last " + days(n) + " days";
    }
    if (refreshing) {
        return "Expanding saved history to " + days(n) + " days";
    }
    if (state.sourceFilter) {
        return "Saved history covers " + days(covered) + " days";
    }
    return "Saved history is shorter than " + days(n) + " days";
}

}  // namespace nudgerly::QueueDerivation
