/*
 * Checks that the derived review queue a FakeAppState keeps between reads (visible items, open and
 * completed counts, selection) always matches what a brand-new state object derives from the same
 * published fields. The fixture publishes a Messages snapshot of three items under a seven-day
 * lookback. Each test then changes something and compares the kept result against a fresh
 * derivation copied over with replaceAll. The changes are virtual time moving on, searches
 * narrowing and widening, completion marks changing, and a seeded random walk over filters, sort,
 * scope, selection and toggles.
 */
#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "statefakes/FakeAppState.h"
#include "support/VirtualMainQueue.h"

namespace nudgerly {
namespace {

using test::FakeAppState;
using test::VirtualMainQueue;

// Fixed instant that the virtual queue starts at and that every item time is measured back from.
const Date noon = *Iso8601::parse("2026-03-10T19:00:00Z");

// Key and person are built from the id, so each item has its own completion key; the timestamp is
// hoursAgo before noon, e.g. 167 hours gives noon minus 601,200 seconds.
ReviewItem item(std::string id, double hoursAgo, std::string summary = "Summary") {
    ReviewItem made;
    made.id = id;
    made.completionKey = "key-" + id;
    made.person = "Ann " + id;
    made.summary = std::move(summary);
    made.timestamp = noon.addingSeconds(-hoursAgo * 3600);
    return made;
}

// The snapshot window is the ninety days (7,776,000 seconds) ending at noon.
std::shared_ptr<const ReviewSnapshot> snapshotOf(std::vector<ReviewItem> items) {
    auto snapshot = std::make_shared<ReviewSnapshot>();
    snapshot->windowEnd = noon;
    snapshot->windowStart = noon.addingSeconds(-90 * 86'400.0);
    snapshot->items = std::move(items);
    return snapshot;
}

// Keeps item order, so comparing these lists also checks the sort.
std::vector<std::string> ids(const std::vector<ReviewItem>& items) {
    std::vector<std::string> result;
    for (const ReviewItem& each : items) {
        result.push_back(each.id);
    }
    return result;
}

// The lists are kept between reads; every read must still give what deriving afresh gives.
class DerivedQueueTest : public ::testing::Test {
protected:
    // The queue starts at noon; advancing it is what moves time for the tests below.
    VirtualMainQueue queue{noon};
    FakeAppState app{queue, queue};

    // Every test starts from the same published fields.
    void SetUp() override { publish(app.published()); }

    static void publish(StatePublisher& fields) {
        fields.setContactsPermission(ContactsPermission::granted);
        // Seven days is 168 hours, so "old" at 167 hours ago is one hour inside the lookback.
        fields.setRefreshLookbacks({.combined = LookbackWindow::seven});
        fields.setSnapshot(ReviewSource::messages,
                           snapshotOf({item("fresh", 1, "the invoice is due"), item("old", 7 * 24 - 1, "an invoice"),
                                       item("other", 2, "lunch")}));
    }

    // What a state object that never read anything before derives from the same fields.
    std::vector<std::string> afresh() {
        // A state object with no earlier reads, so nothing kept can shape its answer.
        FakeAppState other{queue, queue};
        other.published().replaceAll(app.state());
        return ids(other.visibleItems());
    }
};

TEST_F(DerivedQueueTest, AnItemLeavesTheLookbackAsTimePassesWithoutAnyChange) {
    const auto before = app.visibleQueue();
    EXPECT_EQ(before, app.visibleQueue());  // one list shared between reads
    // Newest first for these ages: 1, 2 and 167 hours ago.
    EXPECT_EQ(ids(app.visibleItems()), (std::vector<std::string>{"fresh", "other", "old"}));
    EXPECT_EQ(app.openQueueCount(std::nullopt), 3);

    // 167 + 2 = 169 hours, past the 168-hour lookback, though no field was set.
    queue.advance(std::chrono::hours(2));  // "old" is now more than seven days old
    EXPECT_EQ(ids(app.visibleItems()), (std::vector<std::string>{"fresh", "other"}));
    EXPECT_EQ(app.openQueueCount(std::nullopt), 2);
    EXPECT_EQ(ids(app.visibleItems()), afresh());
}

TEST_F(DerivedQueueTest, SearchesThatNarrowAndWidenAnswerAsAFreshDerivation) {
    StatePublisher& fields = app.published();
    // The searches first narrow step by step, then widen back to empty, then switch to another
    // word, so a kept result is reused both ways.
    for (const std::string search : {"i", "inv", "invoice", "invoice is", "in", "", "lunch", "lun"}) {
        fields.setSearch(search);
        EXPECT_EQ(ids(app.visibleItems()), afresh()) << search;
        // Only at "invoice" is "fresh" marked; the next step clears the mark again, so both
        // marking and unmarking are compared.
        fields.setCompleted(search == "invoice" ? std::unordered_set<std::string>{"key-fresh"}
                                                : std::unordered_set<std::string>{});
        EXPECT_EQ(ids(app.visibleItems()), afresh()) << search << " with the marks changed";
    }
}

// What the screens read of the derived queue.
struct Derived {
    std::vector<std::string> visible;
    std::optional<std::string> selected;
    int64_t openMessages = 0;
    int64_t openGmail = 0;
    int64_t completed = 0;
    // The defaulted equality compares every field, so a difference in any of them fails the
    // comparison.
    friend bool operator==(const Derived&, const Derived&) = default;
};

// Gathers everything the screens read, with the selection reduced to its id or none.
Derived derivedBy(const FakeAppState& app) {
    const auto selected = app.selectedItem();
    return {.visible = ids(app.visibleItems()),
            .selected = selected ? std::optional(selected->id) : std::nullopt,
            .openMessages = app.openQueueCount(ReviewSource::messages),
            .openGmail = app.openQueueCount(ReviewSource::gmail),
            .completed = app.completedQueueCount()};
}

// Lets a failed assertion print both sides readably.
std::ostream& operator<<(std::ostream& out, const Derived& derived) {
    out << derived.openMessages << " open Messages, " << derived.openGmail << " open Gmail, " << derived.completed
        << " completed, selected " << derived.selected.value_or("none") << ":";
    for (const std::string& id : derived.visible) {
        out << ' ' << id;
    }
    return out;
}

// Items of both sources with repeated statuses, people and times, some undated, some sharing one
// completion key and some marked by their id.
std::shared_ptr<const ReviewSnapshot> variedSnapshot(ReviewSource source, std::mt19937& random) {
    std::vector<ReviewItem> items;
    const std::array summaries{"the invoice is due", "lunch on friday", "an invoice again", "call back"};
    for (int i = 0; i < 120; ++i) {
        // Ids start with "m" or "g" so the two sources never share an id.
        const std::string id = (source == ReviewSource::messages ? "m" : "g") + std::to_string(i);
        // Ages run from 0 to 199 hours ago.
        ReviewItem made = item(id, static_cast<double>(random() % 200), summaries[random() % summaries.size()]);
        made.source = source;
        made.status = static_cast<ReviewStatus>(random() % 3);
        made.person = "Person " + std::to_string(random() % 9);
        // About one item in ten is undated.
        if (random() % 10 == 0) {
            made.timestamp.reset();
        }
        // A quarter of items share one of six keys; of the rest, about one in five has no key at
        // all.
        if (random() % 4 == 0) {
            made.completionKey = "shared-" + std::to_string(random() % 6);
        } else if (random() % 5 == 0) {
            made.completionKey.reset();
        }
        items.push_back(std::move(made));
    }
    return snapshotOf(std::move(items));
}

// Single toggles are followed item by item; whatever the filters, search, sort and scope, and however
// many toggles come between reads, the screens read what deriving the same fields afresh gives.
TEST_F(DerivedQueueTest, ToggledMarksAnswerAsAFreshDerivationInEveryView) {
    // A fixed seed makes every run take the same steps.
    std::mt19937 random(5);
    StatePublisher& fields = app.published();
    // Ninety days covers every age up to 199 hours, so lookback leaves all dated items in.
    fields.setRefreshLookbacks({.combined = LookbackWindow::ninety});
    fields.setSnapshot(ReviewSource::messages, variedSnapshot(ReviewSource::messages, random));
    fields.setSnapshot(ReviewSource::gmail, variedSnapshot(ReviewSource::gmail, random));
    const auto fresh = [&] {
        FakeAppState other{queue, queue};
        other.published().replaceAll(app.state());
        return derivedBy(other);
    };
    // Picks an item from either source at random.
    const auto anyItem = [&] {
        const auto& items = app.state().snapshot(random() % 2 ? ReviewSource::messages : ReviewSource::gmail)->items;
        return items[random() % items.size()];
    };
    // Empty appears three times of six, so half the searches clear it.
    const std::array searches{"", "", "", "invoice", "lunch", "in"};
    for (int step = 0; step < 600; ++step) {
        // Cases 0 to 7 come once in twelve each; the default takes 8 to 11, so a third of steps
        // are single toggles.
        switch (random() % 12) {
            case 0: fields.setSearch(searches[random() % searches.size()]); break;
            case 1:
                fields.setSourceFilter(random() % 3 == 0 ? std::nullopt
                                                         : std::optional(static_cast<ReviewSource>(random() % 2)));
                break;
            case 2:
                fields.setStatusFilter(random() % 2 ? std::nullopt
                                                    : std::optional(static_cast<ReviewStatus>(random() % 3)));
                break;
            case 3:
                fields.setCompletionScope(random() % 2 ? QueueCompletionScope::open : QueueCompletionScope::completed);
                break;
            case 4: fields.setQueueSort(static_cast<QueueSort>(random() % 4)); break;
            case 5: fields.setSelectedItemID(anyItem().id); break;
            case 6: {
                // More toggles between two reads than the publisher keeps.
                const int toggles = random() % 2 ? 3 : 20;
                for (int i = 0; i < toggles; ++i) {
                    fields.toggleCompleted(QueueDerivation::completionIdentity(anyItem()));
                }
                break;
            }
            // Replaces all marks with one, unlike the toggles.
            case 7: fields.setCompleted({QueueDerivation::completionIdentity(anyItem())}); break;
            default: fields.toggleCompleted(QueueDerivation::completionIdentity(anyItem())); break;
        }
        // About one step in four skips the read, so changes build up between reads.
        if (random() % 4 != 0) {
            // Stops at the first difference and names the step.
            ASSERT_EQ(derivedBy(app), fresh()) << "step " << step;
        }
    }
}

}  // namespace
}  // namespace nudgerly
