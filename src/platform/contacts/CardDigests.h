#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace nudgerly {

// A card file as stat saw it. Any write, rename or replacement moves the change time, which no
// program can set back, so an unchanged stamp proves unchanged contents once the file had settled.
struct CardFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified = 0;  // nanoseconds
    int64_t changed = 0;

    friend bool operator==(const CardFileStamp&, const CardFileStamp&) = default;
};

// What hashing a card file found: its SHA-256 (raw bytes) and how many cards it holds.
struct CardDigest {
    CardFileStamp stamp;
    std::string digest;
    std::size_t cards = 0;

    friend bool operator==(const CardDigest&, const CardDigest&) = default;
};

// By path relative to the contacts folder.
using CardDigests = std::map<std::string, CardDigest>;

// The digests a start keeps for the next one, so that it reads only the cards that changed: one line a
// file. A file whose path holds a line break is left out (it is hashed anew each start); a line that
// does not read, or a file without the heading, is skipped, as the cards are then simply read again.
namespace CardDigestsFile {

constexpr std::string_view fileName = "contacts-digests";

std::string encoded(const CardDigests& digests);
CardDigests parse(std::string_view bytes);

}  // namespace CardDigestsFile

}  // namespace nudgerly
