#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/MainQueue.h"
#include "state/StatePublisher.h"

namespace nudgerly {

// The two lines the window shows of what the program did: the `activity` line under the queue and
// the `errorMessage` sentence of the alert. Every write of either goes through here, so what they
// show is decided in one place. Main thread only.
class StatusLines {
public:
    StatusLines(StatePublisher& publisher, MainQueue& mainQueue) : publisher_(publisher), mainQueue_(mainQueue) {}
    StatusLines(const StatusLines&) = delete;
    StatusLines& operator=(const StatusLines&) = delete;

    // The activity line becomes `line`.
    void showActivity(std::string line);
    // The activity line becomes `sentence`, which tells of something that did not work: it is drawn
    // as a warning, like the activity beside an alert.
    void showFailure(std::string sentence);
    // The alert shows `sentence`, in place of any sentence it showed.
    void showError(std::string sentence);
    // The alert shows these refresh issues, one a line, in place of the ones it showed; a sentence of
    // showError's stays above them until the user closes the alert, so a notice raised at start is not
    // lost to the refresh that starts after it. No sentence and no issue close the alert.
    void showRefreshIssues(std::vector<std::string> issues);
    // The alert shows nothing: the user closed it, or what it said no longer holds.
    void clearError();

private:
    void setActivity(std::string line, bool failure);
    void publishError();

    StatePublisher& publisher_;
    MainQueue& mainQueue_;
    std::optional<std::string> sentence_;  // showError's, until the alert closes or shows another
    std::vector<std::string> issues_;      // the refresh issues shown below it
};

}  // namespace nudgerly
