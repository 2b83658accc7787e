/*
 * Runs one model pack's download on the main thread, from start through pause, cancel, removal and
 * install. beginDownload starts a transfer, resumed only when stored resume data still points at
 * secure addresses, and gives it a ModelDownloadDelegate whose events come back through the main
 * queue into handle(). Each transfer gets a new operation ID, and events or pause callbacks
 * carrying another ID are dropped. clearActiveOperation deactivates the delegate so an abandoned
 * transfer sends nothing more. operationIntent_ records whether the active transfer is
 * downloading, pausing or being cancelled, and handle() picks the next state from it; a finished
 * file goes to the installer, and every change reaches observers through publish().
 */
#include "modelpacks/ModelDownloadManager.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "modelpacks/ModelDownloadError.h"
#include "modelpacks/ModelVerification.h"
#include "platform/formats/Url.h"
#include "platform/net/CurlDownloadTransport.h"

namespace nudgerly {
namespace {

namespace fs = std::filesystem;

// Room kept free beyond the model itself.
constexpr int64_t freeSpaceMargin = 512LL * 1024 * 1024;
// 86,400 seconds is one day, set as the resource timeout of every transfer configuration.
constexpr auto transferResourceTimeout = std::chrono::seconds(86'400);

constexpr const char* incompleteInstall = "The installed model is incomplete. Remove it and try again.";
constexpr const char* cleanupFailed = "The incomplete model download could not be cleaned up: ";
constexpr const char* cannotPause = "The model download could not be paused. Try again.";
constexpr const char* producedNoFile = "The model download did not produce a file.";

// Rethrows to reach the stored exception's type: a std::exception gets the usual message text,
// anything else a fixed generic one.
std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return ModelVerification::message(caught);
    } catch (...) {
        return "The operation couldn't be completed.";
    }
}

// An empty string counts as no resume data, so a transfer that hands back "" is neither resumed
// from nor stored.
bool hasBytes(const std::optional<std::string>& data) {
    return data && !data->empty();
}

// Both addresses present and secure (HTTPS, a host, no user or password).
bool isSecureResumeRequest(const std::optional<std::string>& originalURL,
                           const std::optional<std::string>& currentURL) {
    // Checked on a transfer rebuilt from stored resume data, so stored data cannot point a resumed
    // download at an address that fails these rules.
    return originalURL && currentURL && isSecureAddress(*originalURL) && isSecureAddress(*currentURL);
}

}  // namespace

// A missing file manager, executor or transport is replaced by the system one, and the default
// transport runs on the same executor. self_ holds this; closures keep only weak references to it,
// so resetting it in the destructor turns work already posted into a no-op.
ModelDownloadManager::ModelDownloadManager(Dependencies dependencies)
    : pack_(std::move(dependencies.pack)),
      rootDirectory_(std::move(dependencies.rootDirectory)),
      sessionConfiguration_(std::move(dependencies.configuration)),
      fileManager_(dependencies.fileManager ? std::move(dependencies.fileManager)
                                            : std::make_shared<SystemFileManager>()),
      mainQueue_(dependencies.mainQueue),
      executor_(dependencies.executor ? std::move(dependencies.executor) : std::make_shared<ThreadPoolExecutor>()),
      transport_(dependencies.transport ? std::move(dependencies.transport)
                                        : std::make_shared<CurlDownloadTransport>(executor_)),
      paths_(ModelPackPaths::of(pack_, rootDirectory_)),
      artifacts_(paths_, fileManager_),
      installer_(pack_, paths_, fileManager_, mainQueue_, executor_),
      self_(std::make_shared<ModelDownloadManager*>(this)) {
    assertMainThread(mainQueue_);
    // Computed in the body, once every member it reads has been constructed.
    state_ = initialState();
}

