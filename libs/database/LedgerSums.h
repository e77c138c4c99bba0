#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/foundation/Error.h"
#include "core/foundation/Money.h"

namespace varnolt {

// A day and account whose kept sum (the table ledgerDaySum) differs from the sum of its posted
// lines: AppDatabase::checkLedgerSums() lists them. The year and the day are as stored, the year
// as SQL quotes it (X'…' for the 16 bytes of an id).
struct LedgerSumDisagreement
{
    std::string fiscalYearId;
    std::string date;
    std::int64_t account = 0;
    // Absent where there is no kept row, or no posted line.
    std::optional<Money> kept;
    std::optional<Money> lines;
    std::int64_t keptLineCount = 0;
    std::int64_t lineCount = 0;

    friend bool operator==(const LedgerSumDisagreement&, const LedgerSumDisagreement&) = default;
};

// A year whose posted lines cannot be summed: an earlier version let amounts beyond
// Money::largestInBooks into it, and a day's lines on one account now sum beyond any amount. What
// the user is told names those vouchers and how to take the amounts out again.
class SumsBeyondTheBooksError : public VarnoltError
{
public:
    explicit SumsBeyondTheBooksError(std::string message)
        : VarnoltError(std::move(message))
    {}
};

} // namespace varnolt
