// What the user does with one queue item: mark it done or open again, copy its suggested reply, and
// open the conversation in its own application.

#include "core/FileSystemError.h"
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
    ++marksStored_;
    if (!marksSaving_ || marksSaving_->isFinished()) {
        marksSaving_ = tasks_.spawn([this](TaskHandle task) { return marksSaving(std::move(task)); });
    }
}

MainTask AppState::marksSaving(TaskHandle task) {
    const auto flush = [settings = dependencies_.settings](std::stop_token stop) -> std::optional<int> {
        try {
            settings->flush(stop);  // tries once more what failed before
        } catch (const FileSystemError& failure) {
            return failure.errorNumber();
        }
        return std::nullopt;
    };
    try {
        // Marks stored while it waits go out in a later write, which it waits for in turn; only the
        // newest write's outcome is told.
        for (uint64_t waitedFor = 0; waitedFor != marksStored_;) {
            waitedFor = marksStored_;
            const std::optional<int> failure = co_await offMain(task, "Completed items save", flush);
            if (failure && waitedFor == marksStored_) {
                lines().showFailure(FileSystemError("Couldn't save the completed items", *failure).what());
            }
        }
    } catch (const CancelledError&) {
        // Quitting: the program's end tries the write once more and says on its own if it fails.
    }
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
