// Local AI end to end: the program's state object with its real parts (the Messages reader, the
// classifier and its model client, which finds the model runtime beside the program as an installed one
// does) against the real llama-server and a tiny model installed as a downloaded pack. The program is
// built into a prefix of its own, <prefix>/bin, beside <prefix>/lib/nudgerly/ModelRuntime/llama-server.
// A run's decisions are kept in NUDGERLY_DECISIONS_FOLDER for the runs that must decide the same.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AppComposition.h"
#include "chatdb/MessagesDatabaseBuilder.h"
#include "core/Files.h"
#include "core/Sha256.h"
#include "files/TempDir.h"
#include "localmodel/LocalModelClient.h"
#include "localmodel/LocalModelError.h"
#include "localmodel/LocalServerLaunchPolicy.h"
#include "modelpacks/ModelCatalog.h"
#include "modelpacks/ModelVerification.h"
#include "platform/contacts/ContactsAccessDecision.h"
#include "platform/system/FileManager.h"
#include "queues/ManualMainQueue.h"
#include "runtime/CpuVariants.h"
#include "runtime/ServerProcesses.h"
#include "support/FakeSources.h"
#include "support/TestEnvironment.h"

namespace nudgerly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

[[maybe_unused]] const fs::path& isolatedHome = test::isolateUserFolders();

// Questions that no rule settles by itself, so that only the model can decide them.
const std::vector<std::string> questions = {
    "Could you bring the blue folder to dinner on Thursday?",
    "Would you mind looking over my draft before I send it to the committee?",
    "Can you pick up Mia from practice tomorrow afternoon?",
};

// The first `count` of the questions, one conversation each.
void writeConversations(const fs::path& database, std::size_t count) {
    fs::create_directories(database.parent_path());
    test::MessagesDatabaseBuilder builder(database);
    int minutes = 30;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string handle = "+1555010" + std::to_string(i);
        builder.received(builder.oneToOneChat(handle), handle, questions[i], std::chrono::minutes(minutes));
        minutes += 30;
    }
    builder.close();
}

// A tiny model as a verified download of a pack that describes it.
ModelPack installTinyModel(const fs::path& model, const fs::path& dataDirectory) {
    ModelPack pack = ModelPack::nudgerlyDefault();  // the stored choice holds only built-in identifiers
    pack.displayName = "Tiny test model";
    pack.filename = model.filename().string();
    const std::string contents = readFile(model);
    pack.byteCount = static_cast<int64_t>(contents.size());
    pack.sha256 = Sha256::hexDigest(contents);
    const fs::path folder = dataDirectory / "ModelPacks" / pack.identifier;
    fs::create_directories(folder);
    writeFileAtomically(folder / pack.filename, contents);
    const SystemFileManager files;
    ModelVerification::recordVerifiedFile(folder / pack.filename, folder / ModelVerification::receiptFileName, pack,
                                          files);
    return pack;
}

// What one refresh of the three conversations left behind: the model's decisions by conversation and
// the files the server had mapped (its backends and the Vulkan driver it opened among them).
struct RefreshOutcome {
    std::map<std::string, CachedConversationClassification> decisions;
    std::string serverFiles;
};

