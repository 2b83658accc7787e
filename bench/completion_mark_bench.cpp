// One more "Mark completed" click of a heavy user, a saved queue of 50,000 Gmail items and 50,000 marks
// kept from years of use, against the same click with 1,000 items and 1,000 marks, in the same run: the
// state object with its real parts and its real settings file. A click marks the selected item, in the
// middle of the queue, or opens it again, and is timed on the main thread from the call until the main queue is
// idle and the visible list is read again, as the window reads it: wall time and the main thread's
// processor time (its own clock, which resolves nanoseconds). The writes of the settings file on the
// store's own thread are waited for between clicks, untimed, and the whole process's processor time per
// click is printed beside them. Then the benchmark runs itself again under callgrind (when valgrind is
// installed) and prints the main thread's instructions per click. Target: at 50,000 items and marks, at
// most 1.2 times the main thread's instructions at 1,000.
// Usage: completion_mark_bench [clicks]   (default 40; the sides alternate, medians are reported)
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CallgrindCounts.h"
#include "ProcessorTime.h"
#include "app/AppComposition.h"
#include "core/Files.h"
#include "core/MainQueue.h"
#include "files/TempDir.h"
#include "modelpacks/ModelSelectionStore.h"
#include "platform/contacts/ContactsAccessDecision.h"
#include "queues/ManualMainQueue.h"
#include "state/AppState.h"
#include "state/AppStateSettings.h"
#include "storage/AppEnvironment.h"
#include "storage/SnapshotStore.h"

