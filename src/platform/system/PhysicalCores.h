#pragma once

#include <optional>
#include <set>
#include <string_view>

// How many physical cores this process may compute on: hardware threads that share a core count once,
// and only processors its CPU affinity allows and its control group's CPU limit pays for count.
namespace nudgerly::PhysicalCores {

// The processors this thread's CPU affinity allows; none when the system does not say.
std::optional<std::set<int>> allowedProcessors();

// The distinct (physical id, core id) pairs of /proc/cpuinfo's text, of the processors in `usable`
// only when it is given. Where the text names processors without core ids (some architectures), each
// processor counts; nothing when it names none.
int countIn(std::string_view cpuinfo, const std::optional<std::set<int>>& usable = std::nullopt);

// The processors a control group's CPU limit pays for, rounded up, from the text of its cgroup v2
// "cpu.max" ("<quota> <period>", or "max <period>" for none); none when it sets no limit or cannot be read.
std::optional<int> processorsAllowedBy(std::string_view cpuMax);

// The physical cores among the processors this thread's CPU affinity allows, no more than the CPU limit
// of this process's control groups (v2, or v1's CFS quota) allows; the hardware thread count when
// /proc/cpuinfo cannot say; at least 1.
int availableToThisProcess();

}  // namespace nudgerly::PhysicalCores
