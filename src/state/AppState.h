#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/MainTask.h"
#include "modelpacks/ModelDownloadManager.h"
#include "platform/contacts/ContactsChangeObservers.h"
#include "state/AppStateDependencies.h"
#include "state/AppStateView.h"
#include "state/ContactsGate.h"
#include "state/GmailConnection.h"
#include "state/ModelController.h"
#include "state/RefreshCoordinator.h"
#include "state/SavedQueues.h"
#include "state/SnapshotFiles.h"
#include "state/StateContext.h"
#include "state/StoredCompletionMarks.h"

namespace nudgerly {

// The one state object of the application: it loads the settings and the saved queues at start, runs
// the refresh of each source, derives the queue and carries out every user action. The window reads
// it through AppStateView. Lives on the main thread and is touched only there; every entry point
// asserts so in debug builds.
//
// Its state and logic live in its parts, and its operations delegate to them: the Local AI model
// (ModelController), the Gmail account (GmailConnection), the refresh runs (RefreshCoordinator) and
// the Contacts gate before them (ContactsGate). What is left here are the start-up, the saved
// queues, the queue view's requests and their gates, the item actions, local data and shutdown.
//
// Built in two steps: the constructor loads the settings and has the saved queues read and decoded on
// a worker (nothing in it reports an error); they are taken as they arrive, with `isLoadingSavedQueues`
// published meanwhile. The model files outside the data folder and the Messages database are looked at
// on workers too. `start()` subscribes to Contacts and download changes and starts the task that
// reads the Gmail status and whether Local AI can run, once the saved queues are in. Long operations
// are tasks of its own scope, destroyed with it.
class AppState final : public AppStateView {
public:
    explicit AppState(AppStateDependencies dependencies);
    ~AppState() override;

    void start();

    // ---- What the window calls (AppStateView) ----
    FeedbackDiagnostics feedbackDiagnostics() const override;
    std::filesystem::path messagesDatabase() const override { return dependencies_.messagesDatabase; }
    std::filesystem::path dataFolder() const override { return dependencies_.dataDirectory; }

    void showQueue(std::optional<ReviewSource> source, QueueCompletionScope completion) override;
    void reconcileSelection() override;
    void setLookback(LookbackWindow window) override;
    void setQueueSort(QueueSort sort) override;
    void setContactsOnly(bool on) override;
    void refreshCurrentView() override;
    void refresh(ReviewSource source, LookbackWindow lookback) override;
    void refreshAll(LookbackWindow lookback) override;

    void requestContacts() override;
    void reconcileContactsPermission(bool showError) override;
    void appDidBecomeActive() override;
    void recheckMessagesPermission() override;
    void openContactsSettings() override;
    void openFullDiskAccess() override;

    void toggleCompleted(const ReviewItem& item) override;
    void copyDraft(const ReviewItem& item) override;
    void open(const ReviewItem& item) override;

    void connectGmail() override;
    void cancelGmailAuthorization() override;
    void disconnectGmail() override;
    void recheckGmailClient() override;

    void deleteLocalData() override;

    void startModelDownload() override;
    void continueInBasicMode() override;
    void retryModelDownload() override;
    void cancelModelDownload() override;
    void pauseModelDownload() override;
    void resumeModelDownload() override;
    void removeLocalModel() override;
    void selectModelPack(std::string_view identifier) override;

    void shutdown() override;
    void shutdownForTermination(std::function<void()> finished) override;

    // ---- What the tests drive and read beyond the window's calls ----
    // Starts a run past the request's gates.
    void startRefresh(ReviewSource source, LookbackWindow lookback);
    void cancelRefresh(ReviewSource source);
    // Forgets the saved Messages queue: the published one, its history token and its file.
    void invalidateMessagesSnapshot();
    void schedulePendingMessagesRebuild();
    bool pendingMessagesRebuild() const { return contacts_.pendingMessagesRebuild(); }
    int64_t contactsRevision() const { return contacts_.contactsRevision(); }
    std::chrono::steady_clock::time_point contactsLaunchNotificationDeadline() const {
        return contacts_.contactsLaunchNotificationDeadline();
    }
    const ModelDownloadManager& modelDownloadManager() const { return model_.modelDownloadManager(); }

private:
    // ---- Start-up and the saved queues ----
    void loadSettings();
    // Tells the user, once, of the stored files that start-up could not take up as they were.
    void tellOfStoredFileProblems();
    // Reads the source's saved queue on a worker; the last of the two to arrive takes both.
    MainTask savedQueueLoad(TaskHandle task, ReviewSource source);
    // Takes each saved queue unless its source's snapshot was set or dropped while it was read.
    void takeSavedQueues();
    void subscribeAndStart();
    MainTask startUpTask(TaskHandle task);
    // Looks at the model files outside the data folder on a worker, and sends the window to the accounts
    // page when a model choice is still needed.
    MainTask modelFilesLook(TaskHandle task);
    // Sends the window to the accounts page when nothing can be read and asks for the pending Messages
    // rebuild, once the start-up task and the start's looks at the Messages database and the model
    // files are done.
    void finishStartUpOnceProbed();
    // Drops the messages deleted since from the saved Messages queue, on a worker, when it may be read.
    void removeDeletedMessagesFromSavedQueue();
    // Publishes and saves the saved Messages queue without the messages deleted since, unless a newer
    // queue took its place meanwhile.
    MainTask deletedMessagesPruning(TaskHandle task, std::shared_ptr<const ReviewSnapshot> saved);
    StateContext context();

