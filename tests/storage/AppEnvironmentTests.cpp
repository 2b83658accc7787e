/*
 * Checks that environments built under a root folder get separate data, configuration and secret
 * stores, with folder and keychain-service names taken from the root and the app info. Building an
 * environment writes nothing to disk, settings reach disk only when flushed, and a later
 * environment over the same root reads back what earlier ones stored. Building also removes old
 * temporary files left by interrupted saves, including in folders and a settings file reached
 * through symbolic links. The process environment is checked against the user folders isolated
 * before any test runs.
 */
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "files/TempDir.h"
#include "storage/AppEnvironment.h"
#include "storage/AppFiles.h"
#include "support/TestEnvironment.h"

namespace nudgerly {
namespace {

namespace fs = std::filesystem;

// This namespace-scope initializer runs before main, and so before any test, which lets forProcess
// in the last test resolve under this isolated folder instead of the real user folders.
const fs::path& isolatedHome = test::isolateUserFolders();

TEST(AppEnvironmentTests, TwoEnvironmentsSideBySideShareNothing) {
    test::TempDir first;
    test::TempDir second;
    const AppEnvironment one = AppEnvironment::underRoot(first.path());
    // The second environment gets a bundle identifier, and the expectations below show it appended
    // to both the data folder name and the keychain service, so the two environments cannot
    // collide even under one root.
    const AppEnvironment other =
        AppEnvironment::underRoot(second.path(), AppInfo(nlohmann::json{{"CFBundleIdentifier", "com.example.dev"}}));

    EXPECT_EQ(one.dataDirectory, first / "data" / "Nudgerly");
    EXPECT_EQ(one.configurationDirectory, first / "config" / "Nudgerly");
    EXPECT_EQ(other.dataDirectory, second / "data" / "Nudgerly-com.example.dev");
    EXPECT_EQ(other.names.keychainService, "com.nudgerly.local.com.example.dev");
    EXPECT_FALSE(fs::exists(one.dataDirectory));  // building one creates nothing

    one.settings->setString("selectedModelPack", "large");
    one.secrets.save("tokens", "gmail-oauth-tokens");
    // Values written through one environment are absent from the other, so each has its own
    // settings store and secret store.
    EXPECT_EQ(other.settings->string("selectedModelPack"), std::nullopt);
    EXPECT_EQ(other.secrets.load("gmail-oauth-tokens"), std::nullopt);

    // A later environment over the same folders finds what the first one stored.
    one.settings->flush();
    // The flush just before this is needed because settings stay in memory until flushed, while
    // the secret is found without any flush, so a secret save already reached disk.
    const AppEnvironment again = AppEnvironment::underRoot(first.path());
    EXPECT_EQ(again.settings->string("selectedModelPack"), "large");
    EXPECT_EQ(again.secrets.load("gmail-oauth-tokens"), "tokens");
    // The settings file exists only because of the flush; the assertion on data creation earlier
    // shows that building wrote nothing.
    EXPECT_TRUE(fs::exists(AppFiles::settingsFile(one.configurationDirectory)));
}

// Each leftover is named like a temporary copy from a save: a leading dot, the target's name, then
// a .tmp- suffix. They sit in the data folder, the configuration folder and the per-service
// secrets folder, and each is backdated a minute so it does not look freshly written.
TEST(AppEnvironmentTests, StartingRemovesWhatStoppedSavesLeftInTheProgramsFolders) {
    test::TempDir root;
    const AppEnvironment first = AppEnvironment::underRoot(root.path());
    first.settings->setString("queue-sort", "oldest");
    first.settings->flush();
    first.secrets.save("tokens", "gmail-oauth-tokens");
    // Secrets live one level down, in a folder named after the keychain service, so a leftover
    // there shows that the sweep reaches into it.
    const fs::path secretsFolder =
        AppFiles::secretsDirectory(first.configurationDirectory) / first.names.keychainService;
    const std::vector<fs::path> leftovers = {first.dataDirectory / ".messages-snapshot.json.tmp-Ab12Cd",
                                             first.configurationDirectory / ".settings.json.tmp-Ef34Gh",
                                             secretsFolder / ".gmail-oauth-tokens.tmp-Ij56Kl"};
    for (const fs::path& file : leftovers) {
        test::writeTestFile(file, "a whole copy");
        test::backdate(file, std::chrono::minutes(1));
    }

    // Building again runs the sweep. The real settings and secret read back afterwards, so only
    // the temporary names were removed.
    const AppEnvironment again = AppEnvironment::underRoot(root.path());
    for (const fs::path& file : leftovers) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    EXPECT_EQ(again.settings->string("queue-sort"), "oldest");
    EXPECT_EQ(again.secrets.load("gmail-oauth-tokens"), "tokens");
}

TEST(AppEnvironmentTests, FoldersAndASettingsFileLinkedToTheUsersOwnAreSweptWhereTheyAre) {
    test::TempDir root;
    const AppEnvironment plain = AppEnvironment::underRoot(root.path());
    // The data folder on another disk, the configuration folder and the settings file with the dotfiles.
    const fs::path disk = root / "disk";
    const fs::path dotfiles = root / "dotfiles";
    // All three link targets are made owner-only before anything is linked to them.
    for (const fs::path& folder : {disk / "Nudgerly", dotfiles / "Nudgerly", dotfiles / "files"}) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
    }
    // Only the parent folders are created, because the directory symlinks are then made at the
    // data and configuration paths themselves.
    fs::create_directories(plain.dataDirectory.parent_path());
    fs::create_directories(plain.configurationDirectory.parent_path());
    fs::create_directory_symlink(disk / "Nudgerly", plain.dataDirectory);
    fs::create_directory_symlink(dotfiles / "Nudgerly", plain.configurationDirectory);
    test::writeTestFile(dotfiles / "files" / "nudgerly.json", R"({"queue-sort": "oldest"})");
    // The settings file is a link into a third folder, away from the linked configuration folder.
    fs::create_symlink(dotfiles / "files" / "nudgerly.json", AppFiles::settingsFile(plain.configurationDirectory));
    // There is one leftover in each real target. The third lies beside the settings file's target,
    // so the sweep must follow the settings link to that file's own folder.
    const std::vector<fs::path> leftovers = {disk / "Nudgerly" / ".messages-snapshot.json.tmp-Ab12Cd",
                                             dotfiles / "Nudgerly" / ".other.json.tmp-Ef34Gh",
                                             dotfiles / "files" / ".nudgerly.json.tmp-Ij56Kl"};
    for (const fs::path& file : leftovers) {
        test::writeTestFile(file, "a whole copy");
        test::backdate(file, std::chrono::minutes(1));
    }

