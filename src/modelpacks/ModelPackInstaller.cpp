/*
 * Runs the two-stage check of a finished download: the staged file is checked on the executor,
 * then moved or swapped into the pack's folder on the main thread, then hashed again in place
 * before the owner's callback runs. Each check takes a fresh id from `lastID_`. `verificationID_`
 * holds the current id and `verificationStop_` the running job's stop source. Once `stop` runs or
 * a newer check starts, `finish` turns any late outcome into a no-op. Outcomes cross to the main
 * thread through the main queue and are dropped once `self_` has been reset.
 */
#include "modelpacks/ModelPackInstaller.h"

#include <utility>

#include "core/CancelledError.h"
#include "modelpacks/ModelVerification.h"

namespace nudgerly {

namespace fs = std::filesystem;

ModelPackInstaller::ModelPackInstaller(ModelPack pack, ModelPackPaths paths,
                                       std::shared_ptr<const FileManager> fileManager, MainQueue& mainQueue,
                                       std::shared_ptr<BackgroundExecutor> executor)
    : pack_(std::move(pack)),
      paths_(std::move(paths)),
      fileManager_(std::move(fileManager)),
      mainQueue_(mainQueue),
      executor_(std::move(executor)),
      self_(std::make_shared<ModelPackInstaller*>(this)) {}

ModelPackInstaller::~ModelPackInstaller() {
    // `self_` goes first, so an outcome already queued on the main thread finds no installer and
    // does nothing; `stop` then asks the running job to end.
    self_.reset();
    stop();
}

void ModelPackInstaller::stop() {
    // Clearing the id makes `finish` ignore any outcome still on its way. Requesting the stop
    // makes `hashFile` throw `CancelledError` after its next read, or makes the job skip its
    // report.
    verificationID_.reset();
    if (verificationStop_) {
        verificationStop_->request_stop();
        verificationStop_.reset();
    }
}

void ModelPackInstaller::checkAndInstallStagedFile(std::optional<std::string> receivedSha256, Checked checked) {
    assertMainThread(mainQueue_);
    // Pre-increment: the first check gets id 1 and each later one a higher id, so an outcome
    // carrying an older id never matches `verificationID_`.
    const ModelDownloadOperationID verificationID = ++lastID_;
    verificationID_ = verificationID;
    startHashing(paths_.stagingPath, std::move(receivedSha256),
                 [this, verificationID, checked = std::move(checked)](std::exception_ptr error) {
                     stagedFileChecked(verificationID, error, checked);
                 });
}

void ModelPackInstaller::recordReceipt() const {
    ModelVerification::recordVerifiedFile(paths_.installedModelPath, paths_.verificationReceiptPath, pack_,
                                          *fileManager_);
}

bool ModelPackInstaller::hasVerifiedInstall() const {
    return ModelVerification::hasVerifiedInstall(paths_.installedModelPath, paths_.verificationReceiptPath, pack_,
                                                 *fileManager_);
}

// Hashes on a worker thread and brings the outcome back to the main thread.
void ModelPackInstaller::startHashing(const fs::path& file, std::optional<std::string> receivedSha256,
                                      std::function<void(std::exception_ptr)> then) {
    // The outcome goes to the main thread, where it is dropped once the installer is gone.
    const auto report = [queue = &mainQueue_, weakSelf = std::weak_ptr(self_),
                         then = std::move(then)](std::exception_ptr error) {
        queue->post([weakSelf, then, error] {
            // The lock is only tested, not held while `then` runs; `then` runs on the main thread,
            // where the installer lives and is destroyed.
            if (weakSelf.lock()) {
                then(error);
            }
        });
    };
    try {
        // The job holds its own copies of the path, pack and file-manager pointer, so it reads no
        // installer member while it runs on the worker.
        const auto hash = [file, pack = pack_, files = fileManager_, report,
                           receivedSha256 = std::move(receivedSha256)](std::stop_token stop) {
            std::exception_ptr error;
            try {
                ModelVerification::verifyFile(file, pack, *files, stop, receivedSha256);
            } catch (const CancelledError&) {
                // `CancelledError` comes only from a requested stop, and after a stop nobody waits
                // for the outcome.
                return;
            } catch (...) {
                error = std::current_exception();
            }
            if (stop.stop_requested()) {
                return;  // abandoned: nobody waits for the outcome
            }
            report(error);
        };
        // The stop source `submit` returns is kept so that `stop` can end this hashing; it
        // overwrites the previous check's source.
        verificationStop_ = executor_->submit("model verification", hash);
    } catch (...) {
        // No thread for the hashing: the check fails like any other, so the owner does not wait for
        // good.
        report(std::current_exception());
    }
}

void ModelPackInstaller::stagedFileChecked(ModelDownloadOperationID verificationID, std::exception_ptr error,
                                           const Checked& checked) {
    // A failed first check, or one that is no longer current, goes straight to `finish`, which
    // either reports the failure or drops the stale outcome.
    if (error || verificationID_ != verificationID) {
        finish(verificationID, error, checked);
        return;
    }
    try {
        fileManager_->createDirectories(paths_.packFolder());
        // The old receipt is dropped before the swap, so the installed file has no receipt until
        // the second check passes and the owner records one.
        if (fileManager_->fileExists(paths_.verificationReceiptPath)) {
            fileManager_->removeItem(paths_.verificationReceiptPath);
        }
        // A pack already installed is replaced in place; a first install is a move.
        if (fileManager_->fileExists(paths_.installedModelPath)) {
            fileManager_->replaceItem(paths_.installedModelPath, paths_.stagingPath);
        } else {
            fileManager_->moveItem(paths_.stagingPath, paths_.installedModelPath);
        }
    } catch (...) {
        // A file-system failure ends the check the same way a failed hash does.
        finish(verificationID, std::current_exception(), checked);
        return;
    }
    // The second check always hashes: `std::nullopt` makes `verifyFile` read the installed file
    // instead of trusting the transfer's digest.
    startHashing(paths_.installedModelPath, std::nullopt,
                 [this, verificationID, checked](std::exception_ptr error) { finish(verificationID, error, checked); });
}

void ModelPackInstaller::finish(ModelDownloadOperationID verificationID, std::exception_ptr error,
                                const Checked& checked) {
    if (verificationID_ != verificationID) {
        return;  // stopped, or a newer check took over
    }
    // Both are cleared before `checked` runs, so the callback can start a new check at once
    // without that check being mistaken for this one.
    verificationID_.reset();
    verificationStop_.reset();
    checked(error);
}

}  // namespace nudgerly
