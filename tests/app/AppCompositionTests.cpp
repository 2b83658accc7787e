/*
 * Builds the whole program's AppComposition under a temporary root. Each test starts its state
 * object on a manually run main queue and checks the published state. User home folders are
 * isolated once for the file. The tests check three things: a first start writes only inside the
 * environment; Gmail reads its client file from the data folder and its tokens from the
 * environment's secrets; and a client file written, broken or restored while the program runs is
 * read again.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/AppComposition.h"
#include "files/TempDir.h"
#include "modelpacks/ModelCatalog.h"
#include "modelpacks/ModelSelectionStore.h"
#include "platform/system/FileSettingsStore.h"
#include "platform/system/UserFolders.h"
#include "queues/ManualMainQueue.h"
#include "sources/gmail/GmailService.h"
#include "sources/gmail/oauth/GmailError.h"
#include "sources/gmail/oauth/OAuthClientFile.h"
#include "storage/AppFiles.h"
#include "support/FakeOAuthProvider.h"
#include "support/FakeSources.h"
#include "support/TestEnvironment.h"

namespace nudgerly {
namespace {

using namespace std::chrono_literals;

// This runs at static initialisation, before any test, so the tests cannot reach the real user
// folders. The returned path lets the first test check that nothing was made there.
const std::filesystem::path& isolatedHome = test::isolateUserFolders();

// Starts the state object and waits for its start-up task: false when it did not end in time.
bool startAndWait(AppState& app, ManualMainQueue& queue) {
    // Flips on the first change notification that includes modelAvailability, which these tests
    // treat as the end of start-up.
    bool startTaskDone = false;
    const auto token = app.observe([&](const StateFieldSet& changed) {
        startTaskDone = startTaskDone || changed.contains(StateField::modelAvailability);
    });
    app.start();
    // Pumps the manual queue for up to 10 seconds; the observer runs on that queue.
    return queue.runUntil([&] { return startTaskDone; }, 10s);
}

TEST(AppCompositionTests, TheProgramsStateObjectStartsInAnIsolatedHome) {
    test::TempDir root;
    // Points the Messages database at a path under root that is never created.
    setenv("NUDGERLY_MESSAGES_DATABASE", (root.path() / "Messages" / "chat.db").c_str(), 1);
    const AppEnvironment environment = AppEnvironment::underRoot(root.path());
    ManualMainQueue queue;
    auto clipboard = std::make_shared<test::FakeClipboard>();
    {
        AppComposition composition(environment, queue, clipboard, nullptr);
        AppState& app = composition.state();
        ASSERT_TRUE(startAndWait(app, queue));

        const PublishedState& state = app.state();
        EXPECT_EQ(state.section, Section::accounts);
        EXPECT_EQ(state.contactsPermission, ContactsPermission::notDetermined);  // no decision stored yet
        EXPECT_EQ(state.messagesPermission, MessagesPermission::denied);         // no database there
        EXPECT_TRUE(state.needsModelChoice);
        EXPECT_EQ(state.selectedModelPack, ModelPack::nudgerlyDefault());
        EXPECT_EQ(state.modelPacks, ModelCatalog::nudgerly().packs);
        EXPECT_FALSE(state.gmailStatus.configured);
        EXPECT_TRUE(state.snapshots.empty());
        EXPECT_FALSE(state.errorMessage);
    }
    // The choice of pack was written to this environment's settings file, and to nothing outside it.
    environment.settings->flush();
    // A fresh store reads the file from disk, so the check proves the value reached the file and
    // is not only in memory.
    const FileSettingsStore written(AppFiles::settingsFile(environment.configurationDirectory));
    EXPECT_EQ(written.string(ModelSelectionStore::selectedPackKey), ModelPack::nudgerlyDefault().identifier);
    EXPECT_FALSE(std::filesystem::exists(isolatedHome / "data"));
    EXPECT_FALSE(std::filesystem::exists(isolatedHome / "config"));
    // Cleared so that later tests in this process see no override.
    unsetenv("NUDGERLY_MESSAGES_DATABASE");
}

// The stored tokens have expires_at 0, yet the expected status is connected with the stored email.
TEST(AppCompositionTests, GmailReadsItsClientFromTheDataFolderAndItsTokensFromTheEnvironmentsSecrets) {
    test::TempDir root;
    const AppEnvironment environment = AppEnvironment::underRoot(root.path());
    const OAuthClient client{
        .clientID = "client", .authURI = "https://accounts.invalid/auth", .tokenURI = "https://accounts.invalid/token"};
    // The client file and tokens are written before the composition exists, so the first start
    // reads them.
    test::FakeOAuthProvider::writeClientFile(environment.dataDirectory, client);
    environment.secrets.save(
        R"({"access_token":"a","refresh_token":"r","expires_at":0,"token_type":"Bearer","email":"me@example.com"})",
        GmailService::tokensAccount);
    ManualMainQueue queue;
    AppComposition composition(environment, queue, std::make_shared<test::FakeClipboard>(), nullptr);
    ASSERT_TRUE(startAndWait(composition.state(), queue));
    EXPECT_EQ(composition.state().state().gmailStatus,
              (GmailConnectionStatus{
                  .configured = true, .connected = true, .email = "me@example.com", .usersOwnClient = true}));
}

// A client file saved while the program runs counts without a restart: it is read again when asked
// and when the program comes back, and a file that holds no client says so.
TEST(AppCompositionTests, AClientFileSavedAfterTheStartIsReadAgain) {
    test::TempDir root;
    const AppEnvironment environment = AppEnvironment::underRoot(root.path());
    ManualMainQueue queue;
    AppComposition composition(environment, queue, std::make_shared<test::FakeClipboard>(), nullptr);
    AppState& app = composition.state();
    ASSERT_TRUE(startAndWait(app, queue));
    // A reference into the published state, so later comparisons see each update as the queue
    // runs.
    const GmailConnectionStatus& shown = app.state().gmailStatus;
    EXPECT_EQ(shown,
              GmailConnectionStatus{.clientProblem = GmailError::missingOAuthClient(environment.dataDirectory).what()});

    const OAuthClient client{
        .clientID = "client", .authURI = "https://accounts.invalid/auth", .tokenURI = "https://accounts.invalid/token"};
    test::FakeOAuthProvider::writeClientFile(environment.dataDirectory, client);
    // The re-read finishes on the queue, so the test pumps it until the status turns configured.
    app.recheckGmailClient();
    ASSERT_TRUE(queue.runUntil([&] { return shown.configured; }, 10s));
    EXPECT_EQ(shown, (GmailConnectionStatus{.configured = true, .usersOwnClient = true}));

    const auto file = environment.dataDirectory / OAuthClientFile::dataFileName;
    // A client file holding only client_id under "installed" is rejected. The message names the
    // file as UserFolders shows it.
    test::writeTestFile(file, R"({"installed": {"client_id": "client"}})");
    // Becoming active also triggers a re-read, both for the broken file and for the restored one.
    app.appDidBecomeActive();
    ASSERT_TRUE(queue.runUntil([&] { return !shown.configured; }, 10s));
    EXPECT_EQ(shown, GmailConnectionStatus{.clientProblem = UserFolders::shown(file) +
                                                            " is not a Google OAuth client file for a desktop app."});

    test::FakeOAuthProvider::writeClientFile(environment.dataDirectory, client);
    app.appDidBecomeActive();
    ASSERT_TRUE(queue.runUntil([&] { return shown.configured; }, 10s));
}

}  // namespace
}  // namespace nudgerly
