/*
 * Converts instants to fixed-position UTC text and back, and supplies one shared clock for the
 * process. Writing splits an instant into a calendar day and a time of day. Reading checks the
 * length, then digits and separators by position, then the calendar and clock ranges, and builds
 * the instant last.
 */
#include "core/foundation/Instant.h"

#include <cstdio>

#include "core/foundation/Text.h"

namespace varnolt {

namespace {

class SystemClock final : public Clock
{
public:
    [[nodiscard]] Instant now() const override
    {
        return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    }
};

// On false, value may hold a partly read number, so a caller must drop it.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!text::isAsciiDigit(text[i]))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

const Clock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

std::string instantStoredText(Instant instant)
{
    using namespace std::chrono;
    // floor goes towards the past, also before 1970: one millisecond before the epoch becomes
    // 1969-12-31 23:59:59.999, not a negative time of day.
    const auto days = floor<std::chrono::days>(instant);
    const year_month_day ymd{days};
    const hh_mm_ss time{instant - days};
    char buffer[48];
    std::snprintf(buffer,
                  sizeof buffer,
                  "%04d-%02u-%02u %02d:%02d:%02d.%03d",
                  static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<int>(time.subseconds().count()));
    return buffer;
}

std::optional<Instant> instantFromStoredText(std::string_view text)
{
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // These are the lengths without and with ".SSS"; the fixed indexes below rely on this check.
    if (text.size() != 19 && text.size() != 23)
        return std::nullopt;
    if (!readDigits(text, 0, 4, y) || text[4] != '-' || !readDigits(text, 5, 2, mo)
        || text[7] != '-' || !readDigits(text, 8, 2, d) || text[10] != ' '
        || !readDigits(text, 11, 2, h) || text[13] != ':' || !readDigits(text, 14, 2, mi)
        || text[16] != ':' || !readDigits(text, 17, 2, s))
        return std::nullopt;
    if (text.size() == 23 && (text[19] != '.' || !readDigits(text, 20, 3, ms)))
        return std::nullopt;
    const year_month_day ymd{
        year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() refuses days such as 30 February, and second 60 is refused too.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    return Instant(sys_days(ymd).time_since_epoch() + hours(h) + minutes(mi) + seconds(s)
                   + milliseconds(ms));
}

} // namespace varnolt
