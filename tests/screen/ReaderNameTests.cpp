/*
 * Drives the shown main window by key presses, focus changes and fixture states, and checks what a
 * screen reader hears of it over the accessibility bus, in ReaderBus::spoken's "label: role =
 * value" form. Every helper that changes the window ends with reader_.settle(), so heardFocus and
 * takeInsertedTexts see the events that change produced. initTestCase connects reader_ once, and
 * it lives across all tests. init gives each test a new, active ShownMainWindow, and cleanup
 * destroys it. Tests record what they heard in a list and compare it whole, so one failure shows
 * every stop.
 */
#include "ReaderNameTests.h"

#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include "ShownMainWindow.h"
#include "ui/queue/QueueListModel.h"
#include "ui/shell/Sidebar.h"

namespace nudgerly::test {

ReaderNameTests::ReaderNameTests() = default;
ReaderNameTests::~ReaderNameTests() = default;

void ReaderNameTests::initTestCase() {
    // The bridge comes up with the first window the reader asks about.
    ShownMainWindow first;
    QVERIFY(first.present());
    // connect waits for the program to be announced, so the window is presented before it; `first`
    // is destroyed only when this method returns, after the reader has connected.
    QVERIFY(reader_.connect());
}

// Each test on a window of its own, so that nothing one test left in motion reaches the next.
void ReaderNameTests::init() {
    // The order is present, activate, wait for activation, then settle, so the last focus event
    // the reader holds belongs to this window before the test starts.
    shown_ = std::make_unique<ShownMainWindow>();
    QVERIFY(shown_->present());
    shown_->window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&shown_->window));
    reader_.settle();
}

void ReaderNameTests::cleanup() {
    // Destroyed here rather than replaced at the next init, so two windows are never shown at
    // once.
    shown_.reset();
}

void ReaderNameTests::press(Qt::Key key, QWidget* to) {
    if (key == Qt::Key_Tab) {
        // Through the window, which moves focus along the tab chain as it does for a key typed; the
        // window system's queue hands the key on once the events run.
        QWidget* before = QApplication::focusWidget();
        QTest::keyClick(QApplication::activeWindow()->windowHandle(), key);
        QVERIFY(QTest::qWaitFor([before] { return QApplication::focusWidget() != before; }));
    } else {
        // Other keys go straight to a widget: `to` when given, so a key reaches a control such as
        // the sidebar or a button whatever has focus; else the focused widget.
        QTest::keyClick(to != nullptr ? to : QApplication::focusWidget(), key);
    }
    // Settling after each key is what lets the focus and text events the key caused reach reader_
    // before anything is read.
    reader_.settle();
}

void ReaderNameTests::focus(QWidget& control) {
    // TabFocusReason makes the change arrive as focus reached by Tab, as the reader would meet it
    // when walking the window.
    control.setFocus(Qt::TabFocusReason);
    reader_.settle();
}

void ReaderNameTests::showPage(std::string_view fixture, Section section) {
    shown_->show(fixture, section);
    reader_.settle();
}

QString ReaderNameTests::heardFocus() {
    reader_.settle();
    // Settling first makes focused() name the object of the newest focus event.
    return reader_.spoken(reader_.focused());
}

