// Local AI on this computer: the program's own classification of one demo conversation, against the
// real llama-server and a model file given on the command line, under three loads of the computer:
// idle, half of its processors busy and all of them busy (`stress-ng --cpu N`, in the background of
// this run). Under each load it compares the program's own choice of compute threads and waiting
// (made at launch from the processors idle then) with the choice of earlier versions (every core but
// one, sleeping at once) and with the configurations asked for. Per configuration: the processors idle
// just before the launch, the load of the model, the request's wall and processor time (the server's
// and the client's, all threads), the prompt and answer tokens per second the server reports, the time
// those rates give for the program's own tokens (random weights answer at a length that changes with
// the threads, so only rates compare), the runtime's own `llama-bench` figures for the same model,
// threads and waiting, and the 1-minute load average. Then, per load, how long after the program gave
// up on a request the server answers the next, and what the server's prompt batch, and the earlier
// smaller one, cost the prompt's speed beside the runtime's default batch (llama-bench, 768 tokens).
//
// Usage: LocalAIBench <model.gguf> [--server <llama-server>] [--llama-bench <llama-bench>] [--runs <n>]
//                     [--loads idle,half,full] [--compare <threads><p|s|d>[,...]] [--limit <seconds>]
//                     [--give-up <seconds>] [--backend auto|cpu|vulkan]
//
// The server defaults to the one of this build, <build>/lib/nudgerly/ModelRuntime/llama-server, and
// llama-bench to the one beside it; it runs with the server's folder as its library path and working
// folder, so that it loads the very libraries and CPU backends the server loads. Without one, its
// columns stay empty. `--compare` adds configurations: a thread count with `p` (sleep at once), `s` (the
// program's short spin, then sleep) or `d` (OpenMP's default waiting); "7s,4s,4p" unless given. A
// request gets `--limit` seconds (300 unless given) where the program gives it 60, so that a
// configuration that collapses still ends the run; it is then reported as failed. The request given up
// on gets `--give-up` seconds (3 unless given), which ends it in the middle of its prompt. `--runs 0`
// measures only the request given up on and the prompt batch.
//
// `--backend` picks where the model runs: `auto` (the default) leaves it to the server, as the program
// does; `cpu` offloads nothing; `vulkan` asks for the first Vulkan device and fails where there is none.
// Mesa's software driver (lavapipe) counts only with GGML_VK_VISIBLE_DEVICES=0 in the environment, as
// ggml passes over Vulkan devices that are CPUs. Each row names the device that served, as the runtime
// lists it, and the backends and Vulkan driver the server has loaded.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ProcessorTime.h"
#include "classifier/Guardrails.h"
#include "demo/DemoHome.h"
#include "files/TempDir.h"
#include "localmodel/LocalModelClient.h"
#include "localmodel/LocalServerLaunchPolicy.h"
#include "platform/contacts/VCardContactsStore.h"
#include "platform/system/IdleProcessors.h"
#include "platform/system/InstallLocations.h"
#include "platform/system/PhysicalCores.h"
#include "queues/ManualMainQueue.h"
#include "runtime/ServerProcesses.h"
#include "sources/messages/MessagesReader.h"