namespace {

using namespace nudgerly;
namespace fs = std::filesystem;

constexpr int fewItems = 1'000;
constexpr int manyItems = 50'000;

// Processor seconds of the calling thread, to the nanosecond.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

ReviewSnapshot savedQueue(int queueItems) {
    const Date now = Date::now();
    ReviewSnapshot snapshot{.generatedAt = now, .windowStart = now.addingSeconds(-90 * 86'400.0), .windowEnd = now};
    for (int i = 0; i < queueItems; ++i) {
        ReviewItem item;
        item.id = "chat-" + std::to_string(i);
        item.completionKey = "completion-v1:item-" + std::to_string(i);
        item.source = ReviewSource::gmail;
        item.status = i % 3 == 0 ? ReviewStatus::action : ReviewStatus::reply;
        item.person = "Person " + std::to_string(i % 211);
        item.timestamp = now.addingSeconds(-static_cast<double>(i) * 60);  // all within the lookback
        item.summary = "Asked whether the invoice for March went out " + std::to_string(i);
        item.verdict = "Waiting for your answer";
        snapshot.items.push_back(std::move(item));
    }
    return snapshot;
}

// A returning user with `items` saved items and `marks` marks of items long gone.
class Side {
public:
    Side(int items, int marks)
        : label_(items == fewItems ? "few" : "many"), environment_(AppEnvironment::underRoot(root_.path())) {
        SnapshotStore::save(savedQueue(items), environment_.dataDirectory / "gmail-snapshot.json");
        createPrivateDirectories(environment_.configurationDirectory);
        // Items are listed only when the user let the program read contacts.
        writeFileAtomically(environment_.configurationDirectory / ContactsAccessDecision::fileName,
                            ContactsAccessDecision{.status = ContactsAuthorizationStatus::authorized}.encoded());
        SettingsStore& settings = *environment_.settings;
        settings.setString(ModelSelectionStore::selectedPackKey, ModelPack::nudgerlyDefault().identifier);
        settings.setString(AppStateSettings::modelChoiceVersion, AppStateSettings::currentModelChoiceVersion);
        for (const std::string_view key :
             {AppStateSettings::lookbackDaysCombined, AppStateSettings::lookbackDaysMessages,
              AppStateSettings::lookbackDaysGmail}) {
            settings.setInteger(key, 90);
        }
        std::vector<std::string> stored;
        for (int mark = 0; mark < marks; ++mark) {
            char key[80];
            std::snprintf(key, sizeof key, "completion-v1:%064x", mark);
            stored.emplace_back(key);
        }
        settings.setStringArray(AppStateSettings::completedItems, stored);
        settings.flush();
        composition_ = std::make_unique<AppComposition>(environment_, queue_, nullptr, nullptr);
        composition_->state().start();
        const auto shown = [this] { return composition_->state().state().snapshot(ReviewSource::gmail) != nullptr; };
        if (!queue_.runUntil(shown, std::chrono::seconds(120))) {
            std::fprintf(stderr, "the saved queue was not shown\n");
            std::exit(1);
        }
        // A click on a list that shows nothing would time nothing.
        if (composition_->state().visibleQueue()->size() != static_cast<std::size_t>(items)) {
            std::fprintf(stderr, "%zu of %d items are listed\n", composition_->state().visibleQueue()->size(), items);
            std::exit(1);
        }
    }

    struct Click {
        double wallSeconds = 0;
        double threadSeconds = 0;     // of the main thread
        double processorSeconds = 0;  // of the whole process, the settings write included
    };

    // Marks the item in the middle of the saved queue completed, or opens it again.
    Click click() {
        AppState& app = composition_->state();
        const auto& saved = app.state().snapshot(ReviewSource::gmail)->items;
        const ReviewItem item = saved[saved.size() / 2];
        // The user selects the item, then clicks the detail pane's button.
        app.setSelectedItemID(item.id);
        queue_.drain();
        const double processor = bench::processorSeconds();
        if (bench::callgrind::active()) {
            bench::callgrind::begin();
        }
        const auto wall = std::chrono::steady_clock::now();
        const double thread = threadSeconds();
        app.toggleCompleted(item);
        queue_.drain();
        const auto visible = app.visibleQueue();
        Click click{.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
                    .threadSeconds = threadSeconds() - thread};
        if (bench::callgrind::active()) {
            bench::callgrind::end(label_);
        }
        environment_.settings->flush();
        click.processorSeconds = bench::processorSeconds() - processor;
        if (visible->size() + 1 != saved.size() && visible->size() != saved.size()) {
            std::fprintf(stderr, "the click left %zu of %zu items listed\n", visible->size(), saved.size());
            std::exit(1);
        }
        return click;
    }

    std::size_t marks() { return composition_->state().state().completed.size(); }

private:
    const char* label_;
    test::TempDir root_;
    AppEnvironment environment_;
    ManualMainQueue queue_;
    std::unique_ptr<AppComposition> composition_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Clicks on both sides in turn; medians per side in milliseconds: main thread wall, main thread
// processor, whole process processor.
std::array<std::array<double, 3>, 2> clickBoth(int clicks) {
    Side few(fewItems, fewItems);
    Side many(manyItems, manyItems);
    if (!bench::callgrind::active()) {
        std::printf("completion_mark_bench: %zu and %zu marks, %d and %d items, %d clicks each, %s at start\n",
                    few.marks(), many.marks(), fewItems, manyItems, clicks, bench::loadText().c_str());
    }
    std::array<std::array<std::vector<double>, 3>, 2> spent;
    for (int round = 0; round < clicks; ++round) {
        for (const int side : {round % 2, 1 - round % 2}) {
            const Side::Click click = (side == 0 ? few : many).click();
            spent[side][0].push_back(click.wallSeconds * 1e3);
            spent[side][1].push_back(click.threadSeconds * 1e3);
            spent[side][2].push_back(click.processorSeconds * 1e3);
        }
    }
    std::array<std::array<double, 3>, 2> medians{};
    for (std::size_t side = 0; side < 2; ++side) {
        for (std::size_t what = 0; what < 3; ++what) {
            medians[side][what] = median(spent[side][what]);
        }
    }
    return medians;
}

}  // namespace

int main(int argc, char** argv) {
    const int clicks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    if (bench::callgrind::active()) {
        clickBoth(std::min(clicks, 6));
        return 0;
    }
    const auto medians = clickBoth(clicks);
    std::printf("  %-36s %12s %12s %8s\n", "median per click", "1k items", "50k items", "ratio");
    const auto line = [](const char* what, double a, double b) {
        std::printf("  %-36s %10.3fms %10.3fms %7.2fx\n", what, a, b, b / a);
    };
    line("main thread, wall", medians[0][0], medians[1][0]);
    line("main thread, processor", medians[0][1], medians[1][1]);
    line("whole process, processor", medians[0][2], medians[1][2]);
    std::printf("  %s at the end of the timed clicks\n", bench::loadText().c_str());

    const test::TempDir counts;
    if (!bench::callgrind::run({fs::read_symlink("/proc/self/exe").string(), std::to_string(clicks)}, counts.path())) {
        std::printf("  instructions: not counted (valgrind did not run)\n");
        return 0;
    }
    const auto instructions = bench::callgrind::mainThreadCounts(counts.path());
    if (!instructions.contains("few") || !instructions.contains("many")) {
        std::printf("  instructions: callgrind wrote no counts\n");
        return 1;
    }
    const double few = median(instructions.at("few"));
    const double many = median(instructions.at("many"));
    std::printf("  %-36s %11.1fk %11.1fk %7.2fx\n", "main thread, instructions (callgrind)", few / 1e3, many / 1e3,
                many / few);
    std::printf("  target at most 1.2x the instructions at 1k: %s; %s at the end\n",
                many / few <= 1.2 ? "met" : "MISSED", bench::loadText().c_str());
    return 0;
}
