#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chatdb/MessagesBulkGenerator.h"
#include "core/Files.h"
#include "files/TempDir.h"
#include "queues/ManualMainQueue.h"
#include "sources/messages/MessagesReader.h"
#include "sources/messages/MessagesReaderError.h"
#include "support/FakeContactsStore.h"
#include "support/TestEnvironment.h"

// A chat.db is a copy that a sync job may write again while a scan reads it, ignoring SQLite's locks.
namespace nudgerly {
namespace {

namespace fs = std::filesystem;

const fs::path& isolatedHome = test::isolateUserFolders();

// Everything a scan gives but the time it was made.
std::string contents(const ConversationBatch& batch) {
    std::string text = std::to_string(batch.messageCount) + "/" + std::to_string(batch.activeConversations) + "/" +
                       std::to_string(batch.inboundEndingCount);
    for (const Conversation& conversation : batch.conversations) {
        text += "\n" + conversation.person + " " + conversation.toJson().dump();
    }
    return text;
}

// Writes over the file in place, as `cp` and `rsync --inplace` do: the same inode, cut to nothing or
// to `bytes`' length, then filled.
void truncateTo(const fs::path& path, off_t length) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, length), 0);
    ::close(fd);
}
void writeInPlace(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Two generated histories of different lengths, made once for every test here.
class ChangingDatabaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::TempDir>();
        const Date now = Date::now();
        const auto generate = [&](const std::string& name, const test::BulkOptions& options) {
            const fs::path path = *folder_ / name;
            test::MessagesDatabaseBuilder builder(path, test::MessagesDatabaseBuilder::Journal::rollback, now);
            test::generateBulk(builder, options);
            builder.close();
            return readFile(path);
        };
        older_ = generate("older.db", {.seed = 3, .chats = 120, .messages = 2400, .days = 30});
        newer_ = generate("newer.db", {.seed = 4, .chats = 200, .messages = 4000, .days = 30});
    }
    static void TearDownTestSuite() { folder_.reset(); }

    // A clean scan of `bytes` as chat.db.
    std::string scanned(const std::string& bytes) {
        test::writeTestFile(path_, bytes);
        return contents(reader({}).scan(LookbackWindow::thirty, {}));
    }

    MessagesReader reader(MessagesReader::ChatHook hook) const {
        return MessagesReader(contacts_, "Alex", path_, std::move(hook));
    }

    // The scan of `start` as chat.db while `change` does what it does to the file; the error it ended
    // with, if any.
    std::optional<MessagesReaderError> scanWhile(const std::string& start, const MessagesReader::ChatHook& change,
                                                 std::string* read = nullptr) {
        test::writeTestFile(path_, start);
        try {
            const ConversationBatch batch = reader(change).scan(LookbackWindow::thirty, {});
            if (read != nullptr) {
                *read = contents(batch);
            }
        } catch (const MessagesReaderError& error) {
            return error;
        }
        return std::nullopt;
    }

    static inline std::unique_ptr<test::TempDir> folder_;
    static inline std::string older_;
    static inline std::string newer_;
    test::TempDir home_;
    fs::path path_ = home_ / "chat.db";
    ManualMainQueue mainQueue_;
    std::shared_ptr<test::FakeContactsStore> contacts_ = std::make_shared<test::FakeContactsStore>(mainQueue_);
};

