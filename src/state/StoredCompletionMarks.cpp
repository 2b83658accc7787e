/*
 * Holds the completion marks in a sorted set behind a mutex. Both `replace` overloads sort and
 * drop duplicates before taking the lock, so other threads wait only for the move.
 */
#include "state/StoredCompletionMarks.h"

namespace nudgerly {

void StoredCompletionMarks::replace(const std::unordered_set<std::string>& marks) {
    std::set<std::string> sorted(marks.begin(), marks.end());
    std::lock_guard lock(mutex_);
    marks_ = std::move(sorted);
}

void StoredCompletionMarks::replace(const std::vector<std::string>& marks) {
    // Duplicate entries in the vector collapse into one mark.
    std::set<std::string> sorted(marks.begin(), marks.end());
    std::lock_guard lock(mutex_);
    marks_ = std::move(sorted);
}

void StoredCompletionMarks::set(const std::string& mark, bool completed) {
    std::lock_guard lock(mutex_);
    if (completed) {
        marks_.insert(mark);
    } else {
        marks_.erase(mark);
    }
}

nlohmann::json StoredCompletionMarks::encoded() const {
    nlohmann::json array = nlohmann::json::array();
    std::lock_guard lock(mutex_);
    // The array is built under the lock in sorted order, so equal sets of marks always encode to
    // the same JSON.
    array.get_ref<nlohmann::json::array_t&>().reserve(marks_.size());
    for (const std::string& mark : marks_) {
        array.emplace_back(mark);
    }
    return array;
}

}  // namespace nudgerly