ModelDownloadManager::~ModelDownloadManager() {
    assertMainThread(mainQueue_);
    // Reset first, so event and pause closures already on the main queue find the weak pointer
    // expired and skip handle() and finishPause().
    self_.reset();
    // The manager goes when the program ends: a running download is kept as a pause keeps it. Its
    // delegate stays active until the transfer has ended, so that it stores the pause's resume data
    // itself; nothing reaches the manager any more.
    if (activeTask_ && operationIntent_ == OperationIntent::download) {
        // The callback is empty: the resume data reaches disk only through the still-active
        // delegate's store callback.
        activeTask_->cancelProducingResumeData([](const std::optional<std::string>&) {});
    }
    installer_.stop();
    // Every worker has ended before the files, the pack and the queue it used go.
    executor_->stop();
    // Deactivated only after the workers stopped, so the delegate could still store the pause's
    // resume data; after this it sends and stores nothing.
    if (activeDelegate_) {
        activeDelegate_->deactivate();
    }
}

ModelDownloadManager::ObserverID ModelDownloadManager::observe(StateObserver observer) {
    assertMainThread(mainQueue_);
    // IDs start at 1 and grow by one per observer, so a removed ID is never handed out again.
    observers_.emplace_back(++lastObserverID_, std::move(observer));
    return lastObserverID_;
}

void ModelDownloadManager::removeObserver(ObserverID id) {
    assertMainThread(mainQueue_);
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void ModelDownloadManager::publish(const ModelDownloadState& state) {
    assertMainThread(mainQueue_);
    // Set before observers run, so an observer that reads the state or calls back into the manager
    // sees the new one.
    state_ = state;
    // A copy: an observer may subscribe or unsubscribe while being told.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers) {
        observer(state);
    }
}

// MARK: - State from disk

ModelDownloadState ModelDownloadManager::initialState() {
    // The cleanup failure is only remembered here: a pack that fails validation reports that
    // instead. Checks then run in order: verified install, resume data (paused), model file
    // without verification (incomplete), else missing.
    std::optional<std::string> cleanupFailure;
    try {
        artifacts_.removeStagedFile();
    } catch (const std::exception& error) {
        cleanupFailure = ModelVerification::message(error);
    }
    try {
        pack_.validate();
    } catch (const std::exception& error) {
        return ModelDownloadState::failed(ModelVerification::message(error));
    }
    if (cleanupFailure) {
        return ModelDownloadState::failed(cleanupFailed + *cleanupFailure);
    }
    if (installer_.hasVerifiedInstall()) {
        return ModelDownloadState::installed();
    }
    if (artifacts_.hasResumeData()) {
        return ModelDownloadState::paused();
    }
    if (fileManager_->fileExists(paths_.installedModelPath)) {
        return ModelDownloadState::failed(incompleteInstall);
    }
    return ModelDownloadState::missing();
}

// Same order as initialState but without cleanup and resume data; cancel calls it after removing
// the download artifacts, so paused is never the answer.
ModelDownloadState ModelDownloadManager::currentDiskState() const {
    try {
        pack_.validate();
    } catch (const std::exception& error) {
        return ModelDownloadState::failed(ModelVerification::message(error));
    }
    if (installer_.hasVerifiedInstall()) {
        return ModelDownloadState::installed();
    }
    if (fileManager_->fileExists(paths_.installedModelPath)) {
        return ModelDownloadState::failed(incompleteInstall);
    }
    return ModelDownloadState::missing();
}

// MARK: - Transfers

