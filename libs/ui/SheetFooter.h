#pragma once

#include <QWidget>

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

} // namespace varnolt
