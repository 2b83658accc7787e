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
    // The header alone passes a database without the Messages tables, which a read found out: that
    // stays said until the user checks again.
    const MessagesPermission probed = dependencies_.messagesPermission();
    if (probed != MessagesPermission::granted ||
        state().messagesPermission != MessagesPermission::notMessagesDatabase) {
        publisher().setMessagesPermission(probed);
    }
    removeDeletedMessagesFromSavedQueue();
    contacts_.revalidateAfterActivation();
    // A client file saved while the program was in the background counts without a restart.
    gmail_.recheckClient();
}

void AppState::recheckMessagesPermission() {
    assertMainThread();
    publisher().setMessagesPermission(dependencies_.messagesPermission());
    if (state().messagesPermission == MessagesPermission::granted) {
        refresh(ReviewSource::messages, state().refreshLookbacks.messages);
    } else {
        lines().showFailure(messagesUnreadableSentence());
    }
}

std::string AppState::notMessagesDatabaseText() const {
    return notMessagesDatabaseSentence(dependencies_.messagesDatabase);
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

// The database's folder is made when missing, so the user has the place to put the copy in.
void AppState::openFullDiskAccess() {
    assertMainThread();
    const std::filesystem::path folder = dependencies_.messagesDatabase.parent_path();
    std::error_code unreachable;
    if (!std::filesystem::is_directory(folder, unreachable)) {
        try {
            createPrivateDirectories(folder);
        } catch (const FileSystemError& error) {
            lines().showError(error.what());
            return;
        }
    }
    tasks_.spawn([this, folder](TaskHandle task) { return folderOpening(std::move(task), folder); });
}

MainTask AppState::folderOpening(TaskHandle task, std::filesystem::path folder) {
    const auto openFolder = [opener = dependencies_.opener, folder](std::stop_token stop) {
        return opener->openFolder(folder, stop);
    };
    // Without a file manager the user still learns where to put the file.
    if (!co_await offMain(task, "Open folder", openFolder)) {
        lines().showFailure("No program on this computer opens folders. The folder is " + UserFolders::shown(folder) +
                            ".");
    }
}

}  // namespace nudgerly
