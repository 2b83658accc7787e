/*
 * Routes every write of the activity line and the alert's error message through the publisher's
 * private setters, checking the main thread first on every public call. `showError` replaces the
 * sentence and drops the issues, and `showRefreshIssues` replaces only the issues. `publishError`
 * then joins the sentence and the issues, in that order, into one message.
 */
#include "state/StatusLines.h"

#include <optional>
#include <utility>

#include "state/TextLines.h"

namespace nudgerly {

void StatusLines::showActivity(std::string line) {
    setActivity(std::move(line), false);
}

void StatusLines::showFailure(std::string sentence) {
    setActivity(std::move(sentence), true);
}

// The line is written on every call, even when its text is unchanged, so observers hear of each
// one.
void StatusLines::setActivity(std::string line, bool failure) {
    assertMainThread(mainQueue_);
    publisher_.setActivity(std::move(line));
    // Written only when it moves: most lines are plain, and observers hear of the line alone.
    if (publisher_.state().activityIsFailure != failure) {
        publisher_.setActivityIsFailure(failure);
    }
}

void StatusLines::showError(std::string sentence) {
    assertMainThread(mainQueue_);
    sentence_ = std::move(sentence);
    // Issues from an earlier refresh are dropped, so the alert shows the new sentence alone until
    // a refresh reports issues again.
    issues_.clear();
    publishError();
}

void StatusLines::showRefreshIssues(std::vector<std::string> issues) {
    assertMainThread(mainQueue_);
    issues_ = std::move(issues);
    publishError();
}

void StatusLines::clearError() {
    assertMainThread(mainQueue_);
    sentence_.reset();
    issues_.clear();
    publishError();
}

void StatusLines::publishError() {
    std::vector<std::string> lines;
    if (sentence_) {
        lines.push_back(*sentence_);
    }
    lines.insert(lines.end(), issues_.begin(), issues_.end());
    // Written on every call, even when unchanged. With no sentence and no issues it becomes
    // nullopt, which closes the alert.
    publisher_.setErrorMessage(lines.empty() ? std::nullopt : std::optional(joinLines(lines)));
}

}  // namespace nudgerly
