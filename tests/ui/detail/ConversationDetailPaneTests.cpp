/*
 * Tests for ConversationDetailPane, which is built over a fake state and a shared preview-image
 * source, given a new published state, and then checked through its named child widgets. Each test
 * publishes a state or selects one changed item, then runs one event loop pass so the pane hears
 * of it. The tests cover the placeholder wording, which sections show for blank drafts and blank
 * text, the preview picture being read only by a worker job, the framed email box, header text
 * shown literally, actions recorded as calls on the state, the completion button's label, and when
 * the scroll position is kept or reset.
 */
#include <filesystem>

#include <sys/stat.h>

#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "statefakes/ScreenFixture.h"
#include "ui/UiTest.h"
#include "ui/detail/ConversationDetailPane.h"
#include "ui/detail/DetailSection.h"
#include "ui/detail/MessageLinkPreviewCard.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/WrapLabel.h"

namespace nudgerly::test {
namespace {

// A pane on a fake state whose published state the test replaces; widgets are looked up by name.
struct PaneFixture {
    // Declared before the pane because members are built in declaration order, and the pane's
    // initializer reads screen.state and screen.previewImages().
    ScreenFixture screen;
    ConversationDetailPane pane{screen.state, screen.previewImages()};

    // The fixed size gives layouts a real width to measure; the event pass lets the pane take in
    // the fixture's first state before any test checks it.
    explicit PaneFixture(std::string_view fixture) : screen(fixture) {
        pane.resize(520, 640);
        QCoreApplication::processEvents();
    }

    // Shows `state` and lets the pane hear of it.
    void publish(PublishedState state) {
        // The pane learns of the change only on an event loop pass, so without processEvents the
        // checks that follow would see the widgets of the previous state.
        screen.state.published().replaceAll(std::move(state));
        QCoreApplication::processEvents();
    }
    // The named fixture with one item changed and selected.
    void select(std::string_view fixture, ReviewSource source, std::string_view id,
                const std::function<void(ReviewItem&)>& change = {}) {
        // The default `change` is an empty function, so calling select with no change publishes
        // the fixture's item as it stands, with only the selection set.
        publish(withSelectedItem(stateFixture(fixture), source, id, change));
    }

    // findChild searches all descendants by object name; qFatal ends the run instead of returning
    // null, so callers dereference the result without checking it.
    template <typename Widget = QWidget>
    Widget* child(const char* name) const {
        auto* found = pane.findChild<Widget*>(name);
        if (found == nullptr) {
            qFatal("The pane has no %s.", name);
        }
        return found;
    }
    // isVisibleTo(&pane) asks whether the widget would show if the pane were shown, which works
    // here because most tests never show the pane.
    bool shows(const char* name) const { return child(name)->isVisibleTo(&pane); }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
};

}  // namespace

class ConversationDetailPaneTests : public QObject {
    Q_OBJECT

private slots:
    // The placeholder title names the fixture's scope: the same empty selection reads differently
    // when nothing was scanned and when nothing was completed.
    void withNothingSelectedThePlaceholderNamesTheScopeAndOffersNoButtons() {
        PaneFixture fixture("nothingScanned");
        QVERIFY(!fixture.pane.item());
        QVERIFY(fixture.shows("placeholder"));
        QVERIFY(!fixture.shows("detailScroll"));
        QCOMPARE(fixture.child<WrapLabel>("placeholderTitle")->text(), "No conversation selected");
        // Every button inside the placeholder must be hidden, so the check holds for any number of
        // buttons.
        for (QPushButton* button : fixture.child("placeholder")->findChildren<QPushButton*>()) {
            QVERIFY(!button->isVisibleTo(&fixture.pane));
        }

        fixture.publish(stateFixture("nothingCompleted"));
        QVERIFY(fixture.shows("placeholder"));
        QCOMPARE(fixture.child<WrapLabel>("placeholderTitle")->text(), "No completed conversation selected");
        QVERIFY(!fixture.shows("openButton"));
    }

