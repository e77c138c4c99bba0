/*
 * Gives each bank statement row a fingerprint made from its content, and decides whether a stored
 * row may be the cut-short form of a complete one. transactions() numbers identical rows and, when
 * the parser reports a cell taken from the end, appends that cell to the last row's fingerprint.
 * takenCell() reads it back, and mayBeCutFrom() uses it to compare the cut field by prefix and the
 * others for equality. mayBeReadCutFrom() handles rows without such a marker, where a shortened
 * cell was read as a whole value. The layout written and the layout parsed must stay in step.
 */
#include "core/formats/BankStatementFingerprints.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

#include "core/foundation/Text.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

namespace {

using BankStatementParser::OpenCell;

// These letters are part of stored fingerprints, so changing one makes older rows unreadable to
// takenCell(). takenFingerprint() dereferences its lookup unchecked and therefore needs an entry
// for each field.
constexpr std::array<std::pair<OpenCell::Field, char>, 4> fieldLetters{{
    {OpenCell::Field::date, 'd'},
    {OpenCell::Field::text, 't'},
    {OpenCell::Field::amount, 'a'},
    {OpenCell::Field::balance, 'b'},
}};

constexpr std::string_view takenMarker = "|cut|";

// The fingerprint of a row before its number among identical rows.
std::string fingerprintKey(int account,
                           const Day& date,
                           std::string_view text,
                           Money amount,
                           const std::optional<Money>& balance)
{
    // Amounts are written in öre, so −253,50 becomes -25350. A missing balance leaves the last
    // part empty, which keeps it distinct from a balance of 0.
    return std::to_string(account) + "|" + date.description() + "|" + std::to_string(amount.ore)
           + "|" + text::lowercased(text) + "|"
           + (balance ? std::to_string(balance->ore) : std::string());
}

// Drops signs, grouping and units: "1.234,56 kr" becomes "123456".
std::string asciiDigits(std::string_view s)
{
    std::string digits;
    std::copy_if(s.begin(), s.end(), std::back_inserter(digits), [](char c) {
        return text::isAsciiDigit(c);
    });
    return digits;
}

std::string twoDigits(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// Whether the cell, cut short, may be the beginning of the amount's cell as files write it
// (-1 234,56, 1.234,56 kr, -253.520): a minus sign only for an amount below zero, and digits that
// begin the amount's in their places. Before the last comma or point stand whole kronor and after
// it öre (then only zeros); a cell without one holds the kronor's first digits, as does one whose
// points may group thousands (1.234 of 1.234,56). "-50" may begin -5 000,00 or -50,25, never
// -50,00 read as 5000 öre.
bool beginsAmount(std::string_view cell, Money amount)
{
    const bool minus =
        cell.find('-') != std::string_view::npos || cell.find("\u2212") != std::string_view::npos;
    const std::string digits = asciiDigits(cell);
    // A cell with neither a minus nor digits passes for either sign, since too little of it is
    // left to tell.
    if (minus ? amount.ore >= 0 : (!digits.empty() && amount.ore < 0))
        return false;
    // Negating as unsigned gives the right magnitude even for the lowest 64-bit value, where
    // signed negation would overflow.
    const std::uint64_t ore = amount.ore < 0 ? 0 - static_cast<std::uint64_t>(amount.ore)
                                             : static_cast<std::uint64_t>(amount.ore);
    const std::string kronor = std::to_string(ore / 100);
    const std::string cents = twoDigits(static_cast<int>(ore % 100));
    const std::size_t separator = cell.find_last_of(",.");
    // Without a comma, points may be grouping, so all digits are tried as the start of the kronor:
    // "1.23" may begin 1.234,56.
    if (separator == std::string_view::npos || cell.find(',') == std::string_view::npos)
        if (kronor.starts_with(digits))
            return true;
    if (separator == std::string_view::npos)
        return false;
    // Now the last separator is taken as the decimal sign, so the kronor must match in full.
    // "-253.520" fits −253,52: 253 is equal, "52" begins the öre and the remaining digit is zero.
    // "1,2" fits 1,25 in the same way.
    const std::string after = asciiDigits(cell.substr(separator + 1));
    const std::string_view decimals = std::string_view(after).substr(0, 2);
    return asciiDigits(cell.substr(0, separator)) == kronor && cents.starts_with(decimals)
           && std::all_of(after.begin() + static_cast<std::ptrdiff_t>(decimals.size()),
                          after.end(),
                          [](char c) { return c == '0'; });
}

// Whether the cell, cut short, may have been the day's cell in any of the forms read.
bool beginsDate(std::string_view cell, const Day& day)
{
    const std::string digits = asciiDigits(cell);
    const std::string year = std::to_string(day.year());
    // Files may write the month and day with or without a leading zero, so the four combinations
    // are tried, each with the year first and the day first.
    for (const std::string& month : {twoDigits(day.month()), std::to_string(day.month())})
        for (const std::string& d : {twoDigits(day.day()), std::to_string(day.day())}) {
            std::string yearFirst = year;
            yearFirst.append(month).append(d);
            std::string dayFirst = d;
            dayFirst.append(month).append(year);
            // Only digits are compared, so separators do not matter: "2024-1" may begin 2024-1-5
            // as well as 2024-11-05. A cell without digits fits any day.
            if (yearFirst.starts_with(digits) || dayFirst.starts_with(digits))
                return true;
        }
    return false;
}

// Whether the cell, cut short, may have been the text's cell. A letter the file ended inside reads
// as U+FFFD, or, when all before it is ASCII, as up to three Windows-1252 letters: those are not
// compared.
bool beginsText(std::string_view cell, std::string_view whole)
{
    std::string shown(cell);
    // Steps back over UTF-8 continuation bytes to the first byte of the last character. The text
    // must not be empty, or size() - 1 would wrap around.
    const auto lastStart = [&] {
        std::size_t start = shown.size() - 1;
        while (start > 0 && (static_cast<std::uint8_t>(shown[start]) & 0xC0) == 0x80)
            --start;
        return start;
    };
    while (shown.ends_with("\uFFFD"))
        shown.erase(shown.size() - std::string_view("\uFFFD").size());
    for (int dropped = 0; dropped < 3 && !shown.empty(); ++dropped) {
        const std::size_t start = lastStart();
        if (static_cast<std::uint8_t>(shown[start]) < 0x80
            || !std::all_of(shown.begin(),
                            shown.begin() + static_cast<std::ptrdiff_t>(start),
                            [](char c) { return static_cast<std::uint8_t>(c) < 0x80; }))
            break;
        shown.erase(start);
    }
    // Comparing keys ignores case, spaces and punctuation: "ICA, Max" may begin "Ica Maxi". A cell
    // with no letters or digits left fits any text.
    return BankStatementParser::textKey(whole).starts_with(BankStatementParser::textKey(shown));
}

} // namespace

namespace BankStatementParser {

// Ids are random, but fingerprints depend only on the account, the rows and their order, so
// reading the same rows again gives the same fingerprints.
std::vector<BankTransaction>
transactions(const std::vector<Row>& rows, int account, Instant importedAt)
{
    std::vector<BankTransaction> result;
    result.reserve(rows.size());
    std::map<std::string, std::size_t> seen;
    for (const Row& row : rows) {
        std::string key = fingerprintKey(account, row.date, row.text, row.amount, row.balance);
        // Starts at 0 for a key not seen before. Two identical purchases on one day end in "|0"
        // and "|1" and so stay distinct.
        const std::size_t n = seen[key]++;
        result.push_back(BankTransaction{
            .id = Uuid::random(),
            .account = account,
            .date = row.date,
            .text = row.text,
            .amount = row.amount,
            .balance = row.balance,
            .fingerprint = key + "|" + std::to_string(n),
            .importedAt = importedAt,
            .voucherId = std::nullopt,
            .isIgnored = false,
        });
    }
    return result;
}

std::vector<BankTransaction>
transactions(const ParseResult& parsed, int account, Instant importedAt)
{
    auto result = transactions(parsed.rows, account, importedAt);
    // The taken cell belongs to the last row; without rows there is nothing to attach it to.
    if (parsed.takenCell && !result.empty())
        result.back().fingerprint = takenFingerprint(result.back().fingerprint, *parsed.takenCell);
    return result;
}

// The cell's text comes last, so it may itself contain "|" without disturbing the parsing in
// takenCell().
std::string takenFingerprint(std::string_view fingerprint, const OpenCell& cell)
{
    const auto letter =
        std::ranges::find(fieldLetters, cell.field, [](const auto& f) { return f.first; })->second;
    return std::string(fingerprint) + std::string(takenMarker) + letter + "|" + cell.text;
}

// Composing after lowercasing makes "å" written as one code point or as "a" plus a ring give the
// same key. "ICA Maxi 12" becomes "icamaxi12".
std::string textKey(std::string_view text)
{
    const std::string folded = text::composed(text::lowercased(text));
    std::string key;
    std::size_t at = 0;
    while (at < folded.size()) {
        const char32_t c = text::nextCodePoint(folded, at);
        if (text::isAlphabetic(c) || text::isAsciiDigit(c))
            text::appendUtf8(key, c);
    }
    return key;
}

std::optional<OpenCell> takenCell(const BankTransaction& stored)
{
    // The stored fingerprint is the row's own key, its number, the marker, a field letter and
    // the cell; a text of the row cannot pass for the marker, as the key is rebuilt from the row.
    const std::string key =
        fingerprintKey(stored.account, stored.date, stored.text, stored.amount, stored.balance)
        + "|";
    std::string_view rest = stored.fingerprint;
    // Also fails when a field of the row no longer matches what the fingerprint was built from.
    if (!rest.starts_with(key))
        return std::nullopt;
    rest.remove_prefix(key.size());
    const std::size_t numberEnd = rest.find('|');
    // An ordinary fingerprint ends after its number, so no further "|" is found and the row has no
    // taken cell.
    if (numberEnd == 0 || numberEnd == std::string_view::npos
        || !text::allAsciiDigits(rest.substr(0, numberEnd)))
        return std::nullopt;
    // The "|" after the number stays, because the marker begins with it.
    rest.remove_prefix(numberEnd);
    // The size check comes before the indexing: the marker must be followed by a letter and "|".
    // The cell after them may be empty.
    if (!rest.starts_with(takenMarker) || rest.size() < takenMarker.size() + 2
        || rest[takenMarker.size() + 1] != '|')
        return std::nullopt;
    const char letter = rest[takenMarker.size()];
    const auto field =
        std::ranges::find(fieldLetters, letter, [](const auto& f) { return f.second; });
    if (field == fieldLetters.end())
        return std::nullopt;
    return OpenCell{.field = field->first,
                    .text = std::string(rest.substr(takenMarker.size() + 2))};
}

bool mayBeCutFrom(const BankTransaction& stored, const BankTransaction& whole)
{
    const auto cell = takenCell(stored);
    if (!cell || stored.account != whole.account)
        return false;
    using Field = OpenCell::Field;
    const Field cut = cell->field;
    // The cut field is exempt because its stored value is unreliable; the other three must agree.
    // A missing balance equals only another missing balance.
    if ((cut != Field::date && stored.date != whole.date)
        || (cut != Field::text && textKey(stored.text) != textKey(whole.text))
        || (cut != Field::amount && stored.amount != whole.amount)
        || (cut != Field::balance && stored.balance != whole.balance))
        return false;
    switch (cut) {
    case Field::date:
        return beginsDate(cell->text, whole.date);
    case Field::text:
        return beginsText(cell->text, whole.text);
    case Field::amount:
        return beginsAmount(cell->text, whole.amount);
    case Field::balance:
        // A complete row without a balance gives nothing to compare the cut cell with, so it is
        // accepted.
        return !whole.balance || beginsAmount(cell->text, *whole.balance);
    }
    return false;
}

// For a stored row with no marker, whose shortened cell still read as a valid value. Rows with a
// marker are refused here and belong to mayBeCutFrom().
bool mayBeReadCutFrom(const BankTransaction& stored, const BankTransaction& whole)
{
    if (stored.account != whole.account || stored.date != whole.date || takenCell(stored))
        return false;
    // The shortest cell that reads as the amount: "37" for 37,00, "378,7" for 378,70.
    const auto shortest = [](Money amount) {
        const std::uint64_t ore = amount.ore < 0 ? 0 - static_cast<std::uint64_t>(amount.ore)
                                                 : static_cast<std::uint64_t>(amount.ore);
        std::string cell = (amount.ore < 0 ? "-" : "") + std::to_string(ore / 100);
        if (ore % 100 != 0) {
            // The trailing zero is dropped because the file may not have contained it; 5 öre
            // becomes "0,05".
            cell += "," + twoDigits(static_cast<int>(ore % 100));
            if (cell.back() == '0')
                cell.pop_back();
        }
        return cell;
    };
    const bool sameText = textKey(stored.text) == textKey(whole.text);
    const bool sameAmount = stored.amount == whole.amount;
    const bool sameBalance = stored.balance == whole.balance;
    // Counts the matches: exactly one of text, amount and balance may differ. Fully equal rows are
    // refused too, as nothing in them is shortened.
    if (sameText + sameAmount + sameBalance != 2)
        return false;
    if (!sameText)
        return textKey(stored.text).size() < textKey(whole.text).size()
               && beginsText(stored.text, whole.text);
    // The shortest spelling leaves the most continuations open: "37" may begin 375,00 or 37,50,
    // while "37,00" would fit neither.
    if (!sameAmount)
        return beginsAmount(shortest(stored.amount), whole.amount);
    // A balance present on only one side is not treated as a cut.
    return stored.balance && whole.balance
           && beginsAmount(shortest(*stored.balance), *whole.balance);
}

// Looser than the fingerprint: the text goes through textKey() and there is no running number, so
// rows differing only in spacing, case or punctuation share a key, as do true duplicates.
std::string sameRowKey(const BankTransaction& transaction)
{
    return std::to_string(transaction.account) + "|" + transaction.date.description() + "|"
           + std::to_string(transaction.amount.ore) + "|"
           + (transaction.balance ? std::to_string(transaction.balance->ore) : std::string()) + "|"
           + textKey(transaction.text);
}

} // namespace BankStatementParser

} // namespace varnolt
