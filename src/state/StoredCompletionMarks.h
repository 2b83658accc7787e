#pragma once

#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace nudgerly {

// The completion marks as the settings file keeps them, sorted so that the same marks are always
// stored alike: changed one mark at a time on the main thread, which a heavy user's tens of thousands
// make cheap, and encoded by the settings store's writer. Safe to use from any thread.
class StoredCompletionMarks {
public:
    void replace(const std::unordered_set<std::string>& marks);
    void replace(const std::vector<std::string>& marks);
    void set(const std::string& mark, bool completed);
    // The JSON array of the marks.
    nlohmann::json encoded() const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> marks_;  // guarded by mutex_
};

}  // namespace nudgerly
