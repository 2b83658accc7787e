/*
 * Works out how many processors this process may use. availableToThisProcess starts from the
 * calling thread's affinity mask, or the hardware thread count when that cannot be read. It then
 * lowers that count to controlGroupLimit. controlGroupLimit reads /proc/self/cgroup and walks each
 * CPU-relevant group from its own folder up to the hierarchy's root, keeping the smallest limit
 * that allowedBy computes from each level's quota and period. A file that cannot be read comes
 * back empty from kernelText, so it sets no limit.
 */
#include "core/Processors.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/Text.h"

namespace nudgerly::Processors {
namespace {

// Accepts only text that is a whole base-10 integer: "12x", "" and a leading "+" fail, while "-1"
// parses and is then rejected by the caller's positive check.
std::optional<long long> number(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool hasCpuController(const std::string& controllers) {
    std::istringstream names(controllers);
    // Compares exact names in the comma list, so "cpu,cpuacct" counts and "cpuset" alone does not.
    for (std::string name; std::getline(names, name, ',');) {
        if (name == "cpu") {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string kernelText(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::optional<std::set<int>> allowedToThisThread() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks for the calling thread's own mask.
    if (sched_getaffinity(0, sizeof(set), &set) != 0) {
        return std::nullopt;
    }
    std::set<int> processors;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &set)) {
            processors.insert(processor);
        }
    }
    return processors;
}

std::optional<int> allowedBy(std::string_view cpuMax) {
    cpuMax = text::trimmedAscii(cpuMax);
    const auto space = cpuMax.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    // v1 writes -1 where v2 writes "max".
    const auto quota = number(cpuMax.substr(0, space));
    const auto period = number(text::trimmedAscii(cpuMax.substr(space + 1)));
    if (!quota || !period || *quota <= 0 || *period <= 0) {
        return std::nullopt;
    }
    // Divides quota by period, rounds up and caps at 1<<20: "150000 100000" gives 1, plus 1 for
    // the remainder, so 2.
    return static_cast<int>(std::min<long long>(*quota / *period + (*quota % *period != 0 ? 1 : 0), 1 << 20));
}

std::optional<int> controlGroupLimit() {
    namespace fs = std::filesystem;
    std::optional<int> limit;
    const auto tighten = [&](std::optional<int> allowed) {
        if (allowed && (!limit || *allowed < *limit)) {
            limit = allowed;
        }
    };
    std::istringstream groups(kernelText("/proc/self/cgroup"));
    for (std::string line; std::getline(groups, line);) {
        // "<id>:<controllers>:<path>"; v2's single hierarchy has id 0 and no controllers.
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // relative_path drops the leading "/", so "/a/b" becomes "a/b" and the loop below visits
        // "a/b", then "a", then "" (the mount itself).
        const fs::path group = fs::path(line.substr(second + 1)).relative_path();
        const bool v2 = controllers.empty();
        if (!v2 && !hasCpuController(controllers)) {
            continue;
        }
        const fs::path mount = v2 ? fs::path("/sys/fs/cgroup") : fs::path("/sys/fs/cgroup") / controllers;
        for (fs::path path = group;; path = path.parent_path()) {
            const fs::path folder = mount / path;
            if (v2) {
                tighten(allowedBy(text::trimmedAscii(kernelText(folder / "cpu.max"))));
            } else {
                // v1 keeps in two files what v2's cpu.max says in one: "<quota> <period>".
                std::string quota(text::trimmedAscii(kernelText(folder / "cpu.cfs_quota_us")));
                quota += ' ';
                quota += text::trimmedAscii(kernelText(folder / "cpu.cfs_period_us"));
                tighten(allowedBy(quota));
            }
            // The empty path is the hierarchy's root, checked once before the walk ends.
            if (path.empty()) {
                break;
            }
        }
    }
    return limit;
}

int availableToThisProcess() {
    const auto processors = allowedToThisThread();
    int count =
        processors ? static_cast<int>(processors->size()) : static_cast<int>(std::thread::hardware_concurrency());
    if (const auto limit = controlGroupLimit()) {
        count = std::min(count, *limit);
    }
    // hardware_concurrency may report 0, so the count never goes below 1.
    return std::max(1, count);
}

}  // namespace nudgerly::Processors
