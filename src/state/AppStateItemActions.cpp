// What the user does with one queue item: mark it done or open again, copy its suggested reply, and
// open the conversation in its own application.

#include "state/AppState.h"
#include "state/AppStateSettings.h"
#include "state/QueueDerivation.h"

namespace nudgerly {

void AppState::toggleCompleted(const ReviewItem& item) {
    assertMainThread();
    // One mark changes in place: a heavy user's tens of thousands are neither copied nor sorted here.
    const std::string& identity = QueueDerivation::completionIdentity(item);
    storedMarks_->set(identity, publisher().toggleCompleted(identity));
    storeMarks();
    reconcileSelection();
}

void AppState::storeCompleted(std::unordered_set<std::string> completed) {
    storedMarks_->replace(completed);
    storeMarks();
    publisher().setCompleted(std::move(completed));
}

void AppState::storeMarks() {
    // Encoded off the main thread, by the settings store's writer.
    settings_.setBuilt(AppStateSettings::completedItems, [marks = storedMarks_] { return marks->encoded(); });
}

void AppState::copyDraft(const ReviewItem& item) {
    assertMainThread();
    // An empty draft is still a draft: copying it empties the clipboard.
    if (!item.draft) {
        return;
    }
    dependencies_.clipboard->setText(*item.draft);
    lines().showActivity("Draft copied");
}

void AppState::open(const ReviewItem& item) {
    assertMainThread();
    if (item.openURL) {
        tasks_.spawn([this, url = *item.openURL, source = item.source](TaskHandle task) {
            return linkOpening(std::move(task), url, source);
        });
    }
}

MainTask AppState::linkOpening(TaskHandle task, std::string url, ReviewSource source) {
    const auto openLink = [opener = dependencies_.opener, url](std::stop_token stop) {
        return opener->openLink(url, stop);
    };
    // Messages links need a program of their own, which many desktops lack, and a desktop may have no
    // web browser; a button that does nothing would leave the user guessing.
    if (!co_await offMain(task, "Open link", openLink)) {
        lines().showFailure(source == ReviewSource::messages ? "No program on this computer opens Messages links."
                                                             : "No program on this computer opens web links.");
    }
}

}  // namespace nudgerly
