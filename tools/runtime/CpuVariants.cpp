/*
 * Recognises CPU backend libraries in a runtime folder by their file name, asks one backend's own
 * score function whether this processor can run it, and builds a copy of the folder that keeps a
 * single variant. The same name test, variantOf, decides both what is listed and what is left out
 * of the copy.
 */
#include "runtime/CpuVariants.h"

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace nudgerly::test {

namespace fs = std::filesystem;

namespace {

const std::string prefix = "libggml-cpu-";
const std::string suffix = ".so";

// The variant a file name is the CPU backend of, or "" for any other file.
std::string variantOf(const std::string& name) {
    // The `<=` rejects a bare "libggml-cpu-.so", so a returned variant is never empty;
    // "libggml-cpu-haswell.so" gives "haswell".
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
        return "";
    }
    return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

}  // namespace

std::vector<std::string> cpuVariants(const fs::path& runtimeFolder) {
    std::vector<std::string> variants;
    for (const auto& entry : fs::directory_iterator(runtimeFolder)) {
        if (const std::string variant = variantOf(entry.path().filename().string()); !variant.empty()) {
            variants.push_back(variant);
        }
    }
    // Sorting makes the result independent of the order in which the directory is read.
    std::ranges::sort(variants);
    return variants;
}

fs::path cpuVariantLibrary(const fs::path& runtimeFolder, const std::string& variant) {
    return runtimeFolder / (prefix + variant + suffix);
}

bool processorRuns(const fs::path& library) {
    // Loading runs no code of the variant's instruction set; its score function only asks the processor.
    const std::unique_ptr<void, int (*)(void*)> handle(dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL), dlclose);
    if (!handle) {
        throw std::runtime_error("cannot load " + library.string() + ": " + dlerror());
    }
    using Score = int (*)();
    const auto score = reinterpret_cast<Score>(dlsym(handle.get(), "ggml_backend_score"));
    if (score == nullptr) {
        throw std::runtime_error(library.string() + " has no ggml_backend_score");
    }
    // A score of 0 means the processor lacks a feature that the variant needs.
    return score() > 0;
}

void layOutWithOnlyCpuVariant(const fs::path& runtimeFolder, const std::string& variant, const fs::path& destination) {
    // Emptying the destination first keeps backends from an earlier layout from staying behind.
    fs::remove_all(destination);
    fs::create_directories(destination);
    for (const auto& entry : fs::directory_iterator(runtimeFolder)) {
        const std::string name = entry.path().filename().string();
        // Files that are not CPU backends pass through, and so does the chosen variant.
        if (const std::string other = variantOf(name); !other.empty() && other != variant) {
            continue;
        }
        std::error_code linked;
        // A failed link, for instance across file systems, is reported in `linked` rather than
        // thrown; the copy that follows throws if it fails too.
        fs::create_hard_link(entry.path(), destination / name, linked);
        if (linked) {
            fs::copy_file(entry.path(), destination / name);
        }
    }
}

}  // namespace nudgerly::test
