/*
 * Builds the program's state object from real parts and owns the clock and worker pool it runs on.
 * The constructor makes the vCard contacts store first, because the Messages source is built from
 * the same store and both go into the state. The classifier and download-manager factories capture
 * the data folder and install folders by value, but hold the main queue by reference, so that
 * queue must outlive the state object. The state object is destroyed in finish, before the workers
 * stop, and the destructor runs finish with the default bound.
 */
#include "app/AppComposition.h"

#include "app/GmailServiceSource.h"
#include "app/MessagesReaderSource.h"
#include "localmodel/LocalModelClient.h"
#include "platform/contacts/VCardContactsStore.h"
#include "platform/net/HttpClient.h"
#include "platform/system/InstallLocations.h"
#include "platform/system/UrlOpener.h"
#include "sources/messages/MessagesDatabasePath.h"
#include "sources/messages/MessagesPermission.h"
#include "state/DesktopOpener.h"

namespace nudgerly {

AppComposition::AppComposition(const AppEnvironment& environment, MainQueue& mainQueue,
                               std::shared_ptr<Clipboard> clipboard,
                               std::shared_ptr<ContactsAccessPrompt> contactsPrompt, const ModelCatalog& catalog,
                               const InstallFolders& folders) {
    // A copy, so the factory lambdas below can capture it by value and keep it after the
    // environment is gone.
    const std::filesystem::path dataDirectory = environment.dataDirectory;
    // The data folder is the data home followed by the program's folder name; the cards live beside it.
    auto contacts = std::make_shared<VCardContactsStore>(
        VCardContactsStore::contactsFolderIn(dataDirectory.parent_path()), environment.configurationDirectory,
        mainQueue, std::move(contactsPrompt),
        VCardContactsStore::Limits{.keptDigests = dataDirectory / CardDigestsFile::fileName});
    // executor_ and clock_ are members already built by the time this body runs.
    state_ = std::make_unique<AppState>(AppStateDependencies{
        .mainQueue = mainQueue,
        .executor = executor_,
        .clock = clock_,
        .settings = environment.settings,
        .info = environment.info,
        .dataDirectory = dataDirectory,
        .catalog = catalog,
        .contacts = contacts,
        .messagesPermission = [] { return currentMessagesPermission(); },
        .messages = makeMessagesReaderSource(contacts),
        .gmail = makeGmailServiceSource({
            .resourceFolder = folders.resources,
            .dataDirectory = dataDirectory,
            .secrets = environment.secrets,
            .http = std::make_shared<CurlHttpClient>(),
            .urlOpener = std::make_shared<XdgUrlOpener>(),
            .mainQueue = mainQueue,
            .clock = clock_,
        }),
        .makeClassifier =
            [dataDirectory, folders, &mainQueue](const ModelPack& pack) {
                // Each call makes a fresh model client for the given pack, over the private
                // runtime library and resource folders, either of which may be absent.
                auto client = std::make_shared<LocalModelClient>(pack, LocalModelClientSettings{
                                                                           .dataFolder = dataDirectory,
                                                                           .runtimeFolder = folders.privateLibrary,
                                                                           .resourceFolder = folders.resources,
                                                                       });
                return std::make_shared<ConversationClassifier>(std::move(client), mainQueue);
            },
        .makeDownloadManager = downloadManagerFactory(dataDirectory, mainQueue),
        .clipboard = std::move(clipboard),
        .opener = std::make_shared<DesktopOpener>(),
        .messagesDatabase = messagesDatabasePath(),
    });
}

AppStateDependencies::DownloadManagerFactory AppComposition::downloadManagerFactory(
    std::filesystem::path dataDirectory, MainQueue& mainQueue, DownloadConfiguration configuration) {
    // Without a transport of ours, a manager transfers over curl on workers of its own, which it stops
    // when it goes.
    return [dataDirectory = std::move(dataDirectory), &mainQueue,
            configuration = std::move(configuration)](const ModelPack& pack) {
        // Each manager gets its own copy of the configuration and keeps its packs under the data
        // folder.
        return std::make_unique<ModelDownloadManager>(ModelDownloadManager::Dependencies{
            .mainQueue = mainQueue, .pack = pack, .rootDirectory = dataDirectory, .configuration = configuration});
    };
}

bool AppComposition::finish(std::chrono::milliseconds bound) {
    // The state object goes first, so jobs it started are among those the stop below waits for.
    state_.reset();
    return executor_.stop(bound);
}

AppComposition::~AppComposition() {
    // The default bound is used here, so a caller that needs its own bound, or must not wait,
    // calls finish itself or ends the process instead.
    finish(BackgroundExecutor::defaultStopBound);
}

}  // namespace nudgerly
