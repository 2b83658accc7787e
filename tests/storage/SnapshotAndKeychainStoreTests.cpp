/*
 * Tests the snapshot store's JSON encoding and its file save and load, plus the file-backed secret
 * store. Encoding writes pretty-printed JSON with sorted keys and whole-second dates, and leaves
 * out the classification cache; decoding accepts only that date form. A direct decoder is checked
 * against decoding a parsed tree over many edge-case inputs: both must give the same snapshot or
 * both must throw. Loading turns missing, empty, truncated, unknown-valued, linked and oversized
 * files into nullopt, while cancellation and failed saves throw and leave the earlier file as it
 * was.
 */
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/CancelledError.h"
#include "core/FileSystemError.h"
#include "core/Files.h"
#include "core/JsonCoding.h"
#include "core/JsonWriter.h"
#include "files/TempDir.h"
#include "storage/AppEnvironment.h"
#include "storage/AppFiles.h"
#include "storage/SnapshotStore.h"
#include "support/TestEnvironment.h"

namespace nudgerly {
namespace {

namespace fs = std::filesystem;

const Date wholeSecond = Date::fromUnix(1772357400);  // 2026-03-01T09:30:00Z

// generatedAt carries a .75 fraction, which the encoding drops instead of rounding up: the test
// below expects the same whole second back.
ReviewSnapshot sampleSnapshot() {
    return {
        .generatedAt = wholeSecond.addingSeconds(0.75),
        .windowStart = wholeSecond.addingSeconds(-7 * 86400),
        .windowEnd = wholeSecond,
        .messageCount = 12,
        .items = {ReviewItem{.id = "gmail-thread-abc",
                             .status = ReviewStatus::action,
                             .timestamp = wholeSecond.addingSeconds(-3600),
                             .openURL = "https://mail.example/#inbox/abc"}},
    };
}

// Replaces only the first occurrence. `from` must occur, since a missing one makes find return
// npos and std::string::replace then throws std::out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

TEST(SnapshotStoreTests, WritesPrettySortedWholeSecondDatesAndReadsOnlyThose) {
    const std::string bytes = SnapshotStore::encode(sampleSnapshot());
    EXPECT_NE(bytes.find("\n  \"generatedAt\" : \"2026-03-01T09:30:00Z\",\n"), std::string::npos) << bytes;
    // clearedCount is never set by sampleSnapshot yet is still written, and it comes before
    // generatedAt, so keys are sorted by name rather than kept in declaration order.
    EXPECT_LT(bytes.find("\"clearedCount\""), bytes.find("\"generatedAt\""));
    EXPECT_EQ(bytes.find("classificationCache"), std::string::npos);

    const ReviewSnapshot decoded = SnapshotStore::decode(bytes);
    EXPECT_EQ(decoded.generatedAt, wholeSecond);
    EXPECT_EQ(decoded.items, sampleSnapshot().items);

    const std::string date = "\"2026-03-01T09:30:00Z\"";
    // The first date string in the sorted output is generatedAt. Giving it a fractional second, or
    // a bare number instead of a string, must be refused.
    EXPECT_THROW(SnapshotStore::decode(replaced(bytes, date, "\"2026-03-01T09:30:00.5Z\"")), JsonDecodingError);
    EXPECT_THROW(SnapshotStore::decode(replaced(bytes, date, "794050200")), JsonDecodingError);
}

// Joins `count` copies with commas, for example many("x", 3) gives "x,x,x". A count of 1 or less
// gives a single copy.
std::string many(const std::string& element, int count) {
    std::string joined = element;
    for (int i = 1; i < count; ++i) {
        joined += "," + element;
    }
    return joined;
}

// The decoder reads straight into the structs; it must read whatever the whole tree reads, keys given
// twice, numbers of every form and elements of the wrong kind included.
TEST(SnapshotStoreTests, ReadsElementByElementWhatTheWholeTreeReads) {
    // This reference decoder parses the whole text into a tree, then reads the snapshot from it
    // with the store's own coding.
    const auto treeDecode = [](const std::string& text) {
        return ReviewSnapshot::fromJson(parseJson(text), SnapshotStore::coding);
    };
    const std::string fields = R"("generatedAt":"2026-03-01T09:30:00Z","windowStart":"2026-02-22T09:30:00Z",)"
                               R"("windowEnd":"2026-03-01T09:30:00Z","messageCount":1,"activeConversations":1,)"
                               R"("inboundEndingCount":1,"clearedCount":0)";
    const std::string item = R"({"id":"m1","source":"messages","status":"reply","person":"Ann","date":"Today",)"
                             R"("summary":"S","context":"C","verdict":"V","tags":[]})";
    const std::string cached = R"({"source":"gmail","conversationID":"g1","fingerprint":"f","classifierRevision":3,)"
                               R"("engineSignature":"e","needsAction":false})";
    // Repeated "items" keys test that the direct reader keeps whichever copy the tree keeps. The
    // long arrays with one bad element deep inside test that an error far from the start still
    // fails the whole read.
    for (const std::string& text : {
             "{" + fields + R"(,"items":[)" + item + "," + item + R"(],"classificationCache":[)" + cached + "]}",
             "{" + fields + R"(,"items":[5],"items":[)" + item + R"(],"classificationCache":null})",
             "{" + fields + R"(,"items":[)" + item + R"(],"items":[[]]})",
             "{" + fields + R"(,"items":[)" + item + R"(],"items":"none"})",
             "{" + fields + R"(,"classificationCache":[)" + cached + R"(],"items":[],"classificationCache":[]})",
             "{" + fields + R"(,"items":[{"nested":{"items":[1]}}]})",
             "[" + item + "]",
             // What the cutter that finds the elements must not be fooled by.
             "{" + fields + R"(,"\u0069tems":[)" + item + R"(],"items":[]})",
             "{" + fields + R"(,"items":[tru],"items":[)" + item + "]}",
             "{" + fields + R"(,"items":[)" + item + item + "]}",
             "{" + fields + R"(,"items":[)" + item + ",]}",
             "{" + fields + R"(,"items":[)" + item + "]}x",
             "{" + fields + R"(,"items":[)" + replaced(item, R"("S")", R"("a\\\"]},{\"[")") + "]}",
             "{" + fields + R"(,"items":[)" + replaced(item, R"("S")", R"("a\\")") + "]}",
             "{" + fields + R"(,"items":[)" + item + R"(]  ,  "classificationCache" : [ )" + cached + " , " + cached +
                 " ] }",
             "{" + fields + R"(,"items":[)" + many(item, 3000) + "]}",
             // Numbers the strict readers take or refuse, and what simdjson cannot hold.
             "{" + fields + R"(,"items":[)" + replaced(item, R"("tags":[])", R"("tags":[],"priority":5.0)") + "]}",
             "{" + fields + R"(,"items":[)" + replaced(item, R"("tags":[])", R"("tags":[],"priority":5.5)") + "]}",
             "{" + fields + R"(,"items":[)" + replaced(item, R"("tags":[])", R"("tags":[],"priority":-0)") + "]}",
             "{" + fields + R"(,"items":[)" +
                 replaced(item, R"("tags":[])", R"("tags":[],"priority":9223372036854775808)") + "]}",
             "{" + fields + R"(,"items":[)" +
                 replaced(item, R"("tags":[])", R"("tags":[],"confidence":18446744073709551616)") + "]}",
             "{" + fields + R"(,"items":[)" + replaced(item, R"("tags":[])", R"("tags":[],"confidence":1e400)") + "]}",
             "{" + fields + R"(,"items":[)" + replaced(item, R"("tags":[])", R"("tags":[],"confidence":-0)") + "]}",
             "{" + fields + R"(,"items":[)" + replaced(item, R"("tags":[])", R"("tags":[],"confidence":1E2)") + "]}",
             replaced("{" + fields + R"(,"items":[]})", R"("messageCount":1)", R"("messageCount":1e2)"),
             // Strings: escapes, lone surrogates, raw control characters, a byte order mark.
             "{" + fields + R"(,"items":[)" + replaced(item, R"("S")", R"("\u00e9\ud83d\ude00\u0000")") + "]}",
             "{" + fields + R"(,"items":[)" + replaced(item, R"("S")", R"("\ud800")") + "]}",
             "{" + fields + R"(,"items":[)" + replaced(item, R"("S")", "\"a\tb\"") + "]}",
             "\xEF\xBB\xBF{" + fields + R"(,"items":[]})",
             // Optional members null, absent or given twice; a required one null.
             "{" + fields + R"(,"items":[)" +
                 replaced(item, R"("tags":[])", R"("tags":[],"draft":"x","draft":null,"target":null)") + "]}",
             "{" + fields + R"(,"items":[)" + replaced(item, R"("tags":[])", R"("tags":[],"draft":1,"draft":"x")") +
                 "]}",
             "{" + fields + R"(,"items":[)" + replaced(item, R"("Ann")", "null") + "]}",
             "{" + fields + R"(,"items":[)" +
                 replaced(item, R"("tags":[])",
                          R"("tags":[],"messageLinkPreview":{"domain":"d","url":"u","title":null,"extra":[1]})") +
                 "]}",
             "{" + fields + R"(,"items":[],"classificationCache":[)" +
                 replaced(cached, R"("needsAction":false)",
                          R"("needsAction":true,"classification":{"include_in_queue":true,"status":"action",)"
                          R"("confidence":1,"summary":"s","reason":"r","tags":["t"],"sensitive":false}})") +
                 "]}",
             "{" + fields + R"(,"items":[)" + many(item, 2500) + "," + replaced(item, R"("Ann")", "7") + "," +
                 many(item, 500) + "]}",
         }) {
        // Holds the re-encoded reference result, or stays empty when the tree refuses the text.
        // Comparing encoded bytes checks the whole snapshot at once.
        std::optional<std::string> tree;
        try {
            tree = SnapshotStore::encode(treeDecode(text));
        } catch (const JsonDecodingError&) {
        }
        if (tree) {
            // Where the tree accepts, the direct decoder must give the same bytes; where it
            // refuses, the direct decoder must throw too. Neither may accept more or less than the
            // other.
            EXPECT_EQ(SnapshotStore::encode(SnapshotStore::decode(text)), *tree) << text;
        } else {
            EXPECT_THROW(SnapshotStore::decode(text), JsonDecodingError) << text;
        }
    }
}

