#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/UniqueFd.h"

namespace nudgerly {

// One running program per configuration folder: two over the same files would each save what the other
// just changed. The first holds an exclusive flock on "instance.lock" there, which the kernel drops with
// the process however it ends (no stale lock after a crash or kill -9), and listens on "instance.socket"
// beside it (mode 0600); a later start asks it to show its window instead of running. Only processes of
// the same user are listened to.
class SingleInstance {
public:
    // The folder's instance, when no other process holds it; none when one does. The folder and the
    // lock file are made as needed; where they cannot be (a read-only home) the program runs unguarded
    // rather than not at all.
    static std::optional<SingleInstance> claim(const std::filesystem::path& configurationFolder);

    // How a later start reaches the instance that holds the folder.
    struct Reaching {
        // A first instance that has just taken the lock is not listening yet: until this has passed,
        // a missing or refusing socket is tried again.
        std::chrono::milliseconds startingGrace{2'000};
        // How long the instance, once reached, may take to answer.
        std::chrono::milliseconds patience{5'000};
        // Runs between two tries; empty waits a few milliseconds.
        std::function<void()> beforeRetry;
    };

    // What a later start learnt from the instance holding the folder.
    enum class Answer {
        willShow,     // it said it would show its window
        unreachable,  // nothing listens there, or not this user's process
        noAnswer,     // it was reached but did not answer in time: it is hung or stopped
    };

    // Asks the instance holding the folder to show its window. Writes nothing.
    static Answer showRunningInstance(const std::filesystem::path& configurationFolder, const Reaching& reaching);
    static Answer showRunningInstance(const std::filesystem::path& configurationFolder) {
        return showRunningInstance(configurationFolder, Reaching{});
    }

    // Readable when a later start is asking for the window; -1 when no one can ask.
    int requestDescriptor() const { return listener_.get(); }
    // Answers the waiting requests; true when one of them asked for the window.
    bool takeShowRequests();

private:
    SingleInstance(UniqueFd lock, UniqueFd listener) : lock_(std::move(lock)), listener_(std::move(listener)) {}

    UniqueFd lock_;
    UniqueFd listener_;
};

}  // namespace nudgerly
