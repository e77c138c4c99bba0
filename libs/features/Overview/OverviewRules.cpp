#include "features/Overview/OverviewRules.h"

#include <algorithm>
#include <cmath>

#include <unicode/dtfmtsym.h>
#include <unicode/numberformatter.h>

#include "core/foundation/SwedishFormat.h"
#include "core/invoicing/CashMethodRules.h"

namespace varnolt::Overview {

namespace {

// Despite the name, the text is lowered by ICU as Unicode and not byte by byte, so letters such as
// Å are handled too. Used for words that end up inside a sentence or parentheses: "Kvartal 1"
// becomes "kvartal 1".
std::string lowercasedAscii(const std::string& text)
{
    // Period titles are plain words and digits ("Kvartal 1", "Mars 2025").
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(swedishLocale());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string count(std::size_t n)
{
    return std::to_string(n);
}

// Month 3 reads index 2; a number outside the locale's list gives an empty string, which both
// callers pass on.
std::string monthSymbol(int month, icu::DateFormatSymbols::DtWidthType width)
{
    UErrorCode status = U_ZERO_ERROR;
    // Built once on first use, which C++ guards between threads. The names returned below point
    // into this object, so it has to outlive them.
    static const icu::DateFormatSymbols symbols(swedishLocale(), status);
    int32_t n = 0;
    const icu::UnicodeString* names = symbols.getMonths(n, icu::DateFormatSymbols::FORMAT, width);
    if (month < 1 || month > n)
        return {};
    std::string result;
    names[month - 1].toUTF8String(result);
    return result;
}

} // namespace

Money closing(const std::vector<AccountBalance>& balances, std::int64_t number)
{
    for (const auto& balance : balances)
        if (balance.account.number == number)
            return balance.closing();
    return Money::zero;
}

std::string subtitle(const Company& company, const FiscalYear& year)
{
    return std::string(title(company.legalForm)) + " · "
           + std::string(title(company.accountingMethod)) + " · Räkenskapsår " + year.title() + " ("
           + lowercasedAscii(std::string(title(year.status))) + ")";
}

KeyFigures keyFigures(const std::vector<AccountBalance>& balances)
{
    KeyFigures figures;
    // The statements' result: the closing entry on 8999 does not cancel it.
    figures.result = Ledger::yearResult(balances);
    figures.bank = closing(balances, 1930);
    // An account that is missing and one that stands at zero both come back as zero here, so cash
    // is left unset in both cases.
    const Money cash = closing(balances, 1910);
    if (!cash.isZero())
        figures.cash = cash;
    return figures;
}

KeyFigures keyFigures(const LedgerSnapshot& ledger)
{
    return keyFigures(ledger.balances());
}

// Relies on periods() giving the periods in date order. With quarters and today 10 May, an unfiled
// first quarter is returned; once it is filed, the second quarter is. A period that ends today has
// not ended yet.
std::optional<VatReportingPeriod>
nextVatPeriod(const Company& company, const FiscalYear& year, const VatSnapshot& vat, Day today)
{
    if (!company.isVatRegistered())
        return std::nullopt;
    const auto periods = VatReportingPeriod::periods(year, company.vatPeriod);
    for (const auto& period : periods)
        if (period.interval.end < today && !vat.filedReturn(period.interval))
            return period;
    // The current period is returned whether or not it is filed. When today lies outside the
    // periods and the ended ones are filed, there is none.
    for (const auto& period : periods)
        if (period.interval.contains(today))
            return period;
    return std::nullopt;
}

std::vector<VatReportingPeriod>
lateVatPeriods(const Company& company, const FiscalYear& year, const VatSnapshot& vat, Day today)
{
    std::vector<VatReportingPeriod> late;
    if (!company.isVatRegistered())
        return late;
    // Strictly before today: on the deadline day itself a return is not yet late.
    for (auto& period : VatReportingPeriod::periods(year, company.vatPeriod))
        if (period.deadline < today && !vat.filedReturn(period.interval))
            late.push_back(std::move(period));
    return late;
}

// Counts calendar days and takes one off if the clock has not reached the starting time. From 1
// March 15:00 to 3 March 14:00 is two dates apart but 1 whole day. Going by dates and not by
// elapsed hours keeps a day of 23 or 25 hours from shifting the count.
std::int64_t wholeDays(Instant from, Instant to)
{
    if (to < from)
        return 0;
    const Day first = Day::fromInstant(from);
    const Day last = Day::fromInstant(to);
    std::int64_t days = first.daysUntil(last);
    // A day counts once the clock has passed the same time of day.
    if (to - last.date() < from - first.date())
        --days;
    return std::max<std::int64_t>(days, 0);
}

// A sum that overflows in the invoice or bill rules is not caught here and reaches the caller;
// only the VAT rows have their own handler.
std::vector<ToDoItem> toDo(const ToDoInputs& in, Instant now)
{
    const Day today = Day::fromInstant(now);
    std::vector<ToDoItem> items;

    std::vector<VatReportingPeriod> vatRows = lateVatPeriods(in.company, in.year, in.vat, today);
    // Late returns push out the row for the coming period. With none late, an ended period can
    // still turn up here while its deadline has not passed.
    if (vatRows.empty()) {
        if (const auto period = nextVatPeriod(in.company, in.year, in.vat, today))
            vatRows.push_back(*period);
    }
    for (const VatReportingPeriod& period : vatRows) {
        try {
            // A negative amount is money back; its sign is flipped and the words carry the
            // direction, so -1200 reads as 1200 to get back. Zero counts as to pay.
            const std::int64_t toPay = in.vat.report(period.interval).vatToPay();
            const std::string amount = toPay >= 0 ? formattedKronor(toPay) + " att betala"
                                                  : formattedKronor(-toPay) + " att få tillbaka";
            const std::string name = lowercasedAscii(period.title());
            if (period.deadline < today)
                items.push_back(
                    {"exclamationmark.triangle.fill",
                     Tint::red,
                     "Momsdeklarationen för " + name + " är försenad",
                     "Skulle ha lämnats senast " + period.deadline.description() + " · " + amount,
                     SidebarItem::vat});
            else
                items.push_back({"percent",
                                 Tint::blue,
                                 std::string("Moms ").append(name).append(": ").append(amount),
                                 "Deklarera senast " + period.deadline.description(),
                                 SidebarItem::vat});
        } catch (const std::exception&) {
            // A report that cannot be computed leaves the row out; the VAT screen says why.
        }
    }

    if (!in.inbox.empty()) {
        // Needs the check above, since front() on an empty list is undefined.
        Instant oldest = in.inbox.front().importedAt;
        for (const auto& attachment : in.inbox)
            oldest = std::min(oldest, attachment.importedAt);
        const std::int64_t days = wholeDays(oldest, now);
        // Orange from 31 whole days, the same limit as for drafts below.
        const bool old = days >= 31;
        items.push_back({"tray.full",
                         old ? Tint::orange : Tint::blue,
                         count(in.inbox.size()) + " underlag att bokföra",
                         old ? "Det äldsta har väntat i " + std::to_string(days) + " dagar"
                             : "Bokför dem medan du minns vad de gällde",
                         SidebarItem::attachments});
    }

    std::size_t drafts = 0;
    std::optional<Day> oldestDraft;
    for (const auto& detail : in.vouchers)
        if (!detail.voucher.isPosted()) {
            ++drafts;
            if (!oldestDraft || detail.voucher.date < *oldestDraft)
                oldestDraft = detail.voucher.date;
        }
    if (drafts > 0) {
        // A draft exists, so the oldest date is set. One dated 1 March is still blue on 31 March
        // and turns orange on 1 April.
        const bool old = oldestDraft->addingDays(30) < today;
        items.push_back({"doc.badge.ellipsis",
                         old ? Tint::orange : Tint::blue,
                         count(drafts) + " utkast att bokföra",
                         old ? "Det finns utkast äldre än 30 dagar" : "Granska och bokför",
                         SidebarItem::vouchers});
    }

    std::size_t overdue = 0;
    Money receivables;
    for (const auto& summary : in.invoices) {
        const Invoice& invoice = summary.detail.invoice;
        if (invoiceState(invoice, summary.balance, today) == InvoiceState::overdue)
            ++overdue;
        // An overpaid invoice counts as zero and does not reduce what others owe: 500 left on one
        // and -200 on another gives 500.
        if (invoice.status == InvoiceStatus::issued && !invoice.isCreditNote())
            receivables += std::max(summary.balance.remaining(), Money::zero);
    }
    // One row at most: any overdue invoice replaces the sum of unpaid ones.
    if (overdue > 0)
        items.push_back({"exclamationmark.circle.fill",
                         Tint::red,
                         count(overdue) + (overdue == 1 ? " kundfaktura" : " kundfakturor")
                             + " har passerat förfallodagen",
                         "Skicka en påminnelse",
                         SidebarItem::invoices});
    else if (receivables > Money::zero)
        items.push_back({"doc.richtext",
                         Tint::blue,
                         "Obetalda kundfakturor: " + receivables.formatted(),
                         "Väntar på betalning",
                         SidebarItem::invoices});

    std::size_t dueSoon = 0;
    Money dueSum;
    Money payables;
    const Day week = today.addingDays(7);
    for (const auto& bill : in.bills) {
        if (bill.isPaid())
            continue;
        payables += bill.amount;
        // There is no lower bound, so bills already past their due date count as well. On 10 March
        // this takes in everything due up to and including 17 March.
        if (bill.dueDate <= week) {
            ++dueSoon;
            dueSum += bill.amount;
        }
    }
    if (dueSoon > 0)
        items.push_back({"calendar.badge.exclamationmark",
                         Tint::orange,
                         count(dueSoon)
                             + (dueSoon == 1 ? " leverantörsfaktura" : " leverantörsfakturor")
                             + " ska betalas inom en vecka",
                         "Totalt " + dueSum.formatted(),
                         SidebarItem::supplierBills});
    else if (payables > Money::zero)
        items.push_back({"doc.text.magnifyingglass",
                         Tint::blue,
                         "Leverantörsfakturor att betala: " + payables.formatted(),
                         "Inga förfaller den närmaste veckan",
                         SidebarItem::supplierBills});
    return items;
}

Derived figures(const LedgerSums& books, const FiscalYear& year, Instant now)
{
    Derived derived;
    derived.figures = keyFigures(books.balances());
    derived.charts = OverviewFigures::compute(books, year, Day::fromInstant(now), 5);
    // Summed from the same shares the ring draws, so the total in its centre matches its slices.
    // An overflow is thrown to the caller.
    for (const auto& share : derived.charts.costs)
        derived.costTotal += share.amount;
    return derived;
}

Derived derive(const LedgerSums& books, const ToDoInputs& inputs, Instant now)
{
    Derived derived = figures(books, inputs.year, now);
    derived.toDo = toDo(inputs, now);
    return derived;
}

// The unit is chosen by size before rounding, with the sign ignored: -15000 reads as minus 15 tkr,
// and 999999 as 1000 tkr, not 1 mn kr. Only millions get a decimal, and it is dropped when zero:
// 1250000 gives "1,2 mn kr", 2000000 gives "2 mn kr".
std::string axisKronor(double value)
{
    const double magnitude = std::fabs(value);
    double shown = value;
    int fraction = 0;
    const char* unit = " kr";
    if (magnitude >= 1'000'000) {
        shown = value / 1'000'000;
        fraction = 1;
        unit = " mn kr";
    } else if (magnitude >= 1'000) {
        shown = value / 1'000;
        unit = " tkr";
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto formatter = icu::number::NumberFormatter::withLocale(swedishLocale())
                               .precision(icu::number::Precision::minMaxFraction(0, fraction))
                               .roundingMode(UNUM_ROUND_HALFEVEN);
    std::string text;
    formatter.formatDouble(shown, status).toString(status).toUTF8String(text);
    // On failure the unit stands alone, with its leading space skipped. Each unit must therefore
    // begin with a space, which CostRing also uses to split number from unit.
    if (U_FAILURE(status))
        return unit + 1;
    return text + unit;
}

std::string monthName(int month)
{
    icu::UnicodeString name =
        icu::UnicodeString::fromUTF8(monthSymbol(month, icu::DateFormatSymbols::WIDE));
    if (name.isEmpty())
        return {};
    // ICU gives Swedish month names in lower case, so the first letter is raised on its own: "maj"
    // becomes "Maj".
    icu::UnicodeString first(name, 0, 1);
    first.toUpper(swedishLocale());
    name.replace(0, 1, first);
    std::string result;
    name.toUTF8String(result);
    return result;
}

// Stays in lower case, unlike monthName(), and is empty for a month outside the locale's list.
std::string shortMonthName(int month)
{
    return monthSymbol(month, icu::DateFormatSymbols::ABBREVIATED);
}

} // namespace varnolt::Overview
