#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/contacts/ContactsBook.h"
#include "platform/contacts/ContactsPermission.h"
#include "review/GmailConnectionStatus.h"
#include "sources/messages/MessagesPermission.h"

namespace nudgerly {

// What a permission row of the accounts page says. A row whose source is set up says when it was last
// refreshed after its sentence, which the window adds as it draws, as that label follows the clock.
struct RowSentence {
    std::string text;
    bool followedByLastRefresh = false;

    friend bool operator==(const RowSentence&, const RowSentence&) = default;
};

// The sentences of the Contacts, Messages and Gmail rows, published with the state (worked out by
// StatePublisher whenever what they say changes); each is decided by its function below alone.
struct PermissionRowSentences {
    RowSentence contacts;
    RowSentence messages;
    RowSentence gmail;

    friend bool operator==(const PermissionRowSentences&, const PermissionRowSentences&) = default;
};

RowSentence contactsRowSentence(ContactsPermission permission, const std::optional<ContactsBook>& book);
// `database` is where the program looks for the Messages database.
RowSentence messagesRowSentence(MessagesPermission permission, const std::filesystem::path& database);
RowSentence gmailRowSentence(const GmailConnectionStatus& status, bool disconnecting, bool authorizing,
                             ContactsPermission contacts);

}  // namespace nudgerly