void ReaderNameTests::everyComboBoxSpeaksItsLabelAndValue() {
    // Each entry names a combo box by object name and the section whose page holds it; each box
    // needs an item after its current one.
    const std::pair<Section, const char*> combos[] = {
        {Section::queue, "statusPicker"},   {Section::queue, "sortPicker"},        {Section::queue, "lookbackPicker"},
        {Section::accounts, "modelPicker"}, {Section::feedback, "categoryPicker"}, {Section::feedback, "areaPicker"},
    };
    QStringList heard;
    for (const auto& [section, name] : combos) {
        // Each box gets a freshly shown "ready" page of its section, so it starts on the fixture's
        // value.
        showPage("ready", section);
        auto* box = shown_->window.findChild<QComboBox*>(QLatin1String(name));
        QVERIFY2(box != nullptr, name);
        focus(*box);
        heard << heardFocus();
        // Emptied before the change, so only texts inserted by this value change are joined below.
        reader_.takeInsertedTexts();
        // One index forward is the step Down makes, for example Lookback from "30 days" to "60
        // days".
        box->setCurrentIndex(box->currentIndex() + 1);  // as Down does
        reader_.settle();
        // The new value as the reader is told it, then as it reads it again.
        heard << reader_.takeInsertedTexts().join('|') + QStringLiteral(" -> ") + heardFocus();
        // Puts the box back on the fixture's value before the next box's page is shown.
        box->setCurrentIndex(box->currentIndex() - 1);
    }
    const QString smallModel =
        QStringLiteral("Qwen/Qwen3-4B-GGUF \u2014 Qwen3-4B-Q4_K_M.gguf \u2014 2.50 GB \u2014 Recommended");
    const QString largeModel = QStringLiteral("Qwen/Qwen3-8B-GGUF \u2014 Qwen3-8B-Q4_K_M.gguf \u2014 5.03 GB");
    // Two entries per box: first what focus speaks, then the inserted texts joined by "|", " -> ",
    // and what focus speaks once read again.
    QCOMPARE(heard, QStringList({
                        "Status: combo box = All statuses",
                        "Reply -> Status: combo box = Reply",
                        "Sort: combo box = Priority",
                        "Newest first -> Sort: combo box = Newest first",
                        "Lookback: combo box = 30 days",
                        "60 days -> Lookback: combo box = 60 days",
                        "Local AI model: combo box = " + smallModel,
                        largeModel + " -> Local AI model: combo box = " + largeModel,
                        "Type: combo box = Something is broken",
                        "Incorrect classification -> Type: combo box = Incorrect classification",
                        "Area: combo box = General",
                        "Messages -> Area: combo box = Messages",
                    }));
}

// Each row lists, in order, the stops Tab reaches after leaving the sidebar and before coming back
// to it.
void ReaderNameTests::tabWalksEachPage_data() {
    QTest::addColumn<Section>("section");
    QTest::addColumn<QStringList>("stops");
    QTest::newRow("queue")
        << Section::queue
        << QStringList{
               "Refresh All: push button",
               "Search conversations: text",
               "Status: combo box = All statuses",
               "Sort: combo box = Priority",
               "Lookback: combo box = 30 days",
               "Known contacts only: check box",
               "Maya Chen, Maya asked whether you can pick up the kids on Thursday., Reply, Today: list item",
               "Open in Messages: push button",
               "Mark completed: push button",
           };
    QTest::newRow("accounts")
        << Section::accounts
        << QStringList{
               "Local AI model: combo box = Qwen/Qwen3-4B-GGUF \u2014 Qwen3-4B-Q4_K_M.gguf \u2014 "
               "2.50 GB \u2014 Recommended",
               "Refresh Queue: push button",
               "Remove Selected Model\u2026: push button",
               "Refresh Messages: push button",
               "Disconnect: push button",
               "Refresh Gmail: push button",
               "Check Now: push button",
           };
    QTest::newRow("privacy") << Section::privacy << QStringList{"Delete Local Data\u2026: push button"};
    QTest::newRow("feedback") << Section::feedback
                              << QStringList{
                                     "Type: combo box = Something is broken",
                                     "Area: combo box = General",
                                     "Feedback: text",
                                     "Include technical details: check box",
                                 };
}

void ReaderNameTests::tabWalksEachPage() {
    QFETCH(Section, section);
    QFETCH(QStringList, stops);
    showPage("ready", section);
    QListView& sidebar = shown_->window.findChild<Sidebar*>()->list();
    focus(sidebar);
    QStringList heard;
    // Capped at 40 presses, so a tab chain that never returns to the sidebar still ends, and its
    // extra stops fail the comparison.
    for (int step = 0; step < 40; ++step) {
        press(Qt::Key_Tab);
        // The sidebar itself is not recorded: it marks the end of the page's chain.
        if (QApplication::focusWidget() == &sidebar) {
            break;
        }
        heard << heardFocus();
    }
    QCOMPARE(heard, stops);
}

