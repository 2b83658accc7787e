/*
 * Builds an AppState over fakes for tests and owns it. The constructor fills a catalogue of two
 * small packs whose identifiers match the built-in ones. construct() destroys any earlier state
 * and wires the dependencies, taking override members where set, and build() then runs queued work
 * until the saved queues have loaded. destroy() resets the state and settles, so queued work left
 * over is run before another state is made; tests change public members between constructions.
 */
#include "support/AppStateHarness.h"

#include "core/Sha256.h"
#include "modelpacks/ModelVerification.h"
#include "sources/messages/MessagesPermission.h"
#include "storage/SnapshotStore.h"

namespace nudgerly::test {
namespace {

// install() and the catalogue both take a pack's bytes from this, so an installed file matches the
// catalogue's size and hash.
std::string packContents(const std::string& identifier) {
    return "GGUF model bytes of " + identifier;
}

}  // namespace

// Starts from the default pack and takes every naming field from the identifier. byteCount and
// sha256 come from `contents`, so a file holding exactly those bytes passes verification.
ModelPack smallPack(std::string identifier, const std::string& contents) {
    ModelPack pack = ModelPack::nudgerlyDefault();
    pack.identifier = std::move(identifier);
    pack.displayName = "Test " + pack.identifier;
    pack.repository = "example/" + pack.identifier;
    pack.filename = pack.identifier + ".gguf";
    pack.sourceURL = "https://models.example/" + pack.filename;
    pack.byteCount = static_cast<int64_t>(contents.size());
    pack.sha256 = Sha256::hexDigest(contents);
    return pack;
}

// dataDirectory and contacts are initialised from root and queue, which the class declares
// earlier, so those are already constructed. The local model answers nothingOwed and reports
// itself missing.
AppStateHarness::AppStateHarness()
    : dataDirectory(root.path() / "data"),
      contacts(std::make_shared<FakeContactsStore>(queue)),
      messagesDatabase(root.path() / "home/Library/Messages/chat.db"),
      localModel(std::make_shared<ScriptedLocalModel>(
          [](auto, const Conversation&, std::stop_token) { return nothingOwed(); }, ModelAvailability::missing())),
      catalog{
          .defaultPackIdentifier = ModelPack::nudgerlyDefault().identifier,
          .packs = {
              smallPack(ModelPack::nudgerlyDefault().identifier, packContents(ModelPack::nudgerlyDefault().identifier)),
              smallPack(ModelPack::nudgerlyLarge().identifier, packContents(ModelPack::nudgerlyLarge().identifier))}} {}

AppStateHarness::~AppStateHarness() {
    // Destroying here drains the state's remaining work while queue and executor, destroyed only
    // after this body, still exist.
    destroy();
}

AppState& AppStateHarness::build() {
    construct();
    // Built once the saved queues, read by its first jobs, are in; what they changed is still to be heard.
    const auto loading = [this] { return app_->state().isLoadingSavedQueues; };
    // With workers, jobs run on other threads, so only the main queue is stepped until loading
    // ends. Otherwise the loop runs one executor job or one main-queue item at a time and stops
    // once loading ends or both are empty, leaving later work queued.
    if (workers) {
        queue.runUntil([&] { return !loading(); });
    }
    while (loading() && (executor.runNext() || queue.runOne())) {
    }
    return *app_;
}

AppState& AppStateHarness::construct() {
    destroy();
    // Copying the pointer here lets the classifier factory use the model current at construction,
    // even if a test later replaces localModel.
    const auto model = localModel;
    AppStateDependencies dependencies{
        .mainQueue = queue,
        .executor = workers ? *workers : static_cast<BackgroundExecutor&>(executor),
        .clock = queue,
        .settings = otherSettings ? otherSettings : settings,
        .info = AppInfo(AppInfo::compiledDefaults()),
        .dataDirectory = dataDirectory,
        .catalog = catalog,
        .contacts = otherContactsStore ? otherContactsStore : contacts,
        .messagesPermission =
            [this] {
                // Counts every probe, whether it checks the database or returns the canned
                // permission.
                ++messagesProbes;
                return probesMessagesDatabase ? currentMessagesPermission(messagesDatabase) : messagesPermission;
            },
        .messages = messages,
        .gmail = gmail,
        .makeClassifier = [this, model](const ModelPack&) {
            return std::make_shared<ConversationClassifier>(model, queue);
        },
        .makeDownloadManager = makeDownloadManager ? makeDownloadManager : [this](const ModelPack& pack) {
            return std::make_unique<ModelDownloadManager>(ModelDownloadManager::Dependencies{
                .mainQueue = queue,
                .pack = pack,
                .rootDirectory = dataDirectory,
                .fileManager = downloadFiles,
                .transport = downloadTransport,
            });
        },
        .clipboard = clipboard,
        .opener = opener,
        .messagesDatabase = messagesDatabase,
    };
    app_ = std::make_unique<AppState>(std::move(dependencies));
    return *app_;
}

AppState& AppStateHarness::buildAndStart() {
    build().start();
    settle();
    return *app_;
}

void AppStateHarness::destroy() {
    app_.reset();
    settle();
}

void AppStateHarness::settle() {
    // Loops until a whole pass runs nothing, because jobs can post main-queue work and main-queue
    // work can queue jobs.
    while (queue.drain() + static_cast<int>(executor.runAll()) > 0) {
    }
}

void AppStateHarness::settleHolding(std::string_view label) {
    while (queue.drain() + static_cast<int>(executor.runAllBut(label)) > 0) {
    }
}

void AppStateHarness::install(const ModelPack& pack) {
    const auto folder = dataDirectory / "ModelPacks" / pack.identifier;
    const auto model = folder / pack.filename;
    writeTestFile(model, packContents(pack.identifier));
    const SystemFileManager files;
    // The verification record beside the file lets the pack count as installed without a download.
    ModelVerification::recordVerifiedFile(model, folder / ".verification.plist", pack, files);
}

void AppStateHarness::saveSnapshot(ReviewSource source, const ReviewSnapshot& snapshot) {
    SnapshotStore::save(snapshot, snapshotFile(source));
}

std::filesystem::path AppStateHarness::snapshotFile(ReviewSource source) const {
    return dataDirectory / (source == ReviewSource::messages ? "messages-snapshot.json" : "gmail-snapshot.json");
}

}  // namespace nudgerly::test
