#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sources/gmail/oauth/OAuthClient.h"

namespace nudgerly {

// The client the Gmail sign-in uses, and where it was found.
struct LoadedOAuthClient {
    std::optional<OAuthClient> client;
    // The client is the user's own, from the data folder, rather than one shipped with the program.
    bool usersOwn = false;
    // Without a client: the sentence that tells the user what to do about the data folder's file.
    std::optional<std::string> problem;

    friend bool operator==(const LoadedOAuthClient&, const LoadedOAuthClient&) = default;
};

// A client file in the layouts the identity provider hands out: a desktop client under "installed",
// a web client under "web", or the client record itself at the top level.
struct OAuthClientFile {
    // Shipped with the program, in its resource folder; wins over the user's file.
    static constexpr std::string_view resourceFileName = "GoogleOAuth.json";
    // Placed by the user in the data folder.
    static constexpr std::string_view dataFileName = "google-oauth-client.json";

    std::optional<OAuthClient> installed;
    std::optional<OAuthClient> web;
    std::optional<OAuthClient> direct;

    // Never fails: a top level that holds no client gives a file with no members.
    static OAuthClientFile fromJson(const nlohmann::json& value);

    // "installed", else "web", else the bare record.
    std::optional<OAuthClient> client() const;

    // The client in the file at `path`, read only when it is the program's own (`ownFile`: no link in
    // its place). Throws FileSystemError when the file cannot be read (ENOENT: it is not there) and
    // GmailError::unusableOAuthClientFile when it is not JSON or holds no client.
    static OAuthClient read(const std::filesystem::path& path, bool ownFile);

    // The client of the first file that yields one: the resource folder's file, then the data
    // folder's. Without a client, the problem names the data folder's file: not there, or not usable.
    // Nothing is thrown.
    static LoadedOAuthClient loadClient(const std::optional<std::filesystem::path>& resourceFolder,
                                        const std::filesystem::path& dataFolder);

    friend bool operator==(const OAuthClientFile&, const OAuthClientFile&) = default;
};

}  // namespace nudgerly
