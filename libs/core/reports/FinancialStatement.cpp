/*
 * Builds the income statement and the balance sheet by running a fixed layout of headings, account
 * ranges and totals over a list of account balances. StatementLayout::apply() does the work for
 * all three layouts, while the free functions choose which balances a layout sees, whether it
 * reads the change or the closing balance, and with which sign. balanceSheet() also decides on
 * which side the tax and VAT accounts belong and passes on the year's result. The snapshot
 * overloads only fetch the balances, and through() cuts a snapshot off at a day beforehand.
 */
#include "core/reports/FinancialStatement.h"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>

namespace varnolt {

namespace {

using Kind = FinancialStatement::Row::Kind;

StatementLayout::Item line(std::string title, std::int64_t first, std::int64_t last)
{
    return StatementLayout::Line{std::move(title), {StatementLayout::AccountRange{first, last}}};
}

// Integer division gives the account class: 1930 / 1000 is 1.
bool isBalanceSheetAccount(std::int64_t number)
{
    const std::int64_t accountClass = number / 1000;
    return accountClass == 1 || accountClass == 2;
}

} // namespace

bool StatementLayout::Line::covers(std::int64_t account) const
{
    return std::any_of(ranges.begin(), ranges.end(), [account](const AccountRange& range) {
        return range.contains(account);
    });
}

// `sign` is −1 where credit balances should show as positive. It applies to account lines only, so
// `yearResult` must already have the sign it is shown with. A balance that no line covers adds
// nothing to any row or total.
FinancialStatement StatementLayout::apply(const std::vector<AccountBalance>& balances,
                                          const AmountOf& amount,
                                          std::int64_t sign,
                                          YearResult yearResult) const
{
    std::vector<FinancialStatement::Row> rows;
    // `running` goes on through the whole statement, while `section` and its flag start over at
    // each heading.
    Money running = Money::zero;
    Money section = Money::zero;
    bool sectionHasRows = false;

    for (const Item& item : items) {
        std::visit(
            [&](const auto& it) {
                using I = std::decay_t<decltype(it)>;
                if constexpr (std::is_same_v<I, Heading>) {
                    rows.push_back({it.title, Money::zero, Kind::heading, {}});
                    section = Money::zero;
                    sectionHasRows = false;
                } else if constexpr (std::is_same_v<I, Line>) {
                    std::vector<AccountBalance> matching;
                    for (const AccountBalance& balance : balances)
                        if (it.covers(balance.account.number))
                            matching.push_back(balance);
                    // This leaves the visitor for this item only; the loop goes on. A line whose
                    // accounts sum to zero still gets its row, because the test is for accounts,
                    // not for an amount.
                    if (matching.empty())
                        return;
                    Money total = Money::zero;
                    for (const AccountBalance& balance : matching)
                        total += amount(balance);
                    // The sign is applied before the value enters the sums, so totals add up
                    // exactly what the rows show.
                    const Money value = total.multiplied(sign, 1);
                    rows.push_back({it.title, value, Kind::line, std::move(matching)});
                    running += value;
                    section += value;
                    sectionHasRows = true;
                } else if constexpr (std::is_same_v<I, Subtotal>) {
                    // The running sum is not reset, so a later subtotal includes everything above
                    // it: "Årets resultat" contains "Rörelseresultat".
                    rows.push_back({it.title, running, Kind::total, {}});
                } else if constexpr (std::is_same_v<I, SectionTotal>) {
                    // A section without rows gets no total, and its heading then falls away below.
                    if (sectionHasRows)
                        rows.push_back({it.title, section, Kind::subtotal, {}});
                } else {
                    const auto add = [&](const std::string& title, Money value) {
                        rows.push_back({title, value, Kind::line, {}});
                        running += value;
                        section += value;
                        sectionHasRows = true;
                    };
                    // The part of the result already moved to equity is also in the equity
                    // accounts, so it must be taken off again. A result of 100 with 60 carried
                    // gives the rows 100 and −60, adding the 40 still missing. With nothing
                    // carried, one row with the result is enough, and a zero result gives none.
                    if (!yearResult.carried.isZero()) {
                        add(it.carriedResultTitle, yearResult.result);
                        add(it.carriedTitle, -yearResult.carried);
                    } else if (!yearResult.result.isZero()) {
                        add(it.title, yearResult.result);
                    }
                }
            },
            item);
    }

    // A heading stays only when a line follows it directly.
    FinancialStatement statement;
    // This waits until all rows exist, since a heading cannot know whether any of its lines will
    // find accounts. Moving a row out is harmless because the loop only looks ahead.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind == Kind::heading
            && (i + 1 == rows.size() || rows[i + 1].kind != Kind::line))
            continue;
        statement.rows.push_back(std::move(rows[i]));
    }
    return statement;
}

