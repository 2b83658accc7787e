/*
 * Builds each kind of MessagesReaderError with the sentence the window shows, naming files in the
 * form UserFolders::shown gives them. The not-a-database sentence lives in a free function, so the
 * thrown error and any other caller of that function word it alike.
 */
#include "sources/messages/MessagesReaderError.h"

#include "platform/system/UserFolders.h"

namespace nudgerly {

MessagesReaderError MessagesReaderError::queryFailed(const std::string& databaseMessage) {
    // SQLite's own description follows the fixed prefix unchanged, so the shown sentence ends in
    // whatever the library reported.
    return {Kind::queryFailed, "Messages could not be read: " + databaseMessage};
}

MessagesReaderError MessagesReaderError::fullDiskAccessRequired(const std::filesystem::path& database) {
    return {Kind::fullDiskAccessRequired, "Nudgerly needs the Messages database from a Mac at " +
                                              UserFolders::shown(database) + " to read your Messages history."};
}

MessagesReaderError MessagesReaderError::changedWhileRead() {
    return {Kind::changedWhileRead, "The Messages database changed while it was read. Refresh again."};
}

MessagesReaderError MessagesReaderError::notMessagesDatabase(const std::filesystem::path& database) {
    return {Kind::notMessagesDatabase, notMessagesDatabaseSentence(database)};
}

std::string notMessagesDatabaseSentence(const std::filesystem::path& database) {
    return UserFolders::shown(database) + " is not a Messages database. Copy it again from the Mac.";
}

}  // namespace nudgerly