    void theSectionsFollowTheDraftTheSourceAndTheText() {
        PaneFixture fixture("messagesDetail");
        QCOMPARE(fixture.pane.item()->id, "messages-maya");
        QCOMPARE(fixture.child<DetailSection>("messageSection")->title(), "Message");
        QVERIFY(fixture.shows("messageBubble"));
        QVERIFY(fixture.shows("linkPreviewCard"));
        QVERIFY(fixture.shows("replySection"));
        QCOMPARE(fixture.child<WrapLabel>("draftText")->text(), "Yes, I can get them Thursday. What time is pickup?");

        // An empty or blank reply still gets its box and its button, which has nothing to copy; no reply
        // gets neither.
        for (const char* blank : {"", " \n\t\u00A0"}) {
            // Each blank draft keeps the reply section and a disabled copy button; a click on a
            // disabled button has no effect, so no call is recorded on the state.
            fixture.select("ready", ReviewSource::messages, "messages-jordan",
                           [blank](ReviewItem& item) { item.draft = blank; });
            QVERIFY(fixture.shows("replySection"));
            QVERIFY(fixture.shows("copyReplyButton"));
            QVERIFY(!fixture.button("copyReplyButton")->isEnabled());
            QTest::mouseClick(fixture.button("copyReplyButton"), Qt::LeftButton);
            QVERIFY(fixture.screen.state.calls.empty());
        }
        // Padding around real text does not disable the button: " ok " can be copied.
        fixture.select("ready", ReviewSource::messages, "messages-jordan",
                       [](ReviewItem& item) { item.draft = " ok "; });
        QVERIFY(fixture.button("copyReplyButton")->isEnabled());
        // The unchanged fixture item gives neither the reply section nor the copy button, which is
        // the "no reply" case.
        fixture.select("ready", ReviewSource::messages, "messages-jordan");
        QVERIFY(!fixture.shows("replySection"));
        QVERIFY(!fixture.shows("copyReplyButton"));

        // White space alone makes no bubble: the card stands alone, or the section keeps only its title.
        const auto blank = [](ReviewItem& item) { item.context = " \n\t\u00A0\n"; };
        // This item has a link preview, so only the bubble goes and the card stays.
        fixture.select("messagesDetail", ReviewSource::messages, "messages-maya", blank);
        QVERIFY(!fixture.shows("messageBubble"));
        QVERIFY(fixture.shows("linkPreviewCard"));
        // This item has no card, so the section keeps only its title, and the message text still
        // holds the blank string exactly as given, even though it is hidden.
        fixture.select("ready", ReviewSource::messages, "messages-priya", blank);
        QVERIFY(!fixture.shows("messageBubble"));
        QVERIFY(!fixture.shows("messageBody"));
        QVERIFY(fixture.child("messageSection")->findChild<QWidget*>("titleLabel")->isVisibleTo(&fixture.pane));
        QCOMPARE(fixture.child<WrapLabel>("messageText")->text(), QString(" \n\t\u00A0\n"));
    }

    // The picture's folder may hang: showing the conversation opens nothing on the main thread, and the
    // picture appears once a worker has read it.
    void aConversationsPreviewPictureIsReadOnAWorker() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("preview").toStdString();
        // The FIFO has no writer, so opening it for reading would block; if the main thread opened
        // it, this test would hang.
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);  // an open that blocks would hang here
        PaneFixture fixture("ready");
        const auto withPicture = [&](ReviewItem& item) {
            item.messageLinkPreview = MessageLinkPreview{.domain = "example.com", .imagePath = path};
        };
        fixture.select("ready", ReviewSource::messages, "messages-jordan", withPicture);
        QVERIFY(fixture.shows("linkPreviewCard"));
        QVERIFY(!fixture.shows("previewImage"));
        // The read waits as a labelled job on the fixture's worker and runs only when the test
        // starts it by hand.
        QVERIFY(fixture.screen.work.runLabelled("Link preview picture"));
        QCoreApplication::processEvents();
        // The FIFO yields no picture even after the worker has run, so the card stays without an
        // image.
        QVERIFY(!fixture.shows("previewImage"));

