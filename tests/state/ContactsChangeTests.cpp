/*
 * Tests how the app state reacts to Contacts change notifications. It checks which notifications
 * are ignored right after start, and how a burst of them becomes one delayed Messages rebuild. It
 * also checks how a running Messages scan is cancelled and redone, and when a pending rebuild
 * waits for Full Disk Access, a model choice, local data deletion or shutdown. A second fixture
 * checks how deleted messages are pruned from a saved Messages queue on activation, including a
 * prune that arrives after a newer queue was published. The harness queue and executor move only
 * when the test calls wait, advance, drain, runNext or settle, so checks at 299ms and 300ms fix
 * the rebuild delay exactly.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReturningUserTest.h"
#include "chatdb/VCardWriter.h"
#include "core/Files.h"
#include "core/UserFacingError.h"
#include "platform/contacts/VCardContactsStore.h"
#include "storage/SnapshotStore.h"
#include "support/TestEnvironment.h"

namespace nudgerly {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Status = ContactsAuthorizationStatus;
namespace Keys = AppStateSettings;

// Activity text used to check that a rebuild was not announced.
const std::string rebuilding = "Rebuilding Messages with current Contacts access";

using ContactsChangeTest = ReturningUserTest;

// With a saved queue, an unchanged permission inside the grace period leaves the revision at 0 and
// the activity at "Ready". Once the snapshot is invalidated, the same notification counts: the
// revision becomes 1 and a rebuild is scheduled.
TEST_F(ContactsChangeTest, InTheGracePeriodAnUnchangedPermissionIsIgnoredOnlyWhileAMessagesQueueIsSaved) {
    harness.buildAndStart();
    wait(2s);
    contactsChange();
    EXPECT_EQ(app().contactsRevision(), 0);
    EXPECT_EQ(state().activity, "Ready");
    EXPECT_TRUE(state().snapshot(ReviewSource::messages));

    // Without a saved queue there is nothing the notification could be confirming.
    app().invalidateMessagesSnapshot();
    contactsChange();
    EXPECT_EQ(app().contactsRevision(), 1);
    EXPECT_TRUE(app().pendingMessagesRebuild());
    EXPECT_EQ(state().activity, "Contacts changed; rebuilding the Messages queue");
    // The rebuild delay is 300ms: nothing has scanned at 299ms, and one scan has run at 300ms.
    wait(299ms);
    EXPECT_TRUE(scans(*harness.messages).empty());
    wait(1ms);
    // "scan(7)" records a seven-day lookback, the one this fixture uses when no other lookback
    // setting is stored.
    EXPECT_EQ(scans(*harness.messages), std::vector<std::string>{"scan(7)"});
    EXPECT_FALSE(app().pendingMessagesRebuild());
    EXPECT_TRUE(state().snapshot(ReviewSource::messages));

    // A permission that moved is heard even in the grace period, and so is anything after it.
    harness.contacts->setStatus(Status::limited);
    contactsChange();
    EXPECT_EQ(app().contactsRevision(), 2);
    EXPECT_EQ(state().activity, "Limited Contacts access changed");
    wait(300ms);
    // Past the grace period even an unchanged permission counts. The saved queue, its file and the
    // stored history token are then all gone.
    pastGracePeriod();
    contactsChange();
    EXPECT_EQ(app().contactsRevision(), 3);
    EXPECT_FALSE(state().snapshot(ReviewSource::messages));
    EXPECT_FALSE(std::filesystem::exists(harness.snapshotFile(ReviewSource::messages)));
    EXPECT_FALSE(harness.settings->value(Keys::messagesContactsHistoryToken));
}

// Changes arrive at 0, 200 and 400ms, and each one restarts the 300ms delay. The single scan
// therefore starts at 700ms, and the extra 2s wait shows that no second scan follows.
TEST_F(ContactsChangeTest, ABurstOfChangesStartsOneRebuildAFifthOfASecondAndABitAfterTheLast) {
    harness.buildAndStart();
    pastGracePeriod();
    contactsChange();
    wait(200ms);
    contactsChange();
    wait(200ms);
    harness.contacts->setStatus(Status::limited);
    contactsChange();
    EXPECT_EQ(app().contactsRevision(), 3);
    wait(299ms);
    EXPECT_TRUE(scans(*harness.messages).empty());
    EXPECT_EQ(state().activity, "Limited Contacts access changed");
    wait(1ms);
    EXPECT_EQ(scans(*harness.messages), std::vector<std::string>{"scan(7)"});
    EXPECT_NE(state().activity, "Limited Contacts access changed");  // the rebuild said so, then finished
    wait(2s);
    EXPECT_EQ(scans(*harness.messages).size(), 1u);
}

// The stored 60-day lookback differs from the 30-day refresh, so the two scans can be told apart.
TEST_F(ContactsChangeTest, AChangeDuringAMessagesRunCancelsItSilentlyAndRebuildsWithTheCurrentLookback) {
    harness.settings->setInteger(Keys::lookbackDaysMessages, 60);
    harness.buildAndStart();
    pastGracePeriod();
    const std::string savedBytes = readFile(harness.snapshotFile(ReviewSource::messages));
    app().refresh(ReviewSource::messages, LookbackWindow::thirty);
    harness.queue.drain();
    // The 30-day scan is queued on the executor but has not run yet when the change arrives.
    ASSERT_EQ(harness.executor.pendingLabels(), std::vector<std::string>{"Messages scan"});

    contactsChange();
    // The cancelled run stops counting as a refresh at once, before its scan even returns.
    EXPECT_TRUE(state().refreshingSources.empty());
    harness.settle();  // the cancelled run's scan comes back and is dropped
    EXPECT_FALSE(state().errorMessage);
    EXPECT_FALSE(std::filesystem::exists(harness.snapshotFile(ReviewSource::messages)));
    EXPECT_EQ(state().activity, "Contacts changed; rebuilding the Messages queue");

    wait(300ms);
    // The first scan is the cancelled refresh and the second is the rebuild, which reads the
    // stored 60-day lookback rather than reusing the 30-day one.
    EXPECT_EQ(scans(*harness.messages), (std::vector<std::string>{"scan(30)", "scan(60)"}));
    EXPECT_TRUE(std::filesystem::exists(harness.snapshotFile(ReviewSource::messages)));
    EXPECT_NE(readFile(harness.snapshotFile(ReviewSource::messages)), savedBytes);
    EXPECT_FALSE(state().errorMessage);
}

TEST_F(ContactsChangeTest, TheRebuildWaitsWhileSomethingStandsInItsWayAndRunsWhenALaterCallFindsItClear) {
    // No Full Disk Access: the change is remembered, nothing is announced.
    harness.messagesPermission = MessagesPermission::denied;
    harness.buildAndStart();
    pastGracePeriod();
    contactsChange();
    wait(1s);
    EXPECT_TRUE(app().pendingMessagesRebuild());
    EXPECT_TRUE(scans(*harness.messages).empty());
    harness.messagesPermission = MessagesPermission::granted;
    // Activation rechecks Messages access on a worker, so the permission must settle before the
    // pending rebuild is scheduled again.
    app().appDidBecomeActive();
    harness.settle();  // the database is looked at on a worker
    app().schedulePendingMessagesRebuild();
    wait(300ms);
    EXPECT_EQ(scans(*harness.messages), std::vector<std::string>{"scan(7)"});

    // A model choice still to be made: making it lets the rebuild go.
    harness.settings->remove(Keys::modelChoiceVersion);
    // buildAndStart rebuilds the app on the same harness, so the reader's scan count keeps growing
    // from the earlier section.
    harness.buildAndStart();
    pastGracePeriod();
    contactsChange();
    wait(1s);
    EXPECT_EQ(scans(*harness.messages).size(), 1u);
    EXPECT_TRUE(app().pendingMessagesRebuild());
    app().continueInBasicMode();
    wait(300ms);
    EXPECT_EQ(scans(*harness.messages).size(), 2u);

    // While local data are being deleted, no rebuild is announced; the deletion drops it.
    harness.buildAndStart();
    pastGracePeriod();
    app().deleteLocalData();
    harness.queue.drain();
    ASSERT_TRUE(state().isDeletingLocalData);
    // The change arrives while the deletion is still in progress.
    contactsChange();
    harness.queue.advance(1s);
    EXPECT_NE(state().activity, rebuilding);
    harness.settle();
    wait(1s);
    EXPECT_EQ(scans(*harness.messages).size(), 2u);
    // Finishing the deletion clears the pending rebuild, so no scan runs after it.
    EXPECT_FALSE(app().pendingMessagesRebuild());

    // Once quitting has begun, no rebuild is announced any more.
    harness.buildAndStart();
    pastGracePeriod();
    const std::size_t scanned = scans(*harness.messages).size();
    // The completion callback is empty because only the refusal to announce a rebuild is checked.
    app().shutdownForTermination([] {});
    contactsChange();
    wait(1s);
    EXPECT_NE(state().activity, rebuilding);
    EXPECT_EQ(scans(*harness.messages).size(), scanned);
}

TEST_F(ContactsChangeTest, ARebuildThatFindsMessagesRefreshingLeavesItToThatRunsCleanUp) {
    harness.buildAndStart();
    pastGracePeriod();
    contactsChange();
    // With Messages already refreshing, the rebuild would be redundant, so it is consumed: one
    // scan and no rebuild announcement.
    app().refreshAll(LookbackWindow::seven);  // Messages starts at once and takes the pending rebuild with it
    EXPECT_FALSE(app().pendingMessagesRebuild());
    wait(1s);
    EXPECT_EQ(scans(*harness.messages), std::vector<std::string>{"scan(7)"});
    EXPECT_NE(state().activity, rebuilding);
}

// Starts each test with a ready user, a stored Contacts history token and a saved Messages queue
// of two items, m1 and m2.
class PruningTest : public ContactsChangeTest {
protected:
    void SetUp() override {
        readyUser(harness);
        harness.settings->setData(Keys::messagesContactsHistoryToken, "token-1");
        ReviewSnapshot saved = savedQueue("m1");
        saved.items.push_back(savedQueue("m2").items[0]);
        harness.saveSnapshot(ReviewSource::messages, saved);
    }
    // Dereferences the published snapshot, so a Messages queue must exist when this is called.
    std::vector<std::string> messagesIDs() {
        std::vector<std::string> ids;
        for (const ReviewItem& item : state().snapshot(ReviewSource::messages)->items) {
            ids.push_back(item.id);
        }
        return ids;
    }
    // The database no longer has the latest message of `deleted`.
    void deletedInTheDatabase(std::string deleted) {
        // `deleted` is captured by value because the reader keeps the callback after this helper
        // returns.
        harness.messages->onRemovingDeletedMessages = [deleted](const ReviewSnapshot& snapshot, std::stop_token) {
            ReviewSnapshot pruned = snapshot;
            std::erase_if(pruned.items, [&](const ReviewItem& item) { return item.id == deleted; });
            return pruned;
        };
    }
};

TEST_F(PruningTest, NothingDeletedWritesNoFileAndKeepsTheSelection) {
    harness.buildAndStart();
    // Start already prunes once, handing the reader the two saved items.
    EXPECT_EQ(harness.messages->calls(), std::vector<std::string>{"removingDeletedMessages(2)"});
    app().setSelectedItemID("m2");
    writeTestFile(harness.snapshotFile(ReviewSource::messages), "left alone");
    app().appDidBecomeActive();
    harness.settle();
    // Activation prunes a second time, but nothing was removed, so the file the test overwrote
    // stays as it is and the selection is kept.
    EXPECT_EQ(harness.messages->calls().size(), 2u);
    EXPECT_EQ(readFile(harness.snapshotFile(ReviewSource::messages)), "left alone");
    EXPECT_EQ(state().selectedItemID, "m2");

    // A reader that cannot open the database changes nothing either, and says nothing.
    harness.messages->onRemovingDeletedMessages = [](const ReviewSnapshot&, std::stop_token) -> ReviewSnapshot {
        throw UserFacingError("The Messages database could not be opened.");
    };
    app().appDidBecomeActive();
    harness.settle();
    EXPECT_EQ(messagesIDs(), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_FALSE(state().errorMessage);
}

// When the selected m2 is pruned, the selection moves to m1, and the file is rewritten to match
// the published snapshot.
TEST_F(PruningTest, ADeletedMessageRewritesTheFileAndMovesTheSelection) {
    AppState& app = harness.buildAndStart();
    app.setSelectedItemID("m2");
    deletedInTheDatabase("m2");
    app.appDidBecomeActive();
    harness.settle();
    EXPECT_EQ(messagesIDs(), std::vector<std::string>{"m1"});
    EXPECT_EQ(readFile(harness.snapshotFile(ReviewSource::messages)),
              SnapshotStore::encode(*state().snapshot(ReviewSource::messages)));
    EXPECT_EQ(state().selectedItemID, "m1");
}

// While access is denied the reader is never called. After access is granted, the next activation
// prunes m1.
TEST_F(PruningTest, WithoutFullDiskAccessNothingIsPrunedUntilActivationFindsItGranted) {
    harness.messagesPermission = MessagesPermission::denied;
    deletedInTheDatabase("m1");
    harness.buildAndStart();
    app().appDidBecomeActive();
    harness.settle();
    EXPECT_TRUE(harness.messages->calls().empty());
    EXPECT_EQ(messagesIDs(), (std::vector<std::string>{"m1", "m2"}));

    harness.messagesPermission = MessagesPermission::granted;
    app().appDidBecomeActive();
    harness.settle();
    EXPECT_EQ(state().messagesPermission, MessagesPermission::granted);
    EXPECT_EQ(messagesIDs(), std::vector<std::string>{"m2"});
}

// Each scan yields a single item, "fresh", so a published scan result and a prune of the old m1/m2
// queue give different ids.
TEST_F(PruningTest, APruneThatComesBackAfterANewerQueueWasPublishedIsDropped) {
    harness.messages->onScan = [](LookbackWindow lookback, std::stop_token) {
        return batchOf({asking("fresh")}, lookback);
    };
    harness.buildAndStart();
    deletedInTheDatabase("m1");
    app().refresh(ReviewSource::messages, LookbackWindow::seven);
    harness.queue.drain();
    // Runs the scan. Its classification stays queued, so the old queue is still published when
    // activation starts.
    harness.executor.runNext();
    harness.queue.drain();
    app().appDidBecomeActive();  // prunes the queue that the refresh is about to replace
    harness.queue.drain();
    ASSERT_EQ(harness.executor.pendingLabels(),
              (std::vector<std::string>{"Messages classification", "Messages database check", "Gmail client check"}));
    harness.executor.runLabelled("Messages database check");  // which asks for the pruning
    harness.queue.drain();
    ASSERT_EQ(harness.executor.pendingLabels(),
              (std::vector<std::string>{"Messages classification", "Gmail client check", "Deleted messages pruning"}));
    // The classification publishes "fresh" first, and the prune, computed from the replaced queue,
    // is discarded.
    harness.settle();
    EXPECT_EQ(messagesIDs(), std::vector<std::string>{"fresh"});
    EXPECT_EQ(readFile(harness.snapshotFile(ReviewSource::messages)),
              SnapshotStore::encode(*state().snapshot(ReviewSource::messages)));
}

// The program's own Contacts store over a folder of cards, watched with inotify, in real time.
TEST(ContactsChangeWithTheRealStoreTest, EditingACardReachesTheStateObjectAndRebuildsMessages) {
    // Uses its own harness with the program's vCard store instead of the fixture's fake Contacts.
    AppStateHarness harness;
    readyUser(harness);
    const auto cards = harness.root.path() / "contacts";
    const auto configuration = harness.root.path() / "config";
    writeVCards(cards, {{.identifier = "kim", .givenName = "Kim", .familyName = "Lee", .phoneNumbers = {"+15550101"}}});
    writeTestFile(configuration / "contacts-access.json", R"({"status": "authorized"})");
    VCardContactsStore::Limits limits;
    // A short quiet period lets the watcher report a file change soon after it happens.
    limits.watching.quietPeriod = 50ms;
    const auto store = std::make_shared<VCardContactsStore>(cards, configuration, harness.queue, nullptr, limits);
    harness.otherContactsStore = store;
    // The reader names the conversation as the address book does now.
    harness.messages->onScan = [store](LookbackWindow lookback, std::stop_token stop) {
        Conversation conversation = asking("chat-1");
        conversation.person = store->fetchContacts(stop).contacts.at(0).givenName;
        return batchOf({conversation}, lookback);
    };
    const auto person = [&] { return harness.app().state().snapshot(ReviewSource::messages)->items.at(0).person; };

    AppState& app = harness.buildAndStart();  // no saved queue: it is built once the rebuild delay passed
    harness.queue.advance(300ms);
    harness.settle();
    ASSERT_TRUE(app.state().snapshot(ReviewSource::messages));
    EXPECT_EQ(person(), "Kim");
    // After the first build, the stored history token matches the store's current one.
    EXPECT_EQ(harness.settings->data(Keys::messagesContactsHistoryToken), store->currentHistoryToken());
    harness.queue.advance(5s);

    // Replaced in one step, as sync programs do, so that the edit is one burst of changes.
    writeFileAtomically(
        cards / "kim.vcf",
        vCard({.identifier = "kim", .givenName = "Kimberly", .familyName = "Lee", .phoneNumbers = {"+15550101"}}));
    // Waits up to 10s for the watcher's notification to raise the revision. The saved queue is
    // dropped at once, and the rebuild after 300ms produces "Kimberly" as the second scan.
    ASSERT_TRUE(harness.queue.runUntil([&] { return app.contactsRevision() >= 1; }, 10s));
    EXPECT_FALSE(app.state().snapshot(ReviewSource::messages));
    harness.queue.advance(300ms);
    harness.settle();
    ASSERT_TRUE(app.state().snapshot(ReviewSource::messages));
    EXPECT_EQ(person(), "Kimberly");
    EXPECT_EQ(harness.settings->data(Keys::messagesContactsHistoryToken), store->currentHistoryToken());
    EXPECT_EQ(scans(*harness.messages).size(), 2u);
}

}  // namespace
}  // namespace nudgerly