void ModelDownloadManager::beginDownload(bool useResumeData) {
    assertMainThread(mainQueue_);
    // A begin during verification would delete the file being hashed.
    if (activeTask_ || installer_.isChecking()) {
        return;
    }
    try {
        pack_.validate();
        // Judged by the published state, not by the disk.
        if (state_.kind == ModelDownloadState::Kind::installed) {
            return;
        }
        artifacts_.prepareDownloadDirectory();
        artifacts_.removeStagedFile();
        std::optional<std::string> resumeData;
        if (useResumeData) {
            resumeData = artifacts_.resumeData();  // unreadable or missing: start afresh
        } else {
            // Without resume, old resume data and its partial file go, so a later resume cannot
            // pick them up.
            artifacts_.removeResumeArtifacts();
        }
        artifacts_.removeUnnamedPartialFiles();
        // Bytes the resume would keep count against the space check, so a resume near the end
        // needs less free space.
        const int64_t keptBytes = artifacts_.resumablePartialByteCount(resumeData, pack_.byteCount);
        verifyFreeSpace(keptBytes);

        // IDs only grow, so events from any earlier transfer never match the new one.
        ModelDownloadOperationID operationID = ++lastID_;
        auto delegate = makeDelegate(operationID);
        std::shared_ptr<DownloadTransfer> task;
        bool usedResumeData = false;
        if (hasBytes(resumeData)) {
            task = transport_->transferWithResumeData(*resumeData, transferConfiguration(), delegate);
            if (isSecureResumeRequest(task->originalUrl(), task->currentUrl())) {
                usedResumeData = true;
            } else {
                // The rejected task's delegate is deactivated before the cancel, and the fresh
                // transfer gets a new ID and delegate, so nothing from the cancelled task is
                // taken.
                delegate->deactivate();
                task->cancel();
                artifacts_.removeResumeArtifacts();
                operationID = ++lastID_;
                delegate = makeDelegate(operationID);
                task.reset();
            }
        }
        if (!task) {
            task = transport_->transferWithUrl(pack_.sourceURL, transferConfiguration(), delegate);
        }
        // Recorded before start(): the first event the transfer posts must already match this
        // operation.
        activeOperationID_ = operationID;
        activeDelegate_ = delegate;
        activeTask_ = task;
        activeUsedResumeData_ = usedResumeData;
        operationIntent_ = OperationIntent::download;
        // A wait for the network may come before any progress report: the kept bytes are shown until then.
        publish(ModelDownloadState::downloading(usedResumeData ? keptBytes : 0, pack_.byteCount));
        task->start();
    } catch (const std::exception& error) {
        // A transfer that failed to start must not pass for a running one, or every later begin
        // would be ignored.
        clearActiveOperation();
        publish(ModelDownloadState::failed(ModelVerification::message(error)));
    }
}

std::shared_ptr<ModelDownloadDelegate> ModelDownloadManager::makeDelegate(ModelDownloadOperationID operationID) {
    // The event handler posts each event to the main queue and calls handle() only if the manager
    // still exists; the store callback captures artifacts_ by value, so it does not reach through
    // the manager.
    return std::make_shared<ModelDownloadDelegate>(
        operationID, paths_.stagingPath, fileManager_,
        [queue = &mainQueue_, weakSelf = std::weak_ptr(self_)](ModelDownloadEvent event) {
            queue->post([weakSelf, event = std::move(event)] {
                if (const auto self = weakSelf.lock()) {
                    (*self)->handle(event);
                }
            });
        },
        // Stored from the transfer's thread as it goes, so that a process that ends mid-way (killed,
        // or the power lost) resumes from the bytes it kept.
        [artifacts = artifacts_](const std::string& resumeData) { artifacts.storeResumeData(resumeData); });
}

DownloadConfiguration ModelDownloadManager::transferConfiguration() const {
    // Starts from the construction-time session configuration and overrides the temporary
    // directory, connectivity waiting and timeout for every transfer.
    DownloadConfiguration configuration = sessionConfiguration_;
    configuration.temporaryDirectory = paths_.temporaryDirectory;
    configuration.waitsForConnectivity = true;
    configuration.resourceTimeout = transferResourceTimeout;
    return configuration;
}

