#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/CancelledError.h"
#include "core/Files.h"
#include "core/ParallelWork.h"
#include "core/UniqueFd.h"
#include "files/TempDir.h"
#include "platform/system/ChildProcess.h"
#include "queues/ManualMainQueue.h"
#include "sources/messages/MessagesReader.h"
#include "sources/messages/MessagesReaderError.h"
#include "support/ChangingHistories.h"
#include "support/FakeContactsStore.h"
#include "support/TestEnvironment.h"

// A chat.db is a copy that a sync job may write again while a scan reads it, ignoring SQLite's locks.
namespace nudgerly {
namespace {

namespace fs = std::filesystem;

const fs::path& isolatedHome = test::isolateUserFolders();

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

using namespace std::chrono_literals;

// A real `cp` over `to` whose source is a FIFO the test writes into, so that the copy stands where the
// test says: `to` is cut and holds what was written so far.
class HeldCopy {
public:
    HeldCopy(const fs::path& fifo, fs::path to) : to_(std::move(to)) {
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        copy_ = ChildProcess::launch("/bin/cp", {fifo.string(), to_.string()});
        source_ = UniqueFd(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));  // once cp opened it
        EXPECT_TRUE(source_.valid());
    }
    ~HeldCopy() {
        if (copy_->isRunning()) {
            copy_->kill();
        }
    }
    HeldCopy(const HeldCopy&) = delete;
    HeldCopy& operator=(const HeldCopy&) = delete;

    // Gives cp `bytes` more and waits until it has written them.
    void write(const std::string& bytes) {
        const UniqueFd inotify(::inotify_init1(IN_CLOEXEC));
        ASSERT_GE(::inotify_add_watch(inotify.get(), to_.c_str(), IN_MODIFY), 0);
        ASSERT_EQ(::write(source_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        written_ += static_cast<off_t>(bytes.size());
        pollfd modified{.fd = inotify.get(), .events = POLLIN, .revents = 0};
        while (writtenByCopy() != written_) {
            ASSERT_EQ(::poll(&modified, 1, 30'000), 1) << "cp wrote nothing";
            std::array<char, 4096> events{};
            ASSERT_GT(::read(inotify.get(), events.data(), events.size()), 0);
        }
    }
    // Gives cp the rest and waits for it to end.
    void finish(const std::string& rest) {
        write(rest);
        source_.reset();
        ASSERT_TRUE(copy_->waitForExit(30s));
        EXPECT_EQ(copy_->waitStatus(), 0);
    }

private:
    off_t writtenByCopy() const {
        struct stat found {};
        return ::stat(to_.c_str(), &found) == 0 ? found.st_size : -1;
    }

    fs::path to_;
    std::shared_ptr<ChildProcess> copy_;
    UniqueFd source_;
    off_t written_ = 0;
};

// A Contacts store whose next read, which a scan makes beside its chat list, waits until the test
// releases it or the scan is stopped, and then runs `onStop`: the moment after a failed read and
// before the scan goes on.
class HeldContactsStore : public test::FakeContactsStore {
public:
    using FakeContactsStore::FakeContactsStore;

    void holdNextRead(std::function<void()> onStop) {
        const std::lock_guard lock(mutex_);
        onStop_ = std::move(onStop);
        held_ = Held::armed;
    }
    // True once the held read has begun.
    bool awaitHeldRead() const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return held_ == Held::waiting; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        held_ = Held::no;
        changed_.notify_all();
    }

    ContactsFetchResult fetchContacts(std::stop_token stop) const override {
        std::unique_lock lock(mutex_);
        if (held_ == Held::armed) {
            held_ = Held::waiting;
            changed_.notify_all();
            EXPECT_TRUE(changed_.wait_for(lock, stop, 30s, [&] { return held_ == Held::no; }) || stop.stop_requested())
                << "neither released nor stopped";
            held_ = Held::no;
            if (stop.stop_requested()) {
                onStop_();
                throw CancelledError();
            }
        }
        lock.unlock();
        return FakeContactsStore::fetchContacts(stop);
    }

private:
    enum class Held { no, armed, waiting };
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    mutable Held held_ = Held::no;
    std::function<void()> onStop_;
};

// Two generated histories of different lengths, made once for every test here.
class ChangingDatabaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::TempDir>();
        histories_ = test::writeChangingHistories(folder_->path());
    }
    static void TearDownTestSuite() { folder_.reset(); }

    // A clean scan of `bytes` as chat.db.
    std::string scanned(const std::string& bytes) {
        test::writeTestFile(path_, bytes);
        return test::scanContents(reader({}).scan(LookbackWindow::thirty, {}));
    }

    // The held Contacts read runs beside the chat list only when the scan's four parts (two ranges,
    // the counts and the contacts) have three threads or more.
    static bool contactsReadBesideTheList() { return parallelWidth(4, 4) >= 3; }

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
                *read = test::scanContents(batch);
            }
        } catch (const MessagesReaderError& error) {
            return error;
        }
        return std::nullopt;
    }

    static inline std::unique_ptr<test::TempDir> folder_;
    static inline test::ChangingHistories histories_;
    test::TempDir home_;
    fs::path path_ = home_ / "chat.db";
    ManualMainQueue mainQueue_;
    std::shared_ptr<HeldContactsStore> contacts_ = std::make_shared<HeldContactsStore>(mainQueue_);
};

