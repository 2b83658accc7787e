#pragma once

class QAbstractItemView;

namespace nudgerly {

// Tells screen readers the current row of `view` each time the view takes focus. Qt tells them only
// that the list has focus, so a reader names the list and never the row its ring is on.
void speakCurrentRowOnFocus(QAbstractItemView& view);

}  // namespace nudgerly
