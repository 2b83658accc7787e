#include "ui/kit/FocusHandover.h"

#include <QWidget>

namespace nudgerly {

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
        next = left.previousInFocusChain();
        while (next != &left && !(canHoldFocus(*next) && next->window() == left.window())) {
            next = next->previousInFocusChain();
        }
    }
    if (next != &left) {
        next->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace nudgerly