TEST_F(ChangingDatabaseTest, AFileCopiedOverMidScanIsReadAgainWholeAndOneCutShortIsToldAsChangedThenDamaged) {
    if (!contactsReadBesideTheList()) {
        GTEST_SKIP() << "fewer than three threads for a scan";
    }
    const std::string olderScan = scanned(histories_.older);
    const std::string newerScan = scanned(histories_.newer);
    ASSERT_NE(olderScan, newerScan);
    for (const std::size_t at : {0, 1, 7, 20, 40}) {
        SCOPED_TRACE("changed before chat " + std::to_string(at));
        // `cp` of a shorter file: cut to nothing before one chat is read, the new bytes there before the
        // next, or, should a read of the empty file fail first, before the scan goes on.
        bool cut = false;
        bool copied = false;
        const auto copy = [&] {
            if (!copied) {
                writeInPlace(path_, histories_.older);
                copied = true;
            }
        };
        contacts_->holdNextRead(copy);
        std::string read;
        auto failure = scanWhile(
            histories_.newer,
            [&](std::size_t chat) {
                if (chat == at && !cut) {
                    ASSERT_TRUE(contacts_->awaitHeldRead());
                    truncateTo(path_, 0);
                    cut = true;
                } else if (cut && !copied) {
                    copy();
                    contacts_->release();
                }
            },
            &read);
        ASSERT_TRUE(copied);
        ASSERT_FALSE(failure) << failure->what();
        EXPECT_EQ(read, olderScan) << "a scan mixed two files";

        // `cp` of a longer one.
        copied = false;
        failure = scanWhile(
            histories_.older,
            [&](std::size_t chat) {
                if (chat == at && !copied) {
                    writeInPlace(path_, histories_.newer);
                    copied = true;
                }
            },
            &read);
        ASSERT_TRUE(copied);
        ASSERT_FALSE(failure) << failure->what();
        EXPECT_EQ(read, newerScan) << "a scan mixed two files";

        // Cut short and left so: the second scan of what is left cannot succeed either, and as a copy
        // may still have been under way, that is told as a change; the next scan tells the damage.
        bool shrunk = false;
        failure = scanWhile(histories_.newer, [&](std::size_t chat) {
            if (chat == at && !shrunk) {
                truncateTo(path_, static_cast<off_t>(histories_.newer.size() / 3));
                shrunk = true;
            }
        });
        ASSERT_TRUE(shrunk);
        ASSERT_TRUE(failure) << "a shortened file read as whole";
        EXPECT_EQ(failure->kind(), MessagesReaderError::Kind::changedWhileRead) << failure->what();
        try {
            reader({}).scan(LookbackWindow::thirty, {});
            ADD_FAILURE() << "a shortened file read as whole";
        } catch (const MessagesReaderError& again) {
            EXPECT_EQ(again.kind(), MessagesReaderError::Kind::queryFailed) << again.what();
            EXPECT_TRUE(std::string(again.what()).starts_with("Messages could not be read: ")) << again.what();
        }
    }
}

TEST_F(ChangingDatabaseTest, AFileHalfCopiedWhenAReadFailsIsReadAgainOnceCopied) {
    if (!contactsReadBesideTheList()) {
        GTEST_SKIP() << "fewer than three threads for a scan";
    }
    const std::string newerScan = scanned(histories_.newer);
    // `cp newer.db chat.db` stands with one page written while the scan reads on and fails; it ends
    // before the scan goes on.
    const std::string firstPage = histories_.newer.substr(0, 4096);
    std::unique_ptr<HeldCopy> copy;
    contacts_->holdNextRead([&] { copy->finish(histories_.newer.substr(firstPage.size())); });
    std::vector<std::size_t> chatsRead;
    std::string read;
    const auto failure = scanWhile(
        histories_.older,
        [&](std::size_t chat) {
            chatsRead.push_back(chat);
            if (chatsRead.size() == 3) {
                ASSERT_TRUE(contacts_->awaitHeldRead());
                copy = std::make_unique<HeldCopy>(home_ / "copy-source", path_);
                copy->write(firstPage);
            }
        },
        &read);
    ASSERT_FALSE(failure) << failure->what();
    EXPECT_EQ(read, newerScan);
    EXPECT_EQ(std::count(chatsRead.begin(), chatsRead.end(), 0u), 2) << "the chat list was read once";
}

TEST_F(ChangingDatabaseTest, ARewriteBetweenTheChatListAndItsMessagesIsReadAgainThenRefused) {
    const std::string clean = scanned(histories_.older);
    // The same pages and a few more bytes after them: whatever each read found is right, but the file
    // was another one by the end of the scan.
    const std::string rewritten = histories_.older + std::string(4096, '\0');
    ASSERT_EQ(scanned(rewritten), clean);
    std::vector<std::size_t> chatsRead;
    std::string read;
    const auto once = scanWhile(
        histories_.older,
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
    const auto twice = scanWhile(histories_.older, [&](std::size_t chat) {
        if (chat == 2) {
            longer = !longer;
            writeInPlace(path_, longer ? rewritten : histories_.older);
        }
    });
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->kind(), MessagesReaderError::Kind::changedWhileRead);
    EXPECT_STREQ(twice->what(), "The Messages database changed while it was read. Refresh again.");

    // Its write-ahead log counts as the file: one appearing meanwhile is a change too.
    chatsRead.clear();
    const fs::path wal = path_.string() + "-wal";
    const auto walAppeared = scanWhile(histories_.older, [&](std::size_t chat) {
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
