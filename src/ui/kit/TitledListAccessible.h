#pragma once

#include <QAccessibleWidget>
#include <QPointer>

#include <map>

class QListView;

namespace nudgerly {

// A list whose rows include section titles, as a screen reader reads it: the titles are headings, not
// list items, so the reader counts and steps through the rows alone. A row is a title when its data
// under the list's title role is true (see showTitlesAsHeadings).
class TitledListAccessible : public QAccessibleWidget {
public:
    TitledListAccessible(QListView& view, int titleRole);
    ~TitledListAccessible() override;

    // For QAccessible::installFactory: this interface for a list given a title role.
    static QAccessibleInterface* create(const QString& className, QObject* object);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    QListView& view() const;
    void forgetRows();

    int titleRole_;
    mutable std::map<int, QAccessible::Id> rows_;  // the row interfaces handed out, by row
};

// Has screen readers take the rows of `view` whose `titleRole` data is true as headings.
void showTitlesAsHeadings(QListView& view, int titleRole);

}  // namespace nudgerly
