/*
 * Captures the Messages database and its write-ahead log by stat alone, so two snapshots compare
 * equal only when neither file was replaced, resized or rewritten.
 */
#include "sources/messages/MessagesDatabaseState.h"

#include <sys/stat.h>

namespace nudgerly {
namespace {

std::optional<FileVersion> versionOf(const std::filesystem::path& path) {
    struct stat found {};
    // Any stat failure, not only a missing file, gives nullopt.
    if (::stat(path.c_str(), &found) != 0) {
        return std::nullopt;
    }
    // Seconds and nanoseconds fold into one count: 2 s and 5 ns give 2000000005.
    return FileVersion{.device = static_cast<uint64_t>(found.st_dev),
                       .inode = static_cast<uint64_t>(found.st_ino),
                       .size = static_cast<int64_t>(found.st_size),
                       .modifiedNanoseconds = static_cast<int64_t>(found.st_mtim.tv_sec) * 1'000'000'000 +
                                              static_cast<int64_t>(found.st_mtim.tv_nsec)};
}

}  // namespace

MessagesDatabaseState MessagesDatabaseState::of(const std::filesystem::path& database) {
    std::filesystem::path wal = database;
    wal += "-wal";
    return {.database = versionOf(database), .wal = versionOf(wal)};
}

}  // namespace nudgerly
