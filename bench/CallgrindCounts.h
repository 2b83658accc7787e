#pragma once

// Instruction counts of measured stretches, for machines without hardware counters: the benchmark runs
// itself again under callgrind, which counts every instruction a thread executes. In that run each
// stretch is framed by `begin()` and `end(label)`; callgrind writes one file per stretch and thread,
// and the first run reads the calling thread's counts back per label.
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace nudgerly::bench::callgrind {

// Whether this process runs under valgrind.
inline bool active() {
    return RUNNING_ON_VALGRIND != 0;
}

// Starts a stretch: the counts of every thread start from zero.
inline void begin() {
    CALLGRIND_ZERO_STATS;
}

// Ends a stretch and writes its counts under `label`.
inline void end(const char* label) {
    CALLGRIND_DUMP_STATS_AT(label);
}

// Runs `arguments` (the program first) under callgrind with every thread counted apart, output in
// `directory`; false when valgrind is missing or the run failed.
inline bool run(const std::vector<std::string>& arguments, const std::filesystem::path& directory) {
    std::vector<std::string> command{"valgrind", "--tool=callgrind", "--quiet", "--separate-threads=yes",
                                     "--callgrind-out-file=" + (directory / "callgrind.out").string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The instruction counts of the first thread (the main thread) per label, in the order the stretches ran.
inline std::map<std::string, std::vector<double>> mainThreadCounts(const std::filesystem::path& directory) {
    std::map<std::string, std::vector<double>> counts;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        // Dumps are named callgrind.out.<part>-<thread>; the main thread is 01.
        const std::string name = entry.path().filename().string();
        if (name.size() > 3 && name.ends_with("-01") && name.find('.') != std::string::npos) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file);
        std::string line;
        std::string label;
        double total = -1;
        while (std::getline(in, line)) {
            if (line.starts_with("desc: Trigger: Client Request: ")) {
                label = line.substr(std::string("desc: Trigger: Client Request: ").size());
            } else if (line.starts_with("summary: ") || line.starts_with("totals: ")) {
                total = std::stod(line.substr(line.find(' ') + 1));
            }
        }
        if (!label.empty() && total >= 0) {
            counts[label].push_back(total);
        }
    }
    return counts;
}

}  // namespace nudgerly::bench::callgrind
