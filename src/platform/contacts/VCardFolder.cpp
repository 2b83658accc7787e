/*
 * Lists the vCard files below a folder as sorted relative paths with forward slashes, descending
 * into subfolders up to a fixed depth. It records one sentence for each folder that could not be
 * listed, rather than failing. VCardContactsStore::keepDigestsOf relies on the sorting for its
 * binary search, and the history token gets a stable file order from it. A missing top folder
 * gives an empty listing with no error.
 */
#include "platform/contacts/VCardFolder.h"

#include <algorithm>

#include "core/CancelledError.h"
#include "core/FileSystemError.h"
#include "core/Files.h"
#include "core/Text.h"

namespace nudgerly::VCardFolder {
namespace {

namespace fs = std::filesystem;

// The top folder is depth 0, so folders up to 32 levels below it are listed and deeper ones are
// skipped without an error.
constexpr int deepestFolder = 32;

bool isCardFileName(const std::string& name) {
    constexpr std::string_view extension = ".vcf";
    // There must be at least one character before the extension, so ".vcf" alone is not a card
    // file; case is ignored, so "A.VCF" counts.
    if (name.size() <= extension.size()) {
        return false;
    }
    return text::equalsIgnoringAsciiCase(std::string_view(name).substr(name.size() - extension.size()), extension);
}

std::string quoted(const std::string& name) {
    return "\u201C" + name + "\u201D";
}

void collect(const fs::path& folder, const fs::path& relative, int depth, Listing& listing, std::stop_token stop) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // An error stops this folder's listing but keeps the entries already gathered; it is reported
    // once, below.
    for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
        if (stop.stop_requested()) {
            throw CancelledError();
        }
        const fs::path& path = entries->path();
        const fs::path entryRelative = relative / path.filename();
        std::error_code statusError;
        const fs::file_type type = listedType(*entries, statusError);
        if (type == fs::file_type::directory) {
            if (depth < deepestFolder) {
                collect(path, entryRelative, depth + 1, listing, stop);
            }
        } else if (type == fs::file_type::regular && isCardFileName(path.filename().string())) {
            listing.files.push_back(entryRelative.generic_string());
        } else if (type == fs::file_type::symlink && isCardFileName(path.filename().string())) {
            // A link is taken unless it leads to something other than a file; a broken one is kept so
            // that reading it reports why.
            const fs::file_type target = fs::status(path, statusError).type();
            if (target == fs::file_type::regular || target == fs::file_type::not_found || statusError) {
                listing.files.push_back(entryRelative.generic_string());
            }
        }
    }
    if (error) {
        // The top folder is named by its own name, and subfolders by their path relative to it.
        const std::string name = relative.empty() ? folder.filename().string() : relative.generic_string();
        listing.errors.push_back(
            FileSystemError("Couldn't list the contacts folder " + quoted(name), error.value()).what());
    }
}

}  // namespace

Listing list(const fs::path& folder, std::stop_token stop) {
    Listing listing;
    std::error_code error;
    if (!fs::exists(folder, error)) {
        return listing;
    }
    collect(folder, {}, 0, listing, stop);
    std::sort(listing.files.begin(), listing.files.end());
    return listing;
}

std::string readFailureContext(const std::string& relativePath) {
    // Passed to readFileInPieces, which uses it as context when reading a card file fails.
    return "Couldn't read the contacts file " + quoted(relativePath);
}

}  // namespace nudgerly::VCardFolder
