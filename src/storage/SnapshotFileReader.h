#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "review/ReviewSnapshot.h"

// The snapshot file read straight into its structs by simdjson, with the rules of the strict readers
// (JsonCoding) and dates as SnapshotStore writes them: several times faster than a tree of the file,
// and with no tree per element. Whatever it is not sure of (text that is not valid JSON, a value of a
// type or range the strict readers would refuse or read otherwise, a number simdjson cannot hold) it
// leaves to the tree: the caller decodes the text that way then, which tells what is wrong with it.
namespace nudgerly::SnapshotFileReader {

// How many bytes past its end the reader may read of a text it is told is padded; their values do not
// matter and are not changed.
inline constexpr std::size_t padding = 64;

// The snapshot in `text`, or none when the tree must decide. A text not `padded` is copied first.
std::optional<ReviewSnapshot> read(std::string_view text, bool padded = false);

// The same for the first `size` bytes of `paddedText`, padded as above, which the reader takes and lets
// go once it has parsed them, before it builds the snapshot: a large file is not held beside it.
std::optional<ReviewSnapshot> read(std::string&& paddedText, std::size_t size);

}  // namespace nudgerly::SnapshotFileReader
