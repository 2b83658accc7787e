// Usage: dbus-run-session -- reader_tests [Qt Test options]. Starts a private X server, shows the real
// window on it through Qt's X11 platform with its accessibility bridge on, and reads the window over
// the accessibility bus of the session bus it runs in.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include <QApplication>
#include <QTest>

#include "ReaderNameTests.h"
#include "XvfbServer.h"
#include "statefakes/ScreenFixture.h"
#include "ui/kit/Look.h"

int main(int argc, char** argv) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        std::fprintf(stderr, "Run this under dbus-run-session: it needs a session bus of its own.\n");
        return 1;
    }
    std::optional<nudgerly::test::XvfbServer> server;
    try {
        server.emplace();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    setenv("DISPLAY", server->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    nudgerly::test::pinScreenEnvironment();
    int failures = 0;
    {
        QApplication app(argc, argv);
        nudgerly::Look::apply();
        nudgerly::test::ReaderNameTests names;
        failures = QTest::qExec(&names, argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