void ModelDownloadManager::verifyFreeSpace(int64_t resumedBytes) const {
    const auto available = fileManager_->availableCapacity(rootDirectory_);
    // An unknown capacity skips the check.
    if (!available) {
        return;
    }
    // Clamped to the pack size, so negative or oversized counts neither raise nor lower the need
    // past it. For a 2 GiB pack with 512 MiB resumed: remaining 1.5 GiB, required 2 GiB with the
    // margin; near the int64 limit, required saturates instead of overflowing.
    const int64_t remaining = pack_.byteCount - std::clamp<int64_t>(resumedBytes, 0, pack_.byteCount);
    const int64_t required = remaining > std::numeric_limits<int64_t>::max() - freeSpaceMargin
                                 ? std::numeric_limits<int64_t>::max()
                                 : remaining + freeSpaceMargin;
    if (*available < required) {
        throw ModelDownloadError::insufficientDiskSpace(required, *available);
    }
}

void ModelDownloadManager::pause() {
    assertMainThread(mainQueue_);
    // Acts only on a running download; a second pause while one is pending returns here because
    // the intent is already pause.
    if (operationIntent_ != OperationIntent::download || !activeOperationID_ || !activeTask_) {
        return;
    }
    operationIntent_ = OperationIntent::pause;
    // The callback runs on the transfer's thread; it posts to the main queue with the operation
    // ID, so a pause answer from an older transfer is ignored in finishPause.
    activeTask_->cancelProducingResumeData([queue = &mainQueue_, weakSelf = std::weak_ptr(self_),
                                            operationID = *activeOperationID_](std::optional<std::string> resumeData) {
        queue->post([weakSelf, operationID, resumeData = std::move(resumeData)] {
            if (const auto self = weakSelf.lock()) {
                (*self)->finishPause(operationID, resumeData);
            }
        });
    });
}

void ModelDownloadManager::finishPause(ModelDownloadOperationID operationID,
                                       const std::optional<std::string>& resumeData) {
    // Reached from the pause callback and from the completion; whichever stores the data first
    // clears the operation, and the other then fails this ID check.
    if (operationID != activeOperationID_ || operationIntent_ != OperationIntent::pause) {
        return;
    }
    if (activeDelegate_ && activeDelegate_->hasStagedFile()) {
        // The transfer finished just as it was paused.
        const bool usedResumeData = activeUsedResumeData_;
        clearActiveOperation();
        publish(ModelDownloadState::verifying());
        verifyAndInstallStagedFile(usedResumeData, std::nullopt);
        return;
    }
    if (!hasBytes(resumeData)) {
        return;  // the transfer's completion decides
    }
    storeResumeDataAndPause(*resumeData);
}

// A store failure fails the operation, which also removes the staged file and saved resume data.
void ModelDownloadManager::storeResumeDataAndPause(const std::string& resumeData) {
    try {
        artifacts_.storeResumeData(resumeData);
    } catch (const std::exception& error) {
        finishOperation(ModelDownloadState::failed(ModelVerification::message(error)));
        return;
    }
    clearActiveOperation();
    publish(ModelDownloadState::paused());
}

