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

// Makes `button` the default action of the sheet (or window) that holds it: Return anywhere in the
// sheet presses it while it is enabled, whichever field or button has the focus, and no other
// button of the sheet takes Return over by being focused. Call once the sheet holds its buttons.
void setDefaultAction(QPushButton* button);

} // namespace varnolt
