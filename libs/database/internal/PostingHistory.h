#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnolt::sqlite {
class Connection;
} // namespace varnolt::sqlite

namespace varnolt {

// What the history row of a posting records of its voucher: "Bokförde A12 (2025-03-01) Hyra
// [5010 10000.00, 1930 -10000.00]", then " underlag: " and the documents it had. Posted vouchers
// and their lines are final, so a voucher that no longer reads as its row tells was changed
// behind the guards. The documents are not compared: one may be added to a posted voucher later.
namespace postinghistory {

using VoucherId = std::array<char, 16>;

// The id a history row names as text: exactly the hyphenated form the check's queries compare
// (upper() of it equal to the voucher id's hex in groups of 8, 4, 4, 4 and 12).
[[nodiscard]] std::optional<VoucherId> idFromText(std::string_view text);

// Appends "Bokförde A12 (2025-03-01) Hyra [": the row's words up to its lines.
void appendHead(std::string& into,
                std::string_view series,
                std::int64_t number,
                std::string_view date,
                std::string_view text);

// Appends a line as the row lists it: "5010 10000.00", "1930 -625.00".
void appendLine(std::string& into, std::int64_t account, std::int64_t amount);

// The account and amount of a line exactly as appendLine writes them; absent for any other text
// (a leading zero, a minus zero, another count of decimals), so that two lines read alike only
// when their texts are the same.
[[nodiscard]] std::optional<std::pair<std::int64_t, std::int64_t>>
parsedLine(std::string_view line);

// Calls `each` with every line the row lists from `from` (just past the head) up to the closing
// bracket, as a text (appendLine's form in a row Varnolt wrote); false when nothing or the
// documents do not follow that bracket.
template <typename Each>
bool forEachListedLine(std::string_view summary, std::size_t from, Each&& each)
{
    const auto close = summary.find(']', from);
    if (from > summary.size() || close == std::string_view::npos) {
        return false;
    }
    const auto after = summary.substr(close + 1);
    if (!after.empty() && !after.starts_with(" underlag: ")) {
        return false;
    }
    std::string_view list = summary.substr(from, close - from);
    while (!list.empty()) {
        const auto comma = list.find(", ");
        each(list.substr(0, comma));
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 2);
        if (list.empty()) {
            each(list); // "…, ]": an empty last line, which no line gives
        }
    }
    return true;
}

} // namespace postinghistory

// Posted vouchers against the history rows of their postings, as "A12 (2025-03-01)" by year,
// series and number.
struct PostingHistoryFindings
{
    // A history row of its posting tells other lines, another number, day or text, or names a
    // voucher that is no longer posted.
    std::vector<std::string> differing;
    // No history row of a posting names it.
    std::vector<std::string> missing;
};

// Reads every posted voucher, its lines and the history rows of postings and corrections and
// compares their texts exactly. Slower than the books' one joined read: only where that read is
// not sure.
[[nodiscard]] PostingHistoryFindings postingHistoryFindings(sqlite::Connection& connection);

} // namespace varnolt