    // ---- The Messages database's permission ----
    // Why a look at the Messages database was asked for; a later reason asks for more.
    enum class MessagesProbeReason { start, activation, checkAgain };
    // Looks at the database on a worker, as the file may be on a share that does not answer, and acts
    // on the answer for `reason`; one look at a time, a request meanwhile looked at once it is done.
    void probeMessagesDatabase(MessagesProbeReason reason);
    MainTask messagesProbeRun(TaskHandle task, MessagesProbeReason reason);
    void messagesProbed(MessagesProbeReason reason, MessagesPermission probed);

    // ---- Gates and helpers of the queue operations ----
    bool requireModelChoice();
    // Why the Messages database cannot be refreshed, as its permission says.
    std::string messagesUnreadableSentence() const;
    bool requireContactsAccess();
    void ensureLookbackCoverageForCurrentView();
    std::string feedbackModelState() const;
    std::string feedbackRefreshState() const;

    // ---- Item actions, local data and shutdown ----
    // Publishes the completion marks and stores them under "completed-items".
    void storeCompleted(std::unordered_set<std::string> completed);
    // Stores the marks of storedMarks_, and has marksSaving tell if they cannot be saved.
    void storeMarks();
    // Waits off the main thread for the settings store to write the marks stored so far, and says in
    // the activity line when the newest could not be saved.
    MainTask marksSaving(TaskHandle task);
    // Hands an item's link to the desktop on a worker and says so when no program took it.
    MainTask linkOpening(TaskHandle task, std::string url, ReviewSource source);
    // Makes the folder when missing and shows it in the file manager, from a worker; says where it is
    // when no program opened it.
    MainTask folderOpening(TaskHandle task, std::filesystem::path folder);
    MainTask deleteLocalDataRun(TaskHandle task);
    void prepareForShutdown();
    MainTask terminationRun(TaskHandle task, std::function<void()> finished);

    void assertMainThread() const;

    // First, so that it goes last: the parts write through it until they are gone.
    StateHub hub_;
    AppStateDependencies dependencies_;
    SettingsStore& settings_;
    // The published marks as the settings file keeps them.
    std::shared_ptr<StoredCompletionMarks> storedMarks_ = std::make_shared<StoredCompletionMarks>();
    uint64_t marksStored_ = 0;               // times the marks were handed to the settings store
    std::optional<TaskHandle> marksSaving_;  // the one watch of their writes
    SnapshotFiles files_;
    ContactsChangeSubscription contactsStoreObserver_;
    bool startRequested_ = false;  // start() was called, maybe before the saved queues were in
    // The reads of the saved queues, what they brought, and the snapshot write counts of Messages and
    // Gmail when they began.
    std::map<ReviewSource, TaskHandle> savedQueueTasks_;
    SavedQueues savedQueues_;
    std::array<uint64_t, 2> savedQueueWrites_{};
    // Which of the start-up task and the start's look at the database are done.
    bool startUpStepsDone_ = false;
    bool startProbeAnswered_ = false;
    // The look at the Messages database under way, and the reason of one asked for meanwhile.
    std::optional<TaskHandle> messagesProbe_;
    std::optional<MessagesProbeReason> messagesProbeWaiting_;

    // The parts. They hold references to the task scope below, which is made after them: none of them
    // spawns a task while it is made.
    ModelController model_;
    GmailConnection gmail_;
    ContactsGate contacts_;
    RefreshCoordinator refreshes_;

    // Last, so that it goes first: no task frame outlives the members it uses.
    TaskScope tasks_;
};

}  // namespace nudgerly
