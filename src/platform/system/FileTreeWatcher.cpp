/*
 * Watches a set of paths with inotify and calls a handler once for each burst of changes to them.
 * Each target is watched through its nearest existing parent folder, for its own name only, and a
 * target marked whole-tree that is a folder also has every folder below it watched. A thread of
 * the watcher's own polls the inotify descriptor and an eventfd that stopping writes to. Related
 * events are gathered into one burst, and when the burst ends every watch is dropped and set again
 * before the handler runs. Once a handled burst is followed by an empty inotify queue, the
 * optional quiet callback is told.
 */
#include "platform/system/FileTreeWatcher.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "core/Files.h"

namespace nudgerly {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// Deep enough for any real address-book layout; a loop of bind mounts cannot run away with it.
constexpr int deepestTree = 32;

// Trailing separators are dropped so that parent_path and filename work in watchFromNearestParent:
// "/home/u/books/" normalises with an empty filename and becomes "/home/u/books", while "/" is
// kept as it is.
fs::path normalised(const fs::path& path) {
    fs::path result = path.lexically_normal();
    if (!result.has_filename() && result.has_parent_path() && result != result.root_path()) {
        result = result.parent_path();  // "a/b/" names the folder "a/b"
    }
    return result;
}

std::vector<FileTreeWatcher::Target> normalisedTargets(std::vector<FileTreeWatcher::Target> targets) {
    for (auto& target : targets) {
        target.path = normalised(target.path);
    }
    return targets;
}

}  // namespace

FileTreeWatcher::FileTreeWatcher(std::vector<Target> targets, Handler onBurst, Timing timing,
                                 const ThreadStarter& starter)
    : targets_(normalisedTargets(std::move(targets))),
      onBurst_(std::move(onBurst)),
      timing_(std::move(timing)),
      thread_(starter) {
    // Non-blocking, so that readEvents can read until the queue is drained instead of waiting.
    inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_) {
        throw std::system_error(errno, std::generic_category(), "inotify_init1");
    }
    wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake_) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    // Watches are set before the thread starts, so events from here on are already queued for its
    // first poll.
    arm();
    thread_.start([this](std::stop_token stop) { run(stop); },
                  [this] {
                      // The eventfd becomes readable, which ends the poll loop in run.
                      const uint64_t one = 1;
                      while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
                      }
                  });
}

FileTreeWatcher::~FileTreeWatcher() {
    thread_.stop();
}

void FileTreeWatcher::arm() {
    for (const auto& target : targets_) {
        watchFromNearestParent(target.path);
        std::error_code error;
        if (target.wholeTree && fs::is_directory(target.path, error)) {
            watchTree(target.path, 0);
        }
    }
}

void FileTreeWatcher::disarm() {
    for (const auto& [descriptor, watch] : watches_) {
        ::inotify_rm_watch(inotify_.get(), descriptor);
    }
    watches_.clear();
}

// A null onlyName makes every event in the folder count; otherwise the names add up, one for each
// target that shares this parent.
void FileTreeWatcher::watchFolder(const fs::path& folder, const std::string* onlyName) {
    const int descriptor = ::inotify_add_watch(inotify_.get(), folder.c_str(), watchedEvents);
    if (descriptor < 0) {
        return;  // gone meanwhile, unreadable or out of watches: the next burst tries again
    }
    // The same folder reached twice (two targets sharing a parent) has one descriptor.
    Watch& watch = watches_[descriptor];
    watch.folder = folder;
    if (onlyName == nullptr) {
        watch.everything = true;
    } else {
        watch.names.insert(*onlyName);
    }
}

// Depth counts from the target, so a tree is watched at most deepestTree (32) levels below it.
void FileTreeWatcher::watchTree(const fs::path& folder, int depth) {
    watchFolder(folder, nullptr);
    if (depth >= deepestTree) {
        return;
    }
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    for (const fs::directory_iterator end; !error && listing != end; listing.increment(error)) {
        // Linked folders are not followed, so a link back up cannot loop.
        std::error_code statusError;
        if (listedType(*listing, statusError) == fs::file_type::directory) {
            watchTree(listing->path(), depth + 1);
        }
    }
}

