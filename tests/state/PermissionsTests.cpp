/*
 * Tests how the app state reacts when Contacts access is lost, regained, limited, asked for or
 * fails to be asked. It also tests how the state checks for the Messages database and opens the
 * folders behind the permission buttons. Every test starts from a returning user's harness with
 * scripted Contacts, Messages and Gmail fakes; askTheStore sends the Messages source's access
 * request to the Contacts fake, so a test can script the store's answer. Losing access is one
 * parameterised test, run once for each way the state can notice it. Tests step work by draining
 * the main queue, settling everything, or waiting on the harness clock for delayed rebuilds.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReturningUserTest.h"
#include "core/Files.h"
#include "support/TestEnvironment.h"

namespace nudgerly {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Status = ContactsAuthorizationStatus;
namespace Keys = AppStateSettings;
namespace fs = std::filesystem;

// Both the lost access and the refused request send the user to the Accounts page's prompt.
const std::string enableInSettings = "Nudgerly requires Contacts access. Allow it on the Accounts page.";
// The same sentence under a second name, used where the user refused the prompt rather than lost
// access.
const std::string allowInSettings = enableInSettings;

class PermissionsTest : public ReturningUserTest {
protected:
    // The reader's request goes to the Contacts store, which puts the question when it was never asked.
    void askTheStore() {
        // Captures the contacts pointer as it is at the call, and passes the stop token on so a
        // stopped request can end.
        harness.messages->onRequestContacts = [contacts = harness.contacts](std::stop_token stop) {
            return contacts->requestAccess(stop);
        };
    }
};

// ---- Access lost ----

struct LosingAccess {
    // Names the road; it becomes the test's name and its printed parameter.
    std::string road;
    // Delivers the loss of access to the state after the test has set the Contacts fake to denied.
    std::function<void(AppStateHarness&)> notice;
};

// Found by gtest when it prints a parameter in a failure message; only the road is printed.
void PrintTo(const LosingAccess& losing, std::ostream* out) {
    *out << losing.road;
}

class AccessLostTest : public PermissionsTest, public ::testing::WithParamInterface<LosingAccess> {};

TEST_P(AccessLostTest, StopsEveryRefreshDropsTheMessagesQueueKeepsGmailsAndSaysWhereToAllowIt) {
    harness.buildAndStart();
    pastGracePeriod();
    const std::string gmailBytes = readFile(harness.snapshotFile(ReviewSource::gmail));
    app().setSelectedItemID("g1");
    app().refreshAll(LookbackWindow::seven);
    // Drained so both runs have really begun, which makes the loss stop runs in flight.
    harness.queue.drain();
    ASSERT_EQ(state().refreshingSources.size(), 2u);

    harness.contacts->setStatus(Status::denied);
    // Each road must end both runs and drop the Messages queue with its file and token. It must
    // keep Gmail's queue, clear the selection even though g1 is a Gmail item, and move to the
    // Accounts page.
    GetParam().notice(harness);
    EXPECT_TRUE(state().refreshingSources.empty());
    EXPECT_TRUE(state().refreshProgressBySource.empty());
    EXPECT_FALSE(state().snapshot(ReviewSource::messages));
    EXPECT_FALSE(fs::exists(harness.snapshotFile(ReviewSource::messages)));
    EXPECT_FALSE(harness.settings->value(Keys::messagesContactsHistoryToken));
    EXPECT_TRUE(state().snapshot(ReviewSource::gmail));
    EXPECT_EQ(state().section, Section::accounts);
    EXPECT_FALSE(state().selectedItemID);
    EXPECT_EQ(state().activity, "Contacts access is required");
    EXPECT_EQ(state().errorMessage, enableInSettings);
    EXPECT_EQ(state().contactsPermission, ContactsPermission::denied);

    // The stopped runs come back and write nothing; no rebuild follows.
    harness.settle();
    // One second on the harness clock lets the stopped runs' late work arrive before the checks.
    wait(1s);
    EXPECT_FALSE(fs::exists(harness.snapshotFile(ReviewSource::messages)));
    EXPECT_EQ(readFile(harness.snapshotFile(ReviewSource::gmail)), gmailBytes);
    EXPECT_EQ(state().errorMessage, enableInSettings);
    EXPECT_FALSE(app().pendingMessagesRebuild());
}

INSTANTIATE_TEST_SUITE_P(
    Roads, AccessLostTest,
    ::testing::Values(LosingAccess{"change",
                                   [](AppStateHarness& harness) {
                                       // The change notification is handled on the main queue, so
                                       // it is drained here.
                                       harness.contacts->announceChange();
                                       harness.queue.drain();
                                   }},
                      LosingAccess{"reconcile",
                                   [](AppStateHarness& harness) { harness.app().reconcileContactsPermission(false); }},
                      LosingAccess{"activation", [](AppStateHarness& harness) { harness.app().appDidBecomeActive(); }}),
    [](const auto& info) { return info.param.road; });

TEST_F(PermissionsTest, WithoutAccessAReconcileShowsTheAlertOnlyWhenAskedTo) {
    harness.contacts->setStatus(Status::denied);
    harness.buildAndStart();
    // Access was never usable, so a reconcile that does not ask shows only the activity line.
    app().reconcileContactsPermission(false);
    EXPECT_EQ(state().activity, "Contacts access is required");
    EXPECT_FALSE(state().errorMessage);
    app().reconcileContactsPermission(true);
    EXPECT_EQ(state().errorMessage, enableInSettings);
    // No revision is counted for a state that never had access.
    EXPECT_EQ(app().contactsRevision(), 0);
}

// ---- Access back, and activation ----

TEST_F(PermissionsTest, AccessComingBackClearsOnlyAnAlertAboutContactsAccessAndRebuilds) {
    // Configured but not connected, so a Gmail refresh gives its own, unrelated alert below.
    harness.gmail->setStatus({.configured = true});
    harness.contacts->setStatus(Status::denied);
    harness.buildAndStart();
    pastGracePeriod();
    app().refresh(ReviewSource::messages, LookbackWindow::seven);  // turned away
    ASSERT_EQ(state().errorMessage, "Nudgerly requires Contacts access before it can review Messages or Gmail.");

    harness.contacts->setStatus(Status::authorized);
    // Access coming back clears the Contacts alert, counts one revision and schedules a Messages
    // rebuild; 300 ms later on the harness clock that rebuild has scanned seven days.
    app().reconcileContactsPermission(false);
    EXPECT_FALSE(state().errorMessage);
    EXPECT_EQ(state().activity, "Contacts access is ready");
    EXPECT_EQ(app().contactsRevision(), 1);
    EXPECT_TRUE(app().pendingMessagesRebuild());
    wait(300ms);
    EXPECT_EQ(scans(*harness.messages), std::vector<std::string>{"scan(7)"});

    // With access unchanged, an alert about something else stays, and so does the activity line.
    const auto otherAlert = [&] {
        app().refresh(ReviewSource::gmail, LookbackWindow::seven);
        ASSERT_EQ(state().errorMessage, "Connect Gmail before refreshing it.");
    };
    otherAlert();
    const std::string activity = state().activity;
    // Even when asked to alert, a reconcile that finds access unchanged leaves the alert, the
    // activity and the revision alone.
    app().reconcileContactsPermission(true);
    EXPECT_EQ(state().errorMessage, "Connect Gmail before refreshing it.");
    EXPECT_EQ(state().activity, activity);
    EXPECT_EQ(app().contactsRevision(), 1);

    // A change notification that finds access usable clears a Contacts alert the same way.
    harness.contacts->setStatus(Status::denied);
    // Granted to denied again: the alert returns without being asked for, and the limited change
    // below clears it.
    app().reconcileContactsPermission(false);
    ASSERT_EQ(state().errorMessage, enableInSettings);
    harness.contacts->setStatus(Status::limited);
    contactsChange();
    EXPECT_FALSE(state().errorMessage);
    EXPECT_EQ(state().activity, "Limited Contacts access changed");
    wait(300ms);
    otherAlert();
    // Limited stays limited on this notification, so it counts as a Contacts change: the Gmail
    // alert stays and the activity says a rebuild is under way.
    contactsChange();
    EXPECT_EQ(state().errorMessage, "Connect Gmail before refreshing it.");
    EXPECT_EQ(state().activity, "Contacts changed; rebuilding the Messages queue");
}

TEST_F(PermissionsTest, ActivationRevalidatesLimitedAccessThatStaysLimitedAndNothingElse) {
    harness.buildAndStart();
    pastGracePeriod();
    // Granted and unchanged: activation counts no revision and keeps the queue.
    app().appDidBecomeActive();
    EXPECT_EQ(app().contactsRevision(), 0);
    EXPECT_TRUE(state().snapshot(ReviewSource::messages));

    harness.contacts->setStatus(Status::limited);
    app().appDidBecomeActive();  // granted to limited: a change, told as such
    EXPECT_EQ(app().contactsRevision(), 1);
    EXPECT_EQ(state().activity, "Limited Contacts access is ready");
    wait(300ms);
    ASSERT_TRUE(state().snapshot(ReviewSource::messages));

    app().appDidBecomeActive();  // limited stays limited: the picked contacts may differ now
    EXPECT_EQ(app().contactsRevision(), 2);
    // Revalidation drops the Messages queue until a rebuild runs; the second scan after 300 ms is
    // that rebuild.
    EXPECT_FALSE(state().snapshot(ReviewSource::messages));
    EXPECT_EQ(state().activity, "Revalidating limited Contacts access");
    wait(300ms);
    EXPECT_EQ(scans(*harness.messages).size(), 2u);
}

// ---- Asking for Contacts access ----

TEST_F(PermissionsTest, GrantingAccessInThePromptMakesItReadyAndRebuildsMessages) {
    harness.contacts->setStatus(Status::notDetermined);
    askTheStore();
    harness.buildAndStart();
    ASSERT_EQ(state().section, Section::accounts);

    app().requestContacts();
    // Draining the main queue starts the request but cannot finish it, since it waits as a
    // labelled job on the executor.
    harness.queue.drain();
    // The question waits on a worker; the main thread goes on meanwhile.
    EXPECT_EQ(harness.executor.pendingLabels(), std::vector<std::string>{"Contacts access request"});
    EXPECT_EQ(state().contactsPermission, ContactsPermission::notDetermined);
    // Settling runs that job; the store asks once, and the answer becomes granted access with one
    // revision and a rebuild.
    harness.settle();
    EXPECT_EQ(harness.contacts->questionsAsked(), 1);
    EXPECT_EQ(state().contactsPermission, ContactsPermission::granted);
    EXPECT_EQ(app().contactsRevision(), 1);
    EXPECT_EQ(state().activity, "Contacts access is ready");
    EXPECT_FALSE(state().errorMessage);
    wait(300ms);
    EXPECT_EQ(scans(*harness.messages), std::vector<std::string>{"scan(7)"});

    // Asked again, the store puts no second question.
    app().requestContacts();
    harness.settle();
    // With access already granted, a second request changes nothing: the question count and the
    // revision both stay at one.
    EXPECT_EQ(harness.contacts->questionsAsked(), 1);
    EXPECT_EQ(app().contactsRevision(), 1);
}

TEST_F(PermissionsTest, AllowingSomeContactsSaysLimitedAndAModelChoiceStillToMakeIsShownNext) {
    // With no stored model choice version, a model choice is still to make, and it takes the
    // activity line after the prompt.
    harness.settings->remove(Keys::modelChoiceVersion);
    harness.contacts->setStatus(Status::notDetermined);
    harness.contacts->setAnswer(Status::limited);
    askTheStore();
    harness.buildAndStart();
    app().requestContacts();
    harness.settle();
    EXPECT_EQ(state().contactsPermission, ContactsPermission::limited);
    EXPECT_EQ(state().activity, "Choose Local AI or continue in Basic Mode");
    EXPECT_EQ(state().section, Section::accounts);
    // A full second passes with no scan; the rebuild is left pending rather than run.
    wait(1s);
    EXPECT_TRUE(scans(*harness.messages).empty());
    EXPECT_TRUE(app().pendingMessagesRebuild());
}

TEST_F(PermissionsTest, DenyingAccessInThePromptSendsTheUserToSystemSettings) {
    harness.contacts->setStatus(Status::notDetermined);
    harness.contacts->setAnswer(Status::denied);
    askTheStore();
    harness.buildAndStart();
    // Started from the queue page so the move to Accounts can be seen.
    app().setSection(Section::queue);
    app().requestContacts();
    harness.settle();
    EXPECT_EQ(state().contactsPermission, ContactsPermission::denied);
    EXPECT_EQ(state().section, Section::accounts);
    EXPECT_EQ(state().errorMessage, allowInSettings);
    EXPECT_EQ(state().activity, "Contacts access is required");
}

TEST_F(PermissionsTest, ARequestThatFailsSaysWhyOnlyWhenAccessIsThereAnyway) {
    harness.contacts->setStatus(Status::notDetermined);
    // While access is still undetermined the failure text stays hidden: the user gets the Accounts
    // page and the settings sentence.
    harness.contacts->setRequestFailure("Your answer could not be stored.");
    askTheStore();
    harness.buildAndStart();
    app().requestContacts();
    harness.settle();
    EXPECT_EQ(state().section, Section::accounts);
    EXPECT_EQ(state().errorMessage, allowInSettings);

    // With access authorized in spite of the failure, the failure's own text is shown after the
    // prefix.
    harness.contacts->setStatus(Status::authorized);
    app().setSection(Section::queue);
    app().requestContacts();
    harness.settle();
    EXPECT_EQ(state().section, Section::accounts);
    EXPECT_EQ(state().errorMessage, "Contacts access could not be checked: Your answer could not be stored.");

    // Something that is not ours to tell gets a plain sentence, not its own text.
    harness.messages->onRequestContacts = [](std::stop_token) -> bool { throw std::runtime_error("EACCES 0x1f"); };
    app().requestContacts();
    harness.settle();
    EXPECT_EQ(state().errorMessage, "Contacts access could not be checked: the request failed unexpectedly.");
}

// ---- The Messages database ----

TEST_F(PermissionsTest, CheckingForTheMessagesDatabaseAgainSaysWhereItIsMissingOrRefreshesMessages) {
    // Thirty days stored for Messages, so the refresh that a successful recheck starts scans that
    // window: scan(30).
    harness.settings->setInteger(Keys::lookbackDaysMessages, 30);
    harness.messagesPermission = MessagesPermission::denied;
    harness.buildAndStart();
    app().recheckMessagesPermission();
    harness.settle();
    EXPECT_EQ(state().messagesPermission, MessagesPermission::denied);
    // A missing database is told in the activity line with the plain path string, and raises no
    // alert.
    EXPECT_EQ(state().activity, "No Messages database at " + harness.messagesDatabase.string() + ".");
    EXPECT_FALSE(state().errorMessage);
    EXPECT_TRUE(scans(*harness.messages).empty());

    harness.messagesPermission = MessagesPermission::granted;
    app().recheckMessagesPermission();
    harness.settle();
    EXPECT_EQ(state().messagesPermission, MessagesPermission::granted);
    EXPECT_EQ(scans(*harness.messages), std::vector<std::string>{"scan(30)"});
}

// The database may sit on a share that stops answering: every look at it is a worker's, one at a time,
// and neither the window nor the quit waits for one that does not come back.
TEST_F(PermissionsTest, TheDatabaseIsLookedAtOnAWorkerAndALookThatHangsHoldsNothingUp) {
    const std::string look = "Messages database check";
    const auto looksPending = [&] {
        return static_cast<std::size_t>(std::ranges::count(harness.executor.pendingLabels(), look));
    };
    // Runs every ready job but the database look, so the look stays pending as if its share had
    // stopped answering.
    const auto runAllButTheLook = [&] { harness.settleHolding(look); };
    // Constructed and started by hand so the look queued at start-up can be held back.
    AppState& app = harness.construct();
    app.start();
    harness.queue.drain();
    // Everything but the look: the start-up goes on without it and leaves the section alone.
    runAllButTheLook();
    EXPECT_FALSE(state().isLoadingSavedQueues);
    EXPECT_EQ(state().section, Section::queue);

    // Three requests arrive while the first look hangs; none starts a second look or a probe.
    app.appDidBecomeActive();
    app.recheckMessagesPermission();
    app.appDidBecomeActive();
    harness.queue.drain();
    runAllButTheLook();
    EXPECT_EQ(harness.messagesProbes, 0);
    EXPECT_EQ(looksPending(), 1u);  // the requests meanwhile wait for it, not beside it

    // Once it answers, the strongest request meanwhile is looked at afresh and answered.
    harness.messagesPermission = MessagesPermission::denied;
    // The first look probes once, and its finish queues one more look for the requests made
    // meanwhile, which the second run answers as denied.
    ASSERT_TRUE(harness.executor.runLabelled(look));
    harness.queue.drain();
    EXPECT_EQ(harness.messagesProbes, 1);
    EXPECT_EQ(looksPending(), 1u);
    ASSERT_TRUE(harness.executor.runLabelled(look));
    harness.queue.drain();
    EXPECT_EQ(state().messagesPermission, MessagesPermission::denied);
    EXPECT_EQ(state().activity, "No Messages database at " + harness.messagesDatabase.string() + ".");

    // A quit while a look hangs ends within its bound.
    app.recheckMessagesPermission();
    harness.queue.drain();
    bool finished = false;
    // The callback flags when shutdown completes; each tick runs all but the look and moves the
    // clock 100 ms, so forty ticks give it four seconds.
    app.shutdownForTermination([&finished] { finished = true; });
    for (int tick = 0; tick < 40 && !finished; ++tick) {
        runAllButTheLook();
        harness.queue.advance(100ms);
    }
    EXPECT_TRUE(finished);
    // Two probes: the look queued by the last recheck never ran, yet the quit finished.
    EXPECT_EQ(harness.messagesProbes, 2);
}

// ---- The folders the permission buttons show ----

TEST_F(PermissionsTest, TheContactsSettingsButtonPutsTheQuestionAgainAfterARefusal) {
    harness.contacts->setStatus(Status::denied);
    harness.contacts->setAnswer(Status::authorized);
    // Asks even after a refusal; the Messages fake logs such a request as requestContacts(again).
    harness.messages->onRequestContacts = [contacts = harness.contacts](std::stop_token stop) {
        return contacts->requestAccess(stop, AccessQuestion::evenAfterRefusal);
    };
    harness.buildAndStart();
    ASSERT_EQ(state().contactsPermission, ContactsPermission::denied);
    app().openContactsSettings();
    harness.settle();
    EXPECT_EQ(harness.messages->calls().back(), "requestContacts(again)");
    EXPECT_EQ(harness.contacts->questionsAsked(), 1);
    EXPECT_EQ(state().contactsPermission, ContactsPermission::granted);
    EXPECT_FALSE(state().errorMessage);
    // The button put the question instead of opening anything.
    EXPECT_TRUE(harness.opener->opened.empty());
}

TEST_F(PermissionsTest, TheMessagesFolderIsMadePrivateWhenMissingAndOpened) {
    harness.buildAndStart();
    const fs::path folder = harness.messagesDatabase.parent_path();
    app().openFullDiskAccess();
    harness.settle();
    EXPECT_EQ(harness.opener->opened, std::vector<std::string>{folder.string()});
    // A folder that was missing is created with owner-only access, mode 0700.
    EXPECT_EQ(fileMode(folder), 0700u);
    EXPECT_FALSE(state().errorMessage);

    // One the user made is opened as it is.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    harness.opener->opened.clear();
    app().openFullDiskAccess();
    harness.settle();
    EXPECT_EQ(harness.opener->opened, std::vector<std::string>{folder.string()});
    // The 0750 the user gave an existing folder is left as it is.
    EXPECT_EQ(fileMode(folder), 0750u);

    // A file where the folder should be: nothing to open, and the user is told why.
    fs::remove(folder);
    writeTestFile(folder, "not a folder");
    harness.opener->opened.clear();
    app().openFullDiskAccess();
    harness.settle();
    // With a file at that path the folder cannot be made, so nothing is opened and the error names
    // the folder.
    EXPECT_TRUE(harness.opener->opened.empty());
    EXPECT_EQ(state().errorMessage,
              "Couldn't create the folder \u201CMessages\u201D: A part of the path is not a folder.");
}

}  // namespace
}  // namespace nudgerly
