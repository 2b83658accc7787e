/*
 * Implements the window-facing members that the state object and its test fake share, all over the
 * StateHub passed in. Each setter asserts the main thread and hands its value straight to the
 * hub's publisher. Each derived member is worked out again from the published state on every read.
 * The queue ones go through the hub's derived cache with the hub's current cutoff, and the rest
 * through QueueDerivation. Both implementations therefore answer alike from the same published
 * state.
 */
#include "state/AppStateView.h"

#include <utility>

#include "state/QueueDerivation.h"
#include "state/RefreshTimeText.h"

namespace nudgerly {

AppStateView::AppStateView(StateHub& hub) : hub_(hub) {}

AppStateView::~AppStateView() = default;

void AppStateView::assertMainThread() const {
    nudgerly::assertMainThread(hub_.mainQueue());
}

void AppStateView::setSection(Section section) {
    assertMainThread();
    publisher().setSection(section);
}

void AppStateView::setStatusFilter(std::optional<ReviewStatus> status) {
    assertMainThread();
    publisher().setStatusFilter(status);
}

void AppStateView::setSearch(std::string search) {
    assertMainThread();
    publisher().setSearch(std::move(search));
}

void AppStateView::setSelectedItemID(std::optional<std::string> id) {
    assertMainThread();
    publisher().setSelectedItemID(std::move(id));
}

void AppStateView::dismissError() {
    lines().clearError();
}

// Deleting local data counts as refreshing here, so every check built on this one, such as the
// model pack picker, stays blocked during a deletion as well.
bool AppStateView::isRefreshing() const {
    return !state().refreshingSources.empty() || state().isDeletingLocalData;
}

bool AppStateView::canConnectGmailDuringCurrentActivity() const {
    return !state().refreshingSources.contains(ReviewSource::gmail) && !state().isDeletingLocalData;
}

// Each queue query passes the hub's cutoff at the moment of the read, so the answer follows the
// cutoff as it moves rather than the one in force when the cache was filled.
std::shared_ptr<const QueueItems> AppStateView::visibleQueue() const {
    return hub_.derived().visible(cutoff());
}

// The shared list is held by `items` only while its elements are copied out; the returned vector
// no longer depends on the cache.
std::vector<ReviewItem> AppStateView::visibleItems() const {
    const auto items = visibleQueue();
    return {items->begin(), items->end()};
}

std::vector<ReviewItem> AppStateView::sourceScopedItems() const {
    const auto items = hub_.derived().sourceScoped(cutoff());
    return {items->begin(), items->end()};
}

std::shared_ptr<const ReviewItem> AppStateView::selectedItem() const {
    return hub_.derived().selected(cutoff());
}

// A null source asks for the open items of both sources together.
int64_t AppStateView::openQueueCount(std::optional<ReviewSource> source) const {
    return hub_.derived().openCount(source, cutoff());
}

int64_t AppStateView::completedQueueCount() const {
    return hub_.derived().completedCount(cutoff());
}

std::vector<RefreshProgress> AppStateView::visibleRefreshProgresses() const {
    return QueueDerivation::visibleRefreshProgresses(state());
}

bool AppStateView::isRefreshingCurrentView() const {
    return QueueDerivation::isRefreshingCurrentView(state());
}

bool AppStateView::canRefreshCurrentView() const {
    return QueueDerivation::canRefreshCurrentView(state());
}

std::string AppStateView::rangeSummary() const {
    return QueueDerivation::rangeSummary(state());
}

// Picks its label by the same test on the source filter that refreshCurrentView uses to choose
// between refreshAll and refresh, so the label names what the button will start.
std::string AppStateView::refreshLabel() const {
    if (!state().sourceFilter) {
        return "Refresh All";
    }
    return *state().sourceFilter == ReviewSource::messages ? "Refresh Messages" : "Refresh Gmail";
}

// Without a snapshot the source has no saved queue yet; otherwise the snapshot's generation time
// is worded against the clock's present moment in the hub's calendar.
std::string AppStateView::lastRefreshLabel(ReviewSource source) const {
    const ReviewSnapshot* snapshot = state().snapshot(source);
    if (!snapshot) {
        return "Never refreshed";
    }
    return RefreshTimeText::lastRefreshLabel(snapshot->generatedAt, hub_.clock().now(), hub_.calendar());
}

// Any one of the listed activities disables the picker; of the download states, only downloading
// and verifying block it.
bool AppStateView::canSelectModelPack() const {
    const auto& s = state();
    const auto download = s.modelDownloadState.kind;
    // The environment's model is loaded whatever pack is chosen.
    return !s.isCheckingModelFiles && !s.environmentModelFile && !isRefreshing() && !s.gmailAuthorizationInProgress &&
           !s.isSwitchingModel && !s.isRemovingModel && download != ModelDownloadState::Kind::downloading &&
           download != ModelDownloadState::Kind::verifying;
}

}  // namespace nudgerly
