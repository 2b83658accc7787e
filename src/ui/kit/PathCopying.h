#pragma once

class QLabel;

namespace nudgerly {

// Makes a label's text selectable by mouse and keyboard, and every copy of it (Ctrl+C, the context
// menu, the X11 selection) leave out the joiners that withWholeFileNames puts into paths, so a copied
// path can be pasted as it is. The label keeps its own selecting; only copying is taken over.
void makeSelectableWithWholePaths(QLabel& label);

}  // namespace nudgerly
