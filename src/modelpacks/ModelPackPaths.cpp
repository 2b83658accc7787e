/*
 * Derives each location of a pack from the data folder. The installed model goes under
 * ModelPacks/<identifier>/<filename>; the staging file, resume data and transfer folder sit side
 * by side in ModelPacks/.downloads. It also finds the partial file that resume data names,
 * accepting only a single name that lies directly in the transfer folder.
 */
#include "modelpacks/ModelPackPaths.h"

#include "modelpacks/ModelVerification.h"

namespace nudgerly {
namespace {

namespace fs = std::filesystem;

// Lexically normal, without a trailing separator.
fs::path standardised(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // "a/b/" normalises to a path with an empty filename, so its parent "a/b" is returned instead.
    return normal.has_filename() || !normal.has_parent_path() ? normal : normal.parent_path();
}

}  // namespace

ModelPackPaths ModelPackPaths::of(const ModelPack& pack, const fs::path& rootDirectory) {
    // An identifier or filename that fails the check is replaced by a fixed name, so the unchecked
    // value never becomes part of a path.
    const std::string folderName =
        ModelPack::isSafePathComponent(pack.identifier) ? pack.identifier : "invalid-model-pack";
    const std::string fileName = ModelPack::isSafePathComponent(pack.filename) ? pack.filename : "invalid-model.gguf";
    const fs::path packs = rootDirectory / "ModelPacks";
    const fs::path downloads = packs / ".downloads";
    const fs::path installed = packs / folderName / fileName;
    return {
        .installedModelPath = installed,
        .verificationReceiptPath = installed.parent_path() / ModelVerification::receiptFileName,
        .stagingPath = downloads / (folderName + ".partial"),
        .resumeDataPath = downloads / (folderName + ".resumeData"),
        .temporaryDirectory = downloads / (folderName + ".transfers"),
    };
}

std::optional<fs::path> ModelPackPaths::partialFileNamedBy(const std::set<std::string>& names) const {
    // No names, or several, give no answer rather than a guess.
    if (names.size() != 1) {
        return std::nullopt;
    }
    const fs::path folder = standardised(temporaryDirectory);
    // Normalising folds "..", so "../x" ends up beside the folder and "a/b" one level deeper; both
    // fail the parent test.
    fs::path candidate = standardised(folder / *names.begin());
    if (candidate.parent_path() != folder) {
        return std::nullopt;
    }
    return candidate;
}

}  // namespace nudgerly