TEST_F(ChangingDatabaseTest, AFileCopiedOverOrCutShortMidScanEndsItWithSQLitesWordsOrIsReadAgainWhole) {
    const std::string olderScan = scanned(older_);
    const std::string newerScan = scanned(newer_);
    ASSERT_NE(olderScan, newerScan);
    int failures = 0;
    for (const std::size_t at : {0, 1, 7, 20, 40}) {
        SCOPED_TRACE("changed before chat " + std::to_string(at));
        // `cp` of a shorter file: cut to nothing before one chat is read, the new bytes there before the next.
        bool copied = false;
        std::string read;
        auto failure = scanWhile(
            newer_,
            [&](std::size_t chat) {
                if (chat == at && !copied) {
                    truncateTo(path_, 0);
                } else if (chat == at + 1 && !copied) {
                    writeInPlace(path_, older_);
                    copied = true;
                }
            },
            &read);
        ASSERT_TRUE(copied);
        if (failure) {
            ++failures;
            EXPECT_EQ(failure->kind(), MessagesReaderError::Kind::queryFailed) << failure->what();
            EXPECT_TRUE(std::string(failure->what()).starts_with("Messages could not be read: ")) << failure->what();
        } else {
            EXPECT_EQ(read, olderScan) << "a scan mixed two files";
        }

        // `cp` of a longer one.
        copied = false;
        failure = scanWhile(
            older_,
            [&](std::size_t chat) {
                if (chat == at && !copied) {
                    writeInPlace(path_, newer_);
                    copied = true;
                }
            },
            &read);
        ASSERT_TRUE(copied);
        if (failure) {
            ++failures;
            EXPECT_TRUE(std::string(failure->what()).starts_with("Messages could not be read: ")) << failure->what();
        } else {
            EXPECT_EQ(read, newerScan) << "a scan mixed two files";
        }

        // Cut short and left so: the second scan of what is left cannot succeed either.
        bool shrunk = false;
        failure = scanWhile(newer_, [&](std::size_t chat) {
            if (chat == at && !shrunk) {
                truncateTo(path_, static_cast<off_t>(newer_.size() / 3));
                shrunk = true;
            }
        });
        ASSERT_TRUE(shrunk);
        ASSERT_TRUE(failure) << "a shortened file read as whole";
        ++failures;
        EXPECT_EQ(failure->kind(), MessagesReaderError::Kind::queryFailed) << failure->what();
        EXPECT_TRUE(std::string(failure->what()).starts_with("Messages could not be read: ")) << failure->what();
    }
    EXPECT_GE(failures, 5);
}

TEST_F(ChangingDatabaseTest, ARewriteBetweenTheChatListAndItsMessagesIsReadAgainThenRefused) {
    const std::string clean = scanned(older_);
    // The same pages and a few more bytes after them: whatever each read found is right, but the file
    // was another one by the end of the scan.
    const std::string rewritten = older_ + std::string(4096, '\0');
    ASSERT_EQ(scanned(rewritten), clean);
    std::vector<std::size_t> chatsRead;
    std::string read;
    const auto once = scanWhile(
        older_,
        [&](std::size_t chat) {
            chatsRead.push_back(chat);
            if (chatsRead.size() == 3) {
                writeInPlace(path_, rewritten);
            }
        },
        &read);
    ASSERT_FALSE(once) << once->what();
    EXPECT_EQ(read, clean);
    ASSERT_GT(chatsRead.size(), 3u);
    EXPECT_EQ(std::count(chatsRead.begin(), chatsRead.end(), 0u), 2) << "the chat list was read twice";

    // Rewritten during the second scan too: nothing is given rather than a mix.
    bool longer = false;
    const auto twice = scanWhile(older_, [&](std::size_t chat) {
        if (chat == 2) {
            longer = !longer;
            writeInPlace(path_, longer ? rewritten : older_);
        }
    });
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->kind(), MessagesReaderError::Kind::changedWhileRead);
    EXPECT_STREQ(twice->what(), "The Messages database changed while it was read. Refresh again.");

    // Its write-ahead log counts as the file: one appearing meanwhile is a change too.
    chatsRead.clear();
    const fs::path wal = path_.string() + "-wal";
    const auto walAppeared = scanWhile(older_, [&](std::size_t chat) {
        chatsRead.push_back(chat);
        if (chatsRead.size() == 1) {
            test::writeTestFile(wal, "");
        }
    });
    fs::remove(wal);
    ASSERT_FALSE(walAppeared) << walAppeared->what();
    EXPECT_EQ(std::count(chatsRead.begin(), chatsRead.end(), 0u), 2);
}

}  // namespace
}  // namespace nudgerly
