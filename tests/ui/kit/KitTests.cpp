/*
 * Tests for the widget kit: the application's look, FirstFitLayout's choice among arrangements,
 * plain-text ElidedLabel and WrapLabel and their sizes, PageFrame scrolling, literal tooltips,
 * ConfirmDialog's default and escape buttons, StateBridge's grouping of state writes, and
 * QtMainQueue's delivery onto the GUI thread. Each slot builds its own widgets and fixtures, so
 * the slots share no state.
 */
#include <thread>
#include <vector>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include "statefakes/ScreenFixture.h"
#include "ui/UiTest.h"
#include "ui/kit/ConfirmDialog.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/FirstFitLayout.h"
#include "ui/kit/Look.h"
#include "ui/kit/PageFrame.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/StateBridge.h"
#include "ui/kit/WrapLabel.h"

namespace nudgerly::test {
namespace {

// A widget with a fixed ideal size, as the pickers and buttons of a header are.
QWidget* block(int width, QWidget* parent) {
    // A fixed size makes the block's ideal size exactly `width` by 20, so the layout arithmetic
    // below is exact.
    auto* widget = new QWidget(parent);
    widget->setFixedSize(width, 20);
    return widget;
}

// Rich-text tags, an image tag, a link and an ampersand together: any widget that reads this as
// markup would drop or change parts of it.
const QString markup = QStringLiteral("<b>Maya</b> <img src=\"/etc/hostname\"> & <a href=\"x\">link</a>");

}  // namespace

class KitTests : public QObject {
    Q_OBJECT

private slots:
    void theLookIsFusionOnALightPaletteInDejaVuSans() {
        auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
        QVERIFY(style);
        QCOMPARE(style->baseStyle()->name(), "fusion");
        QCOMPARE(QApplication::palette().color(QPalette::Window), Look::windowBackground());
        QCOMPARE(QFontInfo(QApplication::font()).family(), "DejaVu Sans");
        QCOMPARE(QApplication::font().pixelSize(), 13);
        QPushButton button("Refresh");
        // setDestructive with false must leave the property false, not merely set.
        Look::setProminent(button);
        Look::setDestructive(button, false);
        QVERIFY(button.property("prominent").toBool());
        QVERIFY(!button.property("destructive").toBool());
    }

    void firstFitMovesToItsLaterArrangementsAsItNarrows() {
        QWidget container;
        auto* fit = new FirstFitLayout(&container);
        fit->setHorizontalSpacing(8);
        fit->setVerticalSpacing(8);
        // Four blocks, three 100 wide and one 60 wide, with 8 pixels of spacing between them.
        for (const int width : {100, 100, 100, 60}) {
            fit->addWidget(block(width, &container));
        }
        // Each arrangement lists rows of item indexes. One row needs 100+100+100+60 plus 3 gaps of
        // 8, which is 384; the second arrangement's widest row is 300+16=316; the third's is {0,1}
        // at 208.
        fit->addArrangement({{0, 1, 2, 3}});    // 384 wide
        fit->addArrangement({{0, 1, 2}, {3}});  // 316
        fit->addArrangement({{0, 1}, {2, 3}});  // 208
        // The first arrangement whose widest row fits is chosen, and a width that is exactly equal
        // counts as fitting, so 384 keeps arrangement 0 while 383 moves to 1.
        QCOMPARE(fit->arrangementForWidth(400), 0);
        QCOMPARE(fit->arrangementForWidth(384), 0);
        QCOMPARE(fit->arrangementForWidth(383), 1);
        QCOMPARE(fit->arrangementForWidth(316), 1);
        QCOMPARE(fit->arrangementForWidth(250), 2);
        // Even the third arrangement needs 208, so at 100 the last one is used anyway.
        QCOMPARE(fit->arrangementForWidth(100), 2);  // nothing fits: the last
        QCOMPARE(fit->heightForWidth(400), 20);
        // Two rows are 20 + 8 + 20 = 48 high; at 300 only the third arrangement fits.
        QCOMPARE(fit->heightForWidth(300), 48);

        container.resize(400, 20);
        container.show();
        QCoreApplication::processEvents();
        QCOMPARE(fit->currentArrangement(), 0);
        QWidget* last = fit->itemAt(3)->widget();
        // The fourth block follows three blocks and three gaps: 3 × 100 + 3 × 8 = 324.
        QCOMPARE(last->pos(), QPoint(324, 0));
        container.resize(300, 48);
        QCoreApplication::processEvents();
        QCOMPARE(fit->currentArrangement(), 2);
        // In the third arrangement the fourth block is second in row two: x = 100 + 8, y = 20 + 8.
        QCOMPARE(last->pos(), QPoint(108, 28));

        // A hidden widget takes no room: the first arrangement fits again at 316.
        last->hide();
        // Without the 60 pixel block and its gap, one row needs 316.
        QCOMPARE(fit->arrangementForWidth(316), 0);
    }

