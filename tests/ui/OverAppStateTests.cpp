/*
 * Drives the real main window and queue pane over a harness-built state object whose services are
 * fakes. It clicks sidebar rows, empty-state buttons and open buttons, then checks both the state
 * fields and what the widgets draw. Each test configures the harness (user kind, permissions,
 * saved snapshots, opener and scan behaviour) before buildAndStart, then shows the window and
 * waits for exposure before clicking. After every click or state call the harness is settled so
 * queued work finishes before asserting. The helpers flush Qt events themselves before reading
 * widgets, and scans counts recorded scan calls so a test can prove a read ran or did not.
 */
#include <algorithm>
#include <stdexcept>

#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "platform/system/UserFolders.h"
#include "state/AppStateSettings.h"
#include "state/RefreshTestSupport.h"
#include "statefakes/QuietWindow.h"
#include "support/AppStateHarness.h"
#include "ui/UiTest.h"
#include "ui/kit/ConfirmDialog.h"
#include "ui/kit/CopyableLabel.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SymbolView.h"
#include "ui/queue/QueueListPane.h"
#include "ui/shared/PanePlaceholder.h"
#include "ui/shared/PermissionRow.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Sidebar.h"

namespace nudgerly::test {
namespace {

// A user who chose Basic Mode and allowed Contacts and Full Disk Access, and never connected Gmail.
void basicModeUser(AppStateHarness& harness) {
    readyUser(harness);
    // Only configured is set; the designated initializer leaves every other status field at its
    // default.
    harness.gmail->setStatus({.configured = true});
}

// The main window over the harness's state object, shown.
struct Window {
    // The quiet wrapper is built first because window is a reference into it; callers still wait
    // for exposure before clicking.
    explicit Window(AppState& state, MainQueue& queue) : quiet(state, queue) { window.show(); }

    // Clicks the centre of the destination's sidebar row, so selection goes through the view's
    // real mouse handling rather than a direct model change.
    void click(SidebarDestination destination) {
        QListView& list = window.sidebar().list();
        const QModelIndex index = list.model()->index(window.sidebar().rowOf(destination), 0);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(index).center());
    }
    // An alert counts as shown whenever alertText is non-null, so a visible dialog with an empty
    // but non-null message still counts.
    bool showsAnAlert() const { return !alertText().isNull(); }
    // The message of the shown alert; null while none is shown.
    QString alertText() const {
        // Flushes pending events first so a dialog opened or closed by the last state change shows
        // its current visibility.
        QApplication::processEvents();
        // Hidden ConfirmDialog children left in the tree are skipped; the first visible one
        // supplies the message.
        for (const ConfirmDialog* box : window.findChildren<ConfirmDialog*>()) {
            if (box->isVisible()) {
                return box->message();
            }
        }
        return {};
    }
    // Looks the stacked widget up by the object name pages; the call dereferences null if no child
    // has that name.
    QWidget* shownPage() const { return window.findChild<QStackedWidget*>("pages")->currentWidget(); }
    // The activity bar's line and the symbol drawn before it (empty while none is).
    QString activityLine() const {
        QApplication::processEvents();
        // Events are processed first so the label holds the latest activity string.
        return window.findChild<ElidedLabel*>("activityText")->text();
    }
    QString activitySymbol() const {
        QApplication::processEvents();
        const auto* symbol = window.findChild<SymbolView*>("activitySymbol");
        // A hidden symbol view yields a null string; otherwise its symbol property names the
        // glyph, such as checkmark.circle or exclamationmark.triangle below.
        return symbol->isHidden() ? QString() : symbol->property("symbol").toString();
    }

