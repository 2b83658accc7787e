#include "ui/kit/ControlLabel.h"

#include <QLabel>

namespace nudgerly {

void nameByLabel(QLabel& label, QWidget& control) {
    label.setBuddy(&control);
    if (!control.accessibleName().isEmpty()) {
        label.setAccessibleName(control.accessibleName());
    }
}

QLabel* nameByHiddenLabel(QWidget& control, const QString& name) {
    control.setAccessibleName(name);
    auto* label = new QLabel(name, control.parentWidget());
    label->setObjectName(control.objectName() + QStringLiteral("Label"));
    label->hide();  // hidden before its parent is shown, it stays out of view
    label->setBuddy(&control);
    return label;
}

}  // namespace nudgerly
