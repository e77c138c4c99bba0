/*
 * Turns the bytes of a bank's statement export into dated rows with amounts. Data goes through
 * decode to UTF-8 text, then detectLayout finds the delimiter, header row and columns, and parse
 * reads the lines below that header. The header row is an index among the non-blank lines, so
 * detectLayout and parse must be given the same text. Much of the work concerns a file that stops
 * early: a last line without a line end is kept, reported as cut or held back as unconfirmed, with
 * the running balances as evidence. Skipped lines are gathered by number in the result, and parse
 * throws when it has neither a row nor an unconfirmed one to give back.
 */
#include "core/formats/BankStatementParser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include <boost/container_hash/hash.hpp>
#include <unicode/unistr.h>

#include "core/formats/Windows1252.h"
#include "core/foundation/Text.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

namespace {

// Only these first non-blank lines are counted when table() picks the delimiter, however long the
// file is.
constexpr std::size_t detectionSampleLines = 20;
// Account details or titles may stand above the header, so detectLayout tries this many non-blank
// lines before it gives up.
constexpr std::size_t headerSearchRows = 15;
constexpr std::size_t listedLinesInMessages = 10;

// "rad 5", "rad 5 och 6", "rad 5, 6 och 7", and past ten numbers "... och 4 till".
std::string lineList(const std::vector<std::size_t>& lines)
{
    std::string out = "rad ";
    const std::size_t shown = std::min(lines.size(), listedLinesInMessages);
    // With 12 lines, shown is 10 and rest is 2. The ten numbers are then joined by commas alone,
    // because the one " och " belongs to the closing "och 2 till".
    const std::size_t rest = lines.size() - shown;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0)
            out += (i + 1 == shown && rest == 0) ? " och " : ", ";
        out += std::to_string(lines[i]);
    }
    if (rest > 0)
        out += " och " + std::to_string(rest) + " till";
    return out;
}

std::string errorMessage(const BankStatementErrorCase& errorCase)
{
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, BankStatementErrorCases::NoTransactions>)
                return "Filen innehåller inga transaktioner efter rubrikraden.";
            else {
                // The line the file ends inside is named as cut, not as unreadable.
                std::vector<std::size_t> unreadable = c.lines;
                // parse lists the cut line among the skipped ones too, so it is taken out here. If
                // nothing is left, the cut line was the sole failure and gets a message of its
                // own.
                if (c.cutLine)
                    std::erase(unreadable, *c.cutLine);
                if (c.cutLine && unreadable.empty())
                    return "Filen slutar mitt i rad " + std::to_string(*c.cutLine)
                           + ", dess enda rad efter rubrikraden, så ingen rad kunde läsas. Hämta "
                             "filen från banken igen.";
                std::string message = "Ingen rad i filen kunde läsas: datum eller belopp saknas "
                                      "eller har en okänd form ("
                                      + lineList(unreadable) + ")";
                if (c.cutLine)
                    return message + ", och filen slutar mitt i rad " + std::to_string(*c.cutLine)
                           + ". Hämta filen från banken igen.";
                return message + ".";
            }
        },
        errorCase);
}

// A non-empty line of the file and its 1-based number among all its lines.
struct Line
{
    // A view into the text given to nonEmptyLines, which must outlive it. parse also compares its
    // end with the end of that text, so it must not become a copy.
    std::string_view text;
    // Blank lines count too: "a\r\n\r\nb" gives a as 1 and b as 3, so messages name the line a
    // text editor shows.
    std::size_t number;
};

// Cuts at every line break (a CR LF pair ends one line) and keeps the lines that are not blank.
std::vector<Line> nonEmptyLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t number = 1;
    std::size_t pieceStart = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        // nextCodePoint moves `at` past the character, so `start` is kept to end the piece before
        // the break, which may be several bytes long.
        const char32_t c = text::nextCodePoint(text, at);
        if (!text::isLineBreak(c))
            continue;
        const std::string_view piece = text.substr(pieceStart, start - pieceStart);
        if (!text::isBlank(piece))
            lines.push_back({piece, number});
        // Without this step the LF of a CR LF pair would count as a line of its own and the later
        // numbers would be too high.
        if (c == U'\r' && at < text.size() && text[at] == '\n')
            ++at;
        ++number;
        pieceStart = at;
    }
    // What follows the last break. It is empty when the text ends with a line end, and is then
    // dropped as blank.
    const std::string_view last = text.substr(pieceStart);
    if (!text::isBlank(last))
        lines.push_back({last, number});
    return lines;
}

