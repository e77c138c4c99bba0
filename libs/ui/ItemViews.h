#pragma once

#include <functional>

class QAbstractItemView;
class QMenu;
class QModelIndex;
class QTableView;
class QWidget;

namespace varnolt {

// A screen's list of records: whole rows, one at a time, read only, no grid, alternating rows,
// no wrapping, no row numbers.
void setUpListTable(QTableView* table);

// The room a list keeps between the texts of neighbouring columns, besides the cells' own margins:
// figures side by side read as one number without it.
inline constexpr int columnSpacing = 16;

// Widens every column sized to its contents, and its title, by the column spacing (a list whose
// columns take what they need: amounts, days, numbers). A text that follows a figure keeps that
// spacing before it, inside its own column.
void spaceColumns(QTableView* table);

// The room a list made by spaceColumns keeps before the texts of `column`: the column spacing
// when its title stands left and the title of the column shown before it stands right, else 0.
[[nodiscard]] int leadingRoom(const QTableView* table, int column);
// The room such a list keeps after the texts of `column`: half the column spacing when it is the
// last column shown and stands right, so its figures do not touch the table's edge; else 0.
[[nodiscard]] int trailingRoom(const QTableView* table, int column);

// Makes the row the table's current and only selected one; a negative row only clears the
// selection. A reset model forgets its selection, so a screen marks its row again with this.
void selectRow(QTableView* table, int row);

// On a right click, pops up the menu `menuFor` builds for the item under the pointer (an invalid
// index over empty space). A null or empty menu shows nothing; a shown one deletes itself when it
// closes.
void showContextMenus(QAbstractItemView* view, std::function<QMenu*(const QModelIndex&)> menuFor);

// Lays `overlay` over `base` at its size, following it as it resizes, and lets the mouse through
// to what lies under it (an empty-state text over a table's viewport).
void layOver(QWidget* base, QWidget* overlay);

} // namespace varnolt
