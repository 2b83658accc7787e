#pragma once

// What every benchmark prints beside wall time: the processor time each side spent (user and system,
// of all its threads) and the machine's load. Gains from spreading work over more cores vanish when
// the cores are busy; processor time is the figure that holds on a shared machine.
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace nudgerly::bench {

// User and system seconds of this process's threads (RUSAGE_SELF), of its children that have ended
// and been waited for (RUSAGE_CHILDREN), or of the calling thread (RUSAGE_THREAD).
inline double processorSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    const auto toSeconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// User and system seconds of a running process, read from /proc (a server the benchmark started);
// 0 when it is gone.
inline double processorSecondsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // Fields after the command's closing parenthesis: state is the 3rd; utime and stime the 14th and 15th.
    std::size_t at = close + 2;
    for (int field = 3; field < 14 && at != std::string::npos; ++field) {
        at = text.find(' ', at);
        at = at == std::string::npos ? at : at + 1;
    }
    if (at == std::string::npos) {
        return 0;
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (std::sscanf(text.c_str() + at, "%llu %llu", &user, &system) != 2) {
        return 0;
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The 1-minute load average.
inline double oneMinuteLoad() {
    double average = 0;
    return getloadavg(&average, 1) == 1 ? average : -1;
}

// "load 12.3 on 8 threads", for the lines of a report.
inline std::string loadText() {
    char text[64];
    std::snprintf(text, sizeof text, "load %.1f on %ld threads", oneMinuteLoad(), sysconf(_SC_NPROCESSORS_ONLN));
    return text;
}

// Wall and processor time of one measured stretch, read with `who` as processorSeconds reads it.
struct Spent {
    double wallSeconds = 0;
    double processorSeconds = 0;
};

class Stopwatch {
public:
    explicit Stopwatch(int who = RUSAGE_SELF)
        : who_(who), wall_(std::chrono::steady_clock::now()), processor_(bench::processorSeconds(who)) {}

    Spent spent() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(),
                bench::processorSeconds(who_) - processor_};
    }

private:
    int who_;
    std::chrono::steady_clock::time_point wall_;
    double processor_;
};

}  // namespace nudgerly::bench