std::string trimmed(std::string_view s)
{
    return text::trimmedSpacesAndTabs(s);
}

// Header cells as the names are matched: lower-cased, trimmed and composed.
std::vector<std::string> prepared(const std::vector<std::string>& cells)
{
    std::vector<std::string> result;
    result.reserve(cells.size());
    // Composing makes an å written as a plus a combining ring equal to the single character, since
    // findColumn compares bytes.
    for (const auto& cell : cells)
        result.push_back(text::composed(trimmed(text::lowercased(cell))));
    return result;
}

template <std::size_t N>
std::optional<std::size_t> findColumn(const std::array<std::string_view, N>& names,
                                      const std::vector<std::string>& cells,
                                      const std::vector<std::size_t>& excluded)
{
    auto allowed = [&](std::size_t i) {
        return std::find(excluded.begin(), excluded.end(), i) == excluded.end();
    };
    // Whole-cell matches of any name are tried before partial ones, and within a pass an earlier
    // name wins over an earlier column. With the names "belopp" and "summa", the cells "belopp
    // sek" and "summa" give column 1, though the first holds the first name.
    for (std::string_view name : names)
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (allowed(i) && cells[i] == name)
                return i;
    // The second pass takes a name found anywhere inside a cell, for headers with a unit or
    // another word added.
    for (std::string_view name : names)
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (allowed(i) && cells[i].find(name) != std::string::npos)
                return i;
    return std::nullopt;
}

// Some banks write three decimals ("-253.520"). Extra decimals that are all zeros change nothing,
// so they are dropped; any other extra decimal leaves the amount for Money::parsing to refuse.
// False for an amount that must stay unread: "1.000" or "-12,000" may just as well be a whole
// thousand grouped with a point or comma (as in 25.000,00), and either reading could be wrong.
bool dropZeroExtraDecimals(std::string& s)
{
    // With no separator, or with several, there is no single decimal part to shorten; the text
    // goes on unchanged for Money::parsing to judge.
    const auto separators =
        std::count(s.begin(), s.end(), ',') + std::count(s.begin(), s.end(), '.');
    if (separators != 1)
        return true;
    const std::size_t separator = s.find_first_of(",.");
    // `end` stops at the first character that is not a digit, so anything after the decimals
    // survives the erase below.
    std::size_t end = separator + 1;
    while (end < s.size() && text::isAsciiDigit(s[end]))
        ++end;
    // Index of the third decimal. In "-253.520" the separator is at 4, firstExtra is 7 and end is
    // 8, so one zero goes and "-253.52" remains.
    const std::size_t firstExtra = separator + 3;
    if (end <= firstExtra)
        return true;
    const auto zeros = [&](std::size_t from) {
        return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from),
                           s.begin() + static_cast<std::ptrdiff_t>(end),
                           [](char c) { return c == '0'; });
    };
    if (!zeros(firstExtra))
        return true;
    // Exactly three zeros are doubtful only when one to three digits, not starting with 0, stand
    // before the separator, as in a grouped thousand. "1.000" is refused, while "0.000" becomes
    // "0.00" and "1234.000" becomes "1234.00", as neither can be a grouped number.
    if (end - separator - 1 == 3 && zeros(separator + 1)) {
        std::string_view whole = std::string_view(s).substr(0, separator);
        for (std::string_view sign : {"-", "+", "\u2212"})
            if (whole.starts_with(sign)) {
                // The size of the matched sign is removed, not one byte: U+2212 takes three bytes
                // in UTF-8.
                whole.remove_prefix(sign.size());
                break;
            }
        if (!whole.empty() && whole.size() <= 3 && whole.front() != '0'
            && text::allAsciiDigits(whole))
            return false;
    }
    s.erase(firstExtra, end - firstExtra);
    return true;
}

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossyUtf8(std::string_view bytes)
{
    // ICU takes 32-bit lengths; chunks end before a lead byte so no sequence is cut.
    constexpr std::size_t chunk = std::size_t{1} << 28;
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // The end moves back while the byte there is a continuation byte (10xxxxxx), at most three
        // steps, the most a UTF-8 sequence has. Requiring end > at + 1 keeps each piece non-empty,
        // so the loop advances on malformed input too.
        std::size_t end = std::min(bytes.size(), at + chunk);
        for (int back = 0; back < 3 && end < bytes.size() && end > at + 1
                           && (static_cast<std::uint8_t>(bytes[end]) & 0xC0) == 0x80;
             ++back)
            --end;
        const std::string_view piece = bytes.substr(at, end - at);
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(piece.data(), static_cast<std::int32_t>(piece.size())))
            .toUTF8String(out);
        at = end;
    }
    return out;
}

