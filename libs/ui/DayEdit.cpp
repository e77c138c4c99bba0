#include "ui/DayEdit.h"

#include <algorithm>

#include <QCalendarWidget>
#include <QFontMetrics>
#include <QLocale>

namespace varnolt {

namespace {

// The calendar names its months and days in Swedish whatever the system's locale.
QLocale swedish()
{
    return QLocale(QLocale::Swedish, QLocale::Sweden);
}

} // namespace

DayEdit::DayEdit(Day day, QWidget* parent)
    : QDateEdit(parent)
{
    // calendarWidget() would make the calendar now; the popup asks for it on the first click.
    setCalendarPopup(true);
    setLocale(swedish());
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

void DayEdit::mousePressEvent(QMouseEvent* event)
{
    // Any press, not only one on the arrow: Qt's own hit test decides whether the calendar pops
    // up, and it must be ready whenever it does.
    prepareCalendar();
    QDateEdit::mousePressEvent(event);
}

void DayEdit::prepareCalendar()
{
    if (m_calendarPrepared)
        return;
    m_calendarPrepared = true;
    QCalendarWidget* calendar = calendarWidget();
    if (calendar == nullptr)
        return;
    const QLocale locale = swedish();
    calendar->setLocale(locale);
    // Qt sizes the calendar for one-letter day names; ours ("mån", "tors") get their whole width,
    // in bold as a header may be, with the cell's margins on both sides.
    QFont bold = calendar->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (int day = 1; day <= 7; ++day)
        widest =
            std::max(widest, metrics.horizontalAdvance(locale.dayName(day, QLocale::ShortFormat)));
    const int columns =
        calendar->verticalHeaderFormat() == QCalendarWidget::NoVerticalHeader ? 7 : 8;
    calendar->setMinimumWidth(columns * (widest + 14));
}

} // namespace varnolt
