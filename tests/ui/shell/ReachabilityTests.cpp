/*
 * Checks that the main window, its settings window and the Gmail setup guide can be reached by
 * keyboard and by assistive tools. Combo boxes must be named through label relations, and every
 * tab stop must draw a visible focus mark. The feedback editor must be ringed while focused, and
 * path sentences must copy as they read without wrapping inside a name. The settings window must
 * open centred and close by key. ShownWindow builds a quiet main window from a named fixture and
 * shows it at a fixed place and size. Tests switch the section through the published state, then
 * activate the window.
 */
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTextLayout>

#include "platform/system/UserFolders.h"
#include "sources/gmail/oauth/GmailError.h"
#include "sources/gmail/oauth/OAuthClientFile.h"
#include "statefakes/QuietWindow.h"
#include "statefakes/ScreenFixture.h"
#include "ui/UiTest.h"
#include "ui/accounts/GmailConnectionGuide.h"
#include "ui/shell/MainWindow.h"

namespace nudgerly::test {
namespace {

// Layout, focus and state changes reach the widgets only once posted events are processed, so each
// test calls this after such a step.
void settle() {
    QCoreApplication::processEvents();
}

// Members are built in declaration order: screen first, then quiet from its state and queue, then
// window as a reference into quiet, so this order must stay.
struct ShownWindow {
    ScreenFixture screen;
    QuietWindow quiet{screen.state, screen.mainQueue};
    MainWindow& window = quiet.window;

    // Events are settled before the window is shown, so it starts from the fixture's state; the
    // fixed size and place give every test the same layout.
    explicit ShownWindow(std::string_view fixture = "ready") : screen(fixture) {
        settle();
        window.resize(1200, 800);
        window.move(140, 90);
        window.show();
    }

    // Keys and focus only reach an active window, so the result is checked by callers before
    // typing.
    bool activate(QWidget& top) {
        top.activateWindow();
        const bool active = QTest::qWaitForWindowActive(&top);
        settle();
        return active;
    }

    // Null when no child of that name exists yet.
    QWidget* settingsWindow() { return window.findChild<QWidget*>("settingsWindow"); }
};

// Tabs from stop to stop inside `top` until the chain comes round; the stops that look no different
// with the focus than with none at all (a page that takes the focus itself, for one). The picture of a
// stop takes in a few pixels around it, where rings and outlines are drawn.
QStringList stopsWithoutVisibleFocus(QWidget& top, int& stopCount) {
    std::vector<QWidget*> stops;
    // Tab is pressed on the focused widget, or on `top` when nothing has focus, until the focus is
    // lost or comes back to a stop already seen; 80 presses cap a chain that never comes round.
    for (int step = 0; step < 80; ++step) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : &top, Qt::Key_Tab);
        settle();
        QWidget* stop = QApplication::focusWidget();
        if (!stop || std::ranges::find(stops, stop) != stops.end()) {
            break;
        }
        stops.push_back(stop);
    }
    stopCount = static_cast<int>(stops.size());

    const auto picture = [&top](QWidget& stop) {
        // The stop's rectangle in window coordinates, widened by 4 px on each side and clipped to
        // the window, so a ring drawn just outside the widget is caught.
        const QRect around = QRect(stop.mapTo(&top, QPoint(0, 0)), stop.size()).adjusted(-4, -4, 4, 4);
        return top.grab(around.intersected(top.rect())).toImage();
    };
    QStringList unmarked;
    // Each stop is pictured with the focus and again with none; identical pictures mean the focus
    // leaves no mark, and the stop is listed by class and object name.
    for (QWidget* stop : stops) {
        stop->setFocus(Qt::TabFocusReason);
        settle();
        const QImage focused = picture(*stop);
        stop->clearFocus();
        settle();
        if (picture(*stop) == focused) {
            unmarked << QStringLiteral("%1 \"%2\"").arg(stop->metaObject()->className(), stop->objectName());
        }
    }
    return unmarked;
}

// Where the lines of `label` end when it is `width` wide: the offsets into its text.
std::vector<int> lineEnds(const QLabel& label, int width) {
    // Each line gets the full width, as a word-wrapping label gives it; each offset is one past
    // the last character on its line.
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    std::vector<int> ends;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ends.push_back(line.textStart() + line.textLength());
    }
    layout.endLayout();
    return ends;
}

}  // namespace

