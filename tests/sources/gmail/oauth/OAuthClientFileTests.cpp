/*
 * Tests how OAuthClientFile reads a Google OAuth client from JSON, whether it sits under
 * "installed", under "web" or at the top level. They also test how loadClient chooses between a
 * shipped file and the user's own. The helpers client, expected and read build the JSON, the
 * OAuthClient it should yield, and the parsed file. loadClient gives either a client, with
 * usersOwn marking the user's file, or a problem string taken from a GmailError message.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/JsonCoding.h"
#include "files/TempDir.h"
#include "platform/system/UserFolders.h"
#include "sources/gmail/oauth/GmailError.h"
#include "sources/gmail/oauth/OAuthClientFile.h"

namespace nudgerly {
namespace {

// Adds a project_id that the expected client does not list, so every parse here also checks that
// an extra key does not stop a match.
std::string client(const std::string& id) {
    return R"({"client_id":")" + id +
           R"(","project_id":"p","client_secret":"s","auth_uri":"https://auth.example/o","token_uri":"https://token.example/t"})";
}

OAuthClient expected(const std::string& id) {
    return {.clientID = id,
            .clientSecret = "s",
            .authURI = "https://auth.example/o",
            .tokenURI = "https://token.example/t"};
}

OAuthClientFile read(const std::string& json) {
    return OAuthClientFile::fromJson(parseJson(json));
}

TEST(OAuthClientFileTests, TheThreeLayouts) {
    // With both wrappers present, client() gives the "installed" one, while the "web" one is still
    // kept in its own field.
    const auto both = read(R"({"installed":)" + client("desktop") + R"(,"web":)" + client("web") + "}");
    EXPECT_EQ(both.client(), expected("desktop"));
    EXPECT_EQ(both.web, expected("web"));
    EXPECT_EQ(both.direct, std::nullopt);

    EXPECT_EQ(read(R"({"web":)" + client("web") + "}").client(), expected("web"));
    // A bare client fills only direct, so the whole file equals one with just that field set.
    EXPECT_EQ(read(client("bare")), (OAuthClientFile{.direct = expected("bare")}));

    // Four keys that are present but empty still give a client, and it equals a default
    // OAuthClient.
    const auto empty = read(R"({"client_id":"","client_secret":"","auth_uri":"","token_uri":""})");
    EXPECT_EQ(empty.client(), OAuthClient{});
}

TEST(OAuthClientFileTests, AnIncompleteWrappedClientFallsBackToTheTopLevel) {
    const std::string incomplete = R"({"client_id":"x","client_secret":"s","auth_uri":"a"})";
    // Without token_uri the wrapped client is dropped, and with nothing at the top level the file
    // comes out empty.
    EXPECT_EQ(read(R"({"installed":)" + incomplete + "}"), OAuthClientFile{});
    // The bare reading still finds the four keys at the top level.
    const auto mixed = read(
        R"({"installed":)" + incomplete +
        R"(,"client_id":"top","client_secret":"s","auth_uri":"https://auth.example/o","token_uri":"https://token.example/t"})");
    EXPECT_EQ(mixed, (OAuthClientFile{.direct = expected("top")}));
    // Null wrappers, a non-object root and a non-string value each give an empty file, not an
    // exception.
    EXPECT_EQ(read(R"({"installed":null,"web":null})"), OAuthClientFile{});
    EXPECT_EQ(read(R"([1,2])"), OAuthClientFile{});
    EXPECT_EQ(read(R"({"client_id":5,"client_secret":"s","auth_uri":"a","token_uri":"t"})"), OAuthClientFile{});
}

TEST(OAuthClientFileTests, LoadClientPrefersTheShippedFileAndSkipsUnusableOnes) {
    test::TempDir root;
    const auto resources = root / "share";
    const auto data = root / "data";
    // The problem text is built from the data folder.
    const LoadedOAuthClient missing{.problem = GmailError::missingOAuthClient(data).what()};
    EXPECT_EQ(OAuthClientFile::loadClient(resources, data), missing);  // neither folder exists

    test::writeTestFile(data / "google-oauth-client.json", R"({"installed":)" + client("user") + "}");
    const LoadedOAuthClient users{.client = expected("user"), .usersOwn = true};
    // With no resources folder, the user's file is used and is marked as the user's own.
    EXPECT_EQ(OAuthClientFile::loadClient(std::nullopt, data), users);
    EXPECT_EQ(OAuthClientFile::loadClient(resources, data), users);

    test::writeTestFile(resources / "GoogleOAuth.json", R"({"installed":)" + client("shipped") + "}");
    // A usable shipped file wins over the user's file and is not marked as the user's own.
    EXPECT_EQ(OAuthClientFile::loadClient(resources, data), LoadedOAuthClient{.client = expected("shipped")});

    // A shipped file without a client lets the user's file count.
    test::writeTestFile(resources / "GoogleOAuth.json", R"({"other":1})");
    EXPECT_EQ(OAuthClientFile::loadClient(resources, data), users);
    std::filesystem::remove(data / "google-oauth-client.json");
    EXPECT_EQ(OAuthClientFile::loadClient(resources, data), missing);
}

// A user's file that is there but holds no client says so, naming the file, rather than asking for one.
TEST(OAuthClientFileTests, AUsersFileWithoutAClientIsToldApartFromNoFile) {
    test::TempDir root;
    const auto data = root / "data";
    const auto file = data / "google-oauth-client.json";
    // The expected problem names the file through UserFolders::shown, not as a raw path.
    const std::string unusable = UserFolders::shown(file) + " is not a Google OAuth client file for a desktop app.";
    EXPECT_EQ(GmailError::unusableOAuthClientFile(file).what(), unusable);
    const std::string incomplete = R"({"client_id":"x","client_secret":"s","auth_uri":"a"})";
    // Text that is not JSON, a client under an unknown key, an incomplete client and an empty file
    // each count as unusable, not as missing.
    for (const std::string& contents :
         {std::string("this is not JSON"), std::string(R"({"other":)") + client("x") + "}",
          R"({"installed":)" + incomplete + "}", std::string()}) {
        test::writeTestFile(file, contents);
        EXPECT_EQ(OAuthClientFile::loadClient(std::nullopt, data), LoadedOAuthClient{.problem = unusable}) << contents;
    }

    // So does one that cannot be read as the program's own: a folder or a link in its place.
    std::filesystem::remove(file);
    // A directory at the file's path is reported as unusable too.
    std::filesystem::create_directories(file);
    EXPECT_EQ(OAuthClientFile::loadClient(std::nullopt, data), LoadedOAuthClient{.problem = unusable});
    std::filesystem::remove(file);
    test::writeTestFile(root / "elsewhere.json", R"({"installed":)" + client("linked") + "}");
    // A link to a valid client file is also refused as unusable.
    std::filesystem::create_symlink(root / "elsewhere.json", file);
    EXPECT_EQ(OAuthClientFile::loadClient(std::nullopt, data), LoadedOAuthClient{.problem = unusable});
}

TEST(OAuthClientFileTests, TheClientEncodesWithItsFourKeys) {
    // The encoding has only the four keys, so the project_id carried by client() JSON does not
    // appear.
    EXPECT_EQ(
        expected("id").toJson(),
        parseJson(
            R"({"client_id":"id","client_secret":"s","auth_uri":"https://auth.example/o","token_uri":"https://token.example/t"})"));
    EXPECT_EQ(OAuthClient::fromJson(expected("id").toJson()), expected("id"));
}

}  // namespace
}  // namespace nudgerly
