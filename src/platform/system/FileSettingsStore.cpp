#include "platform/system/FileSettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "core/CancelledError.h"
#include "core/FileSystemError.h"
#include "core/Files.h"
#include "core/JsonCoding.h"

namespace nudgerly {

FileSettingsStore::FileSettingsStore(std::filesystem::path file, ThreadStarter starter)
    : file_(std::move(file)), writer_(std::move(starter)) {
    state_ = load({});
    loadProblem_ = std::move(lastProblem_);
}

FileSettingsStore::~FileSettingsStore() {
    writer_.stop();  // after the changes made until now are written
}

FileSettingsStore::FileState FileSettingsStore::load(const std::set<std::string, std::less<>>& changedSince) {
    std::string bytes;
    try {
        bytes = readOwnFile(followOwnFileLink(file_), maximumFileSize);
    } catch (const FileSystemError& error) {
        if (error.errorNumber() == EFBIG) {
            return setAside();
        }
        // Only a file that is not there may be written afresh; one that exists but could not be read
        // this time still holds the user's settings.
        if (error.errorNumber() == ENOENT) {
            return FileState::writable;
        }
        lastProblem_ = error.what();
        unreadableError_ = error.errorNumber();
        return FileState::unreadable;
    }
    nlohmann::json stored;
    try {
        stored = parseJson(bytes, maximumDepth);
    } catch (const JsonDecodingError&) {
        return setAside();
    }
    if (!stored.is_object()) {
        return setAside();
    }
    std::lock_guard lock(valuesMutex_);
    for (auto& [key, value] : stored.items()) {
        if (!changedSince.contains(key) && !pending_.contains(key)) {
            values_.insert_or_assign(key, Entry{std::make_shared<const nlohmann::json>(std::move(value)), nullptr});
        }
    }
    return FileState::writable;
}

FileSettingsStore::FileState FileSettingsStore::setAside() {
    const auto aside = setDamagedFileAside(followOwnFileLink(file_));
    if (!aside) {
        lastProblem_ = "Nudgerly's settings file \u201C" + file_.string() +
                       "\u201D is damaged, so it was left as it is and settings will not be saved until it is "
                       "repaired or removed.";
        return FileState::keptDamaged;
    }
    lastProblem_ = "Nudgerly's settings file was damaged, so it was kept aside as \u201C" + aside->string() +
                   "\u201D and the settings, the items marked done among them, start again from their defaults.";
    return FileState::writable;
}

std::optional<std::string> FileSettingsStore::loadProblem() const {
    return loadProblem_;
}

std::optional<nlohmann::json> FileSettingsStore::value(std::string_view key) const {
    std::lock_guard lock(valuesMutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    Entry& entry = it->second;
    if (!entry.value) {
        entry.value = std::make_shared<const nlohmann::json>((*entry.build)());
        entry.build = nullptr;
    }
    return *entry.value;
}

void FileSettingsStore::set(std::string_view key, nlohmann::json value) {
    auto stored = std::make_shared<const nlohmann::json>(std::move(value));
    std::lock_guard lock(valuesMutex_);
    replace(key, Entry{std::move(stored), nullptr});
    changed(key);
}

void FileSettingsStore::setBuilt(std::string_view key, std::function<nlohmann::json()> build) {
    auto stored = std::make_shared<const std::function<nlohmann::json()>>(std::move(build));
    std::lock_guard lock(valuesMutex_);
    replace(key, Entry{nullptr, std::move(stored)});
    changed(key);
}

void FileSettingsStore::remove(std::string_view key) {
    std::lock_guard lock(valuesMutex_);
    const auto it = values_.find(key);
    if (it != values_.end()) {
        retired_.push_back(std::move(it->second));
        values_.erase(it);
    }
    changed(key);
}

void FileSettingsStore::flush(std::stop_token stop) {
    std::unique_lock lock(valuesMutex_);
    if (written_ == changes_ && failure_) {
        ++changes_;  // what the failed write held goes out once more
        wakeWriter();
    }
    const uint64_t made = changes_;
    if (!wrote_.wait(lock, stop, [&] { return written_ >= made; })) {
        throw CancelledError();
    }
    if (failure_) {
        throw *failure_;
    }
}

void FileSettingsStore::replace(std::string_view key, Entry entry) {
    const auto it = values_.find(key);
    if (it == values_.end()) {
        values_.emplace(std::string(key), std::move(entry));
        return;
    }
    // A value of tens of thousands of entries is let go by the writer, not by the caller.
    retired_.push_back(std::exchange(it->second, std::move(entry)));
}

void FileSettingsStore::changed(std::string_view key) {
    pending_.emplace(key);
    ++changes_;
    wakeWriter();
}

void FileSettingsStore::wakeWriter() {
    try {
        writer_.start([this](const std::stop_token& stop) { writeChanges(stop); },
                      [this] {
                          const std::lock_guard lock(valuesMutex_);
                          wake_.notify_all();
                      });
    } catch (const std::system_error& error) {
        // Like a write that failed: the values stay in memory for the next change, or flush, to try.
        failure_ = saveFailure(error.code().value());
        written_ = changes_;
        wrote_.notify_all();
        return;
    } catch (const std::bad_alloc&) {
        failure_ = saveFailure(ENOMEM);
        written_ = changes_;
        wrote_.notify_all();
        return;
    }
    wake_.notify_one();
}

FileSystemError FileSettingsStore::saveFailure(int errorNumber) const {
    return {"Couldn't save \u201C" + file_.filename().string() + "\u201D", errorNumber};
}

void FileSettingsStore::writeChanges(const std::stop_token& stop) {
    std::unique_lock lock(valuesMutex_);
    while (true) {
        wake_.wait(lock, [&] { return changes_ != written_ || stop.stop_requested(); });
        if (changes_ == written_) {
            return;  // stopped, with every change dealt with
        }
        // Every change made until now goes out in this one write.
        const uint64_t upTo = changes_;
        const std::set<std::string, std::less<>> keys = std::exchange(pending_, {});
        buildPending(lock);
        Entries values = values_;
        std::vector<Entry> retired = std::exchange(retired_, {});
        lock.unlock();
        retired.clear();
        std::optional<FileSystemError> failure = persist(keys, std::move(values));
        lock.lock();
        written_ = upTo;
        failure_ = std::move(failure);
        wrote_.notify_all();
    }
}

void FileSettingsStore::buildPending(std::unique_lock<std::mutex>& lock) {
    while (true) {
        const auto waiting = std::ranges::find_if(values_, [](const auto& named) { return !named.second.value; });
        if (waiting == values_.end()) {
            return;
        }
        const std::string key = waiting->first;
        const auto build = waiting->second.build;
        lock.unlock();
        auto built = std::make_shared<const nlohmann::json>((*build)());
        lock.lock();
        // A read may have built it meanwhile, or a change replaced it: the newest stays.
        const auto now = values_.find(key);
        if (now != values_.end() && !now->second.value && now->second.build == build) {
            now->second = Entry{std::move(built), nullptr};
        }
    }
}

std::optional<FileSystemError> FileSettingsStore::persist(const std::set<std::string, std::less<>>& keys,
                                                          Entries values) {
    if (state_ == FileState::unreadable) {
        changedWhileUnreadable_.insert(keys.begin(), keys.end());
        state_ = load(changedWhileUnreadable_);
        if (state_ == FileState::unreadable) {
            return saveFailure(unreadableError_);  // the file still holds values the changes would lose
        }
        changedWhileUnreadable_.clear();
        // The file's values are in memory now: write them with the changes.
        std::unique_lock lock(valuesMutex_);
        buildPending(lock);
        values = values_;
    }
    if (state_ != FileState::writable) {
        return std::nullopt;  // kept damaged, as the load problem told
    }
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, entry] : values) {
        if (entry.value) {
            object[name] = *entry.value;
        }
    }
    // The library's printer never fails (a non-finite number becomes null, broken UTF-8 is replaced),
    // so one odd value cannot stop every later save.
    const std::string bytes = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    try {
        createPrivateDirectories(file_.parent_path());
        writeFileAtomically(followOwnFileLink(file_), bytes);
    } catch (const FileSystemError& failure) {
        // The values stay in memory: the next change, or a flush, tries again with all of them.
        return failure;
    }
    return std::nullopt;
}

}  // namespace nudgerly
