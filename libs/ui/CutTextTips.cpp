/*
 * Shows the full text of a cut cell as its tooltip, through an event filter on the application.
 * The filter finds the view under a tooltip event, and cutTextTip() compares the width the cell's
 * delegate asks for with the width the cell has. Where that gives an empty text, the event goes on
 * to its usual handling.
 */
#include "ui/CutTextTips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyleOptionViewItem>
#include <QToolTip>

namespace varnolt {

namespace {

// Tooltip events go to a view's viewport: the view is its parent.
class CutTextTips : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto* viewport = qobject_cast<QWidget*>(watched);
        const auto* view =
            viewport ? qobject_cast<const QAbstractItemView*>(viewport->parentWidget()) : nullptr;
        // A view has other child widgets, such as headers; indexAt() takes viewport coordinates.
        if (view == nullptr || view->viewport() != viewport)
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = view->indexAt(help->pos());
        const QString tip = cutTextTip(view, index);
        if (tip.isEmpty())
            return false;
        // The cell's rectangle makes the tip vanish when the mouse leaves the cell.
        QToolTip::showText(help->globalPos(), tip, viewport, view->visualRect(index));
        return true;
    }
};

} // namespace

QString cutTextTip(const QAbstractItemView* view, const QModelIndex& index)
{
    if (!index.isValid() || view->model() == nullptr || view->indexWidget(index) != nullptr)
        return {};
    if (!index.data(Qt::ToolTipRole).toString().isEmpty())
        return {};
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return {};
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(index);
    option.font = view->font();
    option.fontMetrics = view->fontMetrics();
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
    option.showDecorationSelected = true;
    option.widget = view;
    const int needed = view->itemDelegateForIndex(index)->sizeHint(option, index).width();
    // A cell that needs 140 pixels in a 100 pixel column gives its text; one that needs exactly
    // 100 gives none.
    return needed > option.rect.width() ? text : QString();
}

void installCutTextTips(QApplication& application)
{
    application.installEventFilter(new CutTextTips(&application));
}

} // namespace varnolt
