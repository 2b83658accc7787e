// The kept card digests may be damaged or cut short: any bytes must read as some digests (perhaps
// none), and what was read must read back the same after it is written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/contacts/CardDigests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const nudgerly::CardDigests digests =
        nudgerly::CardDigestsFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (nudgerly::CardDigestsFile::parse(nudgerly::CardDigestsFile::encoded(digests)) != digests) {
        __builtin_trap();
    }
    return 0;
}
