#pragma once

// The CPU backends of a model runtime folder, one per instruction-set level (libggml-cpu-<name>.so):
// which there are, which this processor can run, and a copy of the folder that offers only one of them,
// so that the runtime's loader has no other to choose.
#include <filesystem>
#include <string>
#include <vector>

namespace nudgerly::test {

// The variant names of the runtime folder's CPU backends, sorted.
std::vector<std::string> cpuVariants(const std::filesystem::path& runtimeFolder);

// The backend's file of one variant in a runtime folder.
std::filesystem::path cpuVariantLibrary(const std::filesystem::path& runtimeFolder, const std::string& variant);

// Whether this processor has every feature the variant's backend was built for, in the backend's own
// judgement (its score; the loader passes over a variant that scores 0). Throws when it cannot load.
bool processorRuns(const std::filesystem::path& library);

// Lays out in `destination` (made, or emptied) the runtime folder's files less every CPU backend but
// `variant`'s, as hard links where the file system allows and copies elsewhere.
void layOutWithOnlyCpuVariant(const std::filesystem::path& runtimeFolder, const std::string& variant,
                              const std::filesystem::path& destination);

}  // namespace nudgerly::test
