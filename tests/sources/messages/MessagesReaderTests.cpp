/*
 * Tests a reader of the Messages chat history against SQLite databases that each test writes
 * through a builder, with a fake contacts store supplying names. A test adds chats and rows timed
 * relative to the builder's clock, calls scan with a lookback window, and checks the returned
 * batch: which conversations are kept, their order, names, targets and links, how text is cleaned
 * and cut, and the counts. Other tests cover failures for missing, foreign, incompatible or
 * damaged files, waiting on a locked writer, cancellation through a stop token, strictly read-only
 * access including WAL files, and pruning deleted messages from a saved review snapshot. Each call
 * builds a fresh reader from the shared contacts store, the user's name and the database path.
 */
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "chatdb/ImageHeaders.h"
#include "chatdb/KeyedArchiveWriter.h"
#include "chatdb/MessagesDatabaseBuilder.h"
#include "chatdb/TypedStreamWriter.h"
#include "core/CancelledError.h"
#include "core/Files.h"
#include "core/Text.h"
#include "files/TempDir.h"
#include "queues/ManualMainQueue.h"
#include "sources/messages/MessageIdentity.h"
#include "sources/messages/MessagePayloads.h"
#include "sources/messages/MessagesReader.h"
#include "sources/messages/MessagesReaderError.h"
#include "support/FakeContactsStore.h"
#include "support/TestEnvironment.h"

namespace nudgerly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::MessageSpec;

// Evaluated during static initialisation, before any test body runs, so every test sees the
// redirected user folders; tests put files under it and expect paths inside it to be written with
// a tilde.
const fs::path& isolatedHome = test::isolateUserFolders();

// Builds a person contact; the email list may be left out, since most contacts here have only
// phone numbers.
Contact contact(std::string given, std::string family, std::vector<std::string> phones,
                std::vector<std::string> emails = {}) {
    return {.givenName = std::move(given),
            .familyName = std::move(family),
            .phoneNumbers = std::move(phones),
            .emailAddresses = std::move(emails)};
}

// Collects the texts in conversation order, so a test can compare the whole sequence in one
// expectation.
std::vector<std::string> texts(const Conversation& conversation) {
    std::vector<std::string> result;
    for (const ConversationMessage& message : conversation.messages) {
        result.push_back(message.text);
    }
    return result;
}

// A chat.db written by the test and a reader of it, whose user is Alex and whose address book the
// test fills.
class MessagesReaderTest : public ::testing::Test {
protected:
    // Phone numbers are stored in assorted formats and one email in mixed case; the tests then
    // expect them to match handles such as +14155550101 and a lower-case address. The
    // organization's number is there for the test that leaves businesses out.
    MessagesReaderTest() {
        contacts_->setContacts({
            contact("Maria", "Lopez", {"(415) 555-0101"}),
            contact("Jonas", "", {"+1 415 555 0102"}),
            contact("Priya", "Patel", {}, {"Priya@Example.com"}),
            Contact{.contactType = ContactType::organization,
                    .organizationName = "City Dental",
                    .phoneNumbers = {"555 0199"}},
        });
    }

    // The default stop token has no stop source, so it can never request a stop.
    ConversationBatch scan(LookbackWindow lookback = LookbackWindow::thirty, std::stop_token stop = {}) {
        return reader().scan(lookback, stop);
    }

    // A new reader per call; the contacts store is shared through the pointer, so status and
    // contacts set on the fake reach every reader.
    MessagesReader reader() const { return MessagesReader(contacts_, "Alex", path_); }

    // Members are initialised in declaration order, so the folder exists before path_ is derived
    // from it.
    test::TempDir folder_;
    fs::path path_ = folder_ / "chat.db";
    // Declared before contacts_, because the fake store is constructed with a reference to it.
    ManualMainQueue mainQueue_;
    std::shared_ptr<test::FakeContactsStore> contacts_ = std::make_shared<test::FakeContactsStore>(mainQueue_);
    // Declared last, since it needs path_; the builder writes the database file the reader later
    // opens.
    test::MessagesDatabaseBuilder db_{path_};
};

