/*
 * Runs one refresh task per source: startRefresh bumps the source's generation, marks it
 * refreshing and spawns refreshRun, which awaits refreshMessages or refreshGmail. Each of those
 * reads its source off the main thread, classifies the batch on a worker, then saves and publishes
 * the snapshot. After every suspension it calls validateContactsAccess, which throws
 * CancelledError once the run is cancelled or superseded, or for Messages once the Contacts data
 * changed. refreshRun reports an outcome only while the run still counts, and clears the
 * refreshing marks only if its generation is current. cancelRefresh bumps the generation first, so
 * a cancelled run's late steps find themselves stale.
 */
#include "state/RefreshCoordinator.h"

#include <exception>
#include <set>
#include <vector>

#include "platform/system/LocalCalendar.h"
#include "review/CompletionStatePolicy.h"
#include "review/PartialSnapshotPolicy.h"
#include "sources/messages/MessagesReaderError.h"
#include "state/AppStateSettings.h"
#include "state/ContactsAccessRequiredError.h"
#include "state/RefreshTimeText.h"

namespace nudgerly {

namespace {

// The sentence a failed run shows: the error's own when it has one, never a library's raw text.
std::string failureSentence(std::exception_ptr error, ReviewSource source) {
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError& failure) {
        return failure.what();
    } catch (...) {
        return std::string(displayName(source)) + " could not be refreshed because of an unexpected problem.";
    }
}

// True only for a MessagesReaderError of kind notMessagesDatabase; any other exception type, or
// any other kind, gives false.
bool isNotMessagesDatabase(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const MessagesReaderError& failure) {
        return failure.kind() == MessagesReaderError::Kind::notMessagesDatabase;
    } catch (...) {
        return false;
    }
}

// Null when the source has no published snapshot; the shared pointer keeps the returned snapshot
// alive even if a later publish replaces it in the state.
std::shared_ptr<const ReviewSnapshot> sharedSnapshot(const PublishedState& state, ReviewSource source) {
    const auto found = state.snapshots.find(source);
    return found == state.snapshots.end() ? nullptr : found->second;
}

// The progress line names the local model only for the bundled availability; every other kind gets
// the plain wording.
std::string reviewDetail(const ModelAvailability& availability) {
    return availability.kind == ModelAvailability::Kind::bundled
               ? "Reviewing new or changed conversations with the local model"
               : "Reviewing new or changed conversations";
}

}  // namespace

RefreshCoordinator::RefreshCoordinator(StateContext context, ContactsGate& contacts, ModelController& model,
                                       GmailConnection& gmail, const SnapshotFiles& files, Hooks hooks)
    : context_(context), contacts_(contacts), model_(model), gmail_(gmail), files_(files), hooks_(std::move(hooks)) {}

void RefreshCoordinator::startRefresh(ReviewSource source, LookbackWindow lookback) {
    if (terminating_) {
        return;  // the program is ending: nothing it would save may begin
    }
    // Starting a Messages run drops any queued rebuild; refreshRun asks for pending rebuilds to be
    // scheduled again when its generation is still current at the end.
    if (source == ReviewSource::messages) {
        contacts_.dropPendingMessagesRebuild();
    }
    const OperationContext context = beginOperation(source, lookback);
    // An earlier run of the same source is superseded by the generation bump in beginOperation:
    // its later checks see a mismatched generation, so it throws CancelledError or publishes
    // nothing.
    refreshTasks_[source] =
        context_.tasks.spawn([this, context](TaskHandle task) { return refreshRun(std::move(task), context); });
}

OperationContext RefreshCoordinator::beginOperation(ReviewSource source, LookbackWindow lookback) {
    // Pre-increment makes a source's first run generation 1, since the map default is 0.
    // cancelRefresh also increments, so if run 1 is cancelled the counter becomes 2, and run 1's
    // checks then compare 1 with 2 and fail.
    const int64_t generation = ++refreshGenerations_[source];
    // The Contacts revision and history token are captured here so later checks can tell whether
    // the Contacts data changed while the run was reading.
    OperationContext context{
        .source = source,
        .lookback = lookback,
        .generation = generation,
        .contactsRevision = contacts_.contactsRevision(),
        .contactsHistoryToken = context_.dependencies.contacts->currentHistoryToken(),
    };
    // A pending Messages rebuild was settled by startRefresh, the only way a run begins.
    publisher().insertRefreshingSource(source);
    publisher().setRefreshProgress(
        source, {.source = source, .detail = "Starting " + std::string(displayName(source)) + " refresh"});
    // Clearing the stored issue removes the previous run's warning or failure from the alert while
    // this run works.
    setRefreshIssue(std::nullopt, source);
    return context;
}

