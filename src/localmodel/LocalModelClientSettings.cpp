/*
 * Supplies the default hooks of LocalModelClientSettings: environment lookup, the install folders,
 * a random port outside the given set, and the server's environment worked out from the computer's
 * cores.
 */
#include "localmodel/LocalModelClientSettings.h"

#include <cstdlib>

#include "localmodel/LocalServerLaunchPolicy.h"
#include "platform/system/IdleProcessors.h"
#include "platform/system/InstallLocations.h"
#include "platform/system/PhysicalCores.h"

namespace nudgerly {

std::optional<std::string> LocalModelClientSettings::processEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // An unset variable gives nullopt; a set one is copied out of getenv's storage.
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::filesystem::path> LocalModelClientSettings::defaultRuntimeFolder() {
    return InstallLocations::privateLibraryFolder();
}

std::optional<std::filesystem::path> LocalModelClientSettings::defaultResourceFolder() {
    return InstallLocations::resourceFolder();
}

int LocalModelClientSettings::defaultDrawPort(const std::set<int>& excluding) {
    return LocalServerLaunchPolicy::randomPort(excluding);
}

std::vector<std::pair<std::string, std::string>> LocalModelClientSettings::defaultServerEnvironment() {
    // Long enough for the kernel's tick counts to say something, short beside loading a model.
    constexpr std::chrono::milliseconds window{300};
    // Example: with 8 available cores and 3.4 idle processors, computeThreads gives 3 threads that
    // spin before sleeping.
    return LocalServerLaunchPolicy::environment(LocalServerLaunchPolicy::computeThreads(
        PhysicalCores::availableToThisProcess(), IdleProcessors::measure(window)));
}

}  // namespace nudgerly
