#include "platform/system/PhysicalCores.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "core/Processors.h"
#include "core/Text.h"

namespace nudgerly::PhysicalCores {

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
            everyBlockHasCoreId = false;
        }
        blockHasCoreId = false;
        package.clear();
        core.clear();
    };
    std::size_t start = 0;
    while (start <= cpuinfo.size()) {
        const std::size_t end = std::min(cpuinfo.find('\n', start), cpuinfo.size());
        const std::string_view line = cpuinfo.substr(start, end - start);
        start = end + 1;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view key = text::trimmedAscii(line.substr(0, colon));
        const std::string_view value = text::trimmedAscii(line.substr(colon + 1));
        if (key == "processor") {
            endBlock();
            int processor = -1;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), processor);
            blockUsable =
                !usable || (error == std::errc{} && end == value.data() + value.size() && usable->contains(processor));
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
    return everyBlockHasCoreId ? static_cast<int>(cores.size()) : processors;
}

int availableToThisProcess() {
    const std::optional<std::set<int>> processors = Processors::allowedToThisThread();
    int cores = countIn(Processors::kernelText("/proc/cpuinfo"), processors);
    if (cores <= 0) {
        cores =
            processors ? static_cast<int>(processors->size()) : static_cast<int>(std::thread::hardware_concurrency());
    }
    if (const auto limit = Processors::controlGroupLimit()) {
        cores = std::min(cores, *limit);
    }
    return std::max(1, cores);
}

}  // namespace nudgerly::PhysicalCores