MainTask RefreshCoordinator::refreshRun(TaskHandle task, OperationContext context) {
    const ReviewSource source = context.source;
    // Both stay empty when the run was cancelled, so nothing is shown for it; otherwise exactly
    // one of them is set.
    std::optional<SourceRefreshResult> result;
    std::exception_ptr failure;
    try {
        if (source == ReviewSource::messages) {
            SourceRefreshResult read = co_await refreshMessages(task, context);
            result = std::move(read);
        } else {
            SourceRefreshResult read = co_await refreshGmail(task, context);
            result = std::move(read);
        }
    } catch (const CancelledError&) {
        // Whoever cancelled the run has said what there is to say.
    } catch (...) {
        failure = std::current_exception();
    }

    // The outcome is reported only if the task was not cancelled, no newer run or cancel bumped
    // the generation, the source is still marked refreshing, and Contacts still allows reading;
    // otherwise it is dropped silently.
    const bool counts = !task.isCancelled() && operationGenerationIsCurrent(context) &&
                        allowsReading(context_.dependencies.contacts->authorizationStatus());
    if (counts && result) {
        // A result with a warning still counts as refreshed. The activity line names the safe
        // fallback when the model report carried an issue, and the warning becomes the source's
        // stored issue.
        if (const auto warning = result->userWarning()) {
            const char* outcome =
                result->modelIssue ? " refreshed using the safe local fallback" : " refreshed with a warning";
            lines().showActivity(std::string(displayName(source)) + outcome);
            setRefreshIssue(warning, source);
        } else {
            setRefreshIssue(std::nullopt, source);
            lines().showActivity(refreshedLabel(source));
        }
    } else if (counts && failure) {
        setRefreshIssue(failureSentence(failure, source), source);
        lines().showActivity(std::string(displayName(source)) + " refresh failed");
        // Another program's database at the path: the Messages row says so until it is checked again.
        if (isNotMessagesDatabase(failure)) {
            publisher().setMessagesPermission(MessagesPermission::notMessagesDatabase);
        }
    }

    // Clean-up happens only while the generation is current, so a superseded run never removes the
    // task entry, refreshing mark or progress that a newer run owns; cancelRefresh has already
    // cleared them for a cancelled run.
    if (operationGenerationIsCurrent(context)) {
        refreshTasks_.erase(source);
        publisher().removeRefreshingSource(source);
        publisher().removeRefreshProgress(source);
        contacts_.schedulePendingMessagesRebuild();
    }
}

