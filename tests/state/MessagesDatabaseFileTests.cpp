/*
 * Runs the app state over a real MessagesReader and a generated chat.db, and checks what it says
 * and keeps when that file is cut, rewritten during a read, not SQLite at all, or another
 * program's SQLite file. The fixture builds a fresh reader for each scan and gives it a per-chat
 * hook that calls `change`. A test can therefore alter the file between chats, then clear the hook
 * to leave the file alone. Each test writes the file before buildAndStart, then drives refreshes
 * or rechecks and settles before reading the state.
 */
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "RefreshTestSupport.h"
#include "chatdb/MessagesBulkGenerator.h"
#include "core/Files.h"
#include "platform/system/UserFolders.h"
#include "sources/messages/MessagesReader.h"

// The state object over the real reader of a chat.db that another program copies over from the Mac.
namespace nudgerly {
namespace {

using namespace test;
namespace fs = std::filesystem;

// A null snapshot yields an empty list, so ids can be compared whether or not a queue is
// published.
std::vector<std::string> itemIDs(const ReviewSnapshot* snapshot) {
    std::vector<std::string> ids;
    for (const ReviewItem& item : snapshot ? snapshot->items : std::vector<ReviewItem>{}) {
        ids.push_back(item.id);
    }
    return ids;
}

// Shortens the file in place to `length` bytes, as a copy that restarts leaves it. The gtest
// assertions return from this helper only, so the test goes on with the failure recorded.
void cutTo(const fs::path& path, off_t length) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, length), 0);
    ::close(fd);
}

class MessagesDatabaseFileTest : public ::testing::Test {
protected:
    AppStateHarness harness;
    // What the reader does to the file before each chat's messages; nothing by default.
    MessagesReader::ChatHook change;

    void SetUp() override {
        returningUser(harness);
        // Made first so the builder and writeTestFile can create the file inside it.
        fs::create_directories(harness.messagesDatabase.parent_path());
        // Set so the state's database checks look at the file itself, which the second test needs
        // to see plain text, an empty file or half a copy as no Messages database.
        harness.probesMessagesDatabase = true;
        // The hook reads `change` only when it is called, so setting or clearing it between
        // refreshes needs no new reader.
        harness.messages->onScan = [this](LookbackWindow lookback, std::stop_token stop) {
            const MessagesReader reader(nullptr, "Alex", harness.messagesDatabase, [this](std::size_t chat) {
                if (change) {
                    change(chat);
                }
            });
            return reader.scan(lookback, stop);
        };
    }

    void writeHistory(uint64_t seed) {
        fs::remove(harness.messagesDatabase);
        // Dated by the clock the reader's window counts back from, not the harness's.
        MessagesDatabaseBuilder builder(harness.messagesDatabase);
        // Sixty chats let the hooks at chats 1 and 3 fire while a scan is under way; seven days
        // match the seven-day window refreshMessages asks for.
        generateBulk(builder, {.seed = seed, .chats = 60, .messages = 900, .days = 7});
        builder.close();
    }

    void refreshMessages() {
        harness.app().refresh(ReviewSource::messages, LookbackWindow::seven);
        harness.settle();
    }

    const PublishedState& state() { return harness.app().state(); }
    // Used both as the activity after a recheck and as the error after a refresh, built from the
    // path as UserFolders shows it.
    std::string notMessagesSentence() const {
        return UserFolders::shown(harness.messagesDatabase) +
               " is not a Messages database. Copy it again from the Mac.";
    }
};

