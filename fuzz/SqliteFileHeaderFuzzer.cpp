// The first bytes of the file copied over as the Messages database: any bytes are a database of a
// size its pages make up, or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/formats/SqliteFileHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nudgerly;
    const std::string_view start(reinterpret_cast<const char*>(data), size);
    const auto bytes = SqliteFileHeader::databaseBytes(start);
    if (bytes && (!start.starts_with(SqliteFileHeader::magic) || *bytes % 512 != 0)) {
        std::abort();
    }
    return 0;
}
