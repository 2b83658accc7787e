#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace nudgerly {

// What tells one version of a file from another without reading it: where it lies and how long it
// is, and when it was last written.
struct FileVersion {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNanoseconds = 0;

    bool operator==(const FileVersion&) const = default;
};

// The Messages database and its write-ahead log as found at one moment. A tool that copies the file
// over from the Mac ignores SQLite's locks, so a scan compares this before and after itself to know
// that it read one file throughout.
struct MessagesDatabaseState {
    std::optional<FileVersion> database;  // absent when not there
    std::optional<FileVersion> wal;

    bool operator==(const MessagesDatabaseState&) const = default;

    // Never throws: a file that cannot be looked at counts as not there.
    static MessagesDatabaseState of(const std::filesystem::path& database);
};

}  // namespace nudgerly
