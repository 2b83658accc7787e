#pragma once

class QLabel;
class QString;
class QWidget;

namespace nudgerly {

// A control's name as screen readers hear it: the label it is the buddy of, which must be a sibling of
// the control. These give a control that label; a combo box also speaks its value after it
// (ComboBoxAccessible).

// `label`, shown beside `control`, names it; with an accessible name of its own, the control keeps it
// through the label too.
void nameByLabel(QLabel& label, QWidget& control);

// A label kept out of view names `control`: for controls whose caption is not shown. Call it once the
// control has the parent it keeps.
QLabel* nameByHiddenLabel(QWidget& control, const QString& name);

}  // namespace nudgerly
