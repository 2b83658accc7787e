// What the queue screens ask of the state object to change what the queue shows, and their refresh
// requests. A request passes two gates first: a model choice made, and Contacts access.
#include <algorithm>
#include <string>
#include <vector>

#include "review/RefreshLaunchPolicy.h"
#include "state/AppState.h"
#include "state/AppStateSettings.h"
#include "state/ContactsAccessRequiredError.h"
#include "state/QueueDerivation.h"

namespace nudgerly {

// Returns true only when no model operation is running and no model choice is pending. A running
// switch or removal is named first, because finishing it may settle the choice. On refusal, the
// screen moves to Accounts with nothing selected and the reason is shown as the activity line.
bool AppState::requireModelChoice() {
    const auto& s = state();
    const char* refusal = s.isSwitchingModel || s.isRemovingModel ? "Finish the Local AI model operation first"
                          : s.needsModelChoice                    ? "Choose Local AI or continue in Basic Mode"
                                                                  : nullptr;
    if (!refusal) {
        return true;
    }
    publisher().setSection(Section::accounts);
    publisher().setSelectedItemID(std::nullopt);
    lines().showActivity(refusal);
    return false;
}

// The permission is read afresh before the check, so a grant or revocation made since the last
// look counts. Unlike the model gate, a refusal here also raises the alert.
bool AppState::requireContactsAccess() {
    contacts_.reconcileContactsPermission(false);
    if (contactsAccessIsUsable(state())) {
        return true;
    }
    publisher().setSection(Section::accounts);
    publisher().setSelectedItemID(std::nullopt);
    lines().showActivity("Contacts access is required");
    lines().showError(ContactsAccessRequiredError::sentence);
    return false;
}

void AppState::showQueue(std::optional<ReviewSource> source, QueueCompletionScope completion) {
    assertMainThread();
    // The model gate runs first and returns at once, so without a model choice the Contacts
    // permission is not even read again.
    if (!requireModelChoice() || !requireContactsAccess()) {
        return;
    }
    publisher().setSection(Section::queue);
    publisher().setSourceFilter(source);
    publisher().setCompletionScope(completion);
    // The new filter and scope change what is visible, so the selection is reconciled only after
    // both are published.
    reconcileSelection();
    // Only the open scope asks for wider history.
    if (completion == QueueCompletionScope::open) {
        ensureLookbackCoverageForCurrentView();
    }
}

// The window edited belongs to the current filter: no filter means the combined window, Messages
// its own window, and any other source the Gmail window. An unchanged window returns before
// anything is published, saved or refreshed.
void AppState::setLookback(LookbackWindow window) {
    assertMainThread();
    // The published lookbacks are copied, edited through `scoped`, and published again as a whole.
    RefreshLookbacks lookbacks = state().refreshLookbacks;
    const auto filter = state().sourceFilter;
    LookbackWindow& scoped = !filter                             ? lookbacks.combined
                             : *filter == ReviewSource::messages ? lookbacks.messages
                                                                 : lookbacks.gmail;
    if (scoped == window) {
        return;
    }
    scoped = window;
    // The settings key is chosen by the same three-way test, so the saved value always lands under
    // the window that was edited.
    const std::string_view key = !filter                             ? AppStateSettings::lookbackDaysCombined
                                 : *filter == ReviewSource::messages ? AppStateSettings::lookbackDaysMessages
                                                                     : AppStateSettings::lookbackDaysGmail;
    publisher().setRefreshLookbacks(lookbacks);
    settings_.setInteger(key, toRaw(window));
    ensureLookbackCoverageForCurrentView();
}

// Starts history for each set-up source in view whose saved queue is missing or covers fewer days
// than the view's lookback. For example, with a 30-day lookback, Messages saved for 14 days and
// Gmail for 30, only Messages is short, so the line reads "Expanding Messages history to 30 days"
// and Messages alone is refreshed.
void AppState::ensureLookbackCoverageForCurrentView() {
    const auto& s = state();
    if (s.isDeletingLocalData) {
        return;  // no refresh may start, so announce none
    }
    // In the combined view a running refresh already covers the view. With a filter, each source
    // is checked against the refreshing set below instead.
    if (!s.sourceFilter && isRefreshingCurrentView()) {
        return;
    }
    const LookbackWindow lookback = QueueDerivation::viewLookback(s);
    const int64_t days = toRaw(lookback);
    std::vector<ReviewSource> targets;
    bool anySetUp = false;
    for (const ReviewSource source : QueueDerivation::viewSources(s)) {
        // A source the user never set up is not short of anything: its refusal would raise an alert on
        // every visit, where its view's empty state already says how to set it up.
        if (!QueueDerivation::isSetUp(s, source)) {
            continue;
        }
        anySetUp = true;
        const ReviewSnapshot* snapshot = s.snapshot(source);
        const bool isShort = !snapshot || QueueDerivation::savedDays(*snapshot) < days;
        if (isShort && !s.refreshingSources.contains(source)) {
            targets.push_back(source);
        }
    }
    const std::string count = std::to_string(days);
    // With nothing short, the line says that saved history is shown; it says nothing when no
    // source is set up or a refresh is already under way.
    if (targets.empty()) {
        if (anySetUp && !isRefreshingCurrentView()) {
            lines().showActivity("Showing the last " + count + " days from saved history");
        }
    } else if (targets.size() == 2) {
        lines().showActivity("Expanding Messages and Gmail history to " + count + " days");
        refreshAll(lookback);
    } else {
        lines().showActivity("Expanding " + std::string(displayName(targets.front())) + " history to " + count +
                             " days");
        refresh(targets.front(), lookback);
    }
}

void AppState::setQueueSort(QueueSort sort) {
    assertMainThread();
    publisher().setQueueSort(sort);
    settings_.setString(AppStateSettings::queueSort, toRaw(sort));
}

// The choice is published and saved first; the hint below appears only when turning the filter on.
void AppState::setContactsOnly(bool on) {
    assertMainThread();
    publisher().setContactsOnly(on);
    settings_.setBool(AppStateSettings::contactsOnly, on);
    const ReviewSnapshot* messages = state().snapshot(ReviewSource::messages);
    // Queues saved before the known-contact flag existed lack it until Messages is read again.
    if (on && messages &&
        std::ranges::any_of(messages->items, [](const ReviewItem& item) { return !item.isKnownContact.has_value(); })) {
        lines().showActivity("Refresh Messages once to apply the Contacts-only filter");
    }
}

// The combined view refreshes both sources with the combined window; a filtered view refreshes its
// one source with that view's window.
void AppState::refreshCurrentView() {
    assertMainThread();
    const auto& s = state();
    if (!s.sourceFilter) {
        refreshAll(s.refreshLookbacks.combined);
    } else {
        refresh(*s.sourceFilter, QueueDerivation::viewLookback(s));
    }
}

// The checks run from cheapest to most specific. A missing Gmail connection also moves the screen
// to Accounts, while unreadable Messages only raises the alert.
void AppState::refresh(ReviewSource source, LookbackWindow lookback) {
    assertMainThread();
    if (state().isDeletingLocalData) {
        return;  // a run's save would bring back a file the deletion removes
    }
    if (!requireModelChoice() || !requireContactsAccess()) {
        return;
    }
    if (state().refreshingSources.contains(source)) {
        return;  // a running refresh is neither restarted nor cancelled by another request
    }
    if (source == ReviewSource::gmail && !state().gmailStatus.connected) {
        publisher().setSection(Section::accounts);
        lines().showError("Connect Gmail before refreshing it.");
        return;
    }
    if (source == ReviewSource::messages && state().messagesPermission != MessagesPermission::granted) {
        lines().showError(messagesUnreadableSentence());
        return;
    }
    refreshes_.startRefresh(source, lookback);
}

// Starts every launchable source that is set up, all with the same window. When that leaves none,
// the user is sent to Accounts only if neither source is set up; otherwise, for instance when
// every set-up source is already refreshing, it returns without a word.
void AppState::refreshAll(LookbackWindow lookback) {
    assertMainThread();
    if (state().isDeletingLocalData) {
        return;  // a run's save would bring back a file the deletion removes
    }
    if (!requireModelChoice() || !requireContactsAccess()) {
        return;
    }
    const auto& s = state();
    std::vector<ReviewSource> targets;
    for (const ReviewSource source : RefreshLaunchPolicy::launchableTargets(std::nullopt, s.refreshingSources)) {
        if (QueueDerivation::isSetUp(s, source)) {
            targets.push_back(source);
        }
    }
    if (targets.empty()) {
        if (!QueueDerivation::isSetUp(s, ReviewSource::messages) && !QueueDerivation::isSetUp(s, ReviewSource::gmail)) {
            publisher().setSection(Section::accounts);
            lines().showActivity("Connect Messages or Gmail before refreshing");
        }
        return;
    }
    // The activity line is written once, before any refresh starts.
    lines().showActivity(targets.size() == 2 ? "Refreshing Messages and Gmail in parallel"
                                             : "Refreshing " + std::string(displayName(targets.front())));
    for (const ReviewSource source : targets) {
        refreshes_.startRefresh(source, lookback);
    }
}

}  // namespace nudgerly
