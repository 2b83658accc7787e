/*
 * Scans a sentence for runs that start a path and rebuilds each run with a word joiner at every
 * line-break opportunity except those right after a folder's slash. withoutJoiners removes them
 * again for reading and copying.
 */
#include "ui/kit/PathText.h"

#include <QTextBoundaryFinder>

namespace nudgerly {
namespace {

constexpr QChar wordJoiner(0x2060);

bool startsPath(const QString& text, qsizetype at) {
    const bool afterSpace = at == 0 || text[at - 1].isSpace() || text[at - 1] == QChar(0x201C);
    return afterSpace && (text[at] == '/' || (text[at] == '~' && at + 1 < text.size() && text[at + 1] == '/'));
}

// Joins `path` wherever the line breaker would break it, but after a slash that ends a folder's name.
QString joined(const QString& path) {
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, path);
    QString out;
    qsizetype from = 0;
    // Boundary 0 and the end of the path are skipped, so no joiner goes before the path or after
    // its last character.
    for (qsizetype at = breaks.toNextBoundary(); at > 0 && at < path.size(); at = breaks.toNextBoundary()) {
        out += QStringView(path).mid(from, at - from);
        // A boundary right after "~/" or "//" still gets a joiner; only a slash that follows the
        // last character of a folder's name leaves the break open.
        const bool afterFolder = path[at - 1] == '/' && at >= 2 && path[at - 2] != '/' && path[at - 2] != '~';
        if (!afterFolder) {
            out += wordJoiner;
        }
        from = at;
    }
    out += QStringView(path).mid(from);
    return out;
}

}  // namespace

QString withWholeFileNames(const QString& text) {
    QString out;
    qsizetype at = 0;
    while (at < text.size()) {
        if (!startsPath(text, at)) {
            out += text[at++];
            continue;
        }
        qsizetype end = at;
        while (end < text.size() && !text[end].isSpace()) {
            ++end;
        }
        out += joined(text.mid(at, end - at));
        at = end;
    }
    return out;
}

QString withoutJoiners(QString shown) {
    return shown.remove(wordJoiner);
}

}  // namespace nudgerly
