#include "ui/shell/AlreadyRunningNotice.h"

#include <memory>

#include <QSocketNotifier>
#include <QtGlobal>

#include "ui/kit/ConfirmDialog.h"

namespace nudgerly {

bool canShowWindows() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

void tellAlreadyRunning(int quitDescriptor) {
    ConfirmDialog box(QStringLiteral("Nudgerly"), QString::fromUtf8(alreadyRunningSentence),
                      {{.title = QStringLiteral("OK"), .role = ConfirmButton::Role::cancel}});
    box.setObjectName(QStringLiteral("alreadyRunning"));
    std::unique_ptr<QSocketNotifier> quit;
    if (quitDescriptor >= 0) {
        quit = std::make_unique<QSocketNotifier>(quitDescriptor, QSocketNotifier::Read);
        QObject::connect(quit.get(), &QSocketNotifier::activated, &box, [&box] { box.done(QDialog::Rejected); });
    }
    box.exec();
}

}  // namespace nudgerly
