#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/contacts/ContactsStore.h"
#include "review/ConversationBatch.h"
#include "review/LookbackWindow.h"
#include "review/ReviewSnapshot.h"

namespace nudgerly {

// Reads the Messages database (chat.db, copied from a Mac) into conversations for the queue. Every
// call opens its own read-only connection and closes it before it returns, so one reader may serve
// several threads at once; nothing is ever written to the file. The calls block: run them off the main
// thread. A requested stop ends them within moments with CancelledError, even inside a long query.
class MessagesReader {
public:
    // Called before each chat's messages are read, with the number of chats begun before it: the point
    // at which a test changes the file under a scan. With a hook the chat list's ranges are read one
    // after the other, so the calls come one at a time and in the same order every run.
    using ChatHook = std::function<void(std::size_t chatIndex)>;

    // `userFirstName` is how group members address the user ("Alex, can you ...?"); may be empty.
    MessagesReader(std::shared_ptr<ContactsStore> contacts, std::string userFirstName,
                   std::filesystem::path databasePath, ChatHook beforeChatMessages = {});

    // The logged-in user's: the first name from the account's full name, the database at
    // messagesDatabasePath().
    static MessagesReader forCurrentUser(std::shared_ptr<ContactsStore> contacts);

    // Every chat whose latest normal message of the window's days came from someone else and still
    // asks something of the user, as a conversation of its last messages, latest chat first, with the
    // window's counts. The list is read in two ranges of chats and the counts beside them, each on a
    // connection of its own, so while Messages writes to the file they may be of states a moment
    // apart; each chat and its messages are of one state. A file replaced or written during the scan
    // (its or its write-ahead log's identity, size or time changed) is scanned once more, also when
    // the read failed: a copy half written says nothing of the file it becomes. Throws
    // MessagesReaderError: fullDiskAccessRequired when the file cannot be opened, queryFailed when it
    // cannot be read through (a partial read is never returned as a whole one), notMessagesDatabase
    // when that is because it lacks the Messages tables, changedWhileRead when it changed during the
    // first scan and the second failed or saw a change too.
    ConversationBatch scan(LookbackWindow window, std::stop_token stop) const;

    // The snapshot without the items and cached classifications whose message has been deleted,
    // or is waiting in "Recently Deleted", since it was saved; absent when none has, so that a queue
    // that stays as it is is not copied. Identifiers of another form are kept. A snapshot with nothing
    // to check is absent without the database being opened. Throws MessagesReaderError.
    std::optional<ReviewSnapshot> removingDeletedMessages(const ReviewSnapshot& snapshot, std::stop_token stop) const;

    // Asks for Contacts access when it was never decided (or refused, as `question` says); true when
    // contacts may now be read. Throws what the store throws (CancelledError, ContactsAccessError).
    bool requestContacts(std::stop_token stop, AccessQuestion question = AccessQuestion::whenUndecided) const;

private:
    ConversationBatch scanOnce(LookbackWindow window, std::stop_token stop) const;

    std::shared_ptr<ContactsStore> contacts_;
    std::string userFirstName_;
    std::filesystem::path databasePath_;
    ChatHook beforeChatMessages_;
};

}  // namespace nudgerly
