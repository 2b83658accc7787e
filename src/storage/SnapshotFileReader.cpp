/*
 * Reads a snapshot file as a JSON document with simdjson's DOM parser and builds a ReviewSnapshot
 * from it. Any member of the wrong type, a missing required member, an unknown enum value or an
 * unparsable date throws Unsure, which `built` turns into nullopt, as it does a failed parse. Each
 * object is walked by `members`, with a bit mask of its required keys, and keys it does not know
 * are ignored. The `read` overloads differ only in how the text gets its padding and how long that
 * text is kept.
 */
#include "storage/SnapshotFileReader.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <simdjson.h>

#include "core/Date.h"
#include "core/RawEnum.h"

namespace nudgerly::SnapshotFileReader {
namespace {

using simdjson::dom::element;
using Type = simdjson::dom::element_type;

// Thrown inside the reader for anything the tree must decide.
struct Unsure {};

void expect(bool holds) {
    if (!holds) {
        throw Unsure{};
    }
}

// The value as T, which must be its type: simdjson says by its error.
template <typename T>
T as(element value) {
    T result{};
    // `get` reports an error instead of converting when the element is of another type; reading a
    // string as bool, for example, fails.
    expect(value.get(result) == simdjson::SUCCESS);
    return result;
}

std::string_view text(element value) {
    return as<std::string_view>(value);
}

std::string string(element value) {
    return std::string(text(value));
}

bool boolean(element value) {
    return as<bool>(value);
}

// As Json::readInt: a number with no fraction that fits.
int64_t integer(element value) {
    // 2^63 is exact as a double, while int64 max is not, so the range is the half-open interval
    // from -2^63 to 2^63. For example 3.0 gives 3, 3.5 fails, 1e19 fails, and
    // -9223372036854775808.0 is accepted.
    constexpr double twoToThe63 = 9223372036854775808.0;
    switch (value.type()) {
        case Type::INT64: return as<int64_t>(value);
        case Type::UINT64: {
            const auto number = as<uint64_t>(value);
            // Accepts unsigned values only up to int64 max; anything larger fails instead of
            // wrapping to a negative number.
            expect(number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
            return static_cast<int64_t>(number);
        }
        case Type::DOUBLE: {
            const auto number = as<double>(value);
            expect(std::isfinite(number) && number == std::trunc(number) && number >= -twoToThe63 &&
                   number < twoToThe63);
            return static_cast<int64_t>(number);
        }
        default: throw Unsure{};
    }
}

// As Json::readDouble: any number.
double number(element value) {
    switch (value.type()) {
        case Type::INT64: return static_cast<double>(as<int64_t>(value));
        // Unsigned values past 2^53 are rounded to the nearest double.
        case Type::UINT64: return static_cast<double>(as<uint64_t>(value));
        case Type::DOUBLE: return as<double>(value);
        default: throw Unsure{};
    }
}

// Dates as the snapshot files write them.
Date date(element value) {
    // The element must be a string, and it must also parse as an ISO 8601 date.
    const std::optional<Date> parsed = Iso8601::parse(text(value));
    expect(parsed.has_value());
    return *parsed;
}

template <RawEnum E>
E enumeration(element value) {
    // An unknown raw value fails the read instead of falling back to some case.
    const std::optional<E> parsed = fromRaw<E>(text(value));
    expect(parsed.has_value());
    return *parsed;
}

std::vector<std::string> strings(element value) {
    const auto array = as<simdjson::dom::array>(value);
    std::vector<std::string> result;
    result.reserve(array.size());
    // Every entry must be a string; one entry of another type fails the whole snapshot.
    for (const element entry : array) {
        result.push_back(string(entry));
    }
    return result;
}

// An optional member: null reads as absent.
template <typename Read>
auto optional(element value, Read read) -> std::optional<decltype(read(value))> {
    // Only null reads as absent. A present value of the wrong type goes to `read` and fails the
    // whole snapshot.
    if (value.type() == Type::NULL_VALUE) {
        return std::nullopt;
    }
    return read(value);
}

// The members of an object in order; as in the tree, a key given twice counts with its last value.
// `take(key, value)` returns the bit of a required member, 0 for any other; every bit of `required`
// must be met.
template <typename Take>
void members(element value, uint32_t required, Take take) {
    // Bits are ORed in, so a repeated required key sets its bit again, and only the set of keys
    // seen matters. A key whose `take` returns 0 can still throw while it is read.
    uint32_t met = 0;
    for (const simdjson::dom::key_value_pair member : as<simdjson::dom::object>(value)) {
        met |= take(member.key, member.value);
    }
    expect((met & required) == required);
}

MessageLinkPreview linkPreview(element value) {
    MessageLinkPreview preview;
    // Bit 0b01 is `domain` and bit 0b10 is `url`. For example {"domain": "x", "title": null} ends
    // with met 0b01 and fails, while `title` and `imagePath` may be left out.
    members(value, 0b11, [&](std::string_view key, element member) -> uint32_t {
        if (key == "title") {
            preview.title = optional(member, string);
        } else if (key == "domain") {
            preview.domain = string(member);
            return 0b01;
        } else if (key == "url") {
            preview.url = string(member);
            return 0b10;
        } else if (key == "imagePath") {
            preview.imagePath = optional(member, string);
        }
        return 0;
    });
    return preview;
}

ReviewItem item(element value) {
    ReviewItem item;
    // id, source, status, person, date, summary, context, verdict, tags
    members(value, 0x1FF, [&](std::string_view key, element member) -> uint32_t {
        if (key == "id") {
            item.id = string(member);
            return 1u << 0;
        }
        if (key == "source") {
            item.source = enumeration<ReviewSource>(member);
            return 1u << 1;
        }
        if (key == "status") {
            item.status = enumeration<ReviewStatus>(member);
            return 1u << 2;
        }
        if (key == "person") {
            item.person = string(member);
            return 1u << 3;
        }
        if (key == "date") {
            item.date = string(member);
            return 1u << 4;
        }
        if (key == "summary") {
            item.summary = string(member);
            return 1u << 5;
        }
        if (key == "context") {
            item.context = string(member);
            return 1u << 6;
        }
        if (key == "verdict") {
            item.verdict = string(member);
            return 1u << 7;
        }
        if (key == "tags") {
            item.tags = strings(member);
            return 1u << 8;
        }
        // The optional keys and any unknown key return 0, so they never count toward `required`. A
        // key the item does not know is skipped without being read.
        if (key == "completionKey") {
            item.completionKey = optional(member, string);
        } else if (key == "target") {
            item.target = optional(member, string);
        } else if (key == "timestamp") {
            item.timestamp = optional(member, date);
        } else if (key == "priority") {
            // Read through `integer`, so a priority written as 2.0 is accepted as 2.
            item.priority = optional(member, integer);
        } else if (key == "isKnownContact") {
            item.isKnownContact = optional(member, boolean);
        } else if (key == "draft") {
            item.draft = optional(member, string);
        } else if (key == "openURL") {
            item.openURL = optional(member, string);
        } else if (key == "confidence") {
            item.confidence = optional(member, number);
        } else if (key == "messageLinkPreview") {
            item.messageLinkPreview = optional(member, linkPreview);
        }
        return 0;
    });
    return item;
}

Classification classification(element value) {
    Classification decision;
    // include_in_queue, confidence, summary, reason, tags, sensitive
    members(value, 0x3F, [&](std::string_view key, element member) -> uint32_t {
        if (key == "include_in_queue") {
            decision.needsAction = boolean(member);
            return 1u << 0;
        }
        if (key == "confidence") {
            decision.confidence = number(member);
            return 1u << 1;
        }
        if (key == "summary") {
            decision.summary = string(member);
            return 1u << 2;
        }
        if (key == "reason") {
            decision.reason = string(member);
            return 1u << 3;
        }
        if (key == "tags") {
            decision.tags = strings(member);
            return 1u << 4;
        }
        if (key == "sensitive") {
            decision.sensitive = boolean(member);
            return 1u << 5;
        }
        if (key == "status") {
            // `status` may be left out or null, but if present it must name a known ReviewStatus.
            decision.status = optional(member, enumeration<ReviewStatus>);
        } else if (key == "draft") {
            decision.draft = optional(member, string);
        }
        return 0;
    });
    return decision;
}

CachedConversationClassification cached(element value) {
    CachedConversationClassification entry;
    // source, conversationID, fingerprint, classifierRevision, engineSignature, needsAction
    members(value, 0x3F, [&](std::string_view key, element member) -> uint32_t {
        if (key == "source") {
            entry.source = enumeration<ReviewSource>(member);
            return 1u << 0;
        }
        if (key == "conversationID") {
            entry.conversationID = string(member);
            return 1u << 1;
        }
        if (key == "fingerprint") {
            entry.fingerprint = string(member);
            return 1u << 2;
        }
        if (key == "classifierRevision") {
            entry.classifierRevision = integer(member);
            return 1u << 3;
        }
        if (key == "engineSignature") {
            entry.engineSignature = string(member);
            return 1u << 4;
        }
        if (key == "needsAction") {
            entry.needsAction = boolean(member);
            return 1u << 5;
        }
        if (key == "classification") {
            // A nested classification must meet all six of its own required keys whenever it is
            // not null.
            entry.classification = optional(member, classification);
        }
        return 0;
    });
    return entry;
}

template <typename T>
std::vector<T> elements(element value, T (*read)(element)) {
    const auto array = as<simdjson::dom::array>(value);
    std::vector<T> result;
    result.reserve(array.size());
    for (const element entry : array) {
        result.push_back(read(entry));
    }
    return result;
}

ReviewSnapshot snapshot(element value) {
    ReviewSnapshot snapshot;
    // generatedAt, windowStart, windowEnd, the four counts, items
    members(value, 0xFF, [&](std::string_view key, element member) -> uint32_t {
        if (key == "generatedAt") {
            snapshot.generatedAt = date(member);
            return 1u << 0;
        }
        if (key == "windowStart") {
            snapshot.windowStart = date(member);
            return 1u << 1;
        }
        if (key == "windowEnd") {
            snapshot.windowEnd = date(member);
            return 1u << 2;
        }
        if (key == "messageCount") {
            snapshot.messageCount = integer(member);
            return 1u << 3;
        }
        if (key == "activeConversations") {
            snapshot.activeConversations = integer(member);
            return 1u << 4;
        }
        if (key == "inboundEndingCount") {
            snapshot.inboundEndingCount = integer(member);
            return 1u << 5;
        }
        if (key == "clearedCount") {
            snapshot.clearedCount = integer(member);
            return 1u << 6;
        }
        if (key == "items") {
            snapshot.items = elements(member, item);
            return 1u << 7;
        }
        if (key == "classificationCache") {
            // `elements` takes two arguments, so a lambda binds `cached` to make the one-argument
            // reader that `optional` expects.
            snapshot.classificationCache = optional(member, [](element array) { return elements(array, cached); });
        }
        return 0;
    });
    return snapshot;
}

}  // namespace

namespace {

// The document of `bytes`, which must be padded; the parser and its index of the text go once it is
// parsed, as the document holds all the snapshot is built from.
std::optional<simdjson::dom::document> parsed(std::string_view bytes) {
    // `padding` must cover simdjson's own padding, because the caller's bytes are parsed in place.
    // At least that many readable bytes must follow `bytes`.
    static_assert(padding >= simdjson::SIMDJSON_PADDING);
    simdjson::dom::document document;
    simdjson::dom::parser parser;
    element root;
    // Passing false as realloc_if_needed makes simdjson read the given buffer as it stands,
    // without copying it to a padded one.
    if (parser.parse_into_document(document, bytes.data(), bytes.size(), false).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return document;
}

std::optional<ReviewSnapshot> built(const simdjson::dom::document& document) {
    try {
        // Only Unsure is caught here; any other exception, such as std::bad_alloc, reaches the
        // caller.
        return snapshot(document.root());
    } catch (const Unsure&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<ReviewSnapshot> read(std::string_view bytes, bool padded) {
    if (!padded) {
        // Unpadded text is copied with `padding` spaces after it. The copy goes to the other
        // overload along with the original size, so the parser sees only the original bytes.
        std::string copy;
        copy.reserve(bytes.size() + padding);
        copy.append(bytes);
        copy.append(padding, ' ');
        return read(std::move(copy), bytes.size());
    }
    const std::optional<simdjson::dom::document> document = parsed(bytes);
    // A text that does not parse and a document that does not build both give nullopt, and the
    // caller cannot tell which it was.
    return document ? built(*document) : std::nullopt;
}

std::optional<ReviewSnapshot> read(std::string&& paddedText, std::size_t size) {
    // `size` must not exceed the string's length, and the string must hold at least `padding` more
    // bytes past `size`.
    std::optional<simdjson::dom::document> document = parsed(std::string_view(paddedText).substr(0, size));
    // Swapping with an empty string releases the buffer itself, which `clear` alone would keep.
    std::string().swap(paddedText);  // the text is not held beside the snapshot as it is built
    return document ? built(*document) : std::nullopt;
}

}  // namespace nudgerly::SnapshotFileReader
