#include "ui/kit/PathCopying.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>

#include "ui/kit/PathText.h"

namespace nudgerly {
namespace {

// Watches one label: Qt's own copy would take the joiners along, so each place it copies is answered
// here, the X11 selection after the label has handled the event.
class JoinerFreeCopy : public QObject {
public:
    static constexpr const char* name = "joinerFreeCopy";

    explicit JoinerFreeCopy(QLabel& label) : QObject(&label), label_(label) {
        setObjectName(QString::fromLatin1(name));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &label_) {
            return false;
        }
        switch (event->type()) {
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
                    copy(false);
                    return true;
                }
                copySelectionOnceHandled();  // a selection made by keys goes to the X11 selection
                return false;
            case QEvent::MouseButtonRelease: copySelectionOnceHandled(); return false;
            case QEvent::ContextMenu: menu(*static_cast<QContextMenuEvent*>(event)); return true;
            default: return false;
        }
    }

private:
    // The label's own handling of the event puts the joiners into the X11 selection: this comes after.
    void copySelectionOnceHandled() {
        QMetaObject::invokeMethod(
            this, [this] { copy(true); }, Qt::QueuedConnection);
    }

    void copy(bool toSelection) const {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!label_.hasSelectedText() || (toSelection && !clipboard->supportsSelection())) {
            return;
        }
        clipboard->setText(withoutJoiners(label_.selectedText()),
                           toSelection ? QClipboard::Selection : QClipboard::Clipboard);
    }

    void menu(const QContextMenuEvent& event) {
        QMenu menu(&label_);
        QAction* copyAction = menu.addAction(QStringLiteral("Copy"), this, [this] { copy(false); });
        copyAction->setShortcut(QKeySequence::Copy);
        copyAction->setEnabled(label_.hasSelectedText());
        menu.addAction(QStringLiteral("Select All"), this,
                       [this] { label_.setSelection(0, static_cast<int>(label_.text().size())); });
        menu.exec(event.globalPos());
    }

    QLabel& label_;
};

}  // namespace

void makeSelectableWithWholePaths(QLabel& label) {
    label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (!label.findChild<QObject*>(QString::fromLatin1(JoinerFreeCopy::name), Qt::FindDirectChildrenOnly)) {
        label.installEventFilter(new JoinerFreeCopy(label));
    }
}

}  // namespace nudgerly
