/*
 * Builds the application's one state object and drives its start-up. The constructor wires the
 * parts (model, Gmail, Contacts gate, refresh coordinator) to each other through callbacks into
 * this object. It then loads the settings and spawns worker tasks for the model files, each saved
 * queue and a first look at the Messages database. Start-up is finished by
 * finishStartUpOnceProbed, which three separate completions call: the start-up task, that first
 * look and the model files look. It acts only once all of them are in. The remaining methods are
 * main-thread entry points that delegate to the parts.
 */
#include "state/AppState.h"

#include <algorithm>

#include "core/FileSystemError.h"
#include "core/Files.h"
#include "core/RawEnum.h"
#include "state/AppStateSettings.h"
#include "state/ModelServerJobs.h"

namespace nudgerly {

// Each part gets callbacks into this object instead of references to its siblings. The callbacks
// capture this and name members such as refreshes_, which are built after the part holding them,
// so a part must not call them from its own constructor.
AppState::AppState(AppStateDependencies dependencies)
    : AppStateView(hub_),
      hub_(dependencies.mainQueue, dependencies.clock),
      dependencies_(std::move(dependencies)),
      settings_(*dependencies_.settings),
      files_(dependencies_.dataDirectory),
      model_(context(), [this] { contacts_.schedulePendingMessagesRebuild(); }),
      gmail_(context(), dependencies_.gmail,
             {
                 .refreshGmail = [this] { refresh(ReviewSource::gmail, state().refreshLookbacks.gmail); },
                 .cancelGmailRefresh = [this] { refreshes_.cancelRefresh(ReviewSource::gmail); },
             }),
      contacts_(context(),
                {
                    .invalidateMessagesSnapshot = [this] { invalidateMessagesSnapshot(); },
                    .cancelMessagesRefresh = [this] { refreshes_.cancelRefresh(ReviewSource::messages); },
                    .stopWorkNeedingContacts =
                        [this] {
                            // Losing what Contacts allowed stops every refresh run and any Gmail
                            // sign-in under way together.
                            refreshes_.cancelAllRefreshes();
                            gmail_.cancelGmailAuthorizationTask();
                        },
                    .rebuildMessages = [this] { refresh(ReviewSource::messages, state().refreshLookbacks.messages); },
                    .reconcileSelection = [this] { reconcileSelection(); },
                    .isTerminating = [this] { return refreshes_.isTerminating(); },
                    .publishMessagesSnapshot =
                        [this](PreparedSnapshot saved) {
                            // The Contacts gate hands back a prepared Messages snapshot, published
                            // with its memoized answers under the Messages source.
                            publishSnapshot(ReviewSource::messages, std::move(saved.snapshot),
                                            std::move(saved.answers));
                        },
                }),
      refreshes_(context(), contacts_, model_, gmail_, files_,
                 {
                     .storeCompleted =
                         [this](std::unordered_set<std::string> completed) { storeCompleted(std::move(completed)); },
                     .publishSnapshot =
                         [this](ReviewSource source, std::shared_ptr<const ReviewSnapshot> snapshot,
                                SnapshotMemo::Answers answers) {
                             publishSnapshot(source, std::move(snapshot), std::move(answers));
                         },
                 }),
      tasks_(dependencies_.mainQueue, dependencies_.executor) {
    publisher().setMessagesDatabase(dependencies_.messagesDatabase);
    // The reason start makes the answer set startProbeAnswered_, one of the conditions
    // finishStartUpOnceProbed waits for.
    probeMessagesDatabase(MessagesProbeReason::start);
    publisher().setContactsPermission(context().currentContactsPermission());
    model_.loadModelChoice();
    tasks_.spawn([this](TaskHandle task) { return modelFilesLook(std::move(task)); });
    loadSettings();
    publisher().setIsLoadingSavedQueues(true);
    // These write counts are taken before the loads are spawned, so takeSavedQueues can tell
    // whether a source's snapshot was set or dropped while its saved queue was being read.
    savedQueueWrites_ = {publisher().snapshotWrites(ReviewSource::messages),
                         publisher().snapshotWrites(ReviewSource::gmail)};
    // One load per source, each kept under its source in savedQueueTasks_.
    for (const ReviewSource source : allCases<ReviewSource>()) {
        savedQueueTasks_[source] =
            tasks_.spawn([this, source](TaskHandle task) { return savedQueueLoad(std::move(task), source); });
    }
    // This runs after loadSettings, so a problem met while reading the settings is already known
    // and joins the same message.
    tellOfStoredFileProblems();
    // Whether a model choice is needed is known once the model files are.
    if (!contactsAccessIsUsable(state())) {
        publisher().setSection(Section::accounts);
    }
}

AppState::~AppState() {
    // The model is stopped explicitly here; the task scope is still destroyed first among the
    // members, as the header orders them.
    model_.stop();
}

StateContext AppState::context() {
    return {.view = *this,
            .publisher = publisher(),
            .lines = lines(),
            .tasks = tasks_,
            .dependencies = dependencies_,
            .settings = settings_};
}

void AppState::assertMainThread() const {
    nudgerly::assertMainThread(dependencies_.mainQueue);
}

void AppState::startRefresh(ReviewSource source, LookbackWindow lookback) {
    assertMainThread();
    refreshes_.startRefresh(source, lookback);
}

void AppState::cancelRefresh(ReviewSource source) {
    assertMainThread();
    refreshes_.cancelRefresh(source);
}

void AppState::schedulePendingMessagesRebuild() {
    assertMainThread();
    contacts_.schedulePendingMessagesRebuild();
}

void AppState::loadSettings() {
    using namespace AppStateSettings;
    // The general lookback falls back to seven days, and each per-source lookback falls back to
    // it. If only the general value is stored, all three take it; a stored per-source value
    // overrides it for that source alone.
    const LookbackWindow base = storedLookback(settings_, lookbackDays).value_or(LookbackWindow::seven);
    publisher().setRefreshLookbacks({
        .combined = storedLookback(settings_, lookbackDaysCombined).value_or(base),
        .messages = storedLookback(settings_, lookbackDaysMessages).value_or(base),
        .gmail = storedLookback(settings_, lookbackDaysGmail).value_or(base),
    });
    if (const auto sortName = settings_.string(AppStateSettings::queueSort)) {
        // An unknown stored sort name is ignored, leaving the published sort as it was.
        if (const auto sort = fromRaw<QueueSort>(*sortName)) {
            publisher().setQueueSort(*sort);
        }
    }
    publisher().setContactsOnly(settings_.boolean(AppStateSettings::contactsOnly));
    const auto completed = settings_.stringArray(completedItems).value_or(std::vector<std::string>{});
    // storedMarks_ mirrors the published marks, so a later single toggle edits it in place without
    // rebuilding the set.
    storedMarks_->replace(completed);
    publisher().setCompleted({completed.begin(), completed.end()});
}

void AppState::tellOfStoredFileProblems() {
    std::string sentences;
    // Joins the sentences with one space: the problems "A." and "B." become "A. B.".
    const auto tell = [&](const std::string& sentence) { sentences += (sentences.empty() ? "" : " ") + sentence; };
    if (const auto problem = settings_.loadProblem()) {
        tell(*problem);
    }
    if (const auto problem = dependencies_.contacts->decisionProblem()) {
        tell(*problem);
    }
    try {
        requireOwnFolder(dependencies_.dataDirectory);
    } catch (const FileSystemError& refusal) {
        tell(refusal.what());
    }
    if (!sentences.empty()) {
        // All problems go out as a single error, and only when at least one was found.
        lines().showError(std::move(sentences));
    }
}

void AppState::start() {
    assertMainThread();
    // The flag records the request even when the saved queues are still loading and nothing starts
    // now.
    startRequested_ = true;
    if (!state().isLoadingSavedQueues) {
        subscribeAndStart();
    }
}

void AppState::subscribeAndStart() {
    // The subscription is kept in a member; every change of the Contacts store reaches the gate
    // with no particular change named.
    contactsStoreObserver_ =
        dependencies_.contacts->subscribe([this] { contacts_.contactsStoreDidChange(std::nullopt); });
    contacts_.countContactsBook();
    model_.start();
    tasks_.spawn([this](TaskHandle task) { return startUpTask(std::move(task)); });
}

MainTask AppState::startUpTask(TaskHandle task) {
    // The lambda captures the Gmail service itself, not this, so the worker never touches the
    // state object.
    const auto loadGmailStatus = [gmail = gmail_.service()](std::stop_token stop) {
        return gmail->loadStoredStatus(stop);
    };
    // Each offMain runs its job on a worker and resumes here on the main thread, so the Gmail
    // status is published before the availability is read.
    const GmailConnectionStatus status = co_await offMain(task, "Gmail stored status", loadGmailStatus);
    publisher().setGmailStatus(status);

    const auto readAvailability = ModelServerJobs::readAvailability(model_.classifier());
    const ModelAvailability availability = co_await offMain(task, "Local AI availability", readAvailability);
    publisher().setModelAvailability(availability);
    startUpStepsDone_ = true;
    finishStartUpOnceProbed();
}

MainTask AppState::modelFilesLook(TaskHandle task) {
    co_await model_.lookAtModelFiles(task);
    // In the turn that ends the check, so that the window never shows the queue before it.
    if (state().needsModelChoice) {
        publisher().setSection(Section::accounts);
    }
    // The model files look may be the last of the three to finish, so it makes the check too.
    finishStartUpOnceProbed();
}

void AppState::finishStartUpOnceProbed() {
    // The start-up task, the start probe and the model files look must all be done, or nothing
    // happens yet.
    if (!startUpStepsDone_ || !startProbeAnswered_ || state().isCheckingModelFiles) {
        return;
    }
    // For example, a denied Messages database with Gmail not connected leaves nothing to read, and
    // the window goes to the accounts page.
    const bool nothingToRead =
        state().messagesPermission != MessagesPermission::granted && !state().gmailStatus.connected;
    if (!contactsAccessIsUsable(state()) || state().needsModelChoice || nothingToRead) {
        publisher().setSection(Section::accounts);
    }
    // The pending rebuild is asked for even when the window was sent to the accounts page.
    contacts_.schedulePendingMessagesRebuild();
}

void AppState::reconcileSelection() {
    assertMainThread();
    // The selected item while it is listed, else the first listed one.
    const auto item = selectedItem();
    // When the selection already matches, nothing is published.
    if (item && item->id == state().selectedItemID) {
        return;
    }
    publisher().setSelectedItemID(item ? std::optional(item->id) : std::nullopt);
}

}  // namespace nudgerly
