#include "sources/messages/MessagesReader.h"

#include <set>
#include <string_view>

#include "core/ParallelWork.h"
#include "core/Text.h"
#include "platform/system/UserAccount.h"
#include "platform/system/UserFolders.h"
#include "review/LookbackWindow.h"
#include "sources/messages/MessageIdentity.h"
#include "sources/messages/MessagePayloads.h"
#include "sources/messages/MessagesContacts.h"
#include "sources/messages/MessagesConversation.h"
#include "sources/messages/MessagesDatabaseConnection.h"
#include "sources/messages/MessagesDatabasePath.h"
#include "sources/messages/MessagesDatabaseState.h"
#include "sources/messages/MessagesQueries.h"
#include "sources/messages/MessagesReaderError.h"
#include "sources/messages/MessagesText.h"

namespace nudgerly {
namespace {

using MessagesConversation::ChatRow;

// chat.db counts nanoseconds since 2001-01-01, the origin Date counts seconds from.
Date messageDate(int64_t nanoseconds) {
    return Date{static_cast<double>(nanoseconds) / 1e9};
}

std::string databaseText(const SqliteStatement& row, int column) {
    return text::makeValidUtf8(row.text(column));
}

ChatRow chatRow(const SqliteStatement& row) {
    return {
        .chatID = row.integer(0),
        .latestMessageID = row.integer(1),
        .displayName = databaseText(row, 3),
        .chatIdentifier = databaseText(row, 4),
        .participants = databaseText(row, 5),
        .handleCount = row.integer(6),
        .latestHandle = databaseText(row, 7),
    };
}

// A row of the chat's message statement; none when it holds no words.
std::optional<ConversationMessage> message(const SqliteStatement& row, sqlite3* database,
                                           const std::filesystem::path& home) {
    std::string text = MessagesText::cleanedText(MessagePayloads::decodedText(row.textView(1), row.bytes(2)));
    if (text.empty()) {
        return std::nullopt;
    }
    const int64_t messageID = row.integer(4);
    const int64_t senderKey = row.integer(5);
    return ConversationMessage{
        .fromMe = row.integer(0) != 0,
        .text = std::move(text),
        .date = messageDate(row.integer(3)),
        .displayText = std::nullopt,
        .linkPreview = MessagePayloads::linkPreview(database, messageID, row.text(6), row.bytes(7), home),
        .senderKey = senderKey != 0 ? std::optional(senderKey) : std::nullopt,
        .senderIdentifier = MessagesText::withoutServiceSuffix(databaseText(row, 8)),
        .messageID = messageID,
    };
}

// The window's messages and chats, counted on a connection of its own so that the count runs beside
// the chat list: both read the whole window. A count that cannot be read is 0, as it is only shown.
struct WindowCounts {
    int64_t messages = 0;
    int64_t chats = 0;
};

WindowCounts windowCounts(const std::filesystem::path& path, LookbackWindow window, std::stop_token stop) {
    const MessagesDatabaseConnection connection(path, stop);
    auto statement = SqliteStatement::prepare(connection.handle(), MessagesQueries::presentCounts(window));
    if (!statement || statement->step() != SQLITE_ROW) {
        connection.throwIfStopped();
        return WindowCounts{};
    }
    return WindowCounts{.messages = statement->integer(0), .chats = statement->integer(1)};
}

// The chat's newest messages with words, newest first. A statement that cannot run through ends the
// scan: a chat read in part would be classified on the wrong latest message.
std::vector<ConversationMessage> chatMessages(const MessagesDatabaseConnection& connection, SqliteStatement& statement,
                                              int64_t chatID, const std::filesystem::path& home) {
    statement.reset();
    if (!statement.bind(1, chatID)) {
        connection.fail();
    }
    std::vector<ConversationMessage> messages;
    int result = SQLITE_ROW;
    while ((result = statement.step()) == SQLITE_ROW) {
        if (auto read = message(statement, connection.handle(), home)) {
            messages.push_back(std::move(*read));
        }
    }
    if (result != SQLITE_DONE) {
        connection.fail();
    }
    // A stop during a preview's attachment query only loses that preview; the scan still ends here.
    connection.throwIfStopped();
    return messages;
}

// After a failed read: false when the file is no SQLite database or lacks a table every Messages
// database has; true too when that cannot be told.
bool holdsMessagesTables(const std::filesystem::path& path, std::stop_token stop) try {
    const MessagesDatabaseConnection connection(path, std::move(stop));
    auto tables = SqliteStatement::prepare(connection.handle(),
                                           "SELECT count(*) FROM main.sqlite_master WHERE type='table' AND name IN "
                                           "('message','chat','handle','chat_message_join','chat_handle_join')");
    if (!tables || tables->step() != SQLITE_ROW) {
        connection.throwIfStopped();
        return sqlite3_errcode(connection.handle()) != SQLITE_NOTADB;
    }
    return tables->integer(0) == 5;
} catch (const MessagesReaderError&) {
    return true;
}

}  // namespace

MessagesReader::MessagesReader(std::shared_ptr<ContactsStore> contacts, std::string userFirstName,
                               std::filesystem::path databasePath, ChatHook beforeChatMessages)
    : contacts_(std::move(contacts)),
      userFirstName_(std::move(userFirstName)),
      databasePath_(std::move(databasePath)),
      beforeChatMessages_(std::move(beforeChatMessages)) {}

MessagesReader MessagesReader::forCurrentUser(std::shared_ptr<ContactsStore> contacts) {
    return MessagesReader(std::move(contacts), MessagesText::firstName(UserAccount::fullName()),
                          messagesDatabasePath());
}

ConversationBatch MessagesReader::scan(LookbackWindow window, std::stop_token stop) const {
    // A copy written over the file while it was read may have given rows of both versions.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const MessagesDatabaseState before = MessagesDatabaseState::of(databasePath_);
        try {
            ConversationBatch batch = scanOnce(window, stop);
            if (MessagesDatabaseState::of(databasePath_) == before) {
                return batch;
            }
        } catch (const MessagesReaderError& error) {
            // A file changed meanwhile says nothing of what it was; one that stayed may be another program's.
            if (error.kind() == MessagesReaderError::Kind::queryFailed &&
                MessagesDatabaseState::of(databasePath_) == before && !holdsMessagesTables(databasePath_, stop)) {
                throw MessagesReaderError::notMessagesDatabase(databasePath_);
            }
            throw;
        }
    }
    throw MessagesReaderError::changedWhileRead();
}

