#pragma once

#include "ui/kit/WrapLabel.h"

namespace nudgerly {

// A wrapping text the user can select and copy, for sentences that name something to act on, such as a
// file to put in place. Its paths break only between folders (PathText); what is copied (Ctrl+C, the
// context menu, the X11 selection) and what a screen reader hears is the text as given, without the
// joiners that hold the paths together. Clicking it takes the focus; Tab passes it by.
class CopyableLabel : public WrapLabel {
    Q_OBJECT

public:
    explicit CopyableLabel(TextStyle style = TextStyle::body, Tone tone = Tone::primary, QWidget* parent = nullptr);

    void setSentence(const QString& text);
    // The text as given to setSentence.
    QString sentence() const;
};

}  // namespace nudgerly
