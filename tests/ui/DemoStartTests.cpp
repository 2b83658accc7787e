/*
 * Builds the program's full composition offscreen over a demo home whose Messages database is
 * named through NUDGERLY_MESSAGES_DATABASE, starts it, and checks the window and the state it
 * shows. One test waits for the start task and checks the chosen page, the sidebar selection and
 * what the demo queue holds; the other damages the settings file before starting and checks the
 * alert and the queue that survives it. Each test builds its objects in an inner block, so they
 * are destroyed before the variable is unset.
 */
#include <cstdlib>
#include <filesystem>
#include <set>

#include <QListView>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppComposition.h"
#include "core/BackgroundExecutor.h"
#include "core/Files.h"
#include "demo/DemoQueue.h"
#include "queues/ManualBackgroundExecutor.h"
#include "services/PackageManagerUpdater.h"
#include "services/UpdateController.h"
#include "statefakes/QuietWindow.h"
#include "statefakes/ScreenFixture.h"
#include "statefakes/WindowServiceStubs.h"
#include "storage/AppFiles.h"
#include "ui/UiTest.h"
#include "ui/kit/ConfirmDialog.h"
#include "ui/kit/StateBridge.h"
#include "ui/shell/AppSidebar.h"
#include "ui/shell/ErrorAlert.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/QtClipboard.h"
#include "ui/shell/Sidebar.h"

namespace nudgerly::test {

// The program's own parts, as main puts them together, started offscreen on a demo home.
class DemoStartTests : public QObject {
    Q_OBJECT

private slots:
    void theWindowOpensOnTheDemoQueue() {
        QTemporaryDir root;
        const DemoHome demo = layOutDemoHome(root.filePath("home").toStdString(), "Alex");
        // A positive count means there is a saved queue for the start to load.
        QVERIFY(saveDemoQueue(demo, "Alex") > 0);
        // Set before anything is composed, and removed only after the inner block has destroyed
        // everything that uses it.
        setenv("NUDGERLY_MESSAGES_DATABASE", demo.database.c_str(), 1);

        const AppEnvironment environment = demoEnvironment(demo);
        QtMainQueue queue;
        // The window's feedback and preview work go to this executor, which this test never runs.
        ManualBackgroundExecutor windowWork;
        {
            AppComposition composition(environment, queue, std::make_shared<QtClipboard>(), nullptr);
            AppState& state = composition.state();
            StateBridge bridge(state);
            UpdateController updates(environment.info, std::make_unique<PackageManagerUpdater>("Nudgerly"));
            MainWindow window(bridge, {.updates = updates,
                                       .requestQuit = [] {},
                                       .feedback = {std::make_shared<NoSender>(), windowWork, queue},
                                       .previewImages = {.executor = windowWork, .mainQueue = queue}});
            bool startTaskDone = false;
            // The start task counts as done on the first change that touches modelAvailability;
            // the || keeps the flag true once set.
            const auto observation = state.observe([&](const StateFieldSet& changed) {
                startTaskDone = startTaskDone || changed.contains(StateField::modelAvailability);
            });
            state.start();
            window.show();
            // Allows up to 20 seconds for the start task.
            QTRY_VERIFY_WITH_TIMEOUT(startTaskDone, 20000);
            QCoreApplication::processEvents();  // the page the start task chose

            // The start task must leave the state on the queue section, with the stacked widget
            // showing that section's page.
            QCOMPARE(state.state().section, Section::queue);
            QCOMPARE(window.findChild<QStackedWidget*>("pages")->currentWidget(), &window.page(Section::queue));
            QVERIFY(state.openQueueCount(ReviewSource::messages) > 0);
            // The sidebar's selected row must be the one for the whole queue.
            QCOMPARE(window.sidebar().list().currentIndex().row(),
                     window.sidebar().rowOf(SidebarDestination::queueAll));
            QCOMPARE(AppSidebar::localAIStatus(state.state()).value, "Basic mode");
            const auto* queueList = window.findChild<QListView*>("queueList");
            QVERIFY(queueList != nullptr);
            // Retried, because the list's model and rows can arrive after the page is shown.
            QTRY_VERIFY(queueList->model() != nullptr && queueList->model()->rowCount() > 0);

            // The demo shows what the queue is for: each status, a shared link with its picture, a
            // group that asks the user, and one conversation already done.
            std::set<ReviewStatus> statuses;
            bool linkWithPicture = false;
            bool group = false;
            for (const ReviewItem& item : state.visibleItems()) {
                statuses.insert(item.status);
                // A picture counts only if the preview names an image path and that file exists on
                // disk.
                linkWithPicture = linkWithPicture || (item.messageLinkPreview && item.messageLinkPreview->imagePath &&
                                                      std::filesystem::exists(*item.messageLinkPreview->imagePath));
                // An item with no target is taken as a group.
                group = group || !item.target;
            }
            // The statuses must be exactly these three, with none missing and none extra.
            QCOMPARE(statuses, (std::set{ReviewStatus::reply, ReviewStatus::action, ReviewStatus::nudgerly}));
            QVERIFY(linkWithPicture);
            QVERIFY(group);
            // Exactly one conversation must already be completed.
            QCOMPARE(state.completedQueueCount(), 1);
        }
        unsetenv("NUDGERLY_MESSAGES_DATABASE");
    }

    // Settings damaged on disk: the window says so once, naming the file kept aside, and the saved
    // Messages queue is still there.
    void damagedSettingsAreToldOfInTheAlertAndTheSavedQueueStays() {
        QTemporaryDir root;
        const DemoHome demo = layOutDemoHome(root.filePath("home").toStdString(), "Alex");
        QVERIFY(saveDemoQueue(demo, "Alex") > 0);
        setenv("NUDGERLY_MESSAGES_DATABASE", demo.database.c_str(), 1);
        const AppInfo info(AppInfo::compiledDefaults());
        // Derived from the same homes as the environment below, so the damaged file is the one the
        // composition will read.
        const auto settingsFile = AppFiles::settingsFile(
            AppEnvironment::withHomes(info, demo.dataHome, demo.configHome).configurationDirectory);
        // Truncated JSON, written whole before the start so it reads as damaged rather than half
        // written.
        writeFileAtomically(settingsFile, "{\"completed-items\": [");

        const AppEnvironment environment = AppEnvironment::withHomes(info, demo.dataHome, demo.configHome);
        QtMainQueue queue;
        {
            AppComposition composition(environment, queue, std::make_shared<QtClipboard>(), nullptr);
            AppState& state = composition.state();
            QuietWindow quiet(state, queue);
            state.start();
            quiet.window.show();
            // By the time saved queues have loaded, the alert about the settings is expected to be
            // up.
            QTRY_VERIFY(!state.state().isLoadingSavedQueues);
            ConfirmDialog* alert = quiet.window.errorAlert().dialog();
            QVERIFY(alert != nullptr);
            const std::string text = alert->message().toStdString();
            // Only the text up to ".corrupt-" is compared; the rest of the kept-aside file name is
            // not checked.
            QVERIFY2(text.starts_with("Nudgerly's settings file was damaged, so it was kept aside as \u201C" +
                                      settingsFile.string() + ".corrupt-"),
                     text.c_str());
            QVERIFY(state.openQueueCount(ReviewSource::messages) > 0);
            alert->done(QDialog::Accepted);
            // Accepting the alert must clear the state's error message.
            QVERIFY(!state.state().errorMessage);
        }
        unsetenv("NUDGERLY_MESSAGES_DATABASE");
    }
};

NUDGERLY_UI_TEST(DemoStartTests);

}  // namespace nudgerly::test

#include "DemoStartTests.moc"
