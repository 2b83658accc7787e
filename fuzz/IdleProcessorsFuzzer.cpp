// /proc/stat differs by kernel: any text gives the ticks of no more processors than it has lines, never
// more idle than total time, and a reading of at most the processors counted.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "platform/system/IdleProcessors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto all = nudgerly::IdleProcessors::ticksIn(text);
    const auto some = nudgerly::IdleProcessors::ticksIn(text, std::set<int>{0, 1});
    for (const auto& ticks : {all, some}) {
        if (ticks && (ticks->processors < 1 || ticks->idle > ticks->total)) {
            __builtin_trap();
        }
    }
    if (some && (!all || some->processors > all->processors)) {
        __builtin_trap();
    }
    if (all && some) {
        if (const auto idle = nudgerly::IdleProcessors::idleBetween(*some, *all);
            idle && (*idle < 0 || *idle > all->processors)) {
            __builtin_trap();
        }
    }
    return 0;
}
