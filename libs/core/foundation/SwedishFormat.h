#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

#include "core/foundation/Instant.h"

U_NAMESPACE_BEGIN
class Locale;
U_NAMESPACE_END

// The Swedish display forms of numbers and times, on the one shared sv_SE locale.
namespace varnolt {

// The sv_SE locale that every Swedish display form uses; created once, then only read.
[[nodiscard]] const icu::Locale& swedishLocale();

namespace detail {
// The sv_SE display form of an exact decimal given as text ("-1234.50"), with the given fraction
// digits: U+00A0 grouping and U+2212 minus.
[[nodiscard]] std::string formatSwedishDecimal(std::string_view decimal, int fractionDigits);
} // namespace detail

// A whole number in the sv_SE form, thousands apart by a no-break space (U+00A0) and with a
// U+2212 minus: "1 234 567", "−4 000". Any integer type, so that a count (std::size_t) is written
// as it is.
template <std::integral Integer>
[[nodiscard]] std::string swedishWholeNumber(Integer value)
{
    return detail::formatSwedishDecimal(std::to_string(value), 0);
}

// Whole kronor in the sv_SE form with the unit: "1 234 kr".
[[nodiscard]] std::string formattedKronor(std::int64_t kronor);

// The date and time of day an instant shows on a Swedish clock.
struct SwedishDateTime
{
    std::chrono::year_month_day date{};
    std::chrono::hh_mm_ss<std::chrono::milliseconds> time;
};

[[nodiscard]] SwedishDateTime swedishDateTime(Instant instant);

// Date and minute in Swedish time: "2024-07-01 01:30".
[[nodiscard]] std::string swedishTimestamp(Instant instant);

// An organisation number as Swedes read it, "556123-4567", or a personal identity number with
// its century, "19800101-1234", however the digits were typed ("5561234567", "556123 4567").
// Text with anything but ten or twelve digits, blanks and one dash is returned as it is.
[[nodiscard]] std::string swedishOrganizationNumber(std::string_view typed);

// A Swedish postal code as it is written, "123 45", however typed ("12345", "123\u00A045");
// anything but five digits (the first not 0) and blanks is returned as it is.
[[nodiscard]] std::string swedishPostalCode(std::string_view typed);

} // namespace varnolt
