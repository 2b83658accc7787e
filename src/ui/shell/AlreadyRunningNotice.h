#pragma once

namespace nudgerly {

// What a start says when another Nudgerly runs over the same files and its window could not be
// brought up. Started from the desktop's menu there is no terminal to read, so the sentence is shown
// in a box as well as written to the error output.
inline constexpr const char* alreadyRunningSentence = "Nudgerly is already running.";

// Whether this process can show a window: a display is named, or Qt is told which platform to use.
// Without one, making the application would end the process.
bool canShowWindows();

// Shows the sentence in a box titled "Nudgerly" and returns once the user closes it, or once
// `quitDescriptor` (when not -1) becomes readable: a quit signal still ends the process. Needs the
// QApplication.
void tellAlreadyRunning(int quitDescriptor = -1);

}  // namespace nudgerly
