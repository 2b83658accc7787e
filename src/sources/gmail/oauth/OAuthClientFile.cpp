#include "sources/gmail/oauth/OAuthClientFile.h"

#include <cerrno>
#include <cstddef>

#include "core/FileSystemError.h"
#include "core/Files.h"
#include "sources/gmail/oauth/GmailError.h"

namespace nudgerly {
namespace {

namespace fs = std::filesystem;

// A client file is a few hundred bytes; anything far larger is not one, and is not read whole.
constexpr std::size_t largestClientFile = 1 << 20;

struct Wrapper {
    std::optional<OAuthClient> installed;
    std::optional<OAuthClient> web;

    static Wrapper fromJson(const nlohmann::json& value) {
        const auto& object = Json::object(value);
        return {.installed = Json::optional<OAuthClient>(object, "installed"),
                .web = Json::optional<OAuthClient>(object, "web")};
    }
};

}  // namespace

OAuthClientFile OAuthClientFile::fromJson(const nlohmann::json& value) {
    try {
        const Wrapper wrapper = Wrapper::fromJson(value);
        if (wrapper.installed || wrapper.web) {
            return {.installed = wrapper.installed, .web = wrapper.web};
        }
    } catch (const JsonDecodingError&) {
        // Not a wrapper; the top level may be the client itself.
    }
    try {
        return {.direct = OAuthClient::fromJson(value)};
    } catch (const JsonDecodingError&) {
        return {};
    }
}

std::optional<OAuthClient> OAuthClientFile::client() const {
    if (installed) {
        return installed;
    }
    if (web) {
        return web;
    }
    return direct;
}

// The user's file is one of the program's own, never read through a link: a client from elsewhere
// would send the sign-in to addresses of someone else's choosing.
OAuthClient OAuthClientFile::read(const fs::path& path, bool ownFile) {
    const std::string bytes = ownFile ? readOwnFile(path, largestClientFile) : readFile(path, largestClientFile);
    std::optional<OAuthClient> client;
    try {
        client = fromJson(parseJson(bytes)).client();
    } catch (const JsonDecodingError&) {
        // Not JSON: no client, said below.
    }
    if (!client) {
        throw GmailError::unusableOAuthClientFile(path);
    }
    return *client;
}

LoadedOAuthClient OAuthClientFile::loadClient(const std::optional<fs::path>& resourceFolder,
                                              const fs::path& dataFolder) {
    if (resourceFolder) {
        try {
            return {.client = read(*resourceFolder / resourceFileName, false)};
        } catch (const UserFacingError&) {
            // A shipped file without a client lets the user's file count.
        }
    }
    const fs::path usersFile = dataFolder / dataFileName;
    try {
        return {.client = read(usersFile, true), .usersOwn = true};
    } catch (const FileSystemError& error) {
        if (error.errorNumber() == ENOENT) {
            return {.problem = GmailError::missingOAuthClient(dataFolder).what()};
        }
        // There, but not a file the program may read as its own: a folder, a link, an unreadable file.
        return {.problem = GmailError::unusableOAuthClientFile(usersFile).what()};
    } catch (const GmailError& error) {
        return {.problem = error.what()};
    }
}

}  // namespace nudgerly
