#pragma once

#include <initializer_list>

class QWidget;

namespace nudgerly {

// Keeping keyboard focus where the user is when the control that holds it is hidden or disabled: Qt
// moves focus on along the tab chain then, often to another part of the window.

// The one of `controls` that holds its window's focus (also while a dialog over the window is active),
// or none.
QWidget* focusHolder(std::initializer_list<QWidget*> controls);

// Whether `control` can hold focus now: shown, enabled and taking focus by the keyboard.
bool canHoldFocus(const QWidget& control);

// Once `left` can no longer hold focus, gives it to `successor` (the control that took its place), or
// when there is none that can, to the nearest control of its page before it in the tab chain, else
// after it.
void handFocusOn(QWidget& left, QWidget* successor);

}  // namespace nudgerly