void ModelDownloadManager::handle(const ModelDownloadEvent& event) {
    // Only the active transfer's events count; progress, waiting and completion are handled in
    // that order.
    if (event.operationID != activeOperationID_) {
        return;
    }
    if (const auto* progress = std::get_if<ModelDownloadProgress>(&event.kind)) {
        // Negative byte counts show as 0, and an unknown or zero total falls back to the pack
        // size: progress 10 of -1 on a 1 GB pack shows 10 of 1 GB.
        publish(ModelDownloadState::downloading(std::max<int64_t>(progress->receivedBytes, 0),
                                                progress->totalBytes > 0 ? progress->totalBytes : pack_.byteCount));
        return;
    }
    if (std::holds_alternative<ModelDownloadWaiting>(event.kind)) {
        if (operationIntent_ == OperationIntent::download) {
            // Keeps the last shown byte counts; a wait during a pause changes nothing.
            publish(ModelDownloadState::waiting(state_.receivedBytes, state_.totalBytes));
        }
        return;
    }
    const auto& completion = std::get<ModelDownloadCompletion>(event.kind);
    if (operationIntent_ == OperationIntent::cancel) {
        return;
    }
    // Checked before the status and any staged file, so a refused redirect always ends in failure.
    if (completion.insecureRedirect) {
        finishOperation(ModelDownloadState::failed(ModelDownloadError::insecureRedirect().what()));
        return;
    }
    if (completion.httpStatusCode && (*completion.httpStatusCode < 200 || *completion.httpStatusCode > 299)) {
        // A resumed transfer without new resume data starts fresh once; otherwise, say a 404 on a
        // fresh transfer, the operation fails with that status.
        if (!retryFreshAfterUnusableResume(completion)) {
            finishOperation(ModelDownloadState::failed(
                ModelDownloadError::unexpectedHTTPStatus(*completion.httpStatusCode).what()));
        }
        return;
    }
    // A staged file wins over a pause: a transfer that finished as it was paused is still verified
    // and installed.
    if (completion.stagedFilePath) {
        const bool usedResumeData = activeUsedResumeData_;
        clearActiveOperation();
        publish(ModelDownloadState::verifying());
        verifyAndInstallStagedFile(usedResumeData, completion.stagedFileSha256);
        return;
    }
    // A pause whose callback brought no bytes is settled here by the completion's own resume data
    // or by how far the download had got.
    if (operationIntent_ == OperationIntent::pause) {
        if (hasBytes(completion.resumeData)) {
            finishPause(event.operationID, completion.resumeData);
        } else if (state_.receivedBytes == 0) {
            // Nothing was lost (still waiting for the network, say): paused, and a resume starts afresh.
            clearActiveOperation();
            publish(ModelDownloadState::paused());
        } else {
            finishOperation(ModelDownloadState::failed(cannotPause));
        }
        return;
    }
    // Ended with neither file nor error: treated as failure.
    if (!completion.errorMessage) {
        finishOperation(ModelDownloadState::failed(producedNoFile));
        return;
    }
    if (retryFreshAfterUnusableResume(completion)) {
        return;
    }
    // An error that left resume data shows as paused, so a lost connection can be resumed instead
    // of restarting.
    if (hasBytes(completion.resumeData)) {
        storeResumeDataAndPause(*completion.resumeData);
        return;
    }
    finishOperation(ModelDownloadState::failed(*completion.errorMessage));
}

// A resumed transfer that ended without new resume data gets one fresh start. A fresh transfer is not
// resumed, so it never comes here twice.
bool ModelDownloadManager::retryFreshAfterUnusableResume(const ModelDownloadCompletion& completion) {
    // Only a resumed transfer that brought no new resume data qualifies.
    if (!activeUsedResumeData_ || hasBytes(completion.resumeData)) {
        return false;
    }
    // Cleared before beginDownload, whose guard would otherwise see activeTask_ and return.
    clearActiveOperation();
    try {
        artifacts_.removeDownloadArtifacts();
    } catch (const std::exception& error) {
        publish(ModelDownloadState::failed(ModelVerification::message(error)));
        return true;
    }
    // The new transfer is fresh, so activeUsedResumeData_ stays false and this never recurses.
    beginDownload(false);
    return true;
}

void ModelDownloadManager::finishOperation(const ModelDownloadState& state) {
    clearActiveOperation();
    // Only a failure drops the staged file and saved resume data; other states keep them.
    if (state.kind == ModelDownloadState::Kind::failed) {
        artifacts_.removeStagedFileIgnoringErrors();
        removeSavedResumeDataIgnoringErrors();
    }
    publish(state);
}

// Resume data saved while the transfer ran names bytes a failed transfer no longer keeps; left, it
// would show the download as paused at the next start.
void ModelDownloadManager::removeSavedResumeDataIgnoringErrors() {
    try {
        artifacts_.removeResumeArtifacts();
    } catch (const std::exception&) {
        // Taken for unusable at the next resume, which then starts afresh.
    }
}

