/*
 * Builds a link card: a picture part stacked above a text part, on a rounded, outlined ground that
 * the card paints itself. setPreview sets the title and domain at once and passes the picture path
 * to the loader. The loader's callback later fills the picture part, or hides it for a null image.
 * The picture part clips its own top corners one outline width inside the card's corners, so the
 * picture never covers the outline.
 */
#include "ui/detail/MessageLinkPreviewCard.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/kit/ElidedLabel.h"
#include "ui/kit/Look.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/WrapLabel.h"

namespace nudgerly {
namespace {

// The card's corner radius. The picture part rounds by this less the outline width, because the
// layout margin places it that far inside the card.
constexpr qreal cornerRadius = 12;
// Serves both as the outline's pen width and as the layout margin around the children, so the
// children start just inside the stroke.
constexpr int outlineWidth = 1;

}  // namespace

// The picture scaled to the full width, keeping its aspect ratio, on a faint dark ground; its top
// corners follow the card's.
class MessageLinkPreviewCard::FittedImage : public QWidget {
public:
    explicit FittedImage(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Lets a vertical layout ask heightForWidth, so the picture part's height follows the
        // card's width instead of the image's own size.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setImage(const QImage& image) {
        // Copies of a QImage that share data share a cache key, so the same picture handed over
        // again skips the relayout and repaint.
        if (image.cacheKey() == image_.cacheKey()) {
            return;
        }
        image_ = image;
        updateGeometry();
        update();
    }
    const QImage& image() const { return image_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        if (image_.isNull() || image_.width() == 0) {
            return 0;
        }
        // The height keeps the image's aspect ratio. For example, width 300 with an 800×600 image
        // gives 300·600/800 = 225. The product is taken in 64 bits so a wide card and a tall image
        // cannot overflow int.
        return static_cast<int>(int64_t{width} * image_.height() / image_.width());
    }
    QSize sizeHint() const override { return {image_.width(), image_.height()}; }
    // Lets the layout shrink the picture below its pixel size; heightForWidth then keeps the
    // proportions.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const qreal radius = cornerRadius - outlineWidth;
        QPainterPath clip;  // rounded at the top only: the text part follows below
        // Extending the rectangle by the radius below the widget pushes the lower rounded corners
        // out of view. With radius 11 (12 − 1), the clip runs 11 pixels past the bottom edge, so
        // only the top corners are rounded.
        clip.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, radius), radius, radius);
        painter.setClipPath(clip);
        painter.fillRect(rect(), Look::withOpacity(Qt::black, 0.04));
        const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
        // The fitted picture is centred. When the layout gives a height other than heightForWidth,
        // the leftover strips show the faint ground.
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, image_);
    }

private:
    QImage image_;
};

MessageLinkPreviewCard::MessageLinkPreviewCard(PreviewImageWork work, QWidget* parent)
    : QWidget(parent), images_(work, [this](const QImage& picture) {
          image_->setImage(picture);
          // A null picture, meaning no path or a file that did not load, collapses the image part
          // so that only the text remains.
          image_->setVisible(!picture.isNull());
      }) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(this);
    // The outline is drawn under the children, so they keep off it.
    stack->setContentsMargins(outlineWidth, outlineWidth, outlineWidth, outlineWidth);
    stack->setSpacing(0);
    image_ = new FittedImage(this);
    image_->setObjectName(QStringLiteral("previewImage"));
    stack->addWidget(image_);

    auto* text = new QWidget(this);
    auto* lines = new QVBoxLayout(text);
    lines->setContentsMargins(12, 12, 12, 12);
    lines->setSpacing(4);
    title_ = new ElidedLabel(TextStyle::subheadline, Tone::primary, 3, text);
    title_->setObjectName(QStringLiteral("linkTitle"));
    title_->setTextStyle(TextStyle::subheadline, FontWeight::semibold);
    domain_ = new WrapLabel(TextStyle::caption, Tone::secondary, text);
    domain_->setObjectName(QStringLiteral("linkDomain"));
    lines->addWidget(title_);
    lines->addWidget(domain_);
    stack->addWidget(text);

    // Both parts stay hidden until a picture arrives and until a preview with a title is set.
    image_->hide();
    title_->hide();
}

void MessageLinkPreviewCard::setPreview(const MessageLinkPreview& preview) {
    preview_ = preview;
    images_.show(preview.imagePath);
    title_->setText(qtText(preview.title.value_or("")));
    // Without a title, the label gets empty text and is hidden, so the domain alone fills the text
    // part.
    title_->setVisible(preview.title.has_value());
    domain_->setText(qtText(preview.domain));
    setAccessibleName(accessibilityLabel(preview));
}

const QImage& MessageLinkPreviewCard::image() const {
    return image_->image();
}

QString MessageLinkPreviewCard::accessibilityLabel(const MessageLinkPreview& preview) {
    // For example, a preview with no title and domain "example.org" is named "Link preview:
    // example.org".
    return QStringLiteral("Link preview: ") + qtText(preview.title ? *preview.title : preview.domain);
}

void MessageLinkPreviewCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so insetting by half the pen width, 0.5 here, keeps the
    // whole 1-pixel outline inside the widget.
    const qreal inset = outlineWidth / 2.0;
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius, cornerRadius);
    painter.fillPath(card, Look::controlBackground());
    painter.setPen(QPen(Look::withOpacity(Look::separator(), 0.45), outlineWidth));
    // The outline is stroked after the fill so that it lies on top of the fill's edge.
    painter.drawPath(card);
}

}  // namespace nudgerly
