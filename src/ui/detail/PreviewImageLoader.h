#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>

#include "ui/detail/PreviewImage.h"

namespace nudgerly {

class BackgroundExecutor;
class MainQueue;

// Where link-preview pictures are read. The file lies in a folder the program does not own, which may
// hang, so it is read on a worker and the picture handed back on the main queue.
struct PreviewImageWork {
    BackgroundExecutor& executor;
    MainQueue& mainQueue;
    PreviewImageLimits limits = {};
};

// The picture for one card, read off the main thread. One read runs at a time, so a hung folder holds
// one worker and no more; a path asked for meanwhile is read once it ends, and an answer for a path no
// longer asked for is dropped. Lives on the main thread.
class PreviewImageLoader {
public:
    using Shown = std::function<void(const QImage&)>;

    // `shown` receives each picture to show: a null image for none.
    PreviewImageLoader(PreviewImageWork work, Shown shown);
    PreviewImageLoader(const PreviewImageLoader&) = delete;
    PreviewImageLoader& operator=(const PreviewImageLoader&) = delete;
    ~PreviewImageLoader() = default;

    // Asks for the picture at `path` (none: no picture). Another path shows no picture until its read
    // answers; the same path is looked at again for a changed file while its picture stays.
    void show(const std::optional<std::string>& path);

private:
    void readNext();
    void finish(const std::string& path, const QImage& image);

    PreviewImageWork work_;
    Shown shown_;
    std::optional<std::string> wanted_;
    bool reading_ = false;
    bool lookAgain_ = false;
    // Touched only by the one read in flight.
    std::shared_ptr<PreviewImageCache> cache_;
    // Lets an answer posted after this loader is gone find that out.
    std::shared_ptr<PreviewImageLoader*> self_ = std::make_shared<PreviewImageLoader*>(this);
};

}  // namespace nudgerly
