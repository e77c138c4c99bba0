#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QDateTime>

#include "core/foundation/Day.h"
#include "core/foundation/Error.h"
#include "core/foundation/Money.h"
#include "core/invoicing/Invoice.h"

namespace varnolt {

// A typed text that is not the value a field wants; what() is the text a user may be shown.
class FormattingError : public VarnoltError
{
public:
    explicit FormattingError(std::string message)
        : VarnoltError(std::move(message))
    {}
};

// The text forms of amounts and quantities in fields and tables. They always use the fixed sv_SE
// form of the core types, whatever the locale of the widget, so a value reads back the same.
struct MoneyFormat
{
    static std::string format(Money value);
    // Throws FormattingError "Ogiltigt belopp".
    static Money parse(std::string_view text);
};

struct OptionalMoneyFormat
{
    // Absent: the empty text.
    static std::string format(std::optional<Money> value);
    // Blank (spaces and tabs, no-break spaces included): absent. Throws FormattingError
    // "Ogiltigt belopp".
    static std::optional<Money> parse(std::string_view text);
};

struct QuantityFormat
{
    static std::string format(Quantity value);
    // Throws FormattingError "Ogiltigt antal".
    static Quantity parse(std::string_view text);
};

// A date picker works on a date and time; a Day is the calendar day in Swedish time. The picker
// shows the day at its Swedish midnight, and a picked moment becomes its Swedish day.
QDateTime pickerDateTime(Day day);
Day pickedDay(const QDateTime& picked);

} // namespace varnolt
