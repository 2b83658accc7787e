#include "ui/kit/CurrentRowFocus.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QEvent>

namespace nudgerly {
namespace {

class CurrentRowOnFocus : public QObject {
public:
    explicit CurrentRowOnFocus(QAbstractItemView& view) : QObject(&view), view_(view) {}

    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            // After the view's own focus is told, which follows this event.
            QMetaObject::invokeMethod(
                this, [this] { tell(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void tell() {
        const QModelIndex current = view_.currentIndex();
        if (!QAccessible::isActive() || !view_.hasFocus() || !current.isValid()) {
            return;
        }
        QAccessibleEvent focus(&view_, QAccessible::Focus);
        focus.setChild(current.row());  // a list's child: its row, as no row is hidden
        QAccessible::updateAccessibility(&focus);
    }

    QAbstractItemView& view_;
};

}  // namespace

void speakCurrentRowOnFocus(QAbstractItemView& view) {
    view.installEventFilter(new CurrentRowOnFocus(view));
}

}  // namespace nudgerly