// The bytes at the end that begin a UTF-8 sequence the file stops inside; 0 when there are none.
std::size_t cutSequenceLength(std::string_view bytes)
{
    // Walks back to the nearest byte that is not a continuation. For a text ending in E2 82 that
    // is E2, which announces three bytes where two are present, so 2 is returned; C3 A5 is
    // complete and gives 0. Three steps are enough, as a four-byte sequence that lacks something
    // has at most three bytes.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto b = static_cast<std::uint8_t>(bytes[bytes.size() - back]);
        if ((b & 0xC0) == 0x80)
            continue;
        const std::size_t length = (b & 0xE0) == 0xC0   ? 2
                                   : (b & 0xF0) == 0xE0 ? 3
                                   : (b & 0xF8) == 0xF0 ? 4
                                                        : 0;
        return length > back ? back : 0;
    }
    return 0;
}

// Whether the line ends with the quote that closes its last cell, so the line cannot end inside
// it. Walks the quotes as split() does; a delimiter changes nothing about them.
bool lastCellQuoted(std::string_view line)
{
    const std::string_view quote = "\"";
    const auto characters = text::graphemes(line);
    bool quoted = false;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        // For x;"ab" the last quote closes the cell and the answer is true. For x;"ab"" the last
        // two quotes are one escaped quote, the cell is still open and the answer is false.
        const std::string_view c = characters[i];
        if (c == quote) {
            if (!quoted) {
                quoted = true;
                continue;
            }
            if (i + 1 == characters.size())
                return true;
            // The character after a quote is consumed here: a second quote is an escaped one and
            // leaves the cell open, anything else means the quote had closed it.
            const std::string_view next = characters[++i];
            if (next != quote)
                quoted = false;
        }
    }
    return false;
}

// How a statement's balances run: with time down the file (previous balance + amount = balance)
// or against it, newest first (balance + previous amount = previous balance).
enum class Chain {
    down,
    up,
};

// Whether `next` follows `previous` with both balances as `chain` has them run.
bool chained(const BankStatementParser::Row& previous,
             const BankStatementParser::Row& next,
             Chain chain)
{
    // A missing balance proves nothing, so the pair counts as not chained. parse therefore checks
    // that both balances exist before it reads a false as a contradiction.
    if (!previous.balance || !next.balance)
        return false;
    std::int64_t sum = 0;
    // The builtin returns true on overflow, which makes the pair unchained instead of comparing a
    // wrapped sum. Going down, a balance of 10000 followed by an amount of -2500 needs a balance
    // of 7500.
    if (chain == Chain::down)
        return !__builtin_add_overflow(previous.balance->ore, next.amount.ore, &sum)
               && sum == next.balance->ore;
    return !__builtin_add_overflow(next.balance->ore, previous.amount.ore, &sum)
           && sum == previous.balance->ore;
}

