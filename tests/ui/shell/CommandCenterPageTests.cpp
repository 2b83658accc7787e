/*
 * Tests the command centre page in two ways: how wide its queue list is for a given window width,
 * and when it asks the state to reconcile the selection. Calls made on the fixture's state are
 * recorded in state.calls. The second test clears that list, changes the published state,
 * processes events and counts the recorded calls. readyWithout gives a ready state with one queue
 * item removed, which changes the visible ids.
 */
#include <QTest>

#include "statefakes/ScreenFixture.h"
#include "ui/UiTest.h"
#include "ui/detail/ConversationDetailPane.h"
#include "ui/shell/CommandCenterPage.h"

namespace nudgerly::test {
namespace {

// The ready state without one of its Messages items.
PublishedState readyWithout(std::string_view id) {
    PublishedState state = stateFixture("ready");
    // The snapshot is copied into a new shared_ptr before items are erased, so the erase touches
    // only the copy, not the snapshot the fixture state points to.
    auto snapshot = std::make_shared<ReviewSnapshot>(*state.snapshots.at(ReviewSource::messages));
    std::erase_if(snapshot->items, [&](const ReviewItem& item) { return item.id == id; });
    state.snapshots[ReviewSource::messages] = std::move(snapshot);
    return state;
}

}  // namespace

class CommandCenterPageTests : public QObject {
    Q_OBJECT

private slots:
    void theListTakesFortyFourPercentBetween360And500() {
        QCOMPARE(listPaneWidth(700), 360.0);  // 308 is raised to the minimum
        // 1000 × 0.44 = 440 lies inside the range; 1200 × 0.44 = 528 is held to 500, as is any
        // wider window, and 0 is raised to 360.
        QCOMPARE(listPaneWidth(1000), 440.0);
        QCOMPARE(listPaneWidth(1200), 500.0);
        QCOMPARE(listPaneWidth(2400), 500.0);
        QCOMPARE(listPaneWidth(0), 360.0);

        ScreenFixture screen("ready");
        CommandCenterPage page(screen.state, screen.previewImages());
        page.resize(1000, 600);
        page.show();
        // Widths are read only after processing events, once the layout has been applied.
        QCoreApplication::processEvents();
        auto* list = page.findChild<QWidget*>("queueListPane");
        QCOMPARE(list->width(), 440);
        page.resize(700, 600);
        QCoreApplication::processEvents();
        QCOMPARE(list->width(), 360);
        // The detail pane takes the rest: 700 − 360 for the list − 1 for the divider = 339.
        QCOMPARE(page.findChild<ConversationDetailPane*>("detailPane")->width(), 700 - 360 - 1);  // past the divider
    }

    void theSelectionIsReconciledWhenShownAndWhenTheVisibleIdsChange() {
        ScreenFixture screen("ready");
        CommandCenterPage page(screen.state, screen.previewImages());
        page.resize(1000, 600);
        QCoreApplication::processEvents();
        QVERIFY(screen.state.calls.empty());  // built, not yet shown
        // Showing the page is what triggers the first reconcile, not building it.
        page.show();
        QCoreApplication::processEvents();
        QCOMPARE(screen.state.calls, std::vector<std::string>{"reconcileSelection()"});

        // A change inside an item, or outside the queue, keeps the ids as they were.
        screen.state.calls.clear();
        // A summary edit keeps the same ids in the same order, and an activity line lies outside
        // the queue, so neither should reconcile.
        screen.state.published().replaceAll(withSelectedItem(stateFixture("ready"), ReviewSource::messages,
                                                             "messages-maya",
                                                             [](ReviewItem& item) { item.summary = "Changed"; }));
        screen.state.lines().showActivity("Classifying conversations");
        QCoreApplication::processEvents();
        QVERIFY(screen.state.calls.empty());

        // An item leaving the queue, or the order changing, does reconcile.
        screen.state.published().replaceAll(readyWithout("messages-maya"));
        QCoreApplication::processEvents();
        QCOMPARE(screen.state.calls, std::vector<std::string>{"reconcileSelection()"});
        // Sorting oldest first reorders the same ids, which counts as a change and gives a second
        // call.
        screen.state.published().setQueueSort(QueueSort::oldest);
        QCoreApplication::processEvents();
        QCOMPARE(screen.state.calls.size(), 2u);

        // A hidden page leaves it to its next showing.
        page.hide();
        // While the page is hidden, the return to the full ready state is not reconciled; the
        // count stays at 2 until show adds the third.
        screen.state.published().replaceAll(stateFixture("ready"));
        QCoreApplication::processEvents();
        QCOMPARE(screen.state.calls.size(), 2u);
        page.show();
        QCoreApplication::processEvents();
        QCOMPARE(screen.state.calls.size(), 3u);
    }
};

NUDGERLY_UI_TEST(CommandCenterPageTests);

}  // namespace nudgerly::test

#include "CommandCenterPageTests.moc"
