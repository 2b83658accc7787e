// Nudgerly's program: the state object with its real parts, and the window over it. It takes no options.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QWindow>

#include "BuildSettings.h"
#include "app/AppComposition.h"
#include "core/BackgroundExecutor.h"
#include "core/FileSystemError.h"
#include "platform/net/HttpClient.h"
#include "platform/system/SingleInstance.h"
#include "platform/system/TerminationSignals.h"
#include "services/FeedbackClient.h"
#include "services/InstallationReporter.h"
#include "services/PackageManagerUpdater.h"
#include "services/UpdateController.h"
#include "storage/AppEnvironment.h"
#include "ui/kit/Look.h"
#include "ui/kit/QtMainQueue.h"
#include "ui/kit/StateBridge.h"
#include "ui/shell/ActivationWatcher.h"
#include "ui/shell/AlreadyRunningNotice.h"
#include "ui/shell/ContactsAccessDialog.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/QtClipboard.h"
#include "ui/shell/TerminationController.h"

namespace {

// The application's name, icon and look, for every window it shows.
void presentAsNudgerly() {
    QApplication::setApplicationName(QStringLiteral("Nudgerly"));
    // The installed menu entry and icon carry this name, so the desktop matches the window to them.
    QApplication::setDesktopFileName(QStringLiteral(NUDGERLY_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/nudgerly.svg")));
    nudgerly::Look::apply();
}

// How long the end waits for the window's workers, then for the state's once the state object is gone.
// The quit waited up to 3 s for the state's already, and the whole of it stays within 5 s.
constexpr std::chrono::milliseconds stuckWorkBound{500};

}  // namespace

int main(int argc, char** argv) {
    using namespace nudgerly;

    // First of all: a quit signal during the start below then waits for the shutdown, instead of ending
    // the program in the middle of reading its files.
    TerminationSignals terminationSignals;
    // Before anything touches the user's files: a second program over them would save over the first's
    // changes, so a later start shows the running one's window and ends, having written nothing.
    const std::filesystem::path configuration = AppEnvironment::configurationDirectoryForProcess();
    std::optional<SingleInstance> instance = SingleInstance::claim(configuration);
    if (!instance) {
        const SingleInstance::Answer answer = SingleInstance::showRunningInstance(configuration);
        if (answer == SingleInstance::Answer::willShow) {
            return 0;
        }
        const std::string message = alreadyRunningMessage(answer != SingleInstance::Answer::noAnswer);
        std::fputs((message + "\n").c_str(), stderr);
        if (canShowWindows()) {
            QApplication application(argc, argv);
            presentAsNudgerly();
            tellAlreadyRunning(message, terminationSignals.descriptor());
        }
        return 1;
    }
    QApplication application(argc, argv);
    presentAsNudgerly();
    // The program ends through the termination controller, after its shutdown, never by a window going.
    QApplication::setQuitOnLastWindowClosed(false);

    const AppEnvironment environment = AppEnvironment::forProcess();
    QtMainQueue mainQueue;
    ThreadPoolExecutor windowWork;  // the window's own jobs: feedback reports, preview pictures, the install event
    auto contactsPrompt = std::make_shared<ContactsAccessDialog>(mainQueue);
    AppComposition composition(environment, mainQueue, std::make_shared<QtClipboard>(), contactsPrompt);
    AppState& state = composition.state();

    UpdateController updates(environment.info,
                             std::make_unique<PackageManagerUpdater>(UpdateController::versionLabel(environment.info)));
    auto http = std::make_shared<CurlHttpClient>();
    InstallationReporter installReporter(environment.info, environment.settings, http);

    StateBridge bridge(state);
    TerminationController termination(state);
    termination.watchSignals(terminationSignals);
    MainWindow window(bridge,
                      {
                          .updates = updates,
                          .requestQuit = [&termination] { termination.requestQuit(); },
                          .feedback = {std::make_shared<FeedbackClient>(environment.info, http), windowWork, mainQueue},
                          .previewImages = {.executor = windowWork, .mainQueue = mainQueue},
                      });
    contactsPrompt->setWindow(&window);
    ActivationWatcher activation(state);
    std::unique_ptr<QSocketNotifier> showRequests;
    if (instance->requestDescriptor() >= 0) {
        showRequests = std::make_unique<QSocketNotifier>(instance->requestDescriptor(), QSocketNotifier::Read);
        QObject::connect(showRequests.get(), &QSocketNotifier::activated, &window, [&window, &instance] {
            if (!instance->takeShowRequests()) {
                return;
            }
            // A window the desktop minimised or withdrew is mapped afresh, then raised and given the focus.
            if (!window.windowHandle() || !window.windowHandle()->isExposed()) {
                window.hide();
            }
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
            window.show();
            window.raise();
            window.activateWindow();
        });
    }
    QObject::connect(&window, &MainWindow::firstShown, &window, [&windowWork, &installReporter] {
        windowWork.submit("Install event",
                          [&installReporter](std::stop_token stop) { installReporter.reportIfNeeded(stop); });
    });

    state.start();
    window.show();
    const int status = QApplication::exec();
    // Nothing the window started may outlive what it uses. Its jobs honour their tokens at once; one
    // that does not is stuck in a file that does not answer (a preview picture on a share gone away).
    const bool windowWorkEnded = windowWork.stop(stuckWorkBound);
    // A settings write that failed while the program ran (a full disk) is tried once more; what still
    // cannot be saved is said, and the program's status tells of it.
    const auto savedSettings = [&environment] {
        try {
            environment.settings->flush();
            return true;
        } catch (const FileSystemError& failure) {
            std::fputs(("nudgerly: " + std::string(failure.what()) + "\n").c_str(), stderr);
            return false;
        }
    };
    // The quit waited for the state's work already; a worker still running now is stuck in a file that
    // does not answer (a share gone away). What the program owns is saved, and it ends without it.
    if (!composition.finish(stuckWorkBound) || !windowWorkEnded) {
        std::fputs("nudgerly: ending with a background read that does not answer\n", stderr);
        const bool saved = savedSettings();
        instance.reset();  // its socket goes, as at any end
        std::fflush(nullptr);
        std::_Exit(saved || status != 0 ? status : 1);
    }
    if (!savedSettings()) {
        return status != 0 ? status : 1;
    }
    return status;
}