// The last range ends at 8998. Account 8999, where the BAS chart books the year's result, is left
// out because that entry would otherwise cancel the result it records.
const StatementLayout& StatementLayout::incomeStatement()
{
    static const StatementLayout layout{{
        Heading{"Rörelsens intäkter"},
        line("Nettoomsättning", 3000, 3799),
        line("Övriga rörelseintäkter", 3800, 3999),
        Heading{"Rörelsens kostnader"},
        line("Varor, material och tjänster", 4000, 4999),
        line("Övriga externa kostnader", 5000, 6999),
        line("Personalkostnader", 7000, 7699),
        line("Av- och nedskrivningar", 7700, 7899),
        line("Övriga rörelsekostnader", 7900, 7999),
        Subtotal{"Rörelseresultat"},
        Heading{"Finansiella poster"},
        line("Finansiella intäkter", 8000, 8399),
        line("Finansiella kostnader", 8400, 8499),
        // The chart takes every account up to 8999; those outside the usual groups still count
        // in the result, on the row nearest to where they stand.
        line("Övriga finansiella poster", 8500, 8799),
        Subtotal{"Resultat efter finansiella poster"},
        line("Bokslutsdispositioner", 8800, 8899),
        line("Skatt", 8900, 8989),
        line("Övriga resultatposter", 8990, 8998),
        Subtotal{"Årets resultat"},
    }};
    return layout;
}

// The ranges 2500-2599 and 2600-2699 also stand in equityAndLiabilities(). balanceSheet() hands
// each balance to one side only, which keeps them from being counted twice.
const StatementLayout& StatementLayout::assets()
{
    static const StatementLayout layout{{
        Heading{"Anläggningstillgångar"},
        line("Immateriella anläggningstillgångar", 1000, 1099),
        line("Byggnader och mark", 1100, 1199),
        line("Maskiner och inventarier", 1200, 1299),
        line("Finansiella anläggningstillgångar", 1300, 1399),
        SectionTotal{"Summa anläggningstillgångar"},
        Heading{"Omsättningstillgångar"},
        line("Varulager", 1400, 1499),
        line("Kundfordringar", 1500, 1599),
        line("Övriga fordringar", 1600, 1699),
        // Fed only by a net debit of the group (see balanceSheet()).
        line("Skattefordringar", 2500, 2599),
        line("Momsfordran", 2600, 2699),
        line("Förutbetalda kostnader och upplupna intäkter", 1700, 1799),
        line("Kortfristiga placeringar", 1800, 1899),
        line("Kassa och bank", 1900, 1999),
        SectionTotal{"Summa omsättningstillgångar"},
        Subtotal{"Summa tillgångar"},
    }};
    return layout;
}

// The unbooked result stands after the equity lines and before their total, so equity includes the
// year's result even before the books are closed.
const StatementLayout& StatementLayout::equityAndLiabilities()
{
    static const StatementLayout layout{{
        Heading{"Eget kapital"},
        line("Eget kapital", 2000, 2079),
        line("Bundet eget kapital", 2080, 2089),
        line("Fritt eget kapital", 2090, 2099),
        UnbookedResult{"Årets resultat (före bokslut)",
                       "Årets resultat",
                       "Avgår: redan fört till eget kapital"},
        SectionTotal{"Summa eget kapital"},
        Heading{"Skulder och reserver"},
        line("Obeskattade reserver", 2100, 2199),
        line("Avsättningar", 2200, 2299),
        line("Långfristiga skulder", 2300, 2399),
        line("Leverantörsskulder", 2400, 2499),
        line("Skatteskulder", 2500, 2599),
        line("Moms och punktskatter", 2600, 2699),
        line("Övriga kortfristiga skulder", 2700, 2999),
        SectionTotal{"Summa skulder och reserver"},
        Subtotal{"Summa eget kapital och skulder"},
    }};
    return layout;
}

