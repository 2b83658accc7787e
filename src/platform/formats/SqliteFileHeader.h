#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The first bytes of an SQLite database file, as another program wrote them.
namespace nudgerly::SqliteFileHeader {

// Every database begins with a header of this many bytes, the first sixteen of them `magic`.
inline constexpr std::size_t length = 100;
inline constexpr std::string_view magic{"SQLite format 3\0", 16};

// How many bytes the file holds by its header's own count of pages, 0 when the header keeps no
// count it vouches for; absent when `start` (the file's first bytes, `length` of them or fewer when
// it is shorter) is not the beginning of an SQLite database.
std::optional<uint64_t> databaseBytes(std::string_view start);

}  // namespace nudgerly::SqliteFileHeader