// Seven days: the rows at 48h, 47h, 5h and 4h fall inside, giving 4 messages over 2 active chats.
// The user's tapback at 47h is counted but is not the chat's last word, so the first chat still
// ends inbound and is listed; the second ends with the user's reply.
TEST_F(MessagesReaderTest, TheWindowIsNormalisedAndTheCountsFollowIt) {
    const int64_t ann = db_.oneToOneChat("+14155550101");
    db_.received(ann, "+14155550101", "two days ago", 48h);
    db_.received(ann, "+14155550101", "twenty days ago", 20 * 24h);
    db_.message(ann, {.text = "Loved \u201Ctwo days ago\u201D",
                      .fromMe = true,
                      .handle = "+14155550101",
                      .ago = 47h,
                      .associatedMessageType = test::MessageKinds::lovedTapback});
    const int64_t ben = db_.oneToOneChat("+14155550102");
    db_.received(ben, "+14155550102", "are you there?", 5h);
    db_.sent(ben, "yes", 4h);  // ends with the user: active but not inbound-ending
    const int64_t old = db_.oneToOneChat("+14155550103");
    db_.received(old, "+14155550103", "long ago", 80 * 24h);

    const ConversationBatch week = scan(LookbackWindow::seven);
    EXPECT_EQ(week.lookback, LookbackWindow::seven);
    EXPECT_EQ(week.messageCount, 4);  // the tapback counts; the twenty-day-old message does not
    EXPECT_EQ(week.activeConversations, 2);
    EXPECT_EQ(week.inboundEndingCount, 1);
    ASSERT_EQ(week.conversations.size(), 1u);
    EXPECT_EQ(texts(week.conversations[0]), std::vector<std::string>{"two days ago"});
    EXPECT_FALSE(week.warning);
    EXPECT_TRUE(week.unavailableConversationIDs.empty());
    // Only checks that the time stamp is taken at scan time, allowing a minute of slack.
    EXPECT_NEAR(week.generatedAt.secondsSince(Date::now()), 0, 60);

    // Thirty days adds the twenty-day-old row, so 5 messages, and the listed conversation gains
    // its older text first.
    const ConversationBatch month = scan(LookbackWindow::thirty);
    EXPECT_EQ(month.lookback, LookbackWindow::thirty);
    EXPECT_EQ(month.messageCount, 5);
    EXPECT_EQ(texts(month.conversations.at(0)), (std::vector<std::string>{"twenty days ago", "two days ago"}));
    // Ninety days reaches the 80-day-old chat, making 3 active; three days still covers the rows
    // at 48h, 5h and 4h, so 2.
    EXPECT_EQ(scan(LookbackWindow::ninety).activeConversations, 3);
    EXPECT_EQ(scan(LookbackWindow::three).activeConversations, 2);
}

// Six chats whose latest inbound rows are at 1h, 4h, 5h, 6h, 7h and 8h, so that is their order in
// the batch. The id joins the chat row id with the latest inbound message's row id, not the id of
// the user's own later reply.
TEST_F(MessagesReaderTest, OneToOneChatsAreNamedAfterTheContactTheChatOrTheHandle) {
    const int64_t maria = db_.oneToOneChat("+14155550101");
    const int64_t first = db_.received(maria, "+14155550101", "Are you free Saturday?", 3h);
    db_.sent(maria, "Maybe!", 2h);
    const int64_t last = db_.received(maria, "+14155550101", "Let me know by Friday", 1h);
    const int64_t named = db_.chat({.handles = {"+16505550100"}, .displayName = "Landlord"});
    db_.received(named, "+16505550100", "Rent is due", 4h);
    const int64_t unknown = db_.oneToOneChat("someone@example.org");
    db_.received(unknown, "someone@example.org", "Hello?", 5h);
    // No participants listed: the chat identifier is the target; the service suffix goes, in lower case only.
    const int64_t bare = db_.chat({.chatIdentifier = "+16505550111(smsfp)"});
    db_.received(bare, "+16505550111(smsfp)", "Your ride is here", 6h);
    const int64_t shouting = db_.chat({.chatIdentifier = "+16505550112(SMSFP)"});
    db_.received(shouting, "+16505550112(SMSFP)", "Sale today", 7h);
    const int64_t email = db_.oneToOneChat("priya@example.com");
    db_.received(email, "priya@example.com", "Lunch?", 8h);

    const ConversationBatch batch = scan();
    ASSERT_EQ(batch.conversations.size(), 6u);
    const Conversation& c = batch.conversations[0];  // latest inbound first
    // The last inbound row, at 1h, names the conversation, although the user replied in between.
    EXPECT_EQ(c.id, "messages-chat-" + std::to_string(maria) + "-message-" + std::to_string(last));
    EXPECT_EQ(c.source, ReviewSource::messages);
    EXPECT_EQ(c.person, "Maria Lopez");
    EXPECT_EQ(c.target, "+14155550101");
    EXPECT_EQ(c.subject, std::nullopt);
    // A one-to-one chat opens by an sms link to its target.
    EXPECT_EQ(c.openURL, "sms:+14155550101");
    EXPECT_EQ(c.isKnownContact, true);
    ASSERT_EQ(c.messages.size(), 3u);
    EXPECT_EQ(texts(c), (std::vector<std::string>{"Are you free Saturday?", "Maybe!", "Let me know by Friday"}));
    const ConversationMessage& inbound = c.messages[0];
    EXPECT_FALSE(inbound.fromMe);
    EXPECT_TRUE(c.messages[1].fromMe);
    // The date comes from the row and is read to within a millisecond of the builder's clock minus
    // three hours.
    EXPECT_NEAR(inbound.date.secondsSince(db_.now()), -3 * 3600, 0.001);
    EXPECT_EQ(inbound.messageID, first);
    // The sender key is the row id the builder gave the handle.
    EXPECT_EQ(inbound.senderKey, db_.handle("+14155550101"));
    EXPECT_EQ(inbound.senderIdentifier, "+14155550101");
    EXPECT_EQ(inbound.displayText, std::nullopt);
    EXPECT_EQ(c.messages[1].senderKey, std::nullopt);  // the user's own row names nobody here
    EXPECT_EQ(c.messages[1].senderIdentifier, "");

    // With no matching contact the chat's display name is used, and the chat still counts as
    // unknown.
    EXPECT_EQ(batch.conversations[1].person, "Landlord");
    EXPECT_EQ(batch.conversations[1].isKnownContact, false);
    EXPECT_EQ(batch.conversations[2].person, "someone@example.org");
    EXPECT_EQ(batch.conversations[3].person, "+16505550111");
    EXPECT_EQ(batch.conversations[3].target, "+16505550111");
    EXPECT_EQ(batch.conversations[3].messages[0].senderIdentifier, "+16505550111");
    EXPECT_EQ(batch.conversations[4].person, "+16505550112(SMSFP)");
    EXPECT_EQ(batch.conversations[5].person, "Priya Patel");  // addresses are matched lowered
}