TEST(SnapshotStoreTests, SavesPrivatelyAndLoadsNothingFromBadFiles) {
    test::TempDir dir;
    const fs::path file = dir / "Nudgerly" / "gmail-snapshot.json";
    SnapshotStore::save(sampleSnapshot(), file);
    // Save creates the missing parent folder as owner-only and the file as owner read-write.
    EXPECT_EQ(test::fileMode(file.parent_path()), 0700u);
    EXPECT_EQ(test::fileMode(file), 0600u);
    // ASSERT stops the test here, so the next line never dereferences an empty optional.
    ASSERT_TRUE(SnapshotStore::load(file));
    EXPECT_EQ(SnapshotStore::load(file)->items, sampleSnapshot().items);
    // A number too large for the fast reader is left to the tree, which reads the file again.
    test::writeTestFile(dir / "large.json", replaced(readFile(file), R"("gmail-thread-abc")",
                                                     R"("gmail-thread-abc","confidence":18446744073709551616)"));
    const auto large = SnapshotStore::load(dir / "large.json");
    ASSERT_TRUE(large);
    // The oversized number survives as a double equal to the literal instead of failing the load.
    EXPECT_EQ(large->items.at(0).confidence, 18446744073709551616.0);

    // From here on every unreadable file gives nullopt rather than an exception.
    EXPECT_EQ(SnapshotStore::load(dir / "missing.json"), std::nullopt);
    test::writeTestFile(dir / "empty.json", "");
    EXPECT_EQ(SnapshotStore::load(dir / "empty.json"), std::nullopt);
    const std::string bytes = readFile(file);
    // Half the bytes leaves JSON cut off mid-structure.
    test::writeTestFile(dir / "cut.json", bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(SnapshotStore::load(dir / "cut.json"), std::nullopt);
    // An unrecognised string in place of "action" makes the whole file unreadable, not just that
    // value.
    test::writeTestFile(dir / "unknown.json", replaced(readFile(file), "\"action\"", "\"someday\""));
    EXPECT_EQ(SnapshotStore::load(dir / "unknown.json"), std::nullopt);
    // A snapshot linked from elsewhere is not read through the link.
    fs::create_symlink(file, dir / "linked.json");
    EXPECT_EQ(SnapshotStore::load(dir / "linked.json"), std::nullopt);
}

TEST(SnapshotStoreTests, AFileOverTheCapLoadsAsNoneWithoutBeingRead) {
    test::TempDir dir;
    // The sparse file is one byte over the cap without writing its contents. Reading under 64 KiB
    // afterwards shows that the size is checked before the contents are read.
    test::makeSparseFile(dir / "messages-snapshot.json", SnapshotStore::maximumFileSize + 1);
    const uint64_t before = test::bytesReadByThisProcess();
    EXPECT_EQ(SnapshotStore::load(dir / "messages-snapshot.json"), std::nullopt);
    EXPECT_LT(test::bytesReadByThisProcess() - before, 64u * 1024);

    SnapshotStore::save(sampleSnapshot(), dir / "gmail-snapshot.json");
    // With a stop already requested, load throws CancelledError even for a good file instead of
    // returning nullopt.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(SnapshotStore::load(dir / "gmail-snapshot.json", stop.get_token()), CancelledError);
}

TEST(SnapshotStoreTests, AFailedSaveKeepsThePreviousFile) {
    test::TempDir dir;
    const fs::path file = dir / "messages-snapshot.json";
    SnapshotStore::save(sampleSnapshot(), file);
    const std::string before = readFile(file);

    ReviewSnapshot bigger = sampleSnapshot();
    bigger.items.resize(50, bigger.items.front());
    {
        // The limit is the old file's size, so writing the 50-item snapshot fails. The scope ends
        // the limit before the next save.
        test::FileSizeLimit limit(before.size());
        EXPECT_THROW(SnapshotStore::save(bigger, file), FileSystemError);
    }
    ReviewSnapshot unwritable = sampleSnapshot();
    // An infinite date cannot be encoded, so this save fails in encoding.
    unwritable.windowEnd = Date{std::numeric_limits<double>::infinity()};
    EXPECT_THROW(SnapshotStore::save(unwritable, file), JsonEncodingError);
    // After both failures the file holds its earlier bytes, so neither failed save truncated or
    // partly replaced it.
    EXPECT_EQ(readFile(file), before);
}

TEST(KeychainStoreTests, SaveTwiceLoadAndRemoveInThePrivateSecretsFolder) {
    test::TempDir root;
    const AppEnvironment environment = AppEnvironment::underRoot(root.path());
    const SecretStore& secrets = environment.secrets;
    const std::string account = "gmail-oauth-tokens";
    secrets.save(R"({"access_token":"one"})", account);
    secrets.save(R"({"access_token":"two"})", account);
    EXPECT_EQ(secrets.load(account), R"({"access_token":"two"})");

    const fs::path folder = AppFiles::secretsDirectory(environment.configurationDirectory) /
                            SecretFileStore::fileName(environment.names.keychainService);
    // A single entry after two saves means the second save replaced the first without leaving any
    // extra file in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(test::fileMode(environment.configurationDirectory), 0700u);

    // After removal, load gives nullopt rather than the old value.
    secrets.remove(account);
    EXPECT_EQ(secrets.load(account), std::nullopt);
}

}  // namespace
}  // namespace nudgerly
