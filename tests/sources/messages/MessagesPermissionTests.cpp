#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/Files.h"
#include "core/UniqueFd.h"
#include "files/TempDir.h"
#include "sources/messages/MessagesDatabasePath.h"
#include "sources/messages/MessagesPermission.h"
#include "support/TestEnvironment.h"

namespace nudgerly {
namespace {

namespace fs = std::filesystem;

const fs::path& isolatedHome = test::isolateUserFolders();

void createDatabase(const fs::path& path) {
    fs::create_directories(path.parent_path());
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database, "CREATE TABLE message (ROWID INTEGER PRIMARY KEY)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
}

class MessagesPermissionTest : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv("NUDGERLY_MESSAGES_DATABASE"); }
};

TEST_F(MessagesPermissionTest, TheDatabaseIsInTheHomeFolderUnlessTheEnvironmentSaysOtherwise) {
    EXPECT_EQ(messagesDatabasePath(), isolatedHome / "Library/Messages/chat.db");
    ::setenv("NUDGERLY_MESSAGES_DATABASE", "", 1);
    EXPECT_EQ(messagesDatabasePath(), isolatedHome / "Library/Messages/chat.db");
    ::setenv("NUDGERLY_MESSAGES_DATABASE", "/copies/chat.db", 1);
    EXPECT_EQ(messagesDatabasePath(), "/copies/chat.db");
}

TEST_F(MessagesPermissionTest, GrantedWhenTheDatabaseIsThere) {
    EXPECT_EQ(currentMessagesPermission(), MessagesPermission::denied);  // nothing at the home path yet
    createDatabase(isolatedHome / "Library/Messages/chat.db");
    EXPECT_EQ(currentMessagesPermission(), MessagesPermission::granted);

    test::TempDir elsewhere;
    ::setenv("NUDGERLY_MESSAGES_DATABASE", (elsewhere / "copy.db").c_str(), 1);
    EXPECT_EQ(currentMessagesPermission(), MessagesPermission::denied);
    createDatabase(elsewhere / "copy.db");
    EXPECT_EQ(currentMessagesPermission(), MessagesPermission::granted);
    EXPECT_FALSE(fs::exists(elsewhere / "missing.db"));
    EXPECT_EQ(currentMessagesPermission(elsewhere / "missing.db"), MessagesPermission::denied);
    EXPECT_FALSE(fs::exists(elsewhere / "missing.db"));  // probing creates nothing
}

TEST_F(MessagesPermissionTest, AFileThatIsNoWholeSQLiteDatabaseIsNamedAsSuch) {
    test::TempDir folder;
    const fs::path whole = folder / "whole.db";
    createDatabase(whole);
    {
        // Pages enough that half the file is more than its header.
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(whole.c_str(), &database), SQLITE_OK);
        sqlite3_exec(database, "CREATE TABLE filler (t); INSERT INTO filler VALUES (zeroblob(20000));", nullptr,
                     nullptr, nullptr);
        sqlite3_close(database);
    }
    const std::string bytes = readFile(whole);
    ASSERT_GT(bytes.size(), 8192u);
    const auto permission = [&](const std::string& contents) {
        test::writeTestFile(folder / "chat.db", contents);
        return currentMessagesPermission(folder / "chat.db");
    };
    EXPECT_EQ(permission(bytes), MessagesPermission::granted);
    // What the reader itself would judge stays granted: extra bytes after the pages, a header that keeps
    // no count of them (older writers).
    EXPECT_EQ(permission(bytes + std::string(4096, '\0')), MessagesPermission::granted);
    std::string uncounted = bytes;
    uncounted[92] = static_cast<char>(uncounted[92] ^ 1);
    EXPECT_EQ(permission(uncounted), MessagesPermission::granted);

    EXPECT_EQ(permission("not a database"), MessagesPermission::notMessagesDatabase);
    EXPECT_EQ(permission(""), MessagesPermission::notMessagesDatabase);
    EXPECT_EQ(permission(bytes.substr(0, bytes.size() / 2)), MessagesPermission::notMessagesDatabase);
    EXPECT_EQ(permission(bytes.substr(0, 40)), MessagesPermission::notMessagesDatabase);
    std::string oddPages = bytes;
    oddPages[16] = 3;  // a page size of 768 bytes
    EXPECT_EQ(permission(oddPages), MessagesPermission::notMessagesDatabase);
    std::string renamed = bytes;
    renamed[7] = 'F';
    EXPECT_EQ(permission(renamed), MessagesPermission::notMessagesDatabase);
    // A folder in its place is as good as nothing there.
    fs::create_directories(folder / "folder.db");
    EXPECT_EQ(currentMessagesPermission(folder / "folder.db"), MessagesPermission::denied);
}

// A pipe may take the file's place at any moment, even between a look at the name and the open. The
// swapper holds each pipe open for writing until it puts the file back, so that a probe that opened it
// as a file ends up reading nothing from it rather than waiting for good.
TEST_F(MessagesPermissionTest, APipeSwappedInForTheDatabaseIsRefusedNeverReadAsAFile) {
    test::TempDir folder;
    const fs::path database = folder / "chat.db";
    createDatabase(folder / "whole.db");
    const auto put = [&](const fs::path& from) { ASSERT_EQ(::rename(from.c_str(), database.c_str()), 0); };
    ASSERT_EQ(::link((folder / "whole.db").c_str(), (folder / "file").c_str()), 0);
    put(folder / "file");
    std::atomic<bool> done = false;
    std::jthread swapper([&] {
        while (!done) {
            ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
            const UniqueFd writer(::open((folder / "pipe").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
            ASSERT_TRUE(writer);
            put(folder / "pipe");
            ASSERT_EQ(::link((folder / "whole.db").c_str(), (folder / "file").c_str()), 0);
            put(folder / "file");
        }
    });
    std::map<MessagesPermission, int> answers;
    for (int round = 0; round < 60000; ++round) {
        ++answers[currentMessagesPermission(database)];
    }
    done = true;
    swapper.join();
    EXPECT_EQ(answers[MessagesPermission::notMessagesDatabase], 0);
    EXPECT_GT(answers[MessagesPermission::granted], 0);
}

}  // namespace
}  // namespace nudgerly
