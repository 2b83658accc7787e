/*
 * Builds the words for a second start, decides from the environment whether a window can be seen,
 * and shows the words in a modal box that a quit descriptor can also close.
 */
#include "ui/shell/AlreadyRunningNotice.h"

#include <memory>

#include <QSocketNotifier>
#include <QStringList>
#include <QtGlobal>

#include "ui/kit/ConfirmDialog.h"

namespace nudgerly {
namespace {

// Platforms that draw nowhere a person looks.
bool drawsNowhere(const QString& platform) {
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace

std::string alreadyRunningMessage(bool responding) {
    std::string message = alreadyRunningSentence;
    if (!responding) {
        message += ' ';
        message += notRespondingSentence;
    }
    return message;
}

bool canShowWindows() {
    // "name:options", or several such tried in turn ("wayland;xcb").
    const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    // An explicit platform list takes precedence over the display variables; it allows windows if
    // any entry names a platform other than offscreen or minimal, so "offscreen;xcb" gives true.
    if (!platforms.isEmpty()) {
        for (const QString& platform : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!drawsNowhere(platform.section(QLatin1Char(':'), 0, 0).trimmed())) {
                return true;
            }
        }
        return false;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void tellAlreadyRunning(const std::string& message, int quitDescriptor) {
    ConfirmDialog box(QStringLiteral("Nudgerly"), QString::fromStdString(message),
                      {{.title = QStringLiteral("OK"), .role = ConfirmButton::Role::cancel}});
    box.setObjectName(QStringLiteral("alreadyRunning"));
    std::unique_ptr<QSocketNotifier> quit;
    if (quitDescriptor >= 0) {
        // The notifier is owned by this function and outlives exec, so it is destroyed with the
        // box on return; becoming readable rejects the box, which ends exec.
        quit = std::make_unique<QSocketNotifier>(quitDescriptor, QSocketNotifier::Read);
        QObject::connect(quit.get(), &QSocketNotifier::activated, &box, [&box] { box.done(QDialog::Rejected); });
    }
    box.exec();
}

}  // namespace nudgerly