// The way the rows' balances run, when every neighbouring pair with balances follows one way and
// there is at least one such pair.
std::optional<Chain> chainOf(const std::vector<BankStatementParser::Row>& rows)
{
    bool down = true, up = true, pairs = false;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // A row without a balance takes both pairs it belongs to out of the test; it does not
        // break the chain.
        if (!rows[i - 1].balance || !rows[i].balance)
            continue;
        pairs = true;
        down = down && chained(rows[i - 1], rows[i], Chain::down);
        up = up && chained(rows[i - 1], rows[i], Chain::up);
    }
    // Equal flags mean neither way fits, or both do. Both fit when neighbouring amounts cancel:
    // amount 50 with balance 100, then amount -50 with balance 50, reads correctly in either
    // direction and so decides nothing.
    if (!pairs || down == up)
        return std::nullopt;
    return down ? Chain::down : Chain::up;
}

using BankStatementParser::OpenCell;

// Which value of a row the column holds; a column chosen for two takes the first of date,
// amount, balance and text.
OpenCell::Field fieldOf(const BankStatementLayout& layout, std::size_t column)
{
    // parse asks only about columns the layout uses, so what falls through to the end is the text
    // column. An absent balanceColumn compares unequal to any index.
    if (column == layout.dateColumn)
        return OpenCell::Field::date;
    if (column == layout.amountColumn)
        return OpenCell::Field::amount;
    if (column == layout.balanceColumn)
        return OpenCell::Field::balance;
    return OpenCell::Field::text;
}

} // namespace

BankStatementError::BankStatementError(BankStatementErrorCase errorCase)
    : CasedError(errorCase, errorMessage(errorCase))
{}

namespace BankStatementParser {

std::string ParseResult::skippedNotice() const
{
    // Stays empty when nothing was skipped, cut or left unconfirmed.
    std::string notice;
    if (!skippedLines.empty()) {
        const std::size_t n = skippedLines.size();
        notice = std::to_string(n) + (n == 1 ? " rad" : " rader")
                 + " kunde inte läsas och hoppades över (" + lineList(skippedLines) + ").";
    }
    // parse adds the cut line to skippedLines whenever it sets cutLine, so the notice already
    // holds a sentence and the leading space joins them. The count in that sentence includes the
    // cut line.
    if (cutLine)
        notice += " Filen slutar mitt i rad " + std::to_string(*cutLine)
                  + ", som inte lästes in. Hämta filen från banken igen om raden behövs.";
    if (unconfirmedLine)
        notice += (notice.empty() ? "" : " ") + std::string("Filen slutar utan radslut i rad ")
                  + std::to_string(*unconfirmedLine)
                  + ", så radens sista fält kan vara avklippt. Raden lästes inte in; jämför den "
                    "med kontoutdraget i banken och ta med den om den stämmer.";
    return notice;
}

// Moves the held-back row to the end of rows, its place in the file, and keeps its last cell as
// takenCell so that its doubtful value stays known. Without such a row, or on a second call,
// nothing changes.
void ParseResult::takeUnconfirmedRow()
{
    if (!unconfirmedRow)
        return;
    rows.push_back(*std::move(unconfirmedRow));
    takenCell = std::move(unconfirmedCell);
    // A moved-from optional still counts as filled, so the resets are what stops a second call
    // from adding an empty row and the notice from mentioning the line again.
    unconfirmedRow.reset();
    unconfirmedLine.reset();
    unconfirmedCell.reset();
}

// Tries the strictest reading first: valid UTF-8, then UTF-8 with a cut last character, then
// Windows-1252, and last UTF-8 with replacement characters. The order matters, since UTF-8 letters
// read as Windows-1252 would mostly give wrong letters instead of a failure.
std::string decode(std::string_view bytes)
{
    if (text::isValidUtf8(bytes)) {
        // A byte-order mark left in place would become part of the first header cell and spoil its
        // exact match.
        if (bytes.starts_with("\xEF\xBB\xBF"))
            bytes.remove_prefix(3);
        return std::string(bytes);
    }
    // An interrupted download may stop inside a character: the whole rows decide the code page,
    // when they hold letters beyond ASCII (a byte-order mark alone does not tell).
    if (const std::size_t cut = cutSequenceLength(bytes); cut > 0) {
        std::string_view whole = bytes.substr(0, bytes.size() - cut);
        if (whole.starts_with("\xEF\xBB\xBF"))
            whole.remove_prefix(3);
        // ASCII followed by the single byte E5 looks like a cut UTF-8 sequence but is also å in
        // Windows-1252. With no earlier letter beyond ASCII to show that the file is UTF-8, it
        // goes on to the Windows-1252 reading. When there is one, the incomplete bytes are
        // dropped.
        const bool beyondAscii = std::any_of(whole.begin(), whole.end(), [](char c) {
            return static_cast<std::uint8_t>(c) >= 0x80;
        });
        if (beyondAscii && text::isValidUtf8(whole))
            return std::string(whole);
    }
    if (auto windows = decodeWindows1252(bytes))
        return *std::move(windows);
    return lossyUtf8(bytes);
}

// Splits one line into unquoted cells: "a;b";c with ';' gives a;b and c. A quote opens a quoted
// stretch anywhere in a cell, a doubled quote inside it gives one quote, and an unclosed one takes
// the rest of the line. lastCellQuoted follows the same quote rules and must change along with
// this.
std::vector<std::string> split(std::string_view line, char delimiter)
{
    const std::string_view quote = "\"";
    const std::string_view delim(&delimiter, 1);
    const auto characters = text::graphemes(line);
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string_view c = characters[i];
        if (c == quote) {
            if (!quoted) {
                quoted = true;
                continue;
            }
            if (i + 1 == characters.size()) {
                quoted = false;
                break;
            }
            // The character after a quote is consumed here, so a delimiter that follows a closing
            // quote must end the cell in this branch; the test further down will not see it.
            const std::string_view next = characters[++i];
            if (next == quote) {
                cell += '"';
            } else if (next == delim) {
                cells.push_back(std::move(cell));
                cell.clear();
                quoted = false;
            } else {
                // Text straight after a closing quote stays in the same cell: "ab"c gives abc.
                cell += next;
                quoted = false;
            }
            continue;
        }
        if (c == delim && !quoted) {
            cells.push_back(std::move(cell));
            cell.clear();
            quoted = false;
            continue;
        }
        cell += c;
    }
    // The last cell is added even when empty, so the result has at least one cell and parse can
    // use size() - 1 as the column the line ends in.
    cells.push_back(std::move(cell));
    return cells;
}

