#pragma once

namespace varnolt::sqlite {
class Connection;
} // namespace varnolt::sqlite

namespace varnolt {

// Which of the books check's findings one read of the books shows there is nothing to. Each
// true is a certainty; a false only says the check's own query must look (and tell what it
// finds): a value of another type than Varnolt writes, sums that could reach the range of an
// integer, or anything that differs leaves the finding to that query.
struct BooksQuickLook
{
    // The kept sums per day and account equal the posted lines (ledgerSumDisagreements finds none).
    bool sumsAgree = false;
    // Every posted voucher has two lines or more, summing to zero.
    bool vouchersBalance = false;
    // Every series of a year is numbered 1, 2, 3 … without a gap.
    bool numbersWithoutGaps = false;
    // Every history row of a posting or correction names a voucher that exists.
    bool historyNamesVouchers = false;
    // Every posted voucher is named by a history row of its posting, and every such row tells its
    // voucher as it stands: posted, its number, day, text and lines (postingHistoryFindings
    // finds nothing).
    bool historyMatchesVouchers = false;

    friend bool operator==(const BooksQuickLook&, const BooksQuickLook&) = default;
};

// Reads the vouchers, their lines, the kept sums and the history once each in their tables' own
// order and joins them in memory. SQLite joins a line to its voucher through the ids' index, two
// lookups in the file per line, which took most of the check's time; the findings' own queries
// run only where this cannot tell.
[[nodiscard]] BooksQuickLook booksQuickLook(sqlite::Connection& connection);

} // namespace varnolt