// The transfer has ended or is left to end on its own; nothing it still sends is taken.
void ModelDownloadManager::clearActiveOperation() {
    // Resetting the intent to download also makes it the idle value; pause() still refuses without
    // an active task.
    if (activeDelegate_) {
        activeDelegate_->deactivate();
    }
    activeOperationID_.reset();
    activeTask_.reset();
    activeDelegate_.reset();
    activeUsedResumeData_ = false;
    operationIntent_ = OperationIntent::download;
}

void ModelDownloadManager::stopActiveOperation() {
    // The intent and ID change before the task is cancelled, so its completion and any queued
    // events are dropped; the installer is stopped too, ending a running verification.
    operationIntent_ = OperationIntent::cancel;
    if (activeDelegate_) {
        activeDelegate_->deactivate();
    }
    activeOperationID_.reset();
    if (activeTask_) {
        activeTask_->cancel();
    }
    installer_.stop();
    clearActiveOperation();
}

void ModelDownloadManager::cancel() {
    assertMainThread(mainQueue_);
    stopActiveOperation();
    ModelDownloadState next;
    try {
        // Artifacts go first, so the state is then read from what is left on disk.
        artifacts_.removeDownloadArtifacts();
        next = currentDiskState();
    } catch (const std::exception& error) {
        next = ModelDownloadState::failed(ModelVerification::message(error));
    }
    artifacts_.removeUnnamedPartialFiles();
    publish(next);
}

void ModelDownloadManager::remove() {
    assertMainThread(mainQueue_);
    stopActiveOperation();
    try {
        // The pack folder goes before the download artifacts; a failure in either publishes the
        // failure and rethrows to the caller as well.
        const fs::path packFolder = paths_.packFolder();
        if (fileManager_->fileExists(packFolder)) {
            fileManager_->removeItem(packFolder);
        }
        artifacts_.removeDownloadArtifacts();
    } catch (const std::exception& error) {
        publish(ModelDownloadState::failed(ModelVerification::message(error)));
        throw;
    }
    artifacts_.removeUnnamedPartialFiles();
    publish(ModelDownloadState::missing());
}

// MARK: - Verification and install

void ModelDownloadManager::verifyAndInstallStagedFile(bool usedResumeData, std::optional<std::string> receivedSha256) {
    assertMainThread(mainQueue_);
    // publish() asserts the main thread, so the installer must call this back on the main queue.
    installer_.checkAndInstallStagedFile(std::move(receivedSha256), [this, usedResumeData](std::exception_ptr error) {
        if (!error) {
            try {
                // Resume data is dropped only after the file passed the check, and the receipt
                // comes last; an error from either is handled as a failed verification.
                artifacts_.removeResumeArtifacts();
                installer_.recordReceipt();
            } catch (...) {
                error = std::current_exception();
            }
        }
        if (error) {
            verificationFailed(error, usedResumeData);
        } else {
            publish(ModelDownloadState::installed());
        }
    });
}

// A file that failed only the second check stays installed without a receipt, which the disk state
// reports as an incomplete install.
void ModelDownloadManager::verificationFailed(std::exception_ptr error, bool usedResumeData) {
    // The staged file and saved resume data go first; only incomplete or mismatched bytes from a
    // resumed download get one fresh download, since that download runs with usedResumeData false
    // and its failure is published.
    artifacts_.removeStagedFileIgnoringErrors();
    removeSavedResumeDataIgnoringErrors();
    try {
        std::rethrow_exception(error);
    } catch (const ModelDownloadError& failure) {
        const bool brokenBytes = failure.kind() == ModelDownloadError::Kind::incompleteDownload ||
                                 failure.kind() == ModelDownloadError::Kind::checksumMismatch;
        if (usedResumeData && brokenBytes) {
            beginDownload(false);  // one fresh download instead of a broken resumed one
            return;
        }
    } catch (...) {
    }
    // Every other error, and broken bytes from a fresh download, end as a failed state with the
    // error's message.
    publish(ModelDownloadState::failed(messageOf(error)));
}

}  // namespace nudgerly