// Picks the delimiter by its smallest count on a sampled line, then by its total. One seen 3 times
// on each of two lines beats one seen 0 and 9 times, because a real delimiter recurs on every row
// while a decimal comma or a comma in a text varies.
Table table(std::string_view text)
{
    const auto lines = nonEmptyLines(text);
    const std::size_t sampleSize = std::min(lines.size(), detectionSampleLines);

    struct Score
    {
        std::size_t smallest = 0;
        std::size_t total = 0;
    };

    std::array<Score, delimiters.size()> scores{};
    // Starts at the maximum so that the first sampled line sets the minimum; with no lines it is
    // 0.
    for (std::size_t d = 0; d < delimiters.size(); ++d)
        scores[d].smallest = sampleSize == 0 ? 0 : std::numeric_limits<std::size_t>::max();
    for (std::size_t l = 0; l < sampleSize; ++l) {
        std::array<std::size_t, delimiters.size()> counts{};
        for (std::string_view c : text::graphemes(lines[l].text))
            for (std::size_t d = 0; d < delimiters.size(); ++d)
                if (c.size() == 1 && c.front() == delimiters[d])
                    ++counts[d];
        for (std::size_t d = 0; d < delimiters.size(); ++d) {
            scores[d].smallest = std::min(scores[d].smallest, counts[d]);
            scores[d].total += counts[d];
        }
    }
    // Only a strictly better score replaces the choice, so a tie goes to the earlier entry in
    // delimiters. When a title line holds none of them, each smallest count is 0 and the totals
    // decide.
    std::size_t chosen = 0;
    for (std::size_t d = 1; d < delimiters.size(); ++d) {
        const Score& s = scores[d];
        const Score& best = scores[chosen];
        if (s.smallest > best.smallest || (s.smallest == best.smallest && s.total > best.total))
            chosen = d;
    }

    Table result;
    result.delimiter = delimiters[chosen];
    result.rows.reserve(lines.size());
    // One row per non-blank line, in order, which lets detectLayout's row index serve as parse's
    // line index.
    for (const Line& line : lines)
        result.rows.push_back(split(line.text, result.delimiter));
    return result;
}

