/*
 * Reads Linux's /proc to find this process's llama-server children and the files one of them maps,
 * and captures the output of shell commands through popen.
 */
#include "runtime/ServerProcesses.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace nudgerly::test {

namespace fs = std::filesystem;

std::vector<pid_t> childServers() {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only entries whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream status(entry.path() / "status");
        std::string line;
        std::string command;
        pid_t parent = 0;
        while (std::getline(status, line)) {
            // The status lines read "Name:\t…" and "PPid:\t…", so substr(6) skips the key and the
            // tab.
            if (line.rfind("Name:\t", 0) == 0) {
                command = line.substr(6);
            } else if (line.rfind("PPid:\t", 0) == 0) {
                parent = std::stoi(line.substr(6));
            }
        }
        // A process is matched by its parent id and its exact command name.
        if (parent == ::getpid() && command == "llama-server") {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

std::string mappedFiles(pid_t process) {
    std::ifstream maps("/proc/" + std::to_string(process) + "/maps");
    std::string files;
    std::string line;
    while (std::getline(maps, line)) {
        // In a maps line, the path is the rest of the line from its first '/'; anonymous mappings
        // have none and are skipped. A file mapped in several pieces appears once for each piece.
        if (const auto slash = line.find('/'); slash != std::string::npos) {
            files += line.substr(slash) + "\n";
        }
    }
    return files;
}

std::string runtimeDevices(const fs::path& runtime) {
    // 2>&1 sends the error stream into the captured text too.
    return commandOutput(runtime.string() + " --list-devices 2>&1");
}

std::string commandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        // Reads until fread gives 0; if popen fails, the result is an empty string.
        while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, read);
        }
        ::pclose(pipe);
    }
    return output;
}

}  // namespace nudgerly::test