TEST_F(MessagesDatabaseFileTest, AFileCutOrRewrittenUnderAScanKeepsTheSavedQueueAndSaysWhy) {
    writeHistory(1);
    harness.buildAndStart();
    ASSERT_EQ(state().messagesPermission, MessagesPermission::granted);
    // The queue file as start-up wrote it; each failed refresh below must leave these bytes
    // unchanged.
    const std::string saved = readFile(harness.snapshotFile(ReviewSource::messages));

    // Cut short before the fourth chat, as a copy that starts over does.
    const auto size = static_cast<off_t>(fs::file_size(harness.messagesDatabase));
    // Chats are counted from zero, so 3 is the fourth chat; the file drops to a quarter of its
    // size while the reader is inside it.
    change = [&](std::size_t chat) {
        if (chat == 3) {
            cutTo(harness.messagesDatabase, size / 4);
        }
    };
    refreshMessages();
    EXPECT_EQ(state().activity, "Messages refresh failed");
    EXPECT_EQ(state().errorMessage, "The Messages database changed while it was read. Refresh again.");
    // Left so, it is read as it is.
    change = nullptr;
    refreshMessages();
    EXPECT_EQ(state().activity, "Messages refresh failed");
    ASSERT_TRUE(state().errorMessage);
    // A file left cut is a plain read failure with the reader's reason after this prefix, not the
    // changed-file sentence.
    EXPECT_TRUE(state().errorMessage->starts_with("Messages could not be read: ")) << *state().errorMessage;
    // m1 is the saved queue's only item; neither failed run publishes anything over it.
    EXPECT_EQ(itemIDs(state().snapshot(ReviewSource::messages)), std::vector<std::string>{"m1"});
    EXPECT_EQ(readFile(harness.snapshotFile(ReviewSource::messages)), saved);

    // Written again during each scan: neither version is taken.
    writeHistory(1);
    // Kept whole so each rewrite can put it back with more zero bytes, 4096 on the first and 8192
    // on the second, so no two versions have the same size.
    const std::string bytes = readFile(harness.messagesDatabase);
    int rewrites = 0;
    change = [&](std::size_t chat) {
        if (chat == 1) {
            writeTestFile(harness.messagesDatabase, bytes + std::string(++rewrites * 4096, '\0'));
        }
    };
    refreshMessages();
    // Two rewrites in one refresh show the file was read twice and changed under both reads.
    EXPECT_EQ(rewrites, 2);
    EXPECT_EQ(state().activity, "Messages refresh failed");
    EXPECT_EQ(state().errorMessage, "The Messages database changed while it was read. Refresh again.");
    EXPECT_EQ(itemIDs(state().snapshot(ReviewSource::messages)), std::vector<std::string>{"m1"});
    EXPECT_EQ(readFile(harness.snapshotFile(ReviewSource::messages)), saved);

    // Left alone, the file is the queue.
    change = nullptr;
    refreshMessages();
    EXPECT_FALSE(state().errorMessage);
    // The file as last rewritten, padding included, reads without error and replaces the saved
    // queue.
    EXPECT_NE(itemIDs(state().snapshot(ReviewSource::messages)), std::vector<std::string>{"m1"});
}

TEST_F(MessagesDatabaseFileTest, AFileThatIsNoMessagesDatabaseIsSaidSoAndNotRead) {
    writeTestFile(harness.messagesDatabase, "not a database");
    harness.buildAndStart();
    // Plain text is found out at start-up, before any refresh.
    EXPECT_EQ(state().messagesPermission, MessagesPermission::notMessagesDatabase);
    refreshMessages();
    // No scan starts for a file already known not to be a Messages database.
    EXPECT_TRUE(scans(*harness.messages).empty());
    EXPECT_EQ(state().errorMessage, notMessagesSentence());
    harness.app().dismissError();

    // Empty, or the first part of a copy: the same, also when checked again.
    writeHistory(2);
    const std::string whole = readFile(harness.messagesDatabase);
    // First an empty file, then the first half of a real one; each recheck finds neither usable
    // and starts no scan.
    for (const std::string& partial : {std::string(), whole.substr(0, whole.size() / 2)}) {
        writeTestFile(harness.messagesDatabase, partial);
        harness.app().recheckMessagesPermission();
        harness.settle();
        EXPECT_EQ(state().messagesPermission, MessagesPermission::notMessagesDatabase);
        EXPECT_EQ(state().activity, notMessagesSentence());
    }
    EXPECT_TRUE(scans(*harness.messages).empty());

    // Another program's SQLite file passes the header; its first read tells, and that stays said.
    fs::remove(harness.messagesDatabase);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(harness.messagesDatabase.c_str(), &other), SQLITE_OK);
    // The table gives the file real SQLite content, so only reading it shows it holds no Messages
    // data.
    sqlite3_exec(other, "CREATE TABLE photo (name TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    harness.app().recheckMessagesPermission();
    harness.settle();
    // Exactly one scan, the recheck's, tries the file; its failure sets the permission to not a
    // Messages database and keeps the saved m1 queue.
    EXPECT_EQ(scans(*harness.messages).size(), 1u);
    EXPECT_EQ(state().messagesPermission, MessagesPermission::notMessagesDatabase);
    EXPECT_EQ(state().activity, "Messages refresh failed");
    EXPECT_EQ(state().errorMessage, notMessagesSentence());
    EXPECT_EQ(itemIDs(state().snapshot(ReviewSource::messages)), std::vector<std::string>{"m1"});
    harness.app().dismissError();
    harness.app().appDidBecomeActive();
    harness.settle();
    EXPECT_EQ(state().messagesPermission, MessagesPermission::notMessagesDatabase);

    // Copied again from the Mac and checked: read.
    writeTestFile(harness.messagesDatabase, whole);
    harness.app().recheckMessagesPermission();
    harness.settle();
    EXPECT_EQ(state().messagesPermission, MessagesPermission::granted);
    // The recheck that grants access also starts a refresh, the second scan in this test.
    EXPECT_EQ(scans(*harness.messages).size(), 2u);
    EXPECT_FALSE(state().errorMessage);
}

}  // namespace
}  // namespace nudgerly
