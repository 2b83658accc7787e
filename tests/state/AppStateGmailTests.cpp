/*
 * Tests how AppState handles Gmail sign-in, cancellation, disconnection and rereading of the
 * client file, all through AppStateHarness's fake Gmail service, main-thread queue and worker
 * executor. The fixture saves a model choice and a 30-day Gmail lookback, and sets up a configured
 * client with no account. Each test calls AppState methods, then steps the queue and the executor
 * by hand to interleave main-thread and worker work. It then checks the published state and the
 * fake service's call log, whose entries read like "connect()" or "refresh(30)".
 */
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/CancelledError.h"
#include "core/UserFacingError.h"
#include "modelpacks/ModelSelectionStore.h"
#include "state/AppStateSettings.h"
#include "support/AppStateHarness.h"

namespace nudgerly {
namespace {

using test::AppStateHarness;
using Status = ContactsAuthorizationStatus;
namespace Keys = AppStateSettings;

// The sentence expected when Contacts access is missing as a sign-in finishes; the later general
// Contacts refusal uses different words.
const std::string contactsSentence = "Nudgerly requires Contacts access before it can review Messages or Gmail.";

// Basic Mode chosen, Contacts granted, a Gmail client configured and no account yet.
class AppStateGmailTest : public ::testing::Test {
protected:
    // These settings are written before any test builds the app, so the build reads them; the
    // 30-day lookback is why refreshes show up as "refresh(30)".
    AppStateGmailTest() {
        harness.settings->setString(ModelSelectionStore::selectedPackKey, harness.catalog.packs[0].identifier);
        harness.settings->setString(Keys::modelChoiceVersion, Keys::currentModelChoiceVersion);
        harness.settings->setInteger(Keys::lookbackDaysGmail, 30);
        harness.gmail->setStatus({.configured = true});
        // A sign-in that honours its stop token, as the loopback wait does.
        harness.gmail->onConnect = [this](std::stop_token stop) {
            // The stop token is checked only once, before the hook runs; a cancel that arrives
            // after this point still connects.
            if (stop.stop_requested()) {
                throw CancelledError();
            }
            // Lets a test change Contacts access in the middle of a sign-in, after it starts and
            // before its result comes back to the main thread.
            if (duringSignIn) {
                duringSignIn();
            }
            return GmailConnectionStatus{.configured = true, .connected = true, .email = signInAddress};
        };
    }

    const PublishedState& state() { return harness.app().state(); }
    // Counts only exact matches in the fake's log, so "refresh(30)" ignores refreshes with any
    // other lookback.
    int callsOf(const std::string& name) const {
        const auto calls = harness.gmail->calls();
        return static_cast<int>(std::ranges::count(calls, name));
    }

