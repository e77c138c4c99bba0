#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/Money.h"
#include "database/LedgerSums.h"

namespace varnolt::sqlite {
class Connection;
class Statement;
} // namespace varnolt::sqlite

namespace varnolt {

// A posted voucher whose lines do not balance: fewer than two lines, or lines that do not sum to
// zero. Ids as SQL quotes them (X'…' for the 16 bytes of an id), since a damaged row may hold
// anything.
struct UnbalancedVoucher
{
    std::string id;
    std::string series;
    std::optional<std::int64_t> number;
    std::int64_t lineCount = 0;
    // Absent for a voucher without lines.
    std::optional<Money> lineSum;

    friend bool operator==(const UnbalancedVoucher&, const UnbalancedVoucher&) = default;
};

// A row of PRAGMA foreign_key_check: `table` row `rowId` names a row of `parent` that is missing.
struct ForeignKeyViolation
{
    std::string table;
    // Absent for a table without rowids.
    std::optional<std::int64_t> rowId;
    std::string parent;

    friend bool operator==(const ForeignKeyViolation&, const ForeignKeyViolation&) = default;
};

// What the books' own checks found. Every list is empty in sound books.
struct BooksSoundnessReport
{
    // At most `listedAtMost` of each of the two lists below are kept; the counts are of all found.
    static constexpr std::size_t listedAtMost = 100;

    std::vector<UnbalancedVoucher> unbalancedVouchers;
    std::int64_t unbalancedVoucherCount = 0;
    // Every day and account whose kept sum (ledgerDaySum) disagrees with its posted lines.
    std::vector<LedgerSumDisagreement> sumDisagreements;
    std::vector<ForeignKeyViolation> foreignKeyViolations;
    std::int64_t foreignKeyViolationCount = 0;
    // A sum of lines went beyond the range of an amount, so the balance or the kept sums could
    // not be compared: never the case in sound books.
    bool sumBeyondRange = false;

    [[nodiscard]] bool isSound() const
    {
        return unbalancedVoucherCount == 0 && sumDisagreements.empty()
               && foreignKeyViolationCount == 0 && !sumBeyondRange;
    }
};

// The columns of a row of forEachUnbalancedVoucher().
enum class UnbalancedVoucherColumn : int {
    // quote(id): a damaged row's id may be anything.
    id,
    series,
    number,
    lineCount,
    // "A12 (2025-03-01)", as the user is told of it.
    label,
    // Null for a voucher without lines.
    lineSum,
};

// Every posted voucher that posting would have refused (fewer than two lines, or lines that do
// not sum to zero), by year, series and number. Throws ArithmeticError when a sum of lines goes
// beyond the range of an amount, the engine's error when the file cannot be read.
void forEachUnbalancedVoucher(sqlite::Connection& connection,
                              const std::function<void(const sqlite::Statement& row)>& each);

// Every row of PRAGMA foreign_key_check, as the engine gives them.
void forEachForeignKeyViolation(sqlite::Connection& connection,
                                const std::function<void(const ForeignKeyViolation&)>& each);

// The books' own checks, on any connection to a company database (a private copy, a reader of the
// pool, a write in progress): every posted voucher is balanced by its lines, the kept sums equal
// the sums of the posted lines, and PRAGMA foreign_key_check finds nothing. Checks only what the
// schema holds (an older file without kept sums is not compared). Reads every line, so at large
// books it belongs off the GUI thread. Does not run PRAGMA integrity_check, which the caller adds
// where a file's pages are in doubt. Throws the engine's error when the file cannot be read.
[[nodiscard]] BooksSoundnessReport checkBooksSoundness(sqlite::Connection& connection);

} // namespace varnolt
