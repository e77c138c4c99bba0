#pragma once

#include <QWidget>

class QPushButton;

namespace varnolt {

// The button row at the bottom of a sheet: a divider across the whole width, then `leading` at the
// left edge and `trailing` at the right edge. Either may be null.
class SheetFooter : public QWidget
{
    Q_OBJECT

public:
    SheetFooter(QWidget* leading, QWidget* trailing, QWidget* parent = nullptr);

    QWidget* leading() const { return m_leading; }

    QWidget* trailing() const { return m_trailing; }

private:
    QWidget* m_leading = nullptr;
    QWidget* m_trailing = nullptr;
};

// Return follows the desktop's rule in every sheet and confirmation: it presses the focused button
// (ui/ReturnRule.h); with the focus in a field, it presses the sheet's default button, and nothing
// when that button is disabled or the sheet has none. So Return on a focused "Avbryt" cancels. The
// default is the sheet's own action where that can be changed later; a confirmation of what cannot
// be undone opens with "Avbryt" as its default and focus (Confirmation::destructive), and the
// sheets that post or issue (the voucher and invoice editors) have no default: Ctrl+Return is their
// action.
//
// Makes `button` the default action of the sheet (or window) that holds it. Call once the sheet
// holds its buttons.
void setDefaultAction(QPushButton* button);

} // namespace varnolt