// With access denied the reader must not touch the contacts at all; the person falls back to the
// raw handle.
TEST_F(MessagesReaderTest, WithoutContactsAccessNamesFallBack) {
    contacts_->setStatus(ContactsAuthorizationStatus::denied);
    const int64_t maria = db_.oneToOneChat("+14155550101");
    db_.received(maria, "+14155550101", "Hi", 1h);
    const ConversationBatch batch = scan();
    ASSERT_EQ(batch.conversations.size(), 1u);
    EXPECT_EQ(batch.conversations[0].person, "+14155550101");
    EXPECT_EQ(batch.conversations[0].isKnownContact, false);
    EXPECT_EQ(contacts_->fetches(), 0);
}

// Of the nine rows in the first chat, the tombstoned, recoverably deleted and spam rows are
// neither shown nor counted, leaving 6. Only rows with words are shown.
TEST_F(MessagesReaderTest, DeletedSpamFilteredAndNonTextRowsStayOut) {
    const int64_t chat = db_.oneToOneChat("+14155550101");
    db_.received(chat, "+14155550101", "kept", 10h);
    // The tombstone is added after the row exists, because it is keyed to that message.
    db_.tombstone(db_.received(chat, "+14155550101", "tombstoned", 9h));
    db_.markRecoverable(chat, db_.received(chat, "+14155550101", "recently deleted", 8h));
    db_.message(chat, {.text = "spam", .handle = "+14155550101", .ago = 7h, .isSpam = true});
    db_.message(chat, {.text = "Liked \u201Ckept\u201D",
                       .handle = "+14155550101",
                       .ago = 6h,
                       .associatedMessageType = 2001,
                       .associatedMessageGuid = "p:0/x"});
    db_.message(chat, {.handle = "+14155550101", .ago = 5h, .isSystemMessage = true});
    db_.message(chat, {.text = "renamed",
                       .handle = "+14155550101",
                       .ago = 4h,
                       .itemType = test::MessageKinds::groupRenamed,
                       .groupTitle = "New name"});
    db_.received(chat, "+14155550101", "  \uFFFC \n ", 3h);  // only an attachment: no words
    // The attachment markers go and every run of white space becomes one space, giving "see the
    // photos".
    db_.received(chat, "+14155550101", "\uFFFC\uFFFCsee   the\n\tphotos\uFFFC", 2h);

    // Each hidden chat's message, at 1h, is newer than anything in the first chat, so it would
    // come first if the chat flag were ignored.
    for (const test::ChatSpec& details :
         {test::ChatSpec{.handles = {"+14155550102"}, .isFiltered = true},
          test::ChatSpec{.handles = {"+14155550103"}, .isRecovered = true},
          test::ChatSpec{.handles = {"+14155550104"}, .isDeletingIncomingMessages = true}}) {
        db_.received(db_.chat(details), details.handles[0], "hidden", 1h);
    }

    const ConversationBatch batch = scan();
    ASSERT_EQ(batch.conversations.size(), 1u);
    EXPECT_EQ(texts(batch.conversations[0]), (std::vector<std::string>{"kept", "see the photos"}));
    // The tapback, the event and both attachment rows count; nothing of the other chats does.
    EXPECT_EQ(batch.messageCount, 6);
    EXPECT_EQ(batch.activeConversations, 1);
    EXPECT_EQ(batch.inboundEndingCount, 1);
}

// The first chat is answered by the user. The second ends with an inbound row that has no words,
// so it counts as inbound-ending but has nothing to show.
TEST_F(MessagesReaderTest, ChatsWhoseLastWordsAreTheUsersAreSkipped) {
    const int64_t replied = db_.oneToOneChat("+14155550101");
    db_.received(replied, "+14155550101", "Dinner?", 3h);
    db_.sent(replied, "Yes!", 2h);
    const int64_t picture = db_.oneToOneChat("+14155550102");
    db_.sent(picture, "Here you go", 3h);
    db_.received(picture, "+14155550102", "\uFFFC", 2h);  // listed, but its only inbound row has no words
    const ConversationBatch batch = scan();
    EXPECT_TRUE(batch.conversations.empty());
    EXPECT_EQ(batch.activeConversations, 2);
    EXPECT_EQ(batch.inboundEndingCount, 1);
}

