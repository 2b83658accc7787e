#include "platform/system/IdleProcessors.h"

#include <charconv>
#include <string>
#include <thread>

#include "core/Processors.h"

namespace nudgerly::IdleProcessors {
namespace {

std::optional<uint64_t> number(std::string_view text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Adds to `sum` unless that overflows.
bool added(uint64_t& sum, uint64_t value) {
    return !__builtin_add_overflow(sum, value, &sum);
}

// The fields of one line, split on spaces.
template <typename Visit>
void forEachField(std::string_view line, Visit visit) {
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t space = std::min(line.find(' ', start), line.size());
        if (space > start) {
            visit(line.substr(start, space - start));
        }
        start = space + 1;
    }
}

// "cpu<n> user nice system idle iowait irq softirq steal guest guest_nice": guest time is already in
// user and nice, so the first eight fields are the whole. Work of lower priority (nice) counts as
// busy: it gives way only to work of its own control group, and programs of a desktop each run in
// a group of their own.
std::optional<std::pair<int, Ticks>> processorLine(std::string_view line) {
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') {
        return std::nullopt;
    }
    std::optional<int> processor;
    Ticks ticks{.processors = 1};
    int field = -1;
    bool valid = true;
    forEachField(line, [&](std::string_view text) {
        if (field < 0) {
            const auto value = number(text.substr(3));
            valid = valid && value && *value < (1u << 20);
            processor = valid ? std::optional(static_cast<int>(*value)) : std::nullopt;
        } else if (field < 8) {
            const auto value = number(text);
            const bool idle = field == 3 || field == 4;
            valid = valid && value && added(ticks.total, *value) && (!idle || added(ticks.idle, *value));
        }
        ++field;
    });
    if (!valid || !processor || field < 4) {
        return std::nullopt;
    }
    return std::pair{*processor, ticks};
}

std::optional<Ticks> read(const std::optional<std::set<int>>& usable) {
    return ticksIn(Processors::kernelText("/proc/stat"), usable);
}

}  // namespace

std::optional<Ticks> ticksIn(std::string_view procStat, const std::optional<std::set<int>>& usable) {
    Ticks sum;
    std::size_t start = 0;
    while (start < procStat.size()) {
        const std::size_t end = std::min(procStat.find('\n', start), procStat.size());
        const auto line = processorLine(procStat.substr(start, end - start));
        start = end + 1;
        if (line && (!usable || usable->contains(line->first))) {
            if (!added(sum.idle, line->second.idle) || !added(sum.total, line->second.total)) {
                return std::nullopt;  // no kernel counts that far
            }
            ++sum.processors;
        }
    }
    return sum.processors > 0 ? std::optional(sum) : std::nullopt;
}

std::optional<double> idleBetween(const Ticks& before, const Ticks& after) {
    if (after.processors != before.processors || after.total <= before.total || after.idle < before.idle) {
        return std::nullopt;
    }
    const auto idle = static_cast<double>(after.idle - before.idle);
    const auto total = static_cast<double>(after.total - before.total);
    return std::min(1.0, idle / total) * after.processors;
}

std::optional<double> measure(std::chrono::milliseconds window) {
    const std::optional<std::set<int>> usable = Processors::allowedToThisThread();
    const auto before = read(usable);
    std::this_thread::sleep_for(window);
    const auto after = read(usable);
    if (!before || !after) {
        return std::nullopt;
    }
    return idleBetween(*before, *after);
}

}  // namespace nudgerly::IdleProcessors
