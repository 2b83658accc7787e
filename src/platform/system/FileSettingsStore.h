#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/FileSystemError.h"
#include "core/ServiceThread.h"
#include "platform/system/SettingsStore.h"

namespace nudgerly {

// The user defaults kept in one JSON object file. The file is read once when the store is made; every
// change is written back whole and atomically (folder 0700, file 0600) by a thread of the store's own,
// so that a caller never waits for the disk: changes made while a write runs go out together in the
// next one, and the store's destruction (and `flush`) waits for the last. A file that reads but is not a
// JSON object (or nests deeper, or is larger, than settings ever are) is renamed aside to
// "<name>.corrupt-<time>" and the store starts empty, so a damaged file is kept for inspection and
// never overwritten. A link to a file of the user's own is followed (see followOwnFileLink) and the file
// is written where it ends. A file that cannot be read at all (too many open files, an I/O error, no
// permission, another link, a folder linked to another user's) is left alone: the store serves defaults and
// writes nothing until a later change finds the file readable again, when the file's values are taken
// up under the changes made meanwhile. `loadProblem()` tells of either. A write that fails (a full disk)
// keeps the values in memory: the next change writes them all, `flush` tries once more and tells
// of what still fails. Safe to use from any thread.
class FileSettingsStore : public SettingsStore {
public:
    // The writer's thread comes from `starter`; a change made when none can be had stays in memory and
    // counts as a failed write.
    explicit FileSettingsStore(std::filesystem::path file, ThreadStarter starter = startThread);
    ~FileSettingsStore() override;
    FileSettingsStore(const FileSettingsStore&) = delete;
    FileSettingsStore& operator=(const FileSettingsStore&) = delete;

    std::optional<nlohmann::json> value(std::string_view key) const override;
    void set(std::string_view key, nlohmann::json value) override;
    void setBuilt(std::string_view key, std::function<nlohmann::json()> build) override;
    void remove(std::string_view key) override;
    void flush(std::stop_token stop = {}) override;
    // Names the file set aside, the damaged file left in place, or the file that could not be read.
    std::optional<std::string> loadProblem() const override;

    // Deeper values are taken for damage; settings nest two or three levels.
    static constexpr int maximumDepth = 64;
    // A larger file is taken for damage too, and refused before it is read. The completion marks are
    // never pruned (about 86 bytes each): years of a heavy user's marks stay far below this.
    static constexpr std::size_t maximumFileSize = 64 * 1024 * 1024;

private:
    enum class FileState {
        writable,
        unreadable,   // could not be read; read again before any write
        keptDamaged,  // damaged and could not be moved aside; never written
    };

    // A value, or what builds it until it is built.
    struct Entry {
        std::shared_ptr<const nlohmann::json> value;
        std::shared_ptr<const std::function<nlohmann::json()>> build;
    };
    using Entries = std::map<std::string, Entry, std::less<>>;

    // Reads the file into memory, leaving alone the keys in `changedSince` and those changed since the
    // writer last looked, and says what became of it.
    FileState load(const std::set<std::string, std::less<>>& changedSince);
    FileState setAside();
    // Puts `entry` in place of the key's; called with valuesMutex_ held.
    void replace(std::string_view key, Entry entry);
    // Marks `key` changed and wakes the writer; called with valuesMutex_ held.
    void changed(std::string_view key);
    // Has the writer deal with the changes made until now, starting it when it does not run; called
    // with valuesMutex_ held.
    void wakeWriter();
    void writeChanges(const std::stop_token& stop);
    // Builds the values still waiting for it; called with `lock` on valuesMutex_ held, which it lets go meanwhile.
    void buildPending(std::unique_lock<std::mutex>& lock);
    // Writes `values` after `keys` changed, on the writer's thread; what kept them from the file, if anything did.
    std::optional<FileSystemError> persist(const std::set<std::string, std::less<>>& keys, Entries values);
    // "Couldn't save “settings.json”: <the system's sentence>"
    FileSystemError saveFailure(int errorNumber) const;

    const std::filesystem::path file_;
    mutable std::mutex valuesMutex_;
    mutable Entries values_;                      // guarded by valuesMutex_; a read builds what waits
    std::set<std::string, std::less<>> pending_;  // changed since the writer last looked; guarded by valuesMutex_
    std::vector<Entry> retired_;                  // replaced values the writer lets go; guarded by valuesMutex_
    uint64_t changes_ = 0;                        // guarded by valuesMutex_
    uint64_t written_ = 0;                        // changes the writer has dealt with; guarded by valuesMutex_
    std::optional<FileSystemError> failure_;      // what kept the last write from the file; guarded by valuesMutex_
    std::condition_variable wake_;
    std::condition_variable_any wrote_;
    // The writer's own, as is the file.
    FileState state_ = FileState::writable;
    int unreadableError_ = 0;  // why the file could not be read, while it cannot
    std::set<std::string, std::less<>> changedWhileUnreadable_;
    std::optional<std::string> lastProblem_;  // what the last load met
    std::optional<std::string> loadProblem_;  // what the first load met; fixed after construction
    ServiceThread writer_;                    // started at the first change; last, so it goes first
};

}  // namespace nudgerly
