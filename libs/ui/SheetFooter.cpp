/*
 * Lays out a sheet's bottom row and sets which button Return presses by default. The two parts are
 * independent: setDefaultAction() works on any window's buttons, with or without a SheetFooter.
 */
#include "ui/SheetFooter.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace varnolt {

SheetFooter::SheetFooter(QWidget* leading, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_leading(leading)
    , m_trailing(trailing)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->setContentsMargins(20, 12, 20, 12);
    if (leading)
        row->addWidget(leading, 0, Qt::AlignVCenter);
    // Added even without `leading`, so `trailing` still stands at the right edge.
    row->addStretch(1);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    // Joining the column makes the footer the parent of both widgets, so it deletes them with
    // itself.
    column->addLayout(row);
}

void setDefaultAction(QPushButton* button)
{
    // The button must already be in its sheet: without a parent, window() is the button itself.
    // The search below also finds buttons of child dialogs, which are windows of their own and
    // keep their settings.
    QWidget* sheet = button->window();
    // The action stays the default shown while another button has the focus; that button takes
    // Return all the same (ui/ReturnRule.h).
    for (QPushButton* other : sheet->findChildren<QPushButton*>()) {
        if (other != button && other->window() == sheet)
            other->setAutoDefault(false);
    }
    button->setAutoDefault(true);
    button->setDefault(true);
}

} // namespace varnolt
