// A 90-day scan of a Messages database of 1,000,000 messages in 10,000 chats, with a few hundred
// vCards, against sqlite3 shells running the statements a reader needs on the same file, each after the
// reader's indexed copy of the tombstones: the three window counts, the chat list, the per-chat message
// statement for every listed chat and the attachment query for every link message among the rows read.
// Two anchors: four shells at once, one per count and one for the chat list and what follows it (the
// work split over four connections), and one shell running it all in turn. Beside them, for reference,
// five shells: the counts, and the chat list cut in the two ranges the reader reads it in. Two shapes of history: the
// million within 120 days with a few dozen tombstones (nearly every message in the window), and the
// same million over eight years with 500 tombstones, chats running for weeks or months. Targets: on
// both, the scan's wall time at most 0.9 times the four shells' and its processor time (user and system
// of all threads) at most that of the one shell; on the eight-year history, under 3 s. The sides
// alternate within each run; medians are reported with the 1-minute load. Also measures how long a
// stop takes to end a running scan.
//
// On the eight-year history, the program's start-up refresh of the same 90 days (the state object with
// its real parts, from the moment the refresh begins until it ends) is timed beside the scan, with the
// generated address book and with one grown to 1,600 cards. Target: at most 1.2 times the scan. The
// machine's load is printed beside the figures, since the sides share it.
//
// Each database is generated once (untimed) and kept in the build folder beside this program; it is
// made afresh when it is more than half a day old, since its dates count back from when it was made.
// Usage: messages_scan_bench [runs] [folder]   (default 5; with a folder name, only that shape is measured)
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ProcessorTime.h"
#include "app/AppComposition.h"
#include "chatdb/MessagesBulkGenerator.h"
#include "chatdb/VCardWriter.h"
#include "core/CancelledError.h"
#include "core/Files.h"
#include "core/MainQueue.h"
#include "files/TempDir.h"
#include "modelpacks/ModelSelectionStore.h"
#include "platform/contacts/ContactsAccessDecision.h"
#include "platform/contacts/VCardContactsStore.h"
#include "queues/ManualMainQueue.h"
#include "review/LookbackWindow.h"
#include "sources/messages/MessagePayloads.h"
#include "sources/messages/MessagesDatabaseConnection.h"
#include "sources/messages/MessagesQueries.h"
#include "sources/messages/MessagesReader.h"
#include "state/AppStateSettings.h"
#include "storage/AppEnvironment.h"

