// Loaded into the real program by the start-up test (LD_PRELOAD): it reads the window as a person
// sees it, finding widgets by their object names, and writes what it sees to the file named by
// NUDGERLY_UI_PROBE_REPORT, afresh whenever that changes. It never acts on the window; the test
// clicks through the X server. Lines are tab-separated:
//   exposed 0|1          the main window is on screen
//   active 0|1           the application has the focus
//   alert 0|1            a message box is shown
//   page NAME            the object name of the page shown
//   selected LABEL       the sidebar's chosen row
//   row LABEL X Y        a sidebar row and the screen point at its middle
//   title TEXT           the queue's title ("Queue", "Completed")
//   items N              rows of the queue list
//   activity TEXT        the activity bar's status
//   empty TEXT           the title of the queue's empty state, when shown
//   button TEXT X Y 0|1  a shown button of that empty state, its middle, and whether it is enabled
//   action TEXT X Y      the shown item's completion button ("Mark completed", "Restore") and its middle
// Without a main window (a start that found another one running), a shown message box instead:
//   box TITLE MESSAGE    its title and message
//   boxButton TEXT X Y   each of its buttons and its middle
// Apart from the report, the main thread's answer, which comes only while it turns: what the test
// writes to the report's name followed by ".ping" is copied, within a few milliseconds, to ".pong".
#include <cstdlib>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int intervalMilliseconds = 20;
constexpr int pingIntervalMilliseconds = 2;

QString point(const QWidget& widget, const QPoint& local) {
    const QPoint global = widget.mapToGlobal(local);
    return QString::number(global.x()) + '\t' + QString::number(global.y());
}

QWidget* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("mainWindow")) {
            return widget;
        }
    }
    return nullptr;
}

// A start that found another one running shows a message box and no main window.
QStringList seenBox() {
    QStringList lines;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const auto* box = qobject_cast<const QMessageBox*>(widget);
        if (!box || !box->isVisible()) {
            continue;
        }
        lines << QStringLiteral("box\t") + box->windowTitle() + '\t' + box->informativeText();
        for (const QAbstractButton* button : box->buttons()) {
            lines << QStringLiteral("boxButton\t") + button->text() + '\t' + point(*button, button->rect().center());
        }
    }
    return lines;
}

QStringList seen() {
    QWidget* window = mainWindow();
    if (!window) {
        return seenBox();
    }
    QStringList lines;
    const bool exposed = window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
    lines << QStringLiteral("exposed\t") + (exposed ? '1' : '0');
    lines << QStringLiteral("active\t") + (QGuiApplication::applicationState() == Qt::ApplicationActive ? '1' : '0');
    bool alert = false;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        alert = alert || (widget->isVisible() && qobject_cast<const QMessageBox*>(widget));
    }
    lines << QStringLiteral("alert\t") + (alert ? '1' : '0');
    if (const auto* pages = window->findChild<QStackedWidget*>(QStringLiteral("pages"));
        pages && pages->currentWidget()) {
        lines << QStringLiteral("page\t") + pages->currentWidget()->objectName();
    }
    if (const auto* sidebar = window->findChild<QAbstractItemView*>(QStringLiteral("sidebarList"))) {
        lines << QStringLiteral("selected\t") + sidebar->currentIndex().data().toString();
        const QAbstractItemModel& rows = *sidebar->model();
        for (int row = 0; row < rows.rowCount(); ++row) {
            const QModelIndex index = rows.index(row, 0);
            lines << QStringLiteral("row\t") + index.data().toString() + '\t' +
                         point(*sidebar->viewport(), sidebar->visualRect(index).center());
        }
    }
    // The queue's labels draw their own text and name it for accessibility.
    if (const auto* title = window->findChild<QWidget*>(QStringLiteral("queueTitle"))) {
        lines << QStringLiteral("title\t") + title->accessibleName();
    }
    if (const auto* list = window->findChild<QAbstractItemView*>(QStringLiteral("queueList"))) {
        lines << QStringLiteral("items\t") + QString::number(list->isVisible() ? list->model()->rowCount() : 0);
    }
    if (const auto* activity = window->findChild<QWidget*>(QStringLiteral("activityText"))) {
        lines << QStringLiteral("activity\t") + activity->accessibleName();
    }
    if (const auto* complete = window->findChild<QPushButton*>(QStringLiteral("completeButton"));
        complete && complete->isVisible()) {
        lines << QStringLiteral("action\t") + complete->text() + '\t' + point(*complete, complete->rect().center());
    }
    if (const auto* empty = window->findChild<QWidget*>(QStringLiteral("emptyState")); empty && empty->isVisible()) {
        if (const auto* title = empty->findChild<QLabel*>(QStringLiteral("placeholderTitle"))) {
            lines << QStringLiteral("empty\t") + title->text();
        }
        for (const QPushButton* button : empty->findChildren<QPushButton*>()) {
            if (button->isVisible()) {
                lines << QStringLiteral("button\t") + button->text() + '\t' + point(*button, button->rect().center()) +
                             '\t' + (button->isEnabled() ? '1' : '0');
            }
        }
    }
    return lines;
}

void startProbe() {
    const char* path = std::getenv("NUDGERLY_UI_PROBE_REPORT");
    if (!path || !*path) {
        return;
    }
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(intervalMilliseconds);
    QObject::connect(timer, &QTimer::timeout, [file = QString::fromLocal8Bit(path), last = QByteArray()]() mutable {
        const QByteArray report = seen().join('\n').toUtf8() + '\n';
        if (report == last) {
            return;
        }
        QSaveFile out(file);  // the test never reads half a report
        if (out.open(QIODevice::WriteOnly) && out.write(report) == report.size() && out.commit()) {
            last = report;
        }
    });
    timer->start();

    auto* pinged = new QTimer(QCoreApplication::instance());
    pinged->setInterval(pingIntervalMilliseconds);
    QObject::connect(pinged, &QTimer::timeout, [file = QString::fromLocal8Bit(path), last = QByteArray()]() mutable {
        QFile ping(file + QStringLiteral(".ping"));
        if (!ping.open(QIODevice::ReadOnly)) {
            return;
        }
        const QByteArray asked = ping.readAll();
        if (asked == last) {
            return;
        }
        QSaveFile out(file + QStringLiteral(".pong"));
        if (out.open(QIODevice::WriteOnly) && out.write(asked) == asked.size() && out.commit()) {
            last = asked;
        }
    });
    pinged->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
