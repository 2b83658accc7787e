/*
 * Tests the box a second start shows. In the first test, a zero-delay timer set before
 * tellAlreadyRunning fires inside the box's modal loop, records what the box says and clicks OK;
 * the captures are checked only after the call returns. The quit test hands in the read end of a
 * pipe that already holds one byte, with nothing to click the box. KeptVariable saves environment
 * variables and puts them back afterwards, so canShowWindows can be tried against platform
 * settings without changing the environment of later tests.
 */
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include "core/UniqueFd.h"
#include "ui/UiTest.h"
#include "ui/kit/ConfirmDialog.h"
#include "ui/shell/AlreadyRunningNotice.h"

namespace nudgerly::test {
namespace {

// An environment variable as it was, put back when this goes.
class KeptVariable {
public:
    // Both whether the variable is set and its value are kept, since qgetenv gives an empty value
    // for an unset variable and one set to empty alike, and the two are put back differently.
    explicit KeptVariable(const char* name)
        : name_(name), set_(qEnvironmentVariableIsSet(name)), value_(qgetenv(name)) {}
    // Several KeptVariables in one scope are put back in reverse order of declaration; a variable
    // that was unset at the start is removed, not set to empty.
    ~KeptVariable() {
        if (set_) {
            qputenv(name_, value_);
        } else {
            qunsetenv(name_);
        }
    }
    // Not copyable: two copies would each put the variable back when destroyed.
    KeptVariable(const KeptVariable&) = delete;
    KeptVariable& operator=(const KeptVariable&) = delete;

private:
    // Only the pointer is held, so the name must outlive the object, as a string literal does.
    const char* name_;
    bool set_;
    QByteArray value_;
};

}  // namespace

// The box a second start shows when the running program's window cannot be brought up.
class AlreadyRunningNoticeTests : public QObject {
    Q_OBJECT

private slots:
    void theBoxSaysSoAndReturnsOnceClosed() {
        QString title;
        QString text;
        QStringList buttons;
        // Runs inside the box's own event loop, once it is up.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->objectName(), "alreadyRunning");
            QVERIFY(box->isVisible());
            title = box->windowTitle();
            text = box->informativeText();
            for (const QAbstractButton* button : box->buttons()) {
                buttons << button->text();
            }
            // Closing the box ends its event loop; without this click, tellAlreadyRunning below
            // would never return.
            QTest::mouseClick(box->buttonTitled("OK"), Qt::LeftButton);
        });
        // Blocks in the box's modal loop until the timer's lambda has run and closed it.
        tellAlreadyRunning(alreadyRunningMessage(false));
        QCOMPARE(title, "Nudgerly");
        QCOMPARE(text, "Nudgerly is already running. It is not responding.");
        QCOMPARE(buttons, QStringList{"OK"});
        QVERIFY(!QApplication::activeModalWidget());
    }

    void aQuitSignalClosesTheBox() {
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        const UniqueFd readEnd(ends[0]);
        const UniqueFd writeEnd(ends[1]);
        // Written before the call, so the descriptor is readable from the moment the box opens;
        // the test then expects the call to return with no modal widget left, without any click.
        QCOMPARE(::write(writeEnd.get(), "q", 1), ssize_t{1});  // a signal that arrived as the box opens
        tellAlreadyRunning(alreadyRunningMessage(true), readEnd.get());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Offscreen and minimal (scripts, services) draw nowhere: a box there would never be closed.
    void onlyAPlatformThatDrawsSomewhereShowsTheBox() {
        const KeptVariable platform("QT_QPA_PLATFORM");
        const KeptVariable display("DISPLAY");
        const KeptVariable wayland("WAYLAND_DISPLAY");
        // WAYLAND_DISPLAY is cleared and DISPLAY set, so each case turns on QT_QPA_PLATFORM alone.
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("DISPLAY", ":0");
        // A value lists platforms separated by ';', with options after ':'. As the cases read, the
        // box is shown unless every entry is offscreen or minimal: "offscreen;xcb" shows it,
        // "minimal;offscreen" does not, and an empty value shows it.
        const QList<std::pair<QByteArray, bool>> cases{
            {"", true},
            {"xcb", true},
            {"wayland;xcb", true},
            {"offscreen", false},
            {"minimal", false},
            {"offscreen:fontengine=freetype", false},
            {"minimal;offscreen", false},
            {"offscreen;xcb", true},
        };
        for (const auto& [value, shows] : cases) {
            qputenv("QT_QPA_PLATFORM", value);
            QVERIFY2(canShowWindows() == shows, value.constData());
        }
        // With neither a display nor a platform named, the expected answer is false.
        qunsetenv("DISPLAY");
        qunsetenv("QT_QPA_PLATFORM");
        QVERIFY(!canShowWindows());
    }
};

NUDGERLY_UI_TEST(AlreadyRunningNoticeTests);

}  // namespace nudgerly::test

#include "AlreadyRunningNoticeTests.moc"
