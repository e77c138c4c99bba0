#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace varnolt {

// A point in time at the storage precision, so records compare equal after a round trip.
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// The only reader of the system clock; tests inject their own.
class Clock
{
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual Instant now() const = 0;
};

[[nodiscard]] const Clock& systemClock();

// The stored and coded form of an instant: "yyyy-MM-dd HH:mm:ss.SSS" in UTC.
[[nodiscard]] std::string instantStoredText(Instant instant);
// Reads the stored form back; also accepts it without the fraction. Absent for anything else.
[[nodiscard]] std::optional<Instant> instantFromStoredText(std::string_view text);

} // namespace varnolt
