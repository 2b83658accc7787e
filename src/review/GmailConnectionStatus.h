#pragma once

#include <optional>
#include <string>

namespace nudgerly {

struct GmailConnectionStatus {
    bool configured = false;  // an OAuth client configuration was found
    bool connected = false;   // tokens are held for an account
    std::optional<std::string> email;
    std::optional<std::string> clientProblem;  // without a usable client, the sentence saying what to do
    bool usersOwnClient = false;               // the client is the user's own file, not one shipped

    friend bool operator==(const GmailConnectionStatus&, const GmailConnectionStatus&) = default;
};

}  // namespace nudgerly
