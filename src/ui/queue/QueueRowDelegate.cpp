/*
 * Sizes and paints the queue list's rows: section headers, which are entries without an item, and
 * conversation rows. Heights are cached in layers that all depend on cachedWidth_ and are cleared
 * together when the viewport width changes. shapeHeights_ holds one height per row shape: age
 * shown, status shown, and summary line count. heights_ holds heights by item id, with the
 * summary's size and hash. byPlace_ holds heights by an item's position in each owning snapshot,
 * so sizeHint can find one by pointer arithmetic without hashing ids. painted_ keeps row
 * presentations for painting, tooltips and age checks.
 */
#include "ui/queue/QueueRowDelegate.h"

#include <algorithm>
#include <functional>

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "review/MessageAge.h"
#include "ui/kit/ElidedText.h"
#include "ui/kit/Look.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/TextStyle.h"
#include "ui/queue/QueueList.h"
#include "ui/queue/QueueListModel.h"
#include "ui/shared/QueueRowPainter.h"
#include "ui/shared/ReviewDisplay.h"

namespace nudgerly {
namespace {

// The inset list: rows keep clear of the view's edges, and the selection is a rounded box.
constexpr int inset = 8;
constexpr int contentPadding = 8;  // inside the selection box
constexpr int headerTop = 10;
constexpr int headerBottom = 4;
constexpr int selectionRadius = 6;

// sizeHint and paintHeader both use this font, so a header's measured height matches what is
// drawn.
QFont headerFont() {
    return fontFor(TextStyle::caption, FontWeight::semibold);
}

// Rows take the viewport's width rather than their own rect's, so their heights follow the visible
// width; without a view, the option's rect is used.
int viewportWidth(const QStyleOptionViewItem& option) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        return view->viewport()->width();
    }
    return option.rect.width();
}

// The count is right-aligned at its ideal width. The status caption gets what is left, minus an
// 8-pixel gap, elided to one line.
void paintHeader(QPainter& painter, const QRect& rect, const QueueListEntry& row) {
    const QFont font = headerFont();
    const QFontMetrics metrics(font);
    const QRect line(rect.left(), rect.top() + headerTop, rect.width(), metrics.height());
    const QString count = qtText(QueueList::localizedCount(row.count));
    const int countWidth = idealWidth(count, font);
    painter.save();
    painter.setPen(Look::color(Tone::secondary));
    drawLines(painter, QRect(line.right() + 1 - countWidth, line.top(), countWidth, line.height()), font, {count});
    const QRect name(line.left(), line.top(), std::max(line.width() - countWidth - 8, 0), line.height());
    drawLines(painter, name, font,
              elideText(qtText(ReviewDisplay::statusCaption(row.status)), font, name.width(), 1).lines);
    painter.restore();
}

}  // namespace

QueueRowDelegate::QueueRowDelegate(QueueListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {
    // longestList_ tracks the largest row count seen. The height cache is cleared only once it
    // passes 2 × longest + 256 entries; with a longest list of 1000, that is 2256. painted_ is
    // cleared on every reset because its item pointers may no longer be valid.
    connect(&model, &QAbstractItemModel::modelReset, this, [this] {
        // Heights of items long gone are dropped now and then, so that the cache stays near the size of
        // the longest list lately; a search that narrows the list keeps the others for its clearing.
        longestList_ = std::max(longestList_, static_cast<std::size_t>(model_.rowCount()));
        if (heights_.size() > 2 * longestList_ + 256) {
            heights_.clear();
            longestList_ = static_cast<std::size_t>(model_.rowCount());
        }
        painted_.clear();
    });
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last) { remeasure(first, last); });
}

// Walks down from the top visible row until a row's rect leaves the viewport. Only rows with a
// stored presentation and a timestamp are compared, and each is repainted when its age label or
// colour no longer matches the model's current time.
void QueueRowDelegate::showAges(QAbstractItemView& view) const {
    const QRect shown = view.viewport()->rect();
    const QModelIndex top = view.indexAt(shown.topLeft());
    if (!top.isValid()) {
        return;
    }
    for (int index = top.row(); index < model_.rowCount(); ++index) {
        const QModelIndex at = model_.index(index);
        if (!view.visualRect(at).intersects(shown)) {
            break;
        }
        const QueueListEntry& row = model_.entry(index);
        const auto painted = row.item ? painted_.find(row.item->id) : painted_.end();
        if (painted == painted_.end() || !row.item->timestamp) {
            continue;  // painted afresh when it is painted
        }
        const BadgePresentation age{MessageAge::label(*row.item->timestamp, model_.now()),
                                    AgeBadge::color(*row.item->timestamp, model_.now())};
        if (painted->second.presentation.age != age) {
            view.update(at);
        }
    }
}