void ReaderNameTests::sidebarArrowsReachEveryRowWithItsCount() {
    showPage("ready", Section::queue);
    QListView& sidebar = shown_->window.findChild<Sidebar*>()->list();
    // Focus passes through the search field first, so giving the sidebar focus is a real change of
    // focus the reader hears.
    focus(*shown_->window.findChild<QWidget*>(QStringLiteral("searchField")));
    focus(sidebar);
    // What is heard, and the row the ring is on.
    // The sidebar follows the state object's answer, which observers hear on a later pass: until the
    // heard row is the ringed one, for a while.
    const auto stop = [this, &sidebar] {
        QString heard;
        QString ring;
        // Polls until the spoken label agrees with the ring's row text, either whole ("Privacy:
        // list item" against "Privacy") or as its first word before a space ("All 7: list item"
        // against "All"). If qWaitFor times out, the entry is marked "(not the ring's)", so the
        // comparison shows the mismatch.
        const bool agreed = QTest::qWaitFor([&] {
            heard = heardFocus();
            ring = sidebar.currentIndex().data().toString();
            // section(' ', 0, -1) keeps every word of the label before the colon, so this clause
            // compares the whole label.
            return heard.section(QLatin1Char(':'), 0, 0).section(QLatin1Char(' '), 0, -1) == ring ||
                   heard.startsWith(ring + QLatin1Char(' '));
        });
        // The result reads "heard / ring", so a failure shows both sides.
        return (agreed ? heard : QStringLiteral("(not the ring's) ") + heard) + QStringLiteral(" / ") + ring;
    };
    // With showsChosenQueue set, the state object takes each row the arrows reach; set back to
    // false below, it turns the move away.
    shown_->screen.state.showsChosenQueue = true;
    QStringList down{stop()};
    QStringList up;
    // Seven presses over seven rows: from All, six reach Send Feedback and the seventh stays
    // there.
    for (int step = 0; step < 7; ++step) {
        press(Qt::Key_Down, &sidebar);
        down << stop();
    }
    for (int step = 0; step < 7; ++step) {
        press(Qt::Key_Up, &sidebar);
        // Prepended, so `up` reads top to bottom: the last press, which stays on All, comes first.
        up.prepend(stop());
    }
    shown_->screen.state.showsChosenQueue = false;
    // A view the state object turns away: the ring goes back, and what is heard with it.
    press(Qt::Key_Down, &sidebar);
    const QString refused = stop();
    const QStringList rows{
        "All 7: list item / All",
        "Messages 4: list item / Messages",
        "Gmail 3: list item / Gmail",
        "Completed 1: list item / Completed",
        "Accounts: list item / Accounts",
        "Privacy: list item / Privacy",
        "Send Feedback: list item / Send Feedback",
    };
    // For example, `down` is All, Messages, Gmail, Completed, Accounts, Privacy, Send Feedback,
    // Send Feedback; `up` is All, All, then the rows down to Privacy.
    QCOMPARE(down, rows + QStringList{rows.last()});
    QCOMPARE(up, QStringList{rows.first()} + rows.first(rows.size() - 1));
    QCOMPARE(refused, rows.first());
}

void ReaderNameTests::queueListSaysItsCurrentRowOnTabIn() {
    showPage("messagesDetail", Section::queue);
    auto* list = shown_->window.findChild<QListView*>(QStringLiteral("queueList"));
    // The contacts-only check box is the stop just before the list in the queue page's tab chain,
    // so one Tab enters the list.
    focus(*shown_->window.findChild<QWidget*>(QStringLiteral("contactsOnlyToggle")));
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), list);
    QCOMPARE(heardFocus(), QStringLiteral("Maya Chen, Maya asked whether you can pick up the kids on Thursday., Reply, "
                                          "Today: list item"));
    // "List with N items" counts the conversations: the section titles are headings.
    QMap<QString, int> roles;
    // Counts the roles the bridge gives the list's children, by role name.
    for (const ReaderObject& row : reader_.children(reader_.objectFor(*list))) {
        ++roles[reader_.roleName(row)];
    }
    int conversations = 0;
    // Rows with an ItemIdRole value are conversations; the rest are taken as section titles.
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        conversations += list->model()->index(row, 0).data(QueueListModel::ItemIdRole).isValid() ? 1 : 0;
    }
    // Every child must be a heading or a list item: with, say, 2 titles and 5 conversations,
    // exactly 2 headings and 5 list items.
    QCOMPARE(roles, (QMap<QString, int>{{"heading", list->model()->rowCount() - conversations},
                                        {"list item", conversations}}));
}

