/*
 * Turns the published app state into what the activity bar shows: a status text, the queue's range
 * summary, and a leading indicator along with that indicator's symbol.
 */
#include "ui/shell/ActivityBarModel.h"

namespace nudgerly {

std::string_view ActivityBarModel::symbol() const {
    switch (leading) {
        case Leading::warning: return "exclamationmark.triangle";
        case Leading::check: return "checkmark.circle";
        case Leading::none:
        case Leading::spinner: break;
    }
    // Spinner and none have no symbol, so an empty view is returned for them.
    return {};
}

bool queueShowsRefreshBanner(const AppStateView& state) {
    return state.state().section == Section::queue && !state.visibleRefreshProgresses().empty();
}

ActivityBarModel activityBarModel(const AppStateView& state) {
    const PublishedState& published = state.state();
    const std::vector<RefreshProgress> progresses = state.visibleRefreshProgresses();
    ActivityBarModel model;
    // While any refresh is visible, the first refresh's detail replaces the activity text.
    model.statusText = progresses.empty() ? published.activity : progresses.front().detail;
    if (published.section == Section::queue) {
        model.rangeSummary = state.rangeSummary();
    }
    // The banner is checked first: while the queue page shows the refresh banner, the bar shows no
    // indicator, even during a refresh.
    if (queueShowsRefreshBanner(state)) {
        model.leading = ActivityBarModel::Leading::none;
    } else if (state.isRefreshing()) {
        model.leading = ActivityBarModel::Leading::spinner;
    } else {
        const bool failed = published.errorMessage || published.activityIsFailure;
        model.leading = failed ? ActivityBarModel::Leading::warning : ActivityBarModel::Leading::check;
    }
    return model;
}

}  // namespace nudgerly
