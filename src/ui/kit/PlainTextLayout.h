#pragma once

#include <memory>
#include <vector>

#include <QFont>
#include <QString>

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

private:
    std::vector<std::unique_ptr<QTextLayout>> paragraphs_;
};

}  // namespace nudgerly
