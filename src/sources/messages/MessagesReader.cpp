#include "sources/messages/MessagesReader.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <string_view>

#include "core/CancelledError.h"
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

// A range of chat row ids, from `from` up to, not including, `below`.
struct ChatRange {
    int64_t from = std::numeric_limits<int64_t>::min();
    int64_t below = std::numeric_limits<int64_t>::max();
};

// The ranges the chat list is read in: two, cut where about half the messages lie on either side; one
// when no chat has a message.
std::vector<ChatRange> chatRanges(const std::filesystem::path& path, std::stop_token stop) {
    const MessagesDatabaseConnection connection(path, std::move(stop));
    SqliteStatement cut = connection.prepare(MessagesQueries::chatListCut());
    const int result = cut.step();
    if (result == SQLITE_DONE) {
        return {ChatRange{}};
    }
    if (result != SQLITE_ROW) {
        connection.fail();
    }
    const int64_t at = cut.integer(0);
    return {ChatRange{.below = at}, ChatRange{.from = at}};
}

// A row of the chat list with its messages, newest first.
struct ListedChat {
    ChatRow row;
    int64_t date = 0;
    std::vector<ConversationMessage> messages;
};

// The reader's hook. With one, the ranges of the chat list are read one after the other: each waits at
// its gate until the range before it has been read, so the hook is called with the number of chats
// begun before in the same order every run, and a test may change the file then as it would between
// two statements of one thread. Without a hook the ranges are read side by side and never wait.
class ChatHookCalls {
public:
    explicit ChatHookCalls(const MessagesReader::ChatHook& hook) : hook_(hook) {}

    // Returns once the ranges before `range` have been read. A range that failed stops the scan, and
    // the later ones then end here with CancelledError.
    void awaitTurn(std::size_t range, std::stop_token stop) {
        if (!hook_) {
            return;
        }
        std::unique_lock lock(mutex_);
        if (!rangeRead_.wait(lock, stop, [&] { return read_ == range; })) {
            throw CancelledError();
        }
    }

    void beforeChat() {
        if (hook_) {
            hook_(begun_++);
        }
    }

    // The calling range has been read whole: the next one may begin.
    void rangeRead() {
        if (!hook_) {
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            ++read_;
        }
        rangeRead_.notify_all();
    }

private:
    const MessagesReader::ChatHook& hook_;
    std::mutex mutex_;
    std::condition_variable_any rangeRead_;
    std::size_t read_ = 0;
    std::size_t begun_ = 0;  // touched only by the range whose turn it is
};

// The listed chats of one range, latest first, each with its messages. A statement that cannot run
// through (a locked or damaged file) ends the scan, so that a partial list never replaces the saved queue.
std::vector<ListedChat> readChats(const std::filesystem::path& path, LookbackWindow window, std::size_t rangeIndex,
                                  ChatRange range, ChatHookCalls& hook, std::stop_token stop) {
    hook.awaitTurn(rangeIndex, stop);
    const MessagesDatabaseConnection connection(path, std::move(stop));
    const std::filesystem::path home = UserFolders::home();
    SqliteStatement chats = connection.prepare(MessagesQueries::chatListBetween(window));
    SqliteStatement messages = connection.prepare(MessagesQueries::chatMessages(window));
    if (!chats.bind(1, range.from) || !chats.bind(2, range.below)) {
        connection.fail();
    }
    std::vector<ListedChat> listed;
    int result = SQLITE_ROW;
    while ((result = chats.step()) == SQLITE_ROW) {
        connection.throwIfStopped();
        ListedChat chat{.row = chatRow(chats), .date = chats.integer(2), .messages = {}};
        hook.beforeChat();
        chat.messages = chatMessages(connection, messages, chat.row.chatID, home);
        listed.push_back(std::move(chat));
    }
    if (result != SQLITE_DONE) {
        connection.fail();
    }
    hook.rangeRead();
    return listed;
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
    // A copy written over the file while it was read may have given rows of both versions, or made a
    // read fail on a file half written. Either way the file is read once more; should that read fail
    // or see a change too, the file is said to have changed rather than to be damaged: the copy may
    // still be under way, and a refresh once it is done reads it whole, or fails for good reason.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const MessagesDatabaseState before = MessagesDatabaseState::of(databasePath_);
        try {
            ConversationBatch batch = scanOnce(window, stop);
            if (MessagesDatabaseState::of(databasePath_) == before) {
                return batch;
            }
        } catch (const MessagesReaderError& error) {
            if (attempt == 0 && MessagesDatabaseState::of(databasePath_) == before) {
                // The file stayed as it was: a failure of its own, or another program's file.
                if (error.kind() == MessagesReaderError::Kind::queryFailed &&
                    !holdsMessagesTables(databasePath_, stop)) {
                    throw MessagesReaderError::notMessagesDatabase(databasePath_);
                }
                throw;
            }
        }
    }
    throw MessagesReaderError::changedWhileRead();
}

ConversationBatch MessagesReader::scanOnce(LookbackWindow window, std::stop_token stop) const {
    // The list is read in two ranges of chats on connections of their own, which halves its longest
    // part: looking up every message of every chat to find those of the window. The counts and the
    // contacts are read beside them.
    const std::vector<ChatRange> ranges = chatRanges(databasePath_, stop);
    std::vector<std::vector<ListedChat>> listed(ranges.size());
    WindowCounts counts;
    MessagesContacts::ContactsMap contacts;
    ChatHookCalls hook(beforeChatMessages_);
    const std::size_t tasks = ranges.size() + 2;
    runInParallel(tasks, tasks, stop, [&](std::size_t index, std::stop_token partStop) {
        if (index < ranges.size()) {
            listed[index] = readChats(databasePath_, window, index, ranges[index], hook, partStop);
        } else if (index == ranges.size()) {
            counts = windowCounts(databasePath_, window, partStop);
        } else if (contacts_) {
            contacts = MessagesContacts::loadContacts(*contacts_, partStop);
        }
    });

    ConversationBatch batch{.lookback = window};
    // Latest chat first, as the whole list is ordered; the lower range first among equal dates.
    std::vector<ListedChat> chats = std::move(listed.front());
    for (std::size_t index = 1; index < listed.size(); ++index) {
        std::vector<ListedChat> merged;
        merged.reserve(chats.size() + listed[index].size());
        std::ranges::merge(chats, listed[index], std::back_inserter(merged), std::ranges::greater{}, &ListedChat::date,
                           &ListedChat::date);
        chats = std::move(merged);
    }
    for (ListedChat& chat : chats) {
        if (auto conversation =
                MessagesConversation::conversation(chat.row, std::move(chat.messages), contacts, userFirstName_)) {
            batch.conversations.push_back(std::move(*conversation));
        }
    }
    // The chat list is exactly the chats whose latest normal message came from someone else.
    batch.inboundEndingCount = static_cast<int64_t>(chats.size());
    batch.messageCount = counts.messages;
    batch.activeConversations = counts.chats;
    batch.generatedAt = Date::now();
    return batch;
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