QRect QueueRowDelegate::contentRect(const QRect& rowRect) {
    return rowRect.adjusted(inset + contentPadding, 0, -(inset + contentPadding), 0);
}

// Each side loses inset + padding, 16 pixels: a 400-pixel viewport gives 368. The result is at
// least 1.
int QueueRowDelegate::contentWidth(int viewportWidth) {
    return std::max(viewportWidth - 2 * (inset + contentPadding), 1);
}

// The fast path needs the same item object, the same owners generation and the same status flag.
// Otherwise the height is recomputed only when the summary's size or hash, the presence of an age,
// or the status flag differs. These are the only inputs to heightOfShape at a given width. If none
// differs, the entry just adopts the new item pointer and generation.
int QueueRowDelegate::measure(const QueueListEntry& row) const {
    const ReviewItem& item = *row.item;
    auto [found, added] = heights_.try_emplace(item.id);
    Measured& measured = found->second;
    if (!added && measured.item == &item && measured.ownersGeneration == model_.ownersGeneration() &&
        measured.status == row.showsStatus) {
        return measured.height;  // the very item it was measured from, so nothing of it can differ
    }
    const std::size_t summaryHash = std::hash<std::string>{}(item.summary);
    const bool age = item.timestamp.has_value();
    if (added || measured.summarySize != item.summary.size() || measured.summaryHash != summaryHash ||
        measured.age != age || measured.status != row.showsStatus) {
        const int lines = summaryLines(item.summary);
        measured = {.item = &item,
                    .ownersGeneration = model_.ownersGeneration(),
                    .summarySize = item.summary.size(),
                    .summaryHash = summaryHash,
                    .age = age,
                    .status = row.showsStatus,
                    .height = heightOfShape(row, lines)};
        ++computed_;
    } else {
        measured.item = &item;
        measured.ownersGeneration = model_.ownersGeneration();
    }
    return measured.height;
}

// An id already in heights_ goes through measure. A new id is measured without being inserted into
// heights_, and the empty check skips hashing the id when heights_ holds nothing.
int QueueRowDelegate::measureAtPlace(const QueueListEntry& row) const {
    if (!heights_.empty() && heights_.contains(row.item->id)) {
        return measure(row);
    }
    // Never measured: laying out thousands of rows for the first time hashes no id.
    ++computed_;
    return heightOfShape(row, summaryLines(row.item->summary));
}

// On a new owners generation, every nonzero per-place height is first copied into heights_ by id.
// The copies have a null item pointer, so measure's fast path cannot match and it checks the
// summary instead. byPlace_ is then rebuilt with zeroed slots, where zero means not yet measured,
// sized to each current owner's items.
void QueueRowDelegate::followOwners() const {
    if (placesGeneration_ == model_.ownersGeneration()) {
        return;
    }
    for (const PlaceHeights& owner : byPlace_) {
        for (std::size_t place = 0; place < owner.heights.size(); ++place) {
            for (const bool status : {false, true}) {
                const uint16_t height = owner.heights[place][status ? 1 : 0];
                if (height == 0) {
                    continue;
                }
                const ReviewItem& item = owner.snapshot->items[place];
                heights_[item.id] = {.item = nullptr,
                                     .summarySize = item.summary.size(),
                                     .summaryHash = std::hash<std::string>{}(item.summary),
                                     .age = item.timestamp.has_value(),
                                     .status = status,
                                     .height = height};
            }
        }
    }
    byPlace_.clear();
    for (const auto& owner : model_.owners()) {
        byPlace_.push_back({owner, std::vector<std::array<uint16_t, 2>>(owner->items.size())});
    }
    placesGeneration_ = model_.ownersGeneration();
}

// Finds the owner whose items array contains the row's item, comparing addresses with std::less
// and std::less_equal, which give a total order even for pointers into different arrays. It
// returns that item's slot for the row's status flag, or nullptr when no current owner holds the
// item.
uint16_t* QueueRowDelegate::heightByPlace(const QueueListEntry& row) const {
    followOwners();
    for (PlaceHeights& owner : byPlace_) {
        const ReviewItem* first = owner.snapshot->items.data();
        const std::less_equal<const ReviewItem*> notAfter;
        if (notAfter(first, row.item) && std::less<const ReviewItem*>()(row.item, first + owner.heights.size())) {
            return &owner.heights[static_cast<std::size_t>(row.item - first)][row.showsStatus ? 1 : 0];
        }
    }
    return nullptr;
}

// The line counter is built lazily for the current content width and dropped when the width
// changes.
int QueueRowDelegate::summaryLines(std::string_view summary) const {
    if (!summaryLines_) {
        summaryLines_.emplace(contentWidth(cachedWidth_));
    }
    return summaryLines_->lines(summary);
}