namespace {

namespace fs = std::filesystem;
using namespace nudgerly;
using Clock = std::chrono::steady_clock;
using Environment = std::vector<std::pair<std::string, std::string>>;

// What the server says about one answer.
struct Timings {
    double promptTokens = 0;
    double promptMilliseconds = 0;
    double answerTokens = 0;
    double answerMilliseconds = 0;
};

// The program's own HTTP client, noting the timings of every chat answer that passes and when the
// last chat request failed.
class TimingHttpClient : public HttpClient {
public:
    HttpResponse send(const HttpRequest& request, std::stop_token stop) override {
        const bool chat = request.url.ends_with("/v1/chat/completions");
        HttpResponse response;
        try {
            response = inner_.send(request, stop);
        } catch (...) {
            if (chat) {
                std::lock_guard lock(mutex_);
                failedAt_ = Clock::now();
            }
            throw;
        }
        if (chat && response.status == 200) {
            const auto body = nlohmann::json::parse(response.body, nullptr, false);
            if (body.is_object() && body.contains("timings")) {
                const auto& timings = body["timings"];
                std::lock_guard lock(mutex_);
                total_.promptTokens += timings.value("prompt_n", 0.0);
                total_.promptMilliseconds += timings.value("prompt_ms", 0.0);
                total_.answerTokens += timings.value("predicted_n", 0.0);
                total_.answerMilliseconds += timings.value("predicted_ms", 0.0);
                ++requests_;
            }
        }
        return response;
    }
    // What was noted since the last call, and how many answers it covers.
    std::pair<Timings, int> take() {
        std::lock_guard lock(mutex_);
        return {std::exchange(total_, {}), std::exchange(requests_, 0)};
    }
    std::optional<Clock::time_point> lastFailure() {
        std::lock_guard lock(mutex_);
        return failedAt_;
    }

private:
    CurlHttpClient inner_;
    std::mutex mutex_;
    Timings total_;
    int requests_ = 0;
    std::optional<Clock::time_point> failedAt_;
};

// `stress-ng --cpu <count>` for as long as it lives; it dies with this program too.
class BusyProcessors {
public:
    explicit BusyProcessors(int count) {
        if (count <= 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const std::string workers = std::to_string(count);
            ::execlp("stress-ng", "stress-ng", "--cpu", workers.c_str(), "--quiet", nullptr);
            ::_exit(127);
        }
        // Long enough for the workers to run and for the load they make to be measured at a launch.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            throw std::runtime_error("stress-ng did not run (is it installed?)");
        }
    }
    ~BusyProcessors() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    BusyProcessors(const BusyProcessors&) = delete;
    BusyProcessors& operator=(const BusyProcessors&) = delete;

private:
    pid_t pid_ = -1;
};

// The first conversation of the demo home that the program would put to the model.
Conversation demoConversation(const fs::path& folder) {
    const test::DemoHome demo = test::layOutDemoHome(folder / "home", "Alex");
    ManualMainQueue mainQueue;
    auto contacts = std::make_shared<VCardContactsStore>(demo.contactsFolder, folder / "config", mainQueue);
    const MessagesReader reader(contacts, "Alex", demo.database);
    // The reader finds link pictures from "~".
    const std::optional<std::string> home = std::getenv("HOME") ? std::optional(std::getenv("HOME")) : std::nullopt;
    setenv("HOME", demo.home.c_str(), 1);
    const ConversationBatch batch = reader.scan(LookbackWindow::thirty, {});
    if (home) {
        setenv("HOME", home->c_str(), 1);
    }
    for (const Conversation& conversation : batch.conversations) {
        if (!conversation.messages.empty() && !Guardrails::firstCertain(conversation)) {
            return conversation;
        }
    }
    throw std::runtime_error("the demo home has no conversation for the model");
}

// How the threads of a compared configuration wait between steps.
enum class Waiting { passive, shortSpin, openmpDefault };

// A configuration of the server's compute threads; the program's own choice when `threads` is absent.
struct Configuration {
    std::optional<int> threads;
    Waiting waiting = Waiting::passive;

    std::string label(const Environment& chosen) const {
        if (!threads) {
            return "program: " + describe(chosen);
        }
        return describe(environment());
    }
    Environment environment() const {
        if (!threads) {
            return LocalModelClientSettings::defaultServerEnvironment();
        }
        if (waiting == Waiting::openmpDefault) {
            return {{"LLAMA_ARG_THREADS", std::to_string(*threads)}};
        }
        return LocalServerLaunchPolicy::environment(
            {.count = *threads, .spinBeforeSleeping = waiting == Waiting::shortSpin});
    }
    static std::string describe(const Environment& environment) {
        std::string threads = "?";
        std::string waiting = "OpenMP default";
        for (const auto& [name, value] : environment) {
            if (name == "LLAMA_ARG_THREADS") {
                threads = value;
            } else if (name == "OMP_WAIT_POLICY" && value == "passive") {
                waiting = "passive";
            } else if (name == "GOMP_SPINCOUNT") {
                waiting = "spin " + value;
            }
        }
        return threads + " thr, " + waiting;
    }
};

