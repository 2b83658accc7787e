#include "localmodel/LocalServerLaunchPolicy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "core/SecureRandom.h"
#include "core/Sha256.h"

namespace nudgerly::LocalServerLaunchPolicy {

int randomPort(const std::set<int>& excluding) {
    if (excluding.size() >= 16384) {
        throw std::length_error("too many ports excluded");
    }
    for (;;) {
        uint64_t bits = 0;
        for (const uint8_t byte : secureRandomBytes(sizeof bits)) {
            bits = (bits << 8) | byte;
        }
        // The top 14 bits cover exactly the 16,384 dynamic ports.
        const int port = firstPort | static_cast<int>(bits >> 50);
        if (!excluding.contains(port)) {
            return port;
        }
    }
}

std::string randomAPIKey() {
    const auto random = secureRandomBytes(32);
    Sha256::Digest key{};  // same size, same lowercase hex
    std::copy(random.begin(), random.end(), key.begin());
    return Sha256::hex(key);
}

std::vector<std::string> arguments(const std::filesystem::path& modelFile, int port, const std::string& apiKey) {
    return {"-m",
            modelFile.string(),
            "--host",
            "127.0.0.1",
            "--port",
            std::to_string(port),
            "--api-key",
            apiKey,
            "--ctx-size",
            "4096",
            "--parallel",
            "1",
            "--batch-size",
            std::to_string(promptBatch),
            "--ubatch-size",
            std::to_string(promptBatch),
            "--jinja",
            "--no-webui",
            "--log-disable"};
}

ComputeThreads computeThreads(int physicalCores, std::optional<double> idleProcessors) {
    const int most = std::max(1, physicalCores - 1);
    const int idle = idleProcessors ? static_cast<int>(std::lround(*idleProcessors)) : 0;
    if (idle < 2) {
        return {.count = most, .spinBeforeSleeping = false};
    }
    return {.count = std::min(most, idle), .spinBeforeSleeping = true};
}

std::vector<std::pair<std::string, std::string>> environment(const ComputeThreads& threads) {
    // The prompt's threads follow LLAMA_ARG_THREADS when they are not set apart. A spin of
    // `spinIterations` pauses lasts a fraction of a millisecond: about the time between two steps of
    // one token, far less than the scheduler's slice another program would lose to it.
    constexpr int spinIterations = 10'000;
    std::vector<std::pair<std::string, std::string>> settings{{"LLAMA_ARG_THREADS", std::to_string(threads.count)}};
    if (threads.spinBeforeSleeping) {
        settings.emplace_back("OMP_WAIT_POLICY", "active");
        settings.emplace_back("GOMP_SPINCOUNT", std::to_string(spinIterations));
    } else {
        settings.emplace_back("OMP_WAIT_POLICY", "passive");
    }
    return settings;
}

}  // namespace nudgerly::LocalServerLaunchPolicy