// Climbs until a parent exists. For a target "/a/b/c" where only "/a" exists, "/a" is watched for
// "b"; creating "b" starts a burst, and re-arming then watches "/a/b" for "c". A relative single
// name yields an empty parent, and "/" yields itself, which ends the climb.
void FileTreeWatcher::watchFromNearestParent(const fs::path& path) {
    fs::path child = path;
    for (;;) {
        const fs::path parent = child.parent_path();
        if (parent.empty() || parent == child) {
            return;
        }
        std::error_code error;
        if (fs::is_directory(parent, error)) {
            const std::string name = child.filename().string();
            watchFolder(parent, &name);
            return;
        }
        child = parent;
    }
}

bool FileTreeWatcher::readEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    bool relevant = false;
    std::vector<fs::path> newFolders;
    for (;;) {
        const ssize_t length = ::read(inotify_.get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            break;  // drained (EAGAIN)
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Each record is followed by its padded name of event->len bytes, so the next record
            // starts after both.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                relevant = true;  // events were lost: anything may have changed
                continue;
            }
            const auto watch = watches_.find(event->wd);
            // Removed watches (our own re-arming) report IN_IGNORED and may have older events queued.
            if ((event->mask & IN_IGNORED) || watch == watches_.end()) {
                continue;
            }
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) || watch->second.everything ||
                (event->len > 0 && watch->second.names.contains(event->name))) {
                relevant = true;
            }
            // A folder new to a watched tree is watched at once, so that what is written into it
            // belongs to the same burst.
            if (watch->second.everything && (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
                event->len > 0) {
                newFolders.push_back(watch->second.folder / event->name);
            }
        }
    }
    // New folders are added only after the queue is drained; depth 1 keeps them within the tree
    // limit.
    for (const fs::path& folder : newFolders) {
        watchTree(folder, 1);
    }
    return relevant;
}

void FileTreeWatcher::run(std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    bool inBurst = false;
    bool quietDue = false;  // a burst was handled and onQuiet has not been told yet
    Clock::time_point burstStart;
    Clock::time_point lastChange;
    // The burst ends at whichever comes first. With a quietPeriod of 200 ms and a longestDelay of
    // 2 s, changes every 100 ms keep moving lastChange, so the burst ends 2 s after it began.
    const auto due = [&] { return std::min(lastChange + timing_.quietPeriod, burstStart + timing_.longestDelay); };
    pollfd descriptors[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    while (!stop.stop_requested()) {
        if (quietDue && !inBurst) {
            pollfd pending{inotify_.get(), POLLIN, 0};
            // A zero timeout only checks whether events are queued, so onQuiet waits until nothing
            // new has arrived.
            if (::poll(&pending, 1, 0) == 0) {
                quietDue = false;
                if (timing_.onQuiet) {
                    timing_.onQuiet();
                }
            }
        }
        int timeout = -1;
        if (inBurst) {
            // Rounded up so that poll does not wake just before the due time; a time already past
            // becomes 0.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due() - Clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
        }
        if (::poll(descriptors, 2, timeout) < 0 && errno != EINTR) {
            return;
        }
        // Any activity on the eventfd means a stop was requested.
        if (descriptors[1].revents != 0) {
            return;
        }
        if ((descriptors[0].revents & POLLIN) && readEvents()) {
            lastChange = Clock::now();
            if (!inBurst) {
                inBurst = true;
                burstStart = lastChange;
            }
        }
        if (inBurst && Clock::now() >= due()) {
            inBurst = false;
            // Re-arming before the handler picks up folders and targets that appeared during the
            // burst, so changes made while the handler runs count toward the next burst.
            disarm();
            arm();
            try {
                onBurst_(stop);
            } catch (...) {
                // The handler reports its own failures; a failed round leaves the next burst to try.
            }
            quietDue = true;
        }
    }
}

}  // namespace nudgerly
