#pragma once

#include <string>
#include <string_view>

#include "core/foundation/Error.h"
#include "database/DatabaseError.h"
#include "database/internal/sqlite/Statement.h"

namespace varnolt {

// SQL for the exact sum of the integer column `column` over a group, NULL when that sum lies beyond
// the range of an integer. Taken in two halves of 32 bits, which no number of rows a file can hold
// makes overflow, where SQL's own sum() fails on a partial sum beyond the range even when the whole
// fits. For sums of amounts an earlier version let past the amounts' bound.
inline std::string exactSum(std::string_view column)
{
    const std::string c(column);
    const std::string high = "(sum(" + c + " >> 32) + sum(" + c + " & 4294967295) / 4294967296)";
    return "CASE WHEN " + high + " BETWEEN -2147483648 AND 2147483647 THEN " + high
           + " * 4294967296 + sum(" + c + " & 4294967295) % 4294967296 END";
}

// Steps a statement whose last column is SQLite's sum(). A sum beyond the range of an integer
// is beyond the range of an amount too: it fails as the program's own arithmetic does rather
// than with SQLite's "integer overflow".
template <typename Row>
void stepSums(sqlite::Statement& statement, Row&& row)
{
    try {
        while (statement.step()) {
            row(statement);
        }
    } catch (const DatabaseError& error) {
        if (error.errorMessage() == "integer overflow") {
            throw ArithmeticError();
        }
        throw;
    }
}

} // namespace varnolt
