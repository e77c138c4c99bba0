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
    // Days and accounts whose kept sum disagreed with the posted lines.
    std::size_t disagreeingSums = 0;
    // The kept sums were rebuilt from the lines, with an audit row.
    bool rebuiltSums = false;
    // Why they could not be rebuilt now (the file busy or read-only); empty when they were.
    std::string rebuildFailure;
    // Posted vouchers whose lines do not balance, as "A12 (2025-03-01)", by year, series and
    // number.
    std::vector<std::string> unbalancedVouchers;
    std::vector<ForeignKeyOrphans> orphans;

    [[nodiscard]] bool foundNothing() const
    {
        return disagreeingSums == 0 && unbalancedVouchers.empty() && orphans.empty();
    }

    friend bool operator==(const BooksCheck&, const BooksCheck&) = default;
};

// What the user is told of a check, in Swedish: what was found, what was done and what to do.
// Absent when nothing was found.
[[nodiscard]] std::optional<std::string> booksCheckMessage(const BooksCheck& check);

} // namespace varnolt
