/*
 * Qt Test cases for the main window shell, run against a FakeAppState that a ScreenFixture loads
 * from a named fixture. WindowFixture builds a MainWindow over that state through a StateBridge,
 * using a fixed-notice updater, a feedback sender no test calls, a manual executor and a quit
 * counter. Each test changes the published state, calls settle() to pump events so the widgets
 * catch up, and then checks widgets, actions, accessibility text or the calls the fake recorded.
 * The termination tests drive a TerminationController over SlowShutdownState, whose shutdown ends
 * only when the test runs the stored callback. AppSidebar's percent and status helpers are checked
 * directly as pure functions. The contacts question runs on a worker thread while the main thread
 * pumps events and answers the dialog.
 */
#include <csignal>
#include <functional>
#include <future>
#include <thread>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>

#include "core/BackgroundExecutor.h"
#include "platform/system/TerminationSignals.h"
#include "queues/ManualBackgroundExecutor.h"
#include "review/MessageAge.h"
#include "services/FeedbackSender.h"
#include "services/UpdateController.h"
#include "statefakes/ScreenFixture.h"
#include "ui/UiTest.h"
#include "ui/kit/ConfirmDialog.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/StateBridge.h"
#include "ui/shared/ReviewDisplay.h"
#include "ui/shared/SidebarStatusLine.h"
#include "ui/shell/ActivationWatcher.h"
#include "ui/shell/AppSidebar.h"
#include "ui/shell/ContactsAccessDialog.h"
#include "ui/shell/ErrorAlert.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Sidebar.h"
#include "ui/shell/TerminationController.h"

namespace nudgerly::test {
namespace {

// Updater whose start does nothing and whose update check always returns the same notice;
// checkingForUpdatesShowsTheUpdatersNotice expects exactly this text in the dialog.
class NoticeUpdater final : public Updater {
public:
    void start() override {}
    std::optional<std::string> checkForUpdates() override { return "Updates come from the package manager."; }
};

// Feedback sender that answers every submission with the same fixed receipt; it only fills the
// window's feedback service, and no test here submits anything.
class UnusedSender final : public FeedbackSender {
public:
    FeedbackReceipt submit(const FeedbackSubmission&, std::stop_token) const override { return {"r", "ok", {}}; }
};

// A fake whose shutdown for quitting finishes only when the test says so.
class SlowShutdownState final : public FakeAppState {
public:
    using FakeAppState::FakeAppState;
    // Completion callbacks, one for each shutdown request the fake accepted, in request order;
    // tests call front() to finish the first shutdown.
    std::vector<std::function<void()>> pendingShutdowns;

    // Records the call like the other fake calls but keeps the callback instead of running it, so
    // the controller stays terminating until the test runs it.
    void shutdownForTermination(std::function<void()> finished) override {
        calls.push_back("shutdownForTermination()");
        pendingShutdowns.push_back(std::move(finished));
    }
};

// The main window on a fake state object, with its services.
struct WindowFixture {
    // Members are built in declaration order, so screen comes first: the bridge needs
    // screen.state, and the window, declared last, takes references to bridge, updates, executor
    // and screen.mainQueue.
    ScreenFixture screen;
    StateBridge bridge{screen.state};
    UpdateController updates{AppInfo(AppInfo::compiledDefaults()), std::make_unique<NoticeUpdater>()};
    ManualBackgroundExecutor executor;
    // Counts the window's requestQuit calls; the quit action and closing the window each add one.
    int quitRequests = 0;
    MainWindow window{bridge,
                      {.updates = updates,
                       .requestQuit = [this] { ++quitRequests; },
                       .feedback = {std::make_shared<UnusedSender>(), executor, screen.mainQueue},
                       .previewImages = {.executor = executor, .mainQueue = screen.mainQueue}}};

    // Settles once on construction so the window has taken in the fixture's starting state before
    // any test reads a widget.
    explicit WindowFixture(std::string_view fixture = "ready") : screen(fixture) { settle(); }

    FakeAppState& state() { return screen.state; }
    // One pass of pending events; state changes reach the widgets through queued events, so tests
    // call this after each change and before each check.
    static void settle() { QCoreApplication::processEvents(); }

