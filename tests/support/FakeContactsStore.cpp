/*
 * Holds the scripted Contacts state under one mutex and answers the store interface from it. The
 * status gates reads: the book, the fetch result and the history token come back only while
 * allowsReading accepts it. A request for access may move the status to the scripted answer.
 * Counters record how often each entry point was hit.
 */
#include "support/FakeContactsStore.h"

#include "core/CancelledError.h"

namespace nudgerly::test {
void FakeContactsStore::setStatus(ContactsAuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void FakeContactsStore::setContacts(std::vector<Contact> contacts, std::vector<std::string> errors) {
    std::lock_guard lock(mutex_);
    // Replaces the contacts and the errors together.
    fetchResult_ = {std::move(contacts), std::move(errors)};
}

void FakeContactsStore::setHistoryToken(std::optional<std::string> token) {
    std::lock_guard lock(mutex_);
    historyToken_ = std::move(token);
}

void FakeContactsStore::setAnswer(ContactsAuthorizationStatus statusAfterAsking) {
    std::lock_guard lock(mutex_);
    answer_ = statusAfterAsking;
}

void FakeContactsStore::setRequestFailure(std::optional<std::string> sentence) {
    std::lock_guard lock(mutex_);
    requestFailure_ = std::move(sentence);
}

void FakeContactsStore::setDecisionProblem(std::optional<std::string> sentence) {
    std::lock_guard lock(mutex_);
    decisionProblem_ = std::move(sentence);
}

std::optional<std::string> FakeContactsStore::decisionProblem() const {
    std::lock_guard lock(mutex_);
    return decisionProblem_;
}

void FakeContactsStore::setBook(std::optional<ContactsBook> book) {
    std::lock_guard lock(mutex_);
    book_ = std::move(book);
}

std::optional<ContactsBook> FakeContactsStore::book(std::stop_token) const {
    std::lock_guard lock(mutex_);
    return allowsReading(status_) ? book_ : std::nullopt;
}

int FakeContactsStore::accessRequests() const {
    std::lock_guard lock(mutex_);
    return accessRequests_;
}

int FakeContactsStore::questionsAsked() const {
    std::lock_guard lock(mutex_);
    return questionsAsked_;
}

int FakeContactsStore::fetches() const {
    std::lock_guard lock(mutex_);
    return fetches_;
}

ContactsAuthorizationStatus FakeContactsStore::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

bool FakeContactsStore::requestAccess(std::stop_token stop, AccessQuestion question) {
    std::lock_guard lock(mutex_);
    // Counted before the cancellation and failure checks, so cancelled and failed requests count
    // too.
    ++accessRequests_;
    if (stop.stop_requested()) {
        throw CancelledError();
    }
    if (requestFailure_) {
        throw ContactsAccessError(*requestFailure_);
    }
    // The question is put only when access is undecided, or when it was denied and the caller asks
    // even after refusal. For example, denied with whenUndecided leaves the status as it is and
    // returns allowsReading(denied).
    if (status_ == ContactsAuthorizationStatus::notDetermined ||
        (question == AccessQuestion::evenAfterRefusal && status_ == ContactsAuthorizationStatus::denied)) {
        ++questionsAsked_;
        status_ = answer_;
    }
    return allowsReading(status_);
}

ContactsFetchResult FakeContactsStore::fetchContacts(std::stop_token stop) const {
    std::lock_guard lock(mutex_);
    // Counted even when the fetch is cancelled or refused.
    ++fetches_;
    if (stop.stop_requested()) {
        throw CancelledError();
    }
    if (!allowsReading(status_)) {
        // Without access, the scripted contacts are withheld and only this error comes back.
        return {.errors = {"Nudgerly doesn't have access to your contacts."}};
    }
    return fetchResult_;
}

int FakeContactsStore::tokenRequests() const {
    std::lock_guard lock(mutex_);
    return tokenRequests_;
}

std::optional<std::string> FakeContactsStore::currentHistoryToken() const {
    std::lock_guard lock(mutex_);
    // Counted on every call, readable or not. The counter is mutable because this method is const.
    ++tokenRequests_;
    return allowsReading(status_) ? historyToken_ : std::nullopt;
}

}  // namespace nudgerly::test
