#include "ui/kit/PlainTextLayout.h"

#include <cmath>

#include <QTextLayout>
#include <QTextOption>

namespace nudgerly {

PlainTextLayout::PlainTextLayout(const QString& text, const QFont& font) {
    // Paragraphs end where a document starts a new block for plain text: at \n, \r\n, \r and U+2029.
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    qsizetype start = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        const bool end = at == text.size();
        const QChar ch = end ? QChar() : text.at(at);
        if (!end && ch != u'\n' && ch != u'\r' && ch != QChar::ParagraphSeparator) {
            continue;
        }
        auto& paragraph = paragraphs_.emplace_back(std::make_unique<QTextLayout>(text.mid(start, at - start), font));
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

int PlainTextLayout::height(int width) {
    double height = 0;
    for (const auto& paragraph : paragraphs_) {
        paragraph->beginLayout();
        for (QTextLine line = paragraph->createLine(); line.isValid(); line = paragraph->createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            // Each line of a document is as high as its ascent, descent and leading, rounded up.
            height += std::ceil(line.ascent() + line.descent() + line.leading());
        }
        paragraph->endLayout();
    }
    return static_cast<int>(std::ceil(height));
}

}  // namespace nudgerly