// Text is taken from the archived body when the text column is null or empty; a body that is not
// an archive gives no words, so that row is dropped and three messages remain.
TEST_F(MessagesReaderTest, TextComesFromTheBodyArchiveAndIsCut) {
    const int64_t chat = db_.oneToOneChat("+14155550101");
    db_.message(chat, {.attributedBody = test::archivedAttributedString({.text = "only in the body \U0001F4AC"}),
                       .handle = "+14155550101",
                       .ago = 3h});
    db_.message(chat, {.text = "",
                       .attributedBody = test::archivedAttributedString({.text = "empty column"}),
                       .handle = "+14155550101",
                       .ago = 2h});
    db_.message(chat, {.attributedBody = std::string("not an archive"), .handle = "+14155550101", .ago = 90min});
    std::string essay;
    // Each round adds 8 graphemes, so 250 rounds give 2000, well past the cut.
    for (int i = 0; i < 250; ++i) {
        essay += "word\u00E9 \U0001F44D ";  // graphemes, not bytes, are counted
    }
    db_.received(chat, "+14155550101", essay, 1h);

    const ConversationBatch batch = scan();
    const Conversation& c = batch.conversations.at(0);
    ASSERT_EQ(c.messages.size(), 3u);
    EXPECT_EQ(c.messages[0].text, "only in the body \U0001F4AC");
    EXPECT_EQ(c.messages[1].text, "empty column");
    const std::string& cut = c.messages[2].text;
    // The cut keeps 1499 graphemes and adds an ellipsis, 1500 in all.
    EXPECT_EQ(text::graphemeCount(cut), 1500u);
    EXPECT_TRUE(cut.ends_with("\u2026"));
    // The ellipsis takes 3 bytes in UTF-8, so dropping them leaves the kept prefix.
    EXPECT_EQ(cut.substr(0, cut.size() - 3), text::graphemePrefix(essay, 1499));
}