    const AppEnvironment linked = AppEnvironment::underRoot(root.path());
    for (const fs::path& file : leftovers) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    EXPECT_EQ(linked.settings->string("queue-sort"), "oldest");
    linked.settings->setString("queue-sort", "newest");
    linked.settings->flush();
    // After the flush the settings path is still a symlink, so the save wrote through the link
    // instead of replacing it. The fresh environment on the next line then reads the new value
    // through it.
    EXPECT_TRUE(fs::is_symlink(AppFiles::settingsFile(linked.configurationDirectory)));
    EXPECT_EQ(AppEnvironment::underRoot(root.path()).settings->string("queue-sort"), "newest");
}

TEST(AppEnvironmentTests, TheProcessEnvironmentFollowsTheUserFoldersWhenBuilt) {
    const AppEnvironment environment = AppEnvironment::forProcess();
    // forProcess must take its info from the installed app info and its folder name from the names
    // that info gives.
    EXPECT_EQ(environment.info.dictionary(), AppInfo::installed().dictionary());
    EXPECT_EQ(environment.dataDirectory, isolatedHome / "data" / environment.names.applicationSupportDirectoryName);
    EXPECT_EQ(environment.configurationDirectory,
              isolatedHome / "config" / environment.names.applicationSupportDirectoryName);
}

}  // namespace
}  // namespace nudgerly
