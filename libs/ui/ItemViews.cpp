#include "ui/ItemViews.h"

#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>

namespace varnolt {

namespace {

// Keeps an overlay the size of the widget it lies on; it lives as long as the overlay.
class OverlayFitter : public QObject
{
public:
    OverlayFitter(QWidget* base, QWidget* overlay)
        : QObject(overlay)
        , m_overlay(overlay)
    {
        base->installEventFilter(this);
        overlay->setGeometry(base->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_overlay->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QWidget* m_overlay;
};

} // namespace

void setUpListTable(QTableView* table)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
}

void selectRow(QTableView* table, int row)
{
    table->clearSelection();
    if (row < 0)
        return;
    table->selectionModel()->setCurrentIndex(table->model()->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect
                                                 | QItemSelectionModel::Rows);
}

void showContextMenus(QAbstractItemView* view, std::function<QMenu*(const QModelIndex&)> menuFor)
{
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view,
                     &QWidget::customContextMenuRequested,
                     view,
                     [view, menuFor = std::move(menuFor)](const QPoint& at) {
                         QMenu* menu = menuFor(view->indexAt(at));
                         if (!menu)
                             return;
                         if (menu->actions().isEmpty()) {
                             delete menu;
                             return;
                         }
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         menu->popup(view->viewport()->mapToGlobal(at));
                     });
}

void layOver(QWidget* base, QWidget* overlay)
{
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    new OverlayFitter(base, overlay);
}

} // namespace varnolt