ConversationBatch MessagesReader::scanOnce(LookbackWindow window, std::stop_token stop) const {
    const MessagesDatabaseConnection connection(databasePath_, stop);
    ConversationBatch batch{.lookback = window};
    // The counts run beside the chat list; a failure of the list stops them.
    WindowCounts counts;
    runInParallel(2, 2, stop, [&](std::size_t index, std::stop_token partStop) {
        if (index == 0) {
            readChats(connection, window, stop, batch);
        } else {
            counts = windowCounts(databasePath_, window, partStop);
        }
    });
    batch.messageCount = counts.messages;
    batch.activeConversations = counts.chats;
    batch.generatedAt = Date::now();
    return batch;
}

void MessagesReader::readChats(const MessagesDatabaseConnection& connection, LookbackWindow window,
                               std::stop_token stop, ConversationBatch& batch) const {
    const MessagesContacts::ContactsMap contacts =
        contacts_ ? MessagesContacts::loadContacts(*contacts_, stop) : MessagesContacts::ContactsMap{};
    const std::filesystem::path home = UserFolders::home();

    SqliteStatement chats = connection.prepare(MessagesQueries::chatList(window));
    SqliteStatement messages = connection.prepare(MessagesQueries::chatMessages(window));
    int result = SQLITE_ROW;
    // The chat list is exactly the chats whose latest normal message came from someone else.
    int64_t inboundEnding = 0;
    while ((result = chats.step()) == SQLITE_ROW) {
        connection.throwIfStopped();
        if (beforeChatMessages_) {
            beforeChatMessages_(static_cast<std::size_t>(inboundEnding));
        }
        ++inboundEnding;
        const ChatRow chat = chatRow(chats);
        auto conversation = MessagesConversation::conversation(
            chat, chatMessages(connection, messages, chat.chatID, home), contacts, userFirstName_);
        if (conversation) {
            batch.conversations.push_back(std::move(*conversation));
        }
    }
    // Anything but the end of the rows (a locked or damaged file) fails the scan, so that a partial
    // list never replaces the saved queue.
    if (result != SQLITE_DONE) {
        connection.fail();
    }
    batch.inboundEndingCount = inboundEnding;
}

std::optional<ReviewSnapshot> MessagesReader::removingDeletedMessages(const ReviewSnapshot& snapshot,
                                                                      std::stop_token stop) const {
    // Views into the snapshot, which outlives the call: a queue of thousands is not copied to be checked.
    std::set<std::string_view> identifiers;
    for (const ReviewItem& item : snapshot.items) {
        identifiers.insert(item.id);
    }
    if (snapshot.classificationCache) {
        for (const CachedConversationClassification& cached : *snapshot.classificationCache) {
            identifiers.insert(cached.conversationID);
        }
    }
    if (identifiers.empty()) {
        return std::nullopt;
    }

    const MessagesDatabaseConnection connection(databasePath_, stop);
    SqliteStatement stillActive = connection.prepare(MessagesQueries::stillActive());
    std::set<std::string_view> gone;
    for (const std::string_view identifier : identifiers) {
        const auto identity = MessageIdentity::parse(identifier);
        if (!identity) {
            continue;  // not a Messages conversation of ours: nothing to check
        }
        stillActive.reset();
        if (!stillActive.bind(1, identity->chatID) || !stillActive.bind(2, identity->messageID)) {
            connection.fail();
        }
        const int result = stillActive.step();
        if (result == SQLITE_DONE) {
            gone.insert(identifier);
        } else if (result != SQLITE_ROW) {
            connection.fail();
        }
    }
    if (gone.empty()) {
        return std::nullopt;
    }

    ReviewSnapshot pruned = snapshot;
    std::erase_if(pruned.items, [&](const ReviewItem& item) { return gone.contains(item.id); });
    if (pruned.classificationCache) {
        std::erase_if(*pruned.classificationCache, [&](const CachedConversationClassification& cached) {
            return gone.contains(cached.conversationID);
        });
    }
    return pruned;
}

bool MessagesReader::requestContacts(std::stop_token stop, AccessQuestion question) const {
    if (!contacts_) {
        return false;
    }
    return MessagesContacts::requestContacts(*contacts_, stop, question);
}

}  // namespace nudgerly
