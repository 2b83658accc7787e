/*
 * Implements the fake operations whose recorded call text depends on their arguments: a source as
 * its raw name or "all", enums as raw values, and booleans as true or false. Only showQueue can
 * change the published state, and it does so only when showsChosenQueue is set.
 */
#include "statefakes/FakeAppState.h"

#include "core/RawEnum.h"

namespace nudgerly::test {
namespace {

std::string sourceName(std::optional<ReviewSource> source) {
    // No source stands for every source and is recorded as "all".
    return source ? std::string(toRaw(*source)) : "all";
}

}  // namespace

void FakeAppState::showQueue(std::optional<ReviewSource> source, QueueCompletionScope completion) {
    // For example, showQueue(std::nullopt, open) records "showQueue(all, open)"; any scope other
    // than open is recorded as "completed".
    record("showQueue(" + sourceName(source) + ", " +
           (completion == QueueCompletionScope::open ? "open" : "completed") + ")");
    // Section, filter and scope are set together, so observers see the view that was asked for.
    if (showsChosenQueue) {
        published().setSection(Section::queue);
        published().setSourceFilter(source);
        published().setCompletionScope(completion);
    }
}

void FakeAppState::setLookback(LookbackWindow window) {
    // The window is recorded as the number its raw value converts to.
    record("setLookback(" + std::to_string(toRaw(window)) + ")");
}

void FakeAppState::setQueueSort(QueueSort sort) {
    record("setQueueSort(" + std::string(toRaw(sort)) + ")");
}

void FakeAppState::setContactsOnly(bool on) {
    record(on ? "setContactsOnly(true)" : "setContactsOnly(false)");
}

void FakeAppState::refresh(ReviewSource source, LookbackWindow lookback) {
    // The source is always given here, so this call is never recorded with "all".
    record("refresh(" + sourceName(source) + ", " + std::to_string(toRaw(lookback)) + ")");
}

void FakeAppState::refreshAll(LookbackWindow lookback) {
    record("refreshAll(" + std::to_string(toRaw(lookback)) + ")");
}

void FakeAppState::reconcileContactsPermission(bool showError) {
    record(showError ? "reconcileContactsPermission(true)" : "reconcileContactsPermission(false)");
}

void FakeAppState::selectModelPack(std::string_view identifier) {
    record("selectModelPack(" + std::string(identifier) + ")");
}

void FakeAppState::shutdownForTermination(std::function<void()> finished) {
    record("shutdownForTermination()");
    // The callback runs before this function returns, and an empty one is skipped.
    if (finished) {
        finished();
    }
}

}  // namespace nudgerly::test