MainAsync<SourceRefreshResult> RefreshCoordinator::refreshMessages(TaskHandle task, OperationContext context) {
    // The snapshot published before this run is taken first: classification reuses it and
    // completion marks are migrated from it.
    const auto previous = sharedSnapshot(state(), ReviewSource::messages);
    // Contacts access is asked for only while undecided, and the request runs off the main thread.
    if (state().contactsPermission == ContactsPermission::notDetermined) {
        updateProgress(context, "Requesting required Contacts access");
        const auto ask = [reader = context_.dependencies.messages](std::stop_token stop) {
            return reader->requestContacts(stop, AccessQuestion::whenUndecided);
        };
        try {
            co_await offMain(task, "Contacts access request", ask);
        } catch (const CancelledError&) {
            throw;
        } catch (...) {
            // A failed request other than cancellation is shown as an error, and only while the
            // run is current; the run then goes on to the permission check, which decides whether
            // it may continue.
            if (operationGenerationIsCurrent(context)) {
                lines().showError("Contacts access failed: " +
                                  failureSentence(std::current_exception(), context.source));
            }
        }
        // Whatever the answer, the permission is read again; a change of it ends this run.
        contacts_.reconcileContactsPermission(false);
    }
    // Passing true means a Messages run needs the very Contacts data it began with, so a change of
    // revision or history token since beginOperation cancels it.
    validateContactsAccess(context, true, task);

    updateProgress(context, "Opening the local Messages database");
    const auto scan = [reader = context_.dependencies.messages, lookback = context.lookback](std::stop_token stop) {
        return reader->scan(lookback, stop);
    };
    // Every offMain suspension is followed by validateContactsAccess, because the state may have
    // changed while the worker ran.
    ConversationBatch batch = co_await offMain(task, "Messages scan", scan);
    validateContactsAccess(context, true, task);

    ClassifiedRun classified = co_await classify(task, context, true, std::move(batch), previous);

    // From here on nothing suspends: a run that passed the last check saves and publishes whole.
    std::optional<std::string> saveFailure = saveAndPublish(context, previous.get(), std::move(classified.snapshot));
    // The token tells what the saved file was built with: an unsaved queue leaves the older file's.
    if (!saveFailure) {
        // The token stored is the one captured at the start; the last check inside classify
        // confirmed it still equals the current one. A run begun without a token removes the
        // stored one, and the unknown flag is cleared as well.
        if (context.contactsHistoryToken) {
            context_.settings.setData(AppStateSettings::messagesContactsHistoryToken, *context.contactsHistoryToken);
        } else {
            context_.settings.remove(AppStateSettings::messagesContactsHistoryToken);
        }
        if (context_.settings.value(AppStateSettings::messagesContactsHistoryTokenUnknown)) {
            context_.settings.remove(AppStateSettings::messagesContactsHistoryTokenUnknown);
        }
    }
    // The model report is applied even when saving failed, because the snapshot was published all
    // the same.
    model_.apply(classified.report, ReviewSource::messages);
    co_return SourceRefreshResult{.modelIssue = classified.report.issue, .saveFailure = std::move(saveFailure)};
}

MainAsync<SourceRefreshResult> RefreshCoordinator::refreshGmail(TaskHandle task, OperationContext context) {
    const auto previous = sharedSnapshot(state(), ReviewSource::gmail);
    // Gmail passes false: it needs Contacts access but not unchanged Contacts data, so a Contacts
    // change in mid-run does not cancel it.
    validateContactsAccess(context, false, task);

    const GmailSource::Progress onProgress = progressWriter(task, context, false);
    const auto read = [gmail = gmail_.service(), lookback = context.lookback, onProgress](std::stop_token stop) {
        return gmail->refresh(lookback, onProgress, stop);
    };
    ConversationBatch batch = co_await offMain(task, "Gmail refresh", read);
    validateContactsAccess(context, false, task);

    // The warning is copied before the batch is moved into classify, so it can still be returned
    // as the source warning.
    const std::optional<std::string> warning = batch.warning;
    ClassifiedRun classified = co_await classify(task, context, false, std::move(batch), previous);
    std::optional<std::string> saveFailure = saveAndPublish(context, previous.get(), std::move(classified.snapshot));

    const auto readStatus = [gmail = gmail_.service()](std::stop_token) { return gmail->status(); };
    const GmailConnectionStatus status = co_await offMain(task, "Gmail status", readStatus);
    // A run superseded meanwhile (a disconnect, a newer run) must not bring back an older status.
    if (operationGenerationIsCurrent(context)) {
        publisher().setGmailStatus(status);
        model_.apply(classified.report, ReviewSource::gmail);
    }
    // The result comes back even from a superseded run; refreshRun then finds the generation stale
    // and reports nothing.
    co_return SourceRefreshResult{
        .sourceWarning = warning, .modelIssue = classified.report.issue, .saveFailure = std::move(saveFailure)};
}

GmailSource::Progress RefreshCoordinator::progressWriter(const TaskHandle& task, const OperationContext& context,
                                                         bool requiresCurrentContactsSnapshot) {
    return [this, task, context, requiresCurrentContactsSnapshot](
               const std::string& detail, std::optional<int64_t> completed, std::optional<int64_t> total) {
        // Checked before the state object is touched: a line may arrive after it is gone.
        if (task.isCancelled() || task.isFinished() ||
            !operationIsCurrent(context, requiresCurrentContactsSnapshot, task)) {
            return;
        }
        publisher().setRefreshProgress(
            context.source, {.source = context.source, .detail = detail, .completed = completed, .total = total});
    };
}

