/*
 * Builds the one-line explanation shown on each permission row for Contacts, Messages and Gmail
 * from that source's current state. Each function maps a state to a RowSentence, and only the
 * granted Messages row and the connected Gmail row pass true as its second field. The Contacts row
 * adds how many vCard files were counted, once a count exists.
 */
#include "state/PermissionRowSentences.h"

#include "platform/system/UserFolders.h"
#include "sources/messages/MessagesReaderError.h"

namespace nudgerly {
namespace {

// Where the names come from, after the granted row's sentence.
std::string contactsBookText(const std::optional<ContactsBook>& book) {
    if (!book) {
        return {};  // not counted yet
    }
    const std::string folder = UserFolders::shown(book->folder);
    if (book->cards == 0) {
        return " No vCard files are in " + folder + " yet.";
    }
    // Three cards give " Names come from the vCard files in <folder> (3 cards)."; one card gives
    // "(1 card).".
    return " Names come from the vCard files in " + folder + " (" + std::to_string(book->cards) +
           (book->cards == 1 ? " card)." : " cards).");
}

}  // namespace

RowSentence contactsRowSentence(ContactsPermission permission, const std::optional<ContactsBook>& book) {
    switch (permission) {
        case ContactsPermission::notDetermined:
            return {"Required to identify people and filter unknown Messages senders."};
        case ContactsPermission::granted: return {"Required contact access is available." + contactsBookText(book)};
        case ContactsPermission::limited:
            return {"Limited access is available. Unshared contacts are treated as unknown senders."};
        // Denied leaves the switch and takes the sentence below, as would any value the switch
        // does not list.
        case ContactsPermission::denied: break;
    }
    return {"Required access was not granted. Enable Contacts to continue."};
}

RowSentence messagesRowSentence(MessagesPermission permission, const std::filesystem::path& database) {
    switch (permission) {
        case MessagesPermission::denied:
            return {"Nudgerly reads the Messages database copied from a Mac. Put it at " +
                    UserFolders::shown(database) + ", then check again."};
        case MessagesPermission::notMessagesDatabase: return {notMessagesDatabaseSentence(database)};
        case MessagesPermission::granted: break;
    }
    return {"Messages database found", true};
}

RowSentence gmailRowSentence(const GmailConnectionStatus& status, bool disconnecting, bool authorizing,
                             ContactsPermission contacts) {
    // Connected is checked first, so disconnectGmail clears connected before publishing the
    // disconnecting flag; otherwise this row would keep showing the account.
    if (status.connected) {
        return {status.email.value_or("Connected with read-only access"), true};
    }
    if (disconnecting) {
        return {"Removing Nudgerly's saved Gmail authorization."};
    }
    if (authorizing) {
        return {"Waiting for Google sign-in. If no browser window appeared, cancel this attempt and try again."};
    }
    if (status.configured) {
        return {allowsReadingContacts(contacts) ? "Ready to request read-only Gmail access."
                                                : "Grant Contacts access before connecting Gmail."};
    }
    // With no usable client, the row shows the client's problem text, or an empty sentence when
    // none was given.
    return {status.clientProblem.value_or("")};
}

}  // namespace nudgerly
