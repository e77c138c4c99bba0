#pragma once

#include <QDateEdit>

#include "core/foundation/Day.h"

namespace varnolt {

// A date picker bound to a Day: it shows the day and turns what is picked into a Day, whatever the
// machine's time zone.
class DayEdit : public QDateEdit
{
    Q_OBJECT

public:
    explicit DayEdit(Day day, QWidget* parent = nullptr);

    Day day() const { return m_day; }

    // Shows the day without emitting dayEdited.
    void setDay(Day day);

signals:
    void dayEdited(Day day);

private:
    void picked(QDate date);

    Day m_day;
    bool m_setting = false;
};

} // namespace varnolt