        // A real 40 by 20 PNG now takes the FIFO's place at the same path.
        std::filesystem::remove(path);
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(QString::fromStdString(path), "PNG"));
        // The context is changed as well, so the published item differs from the one already
        // shown.
        fixture.select("ready", ReviewSource::messages, "messages-jordan", [&](ReviewItem& item) {
            withPicture(item);
            item.context = "The picture is here now";
        });
        QVERIFY(!fixture.shows("previewImage"));  // not read on the main thread
        QVERIFY(fixture.screen.work.runLabelled("Link preview picture"));
        QCoreApplication::processEvents();
        QVERIFY(fixture.shows("previewImage"));
        // The picture is shown at its own size, which is under any scaling limit.
        QCOMPARE(fixture.child<MessageLinkPreviewCard>("linkPreviewCard")->image().size(), QSize(40, 20));
    }

    void gmailShowsItsFramedBoxAlwaysAndNeverACard() {
        PaneFixture fixture("gmailDetail");
        QCOMPARE(fixture.child<DetailSection>("messageSection")->title(), "Email");
        QVERIFY(fixture.shows("emailBox"));
        QVERIFY(!fixture.shows("messageBubble"));
        QCOMPARE(fixture.button("openButton")->text(), "Open in Gmail");

        // Even with empty text and a link preview, the email keeps its box with empty text and
        // shows no card.
        fixture.select("ready", ReviewSource::gmail, "gmail-invoice", [](ReviewItem& item) {
            item.context = "";
            item.messageLinkPreview = MessageLinkPreview{.title = "Invoice", .domain = "northwind.example"};
        });
        QVERIFY(fixture.shows("emailBox"));
        QCOMPARE(fixture.child<WrapLabel>("emailText")->text(), "");
        QVERIFY(!fixture.shows("linkPreviewCard"));
    }

    void theHeaderAndTextsShowTheItemLiterallyAndUncut() {
        PaneFixture fixture("ready");
        fixture.select("ready", ReviewSource::messages, "messages-long", [](ReviewItem& item) {
            // Four appended phrases make the name long enough to need more than the label's two
            // lines, so it must be elided.
            for (int i = 0; i < 4; ++i) {
                item.person += " and the Neighbourhood Garden Committee";
            }
        });
        // The pane is shown so that labels get real widths; the height check below depends on
        // them.
        fixture.pane.show();
        QCoreApplication::processEvents();
        auto* person = fixture.child<ElidedLabel>("personLabel");
        QCOMPARE(person->maxLines(), 2);
        QVERIFY(person->isElided());
        QCOMPARE(fixture.child<ElidedLabel>("dateLabel")->text(), "Mar 9");
        QCOMPARE(fixture.child("sourceLabel")->property("symbol").toString(), "message.fill");
        auto* summary = fixture.child<WrapLabel>("summaryText");
        QVERIFY(summary->textInteractionFlags() & Qt::TextSelectableByMouse);
        // A height of at least heightForWidth means no wrapped line of the summary is cut off.
        QVERIFY(summary->height() >= summary->heightForWidth(summary->width()));  // every line shows

        fixture.publish(stateFixture("markup"));
        // The markup fixture's tags come back as literal text, and the summary's plain-text format
        // keeps them from being read as rich text.
        QCOMPARE(person->text(), "<b>Bold</b> <img src=\"/etc/hostname\">");
        QCOMPARE(summary->text(), "<i>Summary</i> with <a href=\"https://example.com\">a link</a>");
        QCOMPARE(summary->textFormat(), Qt::PlainText);
    }

    void theActionsCallTheStateAndOpenNeedsALink() {
        PaneFixture fixture("messagesDetail");
        QPushButton* open = fixture.button("openButton");
        QCOMPARE(open->text(), "Open in Messages");
        QCOMPARE(open->property("symbol").toString(), "arrow.up.forward.app");
        QVERIFY(open->property("prominent").toBool());
        QVERIFY(open->isEnabled());
        open->click();
        fixture.button("copyReplyButton")->click();
        fixture.button("completeButton")->click();
        // The calls are recorded as "name(id)" strings, in the order the buttons were clicked.
        QCOMPARE(fixture.screen.state.calls,
                 (std::vector<std::string>{"open(messages-maya)", "copyDraft(messages-maya)",
                                           "toggleCompleted(messages-maya)"}));

        fixture.select("messagesDetail", ReviewSource::messages, "messages-maya",
                       [](ReviewItem& item) { item.openURL.reset(); });
        QVERIFY(fixture.shows("openButton"));
        QVERIFY(!open->isEnabled());
        QVERIFY(fixture.button("copyReplyButton")->isEnabled());
        QVERIFY(fixture.button("completeButton")->isEnabled());
    }

    void theCompleteButtonFollowsTheCompletionIdentity() {
        PaneFixture fixture("completedView");  // Leo's item is the one completed
        QPushButton* complete = fixture.button("completeButton");
        QCOMPARE(fixture.pane.item()->id, "messages-done");
        QCOMPARE(complete->text(), "Restore");
        QCOMPARE(complete->property("symbol").toString(), "arrow.uturn.backward");
        complete->click();
        QCOMPARE(fixture.screen.state.calls.back(), "toggleCompleted(messages-done)");

        // What the toggle does: the identity leaves the completed set, and the item the open queue.
        PublishedState restored = stateFixture("ready");
        restored.completed.clear();
        restored.selectedItemID = "messages-done";
        fixture.publish(restored);
        QCOMPARE(fixture.pane.item()->id, "messages-done");
        // The same button object is relabelled instead of being replaced.
        QCOMPARE(fixture.button("completeButton"), complete);
        QCOMPARE(complete->text(), "Mark completed");
        QCOMPARE(complete->property("symbol").toString(), "checkmark");

        // The completion key decides, not the id, while there is a key.
        restored.completed = {"messages-done"};
        // The item's id is in the completed set, but the item still has a completion key that is
        // not in the set, so the button still offers to complete.
        fixture.publish(restored);
        QCOMPARE(complete->text(), "Mark completed");
        fixture.select("completedView", ReviewSource::messages, "messages-done",
                       [](ReviewItem& item) { item.completionKey.reset(); });
        // Once the key has been removed, the id in the completed set decides, and the button
        // offers Restore.
        fixture.screen.state.published().setCompleted({"messages-done"});
        QCoreApplication::processEvents();
        QCOMPARE(complete->text(), "Restore");
    }

    void anotherItemScrollsToTheTopWhileChangesKeepThePlace() {
        PaneFixture fixture("gmailDetail");
        fixture.select("gmailDetail", ReviewSource::gmail, "gmail-interview", [](ReviewItem& item) {
            item.context = "Hi Sam,";
            // Eighty extra lines make the email far taller than the 300 pixel pane, so the scroll
            // bar has room to move.
            for (int line = 0; line < 80; ++line) {
                item.context += "\nAnother line of a long email.";
            }
        });
        fixture.pane.resize(420, 300);
        fixture.pane.show();
        QCoreApplication::processEvents();
        QScrollBar* scroll = fixture.child<QScrollArea>("detailScroll")->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        scroll->setValue(scroll->maximum() / 2);
        const int place = scroll->value();
        auto* emailText = fixture.child<WrapLabel>("emailText");

        // Activity and refresh progress change while the selection stays the same: the place is
        // kept and the email label is the same widget, so nothing was rebuilt.
        fixture.screen.state.lines().showActivity("Fetching inbox threads");
        fixture.screen.state.published().setRefreshProgressBySource(
            {{ReviewSource::gmail, {.source = ReviewSource::gmail, .detail = "Fetching inbox threads"}}});
        QCoreApplication::processEvents();
        QCOMPARE(scroll->value(), place);
        QCOMPARE(fixture.child<WrapLabel>("emailText"), emailText);

        // Selecting a different item sends the scroll back to the top.
        fixture.screen.state.published().setSelectedItemID("gmail-invoice");
        QCoreApplication::processEvents();
        QCOMPARE(fixture.pane.item()->id, "gmail-invoice");
        QCOMPARE(scroll->value(), 0);
    }
};

NUDGERLY_UI_TEST(ConversationDetailPaneTests);

}  // namespace nudgerly::test

#include "ConversationDetailPaneTests.moc"