namespace {

using namespace nudgerly;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t totalMessages = 1'000'000;
constexpr int64_t totalChats = 10'000;
constexpr LookbackWindow window = LookbackWindow::ninety;

struct Shape {
    std::string name;
    std::string folder;  // beside the program
    std::string stamp;   // what the kept database was generated with
    int spreadDays = 0;
    double chatSpanScale = 1;
    std::optional<int64_t> tombstones;
    std::optional<double> longestScan;  // seconds
    bool refresh = false;               // the start-up refresh is timed too
};

const Shape shapes[] = {
    {.name = "1,000,000 messages in 120 days, a few dozen tombstones",
     .folder = "messages-scan-data",
     .stamp = "seed 1, 1000000 messages, 10000 chats, 120 days, v2",
     .spreadDays = 120},
    {.name = "1,000,000 messages over eight years, 500 tombstones",
     .folder = "messages-scan-data-eight-years",
     .stamp = "seed 1, 1000000 messages, 10000 chats, 2922 days, chats x24 as long, 500 tombstones, v2",
     .spreadDays = 2922,
     .chatSpanScale = 24,
     .tombstones = 500,
     .longestScan = 3.0,
     .refresh = true},
};

struct Layout {
    fs::path root;
    fs::path home() const { return root / "home"; }
    fs::path database() const { return home() / "Library" / "Messages" / "chat.db"; }
    fs::path contacts() const { return root / "contacts"; }
    fs::path configuration() const { return root / "config"; }
    fs::path stampFile() const { return root / "stamp"; }
    fs::path script() const { return root / "shell.sql"; }
    // The same statements as four scripts, one per connection: a count each, then the chat list's.
    fs::path part(int index) const { return root / ("shell-part-" + std::to_string(index) + ".sql"); }
};

bool fresh(const Layout& layout, const Shape& shape) {
    if (!fs::exists(layout.stampFile()) || !fs::exists(layout.database())) {
        return false;
    }
    const auto age = fs::file_time_type::clock::now() - fs::last_write_time(layout.stampFile());
    return readFile(layout.stampFile()) == shape.stamp && age < std::chrono::hours(12);
}

void generate(const Layout& layout, const Shape& shape) {
    fs::remove_all(layout.root);
    fs::create_directories(layout.database().parent_path());
    std::cout << "Generating " << layout.database() << " (once, untimed)..." << std::flush;
    const auto started = Clock::now();
    test::MessagesDatabaseBuilder builder(layout.database());
    const test::BulkContents contents =
        test::generateBulk(builder, {.seed = 1,
                                     .chats = totalChats,
                                     .messages = totalMessages,
                                     .days = shape.spreadDays,
                                     .chatSpanScale = shape.chatSpanScale,
                                     .tombstones = shape.tombstones,
                                     .cardShare = 0.03,
                                     .previewFiles = test::BulkOptions::PreviewFiles::headers,
                                     .home = layout.home()});
    builder.close();
    test::writeVCards(layout.contacts(), contents.contacts);
    fs::create_directories(layout.configuration());
    writeFileAtomically(layout.configuration() / ContactsAccessDecision::fileName,
                        ContactsAccessDecision{.status = ContactsAuthorizationStatus::authorized}.encoded());
    writeFileAtomically(layout.stampFile(), shape.stamp);
    std::cout << " " << std::chrono::duration<double>(Clock::now() - started).count() << " s, "
              << contents.contacts.size() << " vCards, " << contents.linkPreviews << " link messages.\n";
}

int64_t count(sqlite3* database, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr);
    const int64_t result = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return result;
}

// The SQL the reader runs, written out for the shell with each statement's parameter filled in.
struct ShellScript {
    int64_t listedChats = 0;
    int64_t linkMessages = 0;
    int64_t messagesInWindow = 0;
    int64_t tombstones = 0;
};

std::string withParameter(std::string sql, int64_t value) {
    return sql.replace(sql.find('?'), 1, std::to_string(value));
}