int QueueRowDelegate::heightOfShape(const QueueListEntry& row, int summaryLines) const {
    const bool age = row.item->timestamp.has_value();
    // For example, a row with an age, a shown status and 2 summary lines uses slot 6 + 3 + 2 = 11.
    // at() throws for a slot outside the array.
    const std::size_t shape = (age ? 6 : 0) + (row.showsStatus ? 3 : 0) + static_cast<std::size_t>(summaryLines);
    int& height = shapeHeights_.at(shape);
    if (height == 0) {
        height = QueueConversationRow::height(rowPresentation(*row.item, row.showsStatus, model_.now()),
                                              contentWidth(cachedWidth_));
    }
    return height;
}

// The presentation is rebuilt when the item object, its status flag or the model's current time
// changes; the model's time is what moves the age labels.
const RowPresentation& QueueRowDelegate::presentation(const QueueListEntry& row) const {
    // Rows painted lately are few; many means scrolling went far, and those rows are out of sight.
    if (painted_.size() > 512) {
        painted_.clear();
    }
    Painted& painted = painted_[row.item->id];
    if (painted.item != row.item || painted.showsStatus != row.showsStatus || painted.now != model_.now()) {
        painted = {row.item, row.showsStatus, model_.now(), rowPresentation(*row.item, row.showsStatus, model_.now())};
    }
    return painted.presentation;
}

// Called on dataChanged. Stored presentations of the changed rows are dropped. Rows with a height
// in heights_ are measured again, and if any height changed, sizeHintChanged makes the view lay
// its rows out again. Rows without a cached height are left for sizeHint to measure.
void QueueRowDelegate::remeasure(const QModelIndex& first, const QModelIndex& last) {
    followOwners();
    bool resized = false;
    for (int index = first.row(); index <= last.row(); ++index) {
        const QueueListEntry& row = model_.entry(index);
        if (row.item) {
            painted_.erase(row.item->id);
        }
        const auto found = row.item ? heights_.find(row.item->id) : heights_.end();
        if (found != heights_.end()) {
            const int before = found->second.height;
            if (measure(row) != before) {
                resized = true;
            }
        }
    }
    if (resized) {
        emit sizeHintChanged(first);  // the view lays its rows out again
    }
}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = viewportWidth(option);
    const QueueListEntry& row = model_.entry(index.row());
    if (!row.item) {
        // A header's height is its top margin, one line of the header font and its bottom margin:
        // 10 + line height + 4.
        return {width, headerTop + QFontMetrics(headerFont()).height() + headerBottom};
    }
    // Every height depends on the width, so a new width empties all the caches before any lookup.
    if (width != cachedWidth_) {
        heights_.clear();
        byPlace_.clear();
        placesGeneration_.reset();
        shapeHeights_.fill(0);
        summaryLines_.reset();
        cachedWidth_ = width;
    }
    uint16_t* known = heightByPlace(row);
    if (!known) {
        return {width, measure(row)};
    }
    if (*known == 0) {
        *known = static_cast<uint16_t>(std::clamp(measureAtPlace(row), 1, 0xFFFF));
    }
    return {width, *known};
}

void QueueRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QueueListEntry& row = model_.entry(index.row());
    const QRect rect = contentRect(option.rect);
    if (!row.item) {
        paintHeader(*painter, rect, row);
        return;
    }
    // The selection is a rounded box inset 8 pixels from each side and 1 from top and bottom. It
    // is stronger (0.18) while the window is active and fainter (0.1) otherwise; the focus ring
    // uses the same rectangle.
    if (option.state & QStyle::State_Selected) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(option.rect.adjusted(inset, 1, -inset, -1)), selectionRadius, selectionRadius);
        const bool focused = option.state & QStyle::State_Active;
        painter->fillPath(path, Look::withOpacity(Look::color(Tone::accent), focused ? 0.18 : 0.1));
        painter->restore();
    }
    if (option.state & QStyle::State_HasFocus) {
        Look::paintFocusRing(*painter, QRectF(option.rect.adjusted(inset, 1, -inset, -1)), selectionRadius);
    }
    QueueConversationRow::paint(*painter, rect, presentation(row));
}

// A tooltip shows the item's full date only while the pointer is over the date area of a row with
// a timestamp; anywhere else it hides any tooltip. Returning true marks the tooltip event handled
// either way.
bool QueueRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QueueListEntry& row = model_.entry(index.row());
    if (row.item && row.item->timestamp &&
        QueueConversationRow::layout(presentation(row), contentRect(option.rect)).date.contains(event->pos())) {
        QToolTip::showText(event->globalPos(), plainToolTip(qtText(row.item->date)), view);
    } else {
        QToolTip::hideText();
    }
    return true;
}

}  // namespace nudgerly
