// /proc/cpuinfo and a control group's cpu.max differ by architecture and kernel: any text gives a
// count, never more cores than it names processors nor more than the usable ones, and a limit of at
// least one processor or none.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "core/Processors.h"
#include "platform/system/PhysicalCores.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int cores = nudgerly::PhysicalCores::countIn(text);
    int processors = 0;
    for (std::size_t at = text.find("processor"); at != std::string_view::npos; at = text.find("processor", at + 1)) {
        ++processors;
    }
    if (cores < 0 || cores > processors) {
        __builtin_trap();
    }
    const std::set<int> usable{0, 1, 2};
    const int usableCores = nudgerly::PhysicalCores::countIn(text, usable);
    if (usableCores < 0 || usableCores > cores) {
        __builtin_trap();
    }
    if (const auto allowed = nudgerly::Processors::allowedBy(text); allowed && *allowed < 1) {
        __builtin_trap();
    }
    return 0;
}
