// Usage: dbus-run-session -- reader_tests [Qt Test options]. Starts a private X server, shows the real
// window on it through Qt's X11 platform with its accessibility bridge on, and reads the window over
// the accessibility bus of the session bus it runs in.
#include <cstdio>
#include <cstdlib>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QTemporaryDir>
#include <QTest>

#include "PrivateDisplayRun.h"
#include "ReaderNameTests.h"

int main(int argc, char** argv) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        std::fprintf(stderr, "Run this under dbus-run-session: it needs a session bus of its own.\n");
        return 1;
    }
    // Before the application exists: Qt decides at start whether to bring up its bridge.
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    return nudgerly::test::runOnPrivateDisplay(argc, argv, [](int count, char** values) {
        // The accessibility bus's socket goes to a folder of this run: the launcher otherwise puts it in
        // one place for every run of the user, where a test running beside this one would take it.
        const QTemporaryDir runtime;
        using Environment = QMap<QString, QString>;
        qDBusRegisterMetaType<Environment>();
        QDBusMessage update = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                             "org.freedesktop.DBus", "UpdateActivationEnvironment");
        update << QVariant::fromValue(Environment{{QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()}});
        if (QDBusConnection::sessionBus().call(update).type() != QDBusMessage::ReplyMessage) {
            std::fprintf(stderr, "The session bus did not take the accessibility bus's folder.\n");
            return 1;
        }
        nudgerly::test::ReaderNameTests names;
        return QTest::qExec(&names, count, values);
    });
}