struct Options {
    fs::path model;
    fs::path server;
    fs::path llamaBench;
    int runs = 1;
    std::vector<std::string> loads{"idle", "half", "full"};
    std::vector<Configuration> compared;
    int limitSeconds = 300;
    int giveUpSeconds = 3;
    std::string backend = "auto";
};

// The server's setting for a backend of the command line; none for `auto`.
std::optional<std::pair<std::string, std::string>> deviceSetting(const std::string& backend) {
    if (backend == "cpu") {
        return std::pair<std::string, std::string>{"LLAMA_ARG_DEVICE", "none"};
    }
    if (backend == "vulkan") {
        return std::pair<std::string, std::string>{"LLAMA_ARG_DEVICE", "Vulkan0"};
    }
    return std::nullopt;
}

// The devices of the runtime's own list that a backend of the command line offloads to.
std::string offloadDevices(const Options& options) {
    if (options.backend == "cpu") {
        return {};
    }
    std::stringstream listed(test::runtimeDevices(options.server));
    std::string devices;
    for (std::string line; std::getline(listed, line);) {
        const auto name = line.find_first_not_of(' ');
        if (name == std::string::npos || line.compare(name, 6, "Vulkan") != 0) {
            continue;
        }
        if (options.backend == "vulkan" && line.compare(name, 8, "Vulkan0:") != 0) {
            continue;
        }
        devices += (devices.empty() ? "" : "; ") + line.substr(name);
    }
    return devices;
}

