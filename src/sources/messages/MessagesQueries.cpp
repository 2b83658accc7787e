/*
 * Builds the SQL text for every read of the Messages database. Each query applies the same window
 * start and the same active-message predicate, so counts, the chat list and a chat's messages
 * agree on which messages exist. The counting queries share one WHERE tail through `counted`; the
 * chat lists share one body through `chatListWhere`. `chatListCut` yields a middle chat id that
 * `chatListBetween` can use to split the chat list into two ranges.
 */
#include "sources/messages/MessagesQueries.h"

#include "core/RawEnum.h"
#include "sources/messages/MessagePayloads.h"

// The SQL is written one line of SQL to one line of code, with the spliced parts inline, so it reads as
// the query the database runs; clang-format would break it at every splice.
// clang-format off
namespace nudgerly::MessagesQueries {
namespace {

// m.date >= the window's start, in the database's nanoseconds since 2001.
std::string inWindow(LookbackWindow window) {
    // strftime gives Unix seconds for now minus the window; subtracting 978307200 moves them to
    // the 2001 epoch, and the product turns them into nanoseconds.
    return "m.date >= (strftime('%s','now','" + windowModifier(window) + "')-978307200)*1000000000";
}

// `selection` must end with its FROM and JOINs, alias the message as m and the chat as c, and
// carry no WHERE of its own.
std::string counted(std::string_view selection, LookbackWindow window) {
    return std::string(selection) + "\n"
           "WHERE " + inWindow(window) + "\n"
           "  AND coalesce(c.is_filtered,0)=0 AND coalesce(m.is_spam,0)=0\n"
           "  AND " + activeMessagePredicate("m", "c");
}

// The chat list, its chats' messages also meeting `alsoWhere` (empty, or "    AND ...\n").
std::string chatListWhere(LookbackWindow window, std::string_view alsoWhere) {
    // ROW_NUMBER ranks each chat's qualifying messages newest first, with ROWID breaking ties
    // between equal dates, so rn=1 is exactly one message per chat; only chats whose latest
    // message is not from the user are listed, newest first.
    return "WITH normal AS (\n"
           "  SELECT cmj.chat_id,m.ROWID mid,m.date,m.is_from_me,\n"
           "         ROW_NUMBER() OVER(PARTITION BY cmj.chat_id ORDER BY m.date DESC,m.ROWID DESC) rn\n"
           "  FROM chat_message_join cmj\n"
           "  JOIN message m ON m.ROWID=cmj.message_id\n"
           "  JOIN chat filtered_chat ON filtered_chat.ROWID=cmj.chat_id\n"
           "  WHERE " + inWindow(window) + "\n"
           "    AND m.item_type=0 AND m.associated_message_type=0 AND m.is_system_message=0\n"
           "    AND coalesce(filtered_chat.is_filtered,0)=0 AND coalesce(m.is_spam,0)=0\n"
           "    AND " + activeMessagePredicate("m", "filtered_chat") + "\n" +
           std::string(alsoWhere) +
           "), handles AS (\n"
           "  SELECT chat_id,count(*) handle_count FROM chat_handle_join GROUP BY chat_id\n"
           ")\n"
           "SELECT n.chat_id,n.mid,n.date,coalesce(c.display_name,''),coalesce(c.chat_identifier,''),\n"
           "       coalesce((SELECT group_concat(h.id,', ')\n"
           "                 FROM chat_handle_join chj JOIN handle h ON h.ROWID=chj.handle_id\n"
           "                 WHERE chj.chat_id=n.chat_id),''),coalesce(handles.handle_count,0),\n"
           "       coalesce(latest_handle.id,'')\n"
           "FROM normal n JOIN chat c ON c.ROWID=n.chat_id\n"
           "LEFT JOIN handles ON handles.chat_id=n.chat_id\n"
           "LEFT JOIN message latest_message ON latest_message.ROWID=n.mid\n"
           "LEFT JOIN handle latest_handle ON latest_handle.ROWID=latest_message.handle_id\n"
           "WHERE n.rn=1 AND n.is_from_me=0\n"
           "ORDER BY n.date DESC";
}

}  // namespace

// Returns a bare condition with no leading AND. The name deleted_messages is unqualified so that a
// TEMP table of that name, when one exists, is found before the file's own.
std::string activeMessagePredicate(std::string_view messageAlias, std::string_view chatAlias) {
    const std::string m(messageAlias);
    const std::string c(chatAlias);
    return "coalesce(" + c + ".is_recovered,0)=0\n"
           "AND coalesce(" + c + ".is_deleting_incoming_messages,0)=0\n"
           "AND NOT EXISTS (\n"
           "  SELECT 1 FROM chat_recoverable_message_join recoverable\n"
           "  WHERE recoverable.chat_id=" + c + ".ROWID\n"
           "    AND recoverable.message_id=" + m + ".ROWID\n"
           ")\n"
           "AND NOT EXISTS (\n"
           "  SELECT 1 FROM deleted_messages tombstone\n"
           "  WHERE tombstone.guid=" + m + ".guid\n"
           ")";
}

// A window whose raw value is 30 gives "-30 days".
std::string windowModifier(LookbackWindow window) {
    return "-" + std::to_string(toRaw(window)) + " days";
}

// DISTINCT, because a message joined to several chats would otherwise count once per chat.
std::string messageCount(LookbackWindow window) {
    return counted("SELECT count(DISTINCT m.ROWID)\n"
                   "FROM message m\n"
                   "JOIN chat_message_join cmj ON cmj.message_id=m.ROWID\n"
                   "JOIN chat c ON c.ROWID=cmj.chat_id",
                   window);
}

// Counts chats with at least one active message in the window.
std::string activeConversations(LookbackWindow window) {
    return counted("SELECT count(DISTINCT cmj.chat_id)\n"
                   "FROM chat_message_join cmj\n"
                   "JOIN message m ON m.ROWID=cmj.message_id\n"
                   "JOIN chat c ON c.ROWID=cmj.chat_id",
                   window);
}

// Both counts in one pass over the same rows as the two queries above.
std::string presentCounts(LookbackWindow window) {
    return counted("SELECT count(DISTINCT m.ROWID),count(DISTINCT cmj.chat_id)\n"
                   "FROM chat_message_join cmj\n"
                   "JOIN message m ON m.ROWID=cmj.message_id\n"
                   "JOIN chat c ON c.ROWID=cmj.chat_id",
                   window);
}

// Counts the rows `chatList` would return, using the same conditions apart from the handle
// lookups.
std::string inboundEndingCount(LookbackWindow window) {
    return "WITH normal AS (\n"
           "  SELECT cmj.chat_id,m.is_from_me,\n"
           "         ROW_NUMBER() OVER(PARTITION BY cmj.chat_id ORDER BY m.date DESC,m.ROWID DESC) rn\n"
           "  FROM chat_message_join cmj\n"
           "  JOIN message m ON m.ROWID=cmj.message_id\n"
           "  JOIN chat c ON c.ROWID=cmj.chat_id\n"
           "  WHERE " + inWindow(window) + "\n"
           "    AND m.item_type=0 AND m.associated_message_type=0 AND m.is_system_message=0\n"
           "    AND coalesce(c.is_filtered,0)=0 AND coalesce(m.is_spam,0)=0\n"
           "    AND " + activeMessagePredicate("m", "c") + "\n"
           ")\n"
           "SELECT count(*) FROM normal WHERE rn=1 AND is_from_me=0";
}

std::string chatList(LookbackWindow window) {
    return chatListWhere(window, "");
}

// ?1 is inclusive and ?2 exclusive, so adjacent ranges cut at the same id never share a chat.
std::string chatListBetween(LookbackWindow window) {
    return chatListWhere(window, "    AND cmj.chat_id>=?1 AND cmj.chat_id<?2\n");
}

// The chat id of the middle row of chat_message_join, so chats are weighted by their message
// count: 10 rows give offset 5, the sixth id. An empty table gives no row.
std::string chatListCut() {
    return "SELECT chat_id FROM chat_message_join ORDER BY chat_id\n"
           "LIMIT 1 OFFSET (SELECT count(*) FROM chat_message_join)/2";
}

std::string chatMessages(LookbackWindow window) {
    // Cut here, so that a huge message is never copied whole; length() of a blob reads no content.
    const std::string longestText = std::to_string(MessagePayloads::longestReadText);
    // A body longer than this is returned as NULL rather than cut short.
    const std::string largestBody = std::to_string(MessagePayloads::largestReadBody);
    // Returns at most the 24 newest messages of the bound chat.
    return "SELECT m.is_from_me,substr(m.text,1," + longestText + "),\n"
           "       CASE WHEN length(m.attributedBody)<=" + largestBody + " THEN m.attributedBody END,\n"
           "       m.date,m.ROWID,m.handle_id,\n"
           "       coalesce(m.balloon_bundle_id,''),m.payload_data,coalesce(sender_handle.id,'')\n"
           "FROM chat_message_join cmj\n"
           "JOIN message m ON m.ROWID=cmj.message_id\n"
           "JOIN chat c ON c.ROWID=cmj.chat_id\n"
           "LEFT JOIN handle sender_handle ON sender_handle.ROWID=m.handle_id\n"
           "WHERE cmj.chat_id=? AND m.item_type=0 AND m.associated_message_type=0\n"
           "  AND m.is_system_message=0\n"
           "  AND coalesce(m.is_spam,0)=0\n"
           "  AND " + activeMessagePredicate("m", "c") + "\n"
           "  AND " + inWindow(window) + "\n"
           "ORDER BY m.date DESC,m.ROWID DESC LIMIT 24";
}

// Both the chat and the message id are bound. The query returns a row only while that message is
// still joined to that chat and passes the active-message predicate; it applies no window or spam
// filter.
std::string stillActive() {
    return "SELECT 1\n"
           "FROM chat_message_join cmj\n"
           "JOIN message m ON m.ROWID=cmj.message_id\n"
           "JOIN chat c ON c.ROWID=cmj.chat_id\n"
           "WHERE cmj.chat_id=? AND cmj.message_id=?\n"
           "  AND " + activeMessagePredicate("m", "c") + "\n"
           "LIMIT 1";
}

}  // namespace nudgerly::MessagesQueries
// clang-format on
