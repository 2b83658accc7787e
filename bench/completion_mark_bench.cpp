// One more "Mark completed" click of a heavy user, 50,000 marks kept from years of use, against the
// same click with 1,000 marks, in the same run: the state object with its real parts and its real
// settings file, over a saved queue of 2,000 Gmail items. A click is timed on the main thread from
// the call until the main queue is idle and the visible list is read again, as the window reads it:
// wall time and the main thread's processor time. The writes of the settings file on the store's own
// thread are waited for between clicks, untimed, and the whole process's processor time per click is
// printed beside them. Target: at 50,000 marks, at most 1.5 times the main thread's time at 1,000.
// Usage: completion_mark_bench [clicks]   (default 40; the sides alternate, medians are reported)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ProcessorTime.h"
#include "app/AppComposition.h"
#include "core/MainQueue.h"
#include "files/TempDir.h"
#include "modelpacks/ModelSelectionStore.h"
#include "queues/ManualMainQueue.h"
#include "state/AppState.h"
#include "state/AppStateSettings.h"
#include "storage/AppEnvironment.h"
#include "storage/SnapshotStore.h"

namespace {

using namespace nudgerly;
namespace fs = std::filesystem;

constexpr int queueItems = 2'000;

ReviewSnapshot savedQueue() {
    const Date now = Date::now();
    ReviewSnapshot snapshot{.generatedAt = now, .windowStart = now.addingSeconds(-90 * 86'400.0), .windowEnd = now};
    for (int i = 0; i < queueItems; ++i) {
        ReviewItem item;
        item.id = "chat-" + std::to_string(i);
        item.completionKey = "completion-v1:item-" + std::to_string(i);
        item.source = ReviewSource::gmail;
        item.status = i % 3 == 0 ? ReviewStatus::action : ReviewStatus::reply;
        item.person = "Person " + std::to_string(i % 211);
        item.timestamp = now.addingSeconds(-static_cast<double>(i) * 600);
        item.summary = "Asked whether the invoice for March went out " + std::to_string(i);
        item.verdict = "Waiting for your answer";
        snapshot.items.push_back(std::move(item));
    }
    return snapshot;
}

// A returning user with `marks` marks of items long gone.
class Side {
public:
    explicit Side(int marks) : environment_(AppEnvironment::underRoot(root_.path())) {
        SnapshotStore::save(savedQueue(), environment_.dataDirectory / "gmail-snapshot.json");
        fs::create_directories(environment_.configurationDirectory);
        SettingsStore& settings = *environment_.settings;
        settings.setString(ModelSelectionStore::selectedPackKey, ModelPack::nudgerlyDefault().identifier);
        settings.setString(AppStateSettings::modelChoiceVersion, AppStateSettings::currentModelChoiceVersion);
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
        if (!queue_.runUntil(shown, std::chrono::seconds(30))) {
            std::fprintf(stderr, "the saved queue was not shown\n");
            std::exit(1);
        }
    }

    struct Click {
        bench::Spent mainThread;
        double processorSeconds = 0;  // of the whole process, the settings write included
    };

    // Marks the first saved item completed, or opens it again.
    Click click() {
        AppState& app = composition_->state();
        const ReviewItem item = app.state().snapshot(ReviewSource::gmail)->items.front();
        const double processor = bench::processorSeconds();
        const bench::Stopwatch mainThread(RUSAGE_THREAD);
        app.toggleCompleted(item);
        queue_.drain();
        const auto visible = app.visibleQueue();
        Click click{.mainThread = mainThread.spent()};
        environment_.settings->flush();
        click.processorSeconds = bench::processorSeconds() - processor;
        if (!visible) {
            std::exit(1);
        }
        return click;
    }

    std::size_t marks() { return composition_->state().state().completed.size(); }

private:
    test::TempDir root_;
    AppEnvironment environment_;
    ManualMainQueue queue_;
    std::unique_ptr<AppComposition> composition_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int clicks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    Side few(1'000);
    Side many(50'000);
    std::printf("completion_mark_bench: %zu and %zu marks, %d items, %d clicks each, %s at start\n", few.marks(),
                many.marks(), queueItems, clicks, bench::loadText().c_str());
    std::vector<double> wall[2];
    std::vector<double> thread[2];
    std::vector<double> process[2];
    for (int round = 0; round < clicks; ++round) {
        for (const int side : {round % 2, 1 - round % 2}) {
            const Side::Click click = (side == 0 ? few : many).click();
            wall[side].push_back(click.mainThread.wallSeconds * 1e3);
            thread[side].push_back(click.mainThread.processorSeconds * 1e3);
            process[side].push_back(click.processorSeconds * 1e3);
        }
    }
    std::printf("  %-36s %12s %12s %8s\n", "median per click", "1,000 marks", "50,000 marks", "ratio");
    const auto line = [](const char* what, const std::vector<double>& a, const std::vector<double>& b) {
        std::printf("  %-36s %10.2fms %10.2fms %7.2fx\n", what, median(a), median(b), median(b) / median(a));
    };
    line("main thread, wall", wall[0], wall[1]);
    line("main thread, processor", thread[0], thread[1]);
    line("whole process, processor", process[0], process[1]);
    const double ratio = std::max(median(wall[1]) / median(wall[0]), median(thread[1]) / median(thread[0]));
    std::printf("  target at most 1.5x on the main thread: %s; %s at the end\n", ratio <= 1.5 ? "met" : "MISSED",
                bench::loadText().c_str());
    return 0;
}