// Takes the first row that names a date and an amount column and has another column left for the
// text. Absent when none of the searched rows does.
std::optional<BankStatementLayout> detectLayout(std::string_view text)
{
    Table t = table(text);
    const std::size_t searched = std::min(t.rows.size(), headerSearchRows);
    for (std::size_t r = 0; r < searched; ++r) {
        const auto cells = prepared(t.rows[r]);
        const auto date = findColumn(dateNames, cells, {});
        if (!date)
            continue;
        const auto amount = findColumn(amountNames, cells, {});
        if (!amount)
            continue;
        // Date and amount are excluded so that a partial name match cannot claim one of their
        // columns again; the text search below also excludes the balance.
        const auto balance = findColumn(balanceNames, cells, {*date, *amount});
        std::vector<std::size_t> taken{*date, *amount};
        if (balance)
            taken.push_back(*balance);
        auto textColumn = findColumn(textNames, cells, taken);
        if (!textColumn) {
            // No known text name: the first column not yet taken is used instead. If all are taken
            // the row cannot be the header, and the next one is tried.
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (std::find(taken.begin(), taken.end(), i) == taken.end()) {
                    textColumn = i;
                    break;
                }
            }
        }
        if (!textColumn)
            continue;
        return BankStatementLayout{
            .delimiter = t.delimiter,
            .headerRow = r,
            .columns = std::move(t.rows[r]),
            .dateColumn = *date,
            .textColumn = *textColumn,
            .amountColumn = *amount,
            .balanceColumn = balance,
        };
    }
    return std::nullopt;
}

