/*
 * Reads an SIE file into the company's name and number, the fiscal year, account names and balance
 * sheet amounts. read() decodes the bytes and walks the lines, lets mayBeTaken() pass over most
 * voucher lines cheaply, splits the others with fields() and gathers the #IB and #UB rows in three
 * maps. The first unreadable row is remembered and thrown once the loop is done. On the result,
 * openingBalancesFor() picks the balances that fit the year being opened, and missingAccounts()
 * builds the accounts a chart lacks for them. Failures are thrown as SIEImportError, whose Swedish
 * message comes from messageFor().
 */
#include "core/formats/SIEImport.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "core/books/Account.h"
#include "core/formats/CodePage437.h"
#include "core/formats/Latin1.h"
#include "core/foundation/Text.h"

namespace varnolt {

namespace {

std::string yearTitle(const DayInterval& interval)
{
    return FiscalYear{Uuid{}, interval.start, interval.end, FiscalYearStatus::open}.title();
}

// Outside text quoted in a message: a row of a hostile file may be any length.
std::string shortened(std::string_view text)
{
    constexpr std::size_t shown = 60;
    // Counted in graphemes and not bytes, so the cut cannot split a character; 61 of them give the
    // first 60 and an ellipsis.
    const auto characters = text::graphemes(text);
    if (characters.size() <= shown)
        return std::string(text);
    std::string result;
    for (std::size_t i = 0; i < shown; ++i)
        result += characters[i];
    return result + "…";
}

std::string problemText(const SIEImportErrorCases::UnreadableRow& row)
{
    using Problem = SIEImportErrorCases::UnreadableRow::Problem;
    switch (row.problem) {
    case Problem::missingFields:
        return "Raden saknar fält som importen behöver.";
    case Problem::account:
        return "Kontonumret ”" + row.field + "” är inget heltal.";
    case Problem::amount:
        return "Beloppet ”" + row.field
               + "” går inte att läsa: det ska ha punkt som decimaltecken och högst två "
                 "decimaler, som 500.00 eller -1234.50.";
    case Problem::date:
        return "Datumet ”" + row.field
               + "” går inte att läsa: det ska skrivas med åtta siffror, som 20240101.";
    }
    return {};
}

std::string messageFor(const SIEImportErrorCase& errorCase)
{
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, SIEImportErrorCases::Unreadable>)
                return "Filen gick inte att läsa.";
            else if constexpr (std::is_same_v<C, SIEImportErrorCases::NotSIE>)
                return "Filen ser inte ut att vara en SIE-fil.";
            else if constexpr (std::is_same_v<C, SIEImportErrorCases::NoOpeningBalances>)
                return "Filen innehåller inga ingående balanser för räkenskapsåret.";
            else if constexpr (std::is_same_v<C, SIEImportErrorCases::UnreadableRow>)
                return "Rad " + std::to_string(c.line) + " i filen går inte att läsa: " + c.row
                       + ". " + problemText(c) + " Rätta filen eller exportera den igen.";
            else
                return "Filen gäller räkenskapsåret " + yearTitle(c.fileYear)
                       + ", men året som öppnas är " + yearTitle(c.openedYear)
                       + ". Välj SIE-filen för samma år eller för året närmast före.";
        },
        errorCase);
}

std::string decodeFile(std::string_view bytes)
{
    if (text::isValidUtf8(bytes) && bytes.find("\xEF\xBF\xBD") == std::string_view::npos) {
        // A byte order mark is a signature, not text: left in, it would hide the first keyword.
        if (bytes.starts_with("\xEF\xBB\xBF"))
            bytes.remove_prefix(3);
        return std::string(bytes);
    }
    // Neither encoding marks itself, so the bytes vote. Swedish å, ä and ö lie at 86, 84 and 94
    // hex in code page 437 but at E5, E4 and F6 in Latin-1. A lone F6 gives letters 1 and controls
    // 0, hence Latin-1; a lone 94 gives the reverse. A tie, also one where neither kind occurs,
    // goes to code page 437.
    std::size_t controls = 0, letters = 0;
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b >= 0x80 && b <= 0x9F)
            ++controls;
        else if (b >= 0xC0)
            ++letters;
    }
    return letters > controls ? decodeLatin1(bytes) : cp437::decode(bytes);
}

