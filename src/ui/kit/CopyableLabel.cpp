#include "ui/kit/CopyableLabel.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>

#include "ui/kit/PathText.h"

namespace nudgerly {

CopyableLabel::CopyableLabel(TextStyle style, Tone tone, QWidget* parent) : WrapLabel(style, tone, parent) {
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void CopyableLabel::setSentence(const QString& text) {
    setText(withWholeFileNames(text));
    setAccessibleName(text);
}

QString CopyableLabel::sentence() const {
    return withoutJoiners(text());
}

void CopyableLabel::copy(bool toSelection) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!hasSelectedText() || (toSelection && !clipboard->supportsSelection())) {
        return;
    }
    clipboard->setText(withoutJoiners(selectedText()), toSelection ? QClipboard::Selection : QClipboard::Clipboard);
}

// Qt's own copy would take the joiners along; each place it copies is answered here after it.
void CopyableLabel::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy(false);
        event->accept();
        return;
    }
    WrapLabel::keyPressEvent(event);
    copy(true);
}

void CopyableLabel::mouseReleaseEvent(QMouseEvent* event) {
    WrapLabel::mouseReleaseEvent(event);
    copy(true);
}

void CopyableLabel::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("Copy"), this, [this] { copy(false); });
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelectedText());
    menu.addAction(QStringLiteral("Select All"), this, [this] { setSelection(0, static_cast<int>(text().size())); });
    menu.exec(event->globalPos());
}

}  // namespace nudgerly
