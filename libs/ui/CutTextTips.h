#pragma once

class QAbstractItemView;
class QApplication;
class QModelIndex;
class QString;

namespace varnolt {

// A cell of a list, table or tree whose column is too narrow for its text shows it cut with an
// ellipsis; hovered, it shows the whole text as its tooltip, an amount with every digit and its
// sign. A tooltip the model gives stays its own. Every view of the application, those made later
// included. Once, at start-up.
void installCutTextTips(QApplication& application);

// The whole text a cell shows as its tooltip because its column cuts it; empty when it fits or
// the model gives a tooltip of its own.
QString cutTextTip(const QAbstractItemView* view, const QModelIndex& index);

} // namespace varnolt
