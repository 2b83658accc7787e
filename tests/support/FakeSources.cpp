/*
 * Records each call as a text entry under a mutex, then hands the work to a test-supplied function
 * or falls back to a fixed default. The Gmail fake also tracks a status and whether tokens are
 * stored. connect, disconnect and setStatus change these together.
 */
#include "support/FakeSources.h"

#include "core/RawEnum.h"

namespace nudgerly::test {

ConversationBatch FakeMessagesSource::scan(LookbackWindow lookback, std::stop_token stop) {
    record("scan(" + std::to_string(toRaw(lookback)) + ")");
    // The script runs after record has released the lock, so a script may call calls() without
    // deadlocking.
    return onScan ? onScan(lookback, stop) : ConversationBatch{.lookback = lookback};
}

bool FakeMessagesSource::requestContacts(std::stop_token stop, AccessQuestion question) {
    record(question == AccessQuestion::evenAfterRefusal ? "requestContacts(again)" : "requestContacts()");
    return onRequestContacts ? onRequestContacts(stop) : true;
}

std::optional<ReviewSnapshot> FakeMessagesSource::removingDeletedMessages(const ReviewSnapshot& snapshot,
                                                                          std::stop_token stop) {
    record("removingDeletedMessages(" + std::to_string(snapshot.items.size()) + ")");
    return onRemovingDeletedMessages ? onRemovingDeletedMessages(snapshot, stop) : std::nullopt;
}

std::vector<std::string> FakeMessagesSource::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeMessagesSource::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

void FakeGmailSource::setStatus(GmailConnectionStatus status) {
    std::lock_guard lock(mutex_);
    // Setting a connected status marks tokens as stored; a disconnected one clears them.
    storedTokens_ = status.connected;
    status_ = std::move(status);
}

GmailConnectionStatus FakeGmailSource::loadStoredStatus(std::stop_token) {
    record("loadStoredStatus()");
    std::lock_guard lock(mutex_);
    return status_;
}

GmailConnectionStatus FakeGmailSource::status() const {
    // Logged before locking, because record takes mutex_ itself and a std::mutex cannot be locked
    // twice by one thread.
    record("status()");
    std::lock_guard lock(mutex_);
    return status_;
}

ConversationBatch FakeGmailSource::refresh(LookbackWindow lookback, Progress onProgress, std::stop_token stop) {
    // The default batch carries only the lookback.
    record("refresh(" + std::to_string(toRaw(lookback)) + ")");
    return onRefresh ? onRefresh(lookback, onProgress, stop) : ConversationBatch{.lookback = lookback};
}

GmailConnectionStatus FakeGmailSource::connect(std::stop_token stop) {
    record("connect()");
    GmailConnectionStatus connected;
    if (onConnect) {
        // The script runs unlocked, so it may call status() or other methods. Its result is stored
        // below either way.
        connected = onConnect(stop);
    } else {
        std::lock_guard lock(mutex_);
        connected = status_;
        connected.connected = true;
        connected.email = "person@example.com";
    }
    // Like the service, a sign-in that ends well holds and stores the new tokens.
    std::lock_guard lock(mutex_);
    status_ = connected;
    storedTokens_ = true;
    return connected;
}

void FakeGmailSource::disconnect() {
    record("disconnect()");
    std::lock_guard lock(mutex_);
    status_.connected = false;
    status_.email.reset();
    // Tokens stay stored only if they were already stored and failTokenRemoval is set.
    storedTokens_ = storedTokens_ && failTokenRemoval;
}

bool FakeGmailSource::hasStoredTokens(std::stop_token) {
    record("hasStoredTokens()");
    std::lock_guard lock(mutex_);
    return storedTokens_;
}

void FakeGmailSource::reloadClientConfiguration() {
    // Only logged; it changes no state.
    record("reloadClientConfiguration()");
}

std::vector<std::string> FakeGmailSource::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeGmailSource::record(std::string call) const {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

}  // namespace nudgerly::test
