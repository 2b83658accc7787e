/*
 * Paints the sidebar list's rows from the item data that Sidebar sets. A header row draws only its
 * title near its bottom edge. A destination row draws, in order, the selection fill, the focus
 * ring, a symbol tinted with the accent colour, an optional right-aligned count and the label
 * elided to one line. sizeHint gives headers 26 px and rows 28 px, at the view's width.
 */
#include "ui/shell/SidebarRowDelegate.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/kit/ElidedText.h"
#include "ui/kit/Look.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextStyle.h"
#include "ui/shell/Sidebar.h"

namespace nudgerly {
namespace {

constexpr int rowHeight = 28;
constexpr int headerHeight = 26;
constexpr int horizontalPadding = 10;
constexpr int spacing = 8;

// The window's font draws every digit at one width, so counts line up as they change. At the caption's
// size a regular stroke falls between pixels and reads in half-tones; the semibold one holds its colour.
QFont countFont() {
    return fontFor(TextStyle::caption, FontWeight::semibold);
}

}  // namespace

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool header = index.data(Sidebar::headerRole).toBool();
    // The width comes from option.rect, so the row fills the view; the height depends only on
    // whether the row is a header.
    return {option.rect.width(), header ? headerHeight : rowHeight};
}

void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // save and restore bracket both paths, including the early return for headers, so font, pen
    // and hints do not carry over into the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The text and symbol area is inset 10 px from each side of the row.
    const QRect area = option.rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    const QString label = index.data(Qt::DisplayRole).toString();

    if (index.data(Sidebar::headerRole).toBool()) {
        const QFont font = fontFor(TextStyle::caption, FontWeight::semibold);
        painter->setFont(font);
        painter->setPen(Look::color(Tone::secondary));
        // The title sits 4 px above the row's bottom, close to the rows it heads.
        const QRect text = area.adjusted(0, 0, 0, -4);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, label);
        painter->restore();
        return;
    }

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    if (selected) {
        QPainterPath background;
        // The fill is inset 4 px at the sides and 1 px at top and bottom. The focus ring uses the
        // same rectangle and radius, so it traces the fill.
        background.addRoundedRect(QRectF(option.rect.adjusted(4, 1, -4, -1)), 6, 6);
        painter->fillPath(background, Look::withOpacity(Look::color(Tone::accent), 0.16));
    }
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        Look::paintFocusRing(*painter, QRectF(option.rect.adjusted(4, 1, -4, -1)), 6);
    }

    const QFont font = fontFor(TextStyle::body);
    const int glyph = Symbols::sizeForText(font.pixelSize());
    const QString symbol = index.data(Sidebar::symbolRole).toString();
    const QPixmap picture =
        Symbols::tinted(symbol.toStdString(), Look::color(Tone::accent), glyph, painter->device()->devicePixelRatioF());
    // The symbol is sized from the body font's pixel size and centred vertically on the area.
    const QRect symbolRect(area.left(), area.center().y() - glyph / 2, glyph, glyph);
    painter->drawPixmap(symbolRect, picture);

    // The count is drawn first so the label knows its right edge. A count 14 px wide moves
    // textRight to area.right() - 22.
    int textRight = area.right();
    const QVariant count = index.data(Sidebar::countRole);
    if (count.isValid()) {
        const QFont digits = countFont();
        const QString text = count.toString();
        const int width = QFontMetrics(digits).horizontalAdvance(text);
        painter->setFont(digits);
        painter->setPen(Look::color(Tone::secondary));
        painter->drawText(QRect(area.right() - width, area.top(), width, area.height()),
                          Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
        textRight -= width + spacing;
    }

    // The + 1 is needed because QRect::right() is the last pixel inside the rectangle.
    const int textLeft = symbolRect.right() + 1 + spacing;
    // The label is elided to a single line in the width between the symbol and the count.
    const ElidedText lines = elideText(label, font, textRight - textLeft, 1);
    painter->setPen(option.palette.color(QPalette::WindowText));
    const int lineHeight = linesHeight(font, 1);
    drawLines(*painter, QRect(textLeft, area.center().y() - lineHeight / 2, textRight - textLeft, lineHeight), font,
              lines.lines);
    painter->restore();
}

}  // namespace nudgerly
