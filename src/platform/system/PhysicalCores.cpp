/*
 * Works out how many physical cores this process may compute on. allowedProcessors reads the
 * thread's affinity mask, and countIn counts the distinct cores in /proc/cpuinfo among those
 * processors. controlGroupLimit walks every CPU-relevant line of /proc/self/cgroup from the
 * process's group up to the hierarchy root, keeping the smallest limit that processorsAllowedBy
 * derives. availableToThisProcess combines these: the cpuinfo count, or a fallback when that is
 * zero, capped by the group limit and then raised to at least 1. A file that cannot be read gives
 * empty text, which yields no limit and no cores.
 */
#include "platform/system/PhysicalCores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace nudgerly::PhysicalCores {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    // The last non-space character must exist once the first one does, so this length is never
    // negative.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::optional<long long> number(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number, so "max" or "12abc" give none.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool hasCpuController(const std::string& controllers) {
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
        if (name == "cpu") {
            return true;
        }
    }
    return false;
}

// The smallest CPU limit of this process's control group and the groups above it: cgroup v2's cpu.max,
// or v1's CFS quota and period, which say the same in two files.
std::optional<int> controlGroupLimit() {
    namespace fs = std::filesystem;
    std::optional<int> limit;
    // Keeps the smallest limit seen over every group and ancestor, since the tightest one binds.
    const auto tighten = [&](std::optional<int> allowed) {
        if (allowed && (!limit || *allowed < *limit)) {
            limit = allowed;
        }
    };
    std::istringstream groups(contentsOf("/proc/self/cgroup"));
    for (std::string line; std::getline(groups, line);) {
        // "<id>:<controllers>:<path>"; v2's single hierarchy has id 0 and no controllers.
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // relative_path drops the leading '/', so joining it to the mount stays below the mount
        // rather than replacing it.
        const fs::path group = fs::path(line.substr(second + 1)).relative_path();
        const bool v2 = controllers.empty();
        if (!v2 && !hasCpuController(controllers)) {
            continue;
        }
        // A v1 hierarchy is mounted under its controller list, e.g. "cpu,cpuacct".
        const fs::path mount = v2 ? fs::path("/sys/fs/cgroup") : fs::path("/sys/fs/cgroup") / controllers;
        // For the group "a/b" this visits a/b, then a, then the empty path, which is the mount's
        // root, and then stops.
        for (fs::path path = group;; path = path.parent_path()) {
            const fs::path folder = mount / path;
            if (v2) {
                tighten(processorsAllowedBy(trimmed(contentsOf(folder / "cpu.max"))));
            } else {
                // v1 keeps in two files what v2's cpu.max says in one: "<quota> <period>".
                std::string limit(trimmed(contentsOf(folder / "cpu.cfs_quota_us")));
                limit += ' ';
                limit += trimmed(contentsOf(folder / "cpu.cfs_period_us"));
                tighten(processorsAllowedBy(limit));
            }
            if (path.empty()) {
                break;
            }
        }
    }
    return limit;
}

}  // namespace

std::optional<std::set<int>> allowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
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

std::optional<int> processorsAllowedBy(std::string_view cpuMax) {
    cpuMax = trimmed(cpuMax);
    const auto space = cpuMax.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    // v1 writes -1 where v2 writes "max".
    const auto quota = number(cpuMax.substr(0, space));
    const auto period = number(trimmed(cpuMax.substr(space + 1)));
    // A "max" or -1 quota, or a zero period, gives none: no limit.
    if (!quota || !period || *quota <= 0 || *period <= 0) {
        return std::nullopt;
    }
    // Rounds up, e.g. 150000 over 100000 gives 1 plus 1, so 2. The cap keeps the result within an
    // int.
    return static_cast<int>(std::min<long long>(*quota / *period + (*quota % *period != 0 ? 1 : 0), 1 << 20));
}

int countIn(std::string_view cpuinfo, const std::optional<std::set<int>>& usable) {
    // One block per processor, blank lines between; "physical id" is absent on one-socket machines of
    // some architectures, which then count as socket 0.
    std::set<std::pair<std::string, std::string>> cores;
    int processors = 0;
    bool blockHasCoreId = false;
    bool everyBlockHasCoreId = true;
    bool blockUsable = true;
    std::string package;
    std::string core;
    // A block is dropped when its processor is not usable, or when no usable processor has been
    // counted yet. Core fields are reset either way, so they never leak into the next block.
    const auto endBlock = [&] {
        if (processors == 0 || !blockUsable) {
            blockHasCoreId = false;
            package.clear();
            core.clear();
            return;
        }
        if (blockHasCoreId) {
            cores.emplace(package, core);
        } else {
            // A single usable block without a core id makes the result fall back to the count of
            // processors.
            everyBlockHasCoreId = false;
        }
        blockHasCoreId = false;
        package.clear();
        core.clear();
    };
    std::size_t start = 0;
    // The "<=" also reads a last line that has no newline. An empty text still gets one pass,
    // which finds no colon.
    while (start <= cpuinfo.size()) {
        const std::size_t end = std::min(cpuinfo.find('\n', start), cpuinfo.size());
        const std::string_view line = cpuinfo.substr(start, end - start);
        start = end + 1;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (key == "processor") {
            endBlock();
            const auto processor = number(value);
            // When `usable` is given, a processor number that does not parse marks its block
            // unusable.
            blockUsable = !usable || (processor && usable->contains(static_cast<int>(*processor)));
            if (blockUsable) {
                ++processors;
            }
        } else if (key == "physical id") {
            package = value;
        } else if (key == "core id") {
            core = value;
            blockHasCoreId = true;
        }
    }
    endBlock();
    // For example, two hyperthreads sharing physical id 0 and core id 0 count as one core. A text
    // with no processors gives 0.
    return everyBlockHasCoreId ? static_cast<int>(cores.size()) : processors;
}

int availableToThisProcess() {
    const std::optional<std::set<int>> processors = allowedProcessors();
    int cores = countIn(contentsOf("/proc/cpuinfo"), processors);
    // A zero count comes from empty or processor-less cpuinfo. It then falls back to the
    // affinity's size, or to the hardware thread count, which may itself be 0.
    if (cores <= 0) {
        cores =
            processors ? static_cast<int>(processors->size()) : static_cast<int>(std::thread::hardware_concurrency());
    }
    if (const auto limit = controlGroupLimit()) {
        cores = std::min(cores, *limit);
    }
    // Guarantees at least 1, even when every source reported 0.
    return std::max(1, cores);
}

}  // namespace nudgerly::PhysicalCores
