#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/foundation/Error.h"

namespace varnolt {

// What an import of a bank statement file did.
struct BankStatementImport
{
    // Rows stored as new transactions.
    std::int64_t added = 0;
    // Rows already stored by an earlier import, left out; a row taken earlier from a cut file
    // that this file's row completes is among them.
    std::int64_t duplicates = 0;
    // What the user should read: the lines of the file that held no readable date or amount
    // ("2 rader kunde inte läsas och hoppades över (rad 7 och 9)."), then what became of rows
    // taken earlier from a cut file; empty when there is nothing to tell.
    std::string skippedNotice;

    friend bool operator==(const BankStatementImport&, const BankStatementImport&) = default;
};

struct BankImportErrorCases
{
    // No header row with a date and an amount column.
    struct UnknownFormat
    {
        bool operator==(const UnknownFormat&) const = default;
    };
};

using BankImportErrorCase = std::variant<BankImportErrorCases::UnknownFormat>;

// A bank statement file the import cannot read.
class BankImportError : public CasedError<BankImportErrorCase>, public BankImportErrorCases
{
public:
    explicit BankImportError(BankImportErrorCase errorCase);
};

} // namespace varnolt
