/*
 * Reads and writes the text file of card digests. The file is a heading line, then one
 * tab-separated line per card file: device, inode, size, modification and change times, card
 * count, hex SHA-256, and the path last. `encoded` leaves out entries that could not be read back.
 * `parse` keeps each line that reads fully, and a later line for a path replaces an earlier one.
 */
#include "platform/contacts/CardDigests.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/Sha256.h"

namespace nudgerly::CardDigestsFile {
namespace {

constexpr std::string_view heading = "nudgerly card digests 1\n";
constexpr std::size_t digestBytes = 32;

// The next tab-ended field of `line`, taken off its front.
std::optional<std::string_view> field(std::string_view& line) {
    // A field needs a tab after it, so the untabbed rest of a line is never taken here; `entry`
    // reads that rest as the path.
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view value = line.substr(0, tab);
    line.remove_prefix(tab + 1);
    return value;
}

template <typename Number>
bool number(std::string_view& line, Number& out) {
    const auto text = field(line);
    // An empty field fails here, since `from_chars` finds no number in it.
    if (!text || text->empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), out);
    // The whole field must be the number: "12x" reads 12 but leaves "x", and an out-of-range value
    // gives an error; either rejects the line.
    return error == std::errc() && end == text->data() + text->size();
}

std::optional<std::string> rawDigest(std::string_view hex) {
    // 32 bytes need exactly 64 hex digits, read in pairs, so "ab" becomes the byte 0xab.
    if (hex.size() != digestBytes * 2) {
        return std::nullopt;
    }
    std::string raw(digestBytes, '\0');
    for (std::size_t i = 0; i < digestBytes; ++i) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, value, 16);
        // A pair such as "a " reads only one digit and fails the end test.
        if (error != std::errc() || end != hex.data() + 2 * i + 2) {
            return std::nullopt;
        }
        raw[i] = static_cast<char>(value);
    }
    return raw;
}

std::optional<std::pair<std::string, CardDigest>> entry(std::string_view line) {
    CardDigest digest;
    std::size_t cards = 0;
    // The six numbers are read in the order `encoded` writes them; any bad one rejects the line.
    if (!number(line, digest.stamp.device) || !number(line, digest.stamp.inode) || !number(line, digest.stamp.size) ||
        !number(line, digest.stamp.modified) || !number(line, digest.stamp.changed) || !number(line, cards)) {
        return std::nullopt;
    }
    digest.cards = cards;
    const auto hex = field(line);
    const auto raw = hex ? rawDigest(*hex) : std::nullopt;
    // What follows the digest's tab is the path, so a path may hold tabs; a missing or malformed
    // digest, or an empty path, rejects the line.
    if (!raw || line.empty()) {
        return std::nullopt;
    }
    digest.digest = *raw;
    return std::pair(std::string(line), std::move(digest));
}

}  // namespace

std::string encoded(const CardDigests& digests) {
    std::string text(heading);
    for (const auto& [path, digest] : digests) {
        // Empty paths, paths with a line break and digests of the wrong length are left out, since
        // none of them would read back.
        if (path.empty() || path.find('\n') != std::string::npos || digest.digest.size() != digestBytes) {
            continue;
        }
        Sha256::Digest raw{};
        // The raw bytes go into a fixed-size digest for `Sha256::hex`; the size test above makes
        // the copy fit exactly.
        std::copy(digest.digest.begin(), digest.digest.end(), raw.begin());
        text += std::to_string(digest.stamp.device) + '\t' + std::to_string(digest.stamp.inode) + '\t' +
                std::to_string(digest.stamp.size) + '\t' + std::to_string(digest.stamp.modified) + '\t' +
                std::to_string(digest.stamp.changed) + '\t' + std::to_string(digest.cards) + '\t' + Sha256::hex(raw) +
                '\t' + path + '\n';
    }
    return text;
}

CardDigests parse(std::string_view bytes) {
    CardDigests digests;
    // Without the exact heading the whole file is ignored, and every card is read again.
    if (!bytes.starts_with(heading)) {
        return digests;
    }
    bytes.remove_prefix(heading.size());
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            break;  // cut short: the last line may be too
        }
        if (auto read = entry(bytes.substr(0, end))) {
            // When two lines name the same path, `insert_or_assign` keeps the later one.
            digests.insert_or_assign(std::move(read->first), std::move(read->second));
        }
        bytes.remove_prefix(end + 1);
    }
    return digests;
}

}  // namespace nudgerly::CardDigestsFile
