// Usage: screen_tests [Qt Test options]. Starts a private X server, shows the real window on it
// through Qt's X11 platform and measures what the server holds.
#include <QTest>

#include "ButtonContrastTests.h"
#include "PrivateDisplayRun.h"
#include "TextContrastTests.h"

int main(int argc, char** argv) {
    return nudgerly::test::runOnPrivateDisplay(argc, argv, [](int count, char** values) {
        nudgerly::test::ButtonContrastTests buttons;
        int failures = QTest::qExec(&buttons, count, values);
        nudgerly::test::TextContrastTests texts;
        failures += QTest::qExec(&texts, count, values);
        return failures;
    });
}
