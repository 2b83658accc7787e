// The two things the program needs: Contacts access, without which no queue is shown or refreshed
// (the Contacts gate's), and a readable Messages database, copied from a Mac. They are asked for,
// re-read whenever the program comes back, and the database's folder is shown so the user can put it.
#include "core/FileSystemError.h"
#include "core/Files.h"
#include "core/RawEnum.h"
#include "platform/system/UserFolders.h"
#include "sources/messages/MessagesReaderError.h"
#include "state/AppState.h"
#include "state/MessagesDatabaseMissingError.h"

namespace nudgerly {

void AppState::requestContacts() {
    assertMainThread();
    contacts_.requestContacts();
}

void AppState::reconcileContactsPermission(bool showError) {
    assertMainThread();
    contacts_.reconcileContactsPermission(showError);
}

void AppState::appDidBecomeActive() {
    assertMainThread();
    probeMessagesDatabase(MessagesProbeReason::activation);
    contacts_.revalidateAfterActivation();
    // A client file saved while the program was in the background counts without a restart.
    gmail_.recheckClient();
}

void AppState::recheckMessagesPermission() {
    assertMainThread();
    probeMessagesDatabase(MessagesProbeReason::checkAgain);
}

void AppState::probeMessagesDatabase(MessagesProbeReason reason) {
    if (messagesProbe_) {
        messagesProbeWaiting_ = std::max(reason, messagesProbeWaiting_.value_or(reason));
        return;
    }
    messagesProbe_ =
        tasks_.spawn([this, reason](TaskHandle task) { return messagesProbeRun(std::move(task), reason); });
}

MainTask AppState::messagesProbeRun(TaskHandle task, MessagesProbeReason reason) {
    const auto probe = [probe = dependencies_.messagesPermission](std::stop_token) { return probe(); };
    MessagesPermission probed = MessagesPermission::denied;
    try {
        probed = co_await offMain(task, "Messages database check", probe);
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        // No worker could be had: the database stays unread, as one that is not there.
    }
    messagesProbe_.reset();
    messagesProbed(reason, probed);
    // The file may have changed since this look began.
    if (const auto waiting = std::exchange(messagesProbeWaiting_, std::nullopt)) {
        probeMessagesDatabase(*waiting);
    }
}

void AppState::messagesProbed(MessagesProbeReason reason, MessagesPermission probed) {
    switch (reason) {
        case MessagesProbeReason::start:
            publisher().setMessagesPermission(probed);
            startProbeAnswered_ = true;
            removeDeletedMessagesFromSavedQueue();
            finishStartUpOnceProbed();
            break;
        case MessagesProbeReason::activation:
            // The header alone passes a database without the Messages tables, which a read found out:
            // that stays said until the user checks again.
            if (probed != MessagesPermission::granted ||
                state().messagesPermission != MessagesPermission::notMessagesDatabase) {
                publisher().setMessagesPermission(probed);
            }
            removeDeletedMessagesFromSavedQueue();
            break;
        case MessagesProbeReason::checkAgain:
            publisher().setMessagesPermission(probed);
            if (probed == MessagesPermission::granted) {
                refresh(ReviewSource::messages, state().refreshLookbacks.messages);
            } else {
                lines().showFailure(messagesUnreadableSentence());
            }
            break;
    }
}

std::string AppState::messagesUnreadableSentence() const {
    return state().messagesPermission == MessagesPermission::notMessagesDatabase
               ? notMessagesDatabaseSentence(dependencies_.messagesDatabase)
               : MessagesDatabaseMissingError(dependencies_.messagesDatabase).what();
}

// Access to the contacts is given in the program's own question, so its settings are that question,
// put again even after a refusal.
void AppState::openContactsSettings() {
    assertMainThread();
    contacts_.requestContacts(AccessQuestion::evenAfterRefusal);
}

// The database's folder is made when missing, so the user has the place to put the copy in. Both the
// look and the making are the worker's: the folder may be on a share that does not answer.
void AppState::openFullDiskAccess() {
    assertMainThread();
    const std::filesystem::path folder = dependencies_.messagesDatabase.parent_path();
    tasks_.spawn([this, folder](TaskHandle task) { return folderOpening(std::move(task), folder); });
}

MainTask AppState::folderOpening(TaskHandle task, std::filesystem::path folder) {
    const auto openFolder = [opener = dependencies_.opener, folder](std::stop_token stop) {
        std::error_code unreachable;
        if (!std::filesystem::is_directory(folder, unreachable)) {
            createPrivateDirectories(folder);
        }
        return opener->openFolder(folder, stop);
    };
    bool opened = false;
    try {
        opened = co_await offMain(task, "Open folder", openFolder);
    } catch (const FileSystemError& error) {
        lines().showError(error.what());
        co_return;
    }
    // Without a file manager the user still learns where to put the file.
    if (!opened) {
        lines().showFailure("No program on this computer opens folders. The folder is " + UserFolders::shown(folder) +
                            ".");
    }
}

}  // namespace nudgerly