    AppStateHarness harness;
    // Empty unless a test sets it; when empty, the sign-in simply connects.
    std::function<void()> duringSignIn;
    std::string signInAddress = "new@example.com";
};

TEST_F(AppStateGmailTest, ASignInPublishesTheAccountAndRefreshesGmailWithItsLookback) {
    AppState& app = harness.buildAndStart();
    app.connectGmail();
    // The flag is published as soon as the call returns, before any worker runs, and while it is
    // set the model pack cannot be changed.
    EXPECT_TRUE(state().gmailAuthorizationInProgress);
    EXPECT_FALSE(app.canSelectModelPack());
    harness.settle();
    EXPECT_FALSE(state().gmailAuthorizationInProgress);
    EXPECT_EQ(state().gmailStatus,
              (GmailConnectionStatus{.configured = true, .connected = true, .email = "new@example.com"}));
    EXPECT_EQ(callsOf("refresh(30)"), 1);
    EXPECT_FALSE(state().errorMessage);

    // A failed sign-in shows the service's own sentence and keeps the account shown.
    harness.gmail->onConnect = [](std::stop_token) -> GmailConnectionStatus {
        throw UserFacingError("Google sign-in timed out.");
    };
    app.connectGmail();
    harness.settle();
    EXPECT_EQ(state().errorMessage, "Google sign-in timed out.");
    EXPECT_EQ(state().gmailStatus.email, "new@example.com");
    EXPECT_FALSE(state().gmailAuthorizationInProgress);
}

TEST_F(AppStateGmailTest, EachRefusalHasItsSentenceAndStartsNothing) {
    AppState& app = harness.buildAndStart();
    app.connectGmail();
    harness.queue.drain();  // the sign-in waits on a worker
    // After the drain the first sign-in is submitted but not yet run, so this second request is
    // refused with a sentence and starts nothing.
    app.connectGmail();
    EXPECT_EQ(state().errorMessage,
              "A Google sign-in attempt is still waiting. Cancel authorization to stop it and start again.");
    // Cancelling clears the refusal at once. When settle runs the stopped job, it throws
    // CancelledError, and the published state must not turn that into an error message.
    app.cancelGmailAuthorization();
    EXPECT_FALSE(state().errorMessage);
    EXPECT_EQ(state().activity, "Gmail authorization canceled");
    harness.settle();
    EXPECT_FALSE(state().gmailStatus.connected);
    EXPECT_FALSE(state().errorMessage);  // a cancelled sign-in says nothing more

    harness.gmail->setStatus({.configured = true, .connected = true, .email = "old@example.com"});
    app.disconnectGmail();
    // A disconnect that is still running counts as busy, so the connect is refused.
    app.connectGmail();
    EXPECT_EQ(state().errorMessage, "Wait for Gmail to finish disconnecting before connecting again.");
    harness.settle();

    // Deleting local data counts as a Gmail operation too, so a connect made while it runs is
    // refused.
    app.deleteLocalData();
    app.connectGmail();
    EXPECT_EQ(state().errorMessage, "Wait for the Gmail operation to finish before connecting Gmail.");
    harness.settle();
    // Over the whole test only the first sign-in reached the fake; none of the refused requests
    // called it.
    EXPECT_EQ(callsOf("connect()"), 1);

    // Nothing waits: cancelling changes nothing.
    app.setSection(Section::queue);
    // A copy taken so the cancel can be shown to leave the activity text as it was.
    const PublishedState before = state();
    app.cancelGmailAuthorization();
    EXPECT_EQ(state().activity, before.activity);
}

TEST_F(AppStateGmailTest, ACancelledSignInLeavesANewerOneItsFlagAndHandle) {
    AppState& app = harness.buildAndStart();
    app.connectGmail();
    harness.queue.drain();
    app.cancelGmailAuthorization();
    app.connectGmail();
    harness.queue.drain();
    // Both sign-ins are waiting on the executor: the cancelled one first, then the newer one.
    ASSERT_EQ(harness.executor.pending(), 2u);
    harness.executor.runNext();  // the old sign-in ends, cancelled
    harness.queue.drain();
    // The older job's end must not clear the flag that now belongs to the newer sign-in.
    EXPECT_TRUE(state().gmailAuthorizationInProgress);
    app.connectGmail();  // the newer one still counts as waiting
    EXPECT_EQ(state().errorMessage,
              "A Google sign-in attempt is still waiting. Cancel authorization to stop it and start again.");
    app.cancelGmailAuthorization();  // and its handle still reaches it
    harness.settle();
    EXPECT_FALSE(state().gmailAuthorizationInProgress);
    EXPECT_FALSE(state().gmailStatus.connected);
}

TEST_F(AppStateGmailTest, AFirstConnectionIsUndoneWhenContactsAccessGoesDuringTheSignIn) {
    AppState& app = harness.buildAndStart();
    // Access is lost while the sign-in is running, so the new connection has to be undone.
    duringSignIn = [this] { harness.contacts->setStatus(Status::denied); };
    app.connectGmail();
    harness.settle();
    EXPECT_EQ(state().errorMessage, contactsSentence);
    EXPECT_EQ(callsOf("disconnect()"), 2);
    // Nothing is left connected, and the account's first refresh never runs.
    EXPECT_EQ(state().gmailStatus, (GmailConnectionStatus{.configured = true}));
    EXPECT_FALSE(harness.gmail->status().connected);
    EXPECT_EQ(callsOf("refresh(30)"), 0);
    EXPECT_FALSE(state().gmailAuthorizationInProgress);
}

TEST_F(AppStateGmailTest, AReconnectionKeepsItsNewTokensAndShowsTheirAccount) {
    harness.gmail->setStatus({.configured = true, .connected = true, .email = "old@example.com"});
    AppState& app = harness.buildAndStart();
    // Unlike a first connection, a reconnection is not undone: the new tokens stay, and only the
    // Contacts sentence is shown.
    duringSignIn = [this] { harness.contacts->setStatus(Status::notDetermined); };
    app.connectGmail();
    harness.settle();
    EXPECT_EQ(state().errorMessage, contactsSentence);
    EXPECT_EQ(callsOf("disconnect()"), 0);
    EXPECT_EQ(state().gmailStatus.email, "new@example.com");
    EXPECT_EQ(state().gmailStatus, harness.gmail->status());
}

TEST_F(AppStateGmailTest, LosingContactsAccessWhileASignInWaitsEndsItWithoutAWordOfItsOwn) {
    AppState& app = harness.buildAndStart();
    app.connectGmail();
    harness.queue.drain();
    ASSERT_TRUE(state().gmailAuthorizationInProgress);
    harness.contacts->setStatus(Status::denied);
    // The permission change reaches the app while the sign-in job is still pending on the
    // executor.
    app.reconcileContactsPermission(false);
    harness.settle();
    EXPECT_FALSE(state().gmailAuthorizationInProgress);
    EXPECT_FALSE(harness.gmail->status().connected);
    EXPECT_EQ(state().activity, "Contacts access is required");
    // Only the general Contacts refusal is shown; the stopped sign-in adds no sentence of its own.
    EXPECT_EQ(state().errorMessage, "Nudgerly requires Contacts access. Allow it on the Accounts page.");
}

TEST_F(AppStateGmailTest, DisconnectingCancelsAWaitingSignInAndForgetsOnlyTheTokens) {
    harness.gmail->setStatus({.configured = true, .connected = true, .email = "old@example.com"});
    AppState& app = harness.buildAndStart();
    app.connectGmail();
    harness.queue.drain();
    app.disconnectGmail();
    EXPECT_FALSE(state().gmailAuthorizationInProgress);
    // Disconnecting stops the waiting sign-in and clears its flag in the same call, before any
    // worker runs.
    EXPECT_TRUE(state().isDisconnectingGmail);
    EXPECT_EQ(state().gmailStatus, (GmailConnectionStatus{.configured = true}));  // at once
    EXPECT_EQ(state().activity, "Disconnecting Gmail");
    app.disconnectGmail();  // ignored while the first runs
    harness.settle();
    EXPECT_EQ(callsOf("disconnect()"), 1);
    EXPECT_FALSE(state().isDisconnectingGmail);
    EXPECT_EQ(state().activity, "Gmail disconnected");
    EXPECT_FALSE(state().gmailStatus.connected);
    EXPECT_FALSE(harness.gmail->status().connected);  // the waiting sign-in never connected again
    EXPECT_FALSE(state().errorMessage);
}

TEST_F(AppStateGmailTest, ARunningGmailRefreshHoldsOffASignInAndADisconnectStopsItKeepingTheQueue) {
    harness.gmail->setStatus({.configured = true, .connected = true, .email = "old@example.com"});
    // A saved Gmail queue with one item, so the test can check that disconnecting keeps it on
    // screen and on disk.
    ReviewSnapshot saved;
    saved.items.push_back({.id = "g1", .source = ReviewSource::gmail, .person = "Ann"});
    harness.saveSnapshot(ReviewSource::gmail, saved);
    AppState& app = harness.buildAndStart();
    app.refresh(ReviewSource::gmail, LookbackWindow::seven);
    harness.queue.drain();
    // The drain has started the refresh job without running it, so Gmail stays marked as
    // refreshing.
    ASSERT_TRUE(state().refreshingSources.contains(ReviewSource::gmail));
    app.connectGmail();
    EXPECT_EQ(state().errorMessage, "Wait for the Gmail operation to finish before connecting Gmail.");
    EXPECT_FALSE(state().gmailAuthorizationInProgress);

    app.disconnectGmail();
    // Disconnecting takes Gmail off the refreshing set at once, without waiting for the refresh
    // job to end.
    EXPECT_FALSE(state().refreshingSources.contains(ReviewSource::gmail));
    harness.settle();
    EXPECT_FALSE(state().gmailStatus.connected);
    ASSERT_TRUE(state().snapshot(ReviewSource::gmail));
    EXPECT_EQ(state().snapshot(ReviewSource::gmail)->items, saved.items);
    EXPECT_TRUE(std::filesystem::exists(harness.snapshotFile(ReviewSource::gmail)));
}

// The client file is read again on the user's word and whenever the program comes back; only a change
// of what was found is published.
TEST_F(AppStateGmailTest, TheClientIsReadAgainOnRequestAndOnComingBack) {
    harness.gmail->setStatus({.clientProblem = "Save a client file."});
    AppState& app = harness.buildAndStart();
    // Counts only the notifications that include the Gmail status, to show when a reread publishes
    // something.
    int statusWrites = 0;
    const auto token = app.observe(
        [&](const StateFieldSet& changed) { statusWrites += changed.contains(StateField::gmailStatus) ? 1 : 0; });
    app.appDidBecomeActive();
    harness.settle();
    // Coming back to the front rereads the client file. Finding the same problem again publishes
    // nothing.
    EXPECT_EQ(callsOf("reloadClientConfiguration()"), 1);
    EXPECT_EQ(statusWrites, 0);

    harness.gmail->setStatus({.configured = true, .usersOwnClient = true});
    // Asking for a recheck rereads the file too, and this time the result has changed, so there is
    // exactly one notification.
    app.recheckGmailClient();
    harness.settle();
    EXPECT_EQ(callsOf("reloadClientConfiguration()"), 2);
    EXPECT_EQ(state().gmailStatus, (GmailConnectionStatus{.configured = true, .usersOwnClient = true}));
    EXPECT_EQ(statusWrites, 1);

    harness.gmail->setStatus({.clientProblem = "The file is not a client."});
    app.appDidBecomeActive();
    harness.settle();
    // A problem appearing again after a good read is published as well.
    EXPECT_EQ(state().gmailStatus, GmailConnectionStatus{.clientProblem = "The file is not a client."});
}

// A check that read the service before a disconnection began does not show the account again.
TEST_F(AppStateGmailTest, AClientCheckLeavesTheAccountAsPublishedMeanwhile) {
    harness.gmail->setStatus({.configured = true, .connected = true, .email = "old@example.com"});
    AppState& app = harness.buildAndStart();
    // The check is only queued here; it runs on the executor after the disconnect below has begun.
    app.recheckGmailClient();
    harness.queue.drain();
    app.disconnectGmail();
    ASSERT_TRUE(harness.executor.runNext());  // the check, while the service still holds the account
    harness.queue.drain();
    EXPECT_TRUE(state().isDisconnectingGmail);
    // The check found the account still connected in the fake, but the cleared status published by
    // the disconnect stays.
    EXPECT_EQ(state().gmailStatus, (GmailConnectionStatus{.configured = true}));
    harness.settle();
    EXPECT_EQ(state().gmailStatus, (GmailConnectionStatus{.configured = true}));
    EXPECT_FALSE(state().isDisconnectingGmail);
}

}  // namespace
}  // namespace nudgerly
