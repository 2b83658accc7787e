// Usage: dbus-run-session -- reader_tests [Qt Test options]. Starts a private X server, shows the real
// window on it through Qt's X11 platform with its accessibility bridge on, and reads the window over
// the accessibility bus of the session bus it runs in.
#include <cstdio>
#include <cstdlib>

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
        nudgerly::test::ReaderNameTests names;
        return QTest::qExec(&names, count, values);
    });
}
