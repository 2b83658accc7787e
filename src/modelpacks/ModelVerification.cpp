/*
 * Checks a model file against its pack and keeps a receipt that makes later checks cheap.
 * `verifyFile` compares the size, then a SHA-256 digest, using either the one the transfer
 * supplied or one `hashFile` computes by reading the whole file. `recordVerifiedFile` writes size,
 * digest and modification time into a property-list receipt, and `hasVerifiedInstall` compares
 * that receipt with the file's current attributes without hashing. The file also turns exceptions
 * into sentences for the user and collects, from resume data, every string that names a temporary
 * download file.
 */
#include "modelpacks/ModelVerification.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/CancelledError.h"
#include "core/FileSystemError.h"
#include "core/PipelinedSha256.h"
#include "core/Text.h"
#include "core/UserFacingError.h"
#include "modelpacks/ModelDownloadError.h"
#include "modelpacks/ModelVerificationReceipt.h"
#include "platform/formats/PropertyList.h"
#include "platform/net/DownloadResumeData.h"

namespace nudgerly::ModelVerification {
namespace {

namespace fs = std::filesystem;

std::optional<FileAttributes> attributesIfReadable(const FileManager& fileManager, const fs::path& path) {
    try {
        // Any `std::exception` from the file manager, a missing file included, becomes `nullopt`;
        // each caller treats that as an unreadable file.
        return fileManager.attributesOfItem(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

PropertyList::Microseconds wholeMicroseconds(FileTime time) {
    // Flooring puts the recorded and the compared time on the same microsecond: 1.0000019 s
    // becomes 1000001 µs on both sides.
    return std::chrono::floor<std::chrono::microseconds>(time);
}

std::string hashFile(const fs::path& file, const FileManager& fileManager, std::stop_token stop) {
    // The context becomes the message of a `FileSystemError`, naming the file in curly quotes.
    const std::string context = "Couldn't read \u201C" + file.filename().string() + "\u201D";
    const UniqueFd fd = fileManager.openForReading(file);
    // A model not in the page cache is read from the disk in large read-aheads; only a hint.
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // Reading the next piece goes on while the last one is hashed; it is read straight into the
    // hashing thread's blocks.
    PipelinedSha256 hasher;
    for (;;) {
        const std::span<char> space = hasher.space();
        // At most `chunkSize` bytes go into the hasher's free space per read; a short read is
        // fine, since `commit` takes the count actually read.
        const ssize_t count = ::read(fd.get(), space.data(), std::min(space.size(), chunkSize));
        if (count < 0) {
            // A read interrupted by a signal is retried; any other error is thrown with errno and
            // the file's name.
            if (errno == EINTR) {
                continue;
            }
            throw FileSystemError(context, errno);
        }
        // Zero bytes means end of file, so the loop ends only after the whole file has been read.
        if (count == 0) {
            break;
        }
        // The stop is checked after each successful read, so stopping costs at most one more
        // piece; an empty file finishes without ever checking.
        if (stop.stop_requested()) {
            throw CancelledError();
        }
        hasher.commit(static_cast<std::size_t>(count));
    }
    return hasher.finishHex();
}

}  // namespace

void verifyFile(const fs::path& file, const ModelPack& pack, const FileManager& fileManager, std::stop_token stop,
                const std::optional<std::string>& receivedSha256) {
    const auto attributes = attributesIfReadable(fileManager, file);
    // A file whose attributes cannot be read fails before its size is compared.
    if (!attributes) {
        throw ModelDownloadError::operationFailed("The downloaded model file could not be read.");
    }
    // The size goes first, so a wrong length fails at once, without reading the whole file.
    if (attributes->size != pack.byteCount) {
        throw ModelDownloadError::incompleteDownload(pack.byteCount, attributes->size);
    }
    // Both sides are lowercased, so a digest written in capitals still matches. A supplied digest
    // skips reading the file, and `stop` is then never looked at.
    const std::string digest = receivedSha256 ? text::lowercased(*receivedSha256) : hashFile(file, fileManager, stop);
    if (digest != text::lowercased(pack.sha256)) {
        throw ModelDownloadError::checksumMismatch();
    }
}

bool hasVerifiedInstall(const fs::path& modelFile, const fs::path& receiptFile, const ModelPack& pack,
                        const FileManager& fileManager) noexcept {
    try {
        // The receipt is read with the receipt's maximum size as the limit; a receipt that cannot
        // be read makes the `receipt &&` test below fail.
        const auto receipt = ModelVerificationReceipt::fromPropertyList(
            fileManager.contents(receiptFile, ModelVerificationReceipt::maximumSize));
        const auto attributes = attributesIfReadable(fileManager, modelFile);
        // The time is compared in whole microseconds on both sides, as it was recorded: an untouched
        // file always matches, and any touch moves it to another microsecond.
        return receipt && attributes && receipt->identifier == pack.identifier && receipt->filename == pack.filename &&
               receipt->byteCount == pack.byteCount &&
               text::lowercased(receipt->sha256) == text::lowercased(pack.sha256) &&
               receipt->modificationDate == wholeMicroseconds(attributes->modificationTime) &&
               attributes->size == receipt->byteCount;
    } catch (...) {
        // Any failure, such as a missing or unreadable receipt, counts as not verified; this keeps
        // the noexcept promise.
        return false;
    }
}

void recordVerifiedFile(const fs::path& modelFile, const fs::path& receiptFile, const ModelPack& pack,
                        const FileManager& fileManager) {
    const auto attributes = attributesIfReadable(fileManager, modelFile);
    // Built once and thrown from both failure paths below, so the user sees one sentence either
    // way.
    const auto failure = ModelDownloadError::operationFailed("The verified model file could not be recorded.");
    // The size is checked again before writing, so a file whose length no longer matches the pack
    // gets no receipt.
    if (!attributes || attributes->size != pack.byteCount) {
        throw failure;
    }
    const ModelVerificationReceipt receipt{
        .identifier = pack.identifier,
        .filename = pack.filename,
        .byteCount = pack.byteCount,
        .sha256 = text::lowercased(pack.sha256),
        .modificationDate = wholeMicroseconds(attributes->modificationTime),
    };
    std::string bytes;
    try {
        bytes = receipt.binaryPropertyList();
    } catch (const UserFacingError&) {
        throw failure;  // a modification time outside the years a receipt can hold
    }
    fileManager.writeAtomically(receiptFile, bytes);
}

std::string message(const std::exception& error) {
    if (dynamic_cast<const UserFacingError*>(&error) != nullptr ||
        dynamic_cast<const CancelledError*>(&error) != nullptr) {
        return error.what();
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const auto& category = system->code().category();
        // Only errno-style codes are translated; a code from any other category gets the generic
        // sentence.
        if (category == std::generic_category() || category == std::system_category()) {
            return describeSystemError(system->code().value());
        }
    }
    return "The operation couldn't be completed.";
}

void collectTemporaryDownloadFileNames(plist_t value, std::set<std::string>& names) {
    const auto consider = [&](const std::string& text) {
        // Keys count as well as values, so a file name stored either way is found.
        if (isTemporaryDownloadFileName(text)) {
            names.insert(text);
        }
    };
    // A list of nodes still to look at rather than recursion: nesting depth costs no stack.
    std::vector<plist_t> pending{value};
    while (!pending.empty()) {
        const plist_t node = pending.back();
        pending.pop_back();
        // A missing array item or dictionary entry is skipped rather than dereferenced.
        if (node == nullptr) {
            continue;
        }
        switch (plist_get_node_type(node)) {
            case PLIST_STRING:
                if (const auto text = PropertyList::stringValue(node)) {
                    consider(*text);
                }
                break;
            case PLIST_ARRAY:
                // Items are pushed, not visited, so they come off the stack in reverse; the set
                // makes that order irrelevant.
                for (uint32_t index = 0; index < plist_array_get_size(node); ++index) {
                    pending.push_back(plist_array_get_item(node, index));
                }
                break;
            case PLIST_DICT:
                PropertyList::forEachEntry(node, [&](const std::string& key, plist_t entry) {
                    consider(key);
                    pending.push_back(entry);
                });
                break;
            default: break;
        }
    }
}

std::set<std::string> temporaryDownloadFileNames(std::string_view resumeData) {
    std::set<std::string> names;
    // Resume data over the size limit, or not a property list at all, yields no names.
    if (const auto root = PropertyList::parse(resumeData, {.maxBytes = DownloadResumeData::maximumSize})) {
        collectTemporaryDownloadFileNames(root.get(), names);
    }
    return names;
}

}  // namespace nudgerly::ModelVerification
