/*
 * Grabs parts of the main window shown on the private display and checks that their text reaches a
 * contrast of 4.5:1. One ShownMainWindow is made in initTestCase and shared by every test; each
 * test shows the fixture and section it needs before grabbing. Each test collects every failing
 * part into one message, so a failure reports them all. Each also requires a minimum number of
 * parts measured, so a test that finds nothing to measure fails instead of passing.
 */
#include "TextContrastTests.h"

#include <QCursor>
#include <QListView>
#include <QScreen>
#include <QTest>

#include "ScreenMeasure.h"
#include "ShownMainWindow.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextStyle.h"
#include "ui/kit/WrapLabel.h"
#include "ui/queue/QueueListModel.h"
#include "ui/queue/QueueRowDelegate.h"
#include "ui/shared/QueueRowPainter.h"
#include "ui/shell/Sidebar.h"

namespace nudgerly::test {
namespace {

constexpr double readable = 4.5;

// Colours appear as #rrggbb names and the ratio is given to two decimals, so a failing line can be
// checked by hand.
QString describe(const Measured& measured) {
    return QStringLiteral("text %1 on %2 measures %3:1")
        .arg(QColor(measured.text).name(), QColor(measured.fill).name())
        .arg(measured.ratio, 0, 'f', 2);
}

// ElidedLabel is asked for its text directly; any other widget reaching here is read as a QLabel.
QString textOf(const QWidget& label) {
    if (const auto* elided = qobject_cast<const ElidedLabel*>(&label)) {
        return elided->text();
    }
    return static_cast<const QLabel&>(label).text();
}

}  // namespace

TextContrastTests::TextContrastTests() = default;
TextContrastTests::~TextContrastTests() = default;

void TextContrastTests::initTestCase() {
    shown_ = std::make_unique<ShownMainWindow>();
    QVERIFY(shown_->present());
}

void TextContrastTests::cleanupTestCase() {
    shown_.reset();
}

void TextContrastTests::everyLabelIsReadable_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Section>("section");
    // Status words and the queue's captions; the Local AI notice and the rows' readiness words; a
    // failure in red; the pages' secondary grey.
    QTest::newRow("queue") << "ready" << Section::queue;
    QTest::newRow("accounts, basic mode") << "basicMode" << Section::accounts;
    QTest::newRow("accounts, first run") << "firstRun" << Section::accounts;
    QTest::newRow("accounts, download failed") << "downloadFailed" << Section::accounts;
    QTest::newRow("accounts, model issue") << "installedWithIssue" << Section::accounts;
    QTest::newRow("privacy") << "ready" << Section::privacy;
    QTest::newRow("feedback") << "ready" << Section::feedback;
}

void TextContrastTests::everyLabelIsReadable() {
    QFETCH(QString, fixture);
    QFETCH(Section, section);
    shown_->show(fixture.toStdString(), section);

    QStringList unreadable;
    int measured = 0;
    for (QWidget* label : shown_->window.findChildren<QWidget*>()) {
        const bool isLabel = qobject_cast<ElidedLabel*>(label) || qobject_cast<WrapLabel*>(label);
        // Skipped are hidden, disabled and blank labels, and any whose visible region is less than
        // its whole rect; a clipped or covered label's grab would include other widgets' pixels.
        if (!isLabel || !label->isVisible() || !label->isEnabled() || textOf(*label).trimmed().isEmpty() ||
            label->visibleRegion() != QRegion(label->rect())) {
            continue;
        }
        // Inset 0: the label is grabbed to its own edges, so its whole background counts toward
        // the ground.
        const Measured text = measure(shown_->grab(*label, label->rect()), 0);
        ++measured;
        if (text.ratio < readable) {
            unreadable << QStringLiteral("%1 \u201C%2\u201D: %3")
                              .arg(label->property("tone").toString(), textOf(*label).left(40), describe(text));
        }
    }
    // At least 5 labels per page, so a page that shows none fails instead of passing empty.
    QVERIFY(measured >= 5);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join('\n')));
}

void TextContrastTests::theQueueRowsBadgesAreReadable() {
    shown_->show("ready", Section::queue);
    auto* list = shown_->window.findChild<QListView*>("queueList");
    QVERIFY(list);
    const auto& model = static_cast<const QueueListModel&>(*list->model());
    QStringList unreadable;
    int badges = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QueueListEntry& entry = model.entry(row);
        const QRect rect = list->visualRect(model.index(row));
        // Rows without an item, which are section titles, and rows not wholly inside the viewport
        // are skipped.
        if (!entry.item || !list->viewport()->rect().contains(rect)) {
            continue;
        }
        const RowPresentation shown = rowPresentation(*entry.item, entry.showsStatus, model.now());
        // The row's layout is computed from the same presentation the row is painted from, to find
        // where each badge lies.
        const auto geometry = QueueConversationRow::layout(shown, QueueRowDelegate::contentRect(rect));
        const std::vector<std::pair<QString, QRect>> parts{
            {"age", shown.age ? geometry.date : QRect()},
            {"status", geometry.status},
            {"verdict", geometry.verdict},
        };
        for (const auto& [name, area] : parts) {
            if (area.isEmpty()) {
                continue;
            }
            // Badges are measured inside their rounded ends, where their own tint is the ground.
            const Measured text = measure(shown_->grab(*list->viewport(), area), name == "verdict" ? 0 : 2);
            ++badges;
            if (text.ratio < readable) {
                unreadable << name + " of " + QString::fromStdString(entry.item->id) + ": " + describe(text);
            }
        }
    }
    // Badges are counted across every measured row, and at least 6 must be found.
    QVERIFY(badges >= 6);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join('\n')));
}

void TextContrastTests::theSidebarCountsAreReadable() {
    shown_->show("ready", Section::queue);
    QListView& list = shown_->window.sidebar().list();
    const QAbstractItemModel& model = *list.model();
    const QFontMetrics digits(fontFor(TextStyle::caption, FontWeight::bold));  // at least as wide as they are
    QStringList unreadable;
    int counts = 0;
    bool selectedMeasured = false;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        const QString count = index.data(Sidebar::countRole).toString();
        if (count.isEmpty()) {
            continue;
        }
        // The digits sit at the row's trailing edge, inside its padding; the ground is the row's own.
        const QRect rect = list.visualRect(index);
        const int width = digits.horizontalAdvance(count);
        // For a count 8 pixels wide, the strip starts 20 pixels left of the row's right edge and
        // is 12 wide, so it ends 9 pixels in; it is 3 pixels in from the top and the bottom.
        const QRect area(rect.right() - 10 - width - 2, rect.top() + 3, width + 4, rect.height() - 6);
        const QImage picture = shown_->grab(*list.viewport(), area);
        const Measured text = measure(picture, 0);
        // Strokes are measured against the ground that measure found, so both checks share one
        // background.
        const double strokes = strokeContrast(picture, text.fill);
        ++counts;
        // At least one measured row must be the selected one, so the counts are also checked on
        // the selection's tint.
        selectedMeasured = selectedMeasured || list.selectionModel()->isSelected(index);
        if (text.ratio < readable || strokes < readable) {
            unreadable << index.data().toString() + " " + count + ": " + describe(text) +
                              QStringLiteral(", its strokes %1:1").arg(strokes, 0, 'f', 2);
        }
    }
    QVERIFY(counts >= 4);
    QVERIFY(selectedMeasured);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join('\n')));
}

}  // namespace nudgerly::test
