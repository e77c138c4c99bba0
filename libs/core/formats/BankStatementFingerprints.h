#pragma once

#include "core/bank/BankTransaction.h"

// The rest of the fingerprint rules are declared with the reader, in BankStatementParser.h.
namespace varnolt::BankStatementParser {

// Whether `stored`, a row without the cut mark, may be `whole` read from a file that ended inside
// its text, amount or balance, as a row taken before the mark was kept reads: that one value a
// beginning of the whole one, the others equal. Only the rows around it can tell whether it was.
[[nodiscard]] bool mayBeReadCutFrom(const BankTransaction& stored, const BankTransaction& whole);

} // namespace varnolt::BankStatementParser