// 70,000 newlines before the question test that leading white space is dropped, both in the text
// column and in an archived body.
TEST_F(MessagesReaderTest, HugeMessagesAreCutWhileReadAndTheirWhiteSpaceCountsOnce) {
    const std::string question = "Can you send the lease by Friday?";
    const std::string padded = std::string(70'000, '\n') + question;
    const int64_t inColumn = db_.oneToOneChat("+14155550101");
    db_.received(inColumn, "+14155550101", padded, 3h);
    const int64_t inBody = db_.oneToOneChat("+14155550102");
    db_.message(
        inBody,
        {.attributedBody = test::archivedAttributedString({.text = padded}), .handle = "+14155550102", .ago = 2h});
    std::string story;
    // Builds at least twice longestReadText bytes, so the read limit is surely exceeded.
    while (story.size() < 2 * MessagePayloads::longestReadText) {
        story += "So here is the whole story about the move and the van. ";
    }
    const int64_t longText = db_.oneToOneChat("+14155550103");
    db_.received(longText, "+14155550103", story, 1h);
    // A body too large to be read gives no words; the message before it is then the latest.
    const int64_t longBody = db_.oneToOneChat("+14155550104");
    // This row, at 50min, is older than the oversized body at 40min; because that body gives no
    // words, this row becomes the latest.
    db_.received(longBody, "+14155550104", "Are we still on for lunch?", 50min);
    db_.message(
        longBody,
        {.attributedBody = test::archivedAttributedString({.text = story}), .handle = "+14155550104", .ago = 40min});

    const ConversationBatch batch = scan();
    // Conversations are keyed by their first sender, since their order is not what this test
    // checks.
    std::map<std::string, std::vector<std::string>> byHandle;
    for (const Conversation& conversation : batch.conversations) {
        byHandle[conversation.messages.at(0).senderIdentifier.value_or("")] = texts(conversation);
    }
    EXPECT_EQ(byHandle["+14155550101"], std::vector<std::string>{question});
    EXPECT_EQ(byHandle["+14155550102"], std::vector<std::string>{question});
    ASSERT_EQ(byHandle["+14155550103"].size(), 1u);
    // A long text column is still read, and it is cut to 1500 graphemes like any other text.
    EXPECT_EQ(text::graphemeCount(byHandle["+14155550103"][0]), 1500u);
    EXPECT_TRUE(byHandle["+14155550103"][0].starts_with("So here is the whole story"));
    EXPECT_EQ(byHandle["+14155550104"], std::vector<std::string>{"Are we still on for lunch?"});
}

// Thirty rows, from 30 minutes ago to 1 minute ago; only the newest 24 are kept, oldest first, so
// they run from "message 24" to "message 1".
TEST_F(MessagesReaderTest, OnlyTheNewest24MessagesAreRead) {
    const int64_t chat = db_.oneToOneChat("+14155550101");
    for (int i = 30; i >= 1; --i) {
        db_.received(chat, "+14155550101", "message " + std::to_string(i), std::chrono::minutes(i));
    }
    const ConversationBatch batch = scan();
    const Conversation& c = batch.conversations.at(0);
    ASSERT_EQ(c.messages.size(), 24u);
    EXPECT_EQ(c.messages.front().text, "message 24");
    EXPECT_EQ(c.messages.back().text, "message 1");
}

// A group is listed only when an ask is still unanswered, and it ends at that ask. The club chat
// ends at the ask 4h ago, even though replies came at 3h and 2h. The chat whose ask was answered
// by the member it named is dropped, and so is a chat with no ask. The remaining two order by the
// ask's time: 30min, then 1h, then the club at 4h.
TEST_F(MessagesReaderTest, GroupsAreKeptOnlyWithAnUnansweredAskAndEndWithIt) {
    const std::vector<std::string> members = {"+14155550101", "+14155550102", "+16505550177"};
    const int64_t asked = db_.groupChat(members, "Book Club");
    db_.sent(asked, "Next book?", 5h);
    // The ask names the user, as given to the reader.
    const int64_t ask = db_.received(asked, "+16505550177", "Alex, can you host on Thursday?", 4h);
    db_.received(asked, "+14155550102", "Thursday works for me", 3h);
    db_.received(asked, "+14155550101", "Same here", 2h);

    const int64_t answered = db_.groupChat(members);
    db_.received(answered, "+14155550101", "Can you bring chairs, Jonas?", 4h);
    db_.received(answered, "+14155550102", "Sure", 3h);  // Jonas has answered since

    const int64_t quiet = db_.groupChat(members);
    db_.received(quiet, "+14155550101", "Dinner at 8", 2h);

    // No display name and no known members: the generic group title is used.
    const int64_t unnamed = db_.groupChat({"+16505550177", "+16505550178"});
    db_.received(unnamed, "+16505550177", "Anyone free tonight?", 1h);
    // No display name, but the asker is a contact, so the asker's name is used.
    const int64_t contactAsks = db_.groupChat({"+14155550101", "+16505550178"});
    db_.received(contactAsks, "+14155550101", "Does everyone have the address?", 30min);

    const ConversationBatch batch = scan();
    ASSERT_EQ(batch.conversations.size(), 3u);
    const Conversation& club = batch.conversations[2];
    EXPECT_EQ(club.person, "Book Club");
    EXPECT_EQ(club.id, "messages-chat-" + std::to_string(asked) + "-message-" + std::to_string(ask));
    EXPECT_EQ(club.messages.back().text, "Alex, can you host on Thursday?");
    // The user's row at 5h and the ask; the replies after the ask are cut off.
    EXPECT_EQ(club.messages.size(), 2u);
    // Groups have no single target, so neither a target nor an sms link.
    EXPECT_EQ(club.target, std::nullopt);
    EXPECT_EQ(club.openURL, std::nullopt);
    EXPECT_EQ(club.isKnownContact, true);  // the latest sender, Maria, is a contact

    EXPECT_EQ(batch.conversations[1].person, "Group conversation");  // unnamed, the asker unknown
    EXPECT_EQ(batch.conversations[1].isKnownContact, false);
    EXPECT_EQ(batch.conversations[0].person, "Maria Lopez");  // unnamed: the asker's contact name
}

// The first handle matches the organization contact, and the second chat is named Voicemail;
// neither is listed, while the person's chat is.
TEST_F(MessagesReaderTest, BusinessesAndAutomatedSendersAreLeftOut) {
    const int64_t dentist = db_.oneToOneChat("5550199");
    db_.received(dentist, "5550199", "Reply C to confirm your appointment", 3h);
    const int64_t voicemail = db_.chat({.handles = {"+16505550150"}, .displayName = "Voicemail"});
    db_.received(voicemail, "+16505550150", "You have a new voicemail", 2h);
    const int64_t person = db_.oneToOneChat("+14155550101");
    db_.received(person, "+14155550101", "Can you call me?", 1h);
    const ConversationBatch batch = scan();
    ASSERT_EQ(batch.conversations.size(), 1u);
    EXPECT_EQ(batch.conversations[0].person, "Maria Lopez");
}

TEST_F(MessagesReaderTest, ALinkJoinsTheWordsBeforeItWithItsPreview) {
    // The preview picture lives under the isolated home, so the tilde path given to attach
    // resolves to it.
    const fs::path picture = isolatedHome / "Library/Messages/Attachments/ab/01/G/preview";
    test::writeTestFile(picture, test::pngHeader(600, 315));
    const int64_t chat = db_.oneToOneChat("+14155550101");
    db_.received(chat, "+14155550101", "Look at this place", 2h);
    // The link row comes 20 seconds after the words and is joined with them into one message.
    const int64_t link = db_.message(
        chat,
        {.text = "https://www.airbnb.com/rooms/1",
         .handle = "+14155550101",
         .ago = 2h - 20s,
         .balloonBundleID = "com.apple.messages.URLBalloonProvider",
         .payloadData = test::richLinkArchive({.url = test::ArchivedUrl{.relative = "https://www.airbnb.com/rooms/1"},
                                               .title = " Cabin by the lake "})});
    db_.attach(link, "~/Library/Messages/Attachments/ab/01/G/preview", 90000);

    const ConversationBatch batch = scan();
    const Conversation& c = batch.conversations.at(0);
    ASSERT_EQ(c.messages.size(), 1u);
    const ConversationMessage& merged = c.messages[0];
    // The words and the URL are joined by a blank line; displayText keeps only the words.
    EXPECT_EQ(merged.text, "Look at this place\n\nhttps://www.airbnb.com/rooms/1");
    EXPECT_EQ(merged.displayText, "Look at this place");
    EXPECT_EQ(merged.messageID, link);
    ASSERT_TRUE(merged.linkPreview);
    // The title's surrounding spaces are trimmed.
    EXPECT_EQ(merged.linkPreview->title, "Cabin by the lake");
    EXPECT_EQ(merged.linkPreview->domain, "airbnb.com");
    EXPECT_EQ(merged.linkPreview->url, "https://www.airbnb.com/rooms/1");
    EXPECT_EQ(merged.linkPreview->imagePath, picture.string());
    // The merged message takes the link row's id, and so does the conversation id.
    EXPECT_EQ(c.id, "messages-chat-" + std::to_string(chat) + "-message-" + std::to_string(link));
}

// A space becomes %20, a percent sign not followed by two hex digits becomes %25 (so %zz becomes
// %25zz), a valid escape such as %41 is kept, é becomes its UTF-8 bytes %C3%A9, and angle brackets
// are escaped.
TEST_F(MessagesReaderTest, SmsLinksEncodeWhatAUriCannotHold) {
    const int64_t chat = db_.chat({.displayName = "Odd", .chatIdentifier = "a b%zz%41\u00E9<>"});
    db_.received(chat, "+14155550101", "hi", 1h);
    EXPECT_EQ(scan().conversations.at(0).openURL, "sms:a%20b%25zz%41%C3%A9%3C%3E");
}

TEST_F(MessagesReaderTest, ADatabaseThatCannotBeOpenedOrReadFailsWithTheReason) {
    // Closing the builder first, so its open connection neither holds locks nor leaves unwritten
    // changes during the checks.
    db_.close();
    // Returns the error a scan throws, or nothing if the scan succeeded.
    const auto failure = [&](const fs::path& path) -> std::optional<MessagesReaderError> {
        try {
            MessagesReader(contacts_, "Alex", path).scan(LookbackWindow::seven, {});
        } catch (const MessagesReaderError& error) {
            return error;
        }
        return std::nullopt;
    };
    auto missing = failure(folder_ / "missing.db");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), MessagesReaderError::Kind::fullDiskAccessRequired);
    EXPECT_EQ(std::string(missing->what()), "Nudgerly needs the Messages database from a Mac at " +
                                                (folder_ / "missing.db").string() + " to read your Messages history.");
    // Inside the home folder, the path is written as the user knows it.
    missing = failure(isolatedHome / "Library/Messages/not-copied-yet.db");
    ASSERT_TRUE(missing);
    EXPECT_STREQ(missing->what(),
                 "Nudgerly needs the Messages database from a Mac at ~/Library/Messages/not-copied-yet.db to read your "
                 "Messages history.");
    // The reader must not create the database file when it is absent.
    EXPECT_FALSE(fs::exists(folder_ / "missing.db"));

    // Another program's file, or no database at all: the read says which file it was.
    test::writeTestFile(folder_ / "notes.db", std::string(4096, 'x'));
    {
        // Each database is made inside a block, so its changes are written and its connection
        // closed before the reader opens the file.
        test::ChatDatabase photos(folder_ / "photos.db");
        photos.execute("DROP TABLE chat_message_join; CREATE TABLE photo (name TEXT)");
    }
    // A file that is not SQLite at all, and a SQLite file lacking one of the Messages tables, both
    // fail as notMessagesDatabase, and the message names the file.
    for (const char* name : {"notes.db", "photos.db"}) {
        auto other = failure(folder_ / name);
        ASSERT_TRUE(other) << name;
        EXPECT_EQ(other->kind(), MessagesReaderError::Kind::notMessagesDatabase);
        EXPECT_EQ(std::string(other->what()),
                  (folder_ / name).string() + " is not a Messages database. Copy it again from the Mac.");
    }

    // Older or newer schemas without a column the reader needs.
    {
        test::ChatDatabase older(folder_ / "older.db");
        older.execute("ALTER TABLE message DROP COLUMN is_spam");
    }
    // A missing column surfaces SQLite's own error text after a fixed prefix.
    EXPECT_STREQ(failure(folder_ / "older.db")->what(), "Messages could not be read: no such column: m.is_spam");
    {
        test::ChatDatabase noPayload(folder_ / "no-payload.db");
        noPayload.execute("ALTER TABLE message DROP COLUMN payload_data");
    }
    // Only the per-chat statement needs that one: the scan fails rather than skip every chat.
    EXPECT_STREQ(failure(folder_ / "no-payload.db")->what(),
                 "Messages could not be read: no such column: m.payload_data");
    // Tombstones kept otherwise than Messages keeps them are not copied; the statements meet the table.
    {
        test::ChatDatabase none(folder_ / "no-tombstones.db");
        none.execute("DROP TABLE deleted_messages");
        test::ChatDatabase renamed(folder_ / "renamed-column.db");
        renamed.execute("ALTER TABLE deleted_messages RENAME COLUMN guid TO message_guid");
    }
    EXPECT_STREQ(failure(folder_ / "no-tombstones.db")->what(),
                 "Messages could not be read: no such table: deleted_messages");
    EXPECT_STREQ(failure(folder_ / "renamed-column.db")->what(),
                 "Messages could not be read: no such column: tombstone.guid");
}

