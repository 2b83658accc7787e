#pragma once

#include <filesystem>

namespace nudgerly {

// Whether the Messages database can be read at all: it is there, the user may read it, and it is an
// SQLite database copied whole (not text, an empty file or the first part of one).
enum class MessagesPermission { granted, denied, notMessagesDatabase };

// Reads the file's header and nothing else, so a database that cannot be queried, or lacks the
// Messages tables, still counts as granted until a read says otherwise. Opens without blocking and
// takes only a regular file. Safe from any thread, but never the main one: the file may be on a share
// that does not answer.
MessagesPermission currentMessagesPermission(const std::filesystem::path& databasePath);
// The same for the database at `messagesDatabasePath()`.
MessagesPermission currentMessagesPermission();

}  // namespace nudgerly
