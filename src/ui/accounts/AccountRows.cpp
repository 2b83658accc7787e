/*
 * Builds the row specs of the accounts page from the published state. Each function reads the
 * state when it is called, picks texts, buttons and enabling by the permission or connection case,
 * and binds each button to a lambda that calls back into the state object. The lambdas hold the
 * state by reference, so the state object must outlive every row that keeps a spec.
 * canRefreshSource and canConnectGmail apply the same gates: readable contacts, no model choice
 * pending, and no model switch or removal running.
 */
#include "ui/accounts/AccountRows.h"

#include "core/RawEnum.h"

namespace nudgerly {
namespace {

bool contactsUsable(const PublishedState& state) {
    return allowsReadingContacts(state.contactsPermission);
}

// True only when neither a model switch nor a model removal is running; either one blocks
// refreshing and connecting.
bool noModelWork(const PublishedState& state) {
    return !state.isSwitchingModel && !state.isRemovingModel;
}

// A row's sentence as the state decided it, with the time of the source's last refresh when it says so.
std::string sentence(const AppStateView& state, const RowSentence& decided, ReviewSource source) {
    // For text T and label L the result is "T · L", with a middle dot between spaces; when the
    // flag is false, only T.
    return decided.followedByLastRefresh ? decided.text + " \u00B7 " + state.lastRefreshLabel(source) : decided.text;
}

// The row's refresh of one source over its own lookback window.
std::function<void()> refreshAction(AppStateView& state, ReviewSource source) {
    // The lookback window is read when the button is pressed, not when the row is built, so a
    // window changed after the row was drawn is still used.
    return [&state, source] {
        const RefreshLookbacks& lookbacks = state.state().refreshLookbacks;
        // Any source other than Messages takes the Gmail window.
        const LookbackWindow window = source == ReviewSource::messages ? lookbacks.messages : lookbacks.gmail;
        state.refresh(source, window);
    };
}

}  // namespace

// Only a refresh of this same source blocks it; another source that is refreshing does not.
bool canRefreshSource(const PublishedState& state, ReviewSource source) {
    return contactsUsable(state) && !state.needsModelChoice && !state.refreshingSources.contains(source) &&
           noModelWork(state);
}

bool canConnectGmail(const AppStateView& state) {
    const PublishedState& published = state.state();
    // Unlike canRefreshSource, there is no per-source refresh test; the state's own check on the
    // current activity takes its place.
    return contactsUsable(published) && !published.needsModelChoice && state.canConnectGmailDuringCurrentActivity() &&
           noModelWork(published);
}

PermissionRowSpec contactsRowSpec(AppStateView& state) {
    PermissionRowSpec details{.icon = "person.crop.circle",
                              .title = "Contacts",
                              .primaryEnabled = true,
                              .stepLabel = "Contacts access \u00B7 Required"};
    // The detail is taken as it is: unlike the Messages and Gmail rows, no refresh time is added.
    details.detail = state.state().rowSentences.contacts.text;
    switch (state.state().contactsPermission) {
        case ContactsPermission::notDetermined:
            details.primaryTitle = "Allow Contacts";
            details.primary = [&state] { state.requestContacts(); };
            break;
        // Granted and limited access both show as connected, with no button title or action set.
        case ContactsPermission::granted: details.connected = true; break;
        case ContactsPermission::limited: details.connected = true; break;
        case ContactsPermission::denied:
            // The program's own question is where access is given here: the button puts it again.
            details.primaryTitle = "Ask Again";
            details.primary = [&state] { state.openContactsSettings(); };
            details.secondaryTitle = "Check again";
            // The second button asks the state to compare the permission again without leaving the
            // program.
            details.secondary = [&state] { state.reconcileContactsPermission(true); };
            break;
    }
    return details;
}

PermissionRowSpec messagesRowSpec(AppStateView& state) {
    PermissionRowSpec details{.icon = "message.fill",
                              .title = "Messages",
                              .detail = sentence(state, state.state().rowSentences.messages, ReviewSource::messages),
                              .primaryEnabled = true};
    switch (state.state().messagesPermission) {
        case MessagesPermission::denied:
        // Both cases get the same buttons.
        case MessagesPermission::notMessagesDatabase:
            details.primaryTitle = "Open Messages Folder";
            details.primary = [&state] { state.openFullDiskAccess(); };
            details.secondaryTitle = "Check again";
            details.secondary = [&state] { state.recheckMessagesPermission(); };
            break;
        case MessagesPermission::granted:
            details.connected = true;
            details.primaryTitle = "Refresh";
            details.primarySpokenTitle = "Refresh Messages";
            details.primary = refreshAction(state, ReviewSource::messages);
            // The Refresh button is still shown when refreshing is refused, only disabled.
            details.primaryEnabled = canRefreshSource(state.state(), ReviewSource::messages);
            break;
    }
    return details;
}

PermissionRowSpec gmailRowSpec(AppStateView& state, std::function<void()> openGuide) {
    const PublishedState& published = state.state();
    PermissionRowSpec details{.icon = "envelope.fill",
                              .title = "Gmail",
                              .detail = sentence(state, published.rowSentences.gmail, ReviewSource::gmail),
                              .primaryEnabled = true};
    // The order of the branches decides the case: a connected account shows Refresh and Disconnect
    // whatever the other flags say, disconnecting comes before authorization, and authorization
    // comes before configured.
    if (published.gmailStatus.connected) {
        details.connected = true;
        details.primaryTitle = "Refresh";
        details.primarySpokenTitle = "Refresh Gmail";
        details.primary = refreshAction(state, ReviewSource::gmail);
        details.secondaryTitle = "Disconnect";
        details.secondary = [&state] { state.disconnectGmail(); };
        details.primaryEnabled = canRefreshSource(published, ReviewSource::gmail);
    } else if (published.isDisconnectingGmail) {
        // Nothing to do but wait.
    } else if (published.gmailAuthorizationInProgress) {
        details.primaryTitle = "Cancel authorization";
        // The sign-in may have ended on its own since this row was drawn; then there is nothing to stop.
        details.primary = [&state] {
            if (state.state().gmailAuthorizationInProgress) {
                state.cancelGmailAuthorization();
            }
        };
    } else if (published.gmailStatus.configured) {
        details.primaryTitle = "Connect Gmail";
        // The caller's guide opener becomes the button; the page passes a new one on each sync.
        details.primary = std::move(openGuide);
        details.primaryEnabled = canConnectGmail(state);
    } else {
        // The file is saved outside the program; this reads it again.
        details.primaryTitle = "Check Again";
        details.primary = [&state] { state.recheckGmailClient(); };
    }
    return details;
}

// The updates row is always connected and enabled; only the version label and the check action
// vary.
PermissionRowSpec updatesRowSpec(const std::string& versionLabel, std::function<void()> checkNow) {
    return {.icon = "arrow.triangle.2.circlepath",
            .title = "Software updates",
            .detail = versionLabel + " \u00B7 Updates come from your package manager",
            .connected = true,
            .primaryTitle = "Check Now",
            .primary = std::move(checkNow),
            .primaryEnabled = true};
}

}  // namespace nudgerly