// Damages the first page of one of the file's tables; the schema stays readable, so every statement
// compiles.
void damageFirstPage(const fs::path& path, const std::string& table) {
    // Reads the table's root page number from the schema, then overwrites that page in place. It
    // assumes 4096-byte pages, and page numbers count from 1, hence root - 1.
    sqlite3* database = nullptr;
    // ASSERT_* in a void function returns on failure, so the file is left untouched if it cannot
    // be opened.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, ("SELECT rootpage FROM sqlite_schema WHERE name='" + table + "'").c_str(), -1,
                       &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    const int64_t root = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(database);
    // The read-only connection is closed before the file is written, so no cached page masks the
    // damage.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((root - 1) * 4096);
    file << std::string(4096, '\xEE');
}

TEST_F(MessagesReaderTest, ADamagedTableFailsTheScanInsteadOfReadingAsEmpty) {
    const int64_t chat = db_.oneToOneChat("+14155550101");
    // 200 rows of 300 bytes, about 60,000 bytes of text, more than a single 4096-byte page holds,
    // so the root page of the message table indexes other pages and damaging it breaks the whole
    // table.
    for (int i = 0; i < 200; ++i) {
        db_.received(chat, "+14155550101", std::string(300, 'a' + i % 26), std::chrono::minutes(i + 1));
    }
    db_.tombstone(db_.received(chat, "+14155550101", "deleted", 1min));
    db_.close();
    // The copy is taken before either file is damaged, so each file ends up with exactly one
    // damaged table.
    const fs::path copy = folder_ / "copy.db";
    fs::copy_file(path_, copy);
    damageFirstPage(path_, "message");
    // The tombstone list too: it is neither copied in part nor taken as empty.
    damageFirstPage(copy, "deleted_messages");
    // Both files must fail with queryFailed; neither may scan as if its table were empty.
    for (const fs::path& damaged : {path_, copy}) {
        try {
            MessagesReader(contacts_, "Alex", damaged).scan(LookbackWindow::thirty, {});
            FAIL() << "a damaged table was read as an empty one: " << damaged;
        } catch (const MessagesReaderError& error) {
            EXPECT_EQ(error.kind(), MessagesReaderError::Kind::queryFailed);
            EXPECT_STREQ(error.what(), "Messages could not be read: database disk image is malformed");
        }
    }
}