// One refresh with a fresh home, checked as far as every run must pass: every conversation (the first
// `count` questions) decided by the model, and no server left running once the program quits.
RefreshOutcome refreshWithTheModel(const fs::path& model = NUDGERLY_TINY_MODEL, const InstallFolders& folders = {},
                                   std::size_t count = questions.size()) {
    test::TempDir root;
    const fs::path database = root.path() / "Messages" / "chat.db";
    writeConversations(database, count);
    setenv("NUDGERLY_MESSAGES_DATABASE", database.c_str(), 1);
    const AppEnvironment environment = AppEnvironment::underRoot(root.path());
    createPrivateDirectories(environment.configurationDirectory);
    writeFileAtomically(environment.configurationDirectory / ContactsAccessDecision::fileName,
                        ContactsAccessDecision{.status = ContactsAuthorizationStatus::authorized}.encoded());
    const ModelPack pack = installTinyModel(model, environment.dataDirectory);

    RefreshOutcome outcome;
    ManualMainQueue queue;
    {
        AppComposition composition(environment, queue, std::make_shared<test::FakeClipboard>(), nullptr,
                                   ModelCatalog{.defaultPackIdentifier = pack.identifier, .packs = {pack}}, folders);
        AppState& app = composition.state();
        const PublishedState& state = app.state();
        app.start();
        // Local AI shows as installed: the downloaded pack and the runtime beside the program are found.
        EXPECT_TRUE(queue.runUntil([&] { return state.modelAvailability == ModelAvailability::bundled(); }, 30s));
        EXPECT_EQ(state.modelDownloadState.kind, ModelDownloadState::Kind::installed);
        EXPECT_FALSE(state.needsModelChoice);

        app.refresh(ReviewSource::messages, LookbackWindow::seven);
        EXPECT_TRUE(queue.runUntil(
            [&] { return state.refreshingSources.empty() && state.snapshot(ReviewSource::messages); }, 300s));
        EXPECT_FALSE(state.modelRuntimeIssue) << state.modelRuntimeIssue.value_or("");
        EXPECT_FALSE(state.errorMessage);

        if (const ReviewSnapshot* snapshot = state.snapshot(ReviewSource::messages)) {
            // Only the model's answers and the rules' are kept for reuse, Basic Mode's never; and no rule
            // settles these questions. So one entry for each conversation means the model decided each.
            EXPECT_EQ(snapshot->activeConversations, static_cast<int64_t>(count));
            const auto& cache = snapshot->classificationCache.value_or(std::vector<CachedConversationClassification>{});
            const auto basicMode = static_cast<int64_t>(count) - static_cast<int64_t>(cache.size());
            EXPECT_EQ(basicMode, 0) << "conversations decided by Basic Mode: " << basicMode;
            // Each answer was read: every question asks for a reply, and the model's answers said so.
            EXPECT_EQ(snapshot->items.size(), count);
            for (const auto& entry : cache) {
                EXPECT_EQ(entry.engineSignature.rfind("local-model:" + pack.identifier + ":", 0), 0u)
                    << entry.engineSignature;
                outcome.decisions.emplace(entry.conversationID, entry);
            }
        }
        const std::vector<pid_t> servers = test::childServers();
        EXPECT_EQ(servers.size(), 1u);  // the real one, still running between refreshes
        if (!servers.empty()) {
            outcome.serverFiles = test::mappedFiles(servers.front());
        }

        bool quit = false;
        app.shutdownForTermination([&] { quit = true; });
        EXPECT_TRUE(queue.runUntil([&] { return quit; }, 30s));
        EXPECT_TRUE(test::childServers().empty());
    }
    EXPECT_TRUE(test::childServers().empty());
    unsetenv("NUDGERLY_MESSAGES_DATABASE");
    return outcome;
}

// The decisions of a run, one line per conversation, so that runs of other test processes can compare.
std::string decisionLines(const std::map<std::string, CachedConversationClassification>& decisions) {
    std::ostringstream lines;
    for (const auto& [conversation, decision] : decisions) {
        // The decision alone: the fingerprint follows the messages' times, made afresh by each run.
        const nlohmann::json json = decision.toJson();
        lines << conversation << " needsAction=" << json.at("needsAction").dump()
              << " classification=" << json.value("classification", nlohmann::json()).dump() << "\n";
    }
    return lines.str();
}

void keepDecisions(const std::string& name, const RefreshOutcome& outcome) {
    fs::create_directories(NUDGERLY_DECISIONS_FOLDER);
    writeFileAtomically(fs::path(NUDGERLY_DECISIONS_FOLDER) / (name + ".txt"), decisionLines(outcome.decisions));
}

// The run's decisions are those kept for the same conversations (a run may decide fewer).
void expectTheDecisionsKeptAs(const std::string& name, const RefreshOutcome& outcome) {
    const fs::path kept = fs::path(NUDGERLY_DECISIONS_FOLDER) / (name + ".txt");
    ASSERT_TRUE(fs::exists(kept)) << "no decisions kept as " << name;
    std::istringstream keptLines(readFile(kept));
    std::string same;
    for (std::string line; std::getline(keptLines, line);) {
        if (outcome.decisions.contains(line.substr(0, line.find(' ')))) {
            same += line + "\n";
        }
    }
    EXPECT_EQ(decisionLines(outcome.decisions), same);
}

