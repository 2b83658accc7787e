#include "sources/messages/MessagesPermission.h"

#include <string>

#include "core/FileSystemError.h"
#include "core/Files.h"
#include "platform/formats/SqliteFileHeader.h"
#include "sources/messages/MessagesDatabasePath.h"

namespace nudgerly {

MessagesPermission currentMessagesPermission(const std::filesystem::path& databasePath) {
    // Opened without blocking and judged by what was opened, so that a pipe put in the file's place,
    // even between a look and the open, cannot stall the probe.
    std::string start;
    PiecewiseRead read;
    try {
        read = readFileInPieces(databasePath, SqliteFileHeader::length,
                                [&start](std::string_view piece) { start.append(piece); });
    } catch (const FileSystemError&) {
        return MessagesPermission::denied;
    }
    const auto promised = SqliteFileHeader::databaseBytes(start);
    // A copy still on its way, or cut short, is shorter than its own header says.
    if (!promised || *promised > read.fileSize) {
        return MessagesPermission::notMessagesDatabase;
    }
    return MessagesPermission::granted;
}

MessagesPermission currentMessagesPermission() {
    return currentMessagesPermission(messagesDatabasePath());
}

}  // namespace nudgerly