// The backends and Vulkan drivers the running server has loaded, by file name.
std::string loadedLibraries() {
    const std::vector<pid_t> servers = test::childServers();
    if (servers.empty()) {
        return "no server";
    }
    std::stringstream files(test::mappedFiles(servers.front()));
    std::vector<std::string> names;
    for (std::string line; std::getline(files, line);) {
        const std::string name = fs::path(line).filename().string();
        const bool wanted = name.starts_with("libggml-") || name.starts_with("libvulkan_");
        if (wanted && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// The runtime's own benchmark of the model with the server's environment: prompt tokens per second
// over a `promptTokens`-token prompt in batches of `batch` and answer tokens per second over 16
// tokens; nothing without llama-bench or when it fails.
struct RuntimeFigures {
    double prompt = 0;
    double answer = 0;
};
std::optional<RuntimeFigures> runtimeBench(const Options& options, const Environment& environment, int batch,
                                           bool answerToo, int promptTokens = 256) {
    if (options.llamaBench.empty() || !fs::exists(options.llamaBench)) {
        return std::nullopt;
    }
    const fs::path folder = options.server.parent_path();
    // The server's libraries first, then what llama-bench brings of its own.
    std::string command = "cd '" + folder.string() + "' && env LD_LIBRARY_PATH='" + folder.string() + ":" +
                          options.llamaBench.parent_path().string() + "'";
    std::string threads = "1";
    for (const auto& [name, value] : environment) {
        if (name == "LLAMA_ARG_THREADS") {
            threads = value;
        } else {
            command.append(" ").append(name).append("=").append(value);
        }
    }
    const int ubatch = std::min(batch, 512);
    command += " '" + options.llamaBench.string() + "' -m '" + options.model.string() + "' -t " + threads + " -p " +
               std::to_string(promptTokens) + " -n " + (answerToo ? "16" : "0") + " -b " + std::to_string(batch) +
               " -ub " + std::to_string(ubatch) + " -r 1 -o json" + (options.backend == "cpu" ? " -ngl 0" : "") +
               " 2>/dev/null";
    const auto results = nlohmann::json::parse(test::commandOutput(command), nullptr, false);
    if (!results.is_array()) {
        return std::nullopt;
    }
    RuntimeFigures figures;
    for (const auto& test : results) {
        const double rate = test.value("avg_ts", 0.0);
        (test.value("n_gen", 0) > 0 ? figures.answer : figures.prompt) = rate;
    }
    return figures;
}

// The program's client of the server, for one configuration.
struct Client {
    std::shared_ptr<TimingHttpClient> http = std::make_shared<TimingHttpClient>();
    std::shared_ptr<Environment> chosen = std::make_shared<Environment>();
    std::unique_ptr<LocalModelClient> model;

    Client(const Options& options, const Configuration& configuration, const fs::path& dataFolder,
           std::chrono::seconds limit) {
        LocalModelClientSettings settings{
            .environment = [&options](const std::string& name) -> std::optional<std::string> {
                if (name == "NUDGERLY_LLAMA_SERVER") {
                    return options.server.string();
                }
                if (name == "NUDGERLY_MODEL_PATH") {
                    return options.model.string();
                }
                return std::nullopt;
            },
            .dataFolder = dataFolder,
            .runtimeFolder = std::nullopt,
            .resourceFolder = std::nullopt,
            .serverEnvironment =
                [configuration, chosen = chosen, device = deviceSetting(options.backend)] {
                    *chosen = configuration.environment();
                    Environment environment = *chosen;
                    if (device) {
                        environment.push_back(*device);
                    }
                    return environment;
                },
            .http = http,
        };
        // A large model on a loaded computer loads and answers slowly: measured here, not cut short at once.
        settings.healthCheckLimit = 36'000;
        settings.requestTimeout = limit;
        model = std::make_unique<LocalModelClient>(ModelPack::nudgerlyDefault(), settings);
    }
};

// What one configuration measured under one load.
struct Row {
    std::string label;
    Timings perRequest;
    bool failed = false;
};

double perSecond(double tokens, double milliseconds) {
    return milliseconds > 0 ? tokens / (milliseconds / 1000.0) : 0.0;
}

// The seconds the rates of `row` give for `tokens`: what the request would have taken for the same
// prompt and answer.
double secondsFor(const Timings& tokens, const Row& row) {
    const double prompt = perSecond(row.perRequest.promptTokens, row.perRequest.promptMilliseconds);
    const double answer = perSecond(row.perRequest.answerTokens, row.perRequest.answerMilliseconds);
    if (prompt <= 0 || answer <= 0) {
        return 0;
    }
    return tokens.promptTokens / prompt + tokens.answerTokens / answer;
}

// One configuration under one load: a fresh server, then `runs` classifications of the conversation.
Row measure(const Options& options, const Configuration& configuration, const std::string& load,
            const Conversation& conversation, const fs::path& dataFolder) {
    const double idleBefore = IdleProcessors::measure(std::chrono::milliseconds(300)).value_or(-1);
    Client client(options, configuration, dataFolder, std::chrono::seconds(options.limitSeconds));
    const auto loading = Clock::now();
    try {
        client.model->ensureStarted({});
    } catch (const std::exception& error) {
        std::printf("%-5s  the server did not start: %s\n", load.c_str(), error.what());
        std::fflush(stdout);
        return {.label = configuration.label(*client.chosen), .failed = true};
    }
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - loading).count();
    const std::string libraries = loadedLibraries();
    std::vector<double> seconds;
    // Processor time of the server and of this process (the client) over the runs, all threads.
    const std::vector<pid_t> servers = test::childServers();
    const pid_t server = servers.empty() ? 0 : servers.front();
    const double serverBefore = server > 0 ? bench::processorSecondsOf(server) : 0;
    const double selfBefore = bench::processorSeconds();
    Timings total;
    int requests = 0;
    std::string failure;
    for (int run = 0; run < options.runs; ++run) {
        const auto started = Clock::now();
        try {
            client.model->classify(conversation, {});
        } catch (const std::exception& error) {
            failure = error.what();
        }
        seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
        const auto [timings, answered] = client.http->take();
        total.promptTokens += timings.promptTokens;
        total.promptMilliseconds += timings.promptMilliseconds;
        total.answerTokens += timings.answerTokens;
        total.answerMilliseconds += timings.answerMilliseconds;
        requests += answered;
    }
    const double processorPerRun =
        ((server > 0 ? bench::processorSecondsOf(server) - serverBefore : 0) + bench::processorSeconds() - selfBefore) /
        options.runs;
    client.model->shutdown();
    const Environment chosen = *client.chosen;
    const auto figures = runtimeBench(options, chosen, LocalServerLaunchPolicy::promptBatch, true);
    std::sort(seconds.begin(), seconds.end());
    Row row{.label = configuration.label(chosen),
            .perRequest = {.promptTokens = total.promptTokens / options.runs,
                           .promptMilliseconds = total.promptMilliseconds / options.runs,
                           .answerTokens = total.answerTokens / options.runs,
                           .answerMilliseconds = total.answerMilliseconds / options.runs},
            .failed = !failure.empty()};
    std::printf("%-5s  %5.1f  %4.1f  %-24s  %6.1f  %7.1f  %7.1f  %4d  %6.0f  %7.1f  %6.0f  %7.2f  %8.1f  %8.2f%s%s\n",
                load.c_str(), bench::oneMinuteLoad(), idleBefore, row.label.c_str(), loadSeconds,
                seconds[seconds.size() / 2], processorPerRun, requests, row.perRequest.promptTokens,
                perSecond(total.promptTokens, total.promptMilliseconds), row.perRequest.answerTokens,
                perSecond(total.answerTokens, total.answerMilliseconds), figures ? figures->prompt : 0.0,
                figures ? figures->answer : 0.0, failure.empty() ? "" : "  failed: ", failure.c_str());
    const std::string devices = offloadDevices(options);
    std::printf("       served by %s (loaded: %s)\n", devices.empty() ? "the CPU" : devices.c_str(), libraries.c_str());
    std::fflush(stdout);
    return row;
}

// A request the program gives up on in the middle of its prompt, and then the next request, which
// asks for one token so that its own work takes no time to speak of: the seconds from giving up until
// that answer, and the processor seconds the server spent from the program's return (after its health
// check of the server) until then. The slot's state is not polled instead: every answer to another
// request restarts the wait after which the server looks at a request's connection, so polling would
// keep it from noticing the one given up on.
void measureGivingUp(const Options& options, const std::string& load, const Conversation& conversation,
                     const fs::path& dataFolder) {
    Client client(options, Configuration{}, dataFolder, std::chrono::seconds(options.giveUpSeconds));
    try {
        const auto server = client.model->ensureStarted({});
        try {
            client.model->classify(conversation, {});
        } catch (const std::exception&) {
        }
        const auto gaveUp = client.http->lastFailure();
        const std::vector<pid_t> servers = test::childServers();
        const pid_t serverProcess = servers.empty() ? 0 : servers.front();
        const double processorBefore = serverProcess > 0 ? bench::processorSecondsOf(serverProcess) : 0;
        if (!gaveUp) {
            std::printf("%-5s  given up after %d s: the request was answered in time\n", load.c_str(),
                        options.giveUpSeconds);
        } else {
            CurlHttpClient http;
            const HttpResponse next =
                http.send({.method = "POST",
                           .url = server.baseURL() + "/v1/chat/completions",
                           .headers = {{"Authorization", server.bearer()}, {"Content-Type", "application/json"}},
                           .body = R"({"messages":[{"role":"user","content":"Hello"}],"max_tokens":1})",
                           .timeout = std::chrono::seconds(300)},
                          {});
            const double answeredAfter = std::chrono::duration<double>(Clock::now() - *gaveUp).count();
            const double processor = serverProcess > 0 ? bench::processorSecondsOf(serverProcess) - processorBefore : 0;
            std::printf(
                "%-5s  given up after %d s (%s): the next request (one token) answered %.2f s later (status %ld), "
                "server processor %.2f s; load %.1f\n",
                load.c_str(), options.giveUpSeconds, Configuration::describe(*client.chosen).c_str(), answeredAfter,
                next.status, processor, bench::oneMinuteLoad());
        }
    } catch (const std::exception& error) {
        std::printf("%-5s  giving up not measured: %s\n", load.c_str(), error.what());
    }
    client.model->shutdown();
    std::fflush(stdout);
}

std::vector<std::string> listed(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        items.push_back(item);
    }
    return items;
}

std::optional<Configuration> configuration(const std::string& text) {
    if (text.size() < 2) {
        return std::nullopt;
    }
    const int threads = std::atoi(text.substr(0, text.size() - 1).c_str());
    const char waiting = text.back();
    if (threads < 1 || (waiting != 'p' && waiting != 's' && waiting != 'd')) {
        return std::nullopt;
    }
    return Configuration{.threads = threads,
                         .waiting = waiting == 'p'   ? Waiting::passive
                                    : waiting == 's' ? Waiting::shortSpin
                                                     : Waiting::openmpDefault};
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    if (const auto library = InstallLocations::privateLibraryFolder()) {
        options.server = *library / "ModelRuntime" / "llama-server";
    }
    std::string compared = "7s,4s,4p";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--server" && hasValue) {
            options.server = argv[++i];
        } else if (argument == "--llama-bench" && hasValue) {
            options.llamaBench = argv[++i];
        } else if (argument == "--runs" && hasValue) {
            options.runs = std::max(0, std::atoi(argv[++i]));
        } else if (argument == "--backend" && hasValue) {
            options.backend = argv[++i];
            if (options.backend != "auto" && options.backend != "cpu" && options.backend != "vulkan") {
                return std::nullopt;
            }
        } else if (argument == "--limit" && hasValue) {
            options.limitSeconds = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--give-up" && hasValue) {
            options.giveUpSeconds = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--loads" && hasValue) {
            options.loads = listed(argv[++i]);
            for (const std::string& load : options.loads) {
                if (load != "idle" && load != "half" && load != "full") {
                    return std::nullopt;
                }
            }
        } else if (argument == "--compare" && hasValue) {
            compared = argv[++i];
        } else if (options.model.empty() && !argument.starts_with("--")) {
            options.model = argument;
        } else {
            return std::nullopt;
        }
    }
    for (const std::string& item : listed(compared)) {
        const auto parsed = configuration(item);
        if (!parsed) {
            return std::nullopt;
        }
        options.compared.push_back(*parsed);
    }
    if (options.llamaBench.empty()) {
        options.llamaBench = options.server.parent_path() / "llama-bench";
    }
    if (options.model.empty()) {
        return std::nullopt;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        std::cerr << "Usage: LocalAIBench <model.gguf> [--server <llama-server>] [--llama-bench <llama-bench>] "
                     "[--runs <n>] [--loads idle,half,full] [--compare <threads><p|s|d>[,...]] [--limit <seconds>] "
                     "[--give-up <seconds>] [--backend auto|cpu|vulkan]\n";
        return 2;
    }
    // The server's settings are the configuration's alone, never this shell's.
    unsetenv("LLAMA_ARG_THREADS");
    unsetenv("OMP_WAIT_POLICY");
    unsetenv("GOMP_SPINCOUNT");

    const test::TempDir folder;
    const Conversation conversation = demoConversation(folder.path());
    const int cores = PhysicalCores::availableToThisProcess();
    const int hardwareThreads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int earlier = std::max(1, cores - 1);

    std::vector<Configuration> configurations{Configuration{},
                                              Configuration{.threads = earlier, .waiting = Waiting::passive}};
    configurations.insert(configurations.end(), options->compared.begin(), options->compared.end());

    std::printf("model %s (%.2f GB), server %s, llama-bench %s, backend %s\n", options->model.c_str(),
                static_cast<double>(fs::file_size(options->model)) / 1e9, options->server.c_str(),
                fs::exists(options->llamaBench) ? options->llamaBench.c_str() : "none", options->backend.c_str());
    std::printf(
        "%d physical cores, %d hardware threads; half load = stress-ng --cpu %d, full = --cpu %d; conversation "
        "\"%s\" (%zu messages); median of %d run(s), %d s per request at most; the server's prompt batch %d\n",
        cores, hardwareThreads, hardwareThreads / 2, hardwareThreads, conversation.person.c_str(),
        conversation.messages.size(), options->runs, options->limitSeconds, LocalServerLaunchPolicy::promptBatch);
    std::printf(
        "columns: the 1-minute load after the row; processors idle before the launch; model load s; request "
        "s (median) and processor s per request; answers; prompt tokens and t/s; answer tokens and t/s; "
        "llama-bench pp256 and tg16 t/s with the same threads, waiting and batch\n\n");
    std::printf("%-5s  %5s  %4s  %-24s  %6s  %7s  %7s  %4s  %6s  %7s  %6s  %7s  %8s  %8s\n", "load", "avg1", "idle",
                "configuration", "load s", "req s", "cpu s", "ans", "p tok", "p t/s", "a tok", "a t/s", "lb pp",
                "lb tg");
    std::fflush(stdout);
    for (const std::string& load : options->loads) {
        const int busy = load == "idle" ? 0 : load == "half" ? hardwareThreads / 2 : hardwareThreads;
        const BusyProcessors busyProcessors(busy);
        std::vector<Row> rows;
        for (const Configuration& configuration : configurations) {
            if (options->runs > 0) {
                rows.push_back(measure(*options, configuration, load, conversation, folder.path() / "data"));
            }
        }
        // The program's request against the fastest configuration, for the program's own tokens.
        const Row program = rows.empty() ? Row{} : rows.front();
        double fastest = 0;
        std::string fastestLabel;
        for (const Row& row : rows) {
            const double seconds = secondsFor(program.perRequest, row);
            if (!row.failed && seconds > 0 && (fastest == 0 || seconds < fastest)) {
                fastest = seconds;
                fastestLabel = row.label;
            }
        }
        const double programSeconds = secondsFor(program.perRequest, program);
        const double earlierSeconds = rows.size() > 1 ? secondsFor(program.perRequest, rows[1]) : 0;
        if (programSeconds > 0 && fastest > 0) {
            std::printf(
                "%-5s  for the program's %.0f prompt and %.0f answer tokens: program %.1f s, earlier %.1f s, "
                "fastest %.1f s (%s): %.2fx the fastest, %.2fx the earlier\n",
                load.c_str(), program.perRequest.promptTokens, program.perRequest.answerTokens, programSeconds,
                earlierSeconds, fastest, fastestLabel.c_str(), programSeconds / fastest,
                earlierSeconds > 0 ? programSeconds / earlierSeconds : 0.0);
        }
        measureGivingUp(*options, load, conversation, folder.path() / "data");
        // What the server's prompt batch, and the earlier 64, cost beside the runtime's default one, over
        // a prompt of about the program's length.
        const Environment threads = Configuration{}.environment();
        constexpr int promptTokens = 768;
        const auto server = runtimeBench(*options, threads, LocalServerLaunchPolicy::promptBatch, false, promptTokens);
        const auto earlier = runtimeBench(*options, threads, 64, false, promptTokens);
        const auto runtime = runtimeBench(*options, threads, 2048, false, promptTokens);
        if (server && earlier && runtime && runtime->prompt > 0) {
            std::printf(
                "%-5s  llama-bench pp%d (%s): the server's batch %d %.1f t/s (%+.1f %%), earlier batch 64 %.1f t/s "
                "(%+.1f %%), the runtime's default 2048 (ubatch 512) %.1f t/s; load %.1f\n",
                load.c_str(), promptTokens, Configuration::describe(threads).c_str(),
                LocalServerLaunchPolicy::promptBatch, server->prompt, (server->prompt / runtime->prompt - 1) * 100,
                earlier->prompt, (earlier->prompt / runtime->prompt - 1) * 100, runtime->prompt,
                bench::oneMinuteLoad());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
