#pragma once

#include <filesystem>
#include <string>

#include "core/UserFacingError.h"

namespace nudgerly {

// Why the Messages database could not be read. what() is the sentence the window shows.
class MessagesReaderError : public UserFacingError {
public:
    enum class Kind { queryFailed, fullDiskAccessRequired, changedWhileRead, notMessagesDatabase };

    // `databaseMessage` is SQLite's own description of what went wrong.
    static MessagesReaderError queryFailed(const std::string& databaseMessage);
    // `database` is the file that could not be opened.
    static MessagesReaderError fullDiskAccessRequired(const std::filesystem::path& database);
    // The file was replaced or rewritten during two scans in a row.
    static MessagesReaderError changedWhileRead();
    // `database` is an SQLite file without the Messages tables.
    static MessagesReaderError notMessagesDatabase(const std::filesystem::path& database);

    Kind kind() const { return kind_; }

private:
    MessagesReaderError(Kind kind, const std::string& sentence) : UserFacingError(sentence), kind_(kind) {}

    Kind kind_;
};

// What the window says of a file at `database` that is not a Messages database.
std::string notMessagesDatabaseSentence(const std::filesystem::path& database);

}  // namespace nudgerly
