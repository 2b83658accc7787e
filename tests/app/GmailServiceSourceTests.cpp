/*
 * Tests the program's GmailSource, built by makeGmailServiceSource, against the fixture. The
 * fixture supplies a loopback token endpoint, a fake Gmail API, a signing-in browser and a secret
 * store. The tests check status, a refresh with its progress lines, a client reload, and whether
 * tokens are found in the store across connect and disconnect.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/GmailServiceSource.h"
#include "loopback/GmailFixtures.h"
#include "sources/gmail/GmailServiceFixture.h"

namespace nudgerly {
namespace {

using test::FakeTokenAnswer;
using Line = std::tuple<std::string, std::optional<int64_t>, std::optional<int64_t>>;

// The program's Gmail source over the real service, against the loopback token endpoint, Gmail API and
// a browser that signs in. The test's thread is the main thread.
class GmailServiceSourceTest : public test::GmailServiceFixture {
protected:
    // Sets the token the fake Gmail API accepts to "access-1", the one the tests store or the
    // provider hands out.
    GmailServiceSourceTest() { gmail.setAccessToken("access-1"); }

    // Built from the fixture's dependencies once the fixture itself is constructed.
    std::shared_ptr<GmailSource> source = makeGmailServiceSource(dependencies());
};

TEST_F(GmailServiceSourceTest, StatusAndARefreshWithItsProgressLinesComeFromTheService) {
    storeTokens("access-1", "refresh-1", 3600);
    // Before loadStoredStatus, status shows the client as configured but not connected, even with
    // tokens in the store.
    EXPECT_EQ(source->status(),
              (GmailConnectionStatus{.configured = true, .usersOwnClient = true}));  // the store is read on request
    const GmailConnectionStatus connected{
        .configured = true, .connected = true, .email = "me@example.com", .usersOwnClient = true};
    EXPECT_EQ(source->loadStoredStatus({}), connected);
    EXPECT_EQ(source->status(), connected);

    // One message page holding m1 in thread t1, plus that thread, so the refresh fetches exactly
    // one conversation. Progress therefore reports 0 of 1, then 1 of 1.
    gmail.addMessagePage("", {{"m1", "t1"}});
    gmail.addThread("t1", test::GmailFixtures::thread("t1", {{.id = "m1"}}));
    std::vector<Line> lines;
    const ConversationBatch batch =
        source->refresh(LookbackWindow::thirty,
                        [&](const std::string& detail, std::optional<int64_t> completed, std::optional<int64_t> total) {
                            lines.emplace_back(detail, completed, total);
                        },
                        {});
    ASSERT_EQ(batch.conversations.size(), 1u);
    // The conversation ID is the thread ID with the "gmail-thread-" prefix.
    EXPECT_EQ(batch.conversations[0].id, "gmail-thread-t1");
    EXPECT_EQ(lines, (std::vector<Line>{{"Checking Gmail authorization", std::nullopt, std::nullopt},
                                        {"Reading Gmail account details", std::nullopt, std::nullopt},
                                        {"Listing messages from the last 30 days", std::nullopt, std::nullopt},
                                        {"Fetching Gmail conversations", 0, 1},
                                        {"Fetching Gmail conversations", 1, 1},
                                        {"Preparing conversations for local review", std::nullopt, std::nullopt}}));

    // A client file that went is noticed on reload only; the account stays.
    std::filesystem::remove(root / "data" / "google-oauth-client.json");
    EXPECT_TRUE(source->status().configured);
    source->reloadClientConfiguration();
    // After the reload, configured is false and the client problem is set, while the account stays
    // connected with its email.
    EXPECT_EQ(source->status(),
              (GmailConnectionStatus{.configured = false,
                                     .connected = true,
                                     .email = "me@example.com",
                                     .clientProblem = GmailError::missingOAuthClient(root / "data").what()}));
}

TEST_F(GmailServiceSourceTest, StoredTokensAreReadFromTheStoreAcrossConnectAndDisconnect) {
    EXPECT_FALSE(source->hasStoredTokens({}));
    provider.script({FakeTokenAnswer::tokens("access-1", "refresh-1")});
    EXPECT_EQ(source->connect({}).email, "me@example.com");
    EXPECT_TRUE(source->hasStoredTokens({}));

    // An item gone from the store counts as gone, whatever the service still holds.
    secrets.remove(GmailService::tokensAccount);
    EXPECT_FALSE(source->hasStoredTokens({}));
    // The status still reads connected, because the service's state in memory is unchanged.
    EXPECT_TRUE(source->status().connected);

    storeTokens("access-1", "refresh-1", 3600);
    source->disconnect();
    EXPECT_FALSE(source->hasStoredTokens({}));
    // disconnect also removes the item from the secret store.
    EXPECT_FALSE(storedTokens());
    EXPECT_EQ(source->status(), (GmailConnectionStatus{.configured = true, .usersOwnClient = true}));
}

}  // namespace
}  // namespace nudgerly
