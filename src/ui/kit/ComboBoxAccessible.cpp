/*
 * Gives a non-editable combo box an accessible interface. Its name comes from QAccessibleWidget,
 * and its current text is offered as its value and through a read-only text interface with no
 * selection or caret. speakValueOf installs the factory, deletes any interface of another kind
 * already cached for the box, and then sends a text update event on each change of the current
 * text, carrying the old and the new text.
 */
#include "ui/kit/ComboBoxAccessible.h"

#include <QAbstractItemView>
#include <QComboBox>

namespace nudgerly {

// Reports the ComboBox role for the widget.
ComboBoxAccessible::ComboBoxAccessible(QComboBox& box) : QAccessibleWidget(&box, QAccessible::ComboBox) {}

QAccessibleInterface* ComboBoxAccessible::create(const QString& /*className*/, QObject* object) {
    auto* box = qobject_cast<QComboBox*>(object);
    if (box == nullptr || box->isEditable()) {
        return nullptr;  // an editable one offers its line edit's text: Qt's own serves it
    }
    return new ComboBoxAccessible(*box);
}

QComboBox& ComboBoxAccessible::box() const {
    // The cast holds because create builds this interface only for a QComboBox.
    return *static_cast<QComboBox*>(widget());
}

void* ComboBoxAccessible::interface_cast(QAccessible::InterfaceType type) {
    // Exposes the text interface so that readers can take the current text as the value.
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

// The list the popup shows, as Qt's own has it.
int ComboBoxAccessible::childCount() const {
    return 1;
}

QAccessibleInterface* ComboBoxAccessible::child(int index) const {
    // Only index 0 answers, with the popup's view; any other index gives null.
    return index == 0 ? QAccessible::queryAccessibleInterface(box().view()) : nullptr;
}

int ComboBoxAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Any child other than the popup's view, and null, gives -1.
    return child != nullptr && child->object() == box().view() ? 0 : -1;
}

QString ComboBoxAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) {
        return box().currentText();
    }
    return QAccessibleWidget::text(kind);  // the name: the accessible name, else the label's text
}

QAccessible::State ComboBoxAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    // Expanded follows the popup view's visibility, so it changes as the popup opens and closes.
    state.expanded = box().view()->isVisible();
    state.readOnly = true;
    return state;
}

QStringList ComboBoxAccessible::actionNames() const {
    // Both actions do the same thing in doAction: toggle the popup.
    return {showMenuAction(), pressAction()};
}

void ComboBoxAccessible::doAction(const QString& action) {
    if (action != showMenuAction() && action != pressAction()) {
        return;
    }
    // Closes an open popup and opens a closed one.
    if (box().view()->isVisible()) {
        box().hidePopup();
    } else {
        box().showPopup();
    }
}

QStringList ComboBoxAccessible::keyBindingsForAction(const QString& /*action*/) const {
    return {};
}

QString ComboBoxAccessible::text(int startOffset, int endOffset) const {
    // Uses the current text's offsets. For example, text(1, 4) of "Weekly" gives "eek".
    return box().currentText().mid(startOffset, endOffset - startOffset);
}

int ComboBoxAccessible::characterCount() const {
    // Must match text(), so readers can fetch the whole value with text(0, characterCount()).
    return static_cast<int>(box().currentText().size());
}

void ComboBoxAccessible::selection(int /*selectionIndex*/, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
}

// No selection is ever offered, which is the case in which readers take the text as the value.
int ComboBoxAccessible::selectionCount() const {
    return 0;
}

void ComboBoxAccessible::addSelection(int /*startOffset*/, int /*endOffset*/) {}

void ComboBoxAccessible::removeSelection(int /*selectionIndex*/) {}

void ComboBoxAccessible::setSelection(int /*selectionIndex*/, int /*startOffset*/, int /*endOffset*/) {}

int ComboBoxAccessible::cursorPosition() const {
    return 0;
}

void ComboBoxAccessible::setCursorPosition(int /*position*/) {}

// No character geometry is given: the empty rectangle and the -1 below tell readers there is none.
QRect ComboBoxAccessible::characterRect(int /*offset*/) const {
    return {};
}

int ComboBoxAccessible::offsetAtPoint(const QPoint& /*point*/) const {
    return -1;
}

void ComboBoxAccessible::scrollToSubstring(int /*startIndex*/, int /*endIndex*/) {}

QString ComboBoxAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = offset;
    *endOffset = offset;
    // No attributes: the run is collapsed to the offset itself.
    return {};
}

void speakValueOf(QComboBox& box) {
    if (box.isEditable()) {
        return;
    }
    QAccessible::installFactory(&ComboBoxAccessible::create);  // once: a second install is ignored
    // An interface made before the factory was installed stays cached for the box: dropped, the next
    // one asked for is this kind.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&box);
    // Only an interface of another kind is deleted; one of this kind already in the cache is kept.
    if (made != nullptr && dynamic_cast<ComboBoxAccessible*>(made) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    QObject::connect(&box, &QComboBox::currentTextChanged, &box,
                     [&box, shown = box.currentText()](const QString& text) mutable {
                         if (text == shown) {
                             return;
                         }
                         // Reports the whole old text, from offset 0, as replaced by the new text.
                         QAccessibleTextUpdateEvent change(&box, 0, shown, text);
                         QAccessible::updateAccessibility(&change);
                         shown = text;
                     });
}

}  // namespace nudgerly