MainAsync<RefreshCoordinator::ClassifiedRun> RefreshCoordinator::classify(
    TaskHandle task, OperationContext context, bool requiresCurrentContactsSnapshot, ConversationBatch batch,
    std::shared_ptr<const ReviewSnapshot> previous) {
    // The detail sentence is worked out once, before the job leaves the main thread; each
    // classifier tick pairs it with the completed and total counts.
    const std::string detail = reviewDetail(state().modelAvailability);
    const ConversationClassifier::ProgressCallback onProgress =
        [write = progressWriter(task, context, requiresCurrentContactsSnapshot), detail](
            int64_t completed, int64_t total) { write(detail, completed, total); };
    // Moving the batch behind a shared const pointer lets copies of the job share one batch
    // instead of copying it.
    const auto job = [classifier = model_.classifier(),
                      batch = std::make_shared<const ConversationBatch>(std::move(batch)),
                      previous = std::move(previous), onProgress](std::stop_token stop) {
        // The worker copies what it reuses: the published snapshot is shared, never lent.
        const std::optional<ReviewSnapshot> reused = previous ? std::optional(*previous) : std::nullopt;
        SnapshotClassificationResult result = classifier->makeSnapshotWithReport(*batch, reused, onProgress, stop);
        if (stop.stop_requested()) {
            throw CancelledError();  // what a stopped run gathered is only part of the queue
        }
        if (!batch->unavailableConversationIDs.empty()) {
            result.snapshot = PartialSnapshotPolicy::preservingUnavailableConversations(
                reused, result.snapshot, batch->unavailableConversationIDs);
        }
        return ClassifiedRun{PreparedSnapshot::of(std::move(result.snapshot), stop), std::move(result.report)};
    };
    const std::string label = std::string(displayName(context.source)) + " classification";
    ClassifiedRun classified = co_await offMain(task, label, job);
    // Runs after the worker returns; for Messages this is the last check before saveAndPublish,
    // which does not suspend.
    validateContactsAccess(context, requiresCurrentContactsSnapshot, task);
    co_return classified;
}

std::optional<std::string> RefreshCoordinator::saveAndPublish(const OperationContext& context,
                                                              const ReviewSnapshot* previous,
                                                              PreparedSnapshot snapshot) {
    updateProgress(context, "Saving the updated queue");
    std::optional<std::string> saveFailure;
    try {
        // Only UserFacingError is caught here. Any other exception reaches refreshRun as a
        // failure, and then neither completion marks nor the snapshot are published.
        files_.write(*snapshot.snapshot, context.source);
    } catch (const UserFacingError& failure) {
        // A full disk must not hide what the run found: the queue is shown until the program ends.
        saveFailure = "The refreshed " + std::string(displayName(context.source)) +
                      " queue is shown but was not saved. " + failure.what();
    }
    migrateCompletedItems(previous, *snapshot.snapshot, saveFailure.has_value());
    hooks_.publishSnapshot(context.source, std::move(snapshot.snapshot), std::move(snapshot.answers));
    return saveFailure;
}

void RefreshCoordinator::updateProgress(const OperationContext& context, std::string detail) {
    if (operationGenerationIsCurrent(context)) {
        publisher().setRefreshProgress(context.source, {.source = context.source, .detail = std::move(detail)});
    }
}

// A matching generation is not enough: cancelRefresh and the end of a run remove the source from
// refreshingSources, and a run whose source is no longer refreshing is stale too.
bool RefreshCoordinator::operationGenerationIsCurrent(const OperationContext& context) const {
    const auto generation = refreshGenerations_.find(context.source);
    return generation != refreshGenerations_.end() && generation->second == context.generation &&
           state().refreshingSources.contains(context.source);
}

