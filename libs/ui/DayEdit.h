#pragma once

#include <QDateEdit>

#include "core/foundation/Day.h"

namespace varnolt {

// A date picker bound to a Day: it shows the day and turns what is picked into a Day, whatever the
// machine's time zone. Its calendar is made when it first pops up: a screen with several pickers
// builds none of them.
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

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void picked(QDate date);
    void prepareCalendar();

    Day m_day;
    bool m_setting = false;
    bool m_calendarPrepared = false;
};

} // namespace varnolt
