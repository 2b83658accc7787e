/*
 * Keeps the registry of observers and counts every write for the publisher declared beside it. The
 * registry is owned by the publisher and held only weakly by tokens and by the posted flush task,
 * so either side can end first. `mark` counts the write, adds the field to the pending set, and
 * posts at most one flush while one is outstanding. `flush` empties the pending set and calls each
 * observer that is still registered, in the order they were added.
 */
#include "state/StatePublisher.h"

#include <algorithm>
#include <vector>

#include "core/RawEnum.h"

namespace nudgerly {

struct ObservationToken::Registry {
    struct Entry {
        uint64_t id = 0;
        StatePublisher::Observer observer;
    };

    // Shared so that a notification in progress keeps calling an entry safely while it is removed.
    std::vector<std::shared_ptr<Entry>> entries;
    // Ids start at 1 because `observe` pre-increments, so 0 means a token holds no observation and
    // `remove(0)` matches nothing.
    uint64_t lastID = 0;
    StateFieldSet pending;
    // True from the first mark until the posted flush runs; while it is set, marks only add to
    // `pending`.
    bool flushPosted = false;

    void remove(uint64_t id) {
        std::erase_if(entries, [id](const auto& entry) { return entry->id == id; });
    }

    bool contains(const Entry& entry) const {
        // Entries are matched by address. The copied list in `flush` holds each Entry alive, so an
        // address cannot be reused by a new observer while the loop runs.
        return std::ranges::any_of(entries, [&](const auto& e) { return e.get() == &entry; });
    }

