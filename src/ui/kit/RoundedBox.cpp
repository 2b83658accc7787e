/*
 * Paints a filled rounded rectangle, optionally outlined, and a focus ring while a watched content
 * widget has focus. Each setter stores its value and schedules a repaint, and paintEvent reads
 * them all.
 */
#include "ui/kit/RoundedBox.h"

#include <algorithm>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/kit/Look.h"
#include "ui/kit/WidgetProperties.h"

namespace nudgerly {

RoundedBox::RoundedBox(QWidget* parent) : QWidget(parent) {}

void RoundedBox::setFill(Tone tone, double opacity) {
    setToneProperty(*this, tone);
    setFill(Look::withOpacity(Look::color(tone), opacity));
}

void RoundedBox::setFill(const QColor& color) {
    // Equal colours return early, so repeated syncs with the same tone cause no repaint.
    if (fill_ == color) {
        return;
    }
    fill_ = color;
    update();
}

void RoundedBox::setOutline(const QColor& color, qreal width) {
    outline_ = color;
    outlineWidth_ = width;
    update();
}

void RoundedBox::setCornerRadius(qreal radius) {
    radius_ = radius;
    update();
}

void RoundedBox::ringFocusOf(QWidget& content) {
    focusContent_ = &content;
    content.installEventFilter(this);
}

bool RoundedBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == focusContent_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the path, so the box is inset by half the outline width to keep the
    // stroke inside the widget.
    const qreal inset = outline_ ? outlineWidth_ / 2 : 0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // A radius over half the height is clamped: 8 on a box 10 pixels high becomes 5.
    const qreal radius = radius_ < 0 ? box.height() / 2 : std::min(radius_, box.height() / 2);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, fill_);
    if (outline_) {
        painter.setPen(QPen(*outline_, outlineWidth_));
        painter.drawPath(path);
    }
    if (focusContent_ && focusContent_->hasFocus()) {
        Look::paintFocusRing(painter, QRectF(rect()), radius_ < 0 ? height() / 2.0 : radius_);
    }
}

}  // namespace nudgerly
