// The snapshot file as read at start: any bytes either decode or throw JsonDecodingError, exactly when
// decoding the whole tree at once does, to the same snapshot, whether simdjson reads them straight into
// the structs (SnapshotFileReader) or leaves them to the parser; and a snapshot that decodes writes back
// to bytes that read back to the same snapshot. Read in place with any bytes as its padding, as a file
// is read, the text gives what it gives when copied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/JsonCoding.h"
#include "core/JsonWriter.h"
#include "storage/SnapshotFileReader.h"
#include "storage/SnapshotStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nudgerly;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string padded(bytes);
    padded.append(SnapshotFileReader::padding, '"');
    const std::optional<ReviewSnapshot> inPlace =
        SnapshotFileReader::read(std::string_view(padded).substr(0, size), true);
    const std::optional<ReviewSnapshot> copied = SnapshotFileReader::read(bytes);
    const auto encoded = [](const std::optional<ReviewSnapshot>& read) -> std::optional<std::string> {
        try {
            return read ? std::optional(SnapshotStore::encode(*read)) : std::nullopt;
        } catch (const JsonEncodingError&) {
            return "not written";
        }
    };
    if (inPlace.has_value() != copied.has_value() || encoded(inPlace) != encoded(copied)) {
        std::abort();
    }
    std::optional<ReviewSnapshot> tree;
    try {
        tree = ReviewSnapshot::fromJson(parseJson(bytes), SnapshotStore::coding);
    } catch (const JsonDecodingError&) {
    }
    ReviewSnapshot snapshot;
    try {
        snapshot = SnapshotStore::decode(bytes);
    } catch (const JsonDecodingError&) {
        if (tree) {
            std::abort();
        }
        return 0;
    }
    if (!tree) {
        std::abort();
    }
    std::string written;
    try {
        written = SnapshotStore::encode(snapshot);
    } catch (const JsonEncodingError&) {
        return 0;  // a value that reads but cannot be written is refused at save, not lost silently
    }
    if (SnapshotStore::encode(*tree) != written) {
        std::abort();
    }
    const std::string rewritten = SnapshotStore::encode(SnapshotStore::decode(written));
    if (rewritten != written) {
        std::abort();
    }
    return 0;
}
