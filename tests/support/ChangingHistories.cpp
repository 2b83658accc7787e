/*
 * Builds two synthetic Messages databases in a folder, reads back their bytes, and flattens a scan
 * result into comparable text. Both databases share one clock reading and thirty days, but differ
 * in seed and size, so a test can put one file's bytes in place of the other's.
 */
#include "support/ChangingHistories.h"

#include "chatdb/MessagesBulkGenerator.h"
#include "core/Files.h"

namespace nudgerly::test {

ChangingHistories writeChangingHistories(const std::filesystem::path& folder, int scale) {
    // One clock reading is taken here and passed to both builders.
    const Date now = Date::now();
    const auto generate = [&](const std::string& name, const BulkOptions& options) {
        std::filesystem::path path = folder / name;
        // Closed before the path is returned, so the readFile calls below see the database as the
        // builder left it.
        MessagesDatabaseBuilder builder(path, MessagesDatabaseBuilder::Journal::rollback, now);
        generateBulk(builder, options);
        builder.close();
        return path;
    };
    ChangingHistories histories{
        .olderPath = generate("older.db", {.seed = 3, .chats = 120 * scale, .messages = 2400 * scale, .days = 30}),
        .newerPath = generate("newer.db", {.seed = 4, .chats = 200 * scale, .messages = 4000 * scale, .days = 30}),
    };
    histories.older = readFile(histories.olderPath);
    histories.newer = readFile(histories.newerPath);
    return histories;
}

// The header line is "messages/active/inbound-ending", such as "3/2/1". It is followed by one line
// per conversation: its person, then its JSON, in batch order.
std::string scanContents(const ConversationBatch& batch) {
    std::string text = std::to_string(batch.messageCount) + "/" + std::to_string(batch.activeConversations) + "/" +
                       std::to_string(batch.inboundEndingCount);
    for (const Conversation& conversation : batch.conversations) {
        text += "\n" + conversation.person + " " + conversation.toJson().dump();
    }
    return text;
}

}  // namespace nudgerly::test
