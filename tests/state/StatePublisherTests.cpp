/*
 * Tests how StatePublisher batches state writes and delivers them. Every setter on the publisher,
 * and StatusLines writing through it, changes the state at once but only marks the field. The
 * first mark in a turn posts one notification onto the shared VirtualMainQueue, which hands each
 * live observer the union of the marked fields. An ObservationToken keeps its observation alive,
 * and a notification posted by a publisher that is later destroyed finds nobody. Row sentences are
 * derived from other fields and counted as written only when their text changes.
 */
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "state/StatePublisher.h"
#include "state/StatusLines.h"
#include "support/VirtualMainQueue.h"

namespace nudgerly {
namespace {

using test::VirtualMainQueue;

// Publisher and StatusLines share one virtual main queue, so draining it runs every notification
// either of them posts.
class StatePublisherTest : public ::testing::Test {
protected:
    VirtualMainQueue queue;
    StatePublisher publisher{queue};
    StatusLines lines{publisher, queue};
    std::vector<StateFieldSet> heard;

    // The observation lasts only while the returned token is alive, so each test keeps it in a
    // local for the whole test.
    ObservationToken record() {
        return publisher.observe([this](const StateFieldSet& changed) { heard.push_back(changed); });
    }
};

TEST_F(StatePublisherTest, WritesOfOneTurnArriveAsOneNotificationWithTheirUnion) {
    const auto token = record();
    lines.showActivity("Refreshing Messages");
    publisher.setSearch("anna");
    lines.showActivity("Refreshing Messages");  // the same value again still counts as a write
    publisher.insertRefreshingSource(ReviewSource::messages);
    EXPECT_TRUE(heard.empty());  // nothing is heard before the turn ends
    EXPECT_EQ(publisher.state().activity, "Refreshing Messages");

    // drain returns the number of queued tasks it ran; a count of one shows that four writes
    // posted a single notification.
    EXPECT_EQ(queue.drain(), 1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (StateFieldSet{StateField::activity, StateField::search, StateField::refreshingSources}));
    EXPECT_FALSE(heard[0].contains(StateField::section));

    EXPECT_EQ(queue.drain(), 0);  // no writes, no notification
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(StatePublisherTest, AnObserversOwnWriteIsHeardInTheNextTurn) {
    const auto echo = publisher.observe([this](const StateFieldSet& changed) {
        if (changed.contains(StateField::search)) {
            // This write happens during delivery, so it is marked for a new turn instead of
            // joining the set being delivered; that is why heard[1] holds selectedItemID alone.
            publisher.setSelectedItemID(std::nullopt);
        }
    });
    const auto token = record();
    publisher.setSearch("x");
    EXPECT_EQ(queue.drain(), 2);  // the first notification, then the one the observer's write posted
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], StateFieldSet{StateField::search});
    EXPECT_EQ(heard[1], StateFieldSet{StateField::selectedItemID});
}

TEST_F(StatePublisherTest, ADestroyedTokenEndsItsObservationEvenDuringANotification) {
    std::optional<ObservationToken> second;
    int secondCalls = 0;
    int firstCalls = 0;
    // The lambda captures first by reference, which lets the callback destroy its own token while
    // that token's observation is being delivered.
    ObservationToken first = publisher.observe([&](const StateFieldSet&) {
        ++firstCalls;
        second.reset();  // the second observer goes away before its turn in this notification
        first.reset();   // and the first one ends itself
    });
    // Registered after first, so first's callback has already reset it by the time delivery would
    // reach it.
    second = publisher.observe([&](const StateFieldSet&) { ++secondCalls; });
    publisher.setContactsOnly(true);
    queue.drain();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);

    // Both tokens are gone, so this notification calls nobody and firstCalls stays at one.
    publisher.setContactsOnly(false);
    queue.drain();
    EXPECT_EQ(firstCalls, 1);

