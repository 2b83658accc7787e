#pragma once

#include <QAccessibleWidget>

class QComboBox;

namespace nudgerly {

// A combo box that is not editable, as a screen reader on Linux reads it: named by its label, with its
// current value as its text. Qt's own gives the value as the name, which readers set aside for the
// label, and offers the value nowhere else, so the value was never heard. Readers take a combo box's
// text as its value when it has no selection of its own to offer, as here.
class ComboBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ComboBoxAccessible(QComboBox& box);

    // For QAccessible::installFactory: this interface for a combo box that is not editable.
    static QAccessibleInterface* create(const QString& className, QObject* object);

    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;

    QStringList actionNames() const override;
    void doAction(const QString& action) override;
    QStringList keyBindingsForAction(const QString& action) const override;

    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    QComboBox& box() const;
};

// Gives `box` the interface above and tells readers each new value as a change of its text.
void speakValueOf(QComboBox& box);

}  // namespace nudgerly