class ReachabilityTests : public QObject {
    Q_OBJECT

private slots:
    // Qt's bridge on Linux speaks a combo box's current value as its name; a screen reader finds the
    // name through the label relation, which is read here as the bridge reads it.
    void everyComboBoxIsNamedThroughItsLabel() {
        ShownWindow shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QStringList names;
        QStringList unlabelled;
        for (QComboBox* box : shown.window.findChildren<QComboBox*>()) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(box);
            QVERIFY(node);
            const auto labels = node->relations(QAccessible::Label);
            // Boxes with no label relation are collected and reported together, so one run names
            // every box that lacks a label.
            if (labels.isEmpty()) {
                unlabelled << box->objectName();
                continue;
            }
            names << labels.first().first->text(QAccessible::Name);
        }
        QVERIFY2(unlabelled.isEmpty(), qPrintable(unlabelled.join(", ")));
        // Sorted so the check does not depend on the order in which findChildren returns the
        // boxes.
        names.sort();
        QCOMPARE(names, QStringList({"Area", "Local AI model", "Lookback", "Sort", "Status", "Type"}));

        // The queue's labels stay out of view.
        auto* status = shown.window.findChild<QComboBox*>("statusPicker");
        QVERIFY(status->isVisible());
        auto* statusLabel = shown.window.findChild<QWidget*>("statusPickerLabel");
        QVERIFY(statusLabel && !statusLabel->isVisible());
    }

    void everyTabStopOfAPageShowsItsFocus_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<Section>("section");
        QTest::addColumn<int>("leastStops");
        // leastStops guards against a walk that finds too few stops, where an empty list of
        // unmarked stops would pass without proving anything.
        QTest::newRow("accounts") << "firstRun" << Section::accounts << 8;
        QTest::newRow("accounts, gmail ready") << "ready" << Section::accounts << 8;
        QTest::newRow("privacy") << "ready" << Section::privacy << 2;
        QTest::newRow("feedback") << "ready" << Section::feedback << 5;
    }

    void everyTabStopOfAPageShowsItsFocus() {
        QFETCH(QString, fixture);
        QFETCH(Section, section);
        QFETCH(int, leastStops);
        ShownWindow shown(fixture.toStdString());
        // The section is switched before activation, so the walk starts on that page.
        shown.screen.state.published().setSection(section);
        QVERIFY(shown.activate(shown.window));
        int stops = 0;
        const QStringList unmarked = stopsWithoutVisibleFocus(shown.window, stops);
        QVERIFY2(stops >= leastStops, qPrintable(QString::number(stops)));
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(", ")));
    }

    void everyTabStopOfTheGmailGuideShowsItsFocus() {
        GmailConnectionGuide guide(
            GmailConnectionGuide::Client::shipped, [] {}, [] {});
        guide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&guide));
        guide.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&guide));
        int stops = 0;
        const QStringList unmarked = stopsWithoutVisibleFocus(guide, stops);
        QVERIFY2(stops >= 2, qPrintable(QString::number(stops)));
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(", ")));
    }

    void theFeedbackTextBoxIsNamedAndRingedWhileFocused() {
        ShownWindow shown;
        shown.screen.state.published().setSection(Section::feedback);
        QVERIFY(shown.activate(shown.window));
        auto* editor = shown.window.findChild<QPlainTextEdit*>("feedbackEditor");
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(QAccessible::queryAccessibleInterface(editor)->text(QAccessible::Name), "Feedback");

        // The box around the editor changes with the focus; the editor's own caret is left out.
        QWidget& box = *editor->parentWidget();
        // Focus goes first to a neighbouring toggle, so the picture without focus shows the box
        // drawn normally but unfocused.
        shown.window.findChild<QWidget*>("includeDiagnosticsToggle")->setFocus(Qt::TabFocusReason);
        settle();
        const QImage without = box.grab().toImage();
        editor->setFocus(Qt::TabFocusReason);
        settle();
        const QImage with = box.grab().toImage();
        QCOMPARE(with.size(), without.size());
        // The editor's geometry is in its parent's coordinates, the same as the box's picture, so
        // the editor's own pixels, caret included, can be skipped.
        const QRect inner = editor->geometry();
        int changed = 0;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                if (!inner.contains(x, y) && with.pixel(x, y) != without.pixel(x, y)) {
                    ++changed;
                }
            }
        }
        // More pixels must change than the box's perimeter, 2 × (width + height): for a 400 × 100
        // box, over 1000, about one ring's worth, not a few stray pixels.
        QVERIFY2(changed > 2 * (with.width() + with.height()), qPrintable(QString::number(changed)));
    }

    // The sentences that name a file or folder to put in place: selected and copied as they read, and
    // broken only between a path's folders, never inside a name.
    void thePathsToActOnCopyAsTheyReadAndStayWholeOnTheirLines() {
        ShownWindow shown("firstRun");
        // Both paths sit under the home folder; the sentences are expected to name them as
        // UserFolders::shown writes them.
        shown.screen.state.messagesDatabasePath = UserFolders::home() / "Mac-copy" / "Messages" / "chat-2024.db";
        shown.screen.state.dataFolderPath = UserFolders::home() / ".local" / "share" / "nudgerly";
        // Messages not found and no Gmail client: both rows say where to put the file.
        PublishedState state = stateFixture("firstRun", shown.screen.clock.now());
        state.gmailStatus = {.clientProblem = GmailError::missingOAuthClient(shown.screen.state.dataFolderPath).what()};
        state.section = Section::accounts;
        shown.screen.state.published().replaceAll(std::move(state));
        QVERIFY(shown.activate(shown.window));
        const QString database = QString::fromStdString(UserFolders::shown(shown.screen.state.messagesDatabasePath));
        const QString client = QString::fromStdString(
            UserFolders::shown(shown.screen.state.dataFolderPath / OAuthClientFile::dataFileName));
        const QWidget& page = shown.window.page(Section::accounts);

        // Every row's sentence with a path in it (a run from "/" or "~/" to the next space).
        static const QRegularExpression pathToken(QStringLiteral("(?:^|\\s)(~?/\\S+)"));
        QStringList paths;
        for (QLabel* label : page.findChildren<QLabel*>("detailLabel")) {
            // The accessible name holds the sentence as given, and label->text() is what is laid
            // out and may differ from it. So the copy is compared with the name, and line breaks
            // are measured on the text.
            const QString sentence = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
            if (!pathToken.match(sentence).hasMatch() || !label->isVisible()) {
                continue;
            }
            paths << pathToken.match(sentence).captured(1);
            QVERIFY2(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse), qPrintable(sentence));
            // The label is selectable by mouse but kept out of the tab chain.
            QVERIFY(!(label->focusPolicy() & Qt::TabFocus));

            // Cleared first, so text left on the clipboard cannot match the sentence by chance.
            QGuiApplication::clipboard()->clear();
            label->setFocus(Qt::MouseFocusReason);
            label->setSelection(0, static_cast<int>(label->text().size()));
            QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(QGuiApplication::clipboard()->text(), sentence);

            const QString shownText = label->text();
            const QRegularExpressionMatch shownPath = pathToken.match(shownText);
            const auto start = static_cast<int>(shownPath.capturedStart(1));
            const auto end = static_cast<int>(shownPath.capturedEnd(1));
            QVERIFY(start >= 0 && end > start);
            QStringList broken;
            for (int width = 60; width <= 520; width += 3) {
                for (const int at : lineEnds(*label, width)) {
                    // A line end strictly inside the path is a break in it, allowed only straight
                    // after a '/'. For "~/a/bc" at 0..6, an end at 4 follows '/' and passes; one
                    // at 5 splits "bc" and is recorded as "~/a/b|c".
                    if (at > start && at < end && shownText[at - 1] != '/') {
                        broken << QStringLiteral("%1 px: %2|%3")
                                      .arg(width)
                                      .arg(shownText.mid(start, at - start), shownText.mid(at, end - at));
                    }
                }
            }
            // Only the first six breaks are printed.
            QVERIFY2(broken.isEmpty(), qPrintable(broken.mid(0, 6).join('\n')));
        }
        const auto names = [&paths](const QString& path) {
            // The comparison uses startsWith, since the captured run goes on to the next space and
            // may carry a trailing full stop past the path.
            return std::ranges::any_of(paths, [&path](const QString& shown) { return shown.startsWith(path); });
        };
        QVERIFY2(names(database) && names(client), qPrintable(paths.join(", ")));
    }

    void theSettingsWindowOpensCentredOverTheWindowAndClosesByKey() {
        ShownWindow shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        shown.window.findChild<QAction*>("settingsAction")->trigger();
        settle();
        QWidget* settings = shown.settingsWindow();
        QVERIFY(settings && settings->isVisible());
        const auto centred = [&] {
            const QPoint offset = settings->frameGeometry().center() - shown.window.frameGeometry().center();
            return std::abs(offset.x()) <= 2 && std::abs(offset.y()) <= 2;
        };
        QVERIFY2(centred(), qPrintable(QStringLiteral("settings at %1,%2").arg(settings->x()).arg(settings->y())));

        QVERIFY(shown.activate(*settings));
        QTest::keyClick(settings, Qt::Key_Escape);
        settle();
        QVERIFY(!settings->isVisible());

        // Opened again from a window moved elsewhere, it follows it.
        shown.window.move(300, 160);
        settle();
        shown.window.findChild<QAction*>("settingsAction")->trigger();
        settle();
        QVERIFY(settings->isVisible());
        QVERIFY(centred());
        QVERIFY(shown.activate(*settings));
        int stops = 0;
        const QStringList unmarked = stopsWithoutVisibleFocus(*settings, stops);
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(", ")));
        // Ctrl+W is sent to the widget holding focus after the walk, so closing by key is tried
        // from a stop inside the window, not from the window itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
        settle();
        QVERIFY(!settings->isVisible());
    }
};

NUDGERLY_UI_TEST(ReachabilityTests);

}  // namespace nudgerly::test

#include "ReachabilityTests.moc"
