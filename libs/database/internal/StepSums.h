#pragma once

#include "core/foundation/Error.h"
#include "database/DatabaseError.h"
#include "database/internal/sqlite/Statement.h"

namespace varnolt {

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
