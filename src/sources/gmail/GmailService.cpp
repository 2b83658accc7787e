/*
 * Holds the program's single Gmail connection: the loaded OAuth client, the account's tokens and
 * their copy in the secret store. connect runs a PKCE browser sign-in through a loopback server.
 * accessToken returns the held token or renews it. refresh lends accessToken, the API client and
 * the fetcher to GmailInboxRefresh. mutex_ guards the shared state and is held only briefly; slow
 * work runs without it, and tokensChange_ numbers each change of tokens_ so that a result worked
 * out unlocked is dropped if another change came in between. storeTurn_ orders writes to the
 * store.
 */
#include "sources/gmail/GmailService.h"

#include "core/CancelledError.h"
#include "core/SecureRandom.h"
#include "sources/gmail/GmailInboxRefresh.h"
#include "sources/gmail/oauth/GmailAuthorization.h"
#include "sources/gmail/oauth/GmailError.h"
#include "sources/gmail/oauth/LoopbackOAuthServer.h"
#include "sources/gmail/oauth/OAuthCallback.h"
#include "sources/gmail/oauth/OAuthClientFile.h"

namespace nudgerly {
namespace {

void throwIfStopped(std::stop_token stop) {
    if (stop.stop_requested()) {
        throw CancelledError();
    }
}

// The code of a callback that grants access with the expected state.
std::string grantedCode(const Url& callback, std::string_view expectedState) {
    using Kind = OAuthCallback::Verdict::Kind;
    // A callback that is neither a grant nor a rejection falls through to
    // invalidAuthorizationResponse, so its code is never used.
    const auto verdict = OAuthCallback::judge(callback, expectedState);
    switch (verdict.kind) {
        case Kind::grant: return verdict.value;
        case Kind::rejected: throw GmailError::authorizationRejected(verdict.value);
        case Kind::invalid: break;
    }
    throw GmailError::invalidAuthorizationResponse();
}

}  // namespace

// The client load reads resourceFolder_ and dataDirectory_, and fetcher_ takes api_. Both rely on
// those members being declared, and so initialised, earlier.
GmailService::GmailService(GmailServiceDependencies dependencies)
    : resourceFolder_(std::move(dependencies.resourceFolder)),
      dataDirectory_(std::move(dependencies.dataDirectory)),
      secrets_(std::move(dependencies.secrets)),
      http_(std::move(dependencies.http)),
      urlOpener_(std::move(dependencies.urlOpener)),
      mainQueue_(dependencies.mainQueue),
      clock_(dependencies.clock),
      callbackWait_(dependencies.callbackWait),
      tokenRequestTimeout_(dependencies.tokenRequestTimeout),
      randomBytes_(dependencies.randomBytes ? std::move(dependencies.randomBytes) : secureRandomBytes),
      api_(http_, std::move(dependencies.api), std::move(dependencies.retrySleeper)),
      client_(OAuthClientFile::loadClient(resourceFolder_, dataDirectory_)),
      fetcher_(api_) {}

// Every field is read under one lock, so `connected` and `email` always describe the same tokens.
GmailConnectionStatus GmailService::status() const {
    std::lock_guard lock(mutex_);
    return {.configured = client_.client.has_value(),
            .connected = tokens_.has_value(),
            .email = tokens_ ? tokens_->email : std::nullopt,
            .clientProblem = client_.problem,
            .usersOwnClient = client_.usersOwn};
}

GmailConnectionStatus GmailService::loadStoredStatus(std::stop_token stop) {
    loadStoredTokensIfNeeded(stop);
    return status();
}

void GmailService::loadStoredTokensIfNeeded(std::stop_token stop) {
    // The change number is noted together with the loaded check, so the later comparison can tell
    // whether tokens_ changed during the unlocked store read.
    uint64_t change = 0;
    {
        std::lock_guard lock(mutex_);
        if (didLoadStoredTokens_) {
            return;
        }
        change = tokensChange_;
    }
    const auto stored = secrets_.load(tokensAccount, stop);
    std::lock_guard lock(mutex_);
    // A sign-in or a disconnection while the store was read decides instead.
    if (didLoadStoredTokens_ || change != tokensChange_) {
        return;
    }
    didLoadStoredTokens_ = true;
    // Nothing stored still marks the load as done, so the store is not read again; the change
    // number moves only when a value was stored.
    if (stored) {
        tokens_ = OAuthTokens::decoded(*stored);
        ++tokensChange_;
    }
}

std::optional<OAuthClient> GmailService::currentClient() const {
    std::lock_guard lock(mutex_);
    return client_.client;
}

GmailConnectionStatus GmailService::connect(std::stop_token stop) {
    // The client is copied out under the lock; a reload during the sign-in does not alter this
    // copy.
    const auto client = currentClient();
    if (!client) {
        throw GmailError::missingOAuthClient(dataDirectory_);
    }
    // Only the challenge goes into the address. The verifier stays here and is sent with the code,
    // and the state must come back unchanged in the callback.
    const std::string verifier = GmailAuthorization::randomURLSafe(GmailAuthorization::verifierByteCount, randomBytes_);
    const std::string challenge = GmailAuthorization::codeChallenge(verifier);
    const std::string state = GmailAuthorization::randomURLSafe(GmailAuthorization::stateByteCount, randomBytes_);

    // The server starts before the browser opens, because the redirect address it returns must be
    // part of the authorization page's address.
    LoopbackOAuthServer server(state);
    const std::string redirectAddress = server.start();
    const std::string address = GmailAuthorization::authorizationAddress(*client, redirectAddress, state, challenge);
    if (!urlOpener_->open(address, stop)) {
        throw GmailError::authorizationPageDidNotOpen();
    }
    // The wait is bounded by callbackWait_, which defaults to 300,000 ms.
    const std::string code = grantedCode(server.waitForCallback(callbackWait_, stop), state);

    // exchangeToken reads the current client again, so a reload since the check above decides
    // which client the code is traded with.
    OAuthTokens tokens = exchangeToken(
        [&](const OAuthClient& current) {
            return OAuthTokenExchange::authorizationCodeFields(current, code, verifier, redirectAddress);
        },
        stop);
    // The account's address is read with the new access token before anything is held, so a
    // failure here leaves the old tokens in place.
    tokens.email = api_.api<GmailProfile>(GmailApiClient::profilePath, {}, tokens.accessToken, stop).emailAddress;
    // Checked before hold, so a stopped sign-in changes neither the held tokens nor the store.
    throwIfStopped(stop);
    // hold's change number lets keep skip the save if a disconnect or another change came in
    // between.
    keep(tokens, hold(tokens));
    return status();
}

void GmailService::disconnect() {
    {
        std::lock_guard lock(mutex_);
        // Marking the load as done keeps a later load from bringing back stored tokens. The
        // increment makes in-flight loads, renewals and saves see a newer change.
        didLoadStoredTokens_ = true;
        tokens_.reset();
        ++tokensChange_;
    }
    // Taking the turn puts the removal after any save that has already passed its check.
    std::lock_guard turn(storeTurn_);
    secrets_.remove(tokensAccount);
}

void GmailService::reloadClientConfiguration() {
    // The file is read without the lock; only the swap is guarded.
    auto client = OAuthClientFile::loadClient(resourceFolder_, dataDirectory_);
    std::lock_guard lock(mutex_);
    client_ = std::move(client);
}

std::string GmailService::accessToken(std::stop_token stop) {
    loadStoredTokensIfNeeded(stop);
    std::string refreshToken;
    uint64_t change = 0;
    {
        std::lock_guard lock(mutex_);
        if (!tokens_) {
            throw GmailError::notConnected();
        }
        // Tokens with less than renewalMarginSeconds (60) left count as expired and are renewed.
        if (tokens_->isValid(clock_.now(), renewalMarginSeconds)) {
            return tokens_->accessToken;
        }
        if (!tokens_->refreshToken || !client_.client) {
            throw GmailError::notConnected();
        }
        // The refresh token and change number are copied under the lock, because the exchange
        // below runs without it.
        refreshToken = *tokens_->refreshToken;
        change = tokensChange_;
    }
    const OAuthTokens answer = exchangeToken(
        [&](const OAuthClient& client) { return OAuthTokenExchange::refreshFields(client, refreshToken); }, stop);
    throwIfStopped(stop);
    OAuthTokens renewed;
    {
        std::lock_guard lock(mutex_);
        if (change != tokensChange_) {
            // Disconnected meanwhile: the renewal must not bring the account back.
            if (!tokens_) {
                throw GmailError::notConnected();
            }
            // Replaced meanwhile (a sign-in or another renewal): those tokens stay; this access token
            // still serves the caller.
            return answer.accessToken;
        }
        // The held tokens are merged with the answer, not replaced by it, and the incremented
        // number becomes keep's change.
        renewed = tokens_->renewedWith(answer);
        tokens_ = renewed;
        change = ++tokensChange_;
    }
    keep(renewed, change);
    return renewed.accessToken;
}

// The form fields are built from the same client copy the request is sent with, so the two cannot
// disagree after a reload.
OAuthTokens GmailService::exchangeToken(const std::function<OAuthTokenExchange::FormFields(const OAuthClient&)>& fields,
                                        std::stop_token stop) {
    const auto client = currentClient();
    if (!client) {
        throw GmailError::invalidOAuthClient();
    }
    return OAuthTokenExchange::exchange(*http_, *client, fields(*client), tokenRequestTimeout_, clock_, stop);
}

// Marking the load as done makes a load still reading the store drop its result.
uint64_t GmailService::hold(OAuthTokens tokens) {
    std::lock_guard lock(mutex_);
    didLoadStoredTokens_ = true;
    tokens_ = std::move(tokens);
    return ++tokensChange_;
}

void GmailService::keep(const OAuthTokens& tokens, uint64_t change) {
    // The turn is held across both the check and the save, so a disconnect that bumps the change
    // number afterwards removes the item only after this save.
    std::lock_guard turn(storeTurn_);
    {
        std::lock_guard lock(mutex_);
        if (change != tokensChange_) {
            return;  // a later change owns the stored item
        }
    }
    secrets_.save(tokens.encoded(), tokensAccount);
}

ConversationBatch GmailService::refresh(LookbackWindow lookback, ProgressCallback onProgress, std::stop_token stop) {
    // report runs onProgress on the main queue and waits for it, copying the callback and the
    // update into the task; when runOnMainAndWait returns false, the refresh ends with
    // CancelledError.
    const GmailInboxRefresh::Steps steps{
        .accessToken = [this](std::stop_token tokenStop) { return accessToken(tokenStop); },
        .api = api_,
        .fetcher = fetcher_,
        .report =
            [&](const ScanProgressUpdate& update) {
                if (onProgress && !runOnMainAndWait(
                                      mainQueue_, [onProgress, update] { onProgress(update); }, stop)) {
                    throw CancelledError();
                }
            },
        .clock = clock_,
    };
    return GmailInboxRefresh::run(lookback, steps, stop);
}

}  // namespace nudgerly