// This makes the same decision as validateContactsAccess, but returns false instead of throwing
// and never reconciles the permission, so progress callbacks can use it.
bool RefreshCoordinator::operationIsCurrent(const OperationContext& context, bool requiresCurrentContactsSnapshot,
                                            const TaskHandle& task) const {
    if (task.isCancelled() || !operationGenerationIsCurrent(context)) {
        return false;
    }
    if (!allowsReading(context_.dependencies.contacts->authorizationStatus())) {
        return false;
    }
    return !requiresCurrentContactsSnapshot ||
           (contacts_.contactsRevision() == context.contactsRevision &&
            context_.dependencies.contacts->currentHistoryToken() == context.contactsHistoryToken);
}

void RefreshCoordinator::validateContactsAccess(const OperationContext& context, bool requiresCurrentContactsSnapshot,
                                                const TaskHandle& task) {
    // The check is repeated after the permission is reconciled, because reconciling can itself end
    // the run.
    const auto stillCounts = [&] { return !task.isCancelled() && operationGenerationIsCurrent(context); };
    if (!stillCounts()) {
        throw CancelledError();
    }
    if (context_.currentContactsPermission() != state().contactsPermission) {
        contacts_.reconcileContactsPermission(false);
    }
    if (!contactsAccessIsUsable(state())) {
        throw ContactsAccessRequiredError();
    }
    if (!stillCounts()) {
        throw CancelledError();
    }
    if (requiresCurrentContactsSnapshot &&
        (contacts_.contactsRevision() != context.contactsRevision ||
         context_.dependencies.contacts->currentHistoryToken() != context.contactsHistoryToken)) {
        // The queue would name people as the Contacts data no longer do: start over with the new data.
        contacts_.contactsStoreDidChange(std::nullopt);
        throw CancelledError();
    }
}

// The alert list is rebuilt in allCases order on every call. For example, with only a Gmail
// warning stored, clearing Messages sends a list of one sentence.
void RefreshCoordinator::setRefreshIssue(std::optional<std::string> issue, ReviewSource source) {
    if (issue) {
        sourceRefreshIssues_[source] = std::move(*issue);
    } else {
        sourceRefreshIssues_.erase(source);
    }
    std::vector<std::string> issues;
    for (const ReviewSource each : allCases<ReviewSource>()) {
        if (const auto found = sourceRefreshIssues_.find(each); found != sourceRefreshIssues_.end()) {
            issues.push_back(found->second);
        }
    }
    lines().showRefreshIssues(std::move(issues));
}

void RefreshCoordinator::migrateCompletedItems(const ReviewSnapshot* previous, const ReviewSnapshot& refreshed,
                                               bool keepPrevious) {
    if (!previous) {
        return;
    }
    // The published completion keys are copied into an ordered set so the migrated set can be
    // compared by value; when nothing changed, nothing is stored.
    const std::set<std::string> completed(state().completed.begin(), state().completed.end());
    std::set<std::string> migrated =
        CompletionStatePolicy::migratingLegacyItems(completed, previous->items, refreshed.items);
    if (keepPrevious) {
        migrated.insert(completed.begin(), completed.end());
    }
    if (migrated == completed) {
        return;
    }
    hooks_.storeCompleted({migrated.begin(), migrated.end()});
}

std::string RefreshCoordinator::refreshedLabel(ReviewSource source) const {
    LocalCalendar calendar;  // made now, so that it follows the user's current language and zone
    return std::string(displayName(source)) + " last refreshed at " +
           RefreshTimeText::shortTime(context_.clock().now(), calendar);
}

// Only sources with a task entry are cancelled; cancelRefresh itself also ignores an empty handle.
void RefreshCoordinator::cancelAllRefreshes() {
    for (const ReviewSource source : allCases<ReviewSource>()) {
        if (refreshTasks_.contains(source)) {
            cancelRefresh(source);
        }
    }
}

void RefreshCoordinator::cancelRefresh(ReviewSource source) {
    const auto found = refreshTasks_.find(source);
    // An empty handle leaves its entry in place and changes nothing.
    if (found == refreshTasks_.end() || !found->second) {
        return;
    }
    // The generation is bumped before the task is cancelled, so any step of the old run that still
    // executes sees itself as stale. The refreshing mark and progress are removed here, because
    // that run's own clean-up will skip them.
    ++refreshGenerations_[source];
    found->second.cancel();
    refreshTasks_.erase(found);
    publisher().removeRefreshingSource(source);
    publisher().removeRefreshProgress(source);
}

}  // namespace nudgerly