// Reads the lines below the header into rows. A last line that may stop inside a needed cell is
// kept apart until the other rows are read, then judged against their balances.
ParseResult parse(std::string_view text, const BankStatementLayout& layout)
{
    const auto lines = nonEmptyLines(text);
    // The layout keeps the header cells as written, so they are prepared here to be compared with
    // each row's prepared cells.
    const auto header = prepared(layout.columns);
    // A last line with no line end after it may be where a download stopped.
    const bool lastUnended =
        !lines.empty()
        && lines.back().text.data() + lines.back().text.size() == text.data() + text.size();
    const auto needed = [&](std::size_t column) {
        return column == layout.dateColumn || column == layout.amountColumn
               || column == layout.textColumn || column == layout.balanceColumn;
    };
    ParseResult result;
    // The last line when the file may stop inside a cell it needs, and the row read from it.
    std::optional<std::size_t> openEnded;
    std::optional<OpenCell> openCell;
    std::optional<Row> openRow;
    for (std::size_t i = layout.headerRow + 1; i < lines.size(); ++i) {
        const auto cells = split(lines[i].text, layout.delimiter);
        const bool last = lastUnended && i + 1 == lines.size();
        // Its amount may be cut short ("378,73" read as "37"): leave it out and say so.
        if (last && cells.size() < layout.columns.size()) {
            result.skippedLines.push_back(lines[i].number);
            result.cutLine = lines[i].number;
            continue;
        }
        // Lines of bare delimiters and repeated headers are no rows at all; say nothing of them.
        if (std::all_of(cells.begin(), cells.end(), [](const auto& c) { return text::isBlank(c); }))
            continue;
        // Tested before the date and amount, or a repeated header would be reported as an
        // unreadable line.
        if (prepared(cells) == header)
            continue;
        // Doubt arises only when the last cell is one the row needs and no closing quote ends it.
        // If the file stops in some other column, the needed cells were already ended by
        // delimiters.
        if (last && needed(cells.size() - 1) && !lastCellQuoted(lines[i].text)) {
            openEnded = lines[i].number;
            openCell =
                OpenCell{.field = fieldOf(layout, cells.size() - 1), .text = trimmed(cells.back())};
        }

        std::optional<Day> date;
        // Lines other than the last may have fewer cells than the header, so each column is
        // checked against the row's own length.
        if (layout.dateColumn < cells.size())
            date = parseDate(trimmed(cells[layout.dateColumn]));
        std::optional<Money> amount;
        if (date && layout.amountColumn < cells.size())
            amount = parseAmount(trimmed(cells[layout.amountColumn]));
        if (!date || !amount) {
            result.skippedLines.push_back(lines[i].number);
            // A value that fails to read on an open-ended last line is reported as cut, since the
            // missing end may be the reason.
            if (openEnded)
                result.cutLine = openEnded;
            openEnded.reset();
            continue;
        }
        Row row{.date = *date, .text = {}, .amount = *amount, .balance = std::nullopt};
        if (layout.textColumn < cells.size())
            row.text = trimmed(cells[layout.textColumn]);
        // An absent or unreadable balance does not reject the row; it only leaves it out of the
        // balance checks.
        if (layout.balanceColumn && *layout.balanceColumn < cells.size())
            row.balance = parseAmount(trimmed(cells[*layout.balanceColumn]));
        // Held back from rows so that chainOf finds the direction from the other rows alone.
        if (openEnded)
            openRow = std::move(row);
        else
            result.rows.push_back(std::move(row));
    }
    if (openRow) {
        // The balance chain vouches for the amount and the balance: running down the file it
        // holds both, running up only the balance. A date or text that ends the file it cannot.
        const std::size_t lastCell = split(lines.back().text, layout.delimiter).size() - 1;
        const bool chainCovers =
            lastCell == layout.amountColumn || lastCell == layout.balanceColumn;
        // Absent with fewer than two neighbouring rows with balances, or when their direction is
        // unclear.
        const auto chain = chainOf(result.rows);
        // Points into result.rows, so it must not be used after the push_back below.
        const Row* previous = result.rows.empty() ? nullptr : &result.rows.back();
        const bool checkable = chainCovers && previous && previous->balance;
        // Going down, the sum uses this row's amount and balance, so a cut in either shows: after
        // a balance of 1000, an amount of -250 and a balance cut from 750 to 75 do not agree.
        // Going up, it uses the previous row's amount, so only this row's balance is tested.
        const bool whole = checkable
                           && ((chain != Chain::up && chained(*previous, *openRow, Chain::down))
                               || (chain == Chain::up && lastCell == layout.balanceColumn
                                   && chained(*previous, *openRow, Chain::up)));
        // Its balance follows the row before it neither way: the cell is cut short, whichever
        // way the statement runs.
        const bool refuted = checkable && openRow->balance
                             && !chained(*previous, *openRow, Chain::down)
                             && !chained(*previous, *openRow, Chain::up);
        // Once the direction is known, failing its check is enough to call the row cut, even if
        // its balance is missing or fits only the other way. What cannot be settled, such as a
        // file that ends in its text, is left for the caller to decide through takeUnconfirmedRow.
        if (whole) {
            result.rows.push_back(*std::move(openRow));
        } else if (refuted
                   || (checkable && chain
                       && (chain == Chain::down || lastCell == layout.balanceColumn))) {
            result.skippedLines.push_back(*openEnded);
            result.cutLine = openEnded;
        } else {
            result.unconfirmedRow = std::move(openRow);
            result.unconfirmedLine = openEnded;
            result.unconfirmedCell = std::move(openCell);
        }
    }
    // An unconfirmed row alone is enough to return, so a caller may get an empty rows.
    if (result.rows.empty() && !result.unconfirmedRow) {
        if (result.skippedLines.empty())
            throw BankStatementError(BankStatementErrorCases::NoTransactions{});
        throw BankStatementError(
            BankStatementErrorCases::NoReadableRows{result.skippedLines, result.cutLine});
    }
    return result;
}

