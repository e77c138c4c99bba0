#include "core/books/FiscalYear.h"

#include <boost/container_hash/hash.hpp>

#include "core/books/BookkeepingError.h"

namespace varnolt {

std::string_view title(FiscalYearStatus status)
{
    switch (status) {
    case FiscalYearStatus::open:
        return "Öppet";
    case FiscalYearStatus::closed:
        return "Stängt";
    }
    return {};
}

FiscalYear FiscalYear::calendarYear(int year)
{
    const auto start = Day::fromYmd(year, 1, 1);
    const auto end = Day::fromYmd(year, 12, 31);
    // Only a year beyond the calendar's range has no such days.
    if (!start || !end)
        throw BookkeepingError(BookkeepingError::InvalidFiscalYear{});
    return FiscalYear{Uuid::random(), *start, *end, FiscalYearStatus::open};
}

std::string FiscalYear::title() const
{
    if (start.year() == end.year() && start.month() == 1 && start.day() == 1 && end.month() == 12
        && end.day() == 31)
        return std::to_string(start.year());
    return start.description() + " \u2013 " + end.description();
}

FiscalYear FiscalYear::next() const
{
    const Day nextStart = end.addingDays(1);
    // Ending on a month's last day keeps the year valid for a limited company even after a year
    // that ended mid-month (or on 28 February of a leap year), where plain twelve months would not.
    const Day nextEnd = nextStart.addingMonths(12).addingDays(-1).endOfMonth();
    return FiscalYear{Uuid::random(), nextStart, nextEnd, FiscalYearStatus::open};
}

} // namespace varnolt

std::size_t std::hash<varnolt::FiscalYear>::operator()(const varnolt::FiscalYear& y) const noexcept
{
    std::size_t seed = 0;
    boost::hash_combine(seed, std::hash<varnolt::Uuid>{}(y.id));
    boost::hash_combine(seed, std::hash<varnolt::Day>{}(y.start));
    boost::hash_combine(seed, std::hash<varnolt::Day>{}(y.end));
    boost::hash_combine(seed, static_cast<int>(y.status));
    return seed;
}