// The change is used rather than the closing balance, so only the year's own movements count. With
// the sign −1, sales of −1000 and costs of 600 show as 1000 and −600, and plain addition gives the
// result 400.
FinancialStatement incomeStatement(const std::vector<AccountBalance>& all)
{
    std::vector<AccountBalance> balances;
    for (const AccountBalance& balance : all)
        if (!isBalanceSheetAccount(balance.account.number))
            balances.push_back(balance);
    return StatementLayout::incomeStatement().apply(
        balances, [](const AccountBalance& b) { return b.change; }, -1, {});
}

FinancialStatement incomeStatement(const LedgerSnapshot& snapshot)
{
    return incomeStatement(snapshot.balances());
}

BalanceSheet balanceSheet(const std::vector<AccountBalance>& all)
{
    const auto closing = [](const AccountBalance& b) {
        return b.closing();
    };
    // The groups whose net debit is a claim rather than a negative debt, as on INK2 (2.21) and
    // NE (B8).
    const StatementLayout::AccountRange claimGroups[] = {{2500, 2599}, {2600, 2699}};
    // Entries match `claimGroups` by index. The group is judged as a whole: a debit of 500 on 2640
    // and a credit of 300 on 2610 net to 200, so both accounts move to the assets. A net of
    // exactly zero stays among the liabilities.
    std::vector<bool> isClaim;
    for (const auto& group : claimGroups) {
        Money net = Money::zero;
        for (const AccountBalance& balance : all)
            if (group.contains(balance.account.number))
                net += balance.closing();
        isClaim.push_back(net > Money::zero);
    }
    const auto claimed = [&](std::int64_t account) {
        for (std::size_t i = 0; i < std::size(claimGroups); ++i)
            if (isClaim[i] && claimGroups[i].contains(account))
                return true;
        return false;
    };

    std::vector<AccountBalance> assets;
    std::vector<AccountBalance> equityAndLiabilities;
    // The claim test has to come before the test for class 2, which would otherwise take these
    // accounts as liabilities. Income and cost accounts go to neither list; they reach the sheet
    // through the year's result.
    for (const AccountBalance& balance : all) {
        const std::int64_t number = balance.account.number;
        if (number / 1000 == 1 || claimed(number))
            assets.push_back(balance);
        else if (number / 1000 == 2)
            equityAndLiabilities.push_back(balance);
    }
    // Both calls need the full list, since the split lists above no longer hold the income and
    // cost accounts.
    const Money result = Ledger::yearResult(all);
    // What remains to carry is subtracted from the result to give the part already in equity:
    // result 100 with 40 to carry means 60 carried.
    const Money carried = result - Ledger::resultToCarry(all);
    // Assets keep their debit sign and the other side is negated, so both sums normally come out
    // positive and can be compared directly.
    return BalanceSheet{
        StatementLayout::assets().apply(assets, closing, 1, {}),
        StatementLayout::equityAndLiabilities().apply(
            equityAndLiabilities, closing, -1, {result, carried}),
    };
}

BalanceSheet balanceSheet(const LedgerSnapshot& snapshot)
{
    return balanceSheet(snapshot.balances());
}

// Lines on `day` itself are kept, and the opening balances pass through unchanged, so statements
// built from the result show the position at the end of that day.
LedgerSnapshot through(const LedgerSnapshot& snapshot, Day day)
{
    std::vector<LedgerLine> kept;
    for (const LedgerLine& line : snapshot.lines())
        if (line.date <= day)
            kept.push_back(line);
    return LedgerSnapshot(snapshot.accounts(), snapshot.opening(), std::move(kept));
}

} // namespace varnolt

std::size_t std::hash<varnolt::FinancialStatement>::operator()(
    const varnolt::FinancialStatement& statement) const noexcept
{
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    // Rows are mixed in order together with the accounts behind them, so two statements with equal
    // row amounts but different underlying balances generally hash differently.
    for (const auto& row : statement.rows) {
        mix(std::hash<std::string>{}(row.title));
        mix(std::hash<varnolt::Money>{}(row.amount));
        mix(static_cast<std::size_t>(row.kind));
        for (const auto& balance : row.accounts) {
            mix(std::hash<varnolt::Account>{}(balance.account));
            mix(std::hash<varnolt::Money>{}(balance.opening));
            mix(std::hash<varnolt::Money>{}(balance.change));
        }
        // The count marks where one row's accounts end and the next row begins.
        mix(row.accounts.size());
    }
    return seed;
}