    // Observers added during a notification start hearing with the next one.
    std::optional<ObservationToken> late;
    int lateCalls = 0;
    const auto adder = publisher.observe([&](const StateFieldSet&) {
        if (!late) {
            late = publisher.observe([&](const StateFieldSet&) { ++lateCalls; });
        }
    });
    publisher.setSearch("a");
    queue.drain();
    // The late observer was added while the "a" notification was being delivered, so that delivery
    // did not include it.
    EXPECT_EQ(lateCalls, 0);
    publisher.setSearch("b");
    queue.drain();
    EXPECT_EQ(lateCalls, 1);
}

TEST_F(StatePublisherTest, APublisherGoneBeforeItsNotificationLeavesNothingBehind) {
    // Held on the heap so it can be destroyed while its notification still waits in the queue.
    auto shortLived = std::make_unique<StatePublisher>(queue);
    int calls = 0;
    ObservationToken token = shortLived->observe([&](const StateFieldSet&) { ++calls; });
    shortLived->setSection(Section::accounts);
    shortLived.reset();
    EXPECT_EQ(queue.drain(), 1);  // the posted notification finds nobody
    EXPECT_EQ(calls, 0);
    token.reset();  // a token that outlives its publisher ends quietly
}

TEST_F(StatePublisherTest, ReplacingTheWholeStateMarksEveryField) {
    const auto token = record();
    PublishedState next;
    next.activity = "Loaded";
    // Only activity differs from the defaults, yet every field is reported as changed.
    publisher.replaceAll(next);
    queue.drain();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].size(), stateFieldCount);
    EXPECT_EQ(publisher.state().activity, "Loaded");
}

// Each row's sentence is written with whatever it tells of, and only when it reads differently.
TEST_F(StatePublisherTest, TheRowsSentencesFollowWhatTheyTellOf) {
    EXPECT_EQ(publisher.state().rowSentences.contacts.text,
              "Required to identify people and filter unknown Messages senders.");
    publisher.setMessagesDatabase("/copies/chat.db");
    EXPECT_EQ(publisher.state().rowSentences.messages,
              (RowSentence{"Nudgerly reads the Messages database copied from a Mac. Put it at /copies/chat.db, then "
                           "check again."}));
    publisher.setMessagesPermission(MessagesPermission::notMessagesDatabase);
    EXPECT_EQ(publisher.state().rowSentences.messages.text,
              "/copies/chat.db is not a Messages database. Copy it again from the Mac.");
    publisher.setMessagesPermission(MessagesPermission::granted);
    EXPECT_EQ(publisher.state().rowSentences.messages, (RowSentence{"Messages database found", true}));
    // writes() counts one field's writes; here it serves as a baseline. Unlike activity, where
    // repeating a value still counts, repeating a permission or changing search leaves the
    // sentences' text the same, so the count does not move.
    const uint64_t written = publisher.writes(StateField::rowSentences);
    publisher.setMessagesPermission(MessagesPermission::granted);
    publisher.setSearch("anna");
    EXPECT_EQ(publisher.writes(StateField::rowSentences), written);

    // The Gmail row asks for Contacts access first, and names the account once connected.
    publisher.setGmailStatus({.configured = true});
    EXPECT_EQ(publisher.state().rowSentences.gmail.text, "Grant Contacts access before connecting Gmail.");
    publisher.setContactsPermission(ContactsPermission::granted);
    EXPECT_EQ(publisher.state().rowSentences.gmail.text, "Ready to request read-only Gmail access.");
    // A count of one card gives the singular "1 card" in the Contacts sentence.
    publisher.setContactsBook(ContactsBook{.folder = "/cards", .cards = 1});
    EXPECT_EQ(publisher.state().rowSentences.contacts.text,
              "Required contact access is available. Names come from the vCard files in /cards (1 card).");
    // While sign-in is in progress, the Gmail row shows the waiting sentence instead of the ready
    // one.
    publisher.setGmailAuthorizationInProgress(true);
    EXPECT_EQ(publisher.state().rowSentences.gmail.text,
              "Waiting for Google sign-in. If no browser window appeared, cancel this attempt and try again.");
    publisher.setGmailStatus({.configured = true, .connected = true, .email = "anna@example.com"});
    EXPECT_EQ(publisher.state().rowSentences.gmail, (RowSentence{"anna@example.com", true}));
}

}  // namespace
}  // namespace nudgerly
