/*
 * Tests how OAuth tokens are stored, decoded, renewed and forgotten, first as plain values and
 * then through the Gmail service built by the fixture. The value tests cover the JSON stored form,
 * the merge applied when a renewal answer arrives, the expiry taken from a token answer and the
 * form body sent to the token endpoint. The fixture tests seed the secret store with storeTokens,
 * build the service with makeService, script the fake provider's answers and move the fake clock
 * `main`. Together they check that stored tokens are read only on loadStoredStatus and that
 * accessToken renews only inside the expiry margin. They also check that failed or late renewals
 * leave the held tokens or the disconnection in place.
 */
#include <chrono>
#include <future>

#include "sources/gmail/GmailServiceFixture.h"
#include "sources/gmail/oauth/OAuthTokenExchange.h"
#include "sources/gmail/oauth/OAuthTokens.h"

namespace nudgerly {
namespace {

using namespace std::chrono_literals;
using test::FakeTokenAnswer;
using Kind = GmailError::Kind;

// Gives each TEST_F here the fixture's secret store, fake provider, clock `main`, data root and
// helpers such as storeTokens, storedTokens and gmailError.
class GmailTokenTests : public test::GmailServiceFixture {};

TEST(OAuthTokensTests, CodesTheStoredFormAndRenewsByTheMergeRules) {
    // The half second in expiresAt checks that the expiry is stored as a fractional number of
    // seconds; with every field set, the encoded object has all seven keys.
    const OAuthTokens held{.accessToken = "old",
                           .refreshToken = "refresh",
                           .expiresIn = 3599,
                           .expiresAt = Date{800'000'000.5},
                           .scope = "scope-a",
                           .tokenType = "Bearer",
                           .email = "me@example.com"};
    const auto json = nlohmann::json::parse(held.encoded());
    EXPECT_EQ(json.at("expires_at").get<double>(), 800'000'000.5);
    EXPECT_EQ(json.size(), 7u);
    // Decoding the encoded form gives back an equal value, so nothing is lost in the round trip.
    EXPECT_EQ(OAuthTokens::decoded(held.encoded()), held);
    // Fields left unset are left out of the JSON rather than written as null or empty.
    EXPECT_EQ(nlohmann::json::parse(OAuthTokens{.accessToken = "a"}.encoded()),
              (nlohmann::json{{"access_token", "a"}}));
    // decoded yields nothing for broken JSON, for an object without access_token, and for a
    // wrongly typed field such as expires_in given as the string "3600".
    EXPECT_FALSE(OAuthTokens::decoded("{not json"));
    EXPECT_FALSE(OAuthTokens::decoded(R"({"refresh_token":"r"})"));
    EXPECT_FALSE(OAuthTokens::decoded(R"({"access_token":"a","expires_in":"3600"})"));

    // The answer carries a new refresh token and lifetime, yet the merged result keeps the held
    // refresh token and expiresIn 3599, and takes only the access token and expiresAt 900. Scope,
    // type and email, absent from the answer, are kept.
    const OAuthTokens answer{.accessToken = "new", .refreshToken = "rotated", .expiresIn = 100, .expiresAt = Date{900}};
    EXPECT_EQ(held.renewedWith(answer), (OAuthTokens{.accessToken = "new",
                                                     .refreshToken = "refresh",
                                                     .expiresIn = 3599,
                                                     .expiresAt = Date{900},
                                                     .scope = "scope-a",
                                                     .tokenType = "Bearer",
                                                     .email = "me@example.com"}));
    // A scope that the answer does carry replaces the held one.
    EXPECT_EQ(held.renewedWith(OAuthTokens{.accessToken = "new", .scope = "scope-b"}).scope, "scope-b");
}

// tokensFromAnswer sets expiresAt to now plus expires_in, using 3600 when it is missing; an
// expires_at in the answer (5 here) is ignored.
TEST(OAuthTokensTests, TheTokenAnswerSetsTheExpiry) {
    const Date now{700'000'000};
    EXPECT_EQ(OAuthTokenExchange::tokensFromAnswer(200, R"({"access_token":"a"})", now).expiresAt,
              now.addingSeconds(3600));
    EXPECT_EQ(OAuthTokenExchange::tokensFromAnswer(200, R"({"access_token":"a","expires_in":3599,"expires_at":5})", now)
                  .expiresAt,
              now.addingSeconds(3599));
    // An answer without access_token, or with an empty body, throws JsonDecodingError even with
    // status 200.
    EXPECT_THROW(OAuthTokenExchange::tokensFromAnswer(200, R"({"token_type":"Bearer"})", now), JsonDecodingError);
    EXPECT_THROW(OAuthTokenExchange::tokensFromAnswer(200, "", now), JsonDecodingError);
}

// Each value is percent-encoded from its UTF-8 bytes: "/" "+" "&" "=" ":" and space become escapes
// (space as %20, not "+"), "é" becomes %C3%A9, and "~" stays as is. Pairs are joined with "&" in
// the order given.
TEST(OAuthTokensTests, TheFormBodyEscapesEverythingAFormReaderWouldChange) {
    EXPECT_EQ(
        OAuthTokenExchange::formBody({{"code", "4/a+b&c=d e"}, {"redirect_uri", "http://127.0.0.1:5/x"}, {"n", "é~"}}),
        "code=4%2Fa%2Bb%26c%3Dd%20e&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fx&n=%C3%A9~");
    EXPECT_EQ(OAuthTokenExchange::formBody({}), "");
}

// Before loadStoredStatus the status only reflects the client file; the store is not touched until
// asked.
TEST_F(GmailTokenTests, StoredTokensAreReadOnceAndOnlyWhenAsked) {
    storeTokens("stored-access", "refresh", 3600);
    auto& gmailService = makeService();
    EXPECT_EQ(gmailService.status(), (GmailConnectionStatus{.configured = true, .usersOwnClient = true}));
    EXPECT_EQ(gmailService.loadStoredStatus(),
              (GmailConnectionStatus{
                  .configured = true, .connected = true, .email = "me@example.com", .usersOwnClient = true}));

    // Read once: a later change of the store is not seen.
    secrets.remove(GmailService::tokensAccount);
    EXPECT_TRUE(gmailService.loadStoredStatus().connected);
    // With 3600 s left, accessToken gives the held token without a provider request.
    EXPECT_EQ(gmailService.accessToken({}), "stored-access");
}

// A truncated JSON value in the store cannot be decoded.
TEST_F(GmailTokenTests, AStoredValueThatDoesNotDecodeMeansNotConnectedAndIsKept) {
    secrets.save("{\"access_token\":", GmailService::tokensAccount);
    auto& gmailService = makeService();
    EXPECT_FALSE(gmailService.loadStoredStatus().connected);
    // The service holds no tokens, so a renewal is refused with this message before any request.
    EXPECT_EQ(gmailError([&] { gmailService.accessToken({}); }).what(),
              std::string("Connect Gmail before refreshing."));
    // The undecodable value stays in the store unchanged.
    EXPECT_EQ(secrets.load(GmailService::tokensAccount), "{\"access_token\":");
}

// With 61 s left the token is used as is, and after one second 60 s are left, which is inside the
// renewal margin. The margin therefore starts at 60 s or more, below 61 s.
TEST_F(GmailTokenTests, RenewsOnlyWithinTheMarginAndMergesTheAnswer) {
    storeTokens("still-good", "refresh-1", 61);
    auto& gmailService = makeService();
    EXPECT_EQ(gmailService.accessToken({}), "still-good");
    EXPECT_TRUE(provider.requests().empty());

    main.advance(1s);  // now 60 s are left
    provider.script({FakeTokenAnswer::tokens("renewed", "rotated-refresh", 3599, std::nullopt)});
    EXPECT_EQ(gmailService.accessToken({}), "renewed");
    // The refresh grant sends the client id and secret from the client file, the held refresh
    // token and grant_type refresh_token.
    const auto form = provider.forms().at(0);
    EXPECT_EQ(form, (std::map<std::string, std::string>{{"client_id", "test-client.apps.example.com"},
                                                        {"refresh_token", "refresh-1"},
                                                        {"grant_type", "refresh_token"},
                                                        {"client_secret", "test-secret"}}));

    const auto stored = storedTokens();
    EXPECT_EQ(stored->at("access_token"), "renewed");
    EXPECT_EQ(stored->at("refresh_token"), "refresh-1");  // a rotated refresh token is not taken
    EXPECT_EQ(stored->at("scope"), "https://www.googleapis.com/auth/gmail.readonly");
    EXPECT_EQ(stored->at("email"), "me@example.com");
    // The new expiry is the renewal time plus the answer's 3599 s.
    EXPECT_EQ(stored->at("expires_at").get<double>(), main.now().addingSeconds(3599).secondsSinceReferenceDate);
    // The renewed token is now 3599 s from expiry, so this call makes no second request.
    EXPECT_EQ(gmailService.accessToken({}), "renewed");
    EXPECT_EQ(provider.requests().size(), 1u);
}

// The client file is written with an empty secret. The first scripted answer serves connect's code
// exchange and lasts 10 s, well inside the margin, so the next accessToken renews at once with the
// second answer.
TEST_F(GmailTokenTests, AClientWithoutSecretSendsNoneInEitherGrant) {
    test::FakeOAuthProvider::writeClientFile(root / "data", provider.client(""));
    provider.script(
        {FakeTokenAnswer::tokens("access-1", "refresh-1", 10), FakeTokenAnswer::tokens("access-2", std::nullopt)});
    auto& gmailService = makeService();
    gmailService.connect({});
    EXPECT_EQ(gmailService.accessToken({}), "access-2");
    ASSERT_EQ(provider.forms().size(), 2u);
    EXPECT_FALSE(provider.forms()[0].contains("client_secret"));
    EXPECT_FALSE(provider.forms()[1].contains("client_secret"));
}

TEST_F(GmailTokenTests, WithoutARefreshTokenAnExpiringConnectionNeedsANewSignIn) {
    // The sign-in answer has no refresh token.
    provider.script({FakeTokenAnswer::tokens("access-1", std::nullopt, 3599)});
    auto& gmailService = makeService();
    EXPECT_TRUE(gmailService.connect({}).connected);
    EXPECT_EQ(gmailService.accessToken({}), "access-1");
    // 3599 - 3540 leaves 59 s, inside the margin, and with no refresh token there is nothing to
    // renew with.
    main.advance(3540s);
    EXPECT_EQ(gmailError([&] { gmailService.accessToken({}); }).kind(), Kind::notConnected);
    EXPECT_TRUE(gmailService.status().connected);  // held until the user disconnects
}

TEST_F(GmailTokenTests, AFailedRenewalKeepsTheHeldTokens) {
    // An expiry of -10 s makes the held token already expired, so the first accessToken must
    // renew.
    storeTokens("expired", "refresh-1", -10);
    provider.script(
        {{.status = 400,
          .body = R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})"}});
    auto& gmailService = makeService();
    // The provider's error_description becomes the error message.
    EXPECT_EQ(gmailError([&] { gmailService.accessToken({}); }).what(),
              std::string("Token has been expired or revoked."));
    EXPECT_TRUE(gmailService.status().connected);
    EXPECT_EQ(storedTokens()->at("access_token"), "expired");

    // Without a client the tokens still count as connected, but cannot be renewed.
    std::filesystem::remove(root / "data" / "google-oauth-client.json");
    // Once the client file is gone and reloaded, the status drops configured and usersOwnClient
    // and reports the missing-client problem for the data folder.
    gmailService.reloadClientConfiguration();
    EXPECT_EQ(gmailService.status(),
              (GmailConnectionStatus{.connected = true,
                                     .email = "me@example.com",
                                     .clientProblem = GmailError::missingOAuthClient(root / "data").what()}));
    // Without a client a renewal cannot be made, so accessToken reports notConnected.
    EXPECT_EQ(gmailError([&] { gmailService.accessToken({}); }).kind(), Kind::notConnected);
}

TEST_F(GmailTokenTests, DisconnectingForgetsTheTokensAndKeepsTheClient) {
    storeTokens("access", "refresh", 3600);
    auto& gmailService = makeService();
    // disconnect clears the held tokens and the store but not the client configuration.
    gmailService.disconnect();
    EXPECT_EQ(gmailService.status(), (GmailConnectionStatus{.configured = true, .usersOwnClient = true}));
    EXPECT_FALSE(storedTokens());
    // Nothing is read back after a disconnection.
    storeTokens("access", "refresh", 3600);
    EXPECT_FALSE(gmailService.loadStoredStatus().connected);
}

TEST_F(GmailTokenTests, ARenewalFinishingAfterADisconnectionDoesNotBringTheAccountBack) {
    // An expiry of 0 forces a renewal on the first accessToken.
    storeTokens("expired", "refresh-1", 0);
    // held = true makes the fake provider keep its answer until release(), so the disconnection
    // can happen while the request is open.
    provider.script({{.status = 200, .body = FakeTokenAnswer::tokens("renewed", std::nullopt).body, .held = true}});
    auto& gmailService = makeService();
    // The renewal runs on its own thread, since it blocks until the provider is released.
    auto renewal = std::async(std::launch::async, [&] { return gmailService.accessToken({}); });
    EXPECT_TRUE(provider.waitUntilHeld());  // the renewal is in flight
    gmailService.disconnect();
    provider.release();

    // The renewal's answer arrives after the disconnection, so it is discarded and the caller gets
    // notConnected.
    EXPECT_EQ(gmailError([&] { renewal.get(); }).kind(), Kind::notConnected);
    EXPECT_FALSE(gmailService.status().connected);
    // The renewed tokens are not written back to the store either.
    EXPECT_FALSE(storedTokens());
}

}  // namespace
}  // namespace nudgerly
