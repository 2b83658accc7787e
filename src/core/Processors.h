#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// Which processors (hardware threads) this process may compute on: those its CPU affinity allows, no
// more than its control group's CPU limit pays for.
namespace nudgerly::Processors {

// The processors the calling thread's CPU affinity allows; none when the system does not say.
std::optional<std::set<int>> allowedToThisThread();

// The processors a control group's CPU limit pays for, rounded up, from the text of its cgroup v2
// "cpu.max" ("<quota> <period>", or "max <period>" for none); none when it sets no limit or cannot be read.
std::optional<int> allowedBy(std::string_view cpuMax);

// The smallest CPU limit of this process's control group and the groups above it (v2, or v1's CFS
// quota); none when no group sets one.
std::optional<int> controlGroupLimit();

// The text of a file the kernel serves (/proc, /sys), which answers at once; empty when it cannot be read.
std::string kernelText(const std::filesystem::path& file);

// The processors the calling thread's affinity allows (the hardware thread count when it cannot be
// read), no more than controlGroupLimit(); at least 1.
int availableToThisProcess();

}  // namespace nudgerly::Processors
