/*
 * Builds the accounting reports as ReportDocument values with Swedish texts: the books, the
 * statements, the VAT report and the audit log. Each builder fills a table with formatted cells
 * and wraps it through document(), which stamps the time from the given clock. Reports offered for
 * both a ledger snapshot and ledger sums reduce them to account balances and share one
 * implementation. In the ledger reports a positive amount is a debit and a negative one a credit.
 * A `through` day only changes the subtitle here; the caller passes books that are already cut at
 * that day.
 */
#include "core/reports/Reports.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"

namespace varnolt::Reports {

namespace {

using Style = ReportTable::Style;
using Column = ReportTable::Column;

// Joins the parts of a subtitle. The VAT subtitle also spells the same dot inside a literal, so a
// change here has to be made there too.
constexpr const char* separator = " · ";

// Money::formattedAmount without a trip through ICU for every amount: the minus sign, group and
// decimal separators are read once from ICU's own text of a sample. When ICU's texts of a few
// checked amounts are not reproduced, every amount goes through ICU as before.
class AmountFormatter
{
public:
    // Learns the separators from one formatted sample and then proves them against ICU. Any doubt
    // leaves m_fast false, and text() then hands every amount to ICU.
    AmountFormatter()
    {
        const std::string sample = Money{-123456789}.formattedAmount();
        // "−1 234 567,89": the minus before the 1, a group between 1 and 2, the decimal
        // separator between 7 and 8.
        const auto one = sample.find('1');
        // Each search starts at the previous hit, which keeps the digits in order. A failed search
        // yields npos, and searching from npos fails as well, so one check after the four is
        // enough.
        const auto two = sample.find('2', one);
        const auto seven = sample.find('7', two);
        const auto eight = sample.find('8', seven);
        if (one == std::string::npos || two == std::string::npos || seven == std::string::npos
            || eight == std::string::npos)
            return;
        // Everything before the first digit is the minus sign. The pieces are cut as bytes between
        // ASCII digits, so a separator of several UTF-8 bytes stays whole.
        m_minus = sample.substr(0, one);
        m_group = sample.substr(one + 1, two - one - 1);
        m_decimal = sample.substr(seven + 1, eight - seven - 1);
        // text() puts an amount together in a buffer sized for separators of a few bytes.
        if (m_minus.size() > 8 || m_group.size() > 8 || m_decimal.size() > 8)
            return;
        // Has to be set before the loop: with m_fast false, text() would return ICU's own text and
        // the comparison would prove nothing.
        m_fast = true;
        // The samples cover zero, öre below ten (5 is "0,05"), negative amounts, an amount just
        // below the first group separator (-99999 is −999,99), one just above it (123456 is 1
        // 234,56), several groups, and the most negative amount the fast path accepts.
        for (std::int64_t ore : {std::int64_t{0},
                                 std::int64_t{5},
                                 std::int64_t{-7},
                                 std::int64_t{100},
                                 std::int64_t{-99999},
                                 std::int64_t{123456},
                                 std::int64_t{-100000000},
                                 std::int64_t{987654321098765},
                                 -fastLimit + 1})
            if (text(Money{ore}) != Money{ore}.formattedAmount())
                m_fast = false;
    }

    [[nodiscard]] std::string text(Money amount) const
    {
        // Both limits are exclusive. The check also comes before the negation below, which would
        // overflow for the smallest 64-bit value.
        if (!m_fast || amount.ore >= fastLimit || amount.ore <= -fastLimit)
            return amount.formattedAmount();
        const bool negative = amount.ore < 0;
        const auto magnitude = static_cast<std::uint64_t>(negative ? -amount.ore : amount.ore);
        // No 64-bit number has more than 20 digits, so to_chars has room and its error code needs
        // no look.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, magnitude / 100).ptr;
        const auto count = static_cast<std::size_t>(end - digits);
        const auto ore = static_cast<unsigned>(magnitude % 100);
        // Put together in place, then made a string once: the journal formats one per line.
        // At most 16 digits and separators of at most 8 bytes: 74 bytes.
        char buffer[96];
        std::size_t size = 0;
        // Copies raw bytes and checks no bounds; the constructor's limit of 8 bytes per separator
        // is what keeps the buffer large enough.
        const auto put = [&](std::string_view part) {
            part.copy(buffer + size, part.size());
            size += part.size();
        };
        if (negative)
            put(m_minus);
        for (std::size_t i = 0; i < count; ++i) {
            // A separator goes in where a multiple of three digits remains. For 1234567 that is at
            // i = 1 (six left) and i = 4 (three left), giving 1 234 567. The test i > 0 keeps 123
            // from starting with a separator.
            if (i > 0 && (count - i) % 3 == 0)
                put(m_group);
            buffer[size++] = digits[i];
        }
        put(m_decimal);
        // Two digits in every case: 5 öre gives '0' and '5', and a whole amount ends in "00".
        buffer[size++] = static_cast<char>('0' + ore / 10);
        buffer[size++] = static_cast<char>('0' + ore % 10);
        return std::string(buffer, size);
    }

private:
    // Amounts this large (a thousand billion kronor) keep going through ICU.
    static constexpr std::int64_t fastLimit = 100'000'000'000'000'000;

