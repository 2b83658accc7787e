#include "sources/messages/MessagesPermission.h"

#include <fstream>
#include <string>

#include "platform/formats/SqliteFileHeader.h"
#include "sources/messages/MessagesDatabasePath.h"

namespace nudgerly {

MessagesPermission currentMessagesPermission(const std::filesystem::path& databasePath) {
    std::error_code unreadable;
    if (!std::filesystem::is_regular_file(databasePath, unreadable)) {
        return MessagesPermission::denied;
    }
    std::ifstream file(databasePath, std::ios::binary);
    if (!file) {
        return MessagesPermission::denied;
    }
    std::string start(SqliteFileHeader::length, '\0');
    file.read(start.data(), static_cast<std::streamsize>(start.size()));
    if (file.bad()) {
        return MessagesPermission::denied;
    }
    start.resize(static_cast<std::size_t>(file.gcount()));
    const auto promised = SqliteFileHeader::databaseBytes(start);
    // A copy still on its way, or cut short, is shorter than its own header says.
    const auto size = std::filesystem::file_size(databasePath, unreadable);
    if (!promised || (!unreadable && *promised > size)) {
        return MessagesPermission::notMessagesDatabase;
    }
    return MessagesPermission::granted;
}

MessagesPermission currentMessagesPermission() {
    return currentMessagesPermission(messagesDatabasePath());
}

}  // namespace nudgerly
