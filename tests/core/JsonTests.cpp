/*
 * Pins JsonWriter's output text (escaping, repair of invalid UTF-8, key order, number formatting,
 * pretty printing, refusal of non-finite numbers) and the Json readers' strict typing of required
 * and optional members, the date codings and the parse errors, all over nlohmann::json values.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/JsonCoding.h"
#include "core/JsonWriter.h"

namespace nudgerly {
namespace {

using nlohmann::json;

TEST(JsonWriterTests, EscapesLikeThePlatformEncoder) {
    const json value = "a/b \"q\" \\ \b\f\n\r\t \x01\x1f\x7f é 😀";
    EXPECT_EQ(JsonWriter::write(value), "\"a\\/b \\\"q\\\" \\\\ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f é 😀\"");
}

TEST(JsonWriterTests, WritesInvalidUtf8AsReplacementCharacters) {
    const json value = std::string("ok\xff\xc3(");
    // Each of 0xff and 0xc3 (a lead byte followed by '(' rather than a continuation byte) becomes
    // one U+FFFD, written as EF BF BD.
    EXPECT_EQ(JsonWriter::write(value), "\"ok\xEF\xBF\xBD\xEF\xBF\xBD(\"");
    json object;
    object[std::string("k\xfe")] = 1;
    // Keys are repaired the same way as string values.
    EXPECT_EQ(JsonWriter::write(object), "{\"k\xEF\xBF\xBD\":1}");
}

TEST(JsonWriterTests, SortsKeysByUtf8BytesUnlessTheOrderIsKept) {
    json object;
    object["b"] = 1;
    object["a"] = 2;
    object["B"] = 3;
    object["é"] = 4;
    object["z"] = 5;
    // Byte order puts uppercase before lowercase and the two-byte é after z.
    EXPECT_EQ(JsonWriter::write(object), "{\"B\":3,\"a\":2,\"b\":1,\"z\":5,\"é\":4}");

    // ordered_json keeps insertion order, so the writer leaves b before a, and z before a inside
    // b.
    nlohmann::ordered_json ordered;
    ordered["b"] = {{"z", "a/b"}, {"a", 0.5}};
    ordered["a"] = json::array({1, 2});
    EXPECT_EQ(JsonWriter::write(ordered), "{\"b\":{\"z\":\"a\\/b\",\"a\":0.5},\"a\":[1,2]}");
}

TEST(JsonWriterTests, FormatsNumbersAsShortestRoundTrip) {
    EXPECT_EQ(JsonWriter::formatDouble(1.0), "1");
    EXPECT_EQ(JsonWriter::formatDouble(-0.0), "-0");
    EXPECT_EQ(JsonWriter::formatDouble(0.0), "0");
    EXPECT_EQ(JsonWriter::formatDouble(0.85), "0.85");
    // The shortest text that reads back to the same double; here it takes 17 significant digits.
    EXPECT_EQ(JsonWriter::formatDouble(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(JsonWriter::formatDouble(1772357400.123), "1772357400.123");
    EXPECT_EQ(JsonWriter::formatDouble(-12.5), "-12.5");
    EXPECT_EQ(JsonWriter::formatDouble(0.0001), "0.0001");
    // Below 1e-4 the form switches to an exponent with at least two digits, as in 1e-05.
    EXPECT_EQ(JsonWriter::formatDouble(0.00001), "1e-05");
    EXPECT_EQ(JsonWriter::formatDouble(1.25e-7), "1.25e-07");
    // 2^53 still prints in full, while 1e16 switches to exponent form.
    EXPECT_EQ(JsonWriter::formatDouble(9007199254740992.0), "9007199254740992");
    EXPECT_EQ(JsonWriter::formatDouble(1e16), "1e+16");
    EXPECT_EQ(JsonWriter::formatDouble(1.5e300), "1.5e+300");
    EXPECT_EQ(JsonWriter::write(json::array({1, -2, 3.5, true, nullptr})), "[1,-2,3.5,true,null]");
    // Unsigned 64-bit values are written exactly rather than through a double.
    EXPECT_EQ(JsonWriter::write(json(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
}

TEST(JsonWriterTests, RefusesNonFiniteNumbers) {
    EXPECT_THROW(JsonWriter::write(json(NAN)), JsonEncodingError);
    EXPECT_THROW(JsonWriter::write(json::array({INFINITY})), JsonEncodingError);
}

TEST(JsonWriterTests, PrettyPrintsWithTwoSpaceIndent) {
    json object;
    object["list"] = json::array({1, 2});
    object["empty"] = json::array();
    object["nested"] = json::object({{"x", "y"}});
    // The pretty style puts space, colon, space between key and value, and an empty array stays
    // [].
    EXPECT_EQ(JsonWriter::write(object, JsonWriter::Style::pretty),
              "{\n  \"empty\" : [],\n  \"list\" : [\n    1,\n    2\n  ],\n  \"nested\" : {\n    \"x\" : \"y\"\n  }\n}");
}

TEST(JsonReaderTests, RequiredMembersAreStrictlyTyped) {
    const json object =
        parseJson(R"({"s":"x","i":3,"whole":2.0,"f":1.5,"b":true,"n":null,"big":18446744073709551615})");
    EXPECT_EQ(Json::required<std::string>(object, "s"), "x");
    EXPECT_EQ(Json::required<int64_t>(object, "i"), 3);
    // 2.0 reads as an integer because it has no fraction, and the integer 3 reads as a double.
    EXPECT_EQ(Json::required<int64_t>(object, "whole"), 2);
    EXPECT_EQ(Json::required<double>(object, "i"), 3.0);
    EXPECT_EQ(Json::required<bool>(object, "b"), true);
    EXPECT_EQ(Json::required<uint64_t>(object, "big"), std::numeric_limits<uint64_t>::max());

    EXPECT_THROW(Json::required<int64_t>(object, "f"), JsonDecodingError);  // 1.5 is not an integer
    EXPECT_THROW(Json::required<double>(object, "b"), JsonDecodingError);   // true is not a number
    EXPECT_THROW(Json::required<bool>(object, "i"), JsonDecodingError);     // 3 is not a bool
    EXPECT_THROW(Json::required<std::string>(object, "i"), JsonDecodingError);
    // Unlike with optional, null is refused for a required member.
    EXPECT_THROW(Json::required<std::string>(object, "n"), JsonDecodingError);  // null is not a value
    EXPECT_THROW(Json::required<std::string>(object, "missing"), JsonDecodingError);
    EXPECT_THROW(Json::required<int64_t>(object, "big"), JsonDecodingError);  // does not fit
    // -1 does not fit uint64_t, just as the uint64_t maximum does not fit int64_t.
    EXPECT_THROW(Json::required<uint64_t>(parseJson(R"({"v":-1})"), "v"), JsonDecodingError);
}

TEST(JsonReaderTests, OptionalMembersReadNullAsAbsentButStillCheckTypes) {
    const json object = parseJson(R"({"n":null,"s":"x","i":1})");
    // null and a missing key both read as nullopt, yet a present value of the wrong type still
    // throws.
    EXPECT_EQ(Json::optional<std::string>(object, "n"), std::nullopt);
    EXPECT_EQ(Json::optional<std::string>(object, "missing"), std::nullopt);
    EXPECT_EQ(Json::optional<std::string>(object, "s"), "x");
    EXPECT_THROW(Json::optional<std::string>(object, "i"), JsonDecodingError);
}

TEST(JsonReaderTests, DatesFollowTheChosenCoding) {
    const json object =
        parseJson(R"({"ref":1.5,"unix":978307201.5,"iso":"2001-01-01T00:00:01Z","frac":"2001-01-01T00:00:01.5Z"})");
    // Each coding reads its own form, a number or text, into the same Date type; the coding is
    // chosen by the caller, not guessed from the value.
    EXPECT_EQ(Json::required<Date>(object, "ref", {DateCoding::referenceDateSeconds}), Date{1.5});
    EXPECT_EQ(Json::required<Date>(object, "unix", {DateCoding::unixSeconds}), Date{1.5});
    EXPECT_EQ(Json::required<Date>(object, "iso", {DateCoding::iso8601}), Date{1});
    // ISO 8601 text with fractional seconds is refused, as is a number where that text is
    // expected.
    EXPECT_THROW(Json::required<Date>(object, "frac", {DateCoding::iso8601}), JsonDecodingError);
    EXPECT_THROW(Json::required<Date>(object, "ref", {DateCoding::iso8601}), JsonDecodingError);
    // Writing ISO 8601 drops the fraction: 1.75 seconds prints as the whole second 1.
    EXPECT_EQ(Json::writeDate(Date{1.75}, {DateCoding::iso8601}), "2001-01-01T00:00:01Z");
    // NaN has no encoding and throws.
    EXPECT_THROW(Json::writeDate(Date{NAN}, {DateCoding::referenceDateSeconds}), JsonEncodingError);
}

TEST(JsonReaderTests, MalformedTextIsADecodingError) {
    EXPECT_THROW(parseJson("{"), JsonDecodingError);
    EXPECT_THROW(parseJson(""), JsonDecodingError);
    // Invalid UTF-8 inside a string literal fails parsing.
    EXPECT_THROW(parseJson("\"\xff\""), JsonDecodingError);
    // Json::object refuses a value that parsed but is not an object.
    EXPECT_THROW(Json::object(parseJson("[]")), JsonDecodingError);
}

}  // namespace
}  // namespace nudgerly