    // Every helper below works on this sidebar list and finds rows through rowOf, so it never
    // depends on fixed row numbers.
    QListView& list() { return window.sidebar().list(); }
    int selectedRow() { return list().currentIndex().row(); }
    // Clicks the centre of the row's visual rectangle in the viewport, as a user would, so the
    // list's own selection handling runs, and then settles.
    void click(SidebarDestination destination) {
        const QModelIndex index = list().model()->index(window.sidebar().rowOf(destination), 0);
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().visualRect(index).center());
        settle();
    }
    QString rowText(SidebarDestination destination, int role = Qt::DisplayRole) {
        return list().model()->index(window.sidebar().rowOf(destination), 0).data(role).toString();
    }
    // Finds the status line by object name and returns the text of its valueLabel child; neither
    // lookup is checked, so the names must exist.
    QString statusValue(const char* line) {
        return window.sidebar().findChild<SidebarStatusLine*>(line)->findChild<ElidedLabel*>("valueLabel")->text();
    }
    QAction* action(const char* name) { return window.findChild<QAction*>(name); }
};

// Builds a default PublishedState with only the download state, the model-choice flag and the
// runtime issue set, as input for localAIStatus.
PublishedState withDownload(ModelDownloadState download, bool needsChoice = false,
                            std::optional<std::string> issue = std::nullopt) {
    PublishedState state;
    state.modelDownloadState = std::move(download);
    state.needsModelChoice = needsChoice;
    state.modelRuntimeIssue = std::move(issue);
    return state;
}

}  // namespace

class ShellTests : public QObject {
    Q_OBJECT

private slots:
    // Checks the accessible names of the search field and sidebar, the spoken text of a queue row,
    // and that no accessible description anywhere in the window holds markup.
    void assistiveTechnologyHearsNamesStatusAndAgeAndNoMarkup() {
        WindowFixture fixture;
        fixture.window.resize(1200, 800);
        fixture.window.show();
        // The window must be exposed before the checks below, which require the search field to be
        // visible.
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
        WindowFixture::settle();
        const auto accessible = [](QObject* object) { return QAccessible::queryAccessibleInterface(object); };

        auto* search = fixture.window.findChild<QLineEdit*>("searchField");
        QVERIFY(search && search->isVisible());
        QCOMPARE(accessible(search)->text(QAccessible::Name), "Search conversations");
        QCOMPARE(accessible(&fixture.list())->text(QAccessible::Name), "Sidebar");

        // A row says what its badges show: the status and the age.
        auto* queue = fixture.window.findChild<QListView*>("queueList");
        QVERIFY(queue);
        const QueueItems& items = *fixture.state().visibleQueue();
        QVERIFY(items.size() > 0);
        const ReviewItem& first = items[0];
        QVERIFY(first.timestamp);
        // The row's accessible text is joined with ", " in the order person, summary, status name,
        // age label; the age is computed against the fake state's clock, not the wall clock.
        const QString expected = QString::fromStdString(first.person + ", " + first.summary + ", " +
                                                        std::string(ReviewDisplay::statusName(first.status)) + ", " +
                                                        MessageAge::label(*first.timestamp, fixture.state().now()));
        QStringList rows;
        for (int row = 0; row < queue->model()->rowCount(); ++row) {
            rows << queue->model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
        }
        // Only requires that some row matches; on failure the message lists every row's text
        // separated by " | ".
        QVERIFY2(rows.contains(expected), qPrintable(rows.join(" | ")));

        // No description of anything in the window is markup (tooltips are).
        QStringList marked;
        // Depth-first walk with an explicit stack, starting at the window's interface.
        std::vector<QAccessibleInterface*> pending{accessible(&fixture.window)};
        while (!pending.empty()) {
            QAccessibleInterface* node = pending.back();
            pending.pop_back();
            const QString description = node->text(QAccessible::Description);
            // Any '<' counts as markup; only the Description text is searched, and the Name is
            // only used to label the failure.
            if (description.contains('<')) {
                marked << node->text(QAccessible::Name) + ": " + description;
            }
            // At most 200 children per node are followed, which keeps the walk bounded on very
            // large views; null children are skipped.
            for (int i = 0; i < node->childCount() && i < 200; ++i) {
                if (QAccessibleInterface* child = node->child(i)) {
                    pending.push_back(child);
                }
            }
        }
        QVERIFY2(marked.isEmpty(), qPrintable(marked.join("\n")));
    }

