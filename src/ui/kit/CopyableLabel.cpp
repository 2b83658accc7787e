/*
 * Shows a sentence with its paths kept whole on screen, while the accessible name and sentence()
 * carry the text without joiners.
 */
#include "ui/kit/CopyableLabel.h"

#include "ui/kit/PathCopying.h"
#include "ui/kit/PathText.h"

namespace nudgerly {

CopyableLabel::CopyableLabel(TextStyle style, Tone tone, QWidget* parent) : WrapLabel(style, tone, parent) {
    makeSelectableWithWholePaths(*this);
}

void CopyableLabel::setSentence(const QString& text) {
    setText(withWholeFileNames(text));
    // The raw text is set as the accessible name, so a screen reader hears no joiners.
    setAccessibleName(text);
}

QString CopyableLabel::sentence() const {
    return withoutJoiners(text());
}

}  // namespace nudgerly