    void elidedLabelsCutToTheirLinesAndShowMarkupLiterally() {
        ElidedLabel label(TextStyle::body, Tone::primary, 2);
        label.setText(QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen"));
        label.resize(120, label.heightForWidth(120));
        QCOMPARE(label.displayedLines().size(), 2);
        QVERIFY(label.isElided());
        // The last shown line ends with an ellipsis character where the text was cut.
        QVERIFY(label.displayedLines().last().endsWith(QChar(0x2026)));
        QCOMPARE(label.heightForWidth(120), label.heightForWidth(60));  // never past two lines

        label.setMaxLines(1);
        label.setText(markup);
        label.resize(2000, 20);
        QCOMPARE(label.displayedLines(), QStringList{markup});
        QVERIFY(!label.isElided());
        // A small minimum width lets the label shrink and elide instead of forcing its container
        // wider.
        QVERIFY(label.minimumSizeHint().width() < 40);
    }

    void wrapLabelsGrowAsTheyNarrowAndShowMarkupLiterally() {
        WrapLabel label(TextStyle::subheadline, Tone::secondary);
        label.setText(markup + QStringLiteral(" and enough further words to wrap onto several lines of text"));
        QCOMPARE(label.textFormat(), Qt::PlainText);
        QVERIFY(label.hasHeightForWidth());
        QVERIFY(label.heightForWidth(120) > label.heightForWidth(800));
        QVERIFY(label.minimumSizeHint().width() <= 120);
        // The ideal height is the wrapped height at the ideal width, so the two size queries
        // agree.
        QCOMPARE(label.sizeHint().height(), label.heightForWidth(label.sizeHint().width()));

        // Sizes already answered follow a new text and a new font.
        const int wrapped = label.heightForWidth(120);
        const int ideal = label.sizeHint().width();
        label.setText(label.text() + label.text());
        QVERIFY(label.heightForWidth(120) > wrapped);
        QVERIFY(label.sizeHint().width() > ideal);
        const int longer = label.heightForWidth(120);
        label.setTextStyle(TextStyle::title);
        QVERIFY(label.heightForWidth(120) > longer);
    }

    void selectableWrappedTextIsAsHighAsItsDocument() {
        // Selectable text is measured apart from the document that shows it: the heights must agree
        // with the label's own for every text, width, font and margin, and follow each change.
        WrapLabel label;
        QLabel document;
        // Both labels get the same settings, so any difference comes from WrapLabel's own
        // measuring and drawing.
        for (QLabel* each : {static_cast<QLabel*>(&label), &document}) {
            each->setTextFormat(Qt::PlainText);
            each->setWordWrap(true);
            each->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            each->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
        const QString words = QStringLiteral("Dana asked whether the invoice  for March\tcan be paid by Friday, ");
        // The texts cover one word, empty text, doubled spaces and a tab, every kind of line break
        // including U+2028 and U+2029, a 60 character word that cannot break, and right-to-left,
        // CJK and emoji text.
        const QStringList texts{
            QStringLiteral("one"),
            {},
            words + words + words,
            QStringLiteral("line one\nline two\r\nthree\rfour\u2029five\u2028six\n"),
            QString(60, u'w') + QStringLiteral(" tail"),
            QStringLiteral("Привет, как дела? 你好世界 مرحبا بالعالم 🙂 done")};
        const auto agree = [&] {
            // Widths of 0 and 1 test the degenerate cases where almost nothing fits on a line.
            for (const int width : {0, 1, 40, 120, 333, 2000}) {
                if (label.heightForWidth(width) != document.heightForWidth(width)) {
                    qWarning() << label.text() << width << label.heightForWidth(width)
                               << document.heightForWidth(width);
                    return false;
                }
            }
            return true;
        };
        // It is drawn from its own lines too, where the document draws them, until text is selected.
        document.setPalette(label.palette());
        const auto drawnAlike = [&](int width) {
            label.resize(width, label.heightForWidth(width));
            document.resize(label.size());
            return label.grab().toImage() == document.grab().toImage();
        };
        for (const QString& text : texts) {
            label.setText(text);
            document.setText(text);
            QVERIFY(agree());
            QVERIFY(drawnAlike(333));
            QVERIFY(drawnAlike(120));
        }
        label.setText(QStringLiteral("مرحبا بالعالم\nsecond line"));
        document.setText(label.text());
        QVERIFY(drawnAlike(90));
        label.setSelection(0, 4);
        QVERIFY(label.hasSelectedText());
        // A selection makes the label differ from the unselected document, and selecting the same
        // range in the document makes them match again.
        QVERIFY(!drawnAlike(90));
        document.setSelection(0, 4);
        QVERIFY(drawnAlike(90));
        label.setTextStyle(TextStyle::title);
        // The document must be given the label's new font by hand for the heights to be compared
        // fairly.
        document.setFont(label.font());
        QVERIFY(agree());
        label.setContentsMargins(3, 4, 5, 6);
        document.setContentsMargins(3, 4, 5, 6);
        QVERIFY(agree());
    }

    void aPageFrameScrollsRatherThanCutsWrappedText() {
        PageFrame page(24);
        auto* text = new WrapLabel;
        QString words;
        for (int i = 0; i < 200; ++i) {
            words += QStringLiteral("word ");
        }
        text->setText(words);
        page.addBlock(text);
        page.resize(400, 200);
        page.show();
        QCoreApplication::processEvents();
        // The page's column is held to at most 800 pixels wide.
        QVERIFY(page.column().width() <= 800);
        // QTRY_COMPARE keeps running the event loop until the label's height catches up with its
        // wrapped height, because the layout settles over later passes.
        QTRY_COMPARE(text->height(), text->heightForWidth(text->width()));
        // Text taller than the 200 pixel page makes it scroll instead of being cut off.
        QVERIFY(page.verticalScrollBar()->maximum() > 0);

        // Text that grows later is followed too.
        text->setText(words + words);
        QTRY_COMPARE(text->height(), text->heightForWidth(text->width()));
    }

    void tooltipsShowMarkupLiterally() {
        QWidget widget;
        setPlainToolTip(widget, markup);
        // The tooltip escapes the markup, so the tags show as text and no image tag is left to
        // load.
        QVERIFY(widget.toolTip().contains(QStringLiteral("&lt;b&gt;Maya&lt;/b&gt;")));
        QVERIFY(!widget.toolTip().contains(QStringLiteral("<img")));
        // An empty text clears the tooltip entirely.
        setPlainToolTip(widget, {});
        QVERIFY(widget.toolTip().isEmpty());
    }

    void confirmationsShowTheirTextsPlainAndCancelSafely() {
        int deleted = 0;
        ConfirmDialog dialog("Delete saved Nudgerly queue data?", markup,
                             {{"Delete Local Data", ConfirmButton::Role::destructive, [&] { ++deleted; }},
                              {"Cancel", ConfirmButton::Role::cancel, [&] { deleted += 100; }}});
        QCOMPARE(dialog.textFormat(), Qt::PlainText);
        // The object name is the one QMessageBox gives its informative-text label.
        auto* informative = dialog.findChild<QLabel*>("qt_msgbox_informativelabel");
        QVERIFY(informative);
        QCOMPARE(informative->textFormat(), Qt::PlainText);
        QCOMPARE(informative->text(), markup);
        QPushButton* destroy = dialog.buttonTitled("Delete Local Data");
        QPushButton* cancel = dialog.buttonTitled("Cancel");
        QVERIFY(destroy->property("destructive").toBool());
        // When there is a destructive button, both Escape and Enter fall on Cancel, so neither key
        // can delete.
        QCOMPARE(dialog.escapeButton(), cancel);
        QCOMPARE(dialog.defaultButton(), cancel);

        dialog.open();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        // Escape closed the dialog and ran neither the destructive callback nor Cancel's, which
        // would have added 100.
        QCOMPARE(deleted, 0);  // the cancel button does nothing else

        dialog.open();
        destroy->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(deleted, 1);
    }

    void aConfirmationWithoutADestructiveButtonDefaultsToItsAction() {
        int started = 0;
        ConfirmDialog dialog("Download Qwen3 4B?", "Nudgerly will download the model over HTTPS.",
                             {{"Download 2.50 GB Model", ConfirmButton::Role::none, [&] { ++started; }},
                              {"Cancel", ConfirmButton::Role::cancel, {}}});
        // Without a destructive button, the action button becomes the default, so Return runs it;
        // Cancel's empty callback is allowed.
        QCOMPARE(dialog.defaultButton(), dialog.buttonTitled("Download 2.50 GB Model"));
        QCOMPARE(dialog.escapeButton(), dialog.buttonTitled("Cancel"));
        dialog.open();
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(started, 1);
    }

    void theBridgeTellsEachEventLoopPassOnceWithEveryFieldWritten() {
        ScreenFixture fixture("ready");
        StateBridge bridge(fixture.state);
        std::vector<StateFieldSet> heard;
        connect(&bridge, &StateBridge::changed, this, [&](const StateFieldSet& fields) { heard.push_back(fields); });
        // The fixture's own construction writes are delivered on this pass and then discarded.
        QCoreApplication::processEvents();  // the fixture's own writes
        heard.clear();

        fixture.state.setSearch("maya");
        fixture.state.setSelectedItemID("messages-maya");
        fixture.state.lines().showActivity("Refreshing");
        // The three writes are held back until an event loop pass and are then delivered together
        // as one set.
        QVERIFY(heard.empty());  // nothing is told inside the writing code
        QCoreApplication::processEvents();
        QCOMPARE(heard.size(), 1u);
        QCOMPARE(heard[0], (StateFieldSet{StateField::search, StateField::selectedItemID, StateField::activity}));
        // touches is true when the two sets share any field: search is in both here, while section
        // and snapshots were not written.
        QVERIFY(StateBridge::touches(heard[0], {StateField::section, StateField::search}));
        QVERIFY(!StateBridge::touches(heard[0], {StateField::section, StateField::snapshots}));
        // A further pass with no writes sends nothing.
        QCoreApplication::processEvents();
        QCOMPARE(heard.size(), 1u);
    }

    void theQtMainQueueRunsWorkFromAnyThreadInOrderOnTheGuiThread() {
        QtMainQueue queue;
        QVERIFY(queue.isMainThread());
        std::vector<int> order;
        bool ranOnMain = true;
        std::thread worker([&] {
            // The flag first records that the worker itself is off the GUI thread; each job then
            // keeps it true only if the job runs on the GUI thread.
            ranOnMain = !queue.isMainThread();
            for (int i = 0; i < 3; ++i) {
                queue.post([&, i] {
                    ranOnMain = ranOnMain && queue.isMainThread();
                    order.push_back(i);
                });
            }
            // The delayed job was posted last and runs after the three immediate ones, giving the
            // order 0, 1, 2, 9.
            queue.postAfter(std::chrono::milliseconds(1), [&] { order.push_back(9); });
        });
        // Joining first means all four jobs are queued before the loop runs; QTRY_COMPARE then
        // spins the loop until all four have run.
        worker.join();
        QTRY_COMPARE(order.size(), 4u);
        QCOMPARE(order, (std::vector<int>{0, 1, 2, 9}));
        QVERIFY(ranOnMain);
    }
};

NUDGERLY_UI_TEST(KitTests);

}  // namespace nudgerly::test

#include "KitTests.moc"
