/*
 * Names a control for screen readers through a label, either visible or hidden, and for a combo
 * box also makes its value heard through speakValueOf.
 */
#include "ui/kit/ControlLabel.h"

#include <QComboBox>
#include <QLabel>

#include "ui/kit/ComboBoxAccessible.h"

namespace nudgerly {
namespace {

// Only combo boxes get value speech; any other control is left as it is.
void speakValue(QWidget& control) {
    if (auto* box = qobject_cast<QComboBox*>(&control)) {
        speakValueOf(*box);
    }
}

}  // namespace

void nameByLabel(QLabel& label, QWidget& control) {
    label.setBuddy(&control);
    // A name already set on the control is carried by the label too.
    if (!control.accessibleName().isEmpty()) {
        label.setAccessibleName(control.accessibleName());
    }
    speakValue(control);
}

QLabel* nameByHiddenLabel(QWidget& control, const QString& name) {
    control.setAccessibleName(name);
    auto* label = new QLabel(name, control.parentWidget());
    // For example, a control named "frequency" gets a label named "frequencyLabel".
    label->setObjectName(control.objectName() + QStringLiteral("Label"));
    label->hide();  // hidden before its parent is shown, it stays out of view
    label->setBuddy(&control);
    speakValue(control);
    return label;
}

}  // namespace nudgerly
