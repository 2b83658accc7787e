#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "core/BackgroundExecutor.h"
#include "queues/ManualBackgroundExecutor.h"
#include "services/UpdateController.h"
#include "statefakes/WindowServiceStubs.h"
#include "ui/kit/StateBridge.h"
#include "ui/shell/MainWindow.h"

namespace nudgerly::test {

// The program's main window over a state object (the real one or the fake), with an updater and a
// feedback sender that do nothing and a quit request that is ignored unless the test handles it: for
// tests and pictures of the real window. Needs a QApplication.
struct QuietWindow {
    QuietWindow(AppStateView& state, MainQueue& mainQueue) : QuietWindow(state, mainQueue, [] {}) {}
    QuietWindow(AppStateView& state, MainQueue& mainQueue, std::function<void()> requestQuit)
        : bridge(state),
          window(bridge, {.updates = updates,
                          .requestQuit = std::move(requestQuit),
                          .feedback = {std::make_shared<NoSender>(), executor, mainQueue},
                          .previewImages = {.executor = executor, .mainQueue = mainQueue}}) {}

    StateBridge bridge;
    UpdateController updates{AppInfo(AppInfo::compiledDefaults()), std::make_unique<NoUpdater>()};
    ManualBackgroundExecutor executor;
    MainWindow window;
};

}  // namespace nudgerly::test
