/*
 * Lays out a demo home in a new folder: a Messages database filled with generated chats and
 * showcase content, vCard files for all of their contacts, and a stored contacts access decision
 * set to authorized. demoEnvironment points an AppEnvironment at the same data and config folders,
 * which is also how the decision file's path is found, so the environment reads what was written.
 */
#include "demo/DemoHome.h"

#include <stdexcept>

#include "chatdb/VCardWriter.h"
#include "core/Files.h"
#include "demo/DemoShowcase.h"
#include "platform/contacts/ContactsAccessDecision.h"
#include "platform/contacts/VCardContactsStore.h"
#include "storage/AppEnvironment.h"

namespace nudgerly::test {

// Accepts a folder that is missing or empty and throws for a non-empty one, so generated files
// never mix with existing ones; the path is made absolute so the DemoHome paths do not depend on
// the working directory.
DemoHome layOutDemoHome(const std::filesystem::path& folder, const std::string& userFirstName, uint64_t seed,
                        Date now) {
    const std::filesystem::path home = std::filesystem::absolute(folder);
    if (std::filesystem::exists(home) && !std::filesystem::is_empty(home)) {
        throw std::runtime_error(home.string() + " is not empty; the demo home needs a new folder.");
    }
    DemoHome demo{
        .home = home,
        .dataHome = home / ".local" / "share",
        .configHome = home / ".config",
        .database = home / "Library" / "Messages" / "chat.db",
    };
    demo.contactsFolder = VCardContactsStore::contactsFolderIn(demo.dataHome);
    // Taken from demoEnvironment's configuration directory, so the decision is written where that
    // environment will read it.
    demo.accessDecision = demoEnvironment(demo).configurationDirectory / ContactsAccessDecision::fileName;

    std::filesystem::create_directories(demo.database.parent_path());
    MessagesDatabaseBuilder builder(demo.database, MessagesDatabaseBuilder::Journal::rollback, now);
    demo.contents = generateBulk(builder, {.seed = seed,
                                           .chats = 24,
                                           .messages = 320,
                                           .days = 30,
                                           .cardShare = 0.7,
                                           .userFirstName = userFirstName,
                                           .previewFiles = BulkOptions::PreviewFiles::pictures,
                                           .home = home});
    // Showcase content goes into the same database before the builder is closed, after the bulk
    // generation.
    const BulkContents showcase = DemoShowcase::add(builder, home, userFirstName);
    builder.close();
    // Showcase contacts and counts are folded into the bulk totals, so the vCards written below
    // and the reported numbers cover both.
    demo.contents.contacts.insert(demo.contents.contacts.end(), showcase.contacts.begin(), showcase.contacts.end());
    demo.contents.chats += showcase.chats;
    demo.contents.messages += showcase.messages;
    demo.contents.linkPreviews += showcase.linkPreviews;
    writeVCards(demo.contactsFolder, demo.contents.contacts);
    // The decision's folder is created as a private directory first, and the file is then written
    // atomically into it.
    createPrivateDirectories(demo.accessDecision.parent_path());
    writeFileAtomically(demo.accessDecision,
                        ContactsAccessDecision{.status = ContactsAuthorizationStatus::authorized}.encoded());
    return demo;
}

AppEnvironment demoEnvironment(const DemoHome& demo) {
    return AppEnvironment::withHomes(AppInfo(AppInfo::compiledDefaults()), demo.dataHome, demo.configHome);
}

}  // namespace nudgerly::test
