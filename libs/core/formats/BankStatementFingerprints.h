#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bank/BankTransaction.h"
#include "core/formats/BankStatementParser.h"
#include "core/foundation/Instant.h"

// How a re-import knows a stored row again: fingerprints, the text key, and the rows the user took
// from a file that may end inside their last cell.
namespace varnolt::BankStatementParser {

// One transaction per row with a fresh id; identical rows in one call get fingerprints that end in
// |0, |1, ... so a re-import finds them again while two identical rows stay two.
[[nodiscard]] std::vector<BankTransaction>
transactions(const std::vector<Row>& rows, int account, Instant importedAt);

// As above for the rows read; a taken unconfirmed row's fingerprint also holds its last cell
// (takenFingerprint).
[[nodiscard]] std::vector<BankTransaction>
transactions(const ParseResult& parsed, int account, Instant importedAt);

// The fingerprint of a row taken though its last cell may be cut: its own, then "|cut|", a letter
// for the field (d, t, a, b), "|" and the cell.
[[nodiscard]] std::string takenFingerprint(std::string_view fingerprint, const OpenCell& cell);

// The text as re-imports compare it: its letters (å, ä, ö as much as a to z) and digits, composed
// and lower-cased, so spacing and punctuation that exports write differently do not count.
[[nodiscard]] std::string textKey(std::string_view text);

// The cell a stored row was taken with (takenFingerprint); absent for a row read whole.
[[nodiscard]] std::optional<OpenCell> takenCell(const BankTransaction& stored);

// Whether `stored`, a row taken with the cell its file ended inside (takenFingerprint), may be
// `whole` read short: the same account, and every value but the cut one equal (texts by textKey),
// the cut one a beginning of the whole one as a file writes it. False for any other stored row.
[[nodiscard]] bool mayBeCutFrom(const BankTransaction& stored, const BankTransaction& whole);

// Whether `stored`, a row without the cut mark, may be `whole` read from a file that ended inside
// its text, amount or balance, as a row taken before the mark was kept reads: that one value a
// beginning of the whole one, the others equal. Only the rows around it can tell whether it was.
[[nodiscard]] bool mayBeReadCutFrom(const BankTransaction& stored, const BankTransaction& whole);

// What two rows share when a re-import takes them for the same statement row: account, day,
// amount, balance and textKey.
[[nodiscard]] std::string sameRowKey(const BankTransaction& transaction);

} // namespace varnolt::BankStatementParser
