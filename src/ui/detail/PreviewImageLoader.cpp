/*
 * Keeps at most one read in flight for the wanted picture. show records the wanted path, readNext
 * submits a worker read through the shared cache, and finish, posted back on the main queue, hands
 * the picture over if it is still wanted and then tries readNext again. lookAgain_ remembers a
 * request made while a read is running.
 */
#include "ui/detail/PreviewImageLoader.h"

#include <utility>

#include "core/BackgroundExecutor.h"
#include "core/CancelledError.h"
#include "core/MainQueue.h"

namespace nudgerly {

PreviewImageLoader::PreviewImageLoader(PreviewImageWork work, Shown shown)
    : work_(work), shown_(std::move(shown)), cache_(std::make_shared<PreviewImageCache>(work.limits)) {}

void PreviewImageLoader::show(const std::optional<std::string>& path) {
    if (path != wanted_) {
        wanted_ = path;
        // Clears the old picture at once so a stale one never shows under the new path.
        shown_(QImage());
    }
    // Even the same path is read again, letting the cache notice a changed file.
    lookAgain_ = wanted_.has_value();
    readNext();
}

void PreviewImageLoader::readNext() {
    if (reading_ || !lookAgain_ || !wanted_) {
        return;
    }
    reading_ = true;
    lookAgain_ = false;
    // The posted answer holds only a weak reference, so a loader destroyed before the answer
    // arrives is skipped.
    std::weak_ptr<PreviewImageLoader*> loader = self_;
    work_.executor.submit("Link preview picture", [path = *wanted_, cache = cache_, loader,
                                                   &mainQueue = work_.mainQueue](std::stop_token stop) {
        QImage image;
        try {
            image = cache->image(path, stop);
        } catch (const CancelledError&) {
            return;  // the window is closing: nobody waits for the picture
        }
        mainQueue.post([loader, path, image] {
            if (const std::shared_ptr<PreviewImageLoader*> alive = loader.lock()) {
                (*alive)->finish(path, image);
            }
        });
    });
}

void PreviewImageLoader::finish(const std::string& path, const QImage& image) {
    reading_ = false;
    // An answer for a path no longer wanted is dropped.
    if (path == wanted_) {
        shown_(image);
    }
    readNext();
}

}  // namespace nudgerly