// The builder's connection holds an exclusive lock for 300ms; the scan must wait for it to be
// released rather than fail. The jthread joins when the test ends.
TEST_F(MessagesReaderTest, AWriterHoldingTheFileBrieflyIsWaitedFor) {
    const int64_t chat = db_.oneToOneChat("+14155550101");
    db_.received(chat, "+14155550101", "Hi", 1h);
    // The open exclusive transaction keeps readers out until the commit on the other thread.
    db_.database().execute("BEGIN EXCLUSIVE; UPDATE message SET is_read=1;");
    std::jthread release([&] {
        std::this_thread::sleep_for(300ms);
        db_.database().execute("COMMIT");
    });
    EXPECT_EQ(scan().conversations.size(), 1u);
}

// The stop is requested before either call, so both throw CancelledError. The snapshot holds an
// item, so the removal cannot return early without checking the stop.
TEST_F(MessagesReaderTest, AStopEndsTheScanWithCancellation) {
    const int64_t chat = db_.oneToOneChat("+14155550101");
    db_.received(chat, "+14155550101", "Hi", 1h);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(scan(LookbackWindow::thirty, stop.get_token()), CancelledError);
    EXPECT_THROW(reader().removingDeletedMessages({.items = {{.id = "messages-chat-1-message-1"}}}, stop.get_token()),
                 CancelledError);
}

TEST_F(MessagesReaderTest, ScanningLeavesTheFileAsItWasAndAWalFileReadsTheSame) {
    // Fills both databases with the same rows, including a tombstoned message.
    const auto fill = [](test::MessagesDatabaseBuilder& db) {
        const int64_t maria = db.oneToOneChat("+14155550101");
        db.received(maria, "+14155550101", "Are you coming?", 2h);
        const int64_t group = db.groupChat({"+14155550101", "+14155550102"}, "Climbing");
        db.received(group, "+14155550102", "Anyone up for Sunday?", 1h);
        db.tombstone(db.received(maria, "+14155550101", "deleted", 30min));
    };
    fill(db_);
    db_.close();
    // The main file's bytes before and after the scan must match, so the reader writes nothing.
    const std::string before = readFile(path_);
    const ConversationBatch rollback = scan();
    EXPECT_EQ(readFile(path_), before);
    ASSERT_EQ(rollback.conversations.size(), 2u);

    // The same rows in a WAL file whose writer is still open, its changes not yet in the main file.
    const fs::path walPath = folder_ / "wal" / "chat.db";
    fs::create_directories(walPath.parent_path());
    // The WAL builder reuses the first builder's clock, so the relative times give the same dates
    // and the batches compare equal.
    test::MessagesDatabaseBuilder wal(walPath, test::MessagesDatabaseBuilder::Journal::wal, db_.now());
    fill(wal);
    // The -wal file must exist, so the rows are still only in the log while the reader runs.
    ASSERT_TRUE(fs::exists(walPath.string() + "-wal"));
    const std::string walBefore = readFile(walPath);
    const ConversationBatch fromWal = MessagesReader(contacts_, "Alex", walPath).scan(LookbackWindow::thirty, {});
    EXPECT_EQ(readFile(walPath), walBefore);
    ASSERT_EQ(fromWal.conversations.size(), rollback.conversations.size());
    for (std::size_t i = 0; i < fromWal.conversations.size(); ++i) {
        // The person is compared apart from the JSON, so a difference in names would show even if
        // the JSON leaves them out.
        EXPECT_EQ(fromWal.conversations[i].toJson(), rollback.conversations[i].toJson());
        EXPECT_EQ(fromWal.conversations[i].person, rollback.conversations[i].person);
    }
    EXPECT_EQ(fromWal.messageCount, rollback.messageCount);
}