std::optional<std::int64_t> integer(std::string_view text)
{
    // One optional sign, "+" or "-"; from_chars takes only the minus.
    if (!text.empty() && text.front() == '+') {
        // A minus after the plus is refused here, since from_chars would otherwise read +-5 as -5.
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return std::nullopt;
    }
    if (text.empty() || text == "-")
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Whether the line may be a record read() takes. Most of a year's file is its vouchers' lines,
// which are passed over here without being split into characters and fields. The first field
// starts with the line's first character after the blanks (a quote opens it without being part of
// it), and a keyword of plain ASCII runs up to the first space or tab: anything else is left to
// fields().
bool mayBeTaken(std::string_view line)
{
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return false;
    const auto first = static_cast<unsigned char>(line[start]);
    // Not ASCII: possibly another blank that trimming takes away.
    if (first >= 0x80 || first == '"')
        return true;
    if (first != '#')
        return false;
    const auto keyword = line.substr(start, line.find_first_of(" \t", start) - start);
    // Such characters can change how fields() reads the keyword, for instance by dropping quotes
    // so that #I"B" becomes #IB, so the line goes on to it instead of being judged here.
    if (std::any_of(keyword.begin(), keyword.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80 || c == '"' || c == '\\' || c == '{'
                   || c == '}';
        }))
        return true;
    // Has to list each keyword that read() handles: one added there alone would be passed over
    // here before it is split. #VER and #TRANS are not listed, so ordinary voucher lines stop at
    // this point.
    static constexpr std::string_view taken[] = {
        "#FLAGGA", "#FNAMN", "#ORGNR", "#RAR", "#KONTO", "#IB", "#UB"};
    return std::find(std::begin(taken), std::end(taken), keyword) != std::end(taken);
}

// Drops zero amounts and accounts outside the balance sheet, so missingAccounts() does not ask for
// an account whose balance is zero.
AccountAmounts balanceSheetOnly(const AccountAmounts& amounts)
{
    AccountAmounts result;
    for (const auto& [number, amount] : amounts)
        if (!amount.isZero() && isBalanceSheet(accountKind(number)))
            result.emplace(number, amount);
    return result;
}

} // namespace

SIEImportError::SIEImportError(SIEImportErrorCase errorCase)
    : CasedError(errorCase, messageFor(errorCase))
{}