std::optional<Day> parseDate(std::string_view text)
{
    const std::string whole = trimmed(text);
    std::string head;
    std::size_t count = 0;
    // Only the first ten characters count, so the time in "2024-03-05 14:30" is ignored.
    for (std::string_view c : text::graphemes(whole)) {
        if (count++ == 10)
            break;
        head += c;
    }

    // Year-first dates with slashes or points become the dashed form: "2024/03/05" is parsed as
    // "2024-03-05".
    std::string dashed = head;
    std::replace(dashed.begin(), dashed.end(), '/', '-');
    std::replace(dashed.begin(), dashed.end(), '.', '-');
    if (auto day = Day::parse(dashed))
        return day;

    // "20240305" splits into 2024, 3 and 5. The digit test comes first because number()
    // dereferences its result unchecked.
    if (head.size() == 8 && text::allAsciiDigits(head)) {
        const auto number = [&](std::size_t at, std::size_t length) {
            return *text::decimalInteger(std::string_view(head).substr(at, length));
        };
        return Day::fromYmd(number(0, 4), number(4, 2), number(6, 2));
    }

    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= head.size(); ++i) {
        // Reaching the end of the text also closes a piece, and empty pieces are dropped.
        if (i == head.size() || head[i] == '.' || head[i] == '/' || head[i] == '-') {
            if (i > start)
                pieces.push_back(std::string_view(head).substr(start, i - start));
            start = i + 1;
        }
    }
    // What remains is read as day, month, year: "5/3/2024" is 5 March. The last piece must have
    // four characters, so "05/03/24" is refused here and no century is guessed.
    if (pieces.size() != 3 || text::graphemes(pieces[2]).size() != 4)
        return std::nullopt;
    const auto dayNumber = text::decimalInteger(pieces[0]);
    const auto month = text::decimalInteger(pieces[1]);
    const auto year = text::decimalInteger(pieces[2]);
    if (!dayNumber || !month || !year)
        return std::nullopt;
    return Day::fromYmd(*year, *month, *dayNumber);
}

std::optional<Money> parseAmount(std::string_view text)
{
    std::string s = trimmed(text);
    const std::size_t point = s.find('.');
    const std::size_t comma = s.find(',');
    // A point before a comma is taken as grouping, so all points go: "1.234,500" becomes
    // "1234,500". This must precede dropZeroExtraDecimals, which handles a single separator only
    // and then makes it "1234,50".
    if (point != std::string::npos && comma != std::string::npos && point < comma)
        std::erase(s, '.');
    if (!dropZeroExtraDecimals(s))
        return std::nullopt;
    return Money::parsing(s);
}

} // namespace BankStatementParser

} // namespace varnolt

std::size_t std::hash<varnolt::BankStatementParser::Row>::operator()(
    const varnolt::BankStatementParser::Row& row) const noexcept
{
    std::size_t seed = std::hash<varnolt::Day>{}(row.date);
    boost::hash_combine(seed, std::hash<std::string>{}(row.text));
    boost::hash_combine(seed, std::hash<varnolt::Money>{}(row.amount));
    // A fixed number stands in for an absent balance. Should a real balance hash to the same
    // value, only lookup speed suffers, as equality still decides.
    boost::hash_combine(seed,
                        row.balance ? std::hash<varnolt::Money>{}(*row.balance) : 0x5bd1e995u);
    return seed;
}

std::size_t std::hash<varnolt::BankStatementLayout>::operator()(
    const varnolt::BankStatementLayout& layout) const noexcept
{
    std::size_t seed = std::hash<char>{}(layout.delimiter);
    boost::hash_combine(seed, layout.headerRow);
    for (const auto& column : layout.columns)
        boost::hash_combine(seed, std::hash<std::string>{}(column));
    boost::hash_combine(seed, layout.dateColumn);
    boost::hash_combine(seed, layout.textColumn);
    boost::hash_combine(seed, layout.amountColumn);
    // Shifted by one so that a balance in column 0 hashes as 1 and differs from no balance column,
    // which hashes as 0.
    boost::hash_combine(seed, layout.balanceColumn ? *layout.balanceColumn + 1 : 0);
    return seed;
}