    // Must stay declared before window, whose reference is bound from it in declaration order.
    QuietWindow quiet;
    MainWindow& window = quiet.window;
};

// Counts recorded calls on the fake messages service whose text begins with scan; other calls such
// as requestContacts(again) add nothing.
int scans(const AppStateHarness& harness) {
    int count = 0;
    for (const std::string& call : harness.messages->calls()) {
        count += call.starts_with("scan") ? 1 : 0;
    }
    return count;
}

// Clicks the shown button of the empty state that has this title; false when there is none.
bool press(const QWidget& screen, const QString& title) {
    // Searches only inside the child named emptyState, dereferencing null if the screen has none;
    // hidden or disabled buttons with the title are skipped and the first match is clicked.
    for (QPushButton* button : screen.findChild<PanePlaceholder*>("emptyState")->findChildren<QPushButton*>()) {
        if (button->isVisible() && button->isEnabled() && button->text() == title) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

}  // namespace

// The screens over the real state object, its services faked at their seams: a click on a real
// widget runs the state's real operation.
class OverAppStateTests : public QObject {
    Q_OBJECT

private slots:
    // Gmail configured but unconnected must not make All raise an error when left for Completed
    // and entered again.
    void comingBackToAllWithoutGmailRaisesNoAlert() {
        AppStateHarness harness;
        basicModeUser(harness);
        // Stored before buildAndStart so the started state already has the token and a saved
        // Messages snapshot.
        harness.settings->setData(AppStateSettings::messagesContactsHistoryToken, "token-1");
        harness.saveSnapshot(ReviewSource::messages, savedQueue("m1"));
        AppState& app = harness.buildAndStart();
        Window shown(app, harness.queue);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        // Lets start-up work finish so the first click does not race it.
        harness.settle();

        for (const SidebarDestination row :
             {SidebarDestination::queueAll, SidebarDestination::queueCompleted, SidebarDestination::queueAll}) {
            shown.click(row);
            harness.settle();
            QCOMPARE(app.state().errorMessage, std::nullopt);
            QVERIFY(!shown.showsAnAlert());
            QCOMPARE(shown.shownPage(), &shown.window.page(Section::queue));
        }
        // Checked after the loop: coming back to All still shows the single saved item m1.
        QCOMPARE(app.visibleItems().size(), std::size_t{1});
    }

    // With Messages denied and Gmail unconnected, each source view must show its placeholder with
    // the matching set-up button, raise no alert and never start a scan.
    void theViewsOfSourcesNotSetUpShowTheirEmptyStateWithoutAnAlert() {
        AppStateHarness harness;
        basicModeUser(harness);
        harness.messagesPermission = MessagesPermission::denied;
        AppState& app = harness.buildAndStart();
        Window shown(app, harness.queue);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        harness.settle();

        // Gmail is visited twice so re-entering a view that was left is checked as well.
        const struct {
            SidebarDestination row;
            QString setUp;
        } views[]{{SidebarDestination::queueGmail, "Open Accounts"},
                  {SidebarDestination::queueMessages, "Open Messages Folder"},
                  {SidebarDestination::queueGmail, "Open Accounts"}};
        for (const auto& view : views) {
            shown.click(view.row);
            harness.settle();
            QCOMPARE(app.state().errorMessage, std::nullopt);
            QVERIFY(!shown.showsAnAlert());
            QCOMPARE(shown.shownPage(), &shown.window.page(Section::queue));
            // A view that is not set up must not report Expanding on the activity line.
            QVERIFY(!QString::fromStdString(app.state().activity).startsWith("Expanding"));
            auto* emptyState = shown.window.page(Section::queue).findChild<PanePlaceholder*>("emptyState");
            QVERIFY(emptyState && emptyState->isVisible());
            const auto buttons = emptyState->findChildren<QPushButton*>();
            // Any visible button with the expected text passes; other placeholder buttons are
            // ignored.
            QVERIFY(std::ranges::any_of(buttons, [&](const QPushButton* button) {
                return button->isVisible() && button->text() == view.setUp;
            }));
        }
        // Zero scan calls prove that opening views that are not set up never starts a read.
        QCOMPARE(scans(harness), 0);
    }

    void theSidebarCountsOffTheQueueAreThoseOfAllSources() {
        AppStateHarness harness;
        returningUser(harness);
        // Gmail's own lookback is three days, shorter than the week the combined view uses.
        harness.settings->setInteger(AppStateSettings::lookbackDaysGmail, 3);
        // Gmail's item is five days old: inside the combined week, outside Gmail's three days.
        ReviewSnapshot gmail = savedQueue("g1", ReviewSource::gmail, 7);
        // One day is 86,400 seconds, so -5 * 86'400 = -432,000 s puts the item five days before
        // the harness clock: inside seven days, outside three.
        gmail.items[0].timestamp = harnessNow().addingSeconds(-5 * 86'400);
        harness.saveSnapshot(ReviewSource::gmail, gmail);
        AppState& app = harness.buildAndStart();
        Window shown(app, harness.queue);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        // Settles first, then reads the count role of the All row, so each call sees counts after
        // the last action.
        const auto allCount = [&] {
            harness.settle();
            const QModelIndex row = shown.window.sidebar().list().model()->index(
                shown.window.sidebar().rowOf(SidebarDestination::queueAll), 0);
            return row.data(Sidebar::countRole).toString();
        };

        shown.click(SidebarDestination::queueAll);
        QCOMPARE(allCount(), "2");
        shown.click(SidebarDestination::queueGmail);
        // Gmail shown with its three-day lookback: the five-day-old item drops out and All reads
        // 1.
        QCOMPARE(allCount(), "1");  // the shown view's lookback cuts the counts
        // Leaving the queue for accounts drops the Gmail view's lookback, so All's count returns
        // to 2.
        app.setSection(Section::accounts);
        harness.settle();
        QCOMPARE(shown.shownPage(), &shown.window.page(Section::accounts));
        QCOMPARE(allCount(), "2");
    }

    // An sms link the opener refuses must end as a failure line with a warning symbol and no
    // alert.
    void aMessagesLinkNoProgramOpensIsToldOnTheActivityLine() {
        AppStateHarness harness;
        returningUser(harness);
        // An empty Gmail snapshot leaves the Messages item as the only one.
        harness.saveSnapshot(ReviewSource::gmail, {});
        ReviewSnapshot messages = savedQueue("m1");
        messages.items[0].openURL = "sms:+15550100";
        harness.saveSnapshot(ReviewSource::messages, messages);
        // With takesLinks false the fake opener records the URL but reports that nothing opened
        // it.
        harness.opener->takesLinks = false;
        AppState& app = harness.buildAndStart();
        Window shown(app, harness.queue);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        shown.click(SidebarDestination::queueMessages);
        harness.settle();

        // Found by object name anywhere in the window; it must be visible once the Messages item
        // is shown.
        auto* open = shown.window.findChild<QPushButton*>("openButton");
        QVERIFY(open && open->isVisible());
        QCOMPARE(open->text(), "Open in Messages");
        QTest::mouseClick(open, Qt::LeftButton);
        harness.settle();
        // The opener was still called with the exact URL, so the failure comes from its refusal,
        // not a skipped call.
        QCOMPARE(harness.opener->opened, std::vector<std::string>{"sms:+15550100"});
        QCOMPARE(app.state().activity, "No program on this computer opens Messages links.");
        QCOMPARE(shown.activityLine(), "No program on this computer opens Messages links.");
        // A failure, though no alert is raised: never drawn beside the ready check.
        QVERIFY(!app.state().errorMessage);
        QCOMPARE(shown.activitySymbol(), "exclamationmark.triangle");
    }

    // A denied Messages permission shows the ready check at first; Check Again without the
    // database turns the line into a failure until a later check succeeds.
    void aMissingMessagesDatabaseIsToldAsAFailureUntilSomethingWorks() {
        AppStateHarness harness;
        basicModeUser(harness);
        harness.messagesPermission = MessagesPermission::denied;
        AppState& app = harness.buildAndStart();
        Window shown(app, harness.queue);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        shown.click(SidebarDestination::queueMessages);
        harness.settle();
        // Before any check runs, just opening the view keeps the ready symbol.
        QCOMPARE(shown.activitySymbol(), "checkmark.circle");

        QWidget& queuePage = shown.window.page(Section::queue);
        QVERIFY(press(queuePage, "Check Again"));
        harness.settle();
        // The expected line embeds the harness database path, so it follows wherever the harness
        // puts it.
        const QString missing =
            QString::fromStdString("No Messages database at " + harness.messagesDatabase.string() + ".");
        QCOMPARE(shown.activityLine(), missing);
        QVERIFY(!app.state().errorMessage);
        QCOMPARE(shown.activitySymbol(), "exclamationmark.triangle");

        // The next line that tells of work done is drawn with the check again.
        harness.messagesPermission = MessagesPermission::granted;
        // With the fake permission granted, the second check succeeds and replaces the failure
        // line.
        QVERIFY(press(queuePage, "Check Again"));
        harness.settle();
        QVERIFY(shown.activityLine() != missing);
        QVERIFY(!app.state().errorMessage);
        QCOMPARE(shown.activitySymbol(), "checkmark.circle");
    }

    // With the opener refusing both links and folders, each open attempt reports a failure on the
    // activity bar and never an alert.
    void withoutAFileManagerOrBrowserTheWindowSaysSoAsAFailure() {
        AppStateHarness harness;
        readyUser(harness);
        harness.messagesPermission = MessagesPermission::denied;
        ReviewSnapshot gmail = savedQueue("g1", ReviewSource::gmail);
        gmail.items[0].openURL = "https://mail.google.com/mail/u/0/#inbox/g1";
        harness.saveSnapshot(ReviewSource::gmail, gmail);
        harness.opener->takesLinks = false;
        harness.opener->takesFolders = false;
        AppState& app = harness.buildAndStart();
        Window shown(app, harness.queue);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));

        shown.click(SidebarDestination::queueMessages);
        harness.settle();
        // Opening the Messages folder asks the opener for the database's parent directory.
        QVERIFY(press(shown.window.page(Section::queue), "Open Messages Folder"));
        harness.settle();
        const std::filesystem::path folder = harness.messagesDatabase.parent_path();
        // Only that folder has been requested so far; the Gmail link is appended later, hence
        // back() below.
        QCOMPARE(harness.opener->opened, std::vector<std::string>{folder.string()});
        QCOMPARE(shown.activityLine(),
                 QString::fromStdString("No program on this computer opens folders. The folder is " + folder.string() +
                                        "."));
        QCOMPARE(shown.activitySymbol(), "exclamationmark.triangle");
        QVERIFY(!shown.showsAnAlert());

        shown.click(SidebarDestination::queueGmail);
        harness.settle();
        auto* open = shown.window.findChild<QPushButton*>("openButton");
        QVERIFY(open && open->isVisible());
        QTest::mouseClick(open, Qt::LeftButton);
        harness.settle();
        // back() because opened still holds the folder from the first attempt.
        QCOMPARE(harness.opener->opened.back(), "https://mail.google.com/mail/u/0/#inbox/g1");
        QCOMPARE(shown.activityLine(), "No program on this computer opens web links.");
        QCOMPARE(shown.activitySymbol(), "exclamationmark.triangle");
    }

    void aNoticeRaisedAtStartOutlastsTheRefreshesThatFollow() {
        // Settings whose file was found damaged and set aside as they were read.
        struct SetAsideSettings : InMemorySettingsStore {
            std::optional<std::string> loadProblem() const override {
                return "Nudgerly's settings file was damaged, so it was kept aside as "
                       "\u201C/tmp/s.json.corrupt-1\u201D.";
            }
        };
        AppStateHarness harness;
        // Replaced before readyUser and buildAndStart, so the state is built over the store that
        // reports a load problem.
        harness.settings = std::make_shared<SetAsideSettings>();
        readyUser(harness);
        // The expected alert is taken from the store itself, so the test follows the sentence if
        // it changes.
        const std::string notice = *harness.settings->loadProblem();
        AppState& app = harness.buildAndStart();
        Window shown(app, harness.queue);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QCOMPARE(shown.alertText(), QString::fromStdString(notice));

        // Started, not yet read: the window heard of the start, the scan waits on its worker.
        app.refresh(ReviewSource::messages, LookbackWindow::seven);
        // drain runs queued main-queue work without waiting for the scan, so refreshingSources
        // still lists Messages.
        harness.queue.drain();
        QCOMPARE(app.state().refreshingSources, std::set{ReviewSource::messages});
        QCOMPARE(shown.alertText(), QString::fromStdString(notice));
        harness.settle();
        // After settling exactly one scan ran, and the start-up notice is still shown.
        QCOMPARE(scans(harness), 1);
        QCOMPARE(shown.alertText(), QString::fromStdString(notice));

        // A failed run's sentence joins the notice the user has not closed yet, and goes with the next run.
        harness.messages->onScan = [](LookbackWindow, std::stop_token) -> ConversationBatch {
            throw std::runtime_error("unreadable");
        };
        app.refresh(ReviewSource::messages, LookbackWindow::seven);
        harness.settle();
        const QString failure = "Messages could not be refreshed because of an unexpected problem.";
        // Notice first, failure second, joined by a newline.
        QCOMPARE(shown.alertText(), QString::fromStdString(notice) + "\n" + failure);
        // Starting another run removes the failure sentence but keeps the unclosed notice.
        app.refresh(ReviewSource::messages, LookbackWindow::seven);
        harness.queue.drain();
        QCOMPARE(shown.alertText(), QString::fromStdString(notice));

        // Closed by the user, it is gone for good.
        harness.settle();
        // dismissError is the user's close; after it neither the notice nor a later successful run
        // brings an alert back.
        app.dismissError();
        harness.queue.drain();
        QVERIFY(!shown.showsAnAlert());
        // Clearing onScan restores the fake's normal scan.
        harness.messages->onScan = nullptr;
        app.refresh(ReviewSource::messages, LookbackWindow::seven);
        harness.settle();
        QVERIFY(!shown.showsAnAlert());
        QCOMPARE(app.state().errorMessage, std::nullopt);
    }

    void theContactsRowSaysWhereTheNamesComeFromAndAsksAgainAfterARefusal() {
        AppStateHarness harness;
        basicModeUser(harness);
        const std::filesystem::path folder = harness.root.path() / "contacts";
        // The fake book reports a folder and a card count, which the detail sentence repeats.
        harness.contacts->setBook(ContactsBook{.folder = folder, .cards = 2});
        // The user says yes to the question.
        harness.messages->onRequestContacts = [contacts = harness.contacts](std::stop_token) {
            contacts->setStatus(ContactsAuthorizationStatus::authorized);
            return true;
        };
        AppState& app = harness.buildAndStart();
        Window shown(app, harness.queue);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        app.setSection(Section::accounts);
        harness.settle();
        auto* row = shown.window.page(Section::accounts).findChild<PermissionRow*>("contactsRow");
        QVERIFY(row);
        // Events are processed before reading because the row updates after state changes.
        const auto detail = [&] {
            QApplication::processEvents();
            return row->findChild<CopyableLabel*>("detailLabel")->sentence();
        };
        const QString shownFolder = QString::fromStdString(UserFolders::shown(folder));
        QCOMPARE(detail(), "Required contact access is available. Names come from the vCard files in " + shownFolder +
                               " (2 cards).");

        // Every change of the cards is counted again.
        harness.contacts->setBook(ContactsBook{.folder = folder, .cards = 1});
        // announceChange makes the state count the cards again; one card takes the singular.
        harness.contacts->announceChange();
        harness.settle();
        QCOMPARE(detail(), "Required contact access is available. Names come from the vCard files in " + shownFolder +
                               " (1 card).");
        harness.contacts->setBook(ContactsBook{.folder = folder, .cards = 0});
        harness.contacts->announceChange();
        harness.settle();
        // With zero cards the sentence changes form and says the folder has none yet.
        QCOMPARE(detail(), "Required contact access is available. No vCard files are in " + shownFolder + " yet.");

        // Refused: the button puts the program's own question again, and a yes is taken.
        harness.contacts->setStatus(ContactsAuthorizationStatus::denied);
        harness.contacts->announceChange();
        harness.settle();
        // Any error raised by the refusal is closed before the row's button is clicked.
        app.dismissError();
        harness.settle();
        auto* ask = row->findChild<QPushButton*>("primaryButton");
        QVERIFY(ask && ask->isVisible());
        QCOMPARE(ask->text(), "Ask Again");
        QTest::mouseClick(ask, Qt::LeftButton);
        harness.settle();
        // Exactly one requestContacts(again) call proves the button asked again instead of reading
        // the stored status.
        QVERIFY(std::ranges::count(harness.messages->calls(), "requestContacts(again)") == 1);
        QCOMPARE(app.state().contactsPermission, ContactsPermission::granted);
        // After the yes the detail again ends with the zero-card sentence, since the book still
        // holds no cards.
        QVERIFY(detail().endsWith(" yet."));
    }

    void theEmptyStateButtonsOfAFirstRunActOnTheState() {
        AppStateHarness harness;
        basicModeUser(harness);
        harness.messagesPermission = MessagesPermission::denied;
        AppState& app = harness.buildAndStart();
        // Uses the queue pane alone, sized so its placeholder and buttons are laid out and
        // visible.
        QueueListPane pane(app);
        pane.resize(420, 700);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));

