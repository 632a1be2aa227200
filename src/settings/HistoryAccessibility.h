#pragma once

// The history window for assistive technologies. The day table paints its rows itself, so its
// interface builds the elements screen readers walk: the header, then one element per day that
// reads the whole row ("Mar 3, 2025, 25 focused minutes, 1 completed session"). The streak row
// is one element that reads all its items. Elements read the table live and are made only when
// an assistive technology asks, so a year of days costs nothing while none listens.

#include <QAccessibleWidget>
#include <QPointer>
#include <vector>

namespace tw {

class HistoryDayTable;

namespace historyaccess {

// Registers the factory for the history window's painted widgets (once per process).
void installFactory();

// Tells assistive technologies that the rows `first` to `last` read differently now, or that
// the table has another number of rows. Nothing is posted while none listens (the events go
// through support/AccessibleEvents.h).
void rowsRelabelled(HistoryDayTable* table, int first, int last);
void rowCountChanged(HistoryDayTable* table);

// The table: a list whose first child is the header and whose other children are the days.
class TableAccessible : public QAccessibleWidget {
public:
    explicit TableAccessible(HistoryDayTable* table);
    ~TableAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    HistoryDayTable* table() const;

    mutable std::vector<QAccessible::Id> ids_;  // by child index, made on first use
};

// One child of the table: the header (index 0) or a day (index 1 + row).
class RowAccessible : public QAccessibleInterface {
public:
    RowAccessible(HistoryDayTable* table, int index);

    int index() const { return index_; }

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;

private:
    QPointer<HistoryDayTable> table_;
    int index_;
};

}  // namespace historyaccess
}  // namespace tw
