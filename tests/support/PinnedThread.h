#pragma once

#include <pthread.h>
#include <sched.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <thread>

namespace nudgerly::test {

// The first `count` processors this thread may run on (fewer when it may run on fewer).
inline std::set<int> firstAllowedProcessors(int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    std::set<int> processors;
    for (int processor = 0; processor < CPU_SETSIZE && static_cast<int>(processors.size()) < count; ++processor) {
        if (CPU_ISSET(processor, &set)) {
            processors.insert(processor);
        }
    }
    return processors;
}

// Runs `work` on a thread of its own whose CPU affinity holds only `processors`, as `taskset` would
// leave a program started under it, and waits for it.
inline void onProcessors(const std::set<int>& processors, const std::function<void()>& work) {
    std::thread thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int processor : processors) {
            CPU_SET(processor, &set);
        }
        if (pthread_setaffinity_np(pthread_self(), sizeof(set), &set) != 0) {
            throw std::runtime_error("cannot pin the thread");
        }
        work();
    });
    thread.join();
}

}  // namespace nudgerly::test
