#include "ui/kit/PlainTextLayout.h"

#include <cmath>

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace nudgerly {

PlainTextLayout::PlainTextLayout(const QString& text, const QFont& font) {
    // Paragraphs end where a document starts a new block for plain text: at \n, \r\n, \r and U+2029.
    qsizetype start = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        const bool end = at == text.size();
        const QChar ch = end ? QChar() : text.at(at);
        if (!end && ch != u'\n' && ch != u'\r' && ch != QChar::ParagraphSeparator) {
            continue;
        }
        auto& paragraph = paragraphs_.emplace_back(std::make_unique<QTextLayout>(text.mid(start, at - start), font));
        // A document's paragraph runs in the direction of its first strong character, its lines at its
        // leading edge.
        const bool rightToLeft = paragraph->text().isRightToLeft();
        QTextOption option(rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        option.setWrapMode(QTextOption::WordWrap);
        paragraph->setTextOption(option);
        paragraph->setCacheEnabled(true);
        if (ch == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n') {
            ++at;
        }
        start = at + 1;
    }
}

PlainTextLayout::~PlainTextLayout() = default;
PlainTextLayout::PlainTextLayout(PlainTextLayout&&) noexcept = default;
PlainTextLayout& PlainTextLayout::operator=(PlainTextLayout&&) noexcept = default;

std::vector<double> PlainTextLayout::layOut(int width) {
    std::vector<double> heights;
    heights.reserve(paragraphs_.size());
    for (const auto& paragraph : paragraphs_) {
        double height = 0;
        paragraph->beginLayout();
        for (QTextLine line = paragraph->createLine(); line.isValid(); line = paragraph->createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            line.setPosition(QPointF(0, height));
            // Each line of a document is as high as its ascent, descent and leading, rounded up.
            height += std::ceil(line.ascent() + line.descent() + line.leading());
        }
        paragraph->endLayout();
        heights.push_back(height);
    }
    return heights;
}

int PlainTextLayout::height(int width) {
    double height = 0;
    for (const double paragraph : layOut(width)) {
        height += paragraph;
    }
    return static_cast<int>(std::ceil(height));
}

void PlainTextLayout::draw(QPainter& painter, QPointF topLeft, int width) {
    const std::vector<double> heights = layOut(width);
    for (std::size_t index = 0; index < paragraphs_.size(); ++index) {
        paragraphs_[index]->draw(&painter, topLeft);
        topLeft.ry() += heights[index];
    }
}

}  // namespace nudgerly
