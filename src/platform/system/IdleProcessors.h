#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

// How many processors the computer leaves idle, from the time the kernel counts per processor in
// /proc/stat: what a program about to start heavy work of its own may take without slowing others
// and being slowed by them.
namespace nudgerly::IdleProcessors {

// Time counted over some processors, in the kernel's ticks.
struct Ticks {
    int processors = 0;  // how many were counted
    uint64_t idle = 0;   // idle, and waiting for input or output
    uint64_t total = 0;  // every state
    bool operator==(const Ticks&) const = default;
};

// The sum over the "cpu<n>" lines of /proc/stat's text, of the processors in `usable` only when it is
// given; none when the text names none of them.
std::optional<Ticks> ticksIn(std::string_view procStat, const std::optional<std::set<int>>& usable = std::nullopt);

// How many of the processors counted stayed idle between two readings of the same processors; none
// when no time passed, the counts went back or the processors differ.
std::optional<double> idleBetween(const Ticks& before, const Ticks& after);

// The processors this thread's CPU affinity allows that stayed idle over `window`; none when /proc/stat
// cannot say. Blocks for `window`.
std::optional<double> measure(std::chrono::milliseconds window);

}  // namespace nudgerly::IdleProcessors
