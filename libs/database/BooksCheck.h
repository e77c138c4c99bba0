#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnolt {

// Rows of one table that refer to rows missing from another (PRAGMA foreign_key_check), left by
// another program that wrote with foreign keys off.
struct ForeignKeyOrphans
{
    std::string table;
    std::string parent;
    std::int64_t rows = 0;

    friend bool operator==(const ForeignKeyOrphans&, const ForeignKeyOrphans&) = default;
};

// What AppDatabase::checkBooks() found in the books, and what it did about it.
struct BooksCheck
{
    // What became of the company's file that this process tells once, in Swedish: a write-ahead
    // log that was not the file's own, or that belonged to a file replaced under a program, set
    // aside (where it went and what it held); a folder of kept findings that cannot be written;
    // an own-write lock another program holds.
    std::vector<std::string> notices;
    // SQLite's check of the file's pages failed (PRAGMA integrity_check): nothing else was looked
    // at, nothing is written into the file any more and no figure is read from it.
    bool damaged = false;
    // Whether the company's folder holds backups, for the advice of a damaged file.
    bool hasBackups = false;
    // Days and accounts whose kept sum disagreed with the posted lines.
    std::size_t disagreeingSums = 0;
    // The kept sums were rebuilt from the lines, with an audit row.
    bool rebuiltSums = false;
    // Why they could not be rebuilt now (the file busy or read-only); empty when they were.
    std::string rebuildFailure;
    // Posted vouchers whose lines do not balance, as "A12 (2025-03-01)", by year, series and
    // number.
    std::vector<std::string> unbalancedVouchers;
    // Posted vouchers without any line, as above.
    std::vector<std::string> vouchersWithoutLines;
    // Numbers missing from a series of a fiscal year, as "A3 (2025)" or "A3–A5 (2025)".
    std::vector<std::string> missingVouchers;
    // Audit rows of a posting whose voucher is gone, as the posting they record ("A3
    // (2025-02-03)").
    std::vector<std::string> auditRowsWithoutVoucher;
    // Closed fiscal years whose closing balances, from their posted lines, are not the opening
    // balances of the year after, as "2024 → 2025".
    std::vector<std::string> closingNotCarried;
    std::vector<ForeignKeyOrphans> orphans;
    // Posted vouchers that no longer read as the history row of their posting tells them (its
    // lines, number, day or text), or that such a row names though they are drafts again, as
    // "A12 (2025-03-01)" by year, series and number.
    std::vector<std::string> vouchersUnlikeHistory;
    // Posted vouchers that no history row of a posting names, as above.
    std::vector<std::string> vouchersWithoutHistory;
    // Tables of the books whose definition is not the one the migrations gave them (rebuilt with
    // other columns or rules), by name.
    std::vector<std::string> changedTables;
    // Tables with rows at rowid 0 or below, which only another program puts there, as
    // "auditEvent (1 rad)".
    std::vector<std::string> rowsBelowFirstRowid;

    // Whether what was found can only come from another program changing the rows of the books
    // themselves (not only the kept sums).
    [[nodiscard]] bool booksChanged() const
    {
        return !unbalancedVouchers.empty() || !vouchersWithoutLines.empty()
               || !missingVouchers.empty() || !auditRowsWithoutVoucher.empty()
               || !closingNotCarried.empty() || !orphans.empty() || !rowsBelowFirstRowid.empty()
               || !vouchersUnlikeHistory.empty() || !vouchersWithoutHistory.empty()
               || !changedTables.empty();
    }

    [[nodiscard]] bool foundNothing() const
    {
        return notices.empty() && !damaged && disagreeingSums == 0 && !booksChanged();
    }

    friend bool operator==(const BooksCheck&, const BooksCheck&) = default;
};

// What the user is told of a check, in Swedish: what was found, what was done and what to do.
// Absent when nothing was found.
[[nodiscard]] std::optional<std::string> booksCheckMessage(const BooksCheck& check);

} // namespace varnolt