// Splits a line at blanks outside quotes and braces, one grapheme at a time. Quotes are dropped
// and a backslash inside them keeps the next character as it is, while a brace group stays whole:
// {1 "A B"} is one field, braces and quotes included. A quote left open takes the rest of the line
// into its field. An empty "" adds no field, so #KONTO 1930 "" gives two fields.
std::vector<std::string> SIEImport::fields(std::string_view line)
{
    std::vector<std::string> result;
    std::string current;
    bool inQuotes = false, escaped = false;
    int depth = 0;
    for (std::string_view c : text::graphemes(line)) {
        // The chain's order is the grammar: inside braces all but a brace is kept as it stands.
        if (depth >= 1 && c != "{" && c != "}") { // NOLINT(bugprone-branch-clone)
            current += c;
        } else if (escaped) {
            current += c;
            escaped = false;
        } else if (inQuotes) {
            if (c == "\\")
                escaped = true;
            else if (c == "\"")
                inQuotes = false;
            else
                current += c;
        } else if (c == "\"") {
            inQuotes = true;
        } else if (c == "{") {
            ++depth;
            current += c;
        } else if (c == "}") {
            --depth;
            current += c;
        } else if ((c == " " || c == "\t") && depth == 0) {
            if (!current.empty())
                result.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        result.push_back(std::move(current));
    return result;
}

std::optional<Day> SIEImport::day(std::string_view text)
{
    if (text.size() != 8)
        return std::nullopt;
    const auto year = integer(text.substr(0, 4));
    const auto month = integer(text.substr(4, 2));
    const auto dayOfMonth = integer(text.substr(6, 2));
    if (!year || !month || !dayOfMonth)
        return std::nullopt;
    return Day::fromYmd(*year, *month, *dayOfMonth);
}

SIEImport SIEImport::read(std::string_view bytes)
{
    const std::string text = decodeFile(bytes);
    SIEImport result;
    bool sawFlag = false;
    AccountAmounts opening, previousClosing, closing;
    std::optional<SIEImportErrorCases::UnreadableRow> unreadable;
    std::size_t lineNumber = 0;
    bool crlfGap = false;
    const std::string_view all = text;
    for (std::string_view rawLine : text::splitAtLineBreaks(text)) {
        // A CR LF pair leaves an empty piece between the two: it ends one line, not two.
        const bool gap = crlfGap;
        const std::size_t end =
            static_cast<std::size_t>(rawLine.data() - all.data()) + rawLine.size();
        crlfGap = all.substr(end).starts_with("\r\n");
        if (gap)
            continue;
        ++lineNumber;
        if (!mayBeTaken(rawLine))
            continue;
        const auto line = text::trimmedSpacesAndTabs(rawLine);
        const auto f = fields(line);
        if (f.empty())
            continue;
        using Problem = SIEImportErrorCases::UnreadableRow::Problem;
        const auto refuse = [&](Problem problem, std::string_view field) {
            // Just the first bad row is kept, and the loop goes on: a #FLAGGA may still come, and
            // its absence is the error reported ahead of this one.
            if (!unreadable)
                unreadable = SIEImportErrorCases::UnreadableRow{
                    lineNumber, shortened(line), problem, field.empty() ? "" : shortened(field)};
        };
        const auto& keyword = f[0];
        if (keyword == "#FLAGGA") {
            sawFlag = true;
        } else if (keyword == "#FNAMN") {
            result.companyName = f.size() > 1 ? std::optional(f[1]) : std::nullopt;
        } else if (keyword == "#ORGNR") {
            result.organizationNumber = f.size() > 1 ? std::optional(f[1]) : std::nullopt;
        } else if (keyword == "#RAR" && f.size() >= 2 && f[1] == "0") {
            const auto start = f.size() >= 4 ? day(f[2]) : std::nullopt;
            const auto last = f.size() >= 4 ? day(f[3]) : std::nullopt;
            if (f.size() < 4)
                refuse(Problem::missingFields, {});
            else if (!start)
                refuse(Problem::date, f[2]);
            else if (!last)
                refuse(Problem::date, f[3]);
            else
                result.year = DayInterval{*start, *last};
        } else if (keyword == "#KONTO" && f.size() >= 3) {
            // A number that is not an integer is passed over without an error; the row supplies
            // nothing but a name, and missingAccounts() has a fallback for that.
            if (const auto number = integer(f[1]))
                result.accounts[*number] = f[2];
        } else if (keyword == "#IB" || keyword == "#UB") {
            AccountAmounts* target = nullptr;
            const std::string index = f.size() > 1 ? f[1] : std::string();
            if (keyword == "#IB" && index == "0")
                target = &opening;
            else if (keyword == "#UB" && index == "-1")
                target = &previousClosing;
            else if (keyword == "#UB" && index == "0")
                target = &closing;
            // Balances of other years are left before their fields are checked, so a bad amount
            // there does not refuse the file.
            if (!target)
                continue;
            const auto number = f.size() >= 4 ? integer(f[2]) : std::nullopt;
            const auto amount = f.size() >= 4 ? Money::parsing(f[3]) : std::nullopt;
            // #IB 0 1930 500.00 has four fields and sets opening[1930] to 500.00. A later row for
            // the same account and year replaces the earlier amount; it is not added.
            if (f.size() < 4)
                refuse(Problem::missingFields, {});
            else if (!number)
                refuse(Problem::account, f[2]);
            else if (!amount)
                refuse(Problem::amount, f[3]);
            else
                (*target)[*number] = *amount;
        }
    }
    if (!sawFlag)
        throw SIEImportError(SIEImportErrorCases::NotSIE{});
    if (unreadable)
        throw SIEImportError(*std::move(unreadable));
    // Emptiness is judged before zeros are removed: a file whose #IB rows are all zero has stated
    // its opening balances, and the previous year's closing ones are not used.
    result.openingBalances = balanceSheetOnly(opening.empty() ? previousClosing : opening);
    result.closingBalances = balanceSheetOnly(closing);
    return result;
}

// Sums signed amounts, so 500.00 on 1930 and -500.00 on 2010 give zero; another total tells how
// far the opening balances are from balancing.
Money SIEImport::difference() const
{
    Money total;
    for (const auto& [number, amount] : openingBalances)
        total += amount;
    return total;
}

AccountAmounts SIEImport::openingBalancesFor(const FiscalYear& opened) const
{
    // A file without a #RAR 0 row is taken to fit the year being opened.
    if (!year || *year == opened.interval())
        return openingBalances;
    // The file is for the year just before: one ending 2023-12-31 fits a year starting 2024-01-01,
    // whose opening balances are the file's closing ones. A gap or overlap of a single day falls
    // through to WrongYear.
    if (year->end.addingDays(1) == opened.start)
        return closingBalances;
    throw SIEImportError(SIEImportErrorCases::WrongYear{*year, opened.interval()});
}

std::vector<Account> SIEImport::missingAccounts(const std::vector<Account>& chart) const
{
    return missingAccounts(chart, openingBalances);
}

std::vector<Account> SIEImport::missingAccounts(const std::vector<Account>& chart,
                                                const AccountAmounts& balances) const
{
    std::vector<Account> missing;
    // Goes through the balances rather than the #KONTO rows, so an account that the file names but
    // has no balance for is not added.
    for (const auto& [number, amount] : balances) {
        const bool known = std::any_of(
            chart.begin(), chart.end(), [n = number](const Account& a) { return a.number == n; });
        if (known)
            continue;
        const auto named = accounts.find(number);
        Account account;
        account.number = number;
        account.name = named != accounts.end() ? named->second : "Konto " + std::to_string(number);
        account.isActive = true;
        missing.push_back(std::move(account));
    }
    return missing;
}

} // namespace varnolt
