#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The random parts and the command line of one launch of the local model server.
namespace nudgerly::LocalServerLaunchPolicy {

// The lowest port drawn; the range runs through 65535 (the dynamic ports).
inline constexpr int firstPort = 49152;

// A random port in 49152...65535 that is not in `excluding`, drawn from the system's cryptographic
// generator. Throws std::length_error when `excluding` holds 16,384 ports or more, since then no port
// might be left to draw.
int randomPort(const std::set<int>& excluding);

// A new 256-bit bearer key as 64 lowercase hexadecimal characters. Never stored.
std::string randomAPIKey();

// The tokens of the prompt the server works through at a time: one step of its computation (the
// runtime's own step). A request the program gave up on stops the server's processor backend within
// that step; a backend that cannot stop mid-step (Vulkan) finishes it first, so the step is not merged
// with more, and the slot is soon free for the next conversation either way.
inline constexpr int promptBatch = 512;

// The server's arguments (the program itself not included): the model file, loopback only on `port`,
// the key, a 4096-token context, one parallel slot, prompt batches of `promptBatch` tokens, the model's
// own chat template, no web page and no log.
std::vector<std::string> arguments(const std::filesystem::path& modelFile, int port, const std::string& apiKey);

// How the server computes: its threads, for the answer and the prompt alike, and whether they spin a
// moment at each step before they sleep.
struct ComputeThreads {
    int count = 1;
    bool spinBeforeSleeping = false;
    bool operator==(const ComputeThreads&) const = default;
};

// The compute threads with `physicalCores` to compute on, of which `idleProcessors` (as measured just
// before the launch; absent when unknown) are left idle by the rest of the computer. The threads take
// the idle processors, one core left to the rest of the computer: every step of the model waits for
// its slowest thread, so a thread sharing its processor with other work holds all the others back. On
// idle processors a short spin keeps the threads awake from one step to the next; with fewer than two
// idle (or unknown), there is nothing to spin on, and threads on every core but one that sleep at once
// take what share the computer gives them.
ComputeThreads computeThreads(int physicalCores, std::optional<double> idleProcessors);

// The settings the server reads from its environment beside the command line. The runtime's thread
// team is OpenMP's, whose waiting is the environment's alone.
std::vector<std::pair<std::string, std::string>> environment(const ComputeThreads& threads);

}  // namespace nudgerly::LocalServerLaunchPolicy