// Of the seven items, these are dropped: the tombstoned message, a message id that does not exist,
// a real message placed under the wrong chat, and a message in a recovered chat. Kept: the present
// message, an id that is not from Messages, and a Messages-like id whose chat part is not a
// number. Cache entries are pruned the same way.
TEST_F(MessagesReaderTest, RemovingDeletedMessagesKeepsWhatIsStillThere) {
    const int64_t chat = db_.oneToOneChat("+14155550101");
    const int64_t present = db_.received(chat, "+14155550101", "still here", 3h);
    const int64_t tombstoned = db_.received(chat, "+14155550101", "gone", 2h);
    const int64_t recoverable = db_.received(chat, "+14155550101", "in the bin", 1h);
    db_.tombstone(tombstoned);
    db_.markRecoverable(chat, recoverable);
    const int64_t recovered = db_.chat({.handles = {"+14155550102"}, .isRecovered = true});
    const int64_t inRecovered = db_.received(recovered, "+14155550102", "back", 1h);
    // The same id format that scan produces, built from chat and message row ids.
    const auto id = [](int64_t c, int64_t m) { return MessageIdentity{c, m}.conversationID(); };

    // The counts are arbitrary; they must pass through the pruning unchanged.
    ReviewSnapshot snapshot{.messageCount = 9, .clearedCount = 2};
    for (const std::string& itemID :
         {id(chat, present), id(chat, tombstoned), std::string("gmail-thread-abc"), id(chat, 9999),
          id(chat + 100, present), id(recovered, inRecovered), std::string("messages-chat-x-message-1")}) {
        snapshot.items.push_back({.id = itemID});
    }
    snapshot.classificationCache = std::vector<CachedConversationClassification>{
        {.conversationID = id(chat, recoverable)}, {.conversationID = id(chat, present)}};

    const std::optional<ReviewSnapshot> pruned = reader().removingDeletedMessages(snapshot, {});
    ASSERT_TRUE(pruned);
    std::vector<std::string> kept;
    for (const ReviewItem& item : pruned->items) {
        kept.push_back(item.id);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{id(chat, present), "gmail-thread-abc", "messages-chat-x-message-1"}));
    ASSERT_TRUE(pruned->classificationCache);
    ASSERT_EQ(pruned->classificationCache->size(), 1u);
    EXPECT_EQ(pruned->classificationCache->at(0).conversationID, id(chat, present));
    EXPECT_EQ(pruned->messageCount, 9);
    EXPECT_EQ(pruned->clearedCount, 2);

    // Without a cache the result has none either.
    snapshot.classificationCache.reset();
    EXPECT_FALSE(reader().removingDeletedMessages(snapshot, {}).value().classificationCache);

    // With nothing gone there is no pruned snapshot.
    snapshot.items = {{.id = id(chat, present)}, {.id = "gmail-thread-abc"}};
    EXPECT_EQ(reader().removingDeletedMessages(snapshot, {}), std::nullopt);
}

// An empty snapshot, or one with only a cache, returns nullopt without opening the missing file.
// One item, even one not from Messages, makes the reader open the database, and then the missing
// file raises fullDiskAccessRequired.
TEST_F(MessagesReaderTest, RemovingFromAnEmptySnapshotNeverOpensTheDatabase) {
    const MessagesReader nowhere(contacts_, "Alex", folder_ / "missing.db");
    EXPECT_EQ(nowhere.removingDeletedMessages({.messageCount = 3}, {}), std::nullopt);
    ReviewSnapshot cacheOnly{.classificationCache = std::vector<CachedConversationClassification>{}};
    EXPECT_EQ(nowhere.removingDeletedMessages(cacheOnly, {}), std::nullopt);
    try {
        nowhere.removingDeletedMessages({.items = {{.id = "gmail-thread-1"}}}, {});
        FAIL() << "a missing database went unnoticed";
    } catch (const MessagesReaderError& error) {
        EXPECT_EQ(error.kind(), MessagesReaderError::Kind::fullDiskAccessRequired);
    }
}

// Starting from notDetermined, the store asks once and the limited answer counts as granted. When
// the store's request fails, the reader throws ContactsAccessError.
TEST_F(MessagesReaderTest, ContactsAccessIsAskedForThroughTheStore) {
    contacts_->setStatus(ContactsAuthorizationStatus::notDetermined);
    contacts_->setAnswer(ContactsAuthorizationStatus::limited);
    EXPECT_TRUE(reader().requestContacts({}));
    EXPECT_EQ(contacts_->questionsAsked(), 1);
    contacts_->setRequestFailure("The answer could not be saved.");
    // The status is reset, so the second request again asks the store and reaches the failure.
    contacts_->setStatus(ContactsAuthorizationStatus::notDetermined);
    EXPECT_THROW(reader().requestContacts({}), ContactsAccessError);
}

}  // namespace
}  // namespace nudgerly