ShellScript writeShellScript(const Layout& layout) {
    sqlite3* database = nullptr;
    sqlite3_open_v2(layout.database().c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    std::ofstream script(layout.script());
    std::ofstream parts[4];
    // As a reader does: one read transaction, the tombstones copied into an indexed TEMP table first.
    const std::string opening =
        ".output /dev/null\nBEGIN;\n" + std::string(MessagesDatabaseConnection::tombstoneCopy) + ";\n";
    script << opening;
    int index = 0;
    for (const std::string& sql : {MessagesQueries::messageCount(window), MessagesQueries::activeConversations(window),
                                   MessagesQueries::inboundEndingCount(window), MessagesQueries::chatList(window)}) {
        script << sql << ";\n";
        parts[index].open(layout.part(index));
        parts[index] << opening << sql << ";\n";
        ++index;
    }
    std::ofstream& chatPart = parts[3];
    // The chat list also in the reader's two ranges, each with its chats' statements, for the five shells.
    const int64_t cut = count(database, MessagesQueries::chatListCut());
    std::ofstream ranges[2];
    for (int range = 0; range < 2; ++range) {
        std::string list = MessagesQueries::chatListBetween(window);
        list.replace(list.find("?1"), 2,
                     range == 0 ? std::to_string(std::numeric_limits<int64_t>::min()) : std::to_string(cut));
        list.replace(list.find("?2"), 2,
                     range == 0 ? std::to_string(cut) : std::to_string(std::numeric_limits<int64_t>::max()));
        ranges[range].open(layout.part(4 + range));
        ranges[range] << opening << list << ";\n";
    }
    ShellScript counts{
        .messagesInWindow = count(database, "SELECT count(*) FROM message m WHERE m.date >= (strftime('%s','now','" +
                                                MessagesQueries::windowModifier(window) + "')-978307200)*1000000000"),
        .tombstones = count(database, "SELECT count(*) FROM deleted_messages"),
    };
    sqlite3_stmt* chats = nullptr;
    sqlite3_stmt* messages = nullptr;
    sqlite3_prepare_v2(database, MessagesQueries::chatList(window).c_str(), -1, &chats, nullptr);
    sqlite3_prepare_v2(database, MessagesQueries::chatMessages(window).c_str(), -1, &messages, nullptr);
    const std::string perChat = MessagesQueries::chatMessages(window);
    const std::string perLink(MessagePayloads::previewAttachmentQuery);
    while (sqlite3_step(chats) == SQLITE_ROW) {
        const int64_t chat = sqlite3_column_int64(chats, 0);
        ++counts.listedChats;
        std::ofstream& rangePart = ranges[chat < cut ? 0 : 1];
        script << withParameter(perChat, chat) << ";\n";
        chatPart << withParameter(perChat, chat) << ";\n";
        rangePart << withParameter(perChat, chat) << ";\n";
        sqlite3_reset(messages);
        sqlite3_bind_int64(messages, 1, chat);
        while (sqlite3_step(messages) == SQLITE_ROW) {
            const auto* balloon = reinterpret_cast<const char*>(sqlite3_column_text(messages, 6));
            if (balloon != nullptr && std::string_view(balloon) == MessagePayloads::urlBalloonProvider) {
                ++counts.linkMessages;
                script << withParameter(perLink, sqlite3_column_int64(messages, 4)) << ";\n";
                chatPart << withParameter(perLink, sqlite3_column_int64(messages, 4)) << ";\n";
                rangePart << withParameter(perLink, sqlite3_column_int64(messages, 4)) << ";\n";
            }
        }
    }
    sqlite3_finalize(messages);
    sqlite3_finalize(chats);
    sqlite3_close(database);
    return counts;
}

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// The address book of the refresh: the generated cards, and made-up ones beyond them up to `cards`.
void layOutAddressBook(const Layout& layout, const fs::path& folder, std::size_t cards) {
    fs::create_directories(folder);
    std::size_t written = 0;
    for (const auto& entry : fs::directory_iterator(layout.contacts())) {
        fs::copy_file(entry.path(), folder / entry.path().filename());
        ++written;
    }
    std::vector<Contact> extra;
    for (std::size_t i = written; i < cards; ++i) {
        extra.push_back({.identifier = "extra-" + std::to_string(i),
                         .givenName = "Extra",
                         .familyName = "Person " + std::to_string(i),
                         .phoneNumbers = {"+1 212 555 " + std::to_string(10000 + i).substr(1)}});
    }
    test::writeVCards(folder, extra);
}

struct RefreshTiming {
    double seconds = 0;
    double scanSeconds = 0;  // the scan alone, over the same address book, in the same run
    std::size_t cards = 0;
    std::size_t items = 0;
};

// The program's first start on this history: no saved queue, so the Messages queue is built at once.
RefreshTiming timeStartUpRefresh(const Layout& layout, std::size_t cards) {
    test::TempDir root;
    const AppEnvironment environment = AppEnvironment::underRoot(root.path());
    const fs::path contacts = VCardContactsStore::contactsFolderIn(environment.dataDirectory.parent_path());
    layOutAddressBook(layout, contacts, cards);
    fs::create_directories(environment.configurationDirectory);
    writeFileAtomically(environment.configurationDirectory / ContactsAccessDecision::fileName,
                        ContactsAccessDecision{.status = ContactsAuthorizationStatus::authorized}.encoded());
    environment.settings->setString(ModelSelectionStore::selectedPackKey, ModelPack::nudgerlyDefault().identifier);
    environment.settings->setString(AppStateSettings::modelChoiceVersion, AppStateSettings::currentModelChoiceVersion);
    environment.settings->setInteger(AppStateSettings::lookbackDaysMessages, toRaw(window));
    ::setenv("NUDGERLY_MESSAGES_DATABASE", layout.database().c_str(), 1);
    // Cards are trusted by their times only once they have settled, as a user's have long since.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));

    RefreshTiming timing;
    {
        ManualMainQueue queue;
        auto store = std::make_shared<VCardContactsStore>(contacts, environment.configurationDirectory, queue);
        const MessagesReader reader(store, "Alex", layout.database());
        const auto started = Clock::now();
        reader.scan(window, {});
        timing.scanSeconds = seconds(Clock::now() - started);
    }

    ManualMainQueue queue;
    AppComposition composition(environment, queue, nullptr, nullptr);
    AppState& app = composition.state();
    const auto refreshing = [&] { return app.state().refreshingSources.contains(ReviewSource::messages); };
    app.start();
    if (!queue.runUntil(refreshing, std::chrono::seconds(30))) {
        throw std::runtime_error("the start-up refresh did not begin");
    }
    const auto started = Clock::now();
    if (!queue.runUntil([&] { return !refreshing(); }, std::chrono::minutes(5))) {
        throw std::runtime_error("the start-up refresh did not end");
    }
    timing.seconds = seconds(Clock::now() - started);
    for (const auto& entry : fs::directory_iterator(contacts)) {
        timing.cards += entry.is_regular_file() ? 1 : 0;
    }
    const auto snapshot = app.state().snapshot(ReviewSource::messages);
    if (!snapshot) {
        throw std::runtime_error("the start-up refresh made no queue: " +
                                 app.state().errorMessage.value_or("no reason"));
    }
    timing.items = snapshot->items.size();
    return timing;
}

std::string shellOn(const Layout& layout, const fs::path& script) {
    return "sqlite3 -batch -readonly '" + layout.database().string() + "' < '" + script.string() + "'";
}

// The shells run by sh, which waits for them: their processor time is among this process's children's.
bench::Spent timeShells(const std::string& command) {
    const bench::Stopwatch started(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("the sqlite3 shell failed (is the sqlite3 package installed?)");
    }
    return started.spent();
}

bench::Spent timeShell(const Layout& layout) {
    return timeShells(shellOn(layout, layout.script()));
}

// The three counts, and the chat list with its statements whole (four shells) or in the reader's two
// ranges (five).
bench::Spent timeShellsAtOnce(const Layout& layout, int shells) {
    std::string command;
    for (int index = 0; index < 3; ++index) {
        command += shellOn(layout, layout.part(index)) + " & ";
    }
    for (int index = shells == 4 ? 3 : 4; index < (shells == 4 ? 4 : 6); ++index) {
        command += shellOn(layout, layout.part(index)) + " & ";
    }
    return timeShells(command + "wait");
}

bench::Spent timeScan(const MessagesReader& reader, std::size_t& conversations) {
    const bench::Stopwatch started;
    conversations = reader.scan(window, {}).conversations.size();
    return started.spent();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Medians {
    std::vector<double> wall;
    std::vector<double> processor;
    void add(const bench::Spent& spent) {
        wall.push_back(spent.wallSeconds);
        processor.push_back(spent.processorSeconds);
    }
    double medianWall() const { return median(wall); }
    double medianProcessor() const { return median(processor); }
};

std::string load() {
    std::string average = readFile("/proc/loadavg");
    average = average.substr(0, average.find(' ', average.find(' ', average.find(' ') + 1) + 1));
    return average + " (1, 5, 15 min) on " + std::to_string(std::thread::hardware_concurrency()) + " threads";
}

void measure(const Shape& shape, int runs, const fs::path& beside) {
    const Layout layout{beside / shape.folder};
    if (!fresh(layout, shape)) {
        generate(layout, shape);
    }
    // Preview pictures are named from "~", as Messages names them.
    ::setenv("HOME", layout.home().c_str(), 1);
    ManualMainQueue mainQueue;
    auto contacts = std::make_shared<VCardContactsStore>(layout.contacts(), layout.configuration(), mainQueue);
    const MessagesReader reader(contacts, "Alex", layout.database());
    const ShellScript script = writeShellScript(layout);

    const std::string loadBefore = load();
    // One untimed pass of each, so that all find the file in the page cache.
    reader.scan(window, {});
    timeShell(layout);
    Medians scans;
    Medians shells;
    Medians fourShells;
    Medians fiveShells;
    std::size_t conversations = 0;
    for (int run = 0; run < runs; ++run) {
        // The order turns each run, so that a change of the machine's load is spread over the sides.
        for (int turn = 0; turn < 4; ++turn) {
            switch ((run + turn) % 4) {
                case 0: scans.add(timeScan(reader, conversations)); break;
                case 1: shells.add(timeShell(layout)); break;
                case 2: fourShells.add(timeShellsAtOnce(layout, 4)); break;
                default: fiveShells.add(timeShellsAtOnce(layout, 5)); break;
            }
        }
    }

    // A stop requested part-way through a scan.
    std::stop_source stop;
    auto scanning = std::async(std::launch::async, [&] { return reader.scan(window, stop.get_token()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto stopped = Clock::now();
    stop.request_stop();
    std::string outcome = "finished before the stop";
    try {
        scanning.get();
    } catch (const CancelledError&) {
        outcome = "cancelled";
    }
    const double stopLatency = seconds(Clock::now() - stopped);

    // The start-up refresh beside the scan it contains, with a small and a large address book.
    std::vector<RefreshTiming> refreshes;
    if (shape.refresh) {
        for (const std::size_t cards : {std::size_t{0}, std::size_t{1600}}) {
            RefreshTiming best;
            for (int run = 0; run < runs; ++run) {
                RefreshTiming timing = timeStartUpRefresh(layout, cards);
                if (run == 0 || timing.seconds / timing.scanSeconds < best.seconds / best.scanSeconds) {
                    best = timing;
                }
            }
            refreshes.push_back(best);
        }
    }

    const double ratio = scans.medianWall() / fourShells.medianWall();
    const double processorRatio = scans.medianProcessor() / shells.medianProcessor();
    bool met = ratio <= 0.9 && processorRatio <= 1.0 && (!shape.longestScan || scans.medianWall() < *shape.longestScan);
    std::cout << "90-day scan of " << shape.name << ": " << script.messagesInWindow << " messages in the window, "
              << script.tombstones << " tombstones, " << script.listedChats << " chats listed, " << script.linkMessages
              << " link messages, " << conversations << " conversations\n"
              << "  medians of " << runs << " runs\n"
              << "  MessagesReader::scan  " << scans.medianWall() << " s"
              << (shape.longestScan ? " (target under " + std::to_string(*shape.longestScan).substr(0, 3) + " s)" : "")
              << ", processor " << scans.medianProcessor() << " s\n"
              << "  four sqlite3 shells   " << fourShells.medianWall() << " s, processor "
              << fourShells.medianProcessor() << " s\n"
              << "  five sqlite3 shells   " << fiveShells.medianWall() << " s, processor "
              << fiveShells.medianProcessor() << " s (the chat list in the reader's two ranges); the scan's wall "
              << scans.medianWall() / fiveShells.medianWall() << " of theirs\n"
              << "  one sqlite3 shell     " << shells.medianWall() << " s, processor " << shells.medianProcessor()
              << " s\n"
              << "  ratios                wall " << ratio << " of the four shells (target at most 0.9); processor "
              << processorRatio << " of the one shell (target at most 1.0)\n"
              << "  stop after 0.1 s      " << outcome << " " << stopLatency * 1000 << " ms later\n"
              << "  load                  " << loadBefore << " before, " << load() << " after\n";
    for (const RefreshTiming& refresh : refreshes) {
        const double share = refresh.seconds / refresh.scanSeconds;
        met = met && share <= 1.2;
        std::cout << "  start-up refresh      " << refresh.seconds << " s with " << refresh.cards << " cards, "
                  << refresh.items << " items, scan alone " << refresh.scanSeconds << " s: " << share
                  << " x the scan (target at most 1.2)\n";
    }
    std::cout << "  targets               " << (met ? "met" : "MISSED") << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    try {
        const fs::path beside = fs::canonical("/proc/self/exe").parent_path();
        for (const Shape& shape : shapes) {
            if (argc > 2 && shape.folder != argv[2]) {
                continue;
            }
            measure(shape, runs, beside);
        }
    } catch (const std::exception& error) {
        std::cerr << "The benchmark failed: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
