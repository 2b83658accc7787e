#pragma once

#include <memory>
#include <vector>

#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;
class QTextLayout;

namespace nudgerly {

// A plain text laid out as a text document lays it out (a block per paragraph, lines broken at word
// boundaries, no margins), shaped once: the height for another width only breaks the lines again,
// where the document shapes the whole text anew each time its width changes.
class PlainTextLayout {
public:
    PlainTextLayout(const QString& text, const QFont& font);
    ~PlainTextLayout();
    PlainTextLayout(PlainTextLayout&&) noexcept;
    PlainTextLayout& operator=(PlainTextLayout&&) noexcept;

    // The document's height when `width` wide, rounded up as the document's size is.
    int height(int width);
    // Draws the lines for `width` from `topLeft` on, in the painter's pen, where the document draws them.
    void draw(QPainter& painter, QPointF topLeft, int width);

private:
    // Lays the lines of every paragraph out for `width`, each placed within its paragraph; returns the
    // paragraphs' heights.
    std::vector<double> layOut(int width);

    std::vector<std::unique_ptr<QTextLayout>> paragraphs_;
};

}  // namespace nudgerly