    // Tabs through the whole focus chain of the messages detail screen and checks that each stop
    // looks different with focus than without it.
    void everyTabStopShowsItsFocus() {
        WindowFixture fixture("messagesDetail");
        fixture.window.resize(1200, 800);
        fixture.window.show();
        fixture.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
        WindowFixture::settle();

        // Tab from stop to stop until the chain comes round, keeping each stop's picture with focus.
        std::vector<QWidget*> stops;
        std::vector<QImage> focused;
        // Capped at 80 presses; the loop ends when focus goes nowhere or lands on a stop already
        // seen, which means the chain has come round.
        for (int step = 0; step < 80; ++step) {
            QWidget* from = QApplication::focusWidget();
            // With nothing focused yet, the Tab goes to the window itself.
            QTest::keyClick(from ? from : &fixture.window, Qt::Key_Tab);
            WindowFixture::settle();
            QWidget* stop = QApplication::focusWidget();
            if (!stop || std::ranges::find(stops, stop) != stops.end()) {
                break;
            }
            stops.push_back(stop);
            // Each stop's picture is taken while it holds focus, for comparison once focus has
            // moved away.
            focused.push_back(stop->grab().toImage());
        }
        // The messages detail screen is expected to give at least 8 distinct stops; the failure
        // message shows how many were found.
        QVERIFY2(stops.size() >= 8, qPrintable(QString::number(stops.size())));

        QStringList unmarked;
        for (std::size_t i = 0; i < stops.size(); ++i) {
            // Moves focus to the next stop so stop i loses it, wrapping at the end: with 10 stops,
            // i = 9 focuses stops[0]; an unchanged picture means the focus drew nothing.
            stops[(i + 1) % stops.size()]->setFocus(Qt::TabFocusReason);
            WindowFixture::settle();
            if (stops[i]->grab().toImage() == focused[i]) {
                unmarked
                    << QStringLiteral("%1 \"%2\"").arg(stops[i]->metaObject()->className(), stops[i]->objectName());
            }
        }
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(", ")));
    }

    // Zero or negative totals give an empty string; 1/200 is 0.5% and rounds up to 1%, 2/3 is
    // 66.7% and gives 67%; results are clamped to 0–100, and INT64_MAX over 1 gives 100% without
    // overflowing.
    void downloadPercentRoundsHalvesUpAndStaysWithinBounds() {
        QCOMPARE(AppSidebar::downloadPercent(0, 0), "");
        QCOMPARE(AppSidebar::downloadPercent(5, -1), "");
        QCOMPARE(AppSidebar::downloadPercent(1, 200), "1%");  // 0.5 rounds up
        QCOMPARE(AppSidebar::downloadPercent(2, 3), "67%");
        QCOMPARE(AppSidebar::downloadPercent(300, 200), "100%");
        QCOMPARE(AppSidebar::downloadPercent(-50, 200), "0%");
        QCOMPARE(AppSidebar::downloadPercent(INT64_MAX, 1), "100%");
    }

    // The status pairs a value text with two flags that these cases tell apart.
    void localAIStatusFollowsTheDownloadAndTheChoice() {
        using Status = AppSidebar::LocalAIStatus;
        QCOMPARE(AppSidebar::localAIStatus(withDownload(ModelDownloadState::downloading(1, 200))),
                 (Status{"Downloading 1%", false, false}));
        // A zero total gives an empty percent, as downloadPercent does, so only the word and its
        // trailing space remain.
        QCOMPARE(AppSidebar::localAIStatus(withDownload(ModelDownloadState::downloading(5, 0))),
                 (Status{"Downloading ", false, false}));
        QCOMPARE(AppSidebar::localAIStatus(withDownload(ModelDownloadState::failed("disk full"))).value,
                 "Download failed");
        // With no model present, the choice flag picks between asking for a mode and reporting
        // basic mode, and only basic mode sets the second flag.
        QCOMPARE(AppSidebar::localAIStatus(withDownload(ModelDownloadState::missing(), true)),
                 (Status{"Choose a mode", false, false}));
        QCOMPARE(AppSidebar::localAIStatus(withDownload(ModelDownloadState::missing(), false)),
                 (Status{"Basic mode", false, true}));
        QCOMPARE(AppSidebar::localAIStatus(withDownload(ModelDownloadState::paused())).value, "Download paused");
        QCOMPARE(AppSidebar::localAIStatus(withDownload(ModelDownloadState::verifying())).value, "Verifying download");
        // An installed model with a runtime issue reports the fallback, and its first flag stays
        // false, unlike the plain installed case below.
        QCOMPARE(AppSidebar::localAIStatus(withDownload(ModelDownloadState::installed(), false, "Model stopped")),
                 (Status{"Basic fallback", false, false}));
        QCOMPARE(AppSidebar::localAIStatus(withDownload(ModelDownloadState::installed())),
                 (Status{"Installed", true, false}));
    }

    // Checks the content and sidebar size limits, that settings opens one window of the fixed size
    // however often it is asked, and that section pages are built once and reused.
    void theWindowKeepsItsSizesAndOnePageOfEachKind() {
        WindowFixture fixture;
        MainWindow& window = fixture.window;
        QCOMPARE(window.centralWidget()->minimumSize(), MainWindow::minimumContentSize);
        window.show();
        WindowFixture::settle();
        // Once shown, the content area is at least 980 by 650, and the sidebar starts at 205 wide
        // within its 185–230 range.
        QVERIFY(window.centralWidget()->width() >= 980);
        QVERIFY(window.centralWidget()->height() >= 650);
        QCOMPARE(window.sidebar().minimumWidth(), 185);
        QCOMPARE(window.sidebar().maximumWidth(), 230);
        QCOMPARE(window.sidebar().width(), 205);

        window.openSettings();
        QWidget* settings = window.settingsWindow();
        QVERIFY(settings && settings->isWindow());
        QCOMPARE(settings->size(), MainWindow::settingsSize);
        // A second open gives back the same settings window rather than a new one.
        window.openSettings();
        QCOMPARE(window.settingsWindow(), settings);

        // Pages are made once: switching shows the same widgets again.
        auto* pages = window.findChild<QStackedWidget*>("pages");
        QWidget* feedback = &window.page(Section::feedback);
        fixture.state().published().setSection(Section::feedback);
        WindowFixture::settle();
        QCOMPARE(pages->currentWidget(), feedback);
        fixture.state().published().setSection(Section::privacy);
        WindowFixture::settle();
        QCOMPARE(pages->currentWidget(), &window.page(Section::privacy));
        // Four pages in the stack after visiting feedback and privacy, so visiting a section adds
        // no page.
        QCOMPARE(pages->count(), 4);
        QCOMPARE(&window.page(Section::feedback), feedback);
    }

    // The feedback editor is the same widget after leaving its page and coming back, so typed text
    // is kept.
    void aDraftSurvivesSwitchingPages() {
        WindowFixture fixture;
        fixture.state().published().setSection(Section::feedback);
        WindowFixture::settle();
        auto* editor = fixture.window.page(Section::feedback).findChild<QPlainTextEdit*>("feedbackEditor");
        QTest::keyClicks(editor, "Half a thought");
        fixture.state().published().setSection(Section::queue);
        WindowFixture::settle();
        fixture.state().published().setSection(Section::feedback);
        WindowFixture::settle();
        QCOMPARE(fixture.window.page(Section::feedback).findChild<QPlainTextEdit*>("feedbackEditor"), editor);
        QCOMPARE(editor->toPlainText(), "Half a thought");
    }

    void sidebarRowsShowTheirSymbolsAndCounts() {
        WindowFixture fixture;
        const auto& state = fixture.state();
        // Rows 0 and 5 are the section titles; the other seven are destinations.
        QCOMPARE(fixture.list().model()->rowCount(), 9);  // two section titles and seven rows
        QCOMPARE(fixture.list().model()->index(0, 0).data().toString(), "Queue");
        QCOMPARE(fixture.list().model()->index(5, 0).data().toString(), "Nudgerly");
        QCOMPARE(fixture.rowText(SidebarDestination::feedback), "Send Feedback");
        QCOMPARE(fixture.rowText(SidebarDestination::feedback, Sidebar::symbolRole),
                 "bubble.left.and.text.bubble.right");
        QCOMPARE(fixture.rowText(SidebarDestination::queueCompleted, Sidebar::symbolRole), "checkmark.circle");

        // Needs a non-zero open count, so the count comparisons below cannot pass just by showing
        // zero.
        QVERIFY(state.openQueueCount(std::nullopt) > 0);
        QCOMPARE(fixture.rowText(SidebarDestination::queueAll, Sidebar::countRole),
                 QString::number(state.openQueueCount(std::nullopt)));
        QCOMPARE(fixture.rowText(SidebarDestination::queueGmail, Sidebar::countRole),
                 QString::number(state.openQueueCount(ReviewSource::gmail)));
        QCOMPARE(fixture.rowText(SidebarDestination::queueCompleted, Sidebar::countRole),
                 QString::number(state.completedQueueCount()));
        // Page rows such as privacy carry no count at all, an invalid variant rather than an empty
        // string.
        QVERIFY(!fixture.list()
                     .model()
                     ->index(fixture.window.sidebar().rowOf(SidebarDestination::privacy), 0)
                     .data(Sidebar::countRole)
                     .isValid());

        // Empty queues still show 0.
        fixture.state().published().setSnapshots({});
        WindowFixture::settle();
        QCOMPARE(fixture.rowText(SidebarDestination::queueMessages, Sidebar::countRole), "0");
    }

    // Starting in basic mode, checks the status texts and the tone of each line's dot as the
    // download and Messages permission change.
    void sidebarStatusLinesFollowTheState() {
        WindowFixture fixture("basicMode");
        QCOMPARE(fixture.statusValue("localAIStatus"), "Basic mode");
        QCOMPARE(fixture.statusValue("gmailStatus"), "Never refreshed");
        auto* localAI = fixture.window.sidebar().findChild<SidebarStatusLine*>("localAIStatus");
        QCOMPARE(localAI->findChild<QWidget*>("dot")->property("tone").toString(), "secondary");

        fixture.state().published().setModelDownloadState(ModelDownloadState::downloading(1, 200));
        WindowFixture::settle();
        QCOMPARE(fixture.statusValue("localAIStatus"), "Downloading 1%");
        // A download in progress turns the local AI dot orange, and denied Messages permission
        // does the same for its line.
        QCOMPARE(localAI->findChild<QWidget*>("dot")->property("tone").toString(), "orange");
        fixture.state().published().setMessagesPermission(MessagesPermission::denied);
        WindowFixture::settle();
        auto* messages = fixture.window.sidebar().findChild<SidebarStatusLine*>("messagesStatus");
        QCOMPARE(messages->findChild<QWidget*>("dot")->property("tone").toString(), "orange");
    }

    // The selected sidebar row follows the published section, filter and scope; a click on a page
    // row changes the section, a click on a queue row only asks the state, and a section title
    // does nothing.
    void theSidebarSelectionShowsTheStateBothWays() {
        WindowFixture fixture;
        fixture.window.show();
        WindowFixture::settle();
        auto& published = fixture.state().published();
        // Publishes a copy of the current state with three fields changed in one replaceAll
        // instead of three setters.
        published.replaceAll([&] {
            PublishedState state = fixture.state().state();
            state.section = Section::queue;
            state.sourceFilter = ReviewSource::gmail;
            state.completionScope = QueueCompletionScope::completed;
            return state;
        }());
        WindowFixture::settle();
        // With a completed scope and a Gmail filter, the completed row is selected; switching the
        // scope to open selects the Gmail row.
        QCOMPARE(fixture.selectedRow(), fixture.window.sidebar().rowOf(SidebarDestination::queueCompleted));
        published.setCompletionScope(QueueCompletionScope::open);
        WindowFixture::settle();
        QCOMPARE(fixture.selectedRow(), fixture.window.sidebar().rowOf(SidebarDestination::queueGmail));

        // A page row opens its page.
        fixture.click(SidebarDestination::privacy);
        QCOMPARE(fixture.state().state().section, Section::privacy);
        QCOMPARE(fixture.selectedRow(), fixture.window.sidebar().rowOf(SidebarDestination::privacy));

        // A queue row asks the state; the fake leaves everything as it was, as a refusing gate does, so
        // the selection goes back to what the state shows.
        fixture.state().calls.clear();
        fixture.click(SidebarDestination::queueCompleted);
        QCOMPARE(fixture.state().calls, std::vector<std::string>{"showQueue(all, completed)"});
        QCOMPARE(fixture.selectedRow(), fixture.window.sidebar().rowOf(SidebarDestination::privacy));

        // A section title is never chosen.
        fixture.state().calls.clear();
        QTest::mouseClick(fixture.list().viewport(), Qt::LeftButton, {},
                          fixture.list().visualRect(fixture.list().model()->index(0, 0)).center());
        WindowFixture::settle();
        QVERIFY(fixture.state().calls.empty());
        QCOMPARE(fixture.selectedRow(), fixture.window.sidebar().rowOf(SidebarDestination::privacy));
    }

    // The alert shows the error text as given, reuses one dialog while the error changes, closes
    // when the error clears, and clears the error on OK or Escape.
    void theAlertFollowsTheErrorAndEveryDismissalClearsIt() {
        WindowFixture fixture("basicMode");
        ErrorAlert& alert = fixture.window.errorAlert();
        QVERIFY(!alert.dialog());
        // Contains markup on purpose; the dialog must show it unchanged in informativeText.
        const QString markup = "Messages refresh failed: <b>disk</b> <img src=\"/etc/hostname\">";
        fixture.state().lines().showError(markup.toStdString());
        WindowFixture::settle();
        // A guarded pointer, because the dialog may be deleted once the error clears; the check
        // after clearing accepts either a deleted or a hidden dialog.
        QPointer<ConfirmDialog> dialog = alert.dialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->text(), "Nudgerly");
        QCOMPARE(dialog->informativeText(), markup);
        QVERIFY(dialog->buttonTitled("OK"));
        QCOMPARE(dialog->buttons().size(), 1);

        fixture.state().lines().showError("Gmail refresh failed");
        WindowFixture::settle();
        // A new error while the alert is open updates the same dialog instead of opening a second
        // one.
        QCOMPARE(alert.dialog(), dialog.data());
        QCOMPARE(dialog->informativeText(), "Gmail refresh failed");

        // The message going away closes the alert.
        fixture.state().lines().clearError();
        WindowFixture::settle();
        QVERIFY(!dialog || !dialog->isVisible());

        // OK and Escape both clear the message.
        fixture.state().lines().showError("First");
        WindowFixture::settle();
        alert.dialog()->buttonTitled("OK")->click();
        QVERIFY(!fixture.state().state().errorMessage);
        fixture.state().lines().showError("Second");
        WindowFixture::settle();
        QTest::keyClick(alert.dialog(), Qt::Key_Escape);
        QVERIFY(!fixture.state().state().errorMessage);
    }

    // While a Gmail sign-in waits, the alert has two buttons: keep waiting only clears the error,
    // and cancelling also asks the state to cancel the authorization.
    void whileASignInWaitsTheAlertOffersToCancelIt() {
        WindowFixture fixture("gmailAuthorizing");
        fixture.state().lines().showError("Finish signing in to Google in your browser.");
        WindowFixture::settle();
        ConfirmDialog* dialog = fixture.window.errorAlert().dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->buttons().size(), 2);
        // The cancel button carries the destructive property.
        QVERIFY(dialog->buttonTitled("Cancel authorization")->property("destructive").toBool());
        dialog->buttonTitled("Keep waiting")->click();
        QVERIFY(!fixture.state().state().errorMessage);
        // Keep waiting must make no call on the state.
        QVERIFY(fixture.state().calls.empty());

        fixture.state().lines().showError("Still waiting.");
        WindowFixture::settle();
        fixture.window.errorAlert().dialog()->buttonTitled("Cancel authorization")->click();
        QCOMPARE(fixture.state().calls, std::vector<std::string>{"cancelGmailAuthorization()"});
        QVERIFY(!fixture.state().state().errorMessage);

        // Buttons are chosen when the alert opens: a sign-in that ended since does not change them.
        fixture.state().lines().showError("Again.");
        WindowFixture::settle();
        fixture.state().published().setGmailAuthorizationInProgress(false);
        WindowFixture::settle();
        // Still two buttons after the sign-in flag is cleared, because the buttons were chosen
        // when this alert opened.
        QCOMPARE(fixture.window.errorAlert().dialog()->buttons().size(), 2);
    }

    // The refresh title follows the source filter, and the Ctrl+R and Ctrl+Shift+F shortcuts work
    // from both the main and settings windows; quitting from the menu or by closing only asks to
    // quit.
    void theMenusFollowTheStateAndTheirShortcutsWork() {
        WindowFixture fixture;
        QCOMPARE(fixture.action("refreshAction")->text(), "Refresh All");
        fixture.state().published().setSourceFilter(ReviewSource::gmail);
        WindowFixture::settle();
        QCOMPARE(fixture.action("refreshAction")->text(), "Refresh Gmail");
        QCOMPARE(fixture.action("sendFeedbackAction")->text(), "Send Feedback\u2026");
        QCOMPARE(fixture.action("checkForUpdatesAction")->text(), "Check for Updates\u2026");

        fixture.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
        fixture.state().calls.clear();  // the queue page reconciles the selection when it is shown
        QTest::keyClick(&fixture.window, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(fixture.state().calls, std::vector<std::string>{"refreshCurrentView()"});
        QTest::keyClick(&fixture.window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(fixture.state().state().section, Section::feedback);

        // The shortcuts belong to the application: the settings window answers them too.
        fixture.window.openSettings();
        QVERIFY(QTest::qWaitForWindowActive(fixture.window.settingsWindow()));
        fixture.state().calls.clear();  // its accounts page reads the Gmail client file when shown
        QTest::keyClick(fixture.window.settingsWindow(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(fixture.state().calls, std::vector<std::string>{"refreshCurrentView()"});

        fixture.action("quitAction")->trigger();
        QCOMPARE(fixture.quitRequests, 1);
        fixture.window.close();  // closing asks to quit and leaves the window to the shutdown
        QCOMPARE(fixture.quitRequests, 2);
        // The close was turned into a quit request, so the window is still shown.
        QVERIFY(fixture.window.isVisible());
    }

    // While the saved queues are read the window shows its frame alone and offers nothing to act with;
    // Ctrl+R then starts no refresh.
    void whileTheSavedQueuesAreReadOrTheModelFilesCheckedTheWindowShowsItsFrameAlone() {
        WindowFixture fixture;
        fixture.state().published().setIsLoadingSavedQueues(true);
        fixture.state().published().setIsCheckingModelFiles(true);
        fixture.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
        QVERIFY(!fixture.window.centralWidget()->isVisible());
        fixture.state().calls.clear();
        QTest::keyClick(&fixture.window, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(!fixture.action("settingsAction")->isEnabled());
        QVERIFY(fixture.state().calls.empty());

        fixture.state().published().setIsLoadingSavedQueues(false);
        WindowFixture::settle();
        // The queues are read, but the model files are still being checked, so the frame stays
        // alone.
        QVERIFY(!fixture.window.centralWidget()->isVisible());
        fixture.state().published().setIsCheckingModelFiles(false);
        WindowFixture::settle();
        QVERIFY(fixture.window.centralWidget()->isVisible());
        QTest::keyClick(&fixture.window, Qt::Key_R, Qt::ControlModifier);
        // Checks only the last call, since showing the content may record calls of its own first.
        QCOMPARE(fixture.state().calls.back(), "refreshCurrentView()");
    }

    void checkingForUpdatesShowsTheUpdatersNotice() {
        WindowFixture fixture;
        fixture.action("checkForUpdatesAction")->trigger();
        auto* notice = fixture.window.findChild<ConfirmDialog*>();
        QVERIFY(notice);
        QCOMPARE(notice->informativeText(), "Updates come from the package manager.");
    }

    // The fake state in ScreenFixture finishes its shutdown at once, so the finish callback has
    // run before requestQuit returns.
    void quittingWithNothingRunningEndsAtOnce() {
        ScreenFixture screen;
        int finished = 0;
        TerminationController termination(screen.state, [&] { ++finished; });
        termination.requestQuit();
        QCOMPARE(screen.state.calls, std::vector<std::string>{"shutdownForTermination()"});
        QCOMPARE(finished, 1);
    }

    // Repeated quit requests share one shutdown: the finish callback waits for it, and a request
    // after it ended starts no second one.
    void aQuitWaitsForTheOneShutdownHoweverOftenItIsAsked() {
        QtMainQueue queue;
        FixedClock clock;
        SlowShutdownState state(queue, clock);
        int finished = 0;
        TerminationController termination(state, [&] { ++finished; });
        termination.requestQuit();
        termination.requestQuit();
        QVERIFY(termination.isTerminating());
        QCOMPARE(state.calls, std::vector<std::string>{"shutdownForTermination()"});
        QCOMPARE(finished, 0);
        // Finishing the held shutdown is what runs the controller's finish callback.
        state.pendingShutdowns.front()();
        QCOMPARE(finished, 1);
        termination.requestQuit();
        QCOMPARE(state.calls.size(), 1u);
    }

    // SIGTERM and SIGINT start the same shutdown as the menu, a signal raised before the
    // controller watches is kept, and the earlier SIGTERM handler returns once TerminationSignals
    // is destroyed.
    void sigtermAndSigintAskToQuitLikeTheMenu() {
        QtMainQueue queue;
        FixedClock clock;
        SlowShutdownState state(queue, clock);
        int finished = 0;
        struct sigaction before {};
        // Saves the SIGTERM disposition from before TerminationSignals is installed, for the
        // comparison at the end.
        sigaction(SIGTERM, nullptr, &before);
        {
            TerminationSignals caught;
            std::raise(SIGTERM);  // while the program starts: held until the controller watches
            QCoreApplication::processEvents();
            TerminationController termination(state, [&] { ++finished; });
            termination.watchSignals(caught);
            // Watching does not shut down at once; the held signal arrives only through the event
            // loop.
            QVERIFY(state.calls.empty());
            // Pumps events until the kept SIGTERM is handled and the shutdown has been asked for
            // once.
            QTRY_COMPARE(state.calls.size(), 1u);
            std::raise(SIGINT);  // its byte is in the pipe when raise returns: one pass of events reads it
            QCoreApplication::processEvents();
            QCOMPARE(state.calls.size(), 1u);  // the shutdown already under way serves it
            state.pendingShutdowns.front()();
            QCOMPARE(finished, 1);
        }
        // The signals' catcher gone, they are back to what they were.
        struct sigaction current {};
        sigaction(SIGTERM, nullptr, &current);
        QVERIFY(current.sa_handler == before.sa_handler);
    }

    // The first activation after start-up is treated as the start itself and runs nothing; only a
    // later inactive-to-active change reports appDidBecomeActive.
    void activationAfterStartUpRunsTheRechecks() {
        ScreenFixture screen;
        ActivationWatcher watcher(screen.state, Qt::ApplicationInactive);
        watcher.applicationStateChanged(Qt::ApplicationActive);  // starting up
        QVERIFY(screen.state.calls.empty());
        watcher.applicationStateChanged(Qt::ApplicationInactive);
        watcher.applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(screen.state.calls, (std::vector<std::string>{"appDidBecomeActive()"}));

        // A watcher that starts already active records one call when told it is active again.
        ScreenFixture activeAlready;
        ActivationWatcher started(activeAlready.state, Qt::ApplicationActive);
        started.applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(activeAlready.state.calls.size(), 1u);
    }

    // Asks for contacts access on a worker thread while the main thread waits for the dialog and
    // answers it; an answer gives true or false, and Escape or a stop gives false.
    void theContactsQuestionWaitsForTheUsersAnswer() {
        QtMainQueue queue;
        QWidget window;
        ContactsAccessDialog prompt(queue);
        prompt.setWindow(&window);
        // The answer, or nothing when no question was put.
        const auto ask = [&](const QString& answer) -> std::optional<bool> {
            std::stop_source stop;
            auto allowed =
                std::async(std::launch::async, [&] { return prompt.askForContactsAccess(stop.get_token()); });
            ConfirmDialog* dialog = nullptr;
            (void)QTest::qWaitFor([&] { return (dialog = window.findChild<ConfirmDialog*>()) != nullptr; });
            if (!dialog) {
                // With no dialog, the stop ends the worker's wait so get() cannot block for ever.
                stop.request_stop();
                allowed.get();
                return std::nullopt;
            }
            if (answer.isEmpty()) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                dialog->buttonTitled(answer)->click();
            }
            const bool result = allowed.get();
            // Deleted so that the next ask's findChild finds the new dialog and not this one.
            delete dialog;
            return result;
        };
        QVERIFY(ask("Allow") == std::optional(true));
        QVERIFY(ask("Don\u2019t Allow") == std::optional(false));
        // An empty answer presses Escape, which must count as a refusal.
        QVERIFY(ask(QString()) == std::optional(false));  // closed without an answer

        // A stop ends the wait without an answer.
        std::stop_source stop;
        auto allowed = std::async(std::launch::async, [&] { return prompt.askForContactsAccess(stop.get_token()); });
        QTRY_VERIFY(window.findChild<ConfirmDialog*>());
        stop.request_stop();
        // A stop while the dialog is open ends the wait with false.
        QVERIFY(!allowed.get());
    }
};

NUDGERLY_UI_TEST(ShellTests);

}  // namespace nudgerly::test

#include "ShellTests.moc"
