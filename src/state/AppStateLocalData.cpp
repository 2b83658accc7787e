// Deleting local data: Gmail is disconnected, the model server stopped, the completion marks and run
// reports forgotten and every file of the data folder but the model packs deleted; the settings stay.
#include <exception>

#include "state/AppState.h"
#include "state/AppStateSettings.h"
#include "storage/AppFiles.h"

namespace nudgerly {

void AppState::deleteLocalData() {
    assertMainThread();
    const PublishedState& s = state();
    // Refuses while a refresh, a Gmail sign-in or disconnect, or a model change is under way, with
    // an error instead of a deletion.
    if (isRefreshing() || s.gmailAuthorizationInProgress || s.isDisconnectingGmail || isChangingModel(s)) {
        lines().showError(
            "Wait for the current refresh or Local AI model operation to finish before deleting local data.");
        return;
    }
    // The rebuild is dropped here and again at the end, so one asked for while the deletion runs
    // is dropped too.
    contacts_.dropPendingMessagesRebuild();
    publisher().setIsDeletingLocalData(true);
    lines().clearError();
    lines().showActivity("Deleting local Nudgerly data");
    tasks_.spawn([this](TaskHandle task) { return deleteLocalDataRun(std::move(task)); });
}

MainTask AppState::deleteLocalDataRun(TaskHandle task) {
    // A removal that did not take leaves the token item behind, and the service cannot tell: look.
    const auto disconnect = [gmail = gmail_.service()](std::stop_token stop) {
        gmail->disconnect();
        // The run counts as disconnected only if no stored tokens remain after the disconnect.
        return !gmail->hasStoredTokens(stop);
    };
    const bool tokensDeleted = co_await offMain(task, "Gmail disconnect", disconnect);
    co_await model_.stopModelServer(task);

    model_.clearModelRuntimeReports();
    refreshes_.clearRefreshIssues();
    // The marks are cleared in the published state, in storedMarks_ and in the settings, whether
    // or not the files go.
    publisher().setCompleted({});
    storedMarks_->replace(std::vector<std::string>{});
    settings_.remove(AppStateSettings::completedItems);
    publisher().setCompletionScope(QueueCompletionScope::open);

    // Any exception becomes its message, so a failed deletion still lets the run reach the Gmail
    // reload and clear the deleting flag.
    const auto deleteFiles = [folder = dependencies_.dataDirectory](std::stop_token) -> std::optional<std::string> {
        try {
            AppFiles::deleteLocalData(folder);
            return std::nullopt;
        } catch (const std::exception& error) {
            return error.what();
        }
    };
    const std::optional<std::string> filesError = co_await offMain(task, "Local data deletion", deleteFiles);

    // Snapshots, selection, search and filter are cleared only when both steps worked; otherwise
    // they stay and the selection is only reconciled.
    if (tokensDeleted && !filesError) {
        publisher().setSnapshots({});
        contacts_.forgetMessagesQueueAwaitingContacts();
        settings_.remove(AppStateSettings::messagesContactsHistoryToken);
        settings_.remove(AppStateSettings::messagesContactsHistoryTokenUnknown);
        publisher().setSelectedItemID(std::nullopt);
        publisher().setSearch("");
        publisher().setStatusFilter(std::nullopt);
        lines().showActivity("Local Nudgerly data deleted");
    } else {
        // If the tokens remain and the files failed with "X", the reason reads "The stored Gmail
        // tokens could not be deleted. X".
        std::string reason = tokensDeleted ? "" : "The stored Gmail tokens could not be deleted.";
        if (filesError) {
            reason += (reason.empty() ? "" : " ") + *filesError;
        }
        lines().showActivity("Some local data could not be deleted");
        lines().showError("Nudgerly disconnected Gmail, but could not remove all cached data: " + reason);
        reconcileSelection();
    }

    const auto reloadClient = [gmail = gmail_.service()](std::stop_token) {
        gmail->reloadClientConfiguration();
        return gmail->status();
    };
    // The Gmail status is reloaded and published after either outcome.
    const GmailConnectionStatus status = co_await offMain(task, "Gmail client reload", reloadClient);
    publisher().setGmailStatus(status);
    contacts_.dropPendingMessagesRebuild();
    publisher().setIsDeletingLocalData(false);
}

}  // namespace nudgerly