// The runtime folder beside this program.
fs::path runtimeFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib/nudgerly/ModelRuntime";
}

TEST(RealServerTests, EveryConversationOfARefreshIsDecidedByTheModelAndNoServerOutlivesQuitting) {
    const RefreshOutcome outcome = refreshWithTheModel();
    if (!HasFailure()) {
        keepDecisions("f16", outcome);
    }
}

// Shows the Vulkan loader only the given driver manifest, or none where it does not exist.
class VulkanDrivers {
public:
    explicit VulkanDrivers(const fs::path& manifest) {
        for (const char* name : {"VK_DRIVER_FILES", "VK_ICD_FILENAMES"}) {
            setenv(name, manifest.c_str(), 1);
        }
    }
    ~VulkanDrivers() {
        for (const char* name : {"VK_DRIVER_FILES", "VK_ICD_FILENAMES"}) {
            unsetenv(name);
        }
    }
    VulkanDrivers(const VulkanDrivers&) = delete;
    VulkanDrivers& operator=(const VulkanDrivers&) = delete;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The devices the runtime beside this program finds, in its own words.
std::string runtimeDevices() {
    return test::runtimeDevices(runtimeFolder() / "llama-server");
}

// Mesa's software Vulkan driver stands in for a GPU: the server must put the model on it, without a
// word to the user, and decide as on the CPU. The driver runs a shader's workgroups one after another
// on the CPU, so one conversation is decided, and the output layer (a workgroup for each of the
// vocabulary's 32,000 rows, three quarters of each token's time there) is kept on the CPU, and so are
// the norms' weights: the driver took most of a prompt batch's time over a norm fused with its weight,
// and far less over the norm alone. The layers' norms, products, attention and positions run on the
// device.
TEST(RealServerTests, OnAVulkanDeviceTheModelRunsThereAndDecidesAsOnTheCpu) {
    const fs::path lavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    ASSERT_TRUE(fs::exists(lavapipe)) << "Mesa's Vulkan drivers (mesa-vulkan-drivers) are not installed";
    const VulkanDrivers drivers(lavapipe);
    // ggml passes over Vulkan devices that are CPUs unless they are named, and lavapipe is one.
    setenv("GGML_VK_VISIBLE_DEVICES", "0", 1);
    const std::string devices = runtimeDevices();
    EXPECT_TRUE(contains(devices, "Vulkan0: llvmpipe")) << devices;
    setenv("LLAMA_ARG_OVERRIDE_TENSOR", "output\\.weight=CPU,norm\\.weight=CPU", 1);
    const RefreshOutcome outcome = refreshWithTheModel(NUDGERLY_TINY_MODEL, {}, 1);
    unsetenv("LLAMA_ARG_OVERRIDE_TENSOR");
    unsetenv("GGML_VK_VISIBLE_DEVICES");
    EXPECT_TRUE(contains(outcome.serverFiles, "libggml-vulkan.so")) << outcome.serverFiles;
    EXPECT_TRUE(contains(outcome.serverFiles, "libvulkan_lvp.so")) << outcome.serverFiles;
    expectTheDecisionsKeptAs("f16", outcome);
}

// Without any Vulkan driver the server falls back to the CPU, again without a word to the user.
TEST(RealServerTests, WithoutAVulkanDriverTheModelRunsOnTheCpu) {
    test::TempDir nowhere;
    const VulkanDrivers drivers(nowhere.path() / "no-driver.json");
    const std::string devices = runtimeDevices();
    EXPECT_FALSE(contains(devices, "Vulkan")) << devices;
    const RefreshOutcome outcome = refreshWithTheModel();
    EXPECT_FALSE(contains(outcome.serverFiles, "libvulkan_lvp.so")) << outcome.serverFiles;
    EXPECT_TRUE(contains(outcome.serverFiles, "libggml-cpu-")) << outcome.serverFiles;
    expectTheDecisionsKeptAs("f16", outcome);
}

// A request the program gave up on frees the server within two seconds, though its prompt would
// have kept it busy for many more: the next request, given two seconds, is answered. The server
// computes on one thread, as on a computer busy with other work, and a model larger than the tiny one
// makes a step of its prompt last seconds; the request is given up on early in the first. The next
// request asks for one token, so that the time is the server's wait alone.
TEST(RealServerTests, ARequestGivenUpOnFreesTheServerForTheNextWithinTwoSeconds) {
    const test::TempDir data;
    LocalModelClientSettings settings{
        .environment = [](const std::string& name) -> std::optional<std::string> {
            if (name == "NUDGERLY_MODEL_PATH") {
                return NUDGERLY_SLOW_MODEL;
            }
            return std::nullopt;
        },
        .dataFolder = data.path(),
        .runtimeFolder = runtimeFolder().parent_path(),
        .resourceFolder = std::nullopt,
        .serverEnvironment = [] { return LocalServerLaunchPolicy::environment({.count = 1}); },
    };
    settings.requestTimeout = 300ms;
    LocalModelClient model(ModelPack::nudgerlyDefault(), settings);
    const auto server = model.ensureStarted({});
    std::string prompt;
    for (const std::string& question : questions) {
        for (int i = 0; i < 80; ++i) {
            prompt += question + " ";
        }
    }
    try {
        model.complete(prompt, server, {});
        ADD_FAILURE() << "the long prompt was answered in time";
    } catch (const LocalModelError& error) {
        EXPECT_EQ(error.kind(), LocalModelError::Kind::answerMissing);
    }

    CurlHttpClient http;
    try {
        const HttpResponse next =
            http.send({.method = "POST",
                       .url = server.baseURL() + "/v1/chat/completions",
                       .headers = {{"Authorization", server.bearer()}, {"Content-Type", "application/json"}},
                       .body = R"({"messages":[{"role":"user","content":"Hello"}],"max_tokens":1})",
                       .timeout = 2s},
                      {});
        EXPECT_EQ(next.status, 200) << next.body;
    } catch (const HttpError& error) {
        ADD_FAILURE() << "the next request: " << error.what();
    }
}

std::vector<std::string> testedVariants() {
    std::vector<std::string> variants;
    std::istringstream list(NUDGERLY_CPU_VARIANTS);
    for (std::string variant; std::getline(list, variant, ',');) {
        variants.push_back(variant);
    }
    return variants;
}

// A backend the runtime ships but no test runs could be the one that crashes on some processor.
TEST(RealServerTests, EveryCpuBackendOfTheRuntimeIsOneTheTestsRun) {
    std::vector<std::string> tested = testedVariants();
    std::ranges::sort(tested);
    EXPECT_EQ(test::cpuVariants(runtimeFolder()), tested);
}

// The catalogue's quantised packs through the program, on one CPU backend at a time: the loader of a
// folder that holds only that backend has no other to choose. The plain x86-64 backend runs
// everywhere and decides first; every other must decide the same. One conversation each: its prompt
// runs the backend's matrix products in batches, a short last one among them, and its answer one
// token at a time, as further conversations would again.
class CpuVariantTest : public testing::TestWithParam<std::string> {};

TEST_P(CpuVariantTest, DecidesEveryConversationAsThePlainBackend) {
    const std::string variant = GetParam();
    const fs::path library = test::cpuVariantLibrary(runtimeFolder(), variant);
    ASSERT_TRUE(fs::exists(library)) << library;
    if (!test::processorRuns(library)) {
        GTEST_SKIP() << "this processor lacks what the " << variant << " backend needs";
    }
    test::TempDir prefix;
    test::layOutWithOnlyCpuVariant(runtimeFolder(), variant, prefix.path() / "lib/nudgerly/ModelRuntime");
    const RefreshOutcome outcome = refreshWithTheModel(
        NUDGERLY_QUANTISED_MODEL, InstallFolders{.privateLibrary = prefix.path() / "lib/nudgerly"}, 1);
    EXPECT_TRUE(contains(outcome.serverFiles, library.filename().string())) << outcome.serverFiles;
    if (variant == "x64") {
        if (!HasFailure()) {
            keepDecisions("q4_k_m", outcome);
        }
    } else {
        expectTheDecisionsKeptAs("q4_k_m", outcome);
    }
}

INSTANTIATE_TEST_SUITE_P(EachCpuBackend, CpuVariantTest, testing::ValuesIn(testedVariants()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace nudgerly
