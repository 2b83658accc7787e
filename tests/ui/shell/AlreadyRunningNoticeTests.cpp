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
            QTest::mouseClick(box->buttonTitled("OK"), Qt::LeftButton);
        });
        tellAlreadyRunning();
        QCOMPARE(title, "Nudgerly");
        QCOMPARE(text, "Nudgerly is already running.");
        QCOMPARE(buttons, QStringList{"OK"});
        QVERIFY(!QApplication::activeModalWidget());
    }

    void aQuitSignalClosesTheBox() {
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        const UniqueFd readEnd(ends[0]);
        const UniqueFd writeEnd(ends[1]);
        QCOMPARE(::write(writeEnd.get(), "q", 1), ssize_t{1});  // a signal that arrived as the box opens
        tellAlreadyRunning(readEnd.get());
        QVERIFY(!QApplication::activeModalWidget());
    }
};

NUDGERLY_UI_TEST(AlreadyRunningNoticeTests);

}  // namespace nudgerly::test

#include "AlreadyRunningNoticeTests.moc"