    // Stays false unless the constructor reaches its comparison loop and every sample agrees.
    bool m_fast = false;
    std::string m_minus;
    std::string m_group;
    std::string m_decimal;
};

std::string amountText(Money amount)
{
    // Built on the first call and kept for the rest of the process, so the sampling through ICU
    // happens once. Initialisation of a local static is thread-safe, and text() changes no member.
    static const AmountFormatter formatter;
    return formatter.text(amount);
}

// Text for a debit column: empty for a credit and for zero, so a line of zero leaves both columns
// blank.
std::string debitText(Money amount)
{
    return amount > Money::zero ? amountText(amount) : std::string();
}

// The counterpart of debitText. The sign is turned because the column already says credit: -12500
// öre is shown as 125,00.
std::string creditText(Money amount)
{
    return amount < Money::zero ? amountText(-amount) : std::string();
}

// Takes the text by value so that callers can move a freshly built string in. An empty note adds
// no dash.
std::string withNote(std::string text, const std::string& note)
{
    if (!note.empty())
        text += " – " + note;
    return text;
}

ReportDocument document(std::string title,
                        std::string subtitle,
                        std::vector<ReportDocument::Block> blocks,
                        const Clock& clock)
{
    // The clock is read at this call. The journal and the general ledger call it before they fill
    // their table, the other reports after.
    return ReportDocument{std::move(title), std::move(subtitle), std::move(blocks), clock.now()};
}

// The group line of a voucher. Without a reference the line starts with the two spaces, and the
// posting time appears only when there is one.
std::string journalHeading(const Voucher& voucher)
{
    std::string text = voucher.reference().value_or(std::string());
    text += "  " + voucher.date.description() + "  " + voucher.text + " – " + voucher.counterparty;
    if (voucher.postedAt)
        text += "  (bokförd " + swedishTimestamp(*voucher.postedAt) + ")";
    return text;
}

} // namespace

std::string subtitle(const Company& company, const FiscalYear& year, std::optional<Day> through)
{
    std::vector<std::string> parts;
    // The parts are copied out of the initializer list, whose elements are const, and the copy is
    // moved on. Empty parts are dropped, so a missing name or number leaves no stray separator.
    for (std::string part : {company.name,
                             swedishOrganizationNumber(company.organizationNumber),
                             "Räkenskapsår " + year.title()})
        if (!part.empty())
            parts.push_back(std::move(part));
    // A cut at or after the last day of the year covers the whole year and is not mentioned.
    if (through && *through < year.end)
        parts.push_back("t.o.m. " + through->description());
    return text::joined(parts, separator);
}

ReportTable statementTable(const FinancialStatement& statement)
{
    // Rows keep the statement's order, and the row kind decides the style alone. Both columns need
    // a cell in each row, since cell i belongs to column i.
    ReportTable table{{Column{"", 6.0, false}, Column::amount("Belopp")}, {}};
    for (const FinancialStatement::Row& row : statement.rows) {
        using Kind = FinancialStatement::Row::Kind;
        switch (row.kind) {
        case Kind::heading:
            // A heading's amount is zero by definition, so its cell is left empty rather than
            // showing 0,00.
            table.rows.push_back({{row.title, ""}, Style::group});
            break;
        case Kind::line:
            table.rows.push_back({{row.title, amountText(row.amount)}, Style::normal});
            break;
        case Kind::subtotal:
            table.rows.push_back({{row.title, amountText(row.amount)}, Style::subtotal});
            break;
        case Kind::total:
            table.rows.push_back({{row.title, amountText(row.amount)}, Style::total});
            break;
        }
    }
    return table;
}

ReportDocument journal(const std::vector<VoucherDetail>& vouchers,
                       const std::vector<Account>& accounts,
                       const Company& company,
                       const FiscalYear& year,
                       const Clock& clock)
{
    // The chart holds each number once; should it not, the first name wins.
    std::map<std::int64_t, std::string> names;
    for (const Account& account : accounts)
        names.emplace(account.number, account.name);

    // Pointers into `vouchers` spare copying lines and attachments while sorting; they hold as
    // long as the caller's vector does. Vouchers with another status than posted are left out.
    std::vector<const VoucherDetail*> posted;
    for (const VoucherDetail& detail : vouchers)
        if (detail.voucher.status == VoucherStatus::posted)
            posted.push_back(&detail);
    // A missing posting time sorts first (an empty optional is less than any value).
    std::stable_sort(
        posted.begin(), posted.end(), [](const VoucherDetail* a, const VoucherDetail* b) {
            return a->voucher.postedAt < b->voucher.postedAt;
        });

    // With nothing posted the document keeps its title and subtitle but has no blocks, not even a
    // table with a zero total.
    ReportDocument result = document("Grundbok", subtitle(company, year), {}, clock);
    if (posted.empty())
        return result;

    ReportTable table{{Column{"Verifikation / konto", 7.0, false},
                       Column{"", 0.1, false},
                       Column::amount("Debet"),
                       Column::amount("Kredit")},
                      {}};
    Money debitTotal = Money::zero;
    for (const VoucherDetail* detail : posted) {
        table.rows.push_back({{journalHeading(detail->voucher), "", "", ""}, Style::group});
        for (const VoucherLine& line : detail->lines) {
            // An account missing from the chart still gets its row, with the number and no name.
            auto name = names.find(line.account);
            std::string text = std::to_string(line.account) + " "
                               + (name == names.end() ? std::string() : name->second);
            table.rows.push_back({{withNote(std::move(text), line.note),
                                   "",
                                   debitText(line.amount),
                                   creditText(line.amount)},
                                  Style::normal});
            // Only debits are added. Lines of 100, -80 and -20 add 100 to the total.
            if (line.amount > Money::zero)
                debitTotal += line.amount;
        }
        // File names share one row below the voucher's lines, and a voucher without attachments
        // gets no such row.
        if (!detail->attachments.empty()) {
            std::vector<std::string> files;
            for (const Attachment& attachment : detail->attachments)
                files.push_back(attachment.originalFilename);
            table.rows.push_back(
                {{"Underlag: " + text::joined(files, ", "), "", "", ""}, Style::normal});
        }
    }
    // The debit sum fills both columns. This rests on the lines of every posted voucher summing to
    // zero, which is not checked here.
    table.rows.push_back({{"Summa " + std::to_string(posted.size()) + " verifikationer",
                           "",
                           amountText(debitTotal),
                           amountText(debitTotal)},
                          Style::total});
    result.blocks.emplace_back(std::move(table));
    return result;
}

// Lists each account with its opening balance, its lines with a running balance, and its closing
// balance. The whole snapshot is used whatever `through` says.
ReportDocument generalLedger(const LedgerSnapshot& snapshot,
                             const Company& company,
                             const FiscalYear& year,
                             std::optional<Day> through,
                             const Clock& clock)
{
    ReportDocument result = document("Huvudbok", subtitle(company, year, through), {}, clock);
    const auto ledger =
        Ledger::generalLedgerLines(snapshot.opening(), snapshot.lines(), snapshot.accounts());
    if (ledger.empty())
        return result;

    ReportTable table{{Column{"Datum", 1.6, false},
                       Column{"Ver.", 0.9, false},
                       Column{"Text", 5.0, false},
                       Column::amount("Debet"),
                       Column::amount("Kredit"),
                       Column::amount("Saldo")},
                      {}};
    std::size_t rowCount = 0;
    // Three rows beyond the lines: the account heading, the opening and the closing balance.
    // Accounts with 5 and 0 lines need 8 + 3 = 11 rows.
    for (const auto& account : ledger)
        rowCount += account.lines.size() + 3;
    table.rows.reserve(rowCount);
    for (const auto& account : ledger) {
        const Account& chartAccount = account.balance.account;
        table.rows.push_back(
            {{std::to_string(chartAccount.number) + " " + chartAccount.name, "", "", "", "", ""},
             Style::group});
        table.rows.push_back(
            {{"", "", "Ingående balans", "", "", amountText(account.balance.opening)},
             Style::normal});
        // The running balance starts at the opening amount, so the order of the lines decides what
        // each row shows. From 100, lines of 50 and -30 show 150 and 120, and 120 is also the
        // closing balance.
        Money balance = account.balance.opening;
        for (const LedgerLine* line : account.lines) {
            balance += line->amount;
            table.rows.push_back({{line->date.description(),
                                   line->reference(),
                                   withNote(line->text, line->note),
                                   debitText(line->amount),
                                   creditText(line->amount),
                                   amountText(balance)},
                                  Style::normal});
        }
        table.rows.push_back(
            {{"", "", "Utgående balans", "", "", amountText(balance)}, Style::subtotal});
    }
    result.blocks.emplace_back(std::move(table));
    return result;
}

// The shared trial balance. An empty list still gives a table, with just the sum row at zero.
ReportDocument trialBalance(const std::vector<AccountBalance>& balances,
                            const Company& company,
                            const FiscalYear& year,
                            std::optional<Day> through,
                            const Clock& clock)
{
    ReportTable table{{Column{"Konto", 0.9, false},
                       Column{"Namn", 5.0, false},
                       Column::amount("Ingående"),
                       Column::amount("Förändring"),
                       Column::amount("Utgående")},
                      {}};
    // The totals are signed sums over all rows. In books that balance, debits and credits cancel
    // and the totals come to 0,00; anything else shows up in the sum row.
    Money opening = Money::zero;
    Money change = Money::zero;
    Money closing = Money::zero;
    for (const AccountBalance& balance : balances) {
        table.rows.push_back({{std::to_string(balance.account.number),
                               balance.account.name,
                               amountText(balance.opening),
                               amountText(balance.change),
                               amountText(balance.closing())},
                              Style::normal});
        opening += balance.opening;
        change += balance.change;
        closing += balance.closing();
    }
    table.rows.push_back(
        {{"", "Summa", amountText(opening), amountText(change), amountText(closing)},
         Style::total});
    // The result below the table is computed from the same balances as the rows, so the two cannot
    // come from different cuts of the books.
    return document("Saldobalans",
                    subtitle(company, year, through),
                    {std::move(table),
                     ReportDocument::Paragraph{"Årets resultat hittills: "
                                               + amountText(Ledger::yearResult(balances)) + " kr"}},
                    clock);
}

ReportDocument trialBalance(const LedgerSnapshot& snapshot,
                            const Company& company,
                            const FiscalYear& year,
                            std::optional<Day> through,
                            const Clock& clock)
{
    return trialBalance(snapshot.balances(), company, year, through, clock);
}

// Takes the balances that LedgerSums has already derived, so no posted line is read again.
ReportDocument trialBalance(const LedgerSums& books,
                            const Company& company,
                            const FiscalYear& year,
                            std::optional<Day> through,
                            const Clock& clock)
{
    return trialBalance(books.balances(), company, year, through, clock);
}

namespace {

ReportDocument incomeStatementOf(const std::vector<AccountBalance>& balances,
                                 const Company& company,
                                 const FiscalYear& year,
                                 std::optional<Day> through,
                                 const Clock& clock)
{
    // The qualified name picks the calculation in varnolt rather than the document builder of the
    // same name in this namespace.
    return document("Resultaträkning",
                    subtitle(company, year, through),
                    {statementTable(varnolt::incomeStatement(balances))},
                    clock);
}

// Sets the two halves one after the other, each under its own heading, and adds a warning when
// they end on different amounts.
ReportDocument balanceSheetOf(const std::vector<AccountBalance>& balances,
                              const Company& company,
                              const FiscalYear& year,
                              std::optional<Day> through,
                              const Clock& clock)
{
    const BalanceSheet sheet = varnolt::balanceSheet(balances);
    std::vector<ReportDocument::Block> blocks{
        ReportDocument::Heading{"Tillgångar"},
        statementTable(sheet.assets),
        ReportDocument::Heading{"Eget kapital och skulder"},
        statementTable(sheet.equityAndLiabilities),
    };
    if (!sheet.balances()) {
        // Assets minus the other side: 1 000 against 900 gives 100,00, and a negative difference
        // means that equity and liabilities are larger. The report is still produced, with the
        // warning as its last block.
        const Money difference =
            sheet.assets.bottomLine() - sheet.equityAndLiabilities.bottomLine();
        blocks.emplace_back(ReportDocument::Paragraph{
            "Obs! Tillgångar och eget kapital och skulder skiljer sig med " + amountText(difference)
            + " kr. Kontrollera ingående balanser."});
    }
    return document("Balansräkning", subtitle(company, year, through), std::move(blocks), clock);
}

} // namespace

ReportDocument incomeStatement(const LedgerSnapshot& snapshot,
                               const Company& company,
                               const FiscalYear& year,
                               std::optional<Day> through,
                               const Clock& clock)
{
    // The snapshot's balances are used as they stand; `through` reaches the subtitle and nothing
    // else.
    return incomeStatementOf(snapshot.balances(), company, year, through, clock);
}

ReportDocument incomeStatement(const LedgerSums& books,
                               const Company& company,
                               const FiscalYear& year,
                               std::optional<Day> through,
                               const Clock& clock)
{
    return incomeStatementOf(books.balances(), company, year, through, clock);
}

ReportDocument balanceSheet(const LedgerSnapshot& snapshot,
                            const Company& company,
                            const FiscalYear& year,
                            std::optional<Day> through,
                            const Clock& clock)
{
    return balanceSheetOf(snapshot.balances(), company, year, through, clock);
}

ReportDocument balanceSheet(const LedgerSums& books,
                            const Company& company,
                            const FiscalYear& year,
                            std::optional<Day> through,
                            const Clock& clock)
{
    return balanceSheetOf(books.balances(), company, year, through, clock);
}

ReportDocument vatReport(const VatReport& report,
                         const VatReportingPeriod& period,
                         const Company& company,
                         const std::optional<VatReturn>& filed,
                         const Clock& clock)
{
    // Holds the boxes to show. A box absent from the map gets no row, while one present with zero
    // does.
    const std::map<VatBox, std::int64_t> declared = report.boxes();
    ReportTable table{
        {Column{"Ruta", 0.7, false}, Column{"", 7.0, false}, Column::amount("Belopp")}, {}};
    // The fixed lists of sections and boxes decide the order of the rows, not the order of the
    // map.
    for (VatBoxSection section : allVatBoxSections) {
        // Box 49 closes the table on its own.
        if (section == VatBoxSection::result)
            continue;
        // The section heading waits for the first box that has an amount, so a section without any
        // leaves no empty heading.
        bool first = true;
        for (VatBox box : allVatBoxes) {
            auto amount = declared.find(box);
            // The loop variable hides the function section(), hence the qualified call.
            if (varnolt::section(box) != section || amount == declared.end())
                continue;
            if (first) {
                table.rows.push_back({{"", std::string(title(section)), ""}, Style::group});
                first = false;
            }
            table.rows.push_back(
                {{number(box), std::string(title(box)), formattedKronor(amount->second)},
                 Style::normal});
        }
    }
    // Zero counts as an amount to pay. A refund changes the caption but keeps its negative sign in
    // the amount.
    const std::int64_t toPay = report.vatToPay();
    table.rows.push_back(
        {{"49", toPay >= 0 ? "Moms att betala" : "Moms att få tillbaka", formattedKronor(toPay)},
         Style::total});

    // Filing affects this sentence alone; the table shows the given report, not the amounts of the
    // filed return.
    const std::string declaredText = filed
                                         ? "Deklarerad " + swedishTimestamp(filed->declaredAt) + "."
                                         : std::string("Inte markerad som deklarerad.");
    // The subtitle names the VAT period and its deadline, so it is put together here instead of by
    // subtitle(), which speaks of the fiscal year.
    return document("Momsrapport " + period.title(),
                    company.name + separator + period.interval.start.description() + " – "
                        + period.interval.end.description() + " · deklareras senast "
                        + period.deadline.description(),
                    {std::move(table), ReportDocument::Paragraph{declaredText}},
                    clock);
}

ReportDocument auditLog(const std::vector<AuditEvent>& events,
                        const Company& company,
                        std::optional<DayInterval> interval,
                        const Clock& clock)
{
    std::vector<const AuditEvent*> kept;
    // Without an interval every event is kept. Otherwise the timestamp is first turned into a day,
    // so the interval is compared by whole days and not by time of day.
    for (const AuditEvent& event : events)
        if (!interval || interval->contains(Day::fromInstant(event.timestamp)))
            kept.push_back(&event);
    // Oldest first; events with the same timestamp keep their input order. The pointers refer to
    // the caller's `events`.
    std::stable_sort(kept.begin(), kept.end(), [](const AuditEvent* a, const AuditEvent* b) {
        return a->timestamp < b->timestamp;
    });

    ReportTable table{{Column{"Tidpunkt", 1.6, false},
                       Column{"Typ", 1.6, false},
                       Column{"Händelse", 7.0, false},
                       Column{"Version", 0.8, false}},
                      {}};
    // With no events kept, the document still holds the table with its columns and no rows.
    for (const AuditEvent* event : kept)
        table.rows.push_back({{swedishTimestamp(event->timestamp),
                               std::string(title(event->kind)),
                               readableAuditSummary(event->summary),
                               event->appVersion},
                              Style::normal});

    std::string sub = company.name;
    // The interval is named as asked for, even when the events cover fewer days.
    if (interval)
        sub += separator + interval->start.description() + " – " + interval->end.description();
    return document("Behandlingshistorik", std::move(sub), {std::move(table)}, clock);
}

} // namespace varnolt::Reports
