/*
 * Gives a QListView an accessibility interface whose children are row interfaces made on demand.
 * Each row reports Heading rather than ListItem when its data under the list's title role is true.
 * The factory builds this interface only for views carrying the title-role property that
 * showTitlesAsHeadings sets. Rows are registered with QAccessible and cached by row number. Any
 * insertion, removal, reset or layout change deletes them all, so the next query builds fresh
 * ones.
 */
#include "ui/kit/TitledListAccessible.h"

#include <QListView>

namespace nudgerly {
namespace {

constexpr char titleRoleProperty[] = "nudgerlyTitleRole";

// One row of the list: a list item, or a heading when it is a section's title.
class RowAccessible : public QAccessibleInterface {
public:
    // The view is held by a QPointer, so a row that outlives its list reports itself invalid
    // instead of reading a destroyed view.
    RowAccessible(QListView& view, int row, int titleRole) : view_(&view), row_(row), titleRole_(titleRole) {}

    bool isValid() const override { return view_ != nullptr && index().isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ != nullptr ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
    QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface* /*child*/) const override { return -1; }
    void setText(QAccessible::Text /*kind*/, const QString& /*text*/) override {}

    QString text(QAccessible::Text kind) const override {
        if (!isValid()) {
            return {};
        }
        if (kind == QAccessible::Description) {
            return index().data(Qt::AccessibleDescriptionRole).toString();
        }
        if (kind != QAccessible::Name) {
            return {};
        }
        // The name is the AccessibleTextRole data, falling back to the displayed text when that is
        // empty.
        const QString spoken = index().data(Qt::AccessibleTextRole).toString();
        return spoken.isEmpty() ? index().data(Qt::DisplayRole).toString() : spoken;
    }

    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect area = view_->visualRect(index());
        // visualRect is in viewport coordinates, while accessibility expects screen coordinates;
        // hence the corner is mapped to global.
        return {view_->viewport()->mapToGlobal(area.topLeft()), area.size()};
    }

    QAccessible::Role role() const override {
        return isValid() && index().data(titleRole_).toBool() ? QAccessible::Heading : QAccessible::ListItem;
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QModelIndex shown = index();
        const Qt::ItemFlags flags = shown.flags();
        state.disabled = !flags.testFlag(Qt::ItemIsEnabled);
        state.selectable = flags.testFlag(Qt::ItemIsSelectable);
        state.focusable = state.selectable;
        state.selected = view_->selectionModel()->isSelected(shown);
        state.focused = view_->hasFocus() && view_->currentIndex() == shown;
        state.invisible = !view_->viewport()->rect().intersects(view_->visualRect(shown));
        return state;
    }

private:
    // The row is resolved anew on every call, under the view's current root, so it follows
    // whatever the model holds at that row number.
    QModelIndex index() const { return view_->model()->index(row_, 0, view_->rootIndex()); }

    QPointer<QListView> view_;
    int row_;
    int titleRole_;
};

}  // namespace

TitledListAccessible::TitledListAccessible(QListView& view, int titleRole)
    : QAccessibleWidget(&view, QAccessible::List), titleRole_(titleRole) {
    // Rows are handed out by number: a change of the rows makes new ones.
    QAbstractItemModel* model = view.model();
    // The view is the context object, so these connections end when the view is destroyed.
    QObject::connect(model, &QAbstractItemModel::modelReset, &view, [this] { forgetRows(); });
    QObject::connect(model, &QAbstractItemModel::layoutChanged, &view, [this] { forgetRows(); });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &view, [this] { forgetRows(); });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, &view, [this] { forgetRows(); });
}

TitledListAccessible::~TitledListAccessible() {
    // Row interfaces have no object whose destruction would drop them from the cache, so they are
    // deleted here along with the list.
    forgetRows();
}

QAccessibleInterface* TitledListAccessible::create(const QString& /*className*/, QObject* object) {
    auto* view = qobject_cast<QListView*>(object);
    if (view == nullptr || !view->property(titleRoleProperty).isValid() || view->model() == nullptr) {
        return nullptr;
    }
    return new TitledListAccessible(*view, view->property(titleRoleProperty).toInt());
}

QListView& TitledListAccessible::view() const {
    return *static_cast<QListView*>(widget());
}

void TitledListAccessible::forgetRows() {
    for (const auto& [row, id] : rows_) {
        QAccessible::deleteAccessibleInterface(id);
    }
    rows_.clear();
}

int TitledListAccessible::childCount() const {
    // Children are the rows under the view's root, one per row number; titles count too and differ
    // only by role.
    return view().model()->rowCount(view().rootIndex());
}

QAccessibleInterface* TitledListAccessible::child(int index) const {
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    const auto found = rows_.find(index);
    if (found != rows_.end()) {
        // A row handed out before is returned by its id, so a reader gets the same interface for
        // the same row until the rows change.
        return QAccessible::accessibleInterface(found->second);
    }
    auto* row = new RowAccessible(view(), index, titleRole_);
    // Registering hands the interface to the cache and yields an id; rows_ keeps the id, not the
    // pointer.
    rows_.emplace(index, QAccessible::registerAccessibleInterface(row));
    return row;
}

int TitledListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // A linear search over the rows handed out; a row never asked for is not found and gives -1.
    for (const auto& [row, id] : rows_) {
        if (QAccessible::accessibleInterface(id) == child) {
            return row;
        }
    }
    return -1;
}

QAccessibleInterface* TitledListAccessible::childAt(int x, int y) const {
    // x and y are screen coordinates, mapped into the viewport before asking the view which row
    // lies there.
    const QModelIndex index = view().indexAt(view().viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface* TitledListAccessible::focusChild() const {
    const QModelIndex current = view().currentIndex();
    // The current row counts as the focused child only while the list itself has focus.
    return view().hasFocus() && current.isValid() ? child(current.row()) : nullptr;
}

void showTitlesAsHeadings(QListView& view, int titleRole) {
    view.setProperty(titleRoleProperty, titleRole);
    QAccessible::installFactory(&TitledListAccessible::create);  // once: a second install is ignored
    // An interface made before the factory was installed stays cached for the list: dropped, the
    // next one asked for is this kind.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&view);
    // A titled interface already made is kept, so a second call does not drop the rows it has
    // handed out.
    if (made != nullptr && dynamic_cast<TitledListAccessible*>(made) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

}  // namespace nudgerly
