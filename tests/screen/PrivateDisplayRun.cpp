/*
 * Holds the Xvfb server in an optional so that a failed start is printed and ends the run with 1.
 * The display and the xcb platform are set in the environment before any QApplication reads them.
 */
#include "PrivateDisplayRun.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include <QApplication>

#include "XvfbServer.h"
#include "statefakes/ScreenFixture.h"
#include "ui/kit/Look.h"

namespace nudgerly::test {

int runOnPrivateDisplay(int argc, char** argv, const std::function<int(int, char**)>& tests) {
    std::optional<XvfbServer> server;
    try {
        server.emplace();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    setenv("DISPLAY", server->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    pinScreenEnvironment();
    int failures = 0;
    {
        // Scoped so that the application closes before the server stops.
        QApplication app(argc, argv);
        Look::apply();
        failures = tests(argc, argv);
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace nudgerly::test