        // Nothing set up, nothing scanned: the accounts page.
        app.setSection(Section::queue);
        harness.settle();
        QVERIFY(press(pane, "Open Accounts"));
        harness.settle();
        // The press switches the state's section, checked on app.state() rather than on a page.
        QCOMPARE(app.state().section, Section::accounts);

        // The Messages view without its database: no alert; the folder to put it in, made when missing,
        // then the check, which says where it was looked for until it is there.
        app.showQueue(ReviewSource::messages, QueueCompletionScope::open);
        harness.settle();
        QVERIFY(!app.state().errorMessage);
        // Where to put it can be selected and copied as it reads.
        auto* where = pane.findChild<CopyableLabel*>("placeholderDescription");
        QVERIFY(where && where->isVisible());
        // The description must be selectable by mouse so the path can be copied.
        QVERIFY(where->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        const QString sentence = QString::fromStdString("Put the Messages database from a Mac at " +
                                                        harness.messagesDatabase.string() + ", then check again.");
        QCOMPARE(where->sentence(), sentence);
        where->setFocus();
        where->setSelection(0, static_cast<int>(where->text().size()));
        // Ctrl+C on the fully selected label must put exactly sentence() on the clipboard.
        QTest::keyClick(where, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), sentence);
        QVERIFY(press(pane, "Open Messages Folder"));
        harness.settle();
        QCOMPARE(harness.opener->opened, std::vector<std::string>{harness.messagesDatabase.parent_path().string()});
        // The parent directory exists after the press, so the button creates it when it is
        // missing.
        QVERIFY(std::filesystem::is_directory(harness.messagesDatabase.parent_path()));
        QVERIFY(press(pane, "Check Again"));
        harness.settle();
        // The check fails while the fake permission is denied, and the activity names where it
        // looked.
        QCOMPARE(app.state().activity, "No Messages database at " + harness.messagesDatabase.string() + ".");
        harness.messagesPermission = MessagesPermission::granted;
        QVERIFY(press(pane, "Check Again"));
        harness.settle();
        QCOMPARE(app.state().messagesPermission, MessagesPermission::granted);
        // The successful check starts exactly one scan.
        QCOMPARE(scans(harness), 1);
    }

    void theRefreshButtonsOfAnUnscannedQueueStartRefreshes() {
        AppStateHarness harness;
        basicModeUser(harness);
        // Every read fails, so nothing is ever saved and the buttons stay.
        harness.messages->onScan = [](LookbackWindow, std::stop_token) -> ConversationBatch {
            throw std::runtime_error("unreadable");
        };
        AppState& app = harness.buildAndStart();
        QueueListPane pane(app);
        pane.resize(420, 700);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        harness.settle();

        // Only Messages is connected, so right after the click, before settling, the refreshing
        // set holds just it.
        QVERIFY(press(pane, "Refresh connected sources"));
        QCOMPARE(app.state().refreshingSources, std::set{ReviewSource::messages});
        harness.settle();
        QCOMPARE(scans(harness), 1);

        app.showQueue(ReviewSource::messages, QueueCompletionScope::open);
        harness.settle();
        app.dismissError();
        // The count is already 2 before the next settle, so showing the unscanned Messages view
        // started a second read.
        QCOMPARE(scans(harness), 2);
        harness.settle();
        // The view's own button starts the third read.
        QVERIFY(press(pane, "Refresh Messages"));
        QCOMPARE(app.state().refreshingSources, std::set{ReviewSource::messages});
        harness.settle();
        QCOMPARE(scans(harness), 3);
    }
};

NUDGERLY_UI_TEST(OverAppStateTests);

}  // namespace nudgerly::test

#include "OverAppStateTests.moc"
