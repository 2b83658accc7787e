/*
 * Builds each GmailError kind with the sentence the user reads as what(). Only
 * authorizationRejected and google pass a third argument, so value() stays empty for every other
 * kind, and two errors of those kinds compare equal whatever their sentences.
 */
#include "sources/gmail/oauth/GmailError.h"

#include "platform/system/UserFolders.h"
#include "sources/gmail/oauth/OAuthClientFile.h"

namespace nudgerly {

// The sentence adds a lead-in before the callback's error, while value() keeps the bare error for
// equality and for callers that inspect it.
GmailError GmailError::authorizationRejected(const std::string& error) {
    return {Kind::authorizationRejected, "Gmail authorization was not completed: " + error, error};
}

GmailError GmailError::google(const std::string& message) {
    // The message serves as both the sentence and the value, so two google errors are equal only
    // when their messages match exactly.
    return {Kind::google, message, message};
}

GmailError GmailError::invalidOAuthClient() {
    return {Kind::invalidOAuthClient, "That file is not a Google Desktop OAuth client."};
}

GmailError GmailError::missingOAuthClient(const std::filesystem::path& dataFolder) {
    // The sentence names the full expected path, the data folder joined with
    // OAuthClientFile::dataFileName, as UserFolders::shown formats it.
    return {Kind::missingOAuthClient,
            "Gmail needs a Google OAuth client file. Save a \u201CDesktop app\u201D client as " +
                UserFolders::shown(dataFolder / OAuthClientFile::dataFileName) + ", then try again."};
}

GmailError GmailError::unusableOAuthClientFile(const std::filesystem::path& file) {
    return {Kind::unusableOAuthClientFile,
            UserFolders::shown(file) + " is not a Google OAuth client file for a desktop app."};
}

GmailError GmailError::notConnected() {
    return {Kind::notConnected, "Connect Gmail before refreshing."};
}

GmailError GmailError::invalidAuthorizationResponse() {
    return {Kind::invalidAuthorizationResponse, "Google returned an invalid or expired authorization response."};
}

GmailError GmailError::authorizationPageDidNotOpen() {
    return {Kind::authorizationPageDidNotOpen,
            "Nudgerly could not open Google sign-in. Open your default browser, then try Connect Gmail again."};
}

GmailError GmailError::loopbackFailed() {
    return {Kind::loopbackFailed, "Nudgerly could not run its private OAuth callback."};
}

GmailError GmailError::loopbackTimedOut() {
    return {Kind::loopbackTimedOut, "Gmail authorization timed out. Try connecting again."};
}

}  // namespace nudgerly
