#pragma once

#include <string>

namespace nudgerly {

// What a start says when another Nudgerly runs over the same files and its window could not be
// brought up. Started from the desktop's menu there is no terminal to read, so the words are shown
// in a box as well as written to the error output.
inline constexpr const char* alreadyRunningSentence = "Nudgerly is already running.";
// Added when the running one was reached but did not answer: waiting for it will not help.
inline constexpr const char* notRespondingSentence = "It is not responding.";

// The words for a start that found another Nudgerly running; `responding` is false when it was
// reached and did not answer.
std::string alreadyRunningMessage(bool responding);

// Whether this process can show a window a person sees: a display is named, or Qt is told to use a
// platform that draws on one. Without a display, making the application would end the process; on
// the offscreen and minimal platforms, a box would wait for a click no one can give.
bool canShowWindows();

// Shows `message` in a box titled "Nudgerly" and returns once the user closes it, or once
// `quitDescriptor` (when not -1) becomes readable: a quit signal still ends the process. Needs the
// QApplication.
void tellAlreadyRunning(const std::string& message, int quitDescriptor = -1);

}  // namespace nudgerly
