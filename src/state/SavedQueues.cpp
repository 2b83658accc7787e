#include "state/SavedQueues.h"

#include <mutex>

#include "core/CancelledError.h"
#include "storage/SnapshotStore.h"

namespace nudgerly {
namespace {

// The two saved queues are decoded one at a time, though read by two jobs: a decode holds the parsed
// file beside the queue it builds from it, and two at once raised the start's peak memory by a tenth
// with 20,000 items. The other job waits at most one decode, which ends early when stopped.
std::mutex decoding;

}  // namespace

std::optional<PreparedSnapshot> SavedQueues::read(const std::filesystem::path& file, std::stop_token stop) {
    if (stop.stop_requested()) {
        throw CancelledError();
    }
    std::optional<ReviewSnapshot> snapshot;
    {
        const std::scoped_lock oneAtATime(decoding);
        snapshot = SnapshotStore::load(file, stop);
    }
    if (!snapshot) {
        return std::nullopt;
    }
    return PreparedSnapshot::of(std::move(*snapshot), stop);
}

}  // namespace nudgerly
