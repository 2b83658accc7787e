#pragma once

#include <functional>

namespace nudgerly::test {

// The body of a screen test program: starts a private X server, points Qt's X11 platform at it,
// pins the look, and runs `tests` inside an application on it. Returns the program's exit code: 1
// when the server cannot start or any test failed.
int runOnPrivateDisplay(int argc, char** argv, const std::function<int(int, char**)>& tests);

}  // namespace nudgerly::test
