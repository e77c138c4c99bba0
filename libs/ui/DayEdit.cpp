#include "ui/DayEdit.h"

namespace varnolt {

DayEdit::DayEdit(Day day, QWidget* parent)
    : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setDay(day);
    connect(this, &QDateEdit::dateChanged, this, &DayEdit::picked);
}

void DayEdit::setDay(Day day)
{
    m_day = day;
    m_setting = true;
    setDate(QDate(day.year(), day.month(), day.day()));
    m_setting = false;
}

void DayEdit::picked(QDate date)
{
    if (m_setting || !date.isValid())
        return;
    const auto day = Day::fromYmd(date.year(), date.month(), date.day());
    if (!day || *day == m_day)
        return;
    m_day = *day;
    emit dayEdited(m_day);
}

} // namespace varnolt