    void flush() {
        // The flag and the pending set are both reset before any observer runs, so a mark made by
        // an observer lands in a fresh set and posts a new flush.
        flushPosted = false;
        const StateFieldSet changed = std::exchange(pending, {});
        if (changed.empty()) {
            return;
        }
        const auto listeners = entries;  // observers added during this notification wait for the next
        for (const auto& entry : listeners) {
            if (contains(*entry)) {  // skipped once its token was destroyed by an earlier observer
                entry->observer(changed);
            }
        }
    }
};

// The moved-from token is left with id 0 and an empty weak pointer, so its destructor and `reset`
// remove nothing.
ObservationToken::ObservationToken(ObservationToken&& other) noexcept
    : registry_(std::move(other.registry_)), id_(std::exchange(other.id_, 0)) {}

ObservationToken& ObservationToken::operator=(ObservationToken&& other) noexcept {
    if (this != &other) {
        // The token's own observation ends before it takes over the other's, so assigning over a
        // live token never leaves its old observer registered.
        reset();
        registry_ = std::move(other.registry_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

ObservationToken::~ObservationToken() {
    reset();
}

void ObservationToken::reset() {
    // If the publisher and its registry are gone there is nothing to remove, but the token is
    // cleared all the same. When this runs from inside an observer, the copy of the list in
    // `flush` keeps the running Entry alive.
    if (const auto registry = registry_.lock()) {
        registry->remove(id_);
    }
    registry_.reset();
    id_ = 0;
}

StatePublisher::StatePublisher(MainQueue& mainQueue, PublishedState initial)
    : mainQueue_(mainQueue), state_(std::move(initial)), registry_(std::make_shared<ObservationToken::Registry>()) {
    // Computed from the initial state without a mark, so construction notifies nobody.
    // `messagesDatabase_` is still empty at this point, and `setMessagesDatabase` recomputes the
    // sentences later.
    state_.rowSentences = rowSentences();
}

StatePublisher::~StatePublisher() = default;

ObservationToken StatePublisher::observe(Observer observer) {
    const uint64_t id = ++registry_->lastID;
    using Entry = ObservationToken::Registry::Entry;
    // Appended at the end, so observers are called in the order they subscribed.
    registry_->entries.push_back(std::make_shared<Entry>(Entry{id, std::move(observer)}));
    return ObservationToken(registry_, id);
}

void StatePublisher::mark(StateField field) {
    // The count rises before any observer runs, so an observer reading `writes` already sees this
    // write. `at` throws for a field at or past stateFieldCount.
    ++writes_.at(static_cast<std::size_t>(field));
    registry_->pending.insert(field);
    if (registry_->flushPosted) {
        return;
    }
    registry_->flushPosted = true;
    // The publisher may be gone by the time the turn ends; then nobody is left to tell.
    mainQueue_.post([weak = std::weak_ptr(registry_)] {
        if (const auto registry = weak.lock()) {
            registry->flush();
        }
    });
}

void StatePublisher::markSnapshot(ReviewSource source) {
    // `snapshotWrites_` has two slots, so `at` throws for a source whose index is 2 or more.
    ++snapshotWrites_.at(static_cast<std::size_t>(source));
    mark(StateField::snapshots);
}

PermissionRowSentences StatePublisher::rowSentences() const {
    return {
        .contacts = contactsRowSentence(state_.contactsPermission, state_.contactsBook),
        .messages = messagesRowSentence(state_.messagesPermission, messagesDatabase_),
        .gmail = gmailRowSentence(state_.gmailStatus, state_.isDisconnectingGmail, state_.gmailAuthorizationInProgress,
                                  state_.contactsPermission),
    };
}

void StatePublisher::updateRowSentences() {
    // Unlike the plain setters, the sentences are written only when they differ, so a permission
    // setter marks `rowSentences` only when a sentence actually moves.
    if (PermissionRowSentences sentences = rowSentences(); sentences != state_.rowSentences) {
        write(state_.rowSentences, std::move(sentences), StateField::rowSentences);
    }
}

void StatePublisher::replaceAll(PublishedState value) {
    // The incoming state's own `rowSentences` are checked against its fields and rewritten if they
    // differ. The loop then marks every field anyway, so `rowSentences` can count two writes for
    // this call.
    state_ = std::move(value);
    updateRowSentences();
    for (std::size_t i = 0; i < stateFieldCount; ++i) {
        mark(static_cast<StateField>(i));
    }
    // Snapshot counts are raised directly, because the loop above already marked the snapshots
    // field. No toggle is recorded, so anything following `completedToggles` finds a `completed`
    // write missing among them.
    for (const ReviewSource source : allCases<ReviewSource>()) {
        ++snapshotWrites_.at(static_cast<std::size_t>(source));
    }
}

void StatePublisher::setSnapshots(SnapshotMap value) {
    state_.snapshots = std::move(value);
    // Marks the snapshots field once per source, so its write count rises by the number of
    // sources, while observers still hear of it once.
    for (const ReviewSource source : allCases<ReviewSource>()) {
        markSnapshot(source);
    }
}

void StatePublisher::setSnapshot(ReviewSource source, std::shared_ptr<const ReviewSnapshot> snapshot) {
    state_.snapshots[source] = std::move(snapshot);
    markSnapshot(source);
}

void StatePublisher::removeSnapshot(ReviewSource source) {
    // The snapshot is marked and counted even when the source had no snapshot to remove.
    state_.snapshots.erase(source);
    markSnapshot(source);
}

void StatePublisher::setRefreshProgress(ReviewSource source, RefreshProgress progress) {
    state_.refreshProgressBySource[source] = std::move(progress);
    mark(StateField::refreshProgressBySource);
}

void StatePublisher::removeRefreshProgress(ReviewSource source) {
    state_.refreshProgressBySource.erase(source);
    mark(StateField::refreshProgressBySource);
}

void StatePublisher::insertRefreshingSource(ReviewSource source) {
    state_.refreshingSources.insert(source);
    mark(StateField::refreshingSources);
}

void StatePublisher::removeRefreshingSource(ReviewSource source) {
    state_.refreshingSources.erase(source);
    mark(StateField::refreshingSources);
}

}  // namespace nudgerly
