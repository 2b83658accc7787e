#include "ui/kit/FocusHandover.h"

#include <QWidget>

#include "ui/kit/PageFrame.h"

namespace nudgerly {
namespace {

// Where focus may go in place of `left`: its page, else its window.
const QWidget& scopeOf(const QWidget& left) {
    for (const QWidget* above = left.parentWidget(); above != nullptr; above = above->parentWidget()) {
        if (qobject_cast<const PageFrame*>(above) != nullptr) {
            return *above;
        }
    }
    return *left.window();
}

// The first control from `left` in one direction of the tab chain that can hold focus, within `scope`.
QWidget* nearestIn(QWidget& left, const QWidget& scope, bool forward) {
    for (QWidget* next = forward ? left.nextInFocusChain() : left.previousInFocusChain(); next != &left;
         next = forward ? next->nextInFocusChain() : next->previousInFocusChain()) {
        if (canHoldFocus(*next) && scope.isAncestorOf(next)) {
            return next;
        }
    }
    return nullptr;
}

}  // namespace

QWidget* focusHolder(std::initializer_list<QWidget*> controls) {
    for (QWidget* control : controls) {
        if (control != nullptr && control->window()->focusWidget() == control) {
            return control;
        }
    }
    return nullptr;
}

bool canHoldFocus(const QWidget& control) {
    return control.isVisible() && control.isEnabled() && (control.focusPolicy() & Qt::TabFocus) != 0;
}

void handFocusOn(QWidget& left, QWidget* successor) {
    if (canHoldFocus(left)) {
        return;
    }
    QWidget* next = successor;
    if (next == nullptr || !canHoldFocus(*next)) {
        const QWidget& scope = scopeOf(left);
        next = nearestIn(left, scope, false);
        if (next == nullptr) {
            next = nearestIn(left, scope, true);
        }
    }
    if (next != nullptr) {
        next->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace nudgerly
