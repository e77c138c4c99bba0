/*
 * Turns typed text into core values and back by handing the work to those types, and throws the
 * Swedish error when a parse gives nothing. The date pair crosses over through a moment in time.
 */
#include "ui/Formatting.h"

#include <QTimeZone>

#include "core/foundation/Text.h"

namespace varnolt {

std::string MoneyFormat::format(Money value)
{
    return value.formattedAmount();
}

Money MoneyFormat::parse(std::string_view text)
{
    if (auto money = Money::parsing(text))
        return *money;
    throw FormattingError("Ogiltigt belopp");
}

std::string OptionalMoneyFormat::format(std::optional<Money> value)
{
    return value ? MoneyFormat::format(*value) : std::string();
}

std::optional<Money> OptionalMoneyFormat::parse(std::string_view text)
{
    // Tested first, so an emptied field means no amount; other text that does not parse still
    // throws from MoneyFormat.
    if (text::isBlank(text))
        return std::nullopt;
    return MoneyFormat::parse(text);
}

std::string QuantityFormat::format(Quantity value)
{
    return value.description();
}

Quantity QuantityFormat::parse(std::string_view text)
{
    if (auto quantity = Quantity::parsing(text))
        return *quantity;
    throw FormattingError("Ogiltigt antal");
}

QDateTime pickerDateTime(Day day)
{
    const auto ms = day.date().time_since_epoch().count();
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(QByteArrayLiteral("Europe/Stockholm")));
}

Day pickedDay(const QDateTime& picked)
{
    // Only the instant is passed on, so the picker's own time zone does not affect the day.
    return Day::fromInstant(Instant(std::chrono::milliseconds(picked.toMSecsSinceEpoch())));
}

} // namespace varnolt
