#pragma once

#include <filesystem>
#include <string>

#include "review/ConversationBatch.h"

namespace nudgerly::test {

// Two generated Messages histories of different lengths, written as "older.db" and "newer.db" in a
// folder: what a copy from the Mac puts over chat.db while a scan reads it.
struct ChangingHistories {
    std::filesystem::path olderPath;
    std::filesystem::path newerPath;
    std::string older;  // the files' bytes
    std::string newer;
};

// `scale` multiplies their chats and messages.
ChangingHistories writeChangingHistories(const std::filesystem::path& folder, int scale = 1);

// Everything a scan gives but the time it was made, to tell two scans apart.
std::string scanContents(const ConversationBatch& batch);

}  // namespace nudgerly::test