void ReaderNameTests::focusStaysWhereAButtonWas() {
    QStringList heard;
    // The model's download starts: Pause takes the place of the Download button.
    showPage("firstRun", Section::accounts);
    focus(*shown_->window.findChild<QWidget*>(QStringLiteral("downloadButton")));
    heard << heardFocus();
    // Showing the downloading fixture swaps the buttons while focus is on Download; the reader
    // must then hear Pause.
    showPage("downloading", Section::accounts);
    heard << heardFocus();

    // Messages' database is found while Contacts is still refused: its Refresh takes the place of Check
    // again, disabled, so focus goes to the nearest control before it, Contacts' Ask Again.
    showPage("contactsDenied", Section::accounts);
    auto* messages = shown_->window.findChild<QWidget*>(QStringLiteral("messagesRow"));
    focus(*messages->findChild<QWidget*>(QStringLiteral("secondaryButton")));
    heard << heardFocus();
    // Published directly rather than through a fixture, so the page updates in place while focus
    // sits on Check again.
    shown_->screen.state.published().setMessagesPermission(MessagesPermission::granted);
    reader_.settle();
    heard << heardFocus();

    // Feedback sent: the Send button waits disabled, and focus stays beside it.
    showPage("ready", Section::feedback);
    auto* editor = shown_->window.findChild<QPlainTextEdit*>(QStringLiteral("feedbackEditor"));
    focus(*editor);
    editor->insertPlainText(QStringLiteral("The queue missed a reply."));  // as typed: the text changes
    // From the editor, the first Tab reaches the check box and the second reaches Send Feedback,
    // enabled now that there is text.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    heard << heardFocus();
    // Space goes to the Send button itself; once sent, the heard focus must be the check box
    // beside it.
    press(Qt::Key_Space, shown_->window.findChild<QWidget*>(QStringLiteral("sendFeedbackButton")));
    heard << heardFocus();
    QCOMPARE(heard, QStringList({
                        "Download Selected Model\u2026: push button",
                        "Pause: push button",
                        "Check again: push button",
                        "Ask Again: push button",
                        "Send Feedback: push button",
                        "Include technical details: check box",
                    }));
}

void ReaderNameTests::feedbackKeepsItsLayoutAsItsHintGoes() {
    showPage("ready", Section::feedback);
    auto* editor = shown_->window.findChild<QPlainTextEdit*>(QStringLiteral("feedbackEditor"));
    // Emptied so that the hint shows before typing.
    editor->clear();
    reader_.settle();
    auto* hint = shown_->window.findChild<QWidget*>(QStringLiteral("statusLine"));
    QVERIFY(hint->isVisible());
    auto* send = shown_->window.findChild<QWidget*>(QStringLiteral("sendFeedbackButton"));
    // The button's top-left in window coordinates, compared after the hint hides.
    const QPoint before = send->mapTo(&shown_->window, QPoint());
    focus(*editor);
    editor->insertPlainText(QStringLiteral("T"));  // as typed: the text changes
    reader_.settle();
    QVERIFY(!hint->isVisible());
    QCOMPARE(send->mapTo(&shown_->window, QPoint()), before);
}

void ReaderNameTests::queueListShowsTheFirstRowsTitle() {
    // A list taller than its pane, its last row chosen, then its first: the first section's title shows.
    shown_->window.resize(1200, 520);
    showPage("messagesDetail", Section::queue);
    auto* list = shown_->window.findChild<QListView*>(QStringLiteral("queueList"));
    const QAbstractItemModel& rows = *list->model();
    StatePublisher& published = shown_->screen.state.published();
    // The last row is chosen by its item ID, which scrolls the list down and is checked by the
    // bar's value being above 0.
    published.setSelectedItemID(
        rows.index(rows.rowCount() - 1, 0).data(QueueListModel::ItemIdRole).toString().toStdString());
    // processEvents lets the selection reach the list and its scroll before the bar is read; the
    // reader is not involved, so no settle.
    QCoreApplication::processEvents();
    QVERIFY(list->verticalScrollBar()->value() > 0);
    // Row 1 sits under the first section's title at row 0, so choosing it must scroll the bar all
    // the way back to 0 for the title to show.
    published.setSelectedItemID(rows.index(1, 0).data(QueueListModel::ItemIdRole).toString().toStdString());
    QCoreApplication::processEvents();
    QCOMPARE(list->verticalScrollBar()->value(), 0);
}

}  // namespace nudgerly::test
