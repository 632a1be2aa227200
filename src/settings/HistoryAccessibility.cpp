/*
 * Gives the history window's painted widgets their accessibility interfaces and tells screen
 * readers of changes. A factory, installed once, gives the day table a TableAccessible and the
 * streak row a static-text interface that reads its accessible name. TableAccessible makes a
 * RowAccessible only when one is asked for, registers it with Qt's accessibility cache and keeps
 * its id by child index, so the same element comes back while it stays registered. A RowAccessible
 * keeps only a guarded table pointer and an index, and reads the table on every call.
 */
#include "settings/HistoryAccessibility.h"

#include <QWindow>

#include "settings/HistoryDayTable.h"
#include "support/AccessibleEvents.h"

namespace tw::historyaccess {

namespace {

using accessibleevents::listening;
using accessibleevents::post;

// Qt calls this with each object's class name; returning null leaves the object to other factories
// and Qt's defaults.
QAccessibleInterface* historyFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (className == QLatin1String("tw::HistoryDayTable"))
        return new TableAccessible(static_cast<HistoryDayTable*>(object));
    // The streak row reads as one text: its accessible name.
    if (className == QLatin1String("tw::HistoryStreakRow"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
    return nullptr;
}

}  // namespace

void installFactory() {
    // A function-local static runs its initializer once, so however many tables and streak rows
    // are built, the factory is installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(historyFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void rowsRelabelled(HistoryDayTable* table, int first, int last) {
    if (!listening()) return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(table);
    if (!list) return;
    // Child 0 is the header, so row r is child 1 + r: rows 2 to 4 post NameChanged for children 3
    // to 5, and child() makes any of them that did not exist yet.
    for (int row = first; row <= last; ++row) {
        if (QAccessibleInterface* element = list->child(1 + row)) {
            QAccessibleEvent event(element, QAccessible::NameChanged);
            post(&event);
        }
    }
}

void rowCountChanged(HistoryDayTable* table) {
    if (!listening()) return;
    // A new row count rearranges the whole list, so one reorder event on the table covers every
    // added or dropped row.
    QAccessibleEvent event(table, QAccessible::ObjectReorder);
    post(&event);
}

TableAccessible::TableAccessible(HistoryDayTable* table)
    : QAccessibleWidget(table, QAccessible::List) {}

TableAccessible::~TableAccessible() {
    for (const QAccessible::Id id : ids_) {
        // Only our own elements: the cache may have dropped them already (at exit).
        if (id && dynamic_cast<RowAccessible*>(QAccessible::accessibleInterface(id)))
            QAccessible::deleteAccessibleInterface(id);
    }
}

HistoryDayTable* TableAccessible::table() const {
    return static_cast<HistoryDayTable*>(widget());
}

int TableAccessible::childCount() const {
    // One child per row plus the header; a table that is gone has none.
    return table() ? 1 + table()->rowCount() : 0;
}

QAccessibleInterface* TableAccessible::child(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    const auto slot = static_cast<size_t>(index);
    // The id cache grows to the highest index asked for; slots left at 0 mean not made yet.
    if (ids_.size() <= slot) ids_.resize(slot + 1, 0);
    if (QAccessible::Id id = ids_[slot]) {
        // The cache may have dropped the interface behind an id, so only a RowAccessible found
        // under it is reused; otherwise a new one is made and its id replaces the slot.
        if (auto* existing = dynamic_cast<RowAccessible*>(QAccessible::accessibleInterface(id)))
            return existing;
    }
    auto* made = new RowAccessible(table(), index);
    ids_[slot] = QAccessible::registerAccessibleInterface(made);
    return made;
}

int TableAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto* row = dynamic_cast<const RowAccessible*>(child);
    // Rejects elements of another table and elements whose index is past the current row count.
    if (!row || !row->isValid() || row->parent() != this) return -1;
    return row->index();
}

QAccessibleInterface* TableAccessible::childAt(int x, int y) const {
    HistoryDayTable* t = table();
    if (!t) return nullptr;
    const QPoint global(x, y);
    // Coordinates are global. The header lies outside the table, above the scroll area, so it is
    // tested first and answers with child 0.
    if (const QWidget* header = t->header()) {
        if (header->rect().contains(header->mapFromGlobal(global))) return child(0);
    }
    const QPoint local = t->mapFromGlobal(global);
    // Rows scrolled out of the scroll area are not where the table would put them.
    if (!t->rect().contains(local) || !t->visibleRegion().contains(local)) return nullptr;
    // Rows stack kRowHeight apart from the table's top: local y 50 gives row 2, which is child 3.
    const int row = local.y() / HistoryDayTable::kRowHeight;
    return row >= 0 && row < t->rowCount() ? child(1 + row) : nullptr;
}

RowAccessible::RowAccessible(HistoryDayTable* table, int index) : table_(table), index_(index) {}

bool RowAccessible::isValid() const {
    // Index 0 is the header, so indices 0 to rowCount() are valid; a destroyed table clears the
    // guarded pointer and makes every row invalid.
    return table_ && index_ >= 0 && index_ <= table_->rowCount();
}

QWindow* RowAccessible::window() const {
    return table_ ? table_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* RowAccessible::parent() const {
    return table_ ? QAccessible::queryAccessibleInterface(table_.data()) : nullptr;
}

QString RowAccessible::text(QAccessible::Text t) const {
    if (!isValid() || t != QAccessible::Name) return {};
    // Reads the table afresh, so a relabelled row needs only the NameChanged event, not a new
    // element.
    return index_ == 0 ? table_->headerLabel() : table_->rowLabel(index_ - 1);
}

QRect RowAccessible::rect() const {
    if (!isValid()) return {};
    if (index_ == 0) {
        const QWidget* header = table_->header();
        return header ? QRect(header->mapToGlobal(QPoint(0, 0)), header->size()) : QRect();
    }
    // Row rectangles are in table coordinates and become global when moved by the table's global
    // top-left.
    return table_->rowRect(index_ - 1).translated(table_->mapToGlobal(QPoint(0, 0)));
}

QAccessible::Role RowAccessible::role() const {
    return index_ == 0 ? QAccessible::ColumnHeader : QAccessible::ListItem;
}

QAccessible::State RowAccessible::state() const {
    QAccessible::State s;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    s.readOnly = true;
    // Rows scrolled out of sight are there but not on the screen.
    if (index_ == 0) {
        const QWidget* header = table_->header();
        if (!header || header->visibleRegion().isEmpty()) s.offscreen = true;
    } else if (table_->visibleRegion().intersected(table_->rowRect(index_ - 1)).isEmpty()) {
        s.offscreen = true;
    }
    return s;
}

}  // namespace tw::historyaccess
