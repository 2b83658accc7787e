// `cp newer.db chat.db` (or back) started during a real scan of chat.db, round after round, the copy
// running as it will beside the scan. A round ends rightly with a whole read of one of the two files,
// or with the sentence that the file changed while it was read; never with SQLite's words on a file
// that is whole before and after, nor with a mix of the two.
//
// Usage: messages_copy_stress [ROUNDS [SCALE]]   (100 rounds by default, at least 95 of which must end
// rightly; SCALE multiplies the histories, 6 by default: a copy of the larger file takes long enough
// to be met half written)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Files.h"
#include "files/TempDir.h"
#include "platform/system/ChildProcess.h"
#include "sources/messages/MessagesReader.h"
#include "sources/messages/MessagesReaderError.h"
#include "support/ChangingHistories.h"

namespace {

using namespace nudgerly;

enum class Ending { whole, changedSentence, wrong };

struct Round {
    Ending ending = Ending::wrong;
    bool readTwice = false;
    std::string what;
};

// The two files and what a scan of each alone gives.
struct Files {
    test::ChangingHistories histories;
    std::string olderScan;
    std::string newerScan;
};

std::string cleanScan(const std::filesystem::path& database, const std::string& bytes) {
    test::writeTestFile(database, bytes);
    return test::scanContents(MessagesReader(nullptr, "Alex", database).scan(LookbackWindow::thirty, {}));
}

// One scan of chat.db, holding one file, with `cp` of the other over it started before the chat `at`
// is read.
Round copyDuringScan(const Files& files, const std::filesystem::path& database, bool toNewer, std::size_t at) {
    const test::ChangingHistories& histories = files.histories;
    test::writeTestFile(database, toNewer ? histories.older : histories.newer);
    const std::filesystem::path& to = toNewer ? histories.newerPath : histories.olderPath;
    std::shared_ptr<ChildProcess> copy;
    std::size_t listsBegun = 0;
    const MessagesReader reader(nullptr, "Alex", database, [&](std::size_t chat) {
        listsBegun += chat == 0 ? 1 : 0;
        if (chat == at && !copy) {
            copy = ChildProcess::launch("/bin/cp", {to.string(), database.string()});
        }
    });
    Round round;
    try {
        const std::string read = test::scanContents(reader.scan(LookbackWindow::thirty, {}));
        const bool whole = read == files.olderScan || read == files.newerScan;
        round.ending = whole ? Ending::whole : Ending::wrong;
        round.what = whole ? "a whole read" : "a read of both files";
    } catch (const MessagesReaderError& error) {
        const bool changed = error.kind() == MessagesReaderError::Kind::changedWhileRead;
        round.ending = changed ? Ending::changedSentence : Ending::wrong;
        round.what = error.what();
    }
    round.readTwice = listsBegun > 1;
    if (copy && !copy->waitForExit(std::chrono::seconds(30))) {
        copy->kill();
        return {.ending = Ending::wrong, .readTwice = round.readTwice, .what = "cp did not end"};
    }
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
    const int scale = argc > 2 ? std::atoi(argv[2]) : 6;
    const test::TempDir folder;
    const std::filesystem::path database = folder / "chat.db";
    Files files{.histories = test::writeChangingHistories(folder.path(), scale), .olderScan = {}, .newerScan = {}};
    files.olderScan = cleanScan(database, files.histories.older);
    files.newerScan = cleanScan(database, files.histories.newer);
    int whole = 0;
    int changed = 0;
    int readTwice = 0;
    for (int index = 0; index < rounds; ++index) {
        // Both ways, the copy started anywhere among the first 48 chats.
        const Round round = copyDuringScan(files, database, index % 2 == 0, static_cast<std::size_t>(index / 2 % 48));
        whole += round.ending == Ending::whole ? 1 : 0;
        changed += round.ending == Ending::changedSentence ? 1 : 0;
        readTwice += round.readTwice ? 1 : 0;
        if (round.ending == Ending::wrong) {
            std::printf("round %d ended wrongly: %s\n", index + 1, round.what.c_str());
        }
    }
    const int right = whole + changed;
    std::printf(
        "%d rounds: %d ended rightly (%d whole reads, %d read the list twice; %d said the file changed), %d wrongly\n",
        rounds, right, whole, readTwice, changed, rounds - right);
    return right * 100 >= rounds * 95 ? EXIT_SUCCESS : EXIT_FAILURE;
}
