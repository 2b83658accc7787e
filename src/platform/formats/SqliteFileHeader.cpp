#include "platform/formats/SqliteFileHeader.h"

namespace nudgerly::SqliteFileHeader {
namespace {

uint32_t bigEndian(std::string_view bytes, std::size_t offset, std::size_t count) {
    uint32_t value = 0;
    for (std::size_t index = 0; index < count; ++index) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + index]);
    }
    return value;
}

}  // namespace

std::optional<uint64_t> databaseBytes(std::string_view start) {
    if (start.size() < length || !start.starts_with(magic)) {
        return std::nullopt;
    }
    // A power of two from 512 to 32768, or 1 for 65536.
    const uint32_t pageField = bigEndian(start, 16, 2);
    const uint64_t pageSize = pageField == 1 ? 65'536 : pageField;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) {
        return std::nullopt;
    }
    // The count is kept up to date only where the change counter says so (older writers leave it).
    const uint32_t changeCounter = bigEndian(start, 24, 4);
    const uint32_t pages = bigEndian(start, 28, 4);
    const uint32_t validFor = bigEndian(start, 92, 4);
    if (pages == 0 || validFor != changeCounter) {
        return 0;
    }
    return pageSize * pages;
}

}  // namespace nudgerly::SqliteFileHeader
