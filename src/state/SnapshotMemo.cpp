/*
 * Works out two answers for each item of a review snapshot: whether the item is hidden, and a
 * lowercased search text. It keeps them for up to eight live snapshots, matched by address.
 * `workOut` computes both while checking a stop token, throwing CancelledError when stop is
 * requested, and `adopt` stores what it returns. `answers` fills in on the spot whatever an entry
 * still lacks, and builds search texts only when asked for them. An answer counts as present only
 * when its size equals the snapshot's item count, so the empty Answers of a new entry reads as not
 * yet worked out.
 */
#include "state/SnapshotMemo.h"

#include <algorithm>

#include "core/CancelledError.h"
#include "core/Text.h"
#include "review/PassivePolicyNoticeSurfacePolicy.h"
#include "review/SenderExclusionPolicy.h"

namespace nudgerly {

// Messages items are judged by their sender alone. Items of any other source are judged by the
// passive-notice policy, over summary, context and verdict joined by single spaces.
bool SnapshotMemo::isHidden(const ReviewItem& item) {
    if (item.source == ReviewSource::messages) {
        return SenderExclusionPolicy::excludes(item.source, item.person, false);
    }
    return PassivePolicyNoticeSurfacePolicy::excludes(item.source,
                                                      item.summary + " " + item.context + " " + item.verdict);
}

std::string SnapshotMemo::searchText(const ReviewItem& item) {
    // Example: person "Ann", summary "Lunch", verdict "Reply", tags {"work", "urgent"} gives "ann
    // lunch reply work urgent". With no tags the text ends in a space, and the context never takes
    // part.
    std::string text = item.person + " " + item.summary + " " + item.verdict + " ";
    for (std::size_t i = 0; i < item.tags.size(); ++i) {
        text += i == 0 ? item.tags[i] : " " + item.tags[i];
    }
    return text::lowercased(text);
}

namespace {

// One answer per item of the snapshot, `stop` looked at before each.
template <typename Answer>
std::vector<Answer> eachItem(const ReviewSnapshot& snapshot, Answer (*answer)(const ReviewItem&),
                             const std::stop_token& stop = {}) {
    std::vector<Answer> answers;
    answers.reserve(snapshot.items.size());
    for (const ReviewItem& item : snapshot.items) {
        // A default stop token never reports a request, so calls without one run to the end. A
        // cancelled run throws, and the answers made so far are dropped with it.
        if (stop.stop_requested()) {
            throw CancelledError();
        }
        answers.push_back(answer(item));
    }
    return answers;
}

SearchTexts searchTexts(const ReviewSnapshot& snapshot, const std::stop_token& stop = {}) {
    SearchTexts texts;
    // About what the texts take: lowercasing keeps the length of all but a few letters.
    std::size_t bytes = 0;
    for (const ReviewItem& item : snapshot.items) {
        // The 3 counts the spaces after the first three fields and tags.size() counts one byte per
        // tag for its separator. That is one more separator than the text gets, so the estimate
        // runs a byte high whenever there are tags.
        bytes += item.person.size() + item.summary.size() + item.verdict.size() + 3 + item.tags.size();
        for (const std::string& tag : item.tags) {
            bytes += tag.size();
        }
    }
    texts.reserve(snapshot.items.size(), bytes);
    for (const ReviewItem& item : snapshot.items) {
        if (stop.stop_requested()) {
            throw CancelledError();
        }
        texts.add(SnapshotMemo::searchText(item));
    }
    return texts;
}

}  // namespace

SnapshotMemo::Answers SnapshotMemo::workOut(const ReviewSnapshot& snapshot, std::stop_token stop) {
    Answers answers;
    // The same stop token guards both passes, so a cancel during either throws before any answer
    // is returned.
    answers.hidden = eachItem(snapshot, &isHidden, stop);
    answers.searchTexts = searchTexts(snapshot, stop);
    return answers;
}

SnapshotMemo::Entry& SnapshotMemo::entry(const std::shared_ptr<const ReviewSnapshot>& snapshot) {
    // A snapshot that is gone may leave its address to a new one: only a live entry can match.
    std::erase_if(entries_, [](const Entry& e) { return e.snapshot.expired(); });
    const auto found = std::ranges::find(entries_, snapshot.get(), &Entry::address);
    if (found != entries_.end()) {
        return *found;
    }
    // Eviction removes the earliest added entry, not the least recently used one, because a found
    // entry is returned without being moved.
    if (entries_.size() >= 8) {
        entries_.erase(entries_.begin());
    }
    // A new entry starts with an empty Answers object, whose sizes of zero mark it as not yet
    // worked out for any snapshot with items.
    return entries_.emplace_back(Entry{snapshot, snapshot.get(), std::make_shared<Answers>()});
}

void SnapshotMemo::adopt(const std::shared_ptr<const ReviewSnapshot>& snapshot, Answers answers) {
    // Answers whose sizes do not both match this snapshot's item count are dropped, leaving the
    // entry as it was. An accepted one replaces the entry's pointer, so holders of the old Answers
    // keep the old object.
    if (answers.hidden.size() == snapshot->items.size() && answers.searchTexts.size() == snapshot->items.size()) {
        entry(snapshot).answers = std::make_shared<Answers>(std::move(answers));
    }
}

std::shared_ptr<const SnapshotMemo::Answers> SnapshotMemo::answers(
    const std::shared_ptr<const ReviewSnapshot>& snapshot, bool withSearchTexts) {
    // The shared pointer is copied out first so the Answers stays alive even if a later `entry`
    // call evicts this entry.
    const std::shared_ptr<Answers> shared = entry(snapshot).answers;
    Answers& answers = *shared;
    // Missing answers are written into the shared object in place, so a caller holding an earlier
    // pointer to it sees them appear.
    if (answers.hidden.size() != snapshot->items.size()) {
        answers.hidden = eachItem(*snapshot, &isHidden);
    }
    // Search texts are built here without a stop token, so this call cannot be cancelled.
    if (withSearchTexts && answers.searchTexts.size() != snapshot->items.size()) {
        answers.searchTexts = searchTexts(*snapshot);
    }
    return shared;
}

}  // namespace nudgerly
